// One calendar refresh over 1,000 events held by a real Evolution Data Server
// in a private D-Bus session: the backend's expansion of the cached events plus
// the calendar logic's conversion.
#include "core/discovery/CalendarService.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/TestSupport.h"
#include "fixtures/EdsSession.h"
#include "platform/linux/eds/EdsCalendarStore.h"
#include "platform/qt/QtScheduler.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <cstdio>

#include <benchmark/benchmark.h>

namespace {

// Set by main to objects on its stack before the benchmarks run; the benchmark dereferences
// calendar without a check, so it may only run after these are assigned.
tandemo::eds::EdsCalendarStore* store = nullptr;
tandemo::CalendarService* calendar = nullptr;

// Each iteration is one full refresh against the live backend; reading the meeting count keeps the
// result from being optimised away.
void BM_CalendarRefresh1000Events(benchmark::State& state) {
    for (auto _ : state) {
        calendar->refresh();
        benchmark::DoNotOptimize(calendar->meetings().size());
    }
    state.counters["meetings"] = double(calendar->meetings().size());
}
BENCHMARK(BM_CalendarRefresh1000Events)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tandemo::testing::EdsSession session;
    const QString source = session.createCalendar(QStringLiteral("Busy"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 1000; ++i) {
        // Starts step 108 s from −6 h: event 999 starts at −21,600 + 107,892 = 86,292 s, just
        // under +24 h, so all 1,000 fall inside the window queried below.
        const QDateTime start = now.addSecs(-6 * 3600 + i * 108); // spread over the refresh window
        // iCalendar text with CRLF line ends and UTC times; each event lasts 30 minutes and
        // carries a meeting link in its description.
        const QByteArray ics = "BEGIN:VEVENT\r\nUID:event-" + QByteArray::number(i) +
                               "\r\nDTSTAMP:20250101T000000Z\r\nSUMMARY:Meeting " + QByteArray::number(i) +
                               "\r\nDTSTART:" + start.toString("yyyyMMdd'T'HHmmss'Z'").toUtf8() +
                               "\r\nDTEND:" + start.addSecs(1800).toString("yyyyMMdd'T'HHmmss'Z'").toUtf8() +
                               "\r\nDESCRIPTION:Join https://meet.google.com/abc-defg-hij\r\n"
                               "ATTENDEE;CN=Ada;PARTSTAT=ACCEPTED:mailto:ada@example.org\r\nEND:VEVENT\r\n";
        // A failed add is only reported, so the wait below then runs to its deadline short of
        // 1,000.
        if (!session.addEvent(source, ics)) std::fprintf(stderr, "event %d not stored\n", i);
    }
    tandemo::eds::EdsCalendarStore edsStore;
    // Keeps the event loop running for up to 60 s until the store returns all 1,000 events; the
    // result is not checked, but the count printed next shows any shortfall.
    tandemo::testing::processEventsUntil(
        [&] { return edsStore.events(now.addSecs(-6 * 3600), now.addSecs(24 * 3600)).size() >= 1000; },
        QDeadlineTimer(60000));
    std::fprintf(stderr, "calendar %s, access %d, %zu events in the window\n", qPrintable(source),
                 int(edsStore.authorizationStatus()),
                 edsStore.events(now.addSecs(-6 * 3600), now.addSecs(24 * 3600)).size());
    tandemo::fakes::FakeWorkspace workspace;
    tandemo::QtClock clock;
    tandemo::QtScheduler scheduler;
    tandemo::CalendarService service({edsStore, workspace, clock, scheduler});
    store = &edsStore;
    calendar = &service;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
