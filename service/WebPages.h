#pragma once

#include "ServiceOptions.h"
#include "Storage.h"

#include <httplib.h>

#include <optional>

namespace tandemo::service {

// The web application: sign-in, sign-out, the account's dictations and
// meetings, and a page of things a hosting window must handle (downloads,
// links leaving the service, dialogs, file input, microphone).
class WebPages {
public:
    WebPages(const ServiceOptions& options, Storage& storage);

    void home(const std::optional<Account>& account, httplib::Response& response);
    void signIn(httplib::Response& response, std::string_view form);
    void signOut(const httplib::Request& request, httplib::Response& response);
    void notesDownload(const Account& account, httplib::Response& response);
    void meetingsDownload(const Account& account, httplib::Response& response);
    void help(httplib::Response& response);
    void microphone(httplib::Response& response);

private:
    void signInPage(httplib::Response& response, int status, const std::string& problem);

    const ServiceOptions& options_;
    Storage& storage_;
};

} // namespace tandemo::service
