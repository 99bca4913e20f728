#pragma once

#include "platform/KeyAccess.h"

#include <QStringList>

namespace tandemo::fakes {

// A scripted key step; records the key names it was asked for and how often
// its settings were opened.
struct FakeKeyAccess final : KeyAccess {
    std::optional<KeyAccessStep> current;
    mutable QStringList askedFor;
    int settingsOpened = 0;

    std::optional<KeyAccessStep> step(const QString& keyName) const override {
        askedFor << keyName;
        return current;
    }
    void openSettings() override { ++settingsOpened; }
};

} // namespace tandemo::fakes
