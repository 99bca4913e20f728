// Tandemo: dictation anywhere and meeting transcription, beside the service's
// web application. One instance per user: a second launch brings the running
// one forward instead. Started by the `tandemo` launcher, which hands
// dictation-key commands to the running instance itself.
#include "CommandLine.h"
#include "InstalledAppInfo.h"
#include "LaunchRequest.h"
#include "TandemoApplication.h"
#include "core/shell/Updater.h"
#include "ui/views/ViewModule.h"

#include <QApplication>
#include <QIcon>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtQml/qqmlextensionplugin.h>

// The views' QML module, linked in statically.
Q_IMPORT_QML_PLUGIN(Tandemo_ViewsPlugin)

#include <cstdio>

namespace {

QString instanceName() { return QString::fromStdString(tandemo::instanceSocketPath()); }

// True when another instance answered and was asked to come forward.
bool handedToRunningInstance() {
    QLocalSocket socket;
    socket.connectToServer(instanceName());
    if (!socket.waitForConnected(500)) return false;
    socket.write(QByteArray::fromStdString(tandemo::InstanceMessage::reopen()));
    return socket.waitForBytesWritten(500);
}

// Serves the messages later launches send through the instance socket.
void serveLaterLaunches(QLocalServer& instances, tandemo::TandemoApplication& tandemo) {
    QObject::connect(&instances, &QLocalServer::newConnection, &instances, [&instances, &tandemo] {
        while (QLocalSocket* peer = instances.nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [&tandemo, peer] {
                while (peer->canReadLine()) {
                    const auto message = tandemo::InstanceMessage::parse(peer->readLine(256).toStdString());
                    if (!message) continue;
                    if (message->kind == tandemo::InstanceMessage::Kind::reopen) tandemo.reopen();
                    else tandemo.performKeyCommand(message->keyCommand, message->issuedAt);
                }
            });
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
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

    // The web engine, which needs OpenGL, lives in the main window's own
    // process (tandemo-webapp); the views here draw without it.
    tandemo::chooseViewRendering();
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
    serveLaterLaunches(instances, tandemo);
    instances.listen(instanceName());
    QObject::connect(&tandemo, &tandemo::TandemoApplication::relaunching, &instances, &QLocalServer::close);

    tandemo.launch(commandLine.reopen);
    return QApplication::exec();
}
