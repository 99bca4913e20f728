#include "AppUnderTest.h"

#include "AccessibleTree.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/ServiceProcess.h"
#include "fixtures/SwaySession.h"
#include "platform/linux/xdg/JsonFilePreferences.h"

#include <QVariant>

#include <X11/keysym.h>

namespace tandemo::testing {

AppUnderTest::AppUnderTest(DesktopSession& desktop, const ServiceProcess& service) : m_desktop(desktop) {
    setPreference(QStringLiteral("baseURL"), service.baseUrl().toString());
}

AppUnderTest::AppUnderTest(DesktopSession& desktop, SwaySession& compositor, const ServiceProcess& service)
    : AppUnderTest(desktop, service) {
    m_compositor = &compositor;
}

AppUnderTest::~AppUnderTest() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
}

void AppUnderTest::setPreference(const QString& key, const QVariant& value) {
    xdg::JsonFilePreferences preferences(m_home.filePath("config/tandemo/defaults.json"));
    if (value.typeId() == QMetaType::Bool) preferences.setValue(key, value.toBool());
    else preferences.setValue(key, value.toString());
}

QProcessEnvironment AppUnderTest::environment() const {
    auto environment = m_compositor ? m_compositor->clientEnvironment() : QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", m_home.path());
    environment.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
    environment.insert("XDG_STATE_HOME", m_home.filePath("state"));
    environment.insert("XDG_DATA_HOME", m_home.filePath("data"));
    environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1"); // the tests run as root
    // Web pages join the accessibility bus only when asked: the tests find the
    // sign-in page's field there.
    environment.insert("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    return environment;
}

bool AppUnderTest::start(const QString& program) {
    m_process.setProcessEnvironment(environment());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program.isEmpty() ? QStringLiteral(TANDEMO_APP_BINARY) : program);
    return m_process.waitForStarted();
}

int AppUnderTest::runLaunch(const QStringList& arguments) {
    QProcess launch;
    launch.setProcessEnvironment(environment());
    launch.setProcessChannelMode(QProcess::ForwardedChannels);
    launch.start(QStringLiteral(TANDEMO_APP_BINARY), arguments);
    if (!launch.waitForFinished(20000) || launch.exitStatus() != QProcess::NormalExit) return -1;
    return launch.exitCode();
}

QString AppUnderTest::logText() const {
    return QString::fromUtf8(readFile(m_home.filePath("state/tandemo/Tandemo.log")));
}

bool AppUnderTest::waitForLog(const QString& line, int milliseconds) const {
    return processEventsUntil([&] { return logText().contains(line); }, QDeadlineTimer(milliseconds));
}

void AppUnderTest::type(const QString& text) {
    if (m_compositor) {
        m_compositor->type(text);
        return;
    }
    for (QChar c : text) {
        if (c == u'@') m_desktop.typeChord({XK_Shift_L, XK_2});
        else if (c == u'\n') m_desktop.typeChord({XK_Return});
        else m_desktop.typeChord({c.unicode()});
    }
}

bool AppUnderTest::signIn(const QString& email) {
    if (!waitUntilOnScreen(pid(), isFocusedTextField, QDeadlineTimer(60000))) return false;
    type(email + u'\n');
    // The service's home page offers to sign out once the account is open.
    return waitUntilOnScreen(pid(), withRoleAndName(QStringLiteral("push button"), QStringLiteral("Sign out")));
}

} // namespace tandemo::testing
