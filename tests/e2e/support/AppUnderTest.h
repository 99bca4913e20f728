#pragma once

#include <QProcess>
#include <QTemporaryDir>

namespace tandemo::testing {

class DesktopSession;
class ServiceProcess;

// The real application, started on a private desktop against a given service,
// with a home and XDG folders of its own. Preferences can be set before start().
class AppUnderTest {
public:
    AppUnderTest(DesktopSession& desktop, const ServiceProcess& service);
    ~AppUnderTest();

    void setPreference(const QString& key, const QVariant& value);
    // Starts the application built here, or `program` (an installed one).
    bool start(const QString& program = {});
    qint64 pid() const { return m_process.processId(); }
    QString logText() const;
    bool waitForLog(const QString& line, int milliseconds = 60000) const;
    // Types `text` through XTest, as a US keyboard would.
    void type(const QString& text);
    // Signs in inside the web page: types `email` once the page has focused
    // its email field and waits until the page shows the account. False when
    // either never happened.
    bool signIn(const QString& email);
    QString home(const QString& path) const { return m_home.filePath(path); }
    QString homeFolder() const { return m_home.path(); }

private:
    DesktopSession& m_desktop;
    QTemporaryDir m_home;
    QProcess m_process;
};

} // namespace tandemo::testing
