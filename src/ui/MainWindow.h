#pragma once

#include "core/shell/AppDelegate.h"

#include <QMainWindow>
#include <QTimer>
#include <QSet>
#include <QWebEnginePage>

#include <functional>

class QWebEngineDownloadRequest;
class QWebEngineProfile;
class QWebEngineView;

namespace tandemo {

class AppInfo;
class Paths;
class Preferences;
class SoundPlayer;
class Workspace;

// The web application's page: every navigation, new window, permission and
// dialog goes through the rules of WebAppPolicy.
class WebAppPage final : public QWebEnginePage {
    Q_OBJECT
public:
    WebAppPage(QWebEngineProfile* profile, const Preferences& preferences, Workspace& workspace, QObject* parent);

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

    const Preferences& m_preferences;
    Workspace& m_workspace;
};

// The window that hosts the service's web application. Closing it only hides
// it; the page stays loaded and shows again unchanged.
class MainWindow final : public QMainWindow, public WebAppWindow {
    Q_OBJECT
public:
    MainWindow(QWebEngineProfile& profile, const Preferences& preferences, const Paths& paths, Workspace& workspace,
               SoundPlayer& sounds, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Called with true when the window shows and false when it closes.
    std::function<void(bool visible)> onVisibilityChange;

    void showAndActivate() override;
    // Reloads the current page, or loads the start page when none has loaded.
    void reload() override;
    bool isShown() const override { return isVisible(); }
    QWebEnginePage& page() const;
    QWebEngineProfile& profile() const { return m_profile; }

    // How long after the last move or resize the frame is kept.
    static constexpr int frameSavingDelay = 500;

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadStartPage();
    void download(QWebEngineDownloadRequest* request);
    void saveFrame() const;
    void restoreFrame();

    QWebEngineProfile& m_profile;
    const Preferences& m_preferences;
    const Paths& m_paths;
    SoundPlayer& m_sounds;
    QWebEngineView* m_view = nullptr;
    // Where downloads still being written go: taken, though not on disk yet.
    QSet<QString> m_downloadsInProgress;
    QTimer m_frameSaving;
};

} // namespace tandemo
