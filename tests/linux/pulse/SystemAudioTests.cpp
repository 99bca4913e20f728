// Capture of what the computer plays, from a real PulseAudio daemon's default
// output.
#include "fakes/TestSupport.h"
#include "fixtures/PulseAudioFixture.h"
#include "log/Log.h"
#include "platform/linux/pulse/Levels.h"
#include "platform/linux/pulse/PulseSystemAudio.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace tandemo::pulse {
namespace {

using testing::PulseAudioFixture;

// What arrived on the capture thread.
struct Received {
    // Guards the three fields below. The handler writes them on the capture thread while the test
    // thread reads them.
    std::mutex mutex;
    std::int64_t samples = 0;
    float peak = 0.0f;
    bool onMainThread = false;

    // The returned handler holds a pointer to this Received.
    SystemAudioSource::BufferHandler handler(std::thread::id mainThread) {
        return [this, mainThread](std::span<const float> buffer) {
            std::lock_guard lock(mutex);
            // Every buffer adds its length. With one channel, that length counts frames, so 48000
            // of them are one second at 48 kHz.
            samples += static_cast<std::int64_t>(buffer.size());
            // The peak is a running maximum over all buffers, with each buffer read as one
            // channel.
            peak = std::max(peak, peakOfMix(buffer, 1));
            // Sticky flag: once any buffer arrives on the test's thread, it stays true.
            onMainThread = onMainThread || std::this_thread::get_id() == mainThread;
        };
    }
    // Locked read, for use inside polling predicates.
    std::int64_t sampleCount() {
        std::lock_guard lock(mutex);
        return samples;
    }
};

// Each test runs once per sound server and gets its own daemon of that kind.
class SystemAudioTest : public ::testing::TestWithParam<PulseAudioFixture::Server> {
protected:
    void SetUp() override { ASSERT_TRUE(pulse.start()) << pulse.error().toStdString(); }

    PulseAudioFixture pulse{GetParam()};
    PulseSystemAudio source;
    Received received;
};

TEST_P(SystemAudioTest, CapturesWhatIsPlayedAsOneAveragedChannel) {
    // Both channels at half scale: averaged they peak at 0.5, summed they would clip.
    const QString tone = pulse.toneFile(1.0, 440.0, 0.5, 2);
    const auto opening = source.start(0, received.handler(std::this_thread::get_id()));
    ASSERT_TRUE(std::holds_alternative<SystemAudioFormat>(opening));
    // The expected format is the default sink's 48 kHz rate, delivered as one channel.
    EXPECT_EQ(std::get<SystemAudioFormat>(opening), (SystemAudioFormat{48000, 1}));
    EXPECT_EQ(source.monitorName(), "tandemo_speakers.monitor");

    // The tone is played before stopping. Reading under the lock afterwards sees every buffer that
    // arrived.
    ASSERT_TRUE(pulse.playToSpeakers(tone));
    source.stop();
    std::lock_guard lock(received.mutex);
    // A peak of 0.5 within 0.03 is the averaged mix. A summed mix would be near 1.0.
    EXPECT_NEAR(received.peak, 0.5f, 0.03f);
    EXPECT_GE(received.samples, 48000);  // at least the second of tone
    // The handler must never run on the thread that called start.
    EXPECT_FALSE(received.onMainThread);
}

// The monitor is looked up from whichever sink is default at start. Here that is a 44.1 kHz null
// sink, and its rate is passed through.
TEST_P(SystemAudioTest, FollowsTheDefaultOutputByName) {
    ASSERT_TRUE(pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                             QStringLiteral("sink_name=headset"), QStringLiteral("rate=44100")}));
    ASSERT_TRUE(pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("headset")}));
    const auto opening = source.start(0, received.handler(std::this_thread::get_id()));
    ASSERT_TRUE(std::holds_alternative<SystemAudioFormat>(opening));
    EXPECT_EQ(std::get<SystemAudioFormat>(opening), (SystemAudioFormat{44100, 1}));
    EXPECT_EQ(source.monitorName(), "headset.monitor");
}

TEST_P(SystemAudioTest, NothingArrivesOnceStopped) {
    ASSERT_TRUE(std::holds_alternative<SystemAudioFormat>(
        source.start(0, received.handler(std::this_thread::get_id()))));
    // Data is first seen flowing, so the unchanged count after stop shows the stop itself cut
    // delivery.
    ASSERT_TRUE(testing::processEventsUntil([&] { return received.sampleCount() > 0; }));
    source.stop();
    const std::int64_t atStop = received.sampleCount();
    ASSERT_TRUE(pulse.playToSpeakers(pulse.toneFile(0.3, 440.0, 0.5)));
    // The tone played after stop adds no samples.
    EXPECT_EQ(received.sampleCount(), atStop);
    source.stop();  // again: nothing happens
}

// With the daemon already dead, start returns the failing call's name and a non-zero status
// instead of a format.
TEST_P(SystemAudioTest, AServerThatIsGoneFailsTheStartAndLeavesNothingRunning) {
    pulse.killDaemon();
    const auto opening = source.start(0, received.handler(std::this_thread::get_id()));
    ASSERT_TRUE(std::holds_alternative<SystemAudioFailure>(opening));
    const auto& failed = std::get<SystemAudioFailure>(opening);
    EXPECT_EQ(failed.what, QStringLiteral("pa_context_connect"));
    EXPECT_NE(failed.status, 0);
    // Stopping twice after a failed start must do nothing, and the handler must never have been
    // called.
    source.stop();
    source.stop();
    EXPECT_EQ(received.sampleCount(), 0);
}

// The daemon dies while buffers are arriving. The source must log the ending and still accept stop
// afterwards.
TEST_P(SystemAudioTest, AServerThatDiesMidCaptureLeavesASourceThatStops) {
    tandemo::LogRecorder log;
    ASSERT_TRUE(std::holds_alternative<SystemAudioFormat>(
        source.start(0, received.handler(std::this_thread::get_id()))));
    ASSERT_TRUE(testing::processEventsUntil([&] { return received.sampleCount() > 0; }));
    pulse.killDaemon();
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return log.messages().contains(QStringLiteral("pulse: call audio ended by the sound server")); }));
    source.stop();
}

// The same against PulseAudio and against PipeWire's PulseAudio server, which
// Wayland desktops run.
INSTANTIATE_TEST_SUITE_P(SoundServers, SystemAudioTest,
                         ::testing::Values(PulseAudioFixture::Server::pulseaudio, PulseAudioFixture::Server::pipewire),
                         [](const auto& server) { return std::string(testing::nameOf(server.param)); });

} // namespace
} // namespace tandemo::pulse
