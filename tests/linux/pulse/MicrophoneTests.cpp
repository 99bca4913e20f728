// Microphone access read from a real PulseAudio daemon.
#include "fixtures/PulseAudioFixture.h"
#include "platform/linux/pulse/PulseMicrophone.h"

#include <QCoroTask>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace tandemo::pulse {
namespace {

using testing::PulseAudioFixture;
using Authorization = Microphone::Authorization;

// Each test starts its own daemon in SetUp and checks a fresh PulseMicrophone against it.
class MicrophoneTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pulse.start()) << pulse.error().toStdString(); }

    // Runs the requestAccess coroutine to completion on this thread and returns its answer.
    bool requestAccess() { return QCoro::waitFor(microphone.requestAccess()); }

    PulseAudioFixture pulse;
    PulseMicrophone microphone;
};

TEST_F(MicrophoneTest, AuthorizedWhileTheServerHasAnInput) {
    EXPECT_EQ(microphone.authorization(), Authorization::authorized);
    EXPECT_TRUE(requestAccess());
}

TEST_F(MicrophoneTest, RestrictedWhenOnlyMonitorsAreLeft) {
    // Unloading the remapped microphone source leaves only monitor sources on the server.
    ASSERT_TRUE(pulse.pactl({QStringLiteral("unload-module"), QStringLiteral("module-remap-source")}));
    EXPECT_EQ(microphone.authorization(), Authorization::restricted);
    EXPECT_FALSE(requestAccess());
}

TEST_F(MicrophoneTest, NotDeterminedWithoutAServer) {
    // With no daemon running, the answer is notDetermined rather than denied.
    pulse.killDaemon();
    EXPECT_EQ(microphone.authorization(), Authorization::notDetermined);
    EXPECT_FALSE(requestAccess());
}

TEST_F(MicrophoneTest, DeniedWhenTheServerRefusesThisClient) {
    // A TCP listener that wants a cookie this process does not have.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // Binds a free local port and releases it again, so the TCP module can listen on that same
    // port.
    const quint16 port = probe.serverPort();
    probe.close();
    ASSERT_TRUE(pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-native-protocol-tcp"),
                             QStringLiteral("listen=127.0.0.1"), QStringLiteral("port=%1").arg(port),
                             QStringLiteral("auth-anonymous=0"), QStringLiteral("auth-cookie-enabled=1")}));
    // PULSE_SERVER is saved first, so it can be restored after the one authorization check that
    // uses the TCP listener.
    const QByteArray savedServer = qgetenv("PULSE_SERVER");
    const QString cookie = pulse.scratchDir() + QStringLiteral("/wrong-cookie");
    {
        QFile file(cookie);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 256 bytes of 'x' form a cookie that the server will not accept.
        file.write(QByteArray(256, 'x'));
    }
    qputenv("PULSE_SERVER", QStringLiteral("tcp:127.0.0.1:%1").arg(port).toLatin1());
    qputenv("PULSE_COOKIE", cookie.toLocal8Bit());
    // Read while the environment points at the TCP listener and the wrong cookie. Both variables
    // are reset before the check, so a failed expectation still leaves the environment restored.
    const Authorization answer = microphone.authorization();
    qputenv("PULSE_SERVER", savedServer);
    // PULSE_COOKIE was not saved, so it is removed rather than restored.
    qunsetenv("PULSE_COOKIE");
    EXPECT_EQ(answer, Authorization::denied);
}

} // namespace
} // namespace tandemo::pulse
