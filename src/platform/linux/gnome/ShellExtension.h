#pragma once

#include <QDBusConnection>
#include <QLatin1String>
#include <QObject>
#include <QString>

#include <memory>

class TandemoShellInterface;

namespace tandemo::gnome {

// This application's end of Tandemo's GNOME Shell extension, which lends it
// the compositor's keys, keyboard and clipboard over one D-Bus interface
// (app.tandemo.Shell1.xml). The extension answers only the owner of
// `applicationName`, so this application claims that name first; a later
// launch takes it over (a relaunch), and the extension follows the owner.
//
// The extension may go (disabled, or the shell restarting) and come back
// while the application runs: `available` says whether it answers now, and
// the signals tell when that changes. Calls made while it is away fail
// quietly.
class ShellExtension final : public QObject {
    Q_OBJECT
public:
    static constexpr QLatin1String applicationName{"app.tandemo.Tandemo"};
    static constexpr QLatin1String service{"app.tandemo.Shell"};
    static constexpr QLatin1String path{"/app/tandemo/Shell"};

    // Claims the application's name on `bus` and greets the extension;
    // nothing when the extension is not on the bus or does not answer.
    static std::shared_ptr<ShellExtension> connect(QDBusConnection bus);
    ~ShellExtension() override;

    // The shell's version, as the extension said when it last answered.
    const QString& shellVersion() const { return m_shellVersion; }
    bool available() const { return m_available; }
    TandemoShellInterface& interface() { return *m_interface; }

signals:
    // The extension left the bus: every key it grabbed is given back.
    void vanished();
    // The extension answers again (after vanished()); it holds no grab.
    void reappeared();

private:
    explicit ShellExtension(QDBusConnection bus);
    bool greet();
    void onRegistered();
    void onUnregistered();

    QDBusConnection m_bus;
    std::unique_ptr<TandemoShellInterface> m_interface;
    QString m_shellVersion;
    bool m_available = false;
};

} // namespace tandemo::gnome
