/*
 * Hosts the web application in a window whose web engine starts and is released separately from
 * the window itself. WebAppPage applies WebAppPolicy to navigations, new windows and media
 * permissions, and counts its open dialogs so MainWindow can wait for them before deleting the
 * page. MainWindow creates the profile, view and page in startEngine, on show or prepare, and
 * tears them down in releaseEngine while hidden; a show during an unfinished release restarts the
 * engine when the release ends. Downloads go to the user's Downloads folder and are counted while
 * running, and the window frame is kept in an INI file beside the logs.
 */
#include "MainWindow.h"

#include "core/shell/WebAppPolicy.h"
#include "log/Log.h"
#include "platform/Paths.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHttpRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <utility>

namespace tandemo {

namespace {

const QString frameKey = QStringLiteral("TandemoMainWindow/geometry");

// Audio-only and video-only capture each name one device; the combined case, and any other
// feature, name both.
QString mediaName(QWebEnginePage::Feature feature) {
    switch (feature) {
    case QWebEnginePage::MediaAudioCapture: return QStringLiteral("your microphone");
    case QWebEnginePage::MediaVideoCapture: return QStringLiteral("your camera");
    default: return QStringLiteral("your microphone and camera");
    }
}

bool isMediaCapture(QWebEnginePage::Feature feature) {
    return feature == QWebEnginePage::MediaAudioCapture || feature == QWebEnginePage::MediaVideoCapture ||
           feature == QWebEnginePage::MediaAudioVideoCapture;
}

// Stands in for the new window a page asks for: it catches the address the
// window is to load and refuses to load it, so that nothing of it, another
// host's page least of all, runs unseen in the application's profile.
class NewWindowCatcher final : public QWebEnginePage {
public:
    NewWindowCatcher(QWebEngineProfile* profile, QObject* parent, std::function<void(const QUrl&)> caught)
        : QWebEnginePage(profile, parent), m_caught(std::move(caught)) {}

protected:
    // Only the first main-frame navigation is passed on: std::exchange clears the callback before
    // calling it, so later requests are dropped, and the page deletes itself later. Every
    // navigation is refused, so nothing loads into it.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (isMainFrame && m_caught) {
            std::exchange(m_caught, nullptr)(url);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void(const QUrl&)> m_caught;
};

} // namespace

WebAppPage::WebAppPage(QWebEngineProfile* profile, const WebAppHost& host, QObject* parent)
    : QWebEnginePage(profile, parent), m_host(host) {
    // Every feature permission request is answered by answerPermission.
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &WebAppPage::answerPermission);
}

// AskingUser guards each modal dialog the page opens: the count goes up on entry and down on exit,
// and userAnswered fires when the last open dialog closes, which releaseEngine waits for.
WebAppPage::AskingUser::AskingUser(WebAppPage& page) : m_page(&page) { ++page.m_openDialogs; }

WebAppPage::AskingUser::~AskingUser() {
    if (m_page && --m_page->m_openDialogs == 0) emit m_page->userAnswered();
}

bool WebAppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    // An empty URL is passed as nullopt, and the second field is true for subframes; anything not
    // allowed is handed to the host to open outside and is refused here.
    const auto decision = WebAppPolicy::decideNavigation(
        {url.isEmpty() ? std::nullopt : std::optional<QUrl>(url), !isMainFrame}, m_host.baseURL());
    if (decision == WebAppPolicy::NavigationDecision::allow) return true;
    m_host.openExternally(url);
    return false;
}

// The returned page is parented to this one, so it goes with the page if it never catches a URL.
QWebEnginePage* WebAppPage::createWindow(WebWindowType) {
    // Never a second view: a throw-away page only catches the URL it is asked
    // to load, then that URL goes where the rules say.
    return new NewWindowCatcher(profile(), this, [this](const QUrl& url) { openNewWindowRequest(url); });
}

void WebAppPage::openNewWindowRequest(const QUrl& url) {
    // ignore drops the request, loadInMainView loads the URL into this page in place of the
    // current one, and openExternally hands it to the host.
    switch (WebAppPolicy::decideNewWindow(url.isEmpty() ? std::nullopt : std::optional<QUrl>(url),
                                          m_host.baseURL())) {
    case WebAppPolicy::NewWindowDecision::ignore: break;
    case WebAppPolicy::NewWindowDecision::loadInMainView: load(url); break;
    case WebAppPolicy::NewWindowDecision::openExternally: m_host.openExternally(url); break;
    }
}

void WebAppPage::answerPermission(const QUrl& origin, Feature feature) {
    // Only microphone and camera capture are considered; every other feature is denied without
    // asking.
    if (!isMediaCapture(feature)) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
        return;
    }
    // Origins the policy grants get access without a question; all others go to the user.
    if (WebAppPolicy::decideMediaAccess(origin, m_host.baseURL()) == WebAppPolicy::MediaDecision::grant) {
        setFeaturePermission(origin, feature, PermissionGrantedByUser);
        return;
    }
    // The question is parented to the window that shows the page, or has no parent if the page is
    // shown nowhere.
    QWidget* window = dialogParent();
    // The guard stays alive until the question returns, so releaseEngine defers while it is open.
    const AskingUser asking(*this);
    const auto answer = QMessageBox::question(
        window, QStringLiteral("Tandemo"),
        QStringLiteral("Allow %1 to use %2?").arg(origin.host(), mediaName(feature)));
    setFeaturePermission(origin, feature, answer == QMessageBox::Yes ? PermissionGrantedByUser : PermissionDeniedByUser);
}

QWidget* WebAppPage::dialogParent() const {
    const QWebEngineView* shownIn = QWebEngineView::forPage(this);
    return shownIn ? shownIn->window() : nullptr;
}

void WebAppPage::javaScriptAlert(const QUrl&, const QString& message) {
    const AskingUser asking(*this);
    QMessageBox box(dialogParent());
    // The guard keeps the page from being released while exec runs its nested loop.
    box.setWindowModality(Qt::WindowModal);
    box.setText(message);
    box.exec();
}

bool WebAppPage::javaScriptConfirm(const QUrl&, const QString& message) {
    const AskingUser asking(*this);
    QMessageBox box(dialogParent());
    box.setWindowModality(Qt::WindowModal);
    box.setText(message);
    QAbstractButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(qobject_cast<QPushButton*>(ok));
    box.exec();
    // Choosing Cancel or closing the box both give false; only OK gives true.
    return box.clickedButton() == ok;
}

QStringList WebAppPage::chooseFiles(FileSelectionMode mode, const QStringList&, const QStringList&) {
    const AskingUser asking(*this);
    QFileDialog dialog(dialogParent());
    dialog.setWindowModality(Qt::WindowModal);
    // Every mode other than multiple selection picks a single existing file; the page's accepted
    // types and suggested names are not used.
    dialog.setFileMode(mode == FileSelectOpenMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // A cancelled dialog returns an empty list.
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

MainWindow::MainWindow(Profiles profiles, WebAppHost host, const Paths& paths, QWidget* parent)
    : QMainWindow(parent), m_profiles(std::move(profiles)), m_host(std::move(host)), m_paths(paths) {
    setWindowTitle(QStringLiteral("Tandemo"));
    setMinimumSize(420, 500);
    resize(1180, 800);

    // The window is centred on the primary screen first, so that position stays when there is no
    // saved frame; restoreFrame then overrides it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    restoreFrame();
    // The frame is kept a moment after each move or resize too, so a quit
    // (or a crash) with the window open does not lose it.
    m_frameSaving.setSingleShot(true);
    m_frameSaving.setInterval(frameSavingDelay);
    connect(&m_frameSaving, &QTimer::timeout, this, &MainWindow::saveFrame);
}

// Child widgets are deleted only in the QWidget destructor, which runs after m_profile has been
// destroyed, so the view is deleted here by hand.
MainWindow::~MainWindow() {
    // Everything on the profile goes before the profile.
    delete m_view;
}

void MainWindow::startEngine() {
    // The timer keeps running through failed loads, so the first successful load after this start
    // is the one that gets logged.
    m_sinceStart.start();
    m_profile = m_profiles.create();
    // Full-screen requests are enabled here and answered by the fullScreenRequested handler below.
    m_profile->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    connect(m_profile.get(), &QWebEngineProfile::downloadRequested, this, &MainWindow::download);

    m_view = new QWebEngineView(this);
    // The page is a child of the view, so deleting the view deletes the page.
    m_page = new WebAppPage(m_profile.get(), m_host, m_view);
    m_view->setPage(m_page);
    setCentralWidget(m_view);

    connect(m_page, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        request.accept();
        // The whole window follows the page's full-screen state.
        request.toggleOn() ? showFullScreen() : showNormal();
    });
    // A crashed renderer comes back by itself.
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this] { QTimer::singleShot(0, this, [this] { reload(); }); });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok || !m_sinceStart.isValid()) return;
        Log::write(QStringLiteral("web view: page loaded %1 ms after the engine started").arg(m_sinceStart.elapsed()));
        m_sinceStart.invalidate();
    });
    Log::write(QStringLiteral("web view: started"));
    // Listeners such as reportCookies hook into the new profile before the first page loads.
    emit engineStarted(*m_profile);
    loadStartPage();
}

void MainWindow::releaseEngine(Downloads downloads) {
    // Releasing does nothing when there is no engine, when the window is visible, or when
    // downloads are to hold the engine and one is running.
    if (!m_profile || isVisible() || (downloads == Downloads::holdTheEngine && isDownloading())) return;
    // The page cannot be deleted while a dialog it opened is still running; the release is retried
    // once the last dialog closes, and the single-shot connection makes that retry happen once.
    if (m_page->isAskingUser()) {
        // Once answered, from the event loop: the dialog's own loop still runs inside the page.
        connect(
            m_page, &WebAppPage::userAnswered, this,
            [this, downloads] { QTimer::singleShot(0, this, [this, downloads] { releaseEngine(downloads); }); },
            Qt::SingleShotConnection);
        return;
    }
    // Listeners get the profile while the view and page still exist.
    emit engineReleasing(*m_profile);
    delete m_view; // and the page with it
    m_view = nullptr;
    m_page = nullptr;
    m_sinceStart.invalidate();
    // m_releasing keeps startEngine from creating a second profile while the old one is being
    // released; showEvent records a pending start instead.
    m_releasing = true;
    // The completion callback may run after this window is gone, hence the QPointer check.
    m_profiles.release(std::move(m_profile), [self = QPointer<MainWindow>(this)] {
        if (self) self->finishRelease();
    });
}

void MainWindow::trigger(PageAction action) {
    // Without an engine there is nothing to edit, so the action is ignored.
    if (!m_page) return;
    switch (action) {
    case PageAction::undo: m_page->triggerAction(QWebEnginePage::Undo); break;
    case PageAction::redo: m_page->triggerAction(QWebEnginePage::Redo); break;
    case PageAction::cut: m_page->triggerAction(QWebEnginePage::Cut); break;
    case PageAction::copy: m_page->triggerAction(QWebEnginePage::Copy); break;
    case PageAction::paste: m_page->triggerAction(QWebEnginePage::Paste); break;
    case PageAction::selectAll: m_page->triggerAction(QWebEnginePage::SelectAll); break;
    }
}

void MainWindow::finishRelease() {
    m_releasing = false;
    Log::write(QStringLiteral("web view: released"));
    emit engineReleased();
    // The engine restarts only if a show arrived during the release and the window is still
    // visible.
    if (std::exchange(m_startWhenReleased, false) && isVisible()) startEngine();
}

void MainWindow::prepare() {
    // Starts the engine before showing; during a release it does nothing and queues nothing.
    if (!m_profile && !m_releasing) startEngine();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A show during a release is remembered and acted on by finishRelease.
    if (m_releasing) m_startWhenReleased = true;
    else if (!m_profile) startEngine();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Keys typed into the window go to the page (its sign-in field takes them
    // first) unless something else in the window has the focus: the view
    // takes it when the window becomes active, which the window does not do
    // by itself while the engine is still making the widget that shows the page.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_view && !QApplication::focusWidget())
        m_view->setFocus(Qt::ActiveWindowFocusReason);
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // Each event restarts the single-shot timer, so a drag saves once, frameSavingDelay after the
    // last move.
    if (isVisible()) m_frameSaving.start();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (isVisible()) m_frameSaving.start();
}

// Requires a started engine: m_page is null before startEngine and after releaseEngine.
QWebEnginePage& MainWindow::page() const { return *m_page; }

void MainWindow::loadStartPage() {
    // Chromium applies its own connection time-outs to the start page.
    m_view->load(QWebEngineHttpRequest(m_host.baseURL()));
}

// With no engine there is nothing to reload; an empty URL means this view never loaded anything,
// so the start page is loaded instead of reloading.
void MainWindow::reload() {
    if (!m_view) return;
    if (m_view->url().isEmpty()) loadStartPage();
    else m_view->reload();
}

void MainWindow::showAndActivate() {
    const bool wasVisible = isVisible();
    // The visibility callback fires only on a change from hidden to shown, before the window
    // appears.
    if (!wasVisible && onVisibilityChange) onVisibilityChange(true);
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    saveFrame();
    // Closing only hides the window: the event is ignored so it is not destroyed, and the frame
    // was saved just before hiding.
    event->ignore();
    hide();
    if (onVisibilityChange) onVisibilityChange(false);
}

void MainWindow::download(QWebEngineDownloadRequest* request) {
    const QString folder = m_paths.downloads();
    QDir().mkpath(folder);
    // The callback tells downloadDestination which paths are taken: those on disk, and those
    // reserved by downloads of this window that have not finished.
    const QString destination =
        WebAppPolicy::downloadDestination(folder, request->suggestedFileName(), [this](const QString& path) {
            return m_downloadsInProgress.contains(path) || QFileInfo::exists(path);
        });
    // The path stays reserved until the download finishes, whatever the outcome.
    m_downloadsInProgress.insert(destination);
    request->setDownloadDirectory(QFileInfo(destination).absolutePath());
    request->setDownloadFileName(QFileInfo(destination).fileName());
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, request, destination] {
        m_downloadsInProgress.remove(destination);
        // Only a completed download is reported to the host; a cancelled or interrupted one just
        // frees its path.
        if (request->state() == QWebEngineDownloadRequest::DownloadCompleted) m_host.downloadCompleted();
    });
    // Running while requested or in progress; the engine may take up an
    // interrupted download again by itself.
    ++m_runningDownloads;
    emit downloadStarted();
    connect(request, &QWebEngineDownloadRequest::stateChanged, this,
            [this, running = true](QWebEngineDownloadRequest::DownloadState state) mutable {
                // A request counts while it is requested or in progress; running starts true to
                // match the increment above, and the count moves only when that changes. For
                // example, requested, in progress, then interrupted counts 1, 1, 0, and resuming
                // to in progress counts 1 again.
                const bool runsNow = state == QWebEngineDownloadRequest::DownloadRequested ||
                                     state == QWebEngineDownloadRequest::DownloadInProgress;
                if (runsNow == running) return;
                running = runsNow;
                m_runningDownloads += running ? 1 : -1;
                running ? emit downloadStarted() : emit downloadFinished();
            });
    // Accepted after the handlers are connected, so the state changes that follow reach them.
    request->accept();
}

void MainWindow::saveFrame() const {
    // The frame lives in window-state.ini under the logs folder, through QSettings in INI format.
    QSettings state(m_paths.logs() + QStringLiteral("/window-state.ini"), QSettings::IniFormat);
    state.setValue(frameKey, saveGeometry());
}

void MainWindow::restoreFrame() {
    const QString file = m_paths.logs() + QStringLiteral("/window-state.ini");
    // Without a saved file, the centred position from the constructor stays.
    if (!QFileInfo::exists(file)) return;
    QSettings state(file, QSettings::IniFormat);
    // restoreGeometry rejects an empty or malformed value and leaves the window as it is.
    restoreGeometry(state.value(frameKey).toByteArray());
}

void reportCookies(MainWindow& window, CookieReports reports) {
    // The callbacks are shared between engine starts, since engineStarted may fire many times over
    // the window's life.
    const auto shared = std::make_shared<const CookieReports>(std::move(reports));
    QObject::connect(&window, &MainWindow::engineStarted, &window, [shared](QWebEngineProfile& profile) {
        // The connections are made before loadAllCookies, so cookies loaded from the database
        // reach the added callback too.
        QWebEngineCookieStore& store = *profile.cookieStore();
        // The store is the context object, so these connections end with the store when its
        // profile goes.
        QObject::connect(&store, &QWebEngineCookieStore::cookieAdded, &store, shared->added);
        QObject::connect(&store, &QWebEngineCookieStore::cookieRemoved, &store, shared->removed);
        // The engine reports what it loads from the database as additions.
        store.loadAllCookies();
    });
    // released runs on each engineReleased, after the profile has been given up.
    QObject::connect(&window, &MainWindow::engineReleased, &window, shared->released);
}

} // namespace tandemo
