// libFuzzer target: the service's answers to a dictation and to each upload
// request, as status and body pairs (and failures below HTTP). Whatever comes
// back, reading it ends without fault and keeps the promises the callers rely
// on: success only from a 2xx status, sign-in only after 401, an offset
// conflict only from a 409, a refusal for good only for the statuses that say
// so, and always a text to show.
#include "FuzzSupport.h"

#include "core/service/DictationAPI.h"
#include "core/service/MeetingUploader.h"
#include "core/service/ServiceRequest.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace tandemo;
using tandemo::fuzz::require;

namespace {

ServiceAnswer answerFrom(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0: return transportFailure(QString::fromStdString(input.ConsumeRandomLengthString(64)));
    case 1: return noResponse();
    default: break;
    }
    // Mostly statuses the service uses; any three-digit one now and then.
    static constexpr int usual[] = {200, 201, 204, 400, 401, 402, 404, 408, 409, 413, 415, 422, 429, 500, 502, 503, 504};
    const int status = input.ConsumeBool() ? usual[input.ConsumeIntegralInRange<std::size_t>(0, std::size(usual) - 1)]
                                           : input.ConsumeIntegralInRange(100, 999);
    const std::string body = input.ConsumeRemainingBytesAsString();
    return answerWithStatus(status, QByteArray::fromStdString(body));
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

void checkDictation(const ServiceAnswer& answer) {
    const DictationOutcome outcome = DictationAPI::interpret(answer);
    if (std::holds_alternative<DictationResult>(outcome)) {
        require(answer.kind == ServiceAnswer::Kind::success, "a transcription comes only from a 2xx answer");
        return;
    }
    const DictationError& error = std::get<DictationError>(outcome);
    require((error.kind == DictationError::Kind::signedOut) == (answer.kind == ServiceAnswer::Kind::signedOut),
            "a dictation asks for sign-in exactly after 401");
    require(!error.userMessage().isEmpty(), "a failed dictation always has a text for the pill");
    if (error.kind == DictationError::Kind::server && answer.status >= 500)
        require(error.retryable, "a take refused by a failing service is kept for a retry");
}

void checkUpload(const ServiceAnswer& answer) {
    const MeetingUploader::Reply reply = MeetingUploader::interpret(answer);
    if (std::holds_alternative<QJsonObject>(reply)) {
        require(answer.kind == ServiceAnswer::Kind::success && isSuccess(answer.status),
                "an upload step succeeds only with a 2xx answer");
    } else if (const auto* mismatch = std::get_if<OffsetMismatch>(&reply)) {
        require(answer.status == 409, "an offset conflict comes only from a 409");
        require(!mismatch->description().isEmpty(), "an offset conflict has a text");
    } else {
        const MeetingUploadError& error = std::get<MeetingUploadError>(reply);
        require((error.kind == MeetingUploadError::Kind::signedOut) == (answer.kind == ServiceAnswer::Kind::signedOut),
                "an upload asks for sign-in exactly after 401");
        if (error.kind == MeetingUploadError::Kind::server) {
            require(!error.message.isEmpty(), "a refused upload has a text to show");
            const bool final = answer.status == 400 || answer.status == 404 || answer.status == 413 || answer.status == 415;
            require(error.retryable == !final, "only 400, 404, 413 and 415 give a recording up for good");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const ServiceAnswer answer = answerFrom(input);
    checkDictation(answer);
    checkUpload(answer);
    return 0;
}
