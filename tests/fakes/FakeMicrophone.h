#pragma once

#include "platform/Microphone.h"

namespace tandemo::fakes {

// Scripted authorisation; a request answers `grantOnRequest` at once and
// records the decision.
struct FakeMicrophone final : Microphone {
    Authorization status = Authorization::authorized;
    bool grantOnRequest = true;
    int requests = 0;

    Authorization authorization() const override { return status; }
    QCoro::Task<bool> requestAccess() override {
        ++requests;
        status = grantOnRequest ? Authorization::authorized : Authorization::denied;
        co_return grantOnRequest;
    }
};

} // namespace tandemo::fakes
