/*
 * Answers questions about accessibility and microphone access through the ports it was given, and
 * carries out the matching actions: opening settings panes, requesting or resetting trust, and
 * relaunching. Each trust announcement leads, through scheduleNotifications(), to two delayed
 * didChange signals. Every callback holds a QPointer, so one that fires after this object is gone
 * does nothing.
 */
#include "Permissions.h"

#include "log/Log.h"
#include "platform/Accessibility.h"
#include "platform/AppInfo.h"
#include "platform/Application.h"
#include "platform/Microphone.h"
#include "platform/Paths.h"
#include "platform/Workspace.h"

#include <QPointer>

#include <algorithm>

namespace tandemo {

Permissions::Permissions(Ports ports, QObject* parent) : QObject(parent), m_ports(ports) {}

bool Permissions::accessibility() const {
    // probeTrust() runs only when the platform answers no.
    return m_ports.accessibility.isProcessTrusted() || m_ports.accessibility.probeTrust();
}

bool Permissions::isProcessTrusted() const { return m_ports.accessibility.isProcessTrusted(); }

QStringList Permissions::applicationsToRestart() const {
    if (!accessibility()) return {};
    std::vector<RunningApplication> running = m_ports.workspace.runningApplications();
    // Leaves out this application itself, matched either by process id or by application id.
    std::erase_if(running, [this](const RunningApplication& application) {
        return application.pid == m_ports.appInfo.processId() || application.id == m_ports.appInfo.applicationId();
    });
    std::vector<qint64> pids;
    for (const RunningApplication& application : running) pids.push_back(application.pid);
    const std::vector<ApplicationTree> trees = m_ports.accessibility.applicationTrees(pids);
    QStringList names;
    // trees is read in step with running, one entry per pid passed in. The loop stops at the
    // shorter list and adds each name only once.
    for (std::size_t i = 0; i < running.size() && i < trees.size(); ++i)
        if (trees[i].publishing == TreePublishing::decidesAtStart && !trees[i].published &&
            !names.contains(running[i].name))
            names << running[i].name;
    return names;
}

void Permissions::startObserving() {
    QPointer<Permissions> self(this);
    m_ports.accessibility.observeTrustAnnouncements([self] {
        if (auto* owner = self.data()) owner->scheduleNotifications();
    });
}

void Permissions::scheduleNotifications() {
    // Drops the handles of work that is no longer active, so repeated announcements don't make the
    // list grow without end.
    std::erase_if(m_pendingNotifications, [](const ScheduledWork& work) { return !work.isActive(); });
    QPointer<Permissions> self(this);
    for (Duration delay : {firstNotificationDelay, secondNotificationDelay}) {
        m_pendingNotifications.push_back(m_ports.scheduler.after(delay, [self] {
            if (auto* owner = self.data()) emit owner->didChange();
        }));
    }
}

void Permissions::openSettings(const QString& anchor) { m_ports.workspace.openSettings(privacyPane, anchor); }

void Permissions::openKeyboardSettings() { m_ports.workspace.openSettings(keyboardPane, QString()); }

QCoro::Task<bool> Permissions::requestMicrophone() {
    switch (m_ports.microphone.authorization()) {
    case Microphone::Authorization::authorized: co_return true;
    // When access is undecided, the answer is whatever the system request yields. Denied and
    // restricted fall through to opening the settings page.
    case Microphone::Authorization::notDetermined: co_return co_await m_ports.microphone.requestAccess();
    case Microphone::Authorization::denied:
    case Microphone::Authorization::restricted: break;
    }
    openSettings(microphoneAnchor);
    co_return false;
}

void Permissions::requestAccessibility() { m_ports.accessibility.requestTrust(); }

void Permissions::resetAccessibility() {
    // The exit status is logged only when the reset reports one. The trust request and the
    // settings page follow either way.
    if (auto status = m_ports.accessibility.resetTrustRecord(m_ports.appInfo.applicationId()))
        Log::write(QStringLiteral("tccutil reset Accessibility exit=%1").arg(*status));
    m_ports.accessibility.requestTrust();
    openSettings(accessibilityAnchor);
}

QString Permissions::relaunchScript(qint64 pid) {
    // For pid 4242, the script polls kill -0 4242 every 0.1 s until it fails, then replaces the
    // shell with the program given as $0.
    return QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 0.1; done; exec \"$0\" \"$@\"").arg(pid);
}

void Permissions::relaunch() {
    // The path travels as the script's "$0", so no character in it can change
    // what the shell runs.
    m_ports.application.launchDetached(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), relaunchScript(m_ports.appInfo.processId()), m_ports.paths.executable()});
    // The script waits for this process to end, so quitting here is what lets the new instance
    // start.
    m_ports.application.terminate();
}

} // namespace tandemo
