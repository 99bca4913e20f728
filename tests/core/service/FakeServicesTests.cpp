// The scripted service clients that controller tests depend on behave like the
// real ones where it matters: answers in order, progress posted, answers held.
#include "core/foundation/Async.h"
#include "fakes/FakeDictationService.h"
#include "fakes/FakeMeetingUploadService.h"
#include "fakes/VirtualClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tandemo;
using ::testing::ElementsAre;

namespace {

// Writes the outcome into the caller's optional, so a test can tell whether the call finished
// inside startTask or is still held.
QCoro::Task<> dictateInto(DictationService* service, std::optional<DictationOutcome>* outcome) {
    *outcome = co_await service->upload("cookie", QUuid::createUuid(), "audio");
}

// The progress callback appends every reported fraction in order, so tests can compare the full
// sequence.
QCoro::Task<> uploadInto(MeetingUploadService* service, PendingMeeting meeting, std::vector<double>* progress,
                         std::optional<MeetingUploadOutcome>* outcome) {
    *outcome = co_await service->upload("cookie", std::move(meeting), [progress](double f) { progress->push_back(f); });
}

TEST(FakeDictationService, AnswersInOrderAndHoldsAnswersUntilReleased) {
    fakes::FakeDictationService service;
    service.outcomes.push_back(DictationError::network("Connection refused"));
    // Held answers keep the fake's reply waiting until release(), although the call itself is
    // recorded at once.
    service.answers.held = true;

    std::optional<DictationOutcome> first;
    startTask(dictateInto(&service, &first));
    EXPECT_FALSE(first.has_value());
    ASSERT_EQ(service.calls.size(), 1u);
    EXPECT_EQ(service.calls[0].audio, "audio");

    service.answers.release();
    EXPECT_EQ(first, DictationOutcome(DictationError::network("Connection refused")));
    std::optional<DictationOutcome> second;
    startTask(dictateInto(&service, &second));
    // With the queued outcome used up, the fake's default success, with the text "Hello.", is what
    // the second call returns.
    ASSERT_TRUE(second && std::holds_alternative<DictationResult>(*second));
    EXPECT_EQ(std::get<DictationResult>(*second).text, "Hello.");
}

TEST(FakeMeetingUploadService, PostsScriptedProgressAndAnswersTheOutcome) {
    fakes::VirtualClock clock;
    fakes::FakeMeetingUploadService service(clock);
    // The script reports 0.5 and then 0.25, then ends with a signed-out error.
    service.scripts.push_back({{0.5, 0.25}, MeetingUploadError::signedOut()});
    const PendingMeeting meeting{QUuid::createUuid(), "t", clock.now(), 1, std::nullopt};

    std::vector<double> progress;
    std::optional<MeetingUploadOutcome> outcome;
    startTask(uploadInto(&service, meeting, &progress, &outcome));
    EXPECT_EQ(outcome, MeetingUploadOutcome(MeetingUploadError::signedOut()));
    EXPECT_TRUE(progress.empty()) << "reports arrive as posted work, after the outcome";
    // Running the virtual clock's due work delivers the progress reports that were posted.
    clock.runDue();
    EXPECT_THAT(progress, ElementsAre(0.5, 0.25));

    // No script is left, so the fake's default answer, job "job-2", is checked; progress and
    // outcome are reused from the first call.
    startTask(uploadInto(&service, meeting, &progress, &outcome));
    EXPECT_EQ(outcome, MeetingUploadOutcome(UploadedMeeting{"job-2"}));
    EXPECT_EQ(service.calls.size(), 2u);
    EXPECT_EQ(service.calls[1].meeting, meeting);
}

} // namespace
