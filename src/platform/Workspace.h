#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace tandemo {

// A running application with windows of its own.
struct RunningApplication {
    qint64 pid = 0;
    // Its identifier in reverse-domain form (for example "org.mozilla.firefox");
    // empty when the platform knows none.
    QString id;
    // Its name as the user sees it.
    QString name;

    bool operator==(const RunningApplication&) const = default;
};

// The desktop around the application: other applications, links, files and the
// desktop's own settings.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The application that has the keyboard focus now; nothing when none does.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    // Opens `url` with the user's default handler. Answers whether that started.
    virtual bool openURL(const QUrl& url) = 0;
    // Shows the file or folder at `path` selected in the file manager, or opens
    // its folder where selecting is not offered.
    virtual void revealFile(const QString& path) = 0;
    // Opens the desktop's settings at the page that matches `pane` and `anchor`
    // (pane identifiers and anchors of Permissions, such as
    // "com.apple.preference.security" with "Privacy_Microphone"). Does nothing
    // when the desktop has no matching page.
    virtual void openSettings(const QString& pane, const QString& anchor) = 0;
    // The user's display setting asking for less motion.
    virtual bool reduceMotion() const = 0;
};

} // namespace tandemo
