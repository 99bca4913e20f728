/*
 * Helpers for end-to-end tests that act on a private desktop as a user does. They list and click
 * accessible elements, save screenshots, pause while Qt events keep running, look for a recording
 * stream, and read and write the clipboard through xclip. TrayHost and TextFieldApp each own a
 * QProcess that is started in the constructor and stopped in the destructor.
 */
#include "UserDesktop.h"

#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/PulseAudioFixture.h"

#include <QDir>
#include <QElapsedTimer>

namespace tandemo::testing {

QString shownElements(qint64 pid) {
    QStringList lines;
    // The callback only records a "role: name" line for each element it is given and never reports
    // a match.
    findOnScreen(pid, [&](const AccessibleElement& element) {
        lines << element.role() + QStringLiteral(": ") + element.name();
        return false;
    });
    return lines.join(QLatin1Char('\n'));
}

void screenshot(const QString& name) {
    const QString folder = QStringLiteral(TANDEMO_ARTIFACTS_DIR "/e2e");
    QDir().mkpath(folder);
    // ImageMagick's import grabs the root window, the whole screen, into
    // <artifacts>/e2e/<name>.png.
    QProcess::execute(QStringLiteral("import"), {"-window", "root", folder + "/" + name + ".png"});
}

void pause(std::chrono::milliseconds span) {
    QElapsedTimer timer;
    timer.start();
    // The deadline allows one second more than `span`, so the elapsed timer ends the wait, not the
    // deadline.
    processEventsUntil([&] { return timer.hasExpired(span.count()); }, QDeadlineTimer(span.count() + 1000));
}

bool recordsFromSoundServer(const PulseAudioFixture& sound, qint64 pid) {
    const std::optional<QByteArray> streams = sound.pactl({QStringLiteral("list"), QStringLiteral("source-outputs")});
    // Looks in pactl's list of recording streams for this process's property, written quoted, e.g.
    // application.process.id = "4321". False when pactl gives nothing.
    return streams && streams->contains("application.process.id = \"" + QByteArray::number(pid) + "\"");
}

QString clipboardText() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o"});
    xclip.waitForFinished(5000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

void copyToClipboard(const QByteArray& text) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard"});
    xclip.write(text);
    // Closing the channel marks the end of the text for xclip.
    xclip.closeWriteChannel();
    xclip.waitForFinished(5000);
}

bool clickOn(DesktopSession& desktop, const AccessibleElement& element) {
    const std::optional<QRect> place = element.frame();
    // False when the element has no frame on screen.
    return place && desktop.click(place->center().x(), place->center().y());
}

TrayHost::TrayHost() {
    m_process.start(QStringLiteral("trayer"),
                    {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
    m_process.waitForStarted();
}

TrayHost::~TrayHost() {
    m_process.terminate();
    if (!m_process.waitForFinished(2000)) m_process.kill();
}

std::optional<QRect> TrayHost::iconOf(DesktopSession& desktop, qint64 pid) {
    std::optional<QRect> icon;
    // The answer stays empty when no window of `pid` is embedded in the tray host before
    // processEventsUntil gives up.
    processEventsUntil([&] { return (icon = desktop.embeddedWindow(m_process.processId(), pid)).has_value(); });
    return icon;
}

TextFieldApp::TextFieldApp(Toolkit toolkit) {
    // The GTK case uses zenity's entry dialog titled Notes; the other case uses the probe
    // program's line edit.
    if (toolkit == Toolkit::gtk)
        m_process.start(QStringLiteral("zenity"), {"--entry", "--title", "Notes", "--text", "Write here"});
    else m_process.start(QStringLiteral(TANDEMO_DESKTOP_PROBE), {"lineedit", "Notes"});
    m_process.waitForStarted();
}

TextFieldApp::~TextFieldApp() {
    m_process.kill();
    m_process.waitForFinished(3000);
}

bool TextFieldApp::waitForFocus() { return waitUntilOnScreen(pid(), isFocusedTextField); }

std::optional<AccessibleElement> TextFieldApp::field() const { return findOnScreen(pid(), isFocusedTextField); }

QString TextFieldApp::text() const {
    const std::optional<AccessibleElement> found = field();
    // Empty when no focused field is found or it exposes no text.
    return found ? found->text().value_or(QString()) : QString();
}

bool TextFieldApp::waitForText(const QString& expected, int milliseconds) const {
    // Reads the field again on each check until its text equals `expected` exactly.
    return processEventsUntil([&] { return text() == expected; }, QDeadlineTimer(milliseconds));
}

} // namespace tandemo::testing
