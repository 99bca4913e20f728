#pragma once

#include "platform/KeyEvents.h"
#include "platform/linux/keys/DictationKey.h"
#include "platform/linux/keys/MonitorSet.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tandemo::gnome {

class ShellExtension;

// The GTK accelerator name of the key that stands for `keyCode` of the key
// model: Right Alt "Alt_R", Right Super "Super_R", Fn "XF86Fn"; empty for
// other codes.
QString acceleratorOf(std::uint16_t keyCode);

// Key events from the keys Tandemo's GNOME Shell extension grabs for this
// application:
//
//   the dictation key pressed, released → its flags-changed events, down with
//       its flag and up without it;
//   Escape pressed, while a take wants it → a key-down of Escape.
//
// The shell takes these keys from every application, this one's included, so
// they reach no window while grabbed: the dictation key is grabbed while a
// global monitor is installed (from the first to the last), Escape only while
// setEscapeWanted(true). No other key reaches this backend, so typing while
// the key is held does not end a take. Monitors reinstalled in one go keep
// the grab, and a press in progress.
//
// The key grabbed is the dictation key `dictationKey` names when the first
// monitor arrives, and again at each later install; its events carry that
// key. When the extension leaves the bus a held key goes up; when it comes
// back the grabs are made again. Local monitors are left to a source of this
// application's own keys (keys::MergedKeyEvents joins them).
class GnomeShellKeyEvents final : public QObject, public KeyEvents {
    Q_OBJECT
public:
    GnomeShellKeyEvents(std::shared_ptr<ShellExtension> extension, std::function<keys::DictationKey()> dictationKey,
                        QObject* parent = nullptr);
    ~GnomeShellKeyEvents() override;

    std::optional<MonitorToken> addGlobalMonitor(Handler handler) override;
    // Refused: no key of this application's own windows comes this way.
    std::optional<MonitorToken> addLocalMonitor(Handler handler) override;
    void removeMonitor(MonitorToken token) override;
    void setEscapeWanted(bool wanted) override;

private:
    void grab();
    void ungrab();
    void onKeyPressed(const QString& accelerator);
    void onKeyReleased(const QString& accelerator);
    void onEscapePressed();
    void onVanished();
    void onReappeared();
    void setDown(bool down);

    std::shared_ptr<ShellExtension> m_extension;
    std::function<keys::DictationKey()> m_dictationKey;
    keys::MonitorSet m_monitors;
    MonitorToken m_nextToken = 1;
    // The key grabbed and its accelerator; an empty accelerator while none is.
    keys::DictationKey m_grabbedKey;
    QString m_grabbed;
    bool m_down = false;
    bool m_escapeWanted = false;
};

} // namespace tandemo::gnome
