/*
 * Turns decoded audio into a Transcription by posting it to a speech recognition server over HTTP.
 * The constructor checks the address and splits it into origin_ and path_, or leaves a reason in
 * problem_, which makes available() false and makes every transcribe call answer unavailable.
 * transcribe encodes the audio with wav and posts it as a multipart form with the model and
 * verbose_json. It bounds the exchange by the Cutoff's deadline and stop token. It then passes the
 * reply to answer, which maps status and body to an outcome and uses serverSays for error text.
 */
#include "OpenAiTranscriber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <httplib.h>

#include <cmath>
#include <condition_variable>
#include <thread>

namespace tandemo::service {
namespace {

// Appended to the address's path unless the path already ends in it.
constexpr const char* endpoint = "/audio/transcriptions";
// The connection wait never exceeds this, even when the deadline is later.
constexpr double longestConnect = 10; // seconds
// Bytes of server text kept before an ellipsis is added.
constexpr std::size_t longestServerMessage = 200;

// Writes the low `bytes` bytes of `value`, least significant first: 0x12345678 with 4 gives 78 56
// 34 12.
void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xff);
}

std::string wholeSeconds(double seconds) { return std::to_string(std::lround(seconds)); }

} // namespace

OpenAiTranscriber::OpenAiTranscriber(const std::string& url, std::string model, std::string key)
    : model_(std::move(model)), key_(std::move(key)) {
    // StrictMode rejects malformed addresses instead of repairing them. A bad address only records
    // problem_.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != "http" && scheme != "https") || parsed.host().isEmpty()) {
        problem_ = "--transcriber-url must be an http:// or https:// address";
        return;
    }
    if (!parsed.userInfo().isEmpty()) {
        // An address is shown in process lists and logs; a key is not.
        problem_ = "--transcriber-url must not hold a user or password; give the key with --transcriber-key-file";
        return;
    }
    const int port = parsed.port(scheme == "https" ? 443 : 80);
    QString host = parsed.host(QUrl::FullyEncoded);
    // IPv6 hosts are bracketed so that the colon before the port stays unambiguous.
    if (host.contains(':')) host = "[" + host + "]"; // an IPv6 address
    origin_ = (scheme + "://" + host + ":" + QString::number(port)).toStdString();
    // Trailing slashes are stripped, then the endpoint is completed. An empty path gives
    // /v1/audio/transcriptions, "/v1/" gives the same, and "/api/v1/audio/transcriptions/" is kept
    // without its slash.
    std::string path = parsed.path(QUrl::FullyEncoded).toStdString();
    while (!path.empty() && path.back() == '/') path.pop_back();
    const std::string_view suffix = endpoint;
    if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) path_ = path;
    else if (path.size() >= 3 && path.compare(path.size() - 3, 3, "/v1") == 0) path_ = path + endpoint;
    else path_ = path + "/v1" + endpoint;
}

std::string OpenAiTranscriber::wav(const DecodedAudio& audio) {
    // Each 16-bit mono sample takes two bytes. One second at 16 kHz is 32000 data bytes after a
    // 44-byte header, so the RIFF size field, which leaves out its first 8 bytes, is 32036.
    const auto dataBytes = std::uint32_t(audio.samples.size() * sizeof(std::int16_t));
    std::string file;
    file.reserve(44 + dataBytes);
    file += "RIFF";
    putLittleEndian(file, 36 + dataBytes, 4);
    file += "WAVEfmt ";
    putLittleEndian(file, 16, 4);                              // format chunk size
    putLittleEndian(file, 1, 2);                               // PCM
    putLittleEndian(file, 1, 2);                               // mono
    putLittleEndian(file, DecodedAudio::sampleRate, 4);
    putLittleEndian(file, DecodedAudio::sampleRate * 2, 4);    // bytes per second
    putLittleEndian(file, 2, 2);                               // bytes per frame
    putLittleEndian(file, 16, 2);                              // bits per sample
    file += "data";
    putLittleEndian(file, dataBytes, 4);
    // The cast keeps the two's-complement bits, so -1 is written as ff ff.
    for (const auto sample : audio.samples) putLittleEndian(file, std::uint16_t(sample), 2);
    return file;
}

// Prefers error.message, or an error given as a string, from a JSON body; otherwise it uses the
// raw body.
std::string OpenAiTranscriber::serverSays(const std::string& body) const {
    std::string message = body;
    if (const auto json = QJsonDocument::fromJson(QByteArray::fromStdString(body)); json.isObject()) {
        const QJsonValue error = json.object().value("error");
        if (error.isObject()) message = error.toObject().value("message").toString().toStdString();
        else if (error.isString()) message = error.toString().toStdString();
    }
    if (!key_.empty()) {
        // Every occurrence of the key is masked before the text can reach a reason or a log.
        for (auto at = message.find(key_); at != std::string::npos; at = message.find(key_, at))
            message.replace(at, key_.size(), "[key]");
    }
    for (auto& c : message) {
        // Control characters become spaces, so the text stays on one line.
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    if (message.size() > longestServerMessage) message = message.substr(0, longestServerMessage) + "…";
    // Empty text gives nothing; otherwise the ": " prefix lets callers append the result directly.
    return message.empty() ? std::string() : ": " + message;
}

Transcription OpenAiTranscriber::answer(int status, const std::string& contentType, const std::string& body) const {
    const std::string code = "the recognition server answered " + std::to_string(status);
    // A refused key, or an unknown endpoint or model, is reported as unavailable. 429 and 503 are
    // reported as busy. Any other status outside 200–299 is a plain failure.
    if (status == 401 || status == 403) return Transcription::unavailable(code + ", refusing the key" + serverSays(body));
    if (status == 404) return Transcription::unavailable(code + ", not knowing the endpoint or model" + serverSays(body));
    if (status == 429 || status == 503) return Transcription::busy(code + serverSays(body));
    if (status < 200 || status > 299) return Transcription::failure(code + serverSays(body));

    std::string text;
    std::vector<TimedText> segments;
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    // A success must be a JSON object with a string text, and a missing text field is itself a
    // failure. Segments lacking a numeric start and end are skipped.
    if (document.isObject()) {
        const QJsonObject object = document.object();
        if (!object.value("text").isString()) return Transcription::failure("the recognition server's answer holds no text");
        text = object.value("text").toString().toStdString();
        for (const auto& value : object.value("segments").toArray()) {
            const QJsonObject segment = value.toObject();
            if (!segment.value("start").isDouble() || !segment.value("end").isDouble()) continue;
            segments.push_back({segment.value("start").toDouble(), segment.value("end").toDouble(),
                                segment.value("text").toString().toStdString()});
        }
    } else if (contentType.rfind("text/plain", 0) == 0) {
        text = body; // a server that ignores response_format
    } else {
        return Transcription::failure("the recognition server's answer is not JSON");
    }
    // Text that cleans up to nothing counts as no speech.
    text = cleanUpText(text);
    if (text.empty()) return Transcription::noSpeech();
    return Transcription::of(text, std::move(segments));
}

Transcription OpenAiTranscriber::transcribe(const DecodedAudio& audio, const Cutoff& cutoff) {
    // An unusable address or silent audio is answered without sending any request.
    if (!available()) return Transcription::unavailable(problem_);
    if (audio.isSilent()) return Transcription::noSpeech();
    // The time left is measured once and then used for the message and for every timeout.
    const double seconds = std::chrono::duration<double>(cutoff.deadline - Cutoff::Clock::now()).count();
    const std::string tooSlow = "the recognition server did not answer within " + wholeSeconds(seconds) + " s";
    if (cutoff.passed()) return Transcription::failure(tooSlow);

    httplib::Client client(origin_);
    // Each timeout is at least 1 ms, so a deadline already reached never gives zero or a negative
    // value.
    const auto asTimeout = [](double limit) {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(std::max(limit, 0.001)));
    };
    client.set_connection_timeout(asTimeout(std::min(seconds, longestConnect)));
    client.set_read_timeout(asTimeout(seconds));
    client.set_write_timeout(asTimeout(seconds));
    httplib::Headers headers{{"Accept", "application/json"}};
    if (!key_.empty()) headers.emplace("Authorization", "Bearer " + key_);
    const httplib::MultipartFormDataItems form{
        {"file", wav(audio), "audio.wav", "audio/wav"},
        {"model", model_, "", ""},
        {"response_format", "verbose_json", "", ""},
    };

    // The socket timeouts bound each wait; this bounds the whole exchange
    // (a server may trickle its answer), and ends it when the service stops.
    std::mutex mutex;
    std::condition_variable_any over;
    // A service stop aborts the request from whichever thread requests the stop.
    std::stop_callback stopping(cutoff.stop, [&client] { client.stop(); });
    // The watchdog sleeps until the deadline or until its own token is stopped. It stops the
    // client only when the deadline came first.
    std::jthread watchdog([&](std::stop_token finished) {
        std::unique_lock lock(mutex);
        over.wait_until(lock, finished, cutoff.deadline, [] { return false; });
        if (!finished.stop_requested()) client.stop();
    });
    const auto result = client.Post(path_, headers, form);
    // The watchdog is stopped and joined before the result is used, so it can no longer touch
    // client afterwards.
    watchdog.request_stop();
    watchdog.join();

    if (!result) {
        // An aborted request shows up as a transport error, so the stop and the deadline are
        // checked before the error code.
        if (cutoff.stop.stop_requested()) return Transcription::failure("the service is stopping");
        if (Cutoff::Clock::now() >= cutoff.deadline) return Transcription::failure(tooSlow);
        switch (result.error()) {
        case httplib::Error::Connection:
            return Transcription::unavailable("the recognition server at " + origin_ + " cannot be reached");
        case httplib::Error::SSLConnection:
        case httplib::Error::SSLServerVerification:
            return Transcription::unavailable("the recognition server at " + origin_ + " failed the TLS check");
        default:
            return Transcription::failure("the connection to the recognition server broke (" + httplib::to_string(result.error()) + ")");
        }
    }
    // Only the status, the Content-Type and the body feed the outcome.
    return answer(result->status, result->get_header_value("Content-Type"), result->body);
}

} // namespace tandemo::service
