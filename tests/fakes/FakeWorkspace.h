#pragma once

#include "platform/Workspace.h"

#include <QStringList>

#include <utility>

namespace tandemo::fakes {

// Scripted applications; records what it was asked to open.
class FakeWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmost;
    std::vector<RunningApplication> running;
    bool reduceMotionSetting = false;

    std::vector<QUrl> openedURLs;
    QStringList revealed;
    std::vector<std::pair<QString, QString>> openedSettings; // pane, anchor

    std::optional<RunningApplication> frontmostApplication() const override { return frontmost; }
    std::vector<RunningApplication> runningApplications() const override { return running; }
    bool openURL(const QUrl& url) override {
        openedURLs.push_back(url);
        return true;
    }
    void revealFile(const QString& path) override { revealed << path; }
    void openSettings(const QString& pane, const QString& anchor) override { openedSettings.emplace_back(pane, anchor); }
    bool reduceMotion() const override { return reduceMotionSetting; }
};

} // namespace tandemo::fakes
