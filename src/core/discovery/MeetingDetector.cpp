/*
 * Notices calls on this computer. While started, the detector runs poll() every two seconds. Each
 * poll reads the audio processes, the current calendar meeting, browser window titles from
 * accessibility and application names from the workspace, and passes them to classify(), which
 * names at most one call. The result goes to CallDebouncer, which turns the stream of sightings
 * into single start and end events. poll() logs each event and hands it to onChange; stop()
 * cancels polling and reports a running call as ended.
 */
#include "core/discovery/MeetingDetector.h"

#include "log/Log.h"
#include "platform/Accessibility.h"
#include "platform/AppInfo.h"
#include "platform/AudioProcessList.h"
#include "platform/Workspace.h"

#include <QHash>

#include <algorithm>

namespace tandemo {

// Each prefix is matched with a case-sensitive startsWith, and the first row in array order that
// matches wins. Prefixes ending in a dot cover every identifier beneath them.
const std::array<MeetingDetector::AppRow, 16> MeetingDetector::apps = {{
    {QLatin1String("us.zoom."), MeetingService::zoom},
    {QLatin1String("com.microsoft.teams"), MeetingService::teams},
    {QLatin1String("com.cisco.webex"), MeetingService::webex},
    {QLatin1String("Cisco-Systems.Spark"), MeetingService::webex},
    {QLatin1String("com.webex."), MeetingService::webex},
    {QLatin1String("com.tinyspeck.slackmacgap"), MeetingService::slack},
    {QLatin1String("com.apple.FaceTime"), MeetingService::facetime},
    {QLatin1String("com.apple.avconferenced"), MeetingService::facetime},
    {QLatin1String("com.hnc.Discord"), MeetingService::discord},
    {QLatin1String("com.discordapp.Discord"), MeetingService::discord},
    {QLatin1String("com.slack.Slack"), MeetingService::slack},
    {QLatin1String("com.skype.skype"), MeetingService::skype},
    {QLatin1String("org.whispersystems.signal-desktop"), MeetingService::signal},
    {QLatin1String("ru.keepcoder.Telegram"), MeetingService::telegram},
    {QLatin1String("net.whatsapp.WhatsApp"), MeetingService::whatsapp},
    {QLatin1String("desktop.WhatsApp"), MeetingService::whatsapp},
}};

// A row's prefix selects processes, and its browserID is the identifier under which window titles
// are read and the call is reported. The second row maps one prefix to a different browser's
// identifier.
const std::array<MeetingDetector::BrowserRow, 12> MeetingDetector::browsers = {{
    {QLatin1String("com.google.Chrome"), QLatin1String("com.google.Chrome")},
    // The web-engine processes of Safari hold its microphone.
    {QLatin1String("com.apple.WebKit"), QLatin1String("com.apple.Safari")},
    {QLatin1String("com.apple.Safari"), QLatin1String("com.apple.Safari")},
    {QLatin1String("company.thebrowser."), QLatin1String("company.thebrowser.Browser")},
    {QLatin1String("com.microsoft.edgemac"), QLatin1String("com.microsoft.edgemac")},
    {QLatin1String("org.mozilla.firefox"), QLatin1String("org.mozilla.firefox")},
    {QLatin1String("com.brave.Browser"), QLatin1String("com.brave.Browser")},
    {QLatin1String("com.vivaldi.Vivaldi"), QLatin1String("com.vivaldi.Vivaldi")},
    {QLatin1String("com.operasoftware.Opera"), QLatin1String("com.operasoftware.Opera")},
    {QLatin1String("com.duckduckgo.macos.browser"), QLatin1String("com.duckduckgo.macos.browser")},
    {QLatin1String("app.zen-browser.zen"), QLatin1String("app.zen-browser.zen")},
    {QLatin1String("org.chromium.Chromium"), QLatin1String("org.chromium.Chromium")},
}};

QString MeetingDetector::browserName(const QString& browserID) {
    static const QHash<QString, QString> names = {
        {QStringLiteral("com.google.Chrome"), QStringLiteral("Google Chrome")},
        {QStringLiteral("com.apple.Safari"), QStringLiteral("Safari")},
        {QStringLiteral("company.thebrowser.Browser"), QStringLiteral("Arc")},
        {QStringLiteral("com.microsoft.edgemac"), QStringLiteral("Microsoft Edge")},
        {QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox")},
        {QStringLiteral("com.brave.Browser"), QStringLiteral("Brave")},
        {QStringLiteral("com.vivaldi.Vivaldi"), QStringLiteral("Vivaldi")},
        {QStringLiteral("com.operasoftware.Opera"), QStringLiteral("Opera")},
        {QStringLiteral("com.duckduckgo.macos.browser"), QStringLiteral("DuckDuckGo")},
        {QStringLiteral("app.zen-browser.zen"), QStringLiteral("Zen")},
        {QStringLiteral("org.chromium.Chromium"), QStringLiteral("Chromium")},
    };
    // Every browserID in the browsers table has an entry here, so the "Browser" fallback is
    // reached only for identifiers outside that table.
    return names.value(browserID, QStringLiteral("Browser"));
}

std::optional<MeetingService> MeetingDetector::serviceForTitle(const QString& title) {
    // The title is lowered once and every keyword is lowercase, so all the checks ignore letter
    // case.
    const QString lower = title.toLower();
    const auto has = [&lower](const char* keyword) { return lower.contains(QLatin1String(keyword)); };
    // Both a hyphen and an en dash after the first word are accepted. The rules are tried in order
    // and the first one that matches wins: a title containing both "meet.google.com" and "zoom
    // meeting" yields meet.
    if (lower.startsWith(QLatin1String("meet - ")) || lower.startsWith(QStringLiteral("meet \u2013 ")) ||
        has("meet.google.com"))
        return MeetingService::meet;
    // Both words must appear; the product name alone does not count as a call.
    if (has("microsoft teams") && (has("meeting") || has("call"))) return MeetingService::teams;
    if (has("zoom meeting") || lower.startsWith(QLatin1String("zoom - ")) || has("app.zoom.us"))
        return MeetingService::zoom;
    if (has("webex") && has("meeting")) return MeetingService::webex;
    if (has("huddle") && has("slack")) return MeetingService::slack;
    return std::nullopt;
}

std::optional<DetectedCall> MeetingDetector::classify(const std::vector<AudioProcess>& processes, qint64 excluding,
                                                      const WindowTitles& windowTitles, const AppName& appName,
                                                      const std::optional<Meeting>& currentMeeting) {
    // These pointers point into `processes`, so they are valid only for the duration of this call.
    // The own-process pid is dropped here, so the application's own microphone use never counts.
    std::vector<const AudioProcess*> capturing;
    for (const AudioProcess& process : processes)
        if (process.pid != excluding && process.isRunningInput) capturing.push_back(&process);

    // Call applications are checked over all capturing processes before any browser, so a call
    // application later in the list beats a browser earlier in it.
    for (const AudioProcess* process : capturing) {
        for (const AppRow& row : apps) {
            if (!process->bundleID.startsWith(row.prefix)) continue;
            return DetectedCall{
                .service = row.service,
                .appName = appName(process->pid).value_or(row.service.rawValue()),
                .bundleID = process->bundleID,
            };
        }
    }

    for (const AudioProcess* process : capturing) {
        const auto row = std::find_if(browsers.begin(), browsers.end(), [process](const BrowserRow& browser) {
            return process->bundleID.startsWith(browser.prefix);
        });
        if (row == browsers.end()) continue;
        const QString browserID = row->browserID;
        const QString name = browserName(browserID);
        // Titles are read per matching process, so a browser with several capturing processes is
        // asked more than once, and the same browser may be reported through any of them.
        for (const QString& title : windowTitles(browserID)) {
            if (std::optional<MeetingService> service = serviceForTitle(title))
                return DetectedCall{.service = *service, .appName = name, .bundleID = browserID};
        }
        // With no telling title, a calendar meeting with a link still marks the browser's
        // microphone use as a call. A link whose host is unknown gives the generic browser
        // service. Without such a meeting, the loop moves on to the next capturing process.
        if (currentMeeting && currentMeeting->link) {
            return DetectedCall{
                .service = MeetingService::fromLink(*currentMeeting->link).value_or(MeetingService::browser),
                .appName = name,
                .bundleID = browserID,
            };
        }
    }
    return std::nullopt;
}

std::optional<CallDebouncer::Change> CallDebouncer::update(const std::optional<DetectedCall>& seen,
                                                           const QDateTime& now) {
    if (seen) {
        // lastSeen moves on every sighting, whether or not it is the reported call, and this keeps
        // a running call from ending.
        lastSeen = now;
        // While a call is reported, any sighting only prolongs it.
        if (call) return std::nullopt;
        // Sightings are compared only by bundleID, so a change of service within the same
        // application still counts as the same candidate.
        if (candidate && candidate->bundleID == seen->bundleID) {
            // With the 4000 ms delay, sightings at 0 s and 2 s wait; the one at 4 s gives 4000,
            // which is not below the delay, so the call starts.
            if (candidateSince.msecsTo(now) < startDelay.count()) return std::nullopt;
            call = seen;
            candidate.reset();
            return Change{Change::started, *seen};
        }
        // A different bundleID replaces the candidate and restarts its wait.
        candidate = seen;
        candidateSince = now;
        return std::nullopt;
    }
    // A single empty poll drops the candidate, so a start needs unbroken sightings.
    candidate.reset();
    // For example, last seen at 10 s: empty polls up to 34 s change nothing, and the poll at 35 s
    // reaches 25000 ms and reports the end.
    if (call && lastSeen.msecsTo(now) >= endDelay.count()) {
        Change ended{Change::ended, *call};
        call.reset();
        return ended;
    }
    return std::nullopt;
}

MeetingDetector::MeetingDetector(Ports ports, QObject* parent) : QObject(parent), m_ports(ports) {}

void MeetingDetector::start() {
    // The timer is set up first, then one poll runs at once, so detection does not wait for the
    // first interval.
    m_timer = m_ports.scheduler.every(pollInterval, [this] { poll(); });
    poll();
}

void MeetingDetector::stop() {
    m_timer.cancel();
    // When no call was reported, the debouncer is left as it is and onChange is not called.
    if (!m_debouncer.call) return;
    m_debouncer = CallDebouncer{};
    if (onChange) onChange(std::nullopt);
}

void MeetingDetector::poll() {
    const std::vector<AudioProcess> processes = AudioProcess::all(m_ports.audioProcesses);
    // Without a currentMeeting callback, a browser is recognised only by its window titles.
    const std::optional<Meeting> meeting = currentMeeting ? currentMeeting() : std::nullopt;
    const auto windowTitles = [this](const QString& applicationId) {
        return m_ports.accessibility.windowTitles(applicationId);
    };
    const auto appName = [this](std::int32_t pid) -> std::optional<QString> {
        // The first running application with this pid and a non-empty name supplies the name.
        for (const RunningApplication& application : m_ports.workspace.runningApplications())
            if (application.pid == pid && !application.name.isEmpty()) return application.name;
        return std::nullopt;
    };
    const std::optional<DetectedCall> seen =
        classify(processes, m_ports.appInfo.processId(), windowTitles, appName, meeting);

    const std::optional<CallDebouncer::Change> change = m_debouncer.update(seen, m_ports.clock.now());
    if (!change) return;
    if (change->kind == CallDebouncer::Change::started) {
        Log::write(QStringLiteral("meeting: detected ") + change->call.service.rawValue() + QStringLiteral(" in ") +
                   change->call.bundleID);
        if (onChange) onChange(change->call);
    } else {
        Log::write(QStringLiteral("meeting: call ended (") + change->call.bundleID + u')');
        if (onChange) onChange(std::nullopt);
    }
}

} // namespace tandemo
