/*
 * Provides the scripted dictation endpoint and the rig's setup. The constructor leaves the fakes
 * signed in, trusted and focused on a text field, and start() wires the fakes into a new
 * controller. settle() and advance() step the controller through key presses, upload latency and
 * answers on the virtual clock.
 */
#include "DictationRig.h"

#include "core/foundation/Async.h"

#include <QCoreApplication>
#include <QDir>

namespace tandemo::testing {

// Records each upload before waiting, so a test can inspect it while the answer is pending. The
// wait runs on the rig's virtual clock, and an empty script answers the default text.
QCoro::Task<DictationOutcome> ScriptedDictationService::upload(QString cookie, QUuid id, QByteArray audio) {
    uploads.push_back({cookie, id, audio});
    co_await sleepFor(m_scheduler, latency);
    if (failure) throw std::runtime_error("scripted failure");
    if (outcomes.empty()) co_return text(QStringLiteral("Hello there."));
    DictationOutcome outcome = std::move(outcomes.front());
    outcomes.pop_front();
    co_return outcome;
}

DictationRig::DictationRig() {
    cookies.set({Cookie{QStringLiteral("session"), QStringLiteral("s3cr3t"), QStringLiteral("127.0.0.1"), std::nullopt}});
    accessibility.trusted = true;
    workspace.frontmost = RunningApplication{321, QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")};
    accessibility.focus[321] = fakes::FakeElement{QStringLiteral("AXTextField"), std::nullopt, std::nullopt};
    // Runs anything queued by the cookie change before a test builds the controller.
    settle();
}

DictationRig::~DictationRig() {
    // Lets a request still in flight answer, so no suspended send outlives the rig.
    if (controller) advance(service.latency);
}

DictationController& DictationRig::start() {
    controller = std::make_unique<DictationController>(
        session, service, permissions, sounds,
        DictationController::Ports{clock, clock, preferences, paths, terms, keys, keySynth, pasteboard, accessibility,
                                   workspace, recorders, microphone, panel, screens});
    controller->onNeedsSignIn = [this] { ++signInRequests; };
    controller->onNeedsSetup = [this] { ++setupRequests; };
    controller->start();
    settle();
    return *controller;
}

void DictationRig::hold(Duration held) {
    press();
    advance(held);
    release();
    // advance() already settled after the hold; this settle runs what the release itself queued.
    settle();
}

void DictationRig::settle() {
    // Three rounds also run work that one round's events or timers queue in turn. A longer chain
    // needs another settle or advance.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        clock.runDue();
    }
}

QStringList DictationRig::takeFiles() const {
    return QDir(paths.temporary()).entryList({QStringLiteral("tandemo-dictation-*.m4a")}, QDir::Files);
}

QString DictationRig::failedTakeFile() const {
    return QDir(paths.applicationSupport()).filePath(QStringLiteral("failed-take.m4a"));
}

} // namespace tandemo::testing
