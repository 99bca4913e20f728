#include "WebPages.h"

#include "HttpSupport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tandemo::service {
namespace {

using http::escapeHtml;

constexpr const char* sessionCookieAttributes = "; Path=/; HttpOnly; SameSite=Lax";

std::string page(const std::string& title, const std::string& body) {
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" + escapeHtml(title) + "</title><style>"
           "body{font:15px/1.5 system-ui,sans-serif;max-width:46rem;margin:2rem auto;padding:0 1rem;color:#1d1d1f}"
           "h1{font-size:1.6rem}h2{font-size:1.15rem;margin-top:2rem}"
           "table{border-collapse:collapse;width:100%}td,th{text-align:left;padding:.3rem .5rem;border-bottom:1px solid #ddd}"
           "ul.plain{list-style:none;padding:0}ul.plain li{margin:.35rem 0}.muted{color:#6e6e73}.problem{color:#b00020}"
           "button,input[type=submit]{font:inherit;padding:.3rem .9rem}"
           "</style></head><body>\n" + body + "\n</body></html>\n";
}

void sendPage(httplib::Response& response, int status, const std::string& title, const std::string& body) {
    response.status = status;
    response.set_content(page(title, body), "text/html; charset=utf-8");
}

std::string humanSize(std::int64_t bytes) {
    char text[32];
    if (bytes >= 1 << 20) std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1 << 20));
    else if (bytes >= 1 << 10) std::snprintf(text, sizeof text, "%.1f kB", double(bytes) / (1 << 10));
    else std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
    return text;
}

bool plausibleEmail(const std::string& email) {
    const auto at = email.find('@');
    return email.size() <= 254 && at != std::string::npos && at > 0 && at + 1 < email.size() &&
           email.find_first_of(" \t\r\n<>\"") == std::string::npos;
}

std::string csvField(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

} // namespace

WebPages::WebPages(const ServiceOptions& options, Storage& storage) : options_(options), storage_(storage) {}

void WebPages::signInPage(httplib::Response& response, int status, const std::string& problem) {
    std::string body = "<h1>Sign in to Tandemo</h1>\n";
    if (!problem.empty()) body += "<p class=\"problem\">" + escapeHtml(problem) + "</p>\n";
    body += "<form method=\"post\" action=\"/signin\">"
            "<label>Email <input type=\"email\" name=\"email\" required autofocus></label> "
            "<input type=\"submit\" value=\"Sign in\"></form>\n"
            "<p class=\"muted\">This is a local service: a new email address gets a new account.</p>";
    sendPage(response, status, "Sign in — Tandemo", body);
}

void WebPages::home(const std::optional<Account>& account, httplib::Response& response) {
    if (!account) return signInPage(response, 200, {});

    std::string body = "<h1>Tandemo</h1>\n<p>Signed in as <strong>" + escapeHtml(account->email) +
                       "</strong>.</p>\n<form method=\"post\" action=\"/signout\"><input type=\"submit\" value=\"Sign out\"></form>\n";

    body += "<h2>Dictations</h2>\n";
    const auto dictations = storage_.dictations(account->id);
    if (dictations.empty()) body += "<p class=\"muted\">No dictations yet.</p>\n";
    else {
        body += "<ul id=\"dictations\">";
        for (const auto& dictation : dictations) body += "<li>" + escapeHtml(dictation.text) + "</li>";
        body += "</ul>\n";
    }

    body += "<h2>Meetings</h2>\n";
    const auto meetings = storage_.meetings(account->id);
    if (meetings.empty()) body += "<p class=\"muted\">No meetings yet.</p>\n";
    else {
        body += "<table id=\"meetings\"><tr><th>Title</th><th>Size</th><th>State</th></tr>";
        for (const auto& meeting : meetings)
            body += "<tr><td>" + escapeHtml(meeting.title) + "</td><td>" + humanSize(meeting.size) + "</td><td>" +
                    escapeHtml(meeting.state) + "</td></tr>";
        body += "</table>\n";
    }

    body += R"html(<h2>More</h2>
<ul class="plain">
<li><a href="/download/meetings.csv">Download the meeting list</a> (a file)</li>
<li><a href="/download/notes.txt">Download your dictations as notes</a> (a text page sent as an attachment)</li>
<li><a href="/help" target="_blank">Help</a> (opens in a new window)</li>
<li><a href="https://example.org/tandemo">Tandemo on the web</a></li>
<li><a href="https://example.com/" target="_blank">Partner site</a> (another host, new window)</li>
<li><a href="mailto:support@example.org">Write to support</a></li>
<li><a href="/microphone">Check your microphone</a></li>
<li><button type="button" id="alert" onclick="alert('Tandemo says hello.')">Show an alert</button>
    <button type="button" id="confirm" onclick="document.getElementById('answer').textContent = confirm('Keep this meeting?') ? 'Kept.' : 'Not kept.'">Ask to confirm</button>
    <span id="answer"></span></li>
<li><label>Attach a file <input type="file" id="file" onchange="document.getElementById('chosen').textContent = this.files.length ? this.files[0].name : ''"></label>
    <span id="chosen"></span></li>
</ul>)html";
    sendPage(response, 200, "Tandemo", body);
}

void WebPages::signIn(httplib::Response& response, std::string_view form) {
    std::string email = http::formField(form, "email");
    while (!email.empty() && std::isspace(static_cast<unsigned char>(email.back()))) email.pop_back();
    while (!email.empty() && std::isspace(static_cast<unsigned char>(email.front()))) email.erase(0, 1);
    std::transform(email.begin(), email.end(), email.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (!plausibleEmail(email)) return signInPage(response, 400, "Enter an email address.");
    const Account account = storage_.accountForEmail(email);
    const std::string token = storage_.createSession(account.id, std::int64_t(options_.sessionDays) * 24 * 3600);
    response.set_header("Set-Cookie", "session=" + token + sessionCookieAttributes);
    response.set_redirect("/", 303);
}

void WebPages::signOut(const httplib::Request& request, httplib::Response& response) {
    const std::string token = http::cookieValue(request, "session");
    if (!token.empty()) storage_.deleteSession(token);
    response.set_header("Set-Cookie", std::string("session=") + sessionCookieAttributes +
                                          "; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
    response.set_redirect("/", 303);
}

void WebPages::notesDownload(const Account& account, httplib::Response& response) {
    std::string notes;
    for (const auto& dictation : storage_.dictations(account.id)) notes += dictation.text + "\n";
    response.set_header("Content-Disposition", "attachment; filename=\"notes.txt\"");
    response.set_content(notes, "text/plain; charset=utf-8");
}

void WebPages::meetingsDownload(const Account& account, httplib::Response& response) {
    std::string csv = "title,size,state\n";
    for (const auto& meeting : storage_.meetings(account.id))
        csv += csvField(meeting.title) + "," + std::to_string(meeting.size) + "," + csvField(meeting.state) + "\n";
    response.set_header("Content-Disposition", "attachment; filename=\"meetings.csv\"");
    response.set_content(csv, "text/csv; charset=utf-8");
}

void WebPages::help(httplib::Response& response) {
    sendPage(response, 200, "Help — Tandemo",
             "<h1>Help</h1><p>Hold the dictation key, speak, let go: the text appears where your cursor is. "
             "Meetings you record are sent here and listed on your <a href=\"/\">home page</a>.</p>");
}

void WebPages::microphone(httplib::Response& response) {
    sendPage(response, 200, "Microphone — Tandemo", R"html(<h1>Microphone check</h1>
<p id="state">Asking for the microphone…</p>
<p><a href="/">Back</a></p>
<script>
navigator.mediaDevices.getUserMedia({audio: true})
  .then(function (stream) {
    document.getElementById('state').textContent = 'Microphone ready.';
    stream.getTracks().forEach(function (track) { track.stop(); });
  })
  .catch(function (error) { document.getElementById('state').textContent = 'No microphone: ' + error.name; });
</script>)html");
}

} // namespace tandemo::service
