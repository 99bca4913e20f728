#pragma once

#include "AccessibleTree.h"

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tandemo::testing {

class DesktopSession;
class PulseAudioFixture;

// Every element process `pid` shows, one "role: name" a line: what a failed
// search on its screen could have found.
QString shownElements(qint64 pid);

// Saves the whole screen as <artifacts>/e2e/<name>.png.
void screenshot(const QString& name);

// A pause of the user's hand, running the event loop: between the taps of a
// double tap, or while a key is held.
void pause(std::chrono::milliseconds span);

// Whether process `pid` records from the sound server now.
bool recordsFromSoundServer(const PulseAudioFixture& sound, qint64 pid);

// What another X11 application pastes from the clipboard (xclip); empty when
// the clipboard holds no text.
QString clipboardText();
// Puts `text` on the X11 clipboard as another application copies it (xclip,
// which serves it until someone else copies).
void copyToClipboard(const QByteArray& text);

// Clicks the middle of `element` with the mouse; false when it has no place
// on the screen.
bool clickOn(DesktopSession& desktop, const AccessibleElement& element);

// The desktop's system tray (trayer at the top right), running while the object lives.
class TrayHost {
public:
    TrayHost();
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // Where the icon of process `pid` sits in the tray, waiting for it to show.
    std::optional<QRect> iconOf(DesktopSession& desktop, qint64 pid);

private:
    QProcess m_process;
};

// Another application with a text field that has the keyboard focus:
// zenity's entry (GTK) or a Qt line edit. Ended with the object.
class TextFieldApp {
public:
    enum class Toolkit { gtk, qt };
    explicit TextFieldApp(Toolkit toolkit);
    ~TextFieldApp();
    TextFieldApp(const TextFieldApp&) = delete;
    TextFieldApp& operator=(const TextFieldApp&) = delete;

    qint64 pid() const { return m_process.processId(); }
    // Waits until the field has the keyboard focus.
    bool waitForFocus();
    // The field's text, as a screen reader reads it.
    QString text() const;
    // Waits until the field reads `expected`.
    bool waitForText(const QString& expected, int milliseconds = 30000) const;

private:
    std::optional<AccessibleElement> field() const;

    QProcess m_process;
};

} // namespace tandemo::testing
