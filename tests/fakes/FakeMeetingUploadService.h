#pragma once

#include "core/service/MeetingUploadService.h"
#include "fakes/HeldAnswers.h"
#include "platform/Clock.h"

#include <deque>
#include <vector>

namespace tandemo::fakes {

// The meeting upload, scripted: each attempt takes the next script, posts its
// progress reports to the scheduler (as the real uploader does) and answers its
// outcome; with no script left an attempt succeeds with job "job-<n>".
class FakeMeetingUploadService final : public MeetingUploadService {
public:
    struct Script {
        std::vector<double> progress;
        MeetingUploadOutcome outcome;
    };
    struct Call {
        QString cookie;
        PendingMeeting meeting;
    };

    explicit FakeMeetingUploadService(Scheduler& scheduler) : m_scheduler(scheduler) {}

    std::deque<Script> scripts;
    std::vector<Call> calls;
    HeldAnswers answers;

    QCoro::Task<MeetingUploadOutcome> upload(QString cookie, PendingMeeting meeting, Progress progress) override {
        calls.push_back({std::move(cookie), std::move(meeting)});
        const std::size_t attempt = calls.size();
        co_await answers.wait();
        Script script{{1.0}, UploadedMeeting{QStringLiteral("job-%1").arg(attempt)}};
        if (!scripts.empty()) {
            script = std::move(scripts.front());
            scripts.pop_front();
        }
        for (double fraction : script.progress)
            m_scheduler.post([progress, fraction] {
                if (progress) progress(fraction);
            });
        co_return script.outcome;
    }

private:
    Scheduler& m_scheduler;
};

} // namespace tandemo::fakes
