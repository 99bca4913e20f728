#pragma once

#include "platform/LoginItems.h"

namespace tandemo::fakes {

// Remembers the registration; a scripted failure refuses every change.
class FakeLoginItems final : public LoginItems {
public:
    Status current = Status::notRegistered;
    std::optional<QString> failure;
    int changes = 0;

    Status status() const override { return current; }
    std::optional<QString> registerApplication() override { return change(Status::enabled); }
    std::optional<QString> unregisterApplication() override { return change(Status::notRegistered); }

private:
    std::optional<QString> change(Status to) {
        ++changes;
        if (failure) return failure;
        current = to;
        return std::nullopt;
    }
};

} // namespace tandemo::fakes
