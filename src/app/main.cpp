// Tandemo: dictation anywhere and meeting transcription, beside the service's
// web application. One instance per user: a second launch brings the running
// one forward instead, or hands it a --dictation-key command.
#include "CommandLine.h"
#include "TandemoApplication.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtQml/qqmlextensionplugin.h>

// The views' QML module, linked in statically.
Q_IMPORT_QML_PLUGIN(Tandemo_ViewsPlugin)

#include <cstdio>
#include <ctime>

namespace {

// One instance per login session: the socket lives in the session's runtime
// folder, or in the temporary folder under the user's name without one.
QString instanceName() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) return runtime + QStringLiteral("/tandemo.instance");
    return QStringLiteral("tandemo-%1").arg(qEnvironmentVariable("USER", QStringLiteral("user")));
}

// True when another instance answered and took `message`.
bool handedToRunningInstance(const QByteArray& message) {
    QLocalSocket socket;
    socket.connectToServer(instanceName());
    if (!socket.waitForConnected(500)) return false;
    socket.write(message);
    return socket.waitForBytesWritten(500);
}

std::int64_t monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Serves the messages later launches send through the instance socket.
void serveLaterLaunches(QLocalServer& instances, tandemo::TandemoApplication& tandemo) {
    QObject::connect(&instances, &QLocalServer::newConnection, &instances, [&instances, &tandemo] {
        while (QLocalSocket* peer = instances.nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [&tandemo, peer] {
                while (peer->canReadLine()) {
                    const auto message = tandemo::InstanceMessage::parse(peer->readLine(256));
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
    // Taken first: the moment the desktop ran a --dictation-key command.
    const std::int64_t startedAt = monotonicNow();
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const tandemo::LaunchRequest request = tandemo::parseCommandLine(arguments);
    if (request.kind == tandemo::LaunchRequest::Kind::usageError) {
        std::fputs(tandemo::usageText(request.problem).toLocal8Bit().constData(), stderr);
        return 2;
    }
    if (request.kind == tandemo::LaunchRequest::Kind::dictationKey) {
        QCoreApplication app(argc, argv);
        if (handedToRunningInstance(tandemo::InstanceMessage::dictationKey(request.keyCommand, startedAt))) return 0;
        std::fputs("tandemo: Tandemo is not running\n", stderr);
        return 1;
    }

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tandemo"));
    QApplication::setDesktopFileName(QStringLiteral("app.tandemo.Tandemo"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (handedToRunningInstance(tandemo::InstanceMessage::reopen())) return 0;

    tandemo::TandemoApplication tandemo;
    QLocalServer::removeServer(instanceName());
    QLocalServer instances;
    instances.setSocketOptions(QLocalServer::UserAccessOption);
    serveLaterLaunches(instances, tandemo);
    instances.listen(instanceName());

    tandemo.launch();
    return QApplication::exec();
}
