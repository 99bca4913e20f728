#pragma once

#include "fixtures/ServiceProcess.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <utility>
#include <vector>

namespace tandemo::testing {

// Options for a service started with these extra arguments.
ServiceProcess::Options serviceOptions(const QStringList& extraArguments, const QString& transcriber = "test",
                                       bool testMode = true);

// Real AAC-in-MPEG-4 takes made with the ffmpeg command line: a tone (sound,
// but no words), digital silence, or speech from espeak-ng.
QByteArray toneTake(double seconds);
QByteArray silentTake(double seconds);
QByteArray spokenTake(const QString& sentence);

// A meeting recording (AAC in MPEG-4, 16 kHz like the application's): a tone
// during each of `sounds` (start, end in seconds), digital silence elsewhere,
// `seconds` long.
QByteArray meetingRecording(const std::vector<std::pair<double, double>>& sounds, double seconds);

// The fingerprint the client computes for an upload's bytes.
QString contentFingerprint(const QByteArray& bytes);

// A valid body for opening an upload of `bytes`.
QJsonObject openBody(const QByteArray& bytes, const QString& title = "Weekly sync");

// Requests with a session cookie, JSON in and out.
ServiceProcess::Reply postJson(const ServiceProcess& service, const QString& path, const QJsonObject& body,
                               const QString& cookie);
ServiceProcess::Reply dictate(const ServiceProcess& service, const QString& cookie, const QString& id,
                              const QByteArray& audio);
ServiceProcess::Reply putChunk(const ServiceProcess& service, const QString& cookie, const QString& uploadId,
                               qint64 offset, const QByteArray& bytes);

// Opens, sends in one chunk and completes an upload; answers the job's id.
QString uploadMeeting(const ServiceProcess& service, const QString& cookie, const QByteArray& bytes,
                      const QString& title = "Weekly sync");

// The meeting's page once its job has reached `state` ("done", "failed", …),
// polled for up to `seconds`; the last page seen when it never did (the
// test then fails).
QByteArray waitForMeeting(const ServiceProcess& service, const QString& cookie, const QString& jobId,
                          const QString& state, double seconds = 30);

} // namespace tandemo::testing
