/*
 * Manages one freedesktop autostart entry for the application: entryPath names
 * <folder>/<applicationId>.desktop, and status, registerApplication and unregisterApplication
 * read, write or delete that file. Each of the three first checks the identifier with
 * isSafeFileName. A rejected identifier reads as not registered, fails to register with a message,
 * and unregisters as a no-op. Failures come back as a message string, success as nullopt.
 */
#include "XdgLoginItems.h"

#include "DesktopEntry.h"
#include "XdgPaths.h"
#include "platform/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace tandemo::xdg {

namespace {

// The identifier names a file: only reverse-domain characters, so it can never
// point outside the autostart folder.
bool isSafeFileName(const QString& applicationId) {
    // Dot-separated runs of letters, digits, underscore and hyphen: "org.example.app" matches,
    // while "../x", "a/b", ".a" and "a..b" do not, because slashes and empty segments are
    // excluded.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)*$"));
    return pattern.match(applicationId).hasMatch();
}

} // namespace

XdgLoginItems::XdgLoginItems(QString autostartFolder, QString applicationId, QString executable,
                             QString applicationName)
    : m_folder(std::move(autostartFolder)), m_applicationId(std::move(applicationId)),
      m_executable(std::move(executable)), m_applicationName(std::move(applicationName)) {}

QString XdgLoginItems::autostartFolderOfUser() {
    return XdgPaths::baseDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/autostart");
}

QString XdgLoginItems::entryPath() const {
    return QDir(m_folder).filePath(m_applicationId + QStringLiteral(".desktop"));
}

LoginItems::Status XdgLoginItems::status() const {
    if (!isSafeFileName(m_applicationId)) return Status::notRegistered;
    std::optional<DesktopEntry> entry = DesktopEntry::read(entryPath());
    // Only the literal value false switches the GNOME key off; a missing key leaves the entry
    // enabled.
    if (!entry || entry->isTrue(QStringLiteral("Hidden")) ||
        entry->value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false"))
        return Status::notRegistered;
    return Status::enabled;
}

std::optional<QString> XdgLoginItems::registerApplication() {
    if (!isSafeFileName(m_applicationId))
        return QStringLiteral("The application identifier “%1” cannot name an autostart file.").arg(m_applicationId);
    if (!QDir().mkpath(m_folder)) return QStringLiteral("The folder %1 could not be created.").arg(m_folder);

    // The name and the executable pass through DesktopEntry's escaping helpers before going into
    // the Name= and Exec= lines.
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=%1\n"
                                  "Exec=%2\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                       .arg(DesktopEntry::escapeValue(m_applicationName), DesktopEntry::execArgument(m_executable));
    // QSaveFile replaces any existing entry as a whole, so registering again turns an entry the
    // user switched off back into an enabled one.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly) || !commitWhole(file, text.toUtf8()))
        return QStringLiteral("%1 could not be written: %2").arg(entryPath(), file.errorString());
    return std::nullopt;
}

std::optional<QString> XdgLoginItems::unregisterApplication() {
    if (!isSafeFileName(m_applicationId)) return std::nullopt;
    QFile file(entryPath());
    // A dangling symlink reports as not existing, so the symlink check lets it be removed too;
    // with neither there is nothing to remove, and unregistering succeeds.
    if (!file.exists() && !QFileInfo(entryPath()).isSymLink()) return std::nullopt;
    if (!file.remove()) return QStringLiteral("%1 could not be removed: %2").arg(entryPath(), file.errorString());
    return std::nullopt;
}

} // namespace tandemo::xdg
