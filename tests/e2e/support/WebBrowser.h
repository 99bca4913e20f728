#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tandemo::testing {

// A web browser of the machine (Debian's Firefox ESR or Chromium) showing one
// page in a window of its own, with a fresh profile and no first-run pages:
// another application the user types into. It runs in a process group of its
// own, which ends with the object.
class WebBrowser {
public:
    enum class Kind { firefox, chromium };

    // Starts `kind` on `url` in `environment` (its display or compositor),
    // with `arguments` added to its command line.
    WebBrowser(Kind kind, const QString& url,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
               const QStringList& arguments = {});
    ~WebBrowser();
    WebBrowser(const WebBrowser&) = delete;
    WebBrowser& operator=(const WebBrowser&) = delete;

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // The browser's own process: its windows and its accessibility tree are its.
    qint64 pid() const { return m_process.processId(); }

private:
    QTemporaryDir m_profile;
    QProcess m_process;
};

} // namespace tandemo::testing
