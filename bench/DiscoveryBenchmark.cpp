// Call and meeting discovery: one detector poll, one calendar refresh, and link
// finding on hostile notes, which must grow linearly with the text.
#include "core/discovery/CalendarService.h"
#include "core/discovery/MeetingDetector.h"

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAppInfo.h"
#include "fakes/FakeAudioProcessList.h"
#include "fakes/FakeCalendarStore.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/VirtualClock.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tandemo;

// 50 processes using audio; a browser captures but its 8 windows show no call,
// so the poll goes all the way: every process, every table row, every title.
void BM_DetectorPoll50Processes(benchmark::State& state) {
    fakes::VirtualClock clock;
    fakes::FakeAudioProcessList processes;
    fakes::FakeAccessibility accessibility;
    fakes::FakeWorkspace workspace;
    fakes::FakeAppInfo appInfo;
    for (int i = 0; i < 49; ++i)
        processes.add(1000 + i, QStringLiteral("org.example.player%1").arg(i), i % 3 == 0);
    processes.add(2000, QStringLiteral("org.mozilla.firefox"), true);
    for (int i = 0; i < 8; ++i) accessibility.titles[QStringLiteral("org.mozilla.firefox")] << QStringLiteral("Tab %1 — Mozilla Firefox").arg(i);
    for (int i = 0; i < 30; ++i) workspace.running.push_back({1000 + i, QStringLiteral("org.example.app%1").arg(i), QStringLiteral("App %1").arg(i)});

    MeetingDetector detector({processes, accessibility, workspace, appInfo, clock, clock});
    const Meeting planning{.id = QStringLiteral("m"), .title = QStringLiteral("Planning"),
                           .start = clock.now().addSecs(3600), .end = clock.now().addSecs(5400)};
    detector.currentMeeting = [&planning] { return std::optional(planning); };
    for (auto _ : state) detector.poll();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetectorPoll50Processes)->Unit(benchmark::kMicrosecond);

// An invitation as calendar servers deliver them: HTML notes with a wrapped link.
QString invitationNotes(int i) {
    return QStringLiteral(
               "<p>Hi all,</p><p>Agenda: roadmap, hiring, budget &amp; planning for item %1.</p>"
               "<p>________________________________________________________________________________</p>"
               "<p><b>Microsoft Teams meeting</b></p><p>Join on your computer, mobile app or room device</p>"
               "<p><a href=\"https://nam12.safelinks.protection.outlook.com/?url=https%3A%2F%2Fteams.microsoft.com"
               "%2Fl%2Fmeetup-join%2F19%253ameeting_%1%2540thread.v2%2F0%3Fcontext%3D%257b%257d&amp;data=05%7C01"
               "&amp;sdata=abc&amp;reserved=0\">Click here to join the meeting</a></p><p>Meeting ID: 123 456 789</p>"
               "<p>Passcode: abc123</p><p>Learn more | Meeting options</p>"
               "<p>________________________________________________________________________________</p>")
        .arg(i);
}

// 1,000 events in the window with four attendees each. Invitations: every
// event carries the HTML invitation above with its wrapped link. Mixed: a
// third like that, a third with a plain link in the location, a third with a
// short agenda and no link.
CalendarEvent benchmarkEvent(const QDateTime& now, int i, bool mixed) {
    CalendarEvent event;
    event.externalIdentifier = QStringLiteral("uid-%1").arg(i);
    event.eventIdentifier = event.externalIdentifier;
    event.title = QStringLiteral("Meeting %1").arg(i);
    event.start = now.addSecs(60 * (i % 1400) - 3600);
    event.end = event.start.addSecs(1800);
    event.location = QStringLiteral("Room %1, Building 4").arg(i);
    event.notes = invitationNotes(i);
    if (mixed && i % 3 == 1) {
        event.location = QStringLiteral("https://acme.zoom.us/j/8551234%1?pwd=abc").arg(i);
        event.notes.clear();
    } else if (mixed && i % 3 == 2) {
        event.notes = QStringLiteral("Agenda:\n1. Status\n2. Risks\n3. Next steps for item %1").arg(i);
    }
    event.attendees = {{.name = QStringLiteral("Ann")}, {.name = QStringLiteral("Bo")},
                       {.name = QStringLiteral("Me"), .isCurrentUser = true},
                       {.name = QStringLiteral("Room 4"), .kind = CalendarAttendee::Kind::room}};
    return event;
}

void BM_CalendarRefresh1000Events(benchmark::State& state) {
    fakes::VirtualClock clock;
    fakes::FakeCalendarStore store;
    fakes::FakeWorkspace workspace;
    for (int i = 0; i < 1000; ++i) store.scripted.push_back(benchmarkEvent(clock.now(), i, state.range(0) == 1));
    CalendarService service({store, workspace, clock, clock});
    for (auto _ : state) service.refresh();
    state.counters["meetings"] = double(service.meetings().size());
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CalendarRefresh1000Events)->ArgName("mixed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Notes built to make a backtracking matcher work hard: endless subdomain
// chains after "https://", wrappers that never close, near-miss meeting codes,
// escaped ampersands and broken percent escapes, and no link at all.
QString adversarialNotes(qsizetype bytes) {
    const QString pieces[] = {
        QStringLiteral("https://a.b-c.d_e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.y.z.zoom.usx/j/1 "),
        QStringLiteral("https://x.safelinks.protection.outlook.com/?url=%zz%ZZ%2"),
        QStringLiteral("&amp;&amp;amp;https://www.google.com/url?q=https%3A%2F%2Fzoom.us%2Fpricing&sa=D "),
        QStringLiteral("https://meet.google.com/abcd-efgh-ijkl-mnop-qrst https://meet.google.com/_meet/ab-cd "),
        QStringLiteral("https://teams.microsoft.com/meet/x https://webex.com/site/j.php?MTID"),
        QStringLiteral("https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
    };
    QString notes;
    notes.reserve(bytes);
    for (std::size_t i = 0; notes.size() < bytes; ++i) notes += pieces[i % std::size(pieces)];
    notes.truncate(bytes);
    return notes;
}

void BM_FindLinkAdversarialNotes(benchmark::State& state) {
    const QString notes = adversarialNotes(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(CalendarService::findLink(std::nullopt, {notes}));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindLinkAdversarialNotes)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// One long run of subdomain labels with no service host at the end.
void BM_FindLinkOneEndlessHost(benchmark::State& state) {
    QString notes = QStringLiteral("https://");
    while (notes.size() < state.range(0)) notes += QStringLiteral("ab.");
    for (auto _ : state) benchmark::DoNotOptimize(CalendarService::findLink(std::nullopt, {notes}));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindLinkOneEndlessHost)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
