#pragma once

#include "platform/UpdateFramework.h"

namespace tandemo {

// On Linux the package manager or the desktop's software centre installs
// updates; the application has no mechanism of its own, so it cannot check.
class NoUpdateFramework final : public UpdateFramework {
public:
    void start(Delegate) override {}
    void checkForUpdates() override {}
    bool canCheckForUpdates() const override { return false; }
};

} // namespace tandemo
