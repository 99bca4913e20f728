#include "PasteChord.h"

#include <QFile>
#include <QFileInfo>

#include <linux/input-event-codes.h>

namespace tandemo::keys {

PasteChord pasteChordFor(const QStringList& names) {
    // Terminal emulators by WM_CLASS part, application id or executable, lower case.
    static const QStringList terminals{
        QStringLiteral("gnome-terminal"),   QStringLiteral("gnome-terminal-server"),
        QStringLiteral("org.gnome.terminal"), QStringLiteral("org.gnome.console"),
        QStringLiteral("kgx"),              QStringLiteral("org.gnome.ptyxis"),
        QStringLiteral("ptyxis"),           QStringLiteral("konsole"),
        QStringLiteral("org.kde.konsole"),  QStringLiteral("yakuake"),
        QStringLiteral("xfce4-terminal"),   QStringLiteral("mate-terminal"),
        QStringLiteral("lxterminal"),       QStringLiteral("qterminal"),
        QStringLiteral("terminator"),       QStringLiteral("tilix"),
        QStringLiteral("com.gexperts.tilix"), QStringLiteral("guake"),
        QStringLiteral("tilda"),            QStringLiteral("terminology"),
        QStringLiteral("alacritty"),        QStringLiteral("kitty"),
        QStringLiteral("wezterm"),          QStringLiteral("wezterm-gui"),
        QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("foot"),
        QStringLiteral("footclient"),       QStringLiteral("com.mitchellh.ghostty"),
        QStringLiteral("ghostty"),          QStringLiteral("sakura"),
        QStringLiteral("deepin-terminal"),  QStringLiteral("io.elementary.terminal"),
        QStringLiteral("cool-retro-term"),  QStringLiteral("xterm"),
        QStringLiteral("uxterm"),           QStringLiteral("urxvt"),
        QStringLiteral("rxvt"),             QStringLiteral("st-256color"),
    };
    for (const QString& name : names)
        if (terminals.contains(name.toLower())) return PasteChord::controlShiftV;
    return PasteChord::controlV;
}

namespace {

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

// The names a process goes by: its executable, the program its command line
// starts and, when that is an interpreter, the script it runs.
QStringList namesOfProcess(qint64 pid) {
    const QString process = QStringLiteral("/proc/%1").arg(pid);
    QStringList names{fileName(QFile::symLinkTarget(process + QStringLiteral("/exe")))};
    QFile commandLine(process + QStringLiteral("/cmdline"));
    if (commandLine.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> words = commandLine.readAll().split('\0');
        const QString program = fileName(QString::fromLocal8Bit(words.value(0)));
        names << program;
        static const QStringList interpreters{QStringLiteral("python"), QStringLiteral("perl"), QStringLiteral("sh"),
                                              QStringLiteral("bash")};
        for (const QString& interpreter : interpreters)
            if (program.startsWith(interpreter)) names << fileName(QString::fromLocal8Bit(words.value(1)));
    }
    names.removeAll(QString());
    return names;
}

} // namespace

PasteChord pasteChordForProcess(qint64 pid) {
    if (pid <= 0) return PasteChord::controlV;
    return pasteChordFor(namesOfProcess(pid));
}

std::vector<std::uint32_t> inputKeyCodes(PasteChord chord) {
    if (chord == PasteChord::controlShiftV) return {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V};
    return {KEY_LEFTCTRL, KEY_V};
}

} // namespace tandemo::keys
