/*
 * Starts the machine's Firefox ESR or Chromium on one page, with a fresh profile in a temporary
 * folder, and ends it along with its helper processes when the object goes. The constructor writes
 * Firefox's preferences into the profile before launch. It builds each browser's command line with
 * the caller's arguments ahead of the page, and starts the browser as leader of a new process
 * group. The destructor kills that whole group.
 */
#include "WebBrowser.h"

#include <QFile>

#include <csignal>
#include <unistd.h>

namespace tandemo::testing {

namespace {

// Firefox's first start opens no page of its own and asks nothing.
const QByteArray quietFirefox = "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                                "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                                "user_pref(\"startup.homepage_welcome_url\", \"\");\n"
                                "user_pref(\"startup.homepage_welcome_url.additional\", \"\");\n"
                                "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                                "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                                "user_pref(\"datareporting.policy.firstRunURL\", \"\");\n"
                                "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                                "user_pref(\"browser.sessionstore.resume_from_crash\", false);\n";

} // namespace

WebBrowser::WebBrowser(Kind kind, const QString& url, const QProcessEnvironment& environment,
                       const QStringList& arguments) {
    QStringList command;
    QString program;
    if (kind == Kind::firefox) {
        // Firefox reads user.js from the profile at start; if the file cannot be opened the
        // browser still starts, only with its first-run pages.
        QFile preferences(m_profile.filePath(QStringLiteral("user.js")));
        if (preferences.open(QIODevice::WriteOnly)) preferences.write(quietFirefox);
        program = QStringLiteral("firefox-esr");
        // --no-remote and --new-instance keep the page from being handed to a Firefox already
        // running, and -profile keeps the user's own profile out.
        command = {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"), QStringLiteral("-profile"),
                   m_profile.path()};
        command << arguments << url;
    } else {
        // Its sandbox cannot run as root, as the tests do.
        program = QStringLiteral("chromium");
        command = {QStringLiteral("--no-sandbox"),
                   QStringLiteral("--user-data-dir=") + m_profile.path(),
                   QStringLiteral("--no-first-run"),
                   QStringLiteral("--disable-gpu"),
                   QStringLiteral("--disable-background-networking"),
                   QStringLiteral("--disable-component-update"),
                   QStringLiteral("--disable-sync"),
                   QStringLiteral("--password-store=basic")};
        command << arguments << QStringLiteral("--app=") + url;
    }
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // Runs in the child before exec: the browser becomes leader of a new group whose id is its
    // pid, which the destructor's group kill relies on.
    m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
    m_process.start(program, command);
    // A failed start is not reported here; callers check isRunning().
    m_process.waitForStarted();
}

WebBrowser::~WebBrowser() {
    if (m_process.state() == QProcess::NotRunning) return;
    // The browser's helper processes go with it.
    ::kill(-pid_t(m_process.processId()), SIGKILL);
    // m_process is declared after m_profile, so it is destroyed first and the profile folder is
    // removed only after this wait.
    m_process.waitForFinished(10000);
}

} // namespace tandemo::testing
