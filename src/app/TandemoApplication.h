#pragma once

#include "core/shell/AppDelegate.h"
#include "core/shell/MainMenu.h"
#include "platform/linux/keys/CommandKeyEvents.h"
#include "platform/linux/package/PackageUpdates.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

namespace tandemo {

// The composition root: builds the Linux platform, then answers the
// delegate's launch sequence with the controllers and their views, and keeps
// them all until the process ends.
class TandemoApplication : public QObject, private AppBuilder {
    Q_OBJECT
public:
    TandemoApplication();
    ~TandemoApplication() override;

    // A relaunch passes the windows that were open before it.
    void launch(std::optional<AppDelegate::OpenWindows> relaunchedWith);
    // Another launch asked this instance to come forward.
    void reopen();
    // The quit path of every quit command: the delegate may keep a recording going.
    void requestQuit();
    // Another launch ran `tandemo --dictation-key …`, at `issuedAt` on the
    // monotonic clock when known.
    void performKeyCommand(keys::KeyCommand command, std::optional<std::int64_t> issuedAt);

signals:
    // This process ends for a relaunch; the new one claims the single instance.
    void relaunching();

private:
    void installMainMenu() override;
    WebAppWindow& createMainWindow(std::function<void(bool visible)> visibilityChanged) override;
    SessionStore& createSession() override;
    DictationController& createDictation(SessionStore& session) override;
    MeetingController& createMeetings(SessionStore& session) override;
    Updater& createUpdater(std::function<bool()> isBusy) override;
    StatusMenuController& createStatusMenu(DictationController& dictation, MeetingController& meetings,
                                           Updater& updater) override;
    void presentSetupWindow() override;
    void perform(MenuCommand command);
    // Quits, unless the quit guard keeps a recording going, and starts
    // `executable` again once this process has ended.
    package::PackageUpdates::Relaunch relaunch(const QString& executable);

    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace tandemo
