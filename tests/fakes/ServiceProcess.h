#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace tandemo::testing {

// A real tandemo-service process on 127.0.0.1 with its own data folder, for
// tests that talk to the service over loopback. Starts in the constructor
// (a failure to start is a test failure) and stops in the destructor.
class ServiceProcess {
public:
    struct Options {
        QStringList extraArguments;  // e.g. {"--quota-seconds", "3"}
        QString dataDirectory;       // empty: a temporary folder of its own
        bool testMode = true;        // the /_test/ controls
        QString transcriber = "test";
    };

    // One HTTP exchange's answer.
    struct Reply {
        int status = 0; // 0: no answer (connection failed or dropped)
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The first header of that name (any letter case); empty when absent.
        QByteArray header(const QByteArray& name) const;
        // The body as JSON; undefined when it is not JSON.
        QJsonValue json() const;
    };

    ServiceProcess();                               // default options
    explicit ServiceProcess(Options options);       // starts on 127.0.0.1:0, waits for the listening line
    ~ServiceProcess();                              // SIGTERM and wait
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool isRunning() const;
    QUrl baseUrl() const; // http://127.0.0.1:PORT/
    QString dataDirectory() const;
    // Stops, then starts again on the same data folder and the same port.
    void restart();
    // SIGTERM; waits for the process to finish its requests and exit.
    void stop();
    // The exit code of the last run that ended, -1 while running or after a crash.
    int exitCode() const { return exitCode_; }

    // POST /signin with the email; answers the "session" cookie's value.
    QString signIn(const QString& email = "user@example.org");

    // A blocking request to `path` (with its query, relative to the base URL).
    // `cookie` is the session value sent as "Cookie: session=…" when not empty.
    Reply request(const QByteArray& method, const QString& path, const QByteArray& body = {},
                  const QByteArray& contentType = {}, const QString& cookie = {}) const;

    // Test-mode controls (see service/README.md): sends `body` as JSON unless
    // it is undefined, answers the reply's JSON. A non-2xx answer fails the test.
    QJsonValue control(const QByteArray& method, const QString& path, const QJsonValue& body = QJsonValue::Undefined);

private:
    void start(int port);

    Options options_;
    std::unique_ptr<QTemporaryDir> temporaryDirectory_;
    QString dataDirectory_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    int exitCode_ = -1;
};

} // namespace tandemo::testing
