#pragma once

#include "core/dictation/DictationController.h"
#include "core/dictation/Sounds.h"
#include "core/foundation/Config.h"
#include "core/permissions/Permissions.h"
#include "core/service/DictationAPI.h"
#include "core/service/SessionStore.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAppInfo.h"
#include "fakes/FakeApplication.h"
#include "fakes/FakeAudioRecorder.h"
#include "fakes/FakeKeyEvents.h"
#include "fakes/FakeKeySynth.h"
#include "fakes/FakeMicrophone.h"
#include "fakes/FakePanelWindow.h"
#include "fakes/FakePasteboard.h"
#include "fakes/FakePaths.h"
#include "fakes/FakePlatformTerms.h"
#include "fakes/FakePreferences.h"
#include "fakes/FakeScreens.h"
#include "fakes/FakeSoundPlayer.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/VirtualClock.h"
#include "log/Log.h"

#include <deque>
#include <stdexcept>

#include <QMetaEnum>

#include <ostream>

// Readable values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tandemo {
inline void PrintTo(const PillModel::Phase& phase, std::ostream* os) {
    *os << QMetaEnum::fromType<PillModel::PhaseKind>().valueToKey(int(phase.kind)) << "(handsFree=" << phase.handsFree
        << ", \"" << phase.text.toStdString() << "\", isError=" << phase.isError << ")";
}
inline void PrintTo(DictationController::Phase phase, std::ostream* os) {
    *os << QMetaEnum::fromType<DictationController::Phase>().valueToKey(int(phase));
}
inline void PrintTo(DictationController::Mode mode, std::ostream* os) {
    *os << QMetaEnum::fromType<DictationController::Mode>().valueToKey(int(mode));
}
} // namespace tandemo

namespace tandemo::testing {

// The dictation endpoint, scripted: each upload takes `latency` of virtual time
// and answers the next scripted outcome (a transcription of "Hello there." when
// none is left); `failure` makes it throw instead.
class ScriptedDictationService final : public DictationService {
public:
    struct Upload {
        QString cookie;
        QUuid id;
        QByteArray audio;
    };

    explicit ScriptedDictationService(Scheduler& scheduler) : m_scheduler(scheduler) {}

    Duration latency{1000};
    std::deque<DictationOutcome> outcomes;
    bool failure = false;
    std::vector<Upload> uploads;

    void answer(DictationOutcome outcome) { outcomes.push_back(std::move(outcome)); }
    static DictationOutcome text(QString text) { return DictationResult{QStringLiteral("d1"), std::move(text), 2, 1.5}; }

    QCoro::Task<DictationOutcome> upload(QString cookie, QUuid id, QByteArray audio) override;

private:
    Scheduler& m_scheduler;
};

// The web view's cookies as the test sets them. Each lookup answers a copy:
// QCoro 0.8 moves from a non-const lvalue handed to co_return, so returning the
// member itself would empty the store at its first lookup.
class RigCookieStore final : public CookieStore {
public:
    QCoro::Task<std::vector<Cookie>> allCookies() override {
        std::vector<Cookie> copy = m_cookies;
        co_return copy;
    }
    void set(std::vector<Cookie> cookies) {
        m_cookies = std::move(cookies);
        emit cookiesChanged();
    }
    void removeAll() { set({}); }

private:
    std::vector<Cookie> m_cookies;
};

// The dictation controller over the whole fake desktop, signed in, trusted,
// with the microphone allowed and a text field focused in the frontmost editor.
struct DictationRig {
    DictationRig();
    ~DictationRig();

    // Builds and starts the controller; tests change the fakes first as needed.
    DictationController& start();

    // The dictation key (Fn) and other keys, as other applications see them.
    void press() { keys.flagsChanged(KeyCode::function, ModifierMask::function); }
    void release() { keys.flagsChanged(KeyCode::function, 0); }
    void typeLetter() { keys.keyDown(0); }
    void escape() { keys.keyDown(KeyCode::escape); }
    // Holds the key for `held`, then lets go.
    void hold(Duration held);
    // Runs what is due now, including coroutines resumed by Qt.
    void settle();
    void advance(Duration delta) {
        clock.advance(delta);
        settle();
    }
    void signOut() { cookies.removeAll(); }
    QStringList takeFiles() const;
    QString failedTakeFile() const;

    fakes::VirtualClock clock;
    fakes::FakePreferences preferences;
    fakes::FakePaths paths;
    fakes::FakeAppInfo appInfo;
    fakes::FakePlatformTerms terms;
    fakes::FakeKeyEvents keys;
    fakes::FakeKeySynth keySynth;
    fakes::FakePasteboard pasteboard;
    fakes::FakeAccessibility accessibility;
    fakes::FakeWorkspace workspace;
    fakes::FakeAudioRecorderFactory recorders{clock};
    fakes::FakeMicrophone microphone;
    fakes::FakePanelWindow panel{clock};
    fakes::FakeScreens screens;
    fakes::FakeSoundPlayer soundPlayer;
    fakes::FakeApplication application;
    RigCookieStore cookies;
    ScriptedDictationService service{clock};
    Permissions permissions{{accessibility, microphone, workspace, application, appInfo, paths, clock}};
    Sounds sounds{preferences, soundPlayer};
    SessionStore session{cookies, preferences, clock, clock};
    LogRecorder log;
    int signInRequests = 0;
    int setupRequests = 0;
    std::unique_ptr<DictationController> controller;
};

} // namespace tandemo::testing
