// Tandemo: dictation anywhere and meeting transcription, beside the service's
// web application. One instance per user: a second launch brings the running
// one forward instead.
#include "CommandLine.h"
#include "InstalledAppInfo.h"
#include "TandemoApplication.h"
#include "core/shell/Updater.h"

#include <QApplication>
#include <QIcon>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtQml/qqmlextensionplugin.h>

// The views' QML module, linked in statically.
Q_IMPORT_QML_PLUGIN(Tandemo_ViewsPlugin)

#include <cstdio>

namespace {

// One instance per login session: the socket lives in the session's runtime
// folder, or in the temporary folder under the user's name without one.
QString instanceName() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) return runtime + QStringLiteral("/tandemo.instance");
    return QStringLiteral("tandemo-%1").arg(qEnvironmentVariable("USER", QStringLiteral("user")));
}

// True when another instance answered and was asked to come forward.
bool handedToRunningInstance() {
    QLocalSocket socket;
    socket.connectToServer(instanceName());
    if (!socket.waitForConnected(500)) return false;
    socket.write("reopen\n");
    socket.waitForBytesWritten(500);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const tandemo::CommandLine commandLine = tandemo::CommandLine::parse(arguments);
    if (commandLine.printVersion) {
        std::printf("Tandemo %s\n", qPrintable(tandemo::Updater::versionOf(tandemo::InstalledAppInfo())));
        return 0;
    }

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tandemo"));
    QApplication::setDesktopFileName(QStringLiteral("app.tandemo.Tandemo"));
    // The installed icon, for the task bar and window switcher.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("app.tandemo.Tandemo")));
    QApplication::setQuitOnLastWindowClosed(false);
    if (handedToRunningInstance()) return 0;

    tandemo::TandemoApplication tandemo;
    QLocalServer::removeServer(instanceName());
    QLocalServer instances;
    instances.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&instances, &QLocalServer::newConnection, &instances, [&] {
        while (QLocalSocket* peer = instances.nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [&tandemo, peer] {
                if (peer->readAll().startsWith("reopen")) tandemo.reopen();
                peer->disconnectFromServer();
            });
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    instances.listen(instanceName());
    QObject::connect(&tandemo, &tandemo::TandemoApplication::relaunching, &instances, &QLocalServer::close);

    tandemo.launch(commandLine.reopen);
    return QApplication::exec();
}
