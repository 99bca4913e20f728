// tandemo-webapp: the main window with the service's web application, in a
// process of its own so that the web engine's memory goes back to the system
// when the window has been closed a while. The application starts it, speaks
// to it through its standard input and output (see WebAppChannel.h), and asks
// it to end; it ends by itself when the application has gone.
#include "core/shell/MainMenu.h"
#include "core/shell/WebAppPolicy.h"
#include "log/Log.h"
#include "platform/linux/webengine/ApplicationProfile.h"
#include "platform/linux/webengine/EngineProfile.h"
#include "platform/linux/x11/UserActionTime.h"
#include "platform/linux/xdg/XdgPaths.h"
#include "ui/MainWindow.h"
#include "ui/MenuBar.h"
#include "ui/WebAppChannel.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QMenuBar>
#include <QSocketNotifier>
#include <QWebEngineProfile>

#include <cerrno>
#include <memory>

#include <unistd.h>

namespace tandemo {
namespace {

// What the application gave on the command line.
struct Start {
    QUrl baseURL;
    QString userAgentSuffix;
    QString version;
};

Start parseArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption baseURL(QStringLiteral("base-url"), {}, QStringLiteral("url"));
    const QCommandLineOption userAgentSuffix(QStringLiteral("user-agent-suffix"), {}, QStringLiteral("text"));
    const QCommandLineOption version(QStringLiteral("version"), {}, QStringLiteral("version"));
    parser.addOptions({baseURL, userAgentSuffix, version});
    parser.process(arguments);
    return {QUrl(parser.value(baseURL)), parser.value(userAgentSuffix), parser.value(version)};
}

// The application's end of the conversation: what arrives on standard input,
// what is said on standard output. Anything else printing to standard output
// would garble the conversation, so it goes to standard error instead.
class ApplicationLink final : public QObject {
public:
    std::function<void(const QString& word, const QJsonObject& fields)> heard;
    std::function<void()> hungUp;

    ApplicationLink() : m_output(::dup(STDOUT_FILENO)), m_input(STDIN_FILENO, QSocketNotifier::Read) {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        m_lines.received = [this](const QString& word, const QJsonObject& fields) { heard(word, fields); };
        m_lines.malformed = [](const QByteArray& line) {
            Log::write(QStringLiteral("web view: passed over a line it cannot read: %1")
                           .arg(QString::fromUtf8(line.left(80))));
        };
        connect(&m_input, &QSocketNotifier::activated, this, &ApplicationLink::read);
    }

    void say(const QString& word, QJsonObject fields = {}) { m_speaker.say(word, std::move(fields)); }

private:
    void write(const QByteArray& line) {
        for (qsizetype written = 0; written < line.size();) {
            const ssize_t n = ::write(m_output, line.constData() + written, size_t(line.size() - written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return; // the application has gone; its end is noticed on the input
            written += n;
        }
    }

    void read() {
        char buffer[64 * 1024];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) {
            m_input.setEnabled(false);
            hungUp();
            return;
        }
        m_lines.feed(QByteArray(buffer, n));
    }

    int m_output;
    QSocketNotifier m_input;
    WebAppLines m_lines;
    WebAppSpeaker m_speaker{[this](const QByteArray& line) { write(line); }, x11::lastUserActionTime};
};

} // namespace
} // namespace tandemo

int main(int argc, char** argv) {
    using namespace tandemo;
    // The web engine draws with OpenGL contexts shared across the process's
    // windows, which must be asked for before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tandemo"));
    QApplication::setDesktopFileName(QStringLiteral("app.tandemo.Tandemo"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("app.tandemo.Tandemo")));
    QApplication::setQuitOnLastWindowClosed(false);
    const Start start = parseArguments(QApplication::arguments());

    const xdg::XdgPaths paths;
    Log::setFile(paths.logs() + QStringLiteral("/Tandemo.log"));
    ApplicationLink application;
    namespace Words = WebAppWords;

    const webengine::ApplicationProfile webProfile{QStringLiteral("Tandemo")};
    MainWindow::Profiles profiles{[&webProfile, &start] {
                                      auto profile = webengine::createProfile(webProfile);
                                      profile->setHttpUserAgent(
                                          WebAppPolicy::userAgent(profile->httpUserAgent(), start.userAgentSuffix));
                                      return profile;
                                  },
                                  webengine::releaseProfile};
    WebAppHost host{[&start] { return start.baseURL; },
                    [&application](const QUrl& url) {
                        application.say(Words::openExternally, {{QLatin1String("url"), url.toString()}});
                    },
                    [&application] { application.say(Words::downloadCompleted); }};
    MainWindow window(std::move(profiles), std::move(host), paths);

    bool updatesCheckable = false;
    using PageAction = MainWindow::PageAction;
    const auto perform = [&](MenuCommand command) {
        switch (command) {
        case MenuCommand::about:
            QMessageBox::about(&window, QStringLiteral("About Tandemo"), QStringLiteral("Tandemo ") + start.version);
            break;
        case MenuCommand::hide:
        case MenuCommand::close: window.close(); break;
        case MenuCommand::undo: window.trigger(PageAction::undo); break;
        case MenuCommand::redo: window.trigger(PageAction::redo); break;
        case MenuCommand::cut: window.trigger(PageAction::cut); break;
        case MenuCommand::copy: window.trigger(PageAction::copy); break;
        case MenuCommand::paste: window.trigger(PageAction::paste); break;
        case MenuCommand::selectAll: window.trigger(PageAction::selectAll); break;
        case MenuCommand::toggleFullScreen: window.isFullScreen() ? window.showNormal() : window.showFullScreen(); break;
        case MenuCommand::minimize: window.showMinimized(); break;
        case MenuCommand::hideOthers:
        case MenuCommand::showAll: break; // no such notion on a Linux desktop
        case MenuCommand::checkForUpdates:
        case MenuCommand::showSetup:
        case MenuCommand::quit:
        case MenuCommand::reloadWebApp:
        case MenuCommand::showMainWindow:
            application.say(Words::command, {{QLatin1String("name"), menuCommandName(command)}});
            break;
        }
    };
    window.setMenuBar(renderMenuBar(MainMenu::build(), perform,
                                    [&updatesCheckable](MenuCommand command) {
                                        return MainMenu::isAvailable(command, updatesCheckable);
                                    },
                                    nullptr));

    // The process ends once the engine has let go of the profile and the
    // window is not wanted again meanwhile.
    bool ending = false;
    reportCookies(window, {[&application](const QNetworkCookie& cookie) {
                               application.say(Words::cookieAdded, {{QLatin1String("cookie"), cookieToJson(cookie)}});
                           },
                           [&application](const QNetworkCookie& cookie) {
                               application.say(Words::cookieRemoved, {{QLatin1String("cookie"), cookieToJson(cookie)}});
                           },
                           [&window, &ending] {
                               if (ending || !window.isVisible()) QCoreApplication::quit();
                           }});
    window.onVisibilityChange = [&application](bool visible) {
        application.say(Words::visible, {{QLatin1String("value"), visible}});
    };
    QObject::connect(&window, &MainWindow::downloadStarted, &application,
                     [&application] { application.say(Words::downloadStarted); });
    QObject::connect(&window, &MainWindow::downloadFinished, &application,
                     [&application] { application.say(Words::downloadFinished); });

    // Ends now: the page's open dialogs are dismissed, running downloads end
    // with the engine, and the profile is written out first.
    const auto end = [&window, &ending] {
        ending = true;
        // Each dialog's own loop returns once it is refused.
        for (QWidget* previous = nullptr; QWidget* dialog = QApplication::activeModalWidget(); previous = dialog) {
            if (dialog == previous) break; // one that cannot be refused: the application ends this process after a while
            if (auto* asking = qobject_cast<QDialog*>(dialog)) asking->reject();
            else dialog->close();
        }
        window.hide();
        if (!window.hasEngine()) QCoreApplication::quit();
        else window.releaseEngine(MainWindow::Downloads::endWithIt);
    };
    application.hungUp = end;
    application.heard = [&](const QString& word, const QJsonObject& fields) {
        if (word == Words::show) window.showAndActivate();
        else if (word == Words::prepare) window.prepare();
        else if (word == Words::reload) window.reload();
        else if (word == Words::updatesCheckable) updatesCheckable = fields.value(QLatin1String("value")).toBool();
        else if (word == Words::release) window.releaseEngine();
        else if (word == Words::quit) end();
        else if (word == Words::userActionTime) {
            if (const auto time = userActionTimeIn(fields)) x11::adoptUserActionTime(*time);
        } else Log::write(QStringLiteral("web view: passed over \"%1\"").arg(word));
    };
    return QApplication::exec();
}
