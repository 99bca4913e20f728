// What the application and its main window's process say to each other:
// lines cut where they end and not before, cookies carried whole (a host-only
// cookie stays host-only), unreadable lines passed over without losing the
// next, and the time of the user's last action told once per change.
#include "ui/WebAppChannel.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace tandemo {
namespace {

// Words and fields are pushed together, so fields[i] belongs to words[i].
struct Heard {
    QStringList words;
    std::vector<QJsonObject> fields;
    QList<QByteArray> malformed;
};

// All pieces go to one WebAppLines in order, so a line may span several pieces; the callbacks
// capture `heard` by reference and end with `lines`.
Heard hear(const QList<QByteArray>& pieces) {
    Heard heard;
    WebAppLines lines;
    lines.received = [&](const QString& word, const QJsonObject& fields) {
        heard.words << word;
        heard.fields.push_back(fields);
    };
    lines.malformed = [&](const QByteArray& line) { heard.malformed << line; };
    for (const QByteArray& piece : pieces) lines.feed(piece);
    return heard;
}

TEST(WebAppLines, CutsWhatArrivesIntoWordsWhereLinesEnd) {
    const QByteArray show = WebAppLines::line(WebAppWords::show);
    const QByteArray visible = WebAppLines::line(WebAppWords::visible, {{QLatin1String("value"), true}});
    const QByteArray both = show + visible;

    // Whole, split in the middle of a line, and one byte at a time.
    QList<QByteArray> bytes;
    for (char c : both) bytes << QByteArray(1, c);
    // The three feeds are: everything at once, pieces cut at bytes 5 and 25 (both inside lines),
    // and one byte per piece; each must give the same two words.
    for (const QList<QByteArray>& pieces : {QList<QByteArray>{both}, {both.left(5), both.mid(5, 20), both.mid(25)}, bytes}) {
        const Heard heard = hear(pieces);
        EXPECT_EQ(heard.words, (QStringList{WebAppWords::show, WebAppWords::visible}));
        // ASSERT rather than EXPECT, because fields[1] is read next.
        ASSERT_EQ(heard.fields.size(), 2u);
        EXPECT_TRUE(heard.fields[1].value(QLatin1String("value")).toBool());
        EXPECT_TRUE(heard.malformed.isEmpty());
    }

    // Without its last byte the line has not ended, so nothing is heard.
    EXPECT_TRUE(hear({show.chopped(1)}).words.isEmpty()) << "a line is heard once it has ended";
}

TEST(WebAppLines, PassesOverWhatItCannotReadAndHearsTheNextLine) {
    const QByteArray next = WebAppLines::line(WebAppWords::reload);
    // The first four lines parse badly or lack a string "say". The long piece has no line end, and
    // its continuation ends that same line, so it counts once. `next` must still be heard.
    const Heard heard = hear({"not json\n", "[1,2]\n", "{\"value\": true}\n", "{\"say\": 3}\n",
                              QByteArray(WebAppLines::maxLineLength + 10, 'x'), "still the long line\n", next});
    EXPECT_EQ(heard.words, QStringList{WebAppWords::reload});
    EXPECT_EQ(heard.malformed.size(), 5) << "four lines without a word, and the line too long to keep";
}

TEST(WebAppCookies, TravelWhole) {
    struct Row {
        const char* name;
        QByteArray cookieName;
        QByteArray value;
        QString domain;
        std::optional<QDateTime> expires;
    };
    const QDateTime tomorrow = QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
    // The rows cover a host-only session cookie, a dotted domain with an expiry, and a value of
    // arbitrary bytes. The explicit length 7 keeps the leading NUL byte.
    for (const Row& row : {
             Row{"host-only session cookie", "session", "abc", QStringLiteral("127.0.0.1"), std::nullopt},
             Row{"domain cookie", "prefs", "x=1", QStringLiteral(".example.org"), tomorrow},
             Row{"value of any bytes", "blob", QByteArray("\x00\xff;, \"\n", 7), QStringLiteral("example.org"), tomorrow},
         }) {
        QNetworkCookie cookie(row.cookieName, row.value);
        cookie.setDomain(row.domain);
        cookie.setPath(QStringLiteral("/"));
        cookie.setHttpOnly(true);
        if (row.expires) cookie.setExpirationDate(*row.expires);

        const std::optional<QNetworkCookie> back = cookieFromJson(cookieToJson(cookie));
        ASSERT_TRUE(back) << row.name;
        EXPECT_EQ(back->name(), row.cookieName) << row.name;
        EXPECT_EQ(back->value(), row.value) << row.name;
        EXPECT_EQ(back->domain(), row.domain) << row.name;
        EXPECT_EQ(back->path(), QStringLiteral("/")) << row.name;
        EXPECT_TRUE(back->isHttpOnly()) << row.name;
        // Secure is never set, so it must come back false rather than defaulted on.
        EXPECT_FALSE(back->isSecure()) << row.name;
        // No expiry set means the cookie must return as a session cookie.
        EXPECT_EQ(back->isSessionCookie(), !row.expires) << row.name;
        if (row.expires) {
            EXPECT_EQ(back->expirationDate(), *row.expires) << row.name;
        }
    }
}

TEST(WebAppCookies, WithoutANameOrWithDamagedBytesAreRefused) {
    QNetworkCookie cookie("session", "abc");
    cookie.setDomain(QStringLiteral("example.org"));
    const QJsonObject whole = cookieToJson(cookie);
    // Each case overwrites one key of a copy of a good cookie, so each refusal is caused by that
    // key alone.
    for (const auto& [key, value] : {std::pair{"name", QJsonValue(QString())}, std::pair{"name", QJsonValue(QStringLiteral("!!"))},
                                     std::pair{"value", QJsonValue(42)}, std::pair{"domain", QJsonValue()}}) {
        QJsonObject damaged = whole;
        damaged.insert(QLatin1String(key), value);
        EXPECT_FALSE(cookieFromJson(damaged)) << key;
    }
}

// Every non-separator command must map to a name and back to itself; an unknown name gives
// nullopt.
TEST(WebAppMenuCommands, EveryCommandTravelsByItsName) {
    for (const Menu& menu : MainMenu::build())
        for (const MenuItem& item : menu.items) {
            if (item.isSeparator()) continue;
            EXPECT_EQ(menuCommandNamed(menuCommandName(item.command)), item.command) << item.title.toStdString();
        }
    EXPECT_EQ(menuCommandNamed(QStringLiteral("formatHardDisk")), std::nullopt);
}

TEST(WebAppSpeaker, TellsTheUserActionTimeBeforeTheFirstWordAfterItChanged) {
    QByteArray said;
    std::optional<quint32> acted;
    WebAppSpeaker speaker([&](const QByteArray& line) { said += line; }, [&] { return acted; });
    const auto words = [&] {
        // std::exchange empties `said`, so each call reports only what was said since the previous
        // one.
        const Heard heard = hear({std::exchange(said, {})});
        QStringList shown;
        for (std::size_t i = 0; i < heard.fields.size(); ++i) {
            const std::optional<quint32> time = userActionTimeIn(heard.fields[i]);
            // A userActionTime line is shown as its number, so its place among the other words is
            // checked.
            shown << (heard.words[int(i)] == WebAppWords::userActionTime && time ? QString::number(*time)
                                                                                 : heard.words[int(i)]);
        }
        return shown;
    };

    speaker.say(WebAppWords::show);
    EXPECT_EQ(words(), QStringList{WebAppWords::show}) << "no time before the user did anything";
    acted = 1000;
    speaker.say(WebAppWords::show);
    speaker.say(WebAppWords::reload);
    // The time goes out once before the first word after it changed, not again before "reload".
    EXPECT_EQ(words(), (QStringList{QStringLiteral("1000"), WebAppWords::show, WebAppWords::reload}));
    acted = 0xfffffff0u; // the server's clock is about to wrap
    speaker.say(WebAppWords::show);
    // 0xfffffff0 is 4294967280, still inside quint32.
    EXPECT_EQ(words(), (QStringList{QStringLiteral("4294967280"), WebAppWords::show}));
    speaker.restart();
    speaker.say(WebAppWords::show);
    // After restart the same time is told again, though it has not changed.
    EXPECT_EQ(words(), (QStringList{QStringLiteral("4294967280"), WebAppWords::show})) << "told again after a restart";

    // Refused: zero, a negative, a fraction, 4294967296 (one past quint32's maximum) and a string.
    for (const QJsonValue& value : {QJsonValue(0), QJsonValue(-5), QJsonValue(1.5), QJsonValue(4294967296.0), QJsonValue("7")})
        EXPECT_EQ(userActionTimeIn({{QLatin1String("value"), value}}), std::nullopt) << value.toVariant().toString().toStdString();
}

} // namespace
} // namespace tandemo
