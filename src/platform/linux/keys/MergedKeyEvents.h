#pragma once

#include "platform/KeyEvents.h"

#include <map>
#include <utility>
#include <vector>

namespace tandemo::keys {

// Several sources of key events seen as one. A global monitor watches every
// source that accepts one (refused only when all refuse); a local monitor
// watches the first source that accepts one, so keys typed into this
// application's own windows arrive once.
class MergedKeyEvents final : public KeyEvents {
public:
    explicit MergedKeyEvents(std::vector<KeyEvents*> sources) : m_sources(std::move(sources)) {}

    std::optional<MonitorToken> addGlobalMonitor(Handler handler) override;
    std::optional<MonitorToken> addLocalMonitor(Handler handler) override;
    void removeMonitor(MonitorToken token) override;
    // Tells every source.
    void setEscapeWanted(bool wanted) override;

private:
    using SourceToken = std::pair<KeyEvents*, MonitorToken>;

    std::vector<KeyEvents*> m_sources;
    std::map<MonitorToken, std::vector<SourceToken>> m_monitors;
    MonitorToken m_nextToken = 1;
};

} // namespace tandemo::keys
