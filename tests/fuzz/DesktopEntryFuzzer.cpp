// libFuzzer target: desktop entries and the autostart file, which the user, the
// desktop's startup settings or another program may have written. Whatever the
// file holds, reading it ends without fault. And what the application writes
// there reads back exactly: any executable path, quoted into Exec=, is one
// argument that a desktop unquoting it by the Desktop Entry rules gets back
// unchanged, and no name written into Name= can add a line of its own.
#include "FuzzSupport.h"

#include "platform/linux/xdg/DesktopEntry.h"
#include "platform/linux/xdg/XdgLoginItems.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

using tandemo::LoginItems;
using tandemo::fuzz::require;
using tandemo::xdg::DesktopEntry;
using tandemo::xdg::XdgLoginItems;

namespace {

// The arguments of an Exec value (already unescaped as a string) as a desktop
// splits and unquotes them: words apart by spaces; inside double quotes a
// backslash takes the next of " ` $ \ literally; "%%" is a percent sign.
std::optional<QStringList> execArguments(const QString& exec) {
    QStringList arguments;
    QString current;
    bool inWord = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (c == u' ') {
            if (inWord) arguments << std::exchange(current, QString());
            inWord = false;
        } else if (c == u'"') {
            inWord = true;
            for (++i; i < exec.size() && exec.at(i) != u'"'; ++i) {
                QChar q = exec.at(i);
                if (q == u'\\' && i + 1 < exec.size() && QStringLiteral("\"`$\\").contains(exec.at(i + 1))) q = exec.at(++i);
                else if (q == u'%' && i + 1 < exec.size() && exec.at(i + 1) == u'%') ++i;
                current.append(q);
            }
            if (i == exec.size()) return std::nullopt; // no closing quote
        } else {
            inWord = true;
            current.append(c);
        }
    }
    if (inWord) arguments << current;
    return arguments;
}

// A value as a reader gets it back: blanks at either end go, except the ones
// written as escapes (tab, newline, carriage return).
QString withoutBareBlanksAround(const QString& value) {
    const auto bare = [](QChar c) { return c.isSpace() && c != u'\t' && c != u'\n' && c != u'\r'; };
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && bare(value.at(begin))) ++begin;
    while (end > begin && bare(value.at(end - 1))) --end;
    return value.mid(begin, end - begin);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir folder;
    FuzzedDataProvider input(data, size);

    // What the application writes reads back exactly.
    const QString executable = QString::fromUtf8(input.ConsumeRandomLengthString(200));
    const QString name = QString::fromUtf8(input.ConsumeRandomLengthString(60));
    const QByteArray written = QStringLiteral("[Desktop Entry]\nName=%1\nExec=%2\n")
                                   .arg(DesktopEntry::escapeValue(name), DesktopEntry::execArgument(executable))
                                   .toUtf8();
    const std::optional<DesktopEntry> entry = DesktopEntry::parse(written);
    require(entry.has_value(), "what the application writes has its group");
    const std::optional<QStringList> arguments = execArguments(entry->value(QStringLiteral("Exec")));
    require(arguments && *arguments == QStringList{QString::fromUtf8(executable.toUtf8())},
            "the executable is one argument, unchanged");
    require(entry->value(QStringLiteral("Name")) == withoutBareBlanksAround(QString::fromUtf8(name.toUtf8())),
            "the name reads back as written (blanks around it aside, unless escaped)");

    // Whatever else is in the file, reading it ends.
    const QByteArray file = QByteArray::fromStdString(input.ConsumeRemainingBytesAsString());
    const std::optional<DesktopEntry> found = DesktopEntry::parse(file);
    const QString path = QDir(folder.path()).filePath(QStringLiteral("app.tandemo.Tandemo.desktop"));
    {
        QFile autostart(path);
        require(autostart.open(QIODevice::WriteOnly) && autostart.write(file) == file.size(), "the test writes its file");
    }
    const XdgLoginItems items(folder.path(), QStringLiteral("app.tandemo.Tandemo"), QStringLiteral("/usr/bin/tandemo"),
                              QStringLiteral("Tandemo"));
    const LoginItems::Status status = items.status();
    if (!found) require(status == LoginItems::Status::notRegistered, "a file without its group registers nothing");
    return 0;
}
