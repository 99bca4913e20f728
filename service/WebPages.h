#pragma once

#include "ServiceOptions.h"
#include "Storage.h"

#include <httplib.h>

#include <optional>

namespace tandemo::service {

class MeetingJobs;

// The web application: sign-in, sign-out, the account's dictations and
// meetings, a meeting's transcript and its downloads. Pages showing a job at
// work reload their content every 2 s until it is over; others ask /changes
// every 5 s whether their content changed (a meeting arrived, a dictation
// was made elsewhere) and reload it when it did. With --test-mode the
// home page also lists things a hosting window must handle (attachments,
// links leaving the service, dialogs, a file input, the microphone).
class WebPages {
public:
    WebPages(const ServiceOptions& options, Storage& storage, MeetingJobs& jobs);

    void home(const std::optional<Account>& account, httplib::Response& response);
    void signIn(httplib::Response& response, std::string_view form);
    void signOut(const httplib::Request& request, httplib::Response& response);
    void meeting(const Account& account, const std::string& jobId, httplib::Response& response);
    // `format` is "txt", "srt" or "vtt".
    void transcriptDownload(const Account& account, const std::string& jobId, const std::string& format,
                            httplib::Response& response);
    void retryMeeting(const Account& account, const std::string& jobId, httplib::Response& response);
    // {"stamp"} of the content of the page at `path` ("/" or "/meetings/JOB").
    void changes(const Account& account, const std::string& path, httplib::Response& response);
    void notesDownload(const Account& account, httplib::Response& response);
    void meetingsDownload(const Account& account, httplib::Response& response);
    void help(httplib::Response& response);
    void microphone(httplib::Response& response);

private:
    void signInPage(httplib::Response& response, int status, const std::string& problem);
    // The content of the home page; `active` tells whether a meeting is under way.
    std::string homeContent(const Account& account, bool& active);
    std::string meetingContent(const MeetingJob& job);
    // The account's job, or a 404 page when there is none (another
    // account's job is as unknown as one that never existed).
    std::optional<MeetingJob> ownJob(const Account& account, const std::string& jobId, httplib::Response& response);

    const ServiceOptions& options_;
    Storage& storage_;
    MeetingJobs& jobs_;
};

} // namespace tandemo::service
