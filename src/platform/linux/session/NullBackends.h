#pragma once

#include "platform/KeyEvents.h"
#include "platform/KeySynth.h"
#include "platform/Pasteboard.h"
#include "platform/linux/xdg/DesktopWorkspace.h"

namespace tandemo::session {

// What stands in for a capability nothing serves in this session: it does
// nothing and says so through the loader's choices, never by failing.

class NullKeyEvents final : public KeyEvents {
public:
    std::optional<MonitorToken> addGlobalMonitor(Handler) override { return std::nullopt; }
    std::optional<MonitorToken> addLocalMonitor(Handler) override { return std::nullopt; }
    void removeMonitor(MonitorToken) override {}
};

class NullKeySynth final : public KeySynth {
public:
    void postPaste() override {}
    void maskModifierTap() override {}
};

// A clipboard that reaches no other application: always empty.
class NullPasteboard final : public Pasteboard {
public:
    void clear() override {}
    void setText(const QString&) override {}
    void setData(const QString&, const QByteArray&) override {}
    qint64 changeCount() const override { return 0; }
    std::vector<PasteboardItem> snapshot() const override { return {}; }
    void write(const std::vector<PasteboardItem>&) override {}
    bool reachesFocusedApplication() const override { return false; }
};

// Links, files and settings as everywhere; no application is known to be in front.
class NoFrontmostWorkspace final : public xdg::DesktopWorkspace {
public:
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    std::vector<RunningApplication> runningApplications() const override { return {}; }
};

} // namespace tandemo::session
