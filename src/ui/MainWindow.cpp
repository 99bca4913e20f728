#include "MainWindow.h"

#include "core/foundation/Config.h"
#include "core/shell/WebAppPolicy.h"
#include "platform/Paths.h"
#include "platform/SoundPlayer.h"
#include "platform/Workspace.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTimer>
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

WebAppPage::WebAppPage(QWebEngineProfile* profile, const Preferences& preferences, Workspace& workspace,
                       QObject* parent)
    : QWebEnginePage(profile, parent), m_preferences(preferences), m_workspace(workspace) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &WebAppPage::answerPermission);
}

bool WebAppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    const auto decision = WebAppPolicy::decideNavigation(
        {url.isEmpty() ? std::nullopt : std::optional<QUrl>(url), !isMainFrame}, Config::baseURL(m_preferences));
    if (decision == WebAppPolicy::NavigationDecision::allow) return true;
    m_workspace.openURL(url);
    return false;
}

QWebEnginePage* WebAppPage::createWindow(WebWindowType) {
    // Never a second view: a throw-away page only catches the URL it is asked
    // to load, then that URL goes where the rules say.
    return new NewWindowCatcher(profile(), this, [this](const QUrl& url) { openNewWindowRequest(url); });
}

void WebAppPage::openNewWindowRequest(const QUrl& url) {
    switch (WebAppPolicy::decideNewWindow(url.isEmpty() ? std::nullopt : std::optional<QUrl>(url),
                                          Config::baseURL(m_preferences))) {
    case WebAppPolicy::NewWindowDecision::ignore: break;
    case WebAppPolicy::NewWindowDecision::loadInMainView: load(url); break;
    case WebAppPolicy::NewWindowDecision::openExternally: m_workspace.openURL(url); break;
    }
}

void WebAppPage::answerPermission(const QUrl& origin, Feature feature) {
    if (!isMediaCapture(feature)) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
        return;
    }
    if (WebAppPolicy::decideMediaAccess(origin, Config::baseURL(m_preferences)) == WebAppPolicy::MediaDecision::grant) {
        setFeaturePermission(origin, feature, PermissionGrantedByUser);
        return;
    }
    QWidget* window = dialogParent();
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
    QMessageBox box(dialogParent());
    box.setWindowModality(Qt::WindowModal);
    box.setText(message);
    box.exec();
}

bool WebAppPage::javaScriptConfirm(const QUrl&, const QString& message) {
    QMessageBox box(dialogParent());
    box.setWindowModality(Qt::WindowModal);
    box.setText(message);
    QAbstractButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(qobject_cast<QPushButton*>(ok));
    box.exec();
    return box.clickedButton() == ok;
}

QStringList WebAppPage::chooseFiles(FileSelectionMode mode, const QStringList&, const QStringList&) {
    QFileDialog dialog(dialogParent());
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setFileMode(mode == FileSelectOpenMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

MainWindow::MainWindow(QWebEngineProfile& profile, const Preferences& preferences, const Paths& paths,
                       Workspace& workspace, SoundPlayer& sounds, QWidget* parent)
    : QMainWindow(parent), m_profile(profile), m_preferences(preferences), m_paths(paths), m_sounds(sounds) {
    setWindowTitle(QStringLiteral("Tandemo"));
    setMinimumSize(420, 500);
    resize(1180, 800);

    m_profile.settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    connect(&m_profile, &QWebEngineProfile::downloadRequested, this, &MainWindow::download);

    m_view = new QWebEngineView(this);
    auto* page = new WebAppPage(&m_profile, preferences, workspace, m_view);
    m_view->setPage(page);
    setCentralWidget(m_view);

    connect(page, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        request.accept();
        request.toggleOn() ? showFullScreen() : showNormal();
    });
    // A crashed renderer comes back by itself.
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this] { QTimer::singleShot(0, this, [this] { reload(); }); });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    restoreFrame();
    // The frame is kept a moment after each move or resize too, so a quit
    // (or a crash) with the window open does not lose it.
    m_frameSaving.setSingleShot(true);
    m_frameSaving.setInterval(frameSavingDelay);
    connect(&m_frameSaving, &QTimer::timeout, this, &MainWindow::saveFrame);
    loadStartPage();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (isVisible()) m_frameSaving.start();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (isVisible()) m_frameSaving.start();
}

MainWindow::~MainWindow() = default;

QWebEnginePage& MainWindow::page() const { return *m_view->page(); }

void MainWindow::loadStartPage() {
    // Chromium applies its own connection time-outs to the start page.
    m_view->load(QWebEngineHttpRequest(Config::baseURL(m_preferences)));
}

void MainWindow::reload() {
    if (m_view->url().isEmpty()) loadStartPage();
    else m_view->reload();
}

void MainWindow::showAndActivate() {
    const bool wasVisible = isVisible();
    if (!wasVisible && onVisibilityChange) onVisibilityChange(true);
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    saveFrame();
    event->ignore();
    hide();
    if (onVisibilityChange) onVisibilityChange(false);
}

void MainWindow::download(QWebEngineDownloadRequest* request) {
    const QString folder = m_paths.downloads();
    QDir().mkpath(folder);
    const QString destination =
        WebAppPolicy::downloadDestination(folder, request->suggestedFileName(), [this](const QString& path) {
            return m_downloadsInProgress.contains(path) || QFileInfo::exists(path);
        });
    m_downloadsInProgress.insert(destination);
    request->setDownloadDirectory(QFileInfo(destination).absolutePath());
    request->setDownloadFileName(QFileInfo(destination).fileName());
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, request, destination] {
        m_downloadsInProgress.remove(destination);
        if (request->state() == QWebEngineDownloadRequest::DownloadCompleted) m_sounds.playSystemSound(QStringLiteral("complete"));
    });
    request->accept();
}

void MainWindow::saveFrame() const {
    QSettings state(m_paths.logs() + QStringLiteral("/window-state.ini"), QSettings::IniFormat);
    state.setValue(frameKey, saveGeometry());
}

void MainWindow::restoreFrame() {
    const QString file = m_paths.logs() + QStringLiteral("/window-state.ini");
    if (!QFileInfo::exists(file)) return;
    QSettings state(file, QSettings::IniFormat);
    restoreGeometry(state.value(frameKey).toByteArray());
}

} // namespace tandemo
