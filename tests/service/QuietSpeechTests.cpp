// A take from a distant or quiet microphone, through the offline recogniser:
// heard, not dismissed as silence.
#include "ServiceTestSupport.h"

#include "fakes/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tandemo::testing;

namespace {

// Speech 30 dB below espeak-ng's own level, encoded as the application
// encodes its takes (mono 16 kHz AAC at 48 kbit/s).
QByteArray quietTake(const QString& sentence) {
    QTemporaryDir folder;
    QProcess speak;
    speak.start("espeak-ng", {"-v", "en-us", "-w", folder.filePath("speech.wav"), sentence});
    if (!speak.waitForFinished(30000) || speak.exitCode() != 0) return {};
    QProcess encode;
    encode.start("ffmpeg", {"-loglevel", "error", "-y", "-i", folder.filePath("speech.wav"), "-af", "volume=-30dB", "-ar",
                            "16000", "-ac", "1", "-c:a", "aac", "-b:a", "48k", folder.filePath("take.m4a")});
    if (!encode.waitForFinished(30000) || encode.exitCode() != 0) return {};
    return readFile(folder.filePath("take.m4a"));
}

TEST(QuietSpeechTest, AQuietMicrophoneIsStillHeard) {
    ServiceProcess service(serviceOptions({}, "pocketsphinx"));
    const QByteArray take = quietTake("Can we move the meeting to three o'clock tomorrow afternoon?");
    ASSERT_FALSE(take.isEmpty());
    const auto reply = dictate(service, service.signIn(), "abcdef00-0000-4000-8000-000000000001", take);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    const QString heard = reply.json()["text"].toString().toLower();
    for (const char* word : {"meeting", "tomorrow", "afternoon"}) EXPECT_TRUE(heard.contains(word)) << heard.toStdString();
}

} // namespace
