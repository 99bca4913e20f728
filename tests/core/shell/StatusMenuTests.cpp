#include "core/meetings/MeetingIsland.h"
#include "core/shell/StatusMenu.h"
#include "fakes/FakePlatformTerms.h"

#include <QLocale>
#include <QTimeZone>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tandemo;
using Snapshot = StatusSnapshot;
using ::testing::ElementsAreArray;

namespace {

const fakes::FakePlatformTerms terms;
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QDateTime now(QDate(2025, 3, 14), QTime(9, 30), QTimeZone::utc());

Snapshot readyToDictate() {
    Snapshot s;
    s.now = now;
    s.signedIn = true;
    s.microphoneAuthorized = true;
    s.accessibilityGranted = true;
    s.updaterVersion = QStringLiteral("1.4.2 (57)");
    return s;
}

QStringList titles(const std::vector<StatusMenuItem>& items) {
    QStringList result;
    for (const auto& item : items) result << (item.isSeparator() ? QStringLiteral("—") : item.title);
    return result;
}

const StatusMenuItem& find(const std::vector<StatusMenuItem>& items, const QString& title) {
    for (const auto& item : items)
        if (item.title == title) return item;
    throw std::runtime_error("no item " + title.toStdString());
}

TEST(MeetingIslandClock, Cases) {
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"}, {59.9, "0:59"}, {65, "1:05"}, {3599, "59:59"}, {3600, "1:00:00"},
        {3725, "1:02:05"}, {36000, "10:00:00"}, {-4, "0:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(MeetingIsland::clock(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(StatusMenuStatusLine, FirstRuleThatApplies) {
    struct Case {
        std::function<void(Snapshot&)> change;
        const char* line;
    };
    const Case cases[] = {
        {[](Snapshot&) {}, "Hold Fn to dictate"},
        {[](Snapshot& s) { s.hotkey = HotkeyChoice::rightOption; }, "Hold Right ⌥ to dictate"},
        {[](Snapshot& s) { s.dictation = Snapshot::DictationPhase::recording; }, "Listening…"},
        {[](Snapshot& s) { s.dictation = Snapshot::DictationPhase::processing; }, "Transcribing…"},
        {[](Snapshot& s) { s.signedIn = false; s.dictation = Snapshot::DictationPhase::recording; },
         "Sign in to Tandemo to dictate"},
        {[](Snapshot& s) { s.signedIn.reset(); }, "Hold Fn to dictate"},
        {[](Snapshot& s) { s.microphoneAuthorized = false; s.signedIn = false; }, "Dictation needs setting up"},
        {[](Snapshot& s) { s.accessibilityGranted = false; }, "Dictation needs setting up"},
    };
    for (const Case& c : cases) {
        Snapshot s = readyToDictate();
        c.change(s);
        EXPECT_EQ(StatusMenu::statusLine(s, terms), QString::fromUtf8(c.line));
        EXPECT_EQ(StatusMenu::build(s, terms, english).front().title, QString::fromUtf8(c.line));
        EXPECT_FALSE(StatusMenu::build(s, terms, english).front().enabled);
    }
}

TEST(StatusMenuIcon, Table) {
    using Symbol = StatusIcon::Symbol;
    struct Case {
        std::function<void(Snapshot&)> change;
        Symbol symbol;
        bool red;
        bool disabledLook;
        const char* clock; // nullptr: none
    };
    const Case cases[] = {
        {[](Snapshot&) {}, Symbol::idle, false, false, nullptr},
        {[](Snapshot& s) { s.dictation = Snapshot::DictationPhase::processing; }, Symbol::dictationProcessing, false, false, nullptr},
        {[](Snapshot& s) {
             s.dictation = Snapshot::DictationPhase::recording;
             s.meeting = Snapshot::MeetingPhase::recording;
             s.recordingSince = now.addSecs(-59);
         },
         Symbol::dictationRecording, true, false, "0:59"},
        {[](Snapshot& s) {
             s.meeting = Snapshot::MeetingPhase::recording;
             s.recordingSince = now.addSecs(-60);
         },
         Symbol::meetingRecording, true, false, "1:00"},
        {[](Snapshot& s) { s.meeting = Snapshot::MeetingPhase::finishing; }, Symbol::idle, false, false, nullptr},
        {[](Snapshot& s) { s.signedIn.reset(); }, Symbol::idle, false, false, nullptr},
        {[](Snapshot& s) { s.signedIn = false; }, Symbol::idle, false, true, nullptr},
        {[](Snapshot& s) { s.signedIn = false; s.dictation = Snapshot::DictationPhase::processing; },
         Symbol::dictationProcessing, false, false, nullptr},
        {[](Snapshot& s) { s.microphoneAuthorized = false; }, Symbol::idle, false, true, nullptr},
        {[](Snapshot& s) { s.accessibilityGranted = false; }, Symbol::idle, false, true, nullptr},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Snapshot s = readyToDictate();
        cases[i].change(s);
        const StatusIcon icon = StatusMenu::icon(s);
        SCOPED_TRACE(i);
        EXPECT_EQ(icon.symbol, cases[i].symbol);
        EXPECT_EQ(icon.red, cases[i].red);
        EXPECT_EQ(icon.disabledLook, cases[i].disabledLook);
        EXPECT_EQ(icon.clock, cases[i].clock ? std::optional<QString>(QString::fromUtf8(cases[i].clock)) : std::nullopt);
    }
}

TEST(StatusMenuBuild, IdleSignedInWithoutCalendar) {
    const auto menu = StatusMenu::build(readyToDictate(), terms, english);
    EXPECT_THAT(titles(menu), ElementsAreArray(QStringList{
        "Hold Fn to dictate", "—", "Open Tandemo", "Copy Last Dictation", "—", "Meetings", "Transcribe a Meeting",
        "Connect Calendar…", "Meeting Settings", "—", "Dictation Key", "Dictation Sounds", "Launch at Login",
        "Set Up Tandemo…", "Check for Updates…", "—", "Quit Tandemo"}));
    EXPECT_FALSE(find(menu, "Copy Last Dictation").enabled);
    EXPECT_FALSE(find(menu, "Meetings").enabled);
    EXPECT_FALSE(find(menu, "Check for Updates…").enabled);
    EXPECT_EQ(find(menu, "Check for Updates…").tooltip, QStringLiteral("Tandemo 1.4.2 (57)"));
    EXPECT_TRUE(find(menu, "Quit Tandemo").quitShortcut);
    EXPECT_TRUE(find(menu, "Dictation Sounds").checked);
    EXPECT_FALSE(find(menu, "Launch at Login").checked);

    const auto& keys = find(menu, "Dictation Key").submenu;
    EXPECT_THAT(titles(keys), ElementsAreArray(QStringList{"Fn (🌐)", "Right Option (⌥)", "Right Command (⌘)"}));
    EXPECT_TRUE(keys[0].checked);
    EXPECT_FALSE(keys[1].checked);
    EXPECT_EQ(std::get<StatusAction::ChooseKey>(*keys[2].action).storedText, QStringLiteral("rightCommand"));

    const auto& settings = find(menu, "Meeting Settings").submenu;
    EXPECT_THAT(titles(settings), ElementsAreArray(QStringList{
        "Notice Calls (Zoom, Meet, Teams…)", "Offer to Transcribe Calendar Meetings",
        "Start Transcribing Calls Automatically", "—", "Show Saved Recordings in Finder"}));
    EXPECT_FALSE(settings[1].enabled) << "reminders need calendar access";
    EXPECT_TRUE(settings[1].checked) << "but still show their stored state";
}

TEST(StatusMenuBuild, DictationItemsFollowTheController) {
    Snapshot s = readyToDictate();
    s.lastText = QStringLiteral("Hello there.");
    s.hasCancelledTake = true;
    s.hasFailedTake = true;
    const auto menu = StatusMenu::build(s, terms, english);
    EXPECT_TRUE(find(menu, "Copy Last Dictation").enabled);
    EXPECT_EQ(find(menu, "Copy Last Dictation").tooltip, QStringLiteral("Hello there."));
    EXPECT_NO_THROW(find(menu, "Transcribe Cancelled Dictation"));
    EXPECT_NO_THROW(find(menu, "Retry Failed Dictation"));
}

TEST(StatusMenuBuild, RecordingMeetingWithCalendarAndPendingUploads) {
    Snapshot s = readyToDictate();
    s.meeting = Snapshot::MeetingPhase::recording;
    s.recordingTitle = QStringLiteral("Weekly sync");
    s.recordingSince = now.addSecs(-59);
    s.uploadProgress = 0.999;
    s.pendingCount = 2;
    s.lastError = QStringLiteral("Couldn't reach Tandemo");
    s.calendarFullAccess = true;
    s.upcoming = {
        {QStringLiteral("a"), QStringLiteral("Weekly sync"), now.addSecs(-600), now.addSecs(1200), true, QStringLiteral("Zoom")},
        {QStringLiteral("b"), QStringLiteral("1:1"), QDateTime(QDate(2025, 3, 14), QTime(14, 5), QTimeZone::utc()),
         QDateTime(QDate(2025, 3, 14), QTime(14, 35), QTimeZone::utc()), true, std::nullopt},
        {QStringLiteral("c"), QStringLiteral("Focus"), now.addSecs(7200), now.addSecs(9000), false, std::nullopt},
    };
    const auto menu = StatusMenu::build(s, terms, english);
    const QString startOf1on1 = english.toString(s.upcoming[1].start.toLocalTime().time(), QLocale::ShortFormat);
    EXPECT_THAT(titles(menu).mid(5, 7), ElementsAreArray(QStringList{
        "Meetings", "Stop & Transcribe “Weekly sync” (0 min)", "Sending meeting… 99%", "Now  Weekly sync",
        startOf1on1 + "  1:1", english.toString(s.upcoming[2].start.toLocalTime().time(), QLocale::ShortFormat) + "  Focus",
        "Send 2 Saved Meetings"}));
    EXPECT_EQ(menu[6].clock, QStringLiteral("0:59")) << "the recording clock beside the stop item";
    const auto& now1 = find(menu, "Now  Weekly sync");
    EXPECT_FALSE(now1.enabled) << "no calendar start while a meeting records";
    EXPECT_EQ(now1.indentation, 1);
    EXPECT_EQ(now1.tooltip, QStringLiteral("Join (Zoom) and transcribe"));
    EXPECT_EQ(find(menu, startOf1on1 + "  1:1").tooltip, QStringLiteral("Join (call) and transcribe"));
    EXPECT_EQ(menu[10].tooltip, QStringLiteral("Transcribe"));
    EXPECT_EQ(find(menu, "Send 2 Saved Meetings").tooltip, QStringLiteral("Couldn't reach Tandemo"));
    EXPECT_EQ(std::get<StatusAction::StartCalendarMeeting>(*menu[8].action).meetingId, QStringLiteral("a"));
}

TEST(StatusMenuBuild, CalendarTimesShowHoursAndMinutesInEveryLocale) {
    Snapshot s = readyToDictate();
    s.calendarFullAccess = true;
    const QDateTime start(now.toLocalTime().date().addDays(1), QTime(4, 33, 55));
    s.upcoming = {
        {QStringLiteral("a"), QStringLiteral("Design review"), start, start.addSecs(1800), false, std::nullopt}};
    struct Case {
        QLocale locale;
        QString label;
    };
    const Case cases[] = {
        {QLocale::c(), QStringLiteral("04:33  Design review")},
        {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("04:33  Design review")},
        {QLocale(QLocale::Finnish, QLocale::Finland), QStringLiteral("4.33  Design review")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(titles(StatusMenu::build(s, terms, c.locale)).value(7), c.label);
    }
    const QString english12 = titles(StatusMenu::build(s, terms, english)).value(7);
    EXPECT_TRUE(english12.startsWith(QStringLiteral("4:33"))) << english12.toStdString();
    EXPECT_FALSE(english12.contains(QStringLiteral("55")));
}

TEST(StatusMenuBuild, MeetingSectionStates) {
    Snapshot s = readyToDictate();
    s.calendarFullAccess = true;
    s.pendingCount = 1;
    s.currentMeeting = Snapshot::CalendarMeeting{QStringLiteral("x"), QStringLiteral("Planning"), now, now.addSecs(3600), false, std::nullopt};
    s.meeting = Snapshot::MeetingPhase::finishing;
    auto menu = StatusMenu::build(s, terms, english);
    EXPECT_THAT(titles(menu).mid(5, 5), ElementsAreArray(QStringList{
        "Meetings", "Transcribe “Planning”", "Saving last meeting…", "No more meetings today", "Send 1 Saved Meeting"}));
    EXPECT_FALSE(find(menu, "Saving last meeting…").enabled);
    EXPECT_TRUE(find(menu, "Meeting Settings").submenu[1].enabled);
}

TEST(StatusMenuBuild, AtMostFourUpcomingMeetings) {
    Snapshot s = readyToDictate();
    s.calendarFullAccess = true;
    for (int i = 0; i < 6; ++i)
        s.upcoming.push_back({QString::number(i), QStringLiteral("M%1").arg(i), now.addSecs(3600 * (i + 1)),
                              now.addSecs(3600 * (i + 1) + 1800), false, std::nullopt});
    const auto menu = StatusMenu::build(s, terms, english);
    int indented = 0;
    for (const auto& item : menu) indented += item.indentation == 1;
    EXPECT_EQ(indented, 4);
}

} // namespace
