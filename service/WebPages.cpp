/*
 * Renders the service's HTML pages and downloads: sign-in, the home page listing meetings and
 * dictations, a meeting's page with its transcript, transcript and list downloads, and the sign-in
 * and sign-out handlers. Pages read from `Storage`, and a retry hands the job back to
 * `MeetingJobs`. Each page's body comes from a content function wrapped by `mainElement`, which
 * stamps it with a hash. The embedded script polls `/changes`, where `changes` rebuilds the same
 * content for the same path and returns its stamp, and the script reloads when the stamps differ.
 * While a job is active, the page instead reloads every 2 s. Meeting routes go through `ownJob`,
 * which answers 404 for jobs of other accounts.
 */
#include "WebPages.h"

#include "HttpSupport.h"
#include "MeetingJobs.h"
#include "Transcript.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace tandemo::service {
namespace {

using http::escapeHtml;

// Sign-in and sign-out both use these attributes, so the clearing cookie matches the same path.
// HttpOnly keeps the token out of page scripts.
constexpr const char* sessionCookieAttributes = "; Path=/; HttpOnly; SameSite=Lax";

// Inlined into every page by `page`, so no page needs a separate stylesheet request.
constexpr const char* style = R"css(
:root{--ink:#1d1d1f;--muted:#6e6e73;--line:#e3e3e8;--accent:#0a5fcc;--paper:#fff;--ground:#f6f6f8;--ok:#17703a;--bad:#b00020}
*{box-sizing:border-box}
body{font:15px/1.55 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;margin:0;color:var(--ink);background:var(--ground)}
a{color:var(--accent)}
header.bar{display:flex;align-items:center;gap:1rem;padding:.6rem 1.2rem;background:var(--paper);border-bottom:1px solid var(--line)}
header.bar .brand{font-weight:650;font-size:1.1rem;color:var(--ink);text-decoration:none;margin-right:auto}
header.bar .who{color:var(--muted);font-size:.9rem}
header.bar form{margin:0}
main{max-width:52rem;margin:0 auto;padding:1rem 1.2rem 3rem}
h1{font-size:1.5rem;margin:.8rem 0 .3rem;overflow-wrap:anywhere}
h2{font-size:1.1rem;margin:2rem 0 .6rem;display:flex;align-items:baseline;gap:1rem}
h2 a{font-size:.85rem;font-weight:400}
table{border-collapse:collapse;width:100%;background:var(--paper);border:1px solid var(--line);border-radius:8px;overflow:hidden}
th,td{text-align:left;padding:.5rem .75rem;border-bottom:1px solid var(--line);vertical-align:top}
th{font-weight:600;color:var(--muted);font-size:.8rem;text-transform:uppercase;letter-spacing:.03em}
tr:last-child td{border-bottom:none}
td.title{overflow-wrap:anywhere}
.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
.state{display:inline-block;padding:0 .55rem;border-radius:1rem;font-size:.8rem;white-space:nowrap;background:#ececf1;color:var(--muted)}
.state.transcribing{background:#e6efff;color:var(--accent)}
.state.done{background:#e4f4ea;color:var(--ok)}
.state.failed{background:#fde9ec;color:var(--bad)}
ul.dictations{list-style:none;margin:0;padding:0}
.dictation{background:var(--paper);border:1px solid var(--line);border-radius:8px;padding:.6rem .9rem;margin:0 0 .5rem}
.dictation .text{margin:0 0 .25rem;white-space:pre-wrap;overflow-wrap:anywhere}
.meta{color:var(--muted);font-size:.85rem;display:flex;flex-wrap:wrap;gap:.4rem .9rem;align-items:center;margin:.2rem 0}
button,input[type=submit]{font:inherit;font-size:.85rem;padding:.2rem .8rem;border:1px solid var(--line);border-radius:6px;background:var(--paper);color:var(--ink);cursor:pointer}
button:hover,input[type=submit]:hover{border-color:var(--muted)}
.muted{color:var(--muted)}
.problem{color:var(--bad)}
.notice{background:var(--paper);border:1px solid var(--line);border-radius:8px;padding:.7rem .9rem}
progress{width:14rem;vertical-align:middle}
.downloads{display:flex;flex-wrap:wrap;gap:.5rem 1rem;align-items:center}
.transcript{background:var(--paper);border:1px solid var(--line);border-radius:8px;padding:.4rem 1.1rem;margin-top:1rem}
.transcript .paragraph{display:grid;grid-template-columns:4.2rem 1fr;gap:.8rem;margin:.8rem 0}
.transcript .at{color:var(--muted);font-size:.85rem;font-variant-numeric:tabular-nums;padding-top:.12rem}
.transcript p{margin:0}
form.signin{display:flex;flex-wrap:wrap;gap:.6rem;align-items:center;margin:1rem 0}
form.signin input[type=email]{font:inherit;padding:.3rem .5rem;border:1px solid var(--line);border-radius:6px;min-width:16rem}
ul.plain{list-style:none;padding:0}ul.plain li{margin:.35rem 0}
)css";

// Shows local times, keeps a page's content current (every 2 s while a job
// is at work, else when /changes says it changed), and copies a dictation's text.
constexpr const char* script = R"js(<script>
(function () {
  function localTimes(root) {
    root.querySelectorAll('time[data-local]').forEach(function (element) {
      var date = new Date(element.dateTime);
      if (!isNaN(date)) element.textContent = date.toLocaleString([], {dateStyle: 'medium', timeStyle: 'short'});
    });
  }
  function reload(main) {
    return fetch(location.href, {credentials: 'same-origin', cache: 'no-store'})
      .then(function (reply) { return reply.ok ? reply.text() : null; })
      .then(function (html) {
        var fresh = html && new DOMParser().parseFromString(html, 'text/html').querySelector('main[data-stamp]');
        if (fresh) { localTimes(fresh); main.replaceWith(fresh); }
      });
  }
  function refresh() {
    var main = document.querySelector('main[data-stamp]');
    if (!main) return;
    var next = main.hasAttribute('data-refresh')
      ? reload(main)
      : fetch('/changes?path=' + encodeURIComponent(location.pathname), {credentials: 'same-origin', cache: 'no-store'})
          .then(function (reply) { return reply.ok ? reply.json() : null; })
          .then(function (changes) { if (changes && changes.stamp !== main.dataset.stamp) return reload(main); });
    next.catch(function () {}).then(function () {
      var now = document.querySelector('main[data-stamp]');
      setTimeout(refresh, now && now.hasAttribute('data-refresh') ? 2000 : 5000);
    });
  }
  function copyByHand(text) {
    var area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.appendChild(area);
    area.select();
    document.execCommand('copy');
    area.remove();
  }
  function copy(text) {
    if (navigator.clipboard && navigator.clipboard.writeText)
      return navigator.clipboard.writeText(text).catch(function () { copyByHand(text); });
    copyByHand(text);
    return Promise.resolve();
  }
  document.addEventListener('click', function (event) {
    var button = event.target.closest('button.copy');
    if (!button) return;
    copy(button.closest('.dictation').querySelector('.text').textContent).then(function () {
      button.textContent = 'Copied';
      setTimeout(function () { button.textContent = 'Copy'; }, 1500);
    });
  });
  localTimes(document);
  var main = document.querySelector('main[data-stamp]');
  setTimeout(refresh, main && main.hasAttribute('data-refresh') ? 2000 : 5000);
})();
</script>)js";

// Only the title is escaped here; `body` goes in as it is, so callers must escape any user text
// they put into it. Every page carries the style and the polling script.
std::string page(const std::string& title, const std::string& body) {
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" + escapeHtml(title) + "</title><style>" + style + "</style></head><body>\n" + body + "\n" +
           script + "\n</body></html>\n";
}

void sendPage(httplib::Response& response, int status, const std::string& title, const std::string& body) {
    response.status = status;
    response.set_content(page(title, body), "text/html; charset=utf-8");
}

// The email address is escaped. Sign-out is a POST form rather than a link.
std::string header(const Account& account) {
    return "<header class=\"bar\"><a class=\"brand\" href=\"/\">Tandemo</a><span class=\"who\">Signed in as <strong>" +
           escapeHtml(account.email) +
           "</strong></span><form method=\"post\" action=\"/signout\"><input type=\"submit\" value=\"Sign out\"></form></header>\n";
}

// Thresholds are binary: 1572864 bytes shows "1.5 MB", 2047 bytes "2.0 kB", and 1023 bytes "1023
// bytes".
std::string humanSize(std::int64_t bytes) {
    char text[32];
    if (bytes >= 1 << 20) std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1 << 20));
    else if (bytes >= 1 << 10) std::snprintf(text, sizeof text, "%.1f kB", double(bytes) / (1 << 10));
    else std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
    return text;
}

// "0:04", "12:34", "1:02:03"; a dash while unknown.
std::string length(double seconds) {
    // Zero or negative means the length is not known yet.
    if (seconds <= 0) return "—";
    // This rounds to the nearest second, unlike `transcript::clock`, which floors, and minutes are
    // unpadded: 59.6 s gives "1:00", 3723 s gives "1:02:03".
    const auto whole = std::llround(seconds);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

// A moment shown in UTC, and in the reader's own time zone once the page's script runs.
std::string timeElement(const QDateTime& moment) {
    if (!moment.isValid()) return "<span class=\"muted\">—</span>";
    const QDateTime utc = moment.toUTC();
    // The ISO form in `datetime` is what the script parses to show local time; the UTC text shows
    // until then, or for good without script.
    return "<time data-local datetime=\"" + escapeHtml(utc.toString(Qt::ISODate).toStdString()) + "\">" +
           escapeHtml(utc.toString("d MMM yyyy, HH:mm").toStdString()) + " UTC</time>";
}

// A string that does not parse gives an invalid date and so the dash.
std::string timeElement(const std::string& iso) { return timeElement(QDateTime::fromString(QString::fromStdString(iso), Qt::ISODate)); }

// A recording's file name without its extension.
std::string displayTitle(const std::string& filename) {
    const auto dot = filename.rfind('.');
    // An extension is at most four characters after the dot, and a leading dot is not one: ".env"
    // and "notes.backup" stay whole.
    if (dot == std::string::npos || dot == 0 || filename.size() - dot > 5) return filename;
    // Every character after the dot must be a letter or digit, so "talk.m4a" becomes "talk" while
    // "a.b-c" stays. A trailing dot has an empty extension and is stripped: "report." gives
    // "report".
    const bool extension = std::all_of(filename.begin() + std::ptrdiff_t(dot) + 1, filename.end(),
                                       [](unsigned char c) { return std::isalnum(c); });
    return extension ? filename.substr(0, dot) : filename;
}

bool isActive(const std::string& state) {
    // These are the states in which a page reloads every 2 s instead of polling for changes.
    return state == "uploading" || state == jobState::received || state == jobState::transcribing;
}

std::string stateBadge(const std::string& state, double progress) {
    std::string label = state;
    // Progress is a fraction: 0.426 shows "transcribing 43 %". The state also becomes a CSS class,
    // which picks the badge colour.
    if (state == jobState::transcribing) label += " " + std::to_string(std::lround(progress * 100)) + " %";
    return "<span class=\"state " + escapeHtml(state) + "\">" + escapeHtml(label) + "</span>";
}

// An attachment's header: a plain fallback name and the exact one (RFC 6266).
std::string attachment(const std::string& filename) {
    std::string plain;
    // The fallback name replaces each control byte, each byte of a multibyte character, quotes,
    // backslashes and slashes with '_'. "Café.txt" becomes "Caf__.txt", while `filename*` keeps
    // the exact name percent-encoded as UTF-8.
    for (const unsigned char c : filename) plain += (c < 0x20 || c >= 0x7f || c == '"' || c == '\\' || c == '/') ? '_' : char(c);
    const QByteArray exact = QUrl::toPercentEncoding(QString::fromStdString(filename));
    return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + exact.toStdString();
}

bool plausibleEmail(const std::string& email) {
    const auto at = email.find('@');
    // A shape check only: at most 254 characters, a first '@' that is neither first nor last, and
    // no whitespace, angle brackets or double quotes. "a@b" passes.
    return email.size() <= 254 && at != std::string::npos && at > 0 && at + 1 < email.size() &&
           email.find_first_of(" \t\r\n<>\"") == std::string::npos;
}

std::string csvField(const std::string& text) {
    std::string quoted = "\"";
    // Every field is quoted and inner quotes are doubled, so commas and newlines stay inside one
    // field.
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// What a page's content looks like now, in short: the page asks for it and
// reloads its content only when it changed.
std::string stamp(const std::string& content) {
    char text[24];
    // Equal content always gives an equal stamp, which is all that `changes` and the page need to
    // agree. Sixteen hex digits and the terminator fit the 24-byte buffer.
    std::snprintf(text, sizeof text, "%016zx", std::hash<std::string>{}(content));
    return text;
}

// A page's content: reloaded every 2 s while a job is at work (`active`),
// else once /changes says it changed.
std::string mainElement(const std::string& content, bool active, const std::string& attributes) {
    // The stamp covers `content` only, not the header or `attributes`, so it equals what `changes`
    // computes from the same content function. `attributes` goes in raw and must already be
    // escaped.
    return std::string("<main") + (active ? " data-refresh" : "") + " data-stamp=\"" + stamp(content) + "\"" +
           attributes + ">\n" + content + "</main>";
}

// Added to the home content only in test mode, so it is part of that page's stamp too.
constexpr const char* testWidgets = R"html(<h2>More</h2>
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

} // namespace

// Only references are kept, so `storage` and `jobs` must outlive this object.
WebPages::WebPages(const ServiceOptions& options, Storage& storage, MeetingJobs& jobs)
    : options_(options), storage_(storage), jobs_(jobs) {}

void WebPages::signInPage(httplib::Response& response, int status, const std::string& problem) {
    // This `main` has no `data-stamp`, so the page script finds nothing to poll on the sign-in
    // page.
    std::string body = "<main>\n<h1>Sign in to Tandemo</h1>\n";
    if (!problem.empty()) body += "<p class=\"problem\">" + escapeHtml(problem) + "</p>\n";
    body += "<form class=\"signin\" method=\"post\" action=\"/signin\">"
            "<label>Email <input type=\"email\" name=\"email\" required autofocus></label> "
            "<input type=\"submit\" value=\"Sign in\"></form>\n"
            "<p class=\"muted\">This is a local service: a new email address gets a new account.</p>\n</main>";
    sendPage(response, status, "Sign in — Tandemo", body);
}

std::string WebPages::homeContent(const Account& account, bool& active) {
    const auto meetings = storage_.meetings(account.id);
    // `active` is an out value for `home`; `changes` ignores it and only needs the content.
    active = std::any_of(meetings.begin(), meetings.end(), [](const auto& m) { return isActive(m.state); });
    std::string body = "<h2>Meetings</h2>\n";
    if (meetings.empty()) {
        body += "<p class=\"muted\">No meetings yet. Recordings sent from the Tandemo app appear here and are "
                "transcribed.</p>\n";
    } else {
        body += "<table id=\"meetings\"><thead><tr><th>Title</th><th>Date</th><th class=\"num\">Length</th>"
                "<th>State</th></tr></thead><tbody>\n";
        for (const auto& meeting : meetings) {
            const std::string title = escapeHtml(displayTitle(meeting.title));
            // Only job entries link to a meeting page; other entries show their title as plain
            // text.
            body += "<tr><td class=\"title\">" +
                    (meeting.isJob ? "<a href=\"/meetings/" + escapeHtml(meeting.id) + "\">" + title + "</a>" : title) +
                    "</td><td>" + timeElement(meeting.recordedAt) + "</td><td class=\"num\">" +
                    length(meeting.durationSeconds) + "</td><td>" + stateBadge(meeting.state, meeting.progress) +
                    "</td></tr>\n";
        }
        body += "</tbody></table>\n";
    }

    body += "<h2>Dictations";
    const auto dictations = storage_.dictations(account.id);
    // The download link appears only when there is something to download.
    if (!dictations.empty()) body += " <a href=\"/download/notes.txt\">Download as text</a>";
    body += "</h2>\n";
    if (dictations.empty()) body += "<p class=\"muted\">No dictations yet.</p>\n";
    else {
        body += "<ul class=\"dictations\" id=\"dictations\">\n";
        for (const auto& dictation : dictations) {
            // `createdAt` is read as seconds since the epoch in UTC.
            body += "<li class=\"dictation\"><p class=\"text\">" + escapeHtml(dictation.text) +
                    "</p><div class=\"meta\">" + timeElement(QDateTime::fromSecsSinceEpoch(dictation.createdAt, Qt::UTC)) +
                    "<span>" + length(dictation.durationSeconds) +
                    "</span><button type=\"button\" class=\"copy\">Copy</button></div></li>\n";
        }
        body += "</ul>\n";
    }
    if (options_.testMode) body += testWidgets;
    return body;
}

void WebPages::home(const std::optional<Account>& account, httplib::Response& response) {
    // A visitor who is not signed in gets the sign-in form at 200 on the home path, with no
    // redirect.
    if (!account) return signInPage(response, 200, {});
    bool active = false;
    const std::string content = homeContent(*account, active);
    // The header stays outside `main`, so a script reload swaps only the content and leaves the
    // header alone.
    sendPage(response, 200, "Tandemo", header(*account) + mainElement(content, active, {}));
}

std::optional<MeetingJob> WebPages::ownJob(const Account& account, const std::string& jobId, httplib::Response& response) {
    auto job = storage_.job(jobId);
    if (job && job->accountId == account.id) return job;
    // A missing job and another account's job get the same 404 page. The response is already
    // filled when this returns empty, so callers only need to return.
    sendPage(response, 404, "Not found — Tandemo",
             header(account) + "<main>\n<h1>No such meeting</h1>\n<p><a href=\"/\">Back to your recordings</a></p>\n</main>");
    return std::nullopt;
}

std::string WebPages::meetingContent(const MeetingJob& job) {
    const std::string base = "/meetings/" + escapeHtml(job.id);
    std::string body = "<p><a href=\"/\">← All recordings</a></p>\n<h1>" + escapeHtml(displayTitle(job.title)) +
                       "</h1>\n<p class=\"meta\">" + timeElement(job.recordedAt) + "<span>" + length(job.durationSeconds) +
                       "</span><span>" + humanSize(job.size) + "</span>" + stateBadge(job.state, job.progress) + "</p>\n";

    // Segments are shown whatever the state, so any stored segments appear while a job is still
    // transcribing or after it failed.
    const auto segments = storage_.segments(job.id);
    // An "uploading" job matches no branch and shows only its details and any segments.
    if (job.state == jobState::received) {
        body += "<p class=\"notice\">Waiting for its turn to be transcribed.</p>\n";
    } else if (job.state == jobState::transcribing) {
        const auto percent = std::to_string(std::lround(job.progress * 100));
        body += "<p class=\"notice\"><progress max=\"100\" value=\"" + percent + "\">" + percent +
                " %</progress> Transcribing… " + percent + " %</p>\n";
    } else if (job.state == jobState::failed) {
        body += "<div class=\"notice\"><p class=\"problem\" id=\"failure\">" + escapeHtml(job.failure) +
                "</p><form method=\"post\" action=\"" + base +
                "/retry\"><input type=\"submit\" value=\"Transcribe again\"></form></div>\n";
    } else if (job.state == jobState::done) {
        body += "<p class=\"downloads\">Download the transcript: <a href=\"" + base + "/transcript.txt\">Text</a>"
                "<a href=\"" + base + "/transcript.srt\">Subtitles (SRT)</a><a href=\"" + base +
                "/transcript.vtt\">WebVTT</a></p>\n";
        // A finished job with no segments found no speech; the downloads are still offered.
        if (segments.empty()) body += "<p class=\"notice muted\">No speech was heard in this recording.</p>\n";
    }
    if (!segments.empty()) {
        body += "<section class=\"transcript\" id=\"transcript\">\n";
        // Grouping uses the default 2 s pause, the same as the plain-text download.
        for (const auto& paragraph : transcript::paragraphs(segments)) {
            body += "<div class=\"paragraph\"><span class=\"at\">" + transcript::clock(paragraph.start) + "</span><p>";
            for (std::size_t i = 0; i < paragraph.segments.size(); ++i) {
                const auto& segment = paragraph.segments[i];
                // Hovering a segment shows its time range, such as "01:05–01:09".
                body += std::string(i ? " " : "") + "<span title=\"" + transcript::clock(segment.start) + "–" +
                        transcript::clock(segment.end) + "\">" + escapeHtml(segment.text) + "</span>";
            }
            body += "</p></div>\n";
        }
        body += "</section>\n";
    }
    return body;
}

void WebPages::meeting(const Account& account, const std::string& jobId, httplib::Response& response) {
    const auto job = ownJob(account, jobId, response);
    if (!job) return;
    // The title is not escaped here because `page` escapes it; `data-state` is escaped because
    // attributes go in raw.
    sendPage(response, 200, displayTitle(job->title) + " — Tandemo",
             header(account) + mainElement(meetingContent(*job), isActive(job->state), " data-state=\"" + escapeHtml(job->state) + "\""));
}

void WebPages::changes(const Account& account, const std::string& path, httplib::Response& response) {
    std::string content;
    static const std::string meetingPath = "/meetings/";
    // Each path must rebuild exactly the content its page shows, or the stamps never match and the
    // page reloads on every poll. "/meetings/abc" looks up job "abc".
    if (path == "/") {
        bool active = false;
        content = homeContent(account, active);
    } else if (path.rfind(meetingPath, 0) == 0) {
        const auto job = storage_.job(path.substr(meetingPath.size()));
        if (!job || job->accountId != account.id) return http::sendError(response, 404, "not_found", "No such page.");
        content = meetingContent(*job);
    } else {
        return http::sendError(response, 404, "not_found", "No such page.");
    }
    // The script compares this stamp with the page's `data-stamp` and reloads the content when
    // they differ.
    http::sendJson(response, 200, {{"stamp", QString::fromStdString(stamp(content))}});
}

void WebPages::transcriptDownload(const Account& account, const std::string& jobId, const std::string& format,
                                  httplib::Response& response) {
    const auto job = ownJob(account, jobId, response);
    if (!job) return;
    // A job that is not finished gets a 409 page with a link back instead of a partial file.
    if (job->state != jobState::done) {
        sendPage(response, 409, "Not ready — Tandemo",
                 header(account) + "<main>\n<h1>The transcript is not ready</h1>\n<p><a href=\"/meetings/" +
                     escapeHtml(job->id) + "\">Back to the meeting</a></p>\n</main>");
        return;
    }
    const std::string title = displayTitle(job->title);
    const auto segments = storage_.segments(job->id);
    // The name comes from the display title and the requested format: "talk.m4a" with "srt" gives
    // "talk.srt". A format other than srt or vtt still gets plain text, under the name built from
    // that format.
    response.set_header("Content-Disposition", attachment(title + "." + format));
    if (format == "srt") response.set_content(transcript::srt(segments), "application/x-subrip; charset=utf-8");
    else if (format == "vtt") response.set_content(transcript::vtt(segments), "text/vtt; charset=utf-8");
    else response.set_content(transcript::plainText(title, segments), "text/plain; charset=utf-8");
}

void WebPages::retryMeeting(const Account& account, const std::string& jobId, httplib::Response& response) {
    const auto job = ownJob(account, jobId, response);
    if (!job) return;
    // The job is resubmitted only when storage accepted the retry. The 303 makes the browser
    // follow with a GET either way.
    if (storage_.retryJob(account.id, job->id)) jobs_.submit(job->id);
    response.set_redirect("/meetings/" + job->id, 303);
}

void WebPages::signIn(httplib::Response& response, std::string_view form) {
    std::string email = http::formField(form, "email");
    while (!email.empty() && std::isspace(static_cast<unsigned char>(email.back()))) email.pop_back();
    while (!email.empty() && std::isspace(static_cast<unsigned char>(email.front()))) email.erase(0, 1);
    std::transform(email.begin(), email.end(), email.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (!plausibleEmail(email)) return signInPage(response, 400, "Enter an email address.");
    const Account account = storage_.accountForEmail(email);
    // `sessionDays` is widened before multiplying, so a large day count cannot overflow `int`: 30
    // days is 2592000 s. The cookie itself has no expiry, so the browser drops it when it closes.
    const std::string token = storage_.createSession(account.id, std::int64_t(options_.sessionDays) * 24 * 3600);
    response.set_header("Set-Cookie", "session=" + token + sessionCookieAttributes);
    response.set_redirect("/", 303);
}

void WebPages::signOut(const httplib::Request& request, httplib::Response& response) {
    const std::string token = http::cookieValue(request, "session");
    // The stored session is deleted only when a token was sent. The expired cookie is sent in
    // every case, so the browser forgets it even when the server had no such session.
    if (!token.empty()) storage_.deleteSession(token);
    response.set_header("Set-Cookie", std::string("session=") + sessionCookieAttributes +
                                          "; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
    response.set_redirect("/", 303);
}

void WebPages::notesDownload(const Account& account, httplib::Response& response) {
    std::string notes;
    // One line per dictation, in the order storage returns them; a dictation holding newlines
    // spans several lines.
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
    // A static page with no account header, reachable without signing in.
    sendPage(response, 200, "Help — Tandemo",
             "<main>\n<h1>Help</h1><p>Hold the dictation key, speak, let go: the text appears where your cursor is. "
             "Meetings you record are sent here, transcribed, and listed on your <a href=\"/\">home page</a>, "
             "where each one's transcript can be read and downloaded.</p>\n</main>");
}

void WebPages::microphone(httplib::Response& response) {
    // The page asks for audio permission and stops every track as soon as it gets one, so the
    // microphone is not held open. A refusal shows the error's name.
    sendPage(response, 200, "Microphone — Tandemo", R"html(<main>
<h1>Microphone check</h1>
<p id="state">Asking for the microphone…</p>
<p><a href="/">Back</a></p>
<script>
navigator.mediaDevices.getUserMedia({audio: true})
  .then(function (stream) {
    document.getElementById('state').textContent = 'Microphone ready.';
    stream.getTracks().forEach(function (track) { track.stop(); });
  })
  .catch(function (error) { document.getElementById('state').textContent = 'No microphone: ' + error.name; });
</script>
</main>)html");
}

} // namespace tandemo::service
