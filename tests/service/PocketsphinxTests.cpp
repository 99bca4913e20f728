// Real offline recognition: the service with pocketsphinx transcribing
// espeak-ng speech. Recognition of synthetic speech is rough, so the test only
// insists on some text; it reports timing and word accuracy for a few sentences.
#include "ServiceTestSupport.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <iostream>

using namespace tandemo::testing;

namespace {

// Lower-cases the text, deletes every character other than a–z, apostrophe and space, then splits
// on spaces; "O'clock." becomes "o'clock", and "Hello world." becomes two words.
QStringList words(const QString& text) {
    static const QRegularExpression nonWord("[^a-z' ]");
    return text.toLower().remove(nonWord).split(' ', Qt::SkipEmptyParts);
}

// Share of the spoken words that appear in the transcription, in order.
double wordRecall(const QString& spoken, const QString& heard) {
    const QStringList said = words(spoken);
    const QStringList got = words(heard);
    // Matching is greedy and in order: each spoken word is searched only after the previous match.
    // Said "hello world" against heard "world hello" finds hello at 1, then finds no world from 2
    // on, giving 0.5.
    qsizetype next = 0;
    int found = 0;
    for (const QString& word : said) {
        const auto at = got.indexOf(word, next);
        if (at >= 0) {
            ++found;
            next = at + 1;
        }
    }
    // An empty spoken text scores 0 instead of dividing by zero.
    return said.isEmpty() ? 0 : double(found) / double(said.size());
}

TEST(PocketsphinxTest, TranscribesSpokenEnglish) {
    ServiceProcess service(serviceOptions({}, "pocketsphinx"));
    const QString cookie = service.signIn();

    const QStringList sentences{
        "Please schedule a meeting with the design team on Tuesday morning to review the new layout.",
        "Hello world.",
        "The weather is nice today.",
        "Send the report to my manager before five o'clock.",
    };
    double recallSum = 0;
    for (int i = 0; i < sentences.size(); ++i) {
        const QByteArray take = spokenTake(sentences[i]);
        ASSERT_FALSE(take.isEmpty());
        QElapsedTimer timer;
        timer.start();
        // Each take gets its own id, with the index zero-padded to 12 digits; for example, 3 gives
        // a suffix of "000000000003".
        const auto reply = dictate(service, cookie, QString("aaaaaaaa-0000-4000-8000-%1").arg(i, 12, 10, QChar('0')), take);
        // The time covers the whole request: sending the take and transcribing it together.
        const qint64 milliseconds = timer.elapsed();
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        const QJsonObject body = reply.json().toObject();
        const QString heard = body["text"].toString();
        // Only non-empty text is required; recall is printed, never asserted.
        EXPECT_FALSE(heard.trimmed().isEmpty()) << sentences[i].toStdString();
        const double recall = wordRecall(sentences[i], heard);
        recallSum += recall;
        std::cout << "[pocketsphinx] " << body["durationSeconds"].toDouble() << " s of speech in " << milliseconds
                  << " ms, word recall " << int(recall * 100) << " %\n  said:  " << sentences[i].toStdString()
                  << "\n  heard: " << heard.toStdString() << std::endl;
    }
    std::cout << "[pocketsphinx] mean word recall " << int(recallSum / double(sentences.size()) * 100) << " %" << std::endl;
}

} // namespace
