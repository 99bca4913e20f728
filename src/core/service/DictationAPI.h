#pragma once

#include "platform/Clock.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <variant>

class QNetworkAccessManager;

namespace tandemo {

// The transcription of one take, as the dictation endpoint answers it.
struct DictationResult {
    QString id;
    QString text;
    qint64 words = 0;
    double durationSeconds = 0;

    bool operator==(const DictationResult&) const = default;
};

// Why a take came back without a transcription.
struct DictationError {
    enum class Kind { server, network, signedOut };

    Kind kind = Kind::network;
    // server: the machine-readable code, the service's message, and whether the
    // take may succeed later.
    QString code;
    QString message;
    bool retryable = false;
    // network: what failed, in words.
    QString detail;

    static DictationError server(QString code, QString message, bool retryable);
    static DictationError network(QString detail);
    static DictationError signedOut();

    // The text the pill shows.
    QString userMessage() const;
    // Whether the take is worth keeping for a retry from the menu.
    bool keepsTake() const { return kind != Kind::server || retryable; }

    bool operator==(const DictationError&) const = default;
};

using DictationOutcome = std::variant<DictationResult, DictationError>;

// Sends one recorded take to the service. The dictation controller depends on
// this interface; tests script it.
class DictationService {
public:
    virtual ~DictationService() = default;
    // `id` identifies the take (a retry sends the same id again); `audio` is the
    // whole recorded file (MPEG-4 AAC). `cookie` is the session cookie's value.
    virtual QCoro::Task<DictationOutcome> upload(QString cookie, QUuid id, QByteArray audio) = 0;
};

class AppInfo;
class Preferences;
struct ServiceAnswer;

// The dictation endpoint "api/dictations" of the service.
class DictationAPI final : public DictationService {
public:
    // A request that stalls this long ends as a network failure.
    static constexpr Duration defaultTimeLimit = std::chrono::seconds(60);

    DictationAPI(QNetworkAccessManager& network, const Preferences& preferences, const AppInfo& appInfo,
                 Duration timeLimit = defaultTimeLimit);

    // POST <base>/api/dictations?id=<lower-case id>&client=keyboard with the
    // audio as "audio/mp4".
    QCoro::Task<DictationOutcome> upload(QString cookie, QUuid id, QByteArray audio) override;

    // The outcome an answer of the dictation endpoint stands for.
    static DictationOutcome interpret(const ServiceAnswer& answer);

private:
    QNetworkAccessManager& m_network;
    const Preferences& m_preferences;
    const AppInfo& m_appInfo;
    Duration m_timeLimit;
};

} // namespace tandemo
