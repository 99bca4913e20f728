#pragma once

#include "platform/Application.h"

#include <utility>
#include <vector>

namespace tandemo::fakes {

// Records launches, quit requests and exits.
struct FakeApplication final : Application {
    bool launchSucceeds = true;
    std::vector<std::pair<QString, QStringList>> launches;
    int terminations = 0;
    int exits = 0;

    bool launchDetached(const QString& program, const QStringList& arguments) override {
        launches.emplace_back(program, arguments);
        return launchSucceeds;
    }
    void terminate() override { ++terminations; }
    void exit() override { ++exits; }
};

} // namespace tandemo::fakes
