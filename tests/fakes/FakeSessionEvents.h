#pragma once

#include "platform/SessionEvents.h"

#include <vector>

namespace tandemo::fakes {

// The session as a test drives it: it asks the application to end or says the
// computer goes to sleep, and notes every change of the hold.
struct FakeSessionEvents final : SessionEvents {
    std::vector<bool> holds;

    void holdEnd(bool hold) override { holds.push_back(hold); }
    bool held() const { return !holds.empty() && holds.back(); }
    void requestEnd() { onEndRequested(); }
    void goToSleep() { onSleep(); }
};

} // namespace tandemo::fakes
