#pragma once

#include "core/service/DictationAPI.h"
#include "core/service/MeetingUploadService.h"
#include "fakes/FakeAppInfo.h"
#include "fakes/FakePreferences.h"
#include "fixtures/ServiceProcess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace tandemo::testing {

// One real service for a whole suite of client tests, its scripts and request
// record cleared before every test; the clients reach it through the
// "baseURL" preference, as the application would.
class ServiceClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // Scripts the next answers of `method` on `path` ("*" matches one segment).
    void script(const QByteArray& method, const QString& path, const QJsonArray& answers);
    // What the service received since the test started, /_test/ controls aside.
    QJsonArray requests() const;

    static std::unique_ptr<ServiceProcess> service;
    static QString cookie;

    fakes::FakePreferences preferences;
    fakes::FakeAppInfo appInfo;
    QNetworkAccessManager network;
};

// A short real take: a tone encoded as AAC in MPEG-4 by the ffmpeg command line.
QByteArray toneTake();

// `size` bytes that no two calls share, so the service never takes them for a
// recording it already has.
QByteArray randomBytes(qsizetype size);

} // namespace tandemo::testing

namespace tandemo {
// Readable failures.
void PrintTo(const DictationError& error, std::ostream* out);
void PrintTo(const DictationResult& result, std::ostream* out);
void PrintTo(const MeetingUploadError& error, std::ostream* out);
void PrintTo(const OffsetMismatch& mismatch, std::ostream* out);
void PrintTo(const UploadedMeeting& uploaded, std::ostream* out);
} // namespace tandemo
