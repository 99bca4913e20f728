#pragma once

#include "platform/UpdateFramework.h"

namespace tandemo::fakes {

// An update mechanism the test drives: it keeps the delegate it was started
// with, so a test can offer an update, and counts the checks asked of it.
class FakeUpdateFramework final : public UpdateFramework {
public:
    Delegate delegate;
    bool canCheck = true;
    int checks = 0;

    void start(Delegate d) override { delegate = std::move(d); }
    void checkForUpdates() override { ++checks; }
    bool canCheckForUpdates() const override { return canCheck; }
};

} // namespace tandemo::fakes
