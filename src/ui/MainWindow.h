#pragma once


#include <QElapsedTimer>
#include <QMainWindow>
#include <QNetworkCookie>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWebEnginePage>

#include <functional>
#include <memory>

class QWebEngineDownloadRequest;
class QWebEngineProfile;
class QWebEngineView;

namespace tandemo {

class Paths;

// What the main window needs of the application around it.
struct WebAppHost {
    // The service's address: its pages load in the window, every other address opens outside.
    std::function<QUrl()> baseURL;
    // Opens an address in the user's browser or mail program.
    std::function<void(const QUrl&)> openExternally;
    // A download has been written out whole.
    std::function<void()> downloadCompleted;
};

// The web application's page: every navigation, new window, permission and
// dialog goes through the rules of WebAppPolicy.
class WebAppPage final : public QWebEnginePage {
    Q_OBJECT
public:
    WebAppPage(QWebEngineProfile* profile, const WebAppHost& host, QObject* parent);

    // True while one of the page's dialogs waits for the user.
    bool isAskingUser() const { return m_openDialogs > 0; }

signals:
    // The last of the page's open dialogs was answered.
    void userAnswered();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& origin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes) override;

private:
    void openNewWindowRequest(const QUrl& url);
    // The window the page's dialogs belong to.
    QWidget* dialogParent() const;
    void answerPermission(const QUrl& origin, Feature feature);

    // Counts one of the page's dialogs as open while it lives.
    class AskingUser {
    public:
        explicit AskingUser(WebAppPage& page);
        ~AskingUser();
        AskingUser(const AskingUser&) = delete;
        AskingUser& operator=(const AskingUser&) = delete;

    private:
        QPointer<WebAppPage> m_page;
    };

    const WebAppHost& m_host;
    int m_openDialogs = 0;
};

// The window that hosts the service's web application. Closing it only hides
// it; the page stays loaded and shows again unchanged, until the engine is let
// go (releaseEngine). The engine (the page, its profile and the browser's
// processes) starts when the window first shows, and again at the first show
// after a release, with the start page.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    // Where the page's profile comes from, and how it goes.
    struct Profiles {
        std::function<std::unique_ptr<QWebEngineProfile>()> create;
        // Destroys the profile; `released` runs once the engine has written
        // out and closed everything it kept on disk for it.
        std::function<void(std::unique_ptr<QWebEngineProfile> profile, std::function<void()> released)> release;
    };

    MainWindow(Profiles profiles, WebAppHost host, const Paths& paths, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Called with true when the window shows and false when it closes.
    std::function<void(bool visible)> onVisibilityChange;

    void showAndActivate();
    // Starts the engine and loads the start page with the window hidden, so
    // that showing it soon after shows the page at once.
    void prepare();
    // Reloads the current page, or loads the start page when none has loaded.
    // Without an engine there is nothing to reload: the next show loads the start page.
    void reload();

    bool hasEngine() const { return m_profile != nullptr; }
    // The page and its profile, while the engine runs.
    QWebEnginePage& page() const;
    QWebEngineProfile& profile() const { return *m_profile; }
    bool isDownloading() const { return m_runningDownloads > 0; }

    // The editing commands of the main menu, applied to the page; nothing while no page runs.
    enum class PageAction { undo, redo, cut, copy, paste, selectAll };
    void trigger(PageAction action);

    // Lets go of the page, its profile and the engine's processes while the
    // window is hidden; an open dialog of the page is waited for. `downloads`
    // says whether running downloads hold the engine (the default) or end with it.
    enum class Downloads { holdTheEngine, endWithIt };
    void releaseEngine(Downloads downloads = Downloads::holdTheEngine);

    // How long after the last move or resize the frame is kept.
    static constexpr int frameSavingDelay = 500;

signals:
    void downloadStarted();
    // Completed, cancelled or interrupted.
    void downloadFinished();
    void engineStarted(QWebEngineProfile& profile);
    // The profile is about to go.
    void engineReleasing(QWebEngineProfile& profile);
    // What the engine kept on disk for the profile is written out and closed.
    void engineReleased();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startEngine();
    void finishRelease();
    void loadStartPage();
    void download(QWebEngineDownloadRequest* request);
    void saveFrame() const;
    void restoreFrame();

    Profiles m_profiles;
    const WebAppHost m_host;
    const Paths& m_paths;
    std::unique_ptr<QWebEngineProfile> m_profile;
    QWebEngineView* m_view = nullptr;
    WebAppPage* m_page = nullptr;
    // Between letting go of a profile and the engine having closed its files.
    bool m_releasing = false;
    // A show while releasing starts the next engine once the last one is gone.
    bool m_startWhenReleased = false;
    // Since the engine started, until its first page has loaded.
    QElapsedTimer m_sinceStart;
    // Where downloads still being written go: taken, though not on disk yet.
    QSet<QString> m_downloadsInProgress;
    int m_runningDownloads = 0;
    QTimer m_frameSaving;
};

// Where the engine's word on the profile's cookies goes.
struct CookieReports {
    std::function<void(const QNetworkCookie&)> added;
    std::function<void(const QNetworkCookie&)> removed;
    // The engine has let go of the profile: its cookie database on disk is whole again.
    std::function<void()> released;
};

// Reports every cookie each engine `window` starts loads, sets and removes,
// and each release.
void reportCookies(MainWindow& window, CookieReports reports);

} // namespace tandemo
