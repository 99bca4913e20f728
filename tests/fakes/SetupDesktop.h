#pragma once

#include "core/discovery/CalendarService.h"
#include "core/permissions/Permissions.h"
#include "core/setup/SetupWindowController.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAppInfo.h"
#include "fakes/FakeApplication.h"
#include "fakes/FakeCalendarStore.h"
#include "fakes/FakeKeyAccess.h"
#include "fakes/FakeMicrophone.h"
#include "fakes/FakePaths.h"
#include "fakes/FakePlatformTerms.h"
#include "fakes/FakePreferences.h"
#include "fakes/FakeSystemAudioSource.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/VirtualClock.h"

namespace tandemo::fakes {

// Everything the setup assistant talks to, faked, with the real permissions
// and calendar service over them.
struct SetupDesktop {
    // `keySteps` is the platform's step for the dictation key, where it has one.
    SetupWindowController::Ports setupPorts(KeyAccess* keySteps = nullptr) {
        return {permissions, microphone, calendar, preferences, terms, appInfo, paths, systemAudio, clock, clock,
                keySteps};
    }

    VirtualClock clock;
    FakeAccessibility accessibility;
    FakeMicrophone microphone;
    FakeWorkspace workspace;
    FakeApplication application;
    FakeAppInfo appInfo;
    FakePaths paths;
    FakePreferences preferences;
    FakePlatformTerms terms;
    FakeCalendarStore store;
    FakeSystemAudioSourceFactory systemAudio;
    FakeKeyAccess keyAccess;
    Permissions permissions{{accessibility, microphone, workspace, application, appInfo, paths, clock}};
    CalendarService calendar{{store, workspace, clock, clock}};
};

} // namespace tandemo::fakes
