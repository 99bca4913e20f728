#pragma once

#include "core/service/DictationAPI.h"
#include "fakes/HeldAnswers.h"

#include <deque>
#include <vector>

namespace tandemo::fakes {

// The dictation endpoint, scripted: answers the queued outcomes in order, and
// "Hello." once the queue is empty. Records every request.
class FakeDictationService final : public DictationService {
public:
    struct Call {
        QString cookie;
        QUuid id;
        QByteArray audio;
    };

    std::deque<DictationOutcome> outcomes;
    std::vector<Call> calls;
    HeldAnswers answers;

    QCoro::Task<DictationOutcome> upload(QString cookie, QUuid id, QByteArray audio) override {
        calls.push_back({std::move(cookie), id, std::move(audio)});
        co_await answers.wait();
        if (outcomes.empty()) co_return DictationResult{QUuid::createUuid().toString(QUuid::WithoutBraces), "Hello.", 1, 1.0};
        DictationOutcome next = std::move(outcomes.front());
        outcomes.pop_front();
        co_return next;
    }
};

} // namespace tandemo::fakes
