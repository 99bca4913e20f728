/*
 * Fans each monitor request out to the wrapped sources and hands back a single token of its own,
 * mapped to the source tokens it stands for, so that removal can undo each one. Tokens count up
 * from 1 and are not reused, and a refused request takes no token.
 */
#include "MergedKeyEvents.h"

namespace tandemo::keys {

std::optional<KeyEvents::MonitorToken> MergedKeyEvents::addGlobalMonitor(Handler handler) {
    std::vector<SourceToken> installed;
    for (KeyEvents* source : m_sources)
        if (auto token = source->addGlobalMonitor(handler)) installed.emplace_back(source, *token);
    // A global monitor counts as installed when at least one source took it; when none did, no
    // token is issued.
    if (installed.empty()) return std::nullopt;
    m_monitors.emplace(m_nextToken, std::move(installed));
    return m_nextToken++;
}

std::optional<KeyEvents::MonitorToken> MergedKeyEvents::addLocalMonitor(Handler handler) {
    for (KeyEvents* source : m_sources) {
        if (auto token = source->addLocalMonitor(handler)) {
            m_monitors.emplace(m_nextToken, std::vector<SourceToken>{{source, *token}});
            return m_nextToken++;
        }
    }
    return std::nullopt;
}

void MergedKeyEvents::removeMonitor(MonitorToken token) {
    auto found = m_monitors.find(token);
    if (found == m_monitors.end()) return;
    // The entry leaves the map before any source is told, so a removal of the same token reached
    // from inside a source finds nothing to do.
    const std::vector<SourceToken> installed = std::move(found->second);
    m_monitors.erase(found);
    for (const auto& [source, sourceToken] : installed) source->removeMonitor(sourceToken);
}

void MergedKeyEvents::setEscapeWanted(bool wanted) {
    for (KeyEvents* source : m_sources) source->setEscapeWanted(wanted);
}

} // namespace tandemo::keys
