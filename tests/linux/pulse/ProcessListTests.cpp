// The processes that use audio: the mapping from the server's clients and
// streams, then the live list against a real PulseAudio daemon.
#include "fakes/TestSupport.h"
#include "fixtures/PulseAudioFixture.h"
#include "platform/linux/pulse/PulseProcessList.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>

namespace tandemo::pulse {
namespace {

using testing::PulseAudioFixture;

// Builds client or stream properties. A null pid leaves processId unset, which the cases use for
// "no pid anywhere".
ProcessProperties withPid(const char* pid, QString executable = {}) {
    ProcessProperties properties;
    if (pid) properties.processId = QString::fromLatin1(pid);
    properties.executable = std::move(executable);
    return properties;
}

TEST(DescribeProcesses, OneObjectPerClientWithStreams) {
    // What the single listed object should hold: a pid status and, when that status is 0, the pid;
    // the count of running inputs; and the mapped application id.
    struct Expected {
        std::int32_t pidStatus = 0;
        std::int32_t pid = 0;
        std::uint32_t runningInput = 0;
        std::optional<QString> applicationId;
    };
    struct Case {
        const char* name;
        ProcessProperties client;
        std::vector<ServerStream> streams;
        std::optional<Expected> expected;  // nothing: the client is not listed
    };
    const ProcessProperties none;
    ProcessProperties flatpak;
    flatpak.flatpakId = QStringLiteral("us.zoom.Zoom");
    flatpak.executable = QStringLiteral("zoom-wrapper");
    ProcessProperties unknownApp;
    unknownApp.applicationId = QStringLiteral("org.example.Recorder");
    // Each case lists its client at index 7. As the case names show, a stream entry reads {owning
    // client, is input, is corked, stream properties}.
    const Case cases[] = {
        {"pid from the stream", withPid("100"), {{7, true, false, withPid("200")}}, Expected{0, 200, 1, {}}},
        {"pid from the client when the stream has none (PipeWire)", withPid("300"), {{7, true, false, none}},
         Expected{0, 300, 1, {}}},
        {"no pid anywhere is a failed read", none, {{7, true, false, none}}, Expected{PA_ERR_NOENTITY, 0, 1, {}}},
        {"a pid that is no number is a failed read", withPid("abc"), {{7, true, false, none}},
         Expected{PA_ERR_INVALID, 0, 1, {}}},
        {"a corked input is not running", withPid("5"), {{7, true, true, none}}, Expected{0, 5, 0, {}}},
        {"one running input among corked ones", withPid("5"),
         {{7, true, true, none}, {7, true, false, none}, {7, false, false, none}}, Expected{0, 5, 1, {}}},
        {"playback only is listed, not running input", withPid("5"), {{7, false, false, none}},
         Expected{0, 5, 0, {}}},
        {"streams of other clients do not count", withPid("5"), {{8, true, false, none}}, std::nullopt},
        {"the server's own streams belong to nobody", withPid("5"), {{PA_INVALID_INDEX, true, false, none}},
         std::nullopt},
        {"a client without streams is left out", withPid("5"), {}, std::nullopt},
        {"the executable maps to the catalogue's id", withPid("9", QStringLiteral("/opt/zoom/zoom")),
         {{7, true, false, none}}, Expected{0, 9, 1, QStringLiteral("us.zoom.xos")}},
        {"the flatpak id maps too", flatpak, {{7, true, false, withPid("9")}},
         Expected{0, 9, 1, QStringLiteral("us.zoom.xos")}},
        {"an unknown application keeps its application.id", unknownApp, {{7, true, false, withPid("9")}},
         Expected{0, 9, 1, QStringLiteral("org.example.Recorder")}},
        {"an unknown executable gives no id", withPid("9", QStringLiteral("arecord")), {{7, true, false, none}},
         Expected{0, 9, 1, std::nullopt}},
    };
    for (const Case& c : cases) {
        // Each case describes one client with index 7 and the case's streams.
        const auto objects = describeProcesses({{7, ServerClient{c.client}}}, c.streams);
        if (!c.expected) {
            EXPECT_TRUE(objects.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(objects.size(), 1u) << c.name;
        const AudioObjectInfo& object = objects.front();
        // Client index 7 is expected to give object 8.
        EXPECT_EQ(object.object, 8u) << c.name;
        EXPECT_EQ(object.processId.status, c.expected->pidStatus) << c.name;
        // The pid is compared only when it was read successfully; a failed read carries just its
        // status.
        if (c.expected->pidStatus == 0) {
            EXPECT_EQ(object.processId.value, c.expected->pid) << c.name;
        }
        // Counting running inputs never fails in these cases, even when the pid read did.
        EXPECT_TRUE(object.runningInput.succeeded()) << c.name;
        EXPECT_EQ(object.runningInput.value, c.expected->runningInput) << c.name;
        EXPECT_EQ(object.applicationId, c.expected->applicationId) << c.name;
    }
}

// The clients are given as 4 then 2, but the map orders them by index, so the objects come back as
// pid 20 and then pid 40. The playback-only client 2 is still listed.
TEST(DescribeProcesses, KeepsTheServersClientOrder) {
    const std::map<std::uint32_t, ServerClient> clients{{4, {withPid("40")}}, {2, {withPid("20")}}};
    const auto objects = describeProcesses(clients, {{4, true, false, {}}, {2, false, false, {}}});
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].processId.value, 20);
    EXPECT_EQ(objects[1].processId.value, 40);
}

// Starts a server of the chosen kind, then a process list, and waits until that list is current,
// so the first listings already reflect the server.
class ProcessListRig : public ::testing::Test {
protected:
    // The subclasses below choose the server: a test parameter, or PipeWire alone.
    explicit ProcessListRig(PulseAudioFixture::Server server) : pulse(server) {}

    void SetUp() override {
        ASSERT_TRUE(pulse.start()) << pulse.error().toStdString();
        list = std::make_unique<PulseProcessList>();
        ASSERT_TRUE(list->waitUntilCurrent());
    }

    // A process started with `properties` added to its sound-server client.
    std::unique_ptr<QProcess> startClient(const QString& program, const QStringList& arguments,
                                          const QString& properties) {
        // PULSE_PROP adds the given properties to the sound-server client the child opens. The
        // rest of the environment is copied from this process.
        auto process = std::make_unique<QProcess>();
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_PROP"), properties);
        process->setProcessEnvironment(environment);
        process->start(program, arguments);
        process->waitForStarted();
        return process;
    }

    // The listed object of process `pid`, waiting until the server reports it
    // with `runningInput`.
    std::optional<AudioObjectInfo> waitForListing(qint64 pid, std::uint32_t runningInput) {
        std::optional<AudioObjectInfo> found;
        testing::processEventsUntil([&] {
            found.reset();
            const auto listing = list->processObjects();
            // A failed listing counts as "not yet" and is polled again.
            if (!listing.succeeded()) return false;
            for (const AudioObjectInfo& object : listing.value)
                if (object.processId.succeeded() && object.processId.value == pid) found = object;
            return found && found->runningInput.value == runningInput;
        });
        return found;
    }

    bool waitUntilListingIsEmpty() {
        return testing::processEventsUntil([&] {
            const auto listing = list->processObjects();
            return listing.succeeded() && listing.value.empty();
        });
    }

    // Kills the process and waits for it, so its sound-server client is gone from the process's
    // side before the test goes on.
    static void stopProcess(QProcess& process) {
        process.kill();
        process.waitForFinished();
    }

    PulseAudioFixture pulse;
    std::unique_ptr<PulseProcessList> list;
};

// Runs once for each server named in the instantiation at the end of the file.
class ProcessListTest : public ProcessListRig, public ::testing::WithParamInterface<PulseAudioFixture::Server> {
protected:
    ProcessListTest() : ProcessListRig(GetParam()) {}
};

class PipeWireProcessList : public ProcessListRig {
protected:
    PipeWireProcessList() : ProcessListRig(PulseAudioFixture::Server::pipewire) {}
};

TEST_P(ProcessListTest, ARecordingProcessIsListedWithItsPidAndIdentifier) {
    // parecord recording to /dev/null, with a client property naming the executable zoom. The
    // mapping turns that into us.zoom.xos.
    auto recorder = startClient(QStringLiteral("parecord"), {QStringLiteral("/dev/null")},
                                QStringLiteral("application.process.binary=zoom"));
    // 1 means the process has one running input stream.
    const auto listed = waitForListing(recorder->processId(), 1);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->applicationId, QStringLiteral("us.zoom.xos"));
    // Looking up the pid gives the same object. An unknown pid gives unknownAudioObject, and that
    // lookup still succeeds.
    EXPECT_EQ(list->processObject(static_cast<std::int32_t>(recorder->processId())).value, listed->object);
    EXPECT_EQ(list->processObject(999999).value, unknownAudioObject);

    stopProcess(*recorder);
    // PipeWire tells of a stream's end a moment after the process ended, later
    // than a round trip: wait for it.
    EXPECT_TRUE(waitUntilListingIsEmpty());  // the list's own connection has no stream
}

TEST_P(ProcessListTest, ACorkedInputIsNotRunning) {
    auto recorder = startClient(QStringLiteral(TANDEMO_CORKING_RECORDER), {},
                                QStringLiteral("application.id=org.example.Recorder"));
    // Waits for "ready", so the record stream exists before the listing is polled.
    ASSERT_TRUE(recorder->waitForReadyRead(10000));
    ASSERT_EQ(recorder->readLine().trimmed(), QByteArray("ready"));
    auto listed = waitForListing(recorder->processId(), 1);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->applicationId, QStringLiteral("org.example.Recorder"));

    ::kill(static_cast<pid_t>(recorder->processId()), SIGUSR1);
    // Waits for the server to confirm the cork before polling, so the listing can reach 0 running
    // inputs.
    ASSERT_TRUE(recorder->waitForReadyRead(10000));
    ASSERT_EQ(recorder->readLine().trimmed(), QByteArray("corked"));
    // 0: the corked input is no longer counted as running.
    EXPECT_TRUE(waitForListing(recorder->processId(), 0));

    ::kill(static_cast<pid_t>(recorder->processId()), SIGUSR2);
    // "uncorked" is not read here; the poll waits until the listing shows a running input again.
    EXPECT_TRUE(waitForListing(recorder->processId(), 1));
    stopProcess(*recorder);
}

TEST_P(ProcessListTest, AServerThatWentAwayFailsTheListingUntilOneIsBack) {
    // Once the daemon is gone, the whole listing fails with a nonzero status, and a single-pid
    // lookup fails too.
    pulse.killDaemon();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !list->processObjects().succeeded(); }));
    EXPECT_NE(list->processObjects().status, 0);
    EXPECT_FALSE(list->processObject(1).succeeded());

    // The same list recovers after the daemon restarts. A new recording client is listed without
    // creating a new PulseProcessList.
    ASSERT_TRUE(pulse.start()) << pulse.error().toStdString();
    auto recorder = startClient(QStringLiteral("parecord"), {QStringLiteral("/dev/null")}, QString());
    EXPECT_TRUE(waitForListing(recorder->processId(), 1));
    stopProcess(*recorder);
}

// A call application that speaks PipeWire's own protocol (pw-cat under the
// name of a call application's executable): the server tells its process only
// on its client, not on its stream.
TEST_F(PipeWireProcessList, ANativeClientIsListedWithThePidAndIdentifierOfItsClient) {
    // pw-cat is copied under the name zoom, so the executable name maps to us.zoom.xos. No
    // PULSE_PROP is given, so only the client's own properties are available to the mapping.
    const QString zoom = QDir(pulse.scratchDir()).filePath(QStringLiteral("zoom"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/pw-cat"), zoom));
    const QString recording = QDir(pulse.scratchDir()).filePath(QStringLiteral("call.wav"));
    auto recorder = startClient(zoom, {QStringLiteral("--record"), recording}, QString());
    const auto listed = waitForListing(recorder->processId(), 1);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->applicationId, QStringLiteral("us.zoom.xos"));
    stopProcess(*recorder);
    // After the kill, the listing must empty out again.
    EXPECT_TRUE(waitUntilListingIsEmpty());
}

// The same against PulseAudio and against PipeWire's PulseAudio server, which
// Wayland desktops run.
INSTANTIATE_TEST_SUITE_P(SoundServers, ProcessListTest,
                         ::testing::Values(PulseAudioFixture::Server::pulseaudio, PulseAudioFixture::Server::pipewire),
                         [](const auto& server) { return std::string(testing::nameOf(server.param)); });

} // namespace
} // namespace tandemo::pulse
