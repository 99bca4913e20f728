#include "ServiceProcess.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <httplib.h>

namespace tandemo::testing {

QByteArray ServiceProcess::Reply::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

QJsonValue ServiceProcess::Reply::json() const {
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) return QJsonValue::Undefined;
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

ServiceProcess::ServiceProcess() : ServiceProcess(Options{}) {}

ServiceProcess::ServiceProcess(Options options) : options_(std::move(options)) {
    dataDirectory_ = options_.dataDirectory;
    if (dataDirectory_.isEmpty()) {
        temporaryDirectory_ = std::make_unique<QTemporaryDir>();
        dataDirectory_ = temporaryDirectory_->path();
    }
    start(0);
}

ServiceProcess::~ServiceProcess() { stop(); }

void ServiceProcess::start(int port) {
    QStringList arguments{"--listen", QString("127.0.0.1:%1").arg(port), "--data", dataDirectory_,
                          "--transcriber", options_.transcriber};
    if (options_.testMode) arguments << "--test-mode";
    arguments << options_.extraArguments;

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel); // the service's complaints show in the test log
    process_->start(QStringLiteral(TANDEMO_SERVICE_BINARY), arguments);
    exitCode_ = -1;
    if (!process_->waitForStarted(10000)) {
        ADD_FAILURE() << "tandemo-service did not start: " << process_->errorString().toStdString();
        return;
    }
    // The one line it prints once it listens: "listening on http://HOST:PORT/".
    static const QRegularExpression listening(R"(^listening on http://127\.0\.0\.1:(\d+)/$)");
    QDeadlineTimer deadline(30000);
    while (!process_->canReadLine() && process_->state() == QProcess::Running && !deadline.hasExpired())
        process_->waitForReadyRead(int(deadline.remainingTime()));
    const QString line = QString::fromUtf8(process_->readLine()).trimmed();
    const auto match = listening.match(line);
    if (!match.hasMatch()) {
        ADD_FAILURE() << "tandemo-service did not report listening; it said: " << line.toStdString();
        stop();
        return;
    }
    port_ = match.captured(1).toInt();
}

bool ServiceProcess::isRunning() const { return process_ && process_->state() == QProcess::Running; }

QUrl ServiceProcess::baseUrl() const { return QUrl(QString("http://127.0.0.1:%1/").arg(port_)); }

QString ServiceProcess::dataDirectory() const { return dataDirectory_; }

void ServiceProcess::restart() {
    stop();
    start(port_);
}

void ServiceProcess::stop() {
    if (!process_ || process_->state() == QProcess::NotRunning) return;
    process_->terminate();
    if (!process_->waitForFinished(20000)) {
        ADD_FAILURE() << "tandemo-service did not stop on SIGTERM";
        process_->kill();
        process_->waitForFinished(5000);
    }
    exitCode_ = process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
}

ServiceProcess::Reply ServiceProcess::request(const QByteArray& method, const QString& path, const QByteArray& body,
                                              const QByteArray& contentType, const QString& cookie) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60);
    client.set_write_timeout(60);
    httplib::Request request;
    request.method = method.toStdString();
    request.path = (path.startsWith('/') ? path : "/" + path).toStdString();
    if (!cookie.isEmpty()) request.set_header("Cookie", "session=" + cookie.toStdString());
    if (!contentType.isEmpty()) request.set_header("Content-Type", contentType.toStdString());
    if (!body.isEmpty() || method == "POST" || method == "PUT") request.body = body.toStdString();
    Reply reply;
    const auto result = client.send(request);
    if (!result) return reply;
    reply.status = result->status;
    for (const auto& [name, value] : result->headers)
        reply.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    reply.body = QByteArray::fromStdString(result->body);
    return reply;
}

QString ServiceProcess::signIn(const QString& email) {
    const QByteArray form = "email=" + QUrl::toPercentEncoding(email);
    const Reply reply = request("POST", "/signin", form, "application/x-www-form-urlencoded");
    static const QRegularExpression session(R"(^session=([^;]+);)");
    const auto match = session.match(QString::fromUtf8(reply.header("Set-Cookie")));
    if (reply.status != 303 || !match.hasMatch()) {
        ADD_FAILURE() << "sign-in as " << email.toStdString() << " failed with status " << reply.status;
        return {};
    }
    return match.captured(1);
}

QJsonValue ServiceProcess::control(const QByteArray& method, const QString& path, const QJsonValue& body) {
    QByteArray bytes;
    if (body.isObject()) bytes = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray()) bytes = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    const Reply reply = request(method, path, bytes, bytes.isEmpty() ? QByteArray() : QByteArray("application/json"));
    if (reply.status < 200 || reply.status > 299)
        ADD_FAILURE() << method.toStdString() << " " << path.toStdString() << " answered " << reply.status << ": "
                      << reply.body.toStdString();
    return reply.json();
}

} // namespace tandemo::testing
