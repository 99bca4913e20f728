// Delivery of saved meetings: one run at a time uploads every pending meeting
// in turn, shows its progress, deletes each once the service has it, and per
// failure keeps the meeting for a later attempt or moves the recording into
// the user's Downloads folder.

#include "core/foundation/Async.h"
#include "core/meetings/MeetingController.h"
#include "core/service/MeetingUploadService.h"
#include "core/service/SessionStore.h"
#include "log/Log.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace tandemo {

namespace {

const QString signInText = QStringLiteral("Sign in to Tandemo to send it");
constexpr Duration refusedMessageDuration{5000};
constexpr Duration retryMessageDuration{4000};
// Numbered names tried before giving up on finding a free one.
constexpr int mostNumberedNames = 10'000;

} // namespace

void MeetingController::retryPending() {
    refreshPending();
    if (m_sending || m_pending.empty() || m_phase.kind == Phase::recording) return;
    m_sending = true;
    startTask(deliver());
}

QCoro::Task<> MeetingController::deliver() {
    QPointer<MeetingController> self(this);
    // Cards this run put up but did not finish, and the "Saving…" of a save
    // that is over, are taken down when the run ends without a word.
    const auto clearUnfinishedCard = [this] {
        const island::State& shown = m_ports.panel.model().state();
        if (m_phase.kind == Phase::idle &&
            (std::holds_alternative<island::Working>(shown) || std::holds_alternative<island::Sending>(shown)))
            m_ports.panel.hide(Duration::zero());
    };

    const std::optional<QString> cookie = co_await m_ports.session.sessionCookie();
    if (!self) co_return;
    if (!cookie) {
        setLastError(signInText);
        clearUnfinishedCard();
        m_sending = false;
        co_return;
    }

    bool wentThrough = true;
    for (PendingMeeting meeting : PendingMeeting::all(m_ports.paths)) {
        if (m_phase.kind == Phase::recording) {
            wentThrough = false;
            break;
        }
        setUploadProgress(0.0);
        showUnlessRecording(island::Sending{meeting.title, 0.0});
        const QString title = meeting.title;
        MeetingUploadService::Progress progress = [self, title](double fraction) {
            MeetingController* controller = self.data();
            // Reports arriving after the upload ended are dropped.
            if (!controller || !controller->m_uploadProgress) return;
            controller->setUploadProgress(fraction);
            controller->showUnlessRecording(island::Sending{title, fraction});
        };
        const MeetingUploadOutcome outcome = co_await m_ports.uploads.upload(*cookie, meeting, std::move(progress));
        if (!self) co_return;
        const QString id = canonicalId(meeting.id);

        if (const auto* uploaded = std::get_if<UploadedMeeting>(&outcome)) {
            Log::write(QStringLiteral("meeting: uploaded %1 → %2").arg(id, uploaded->jobId));
            meeting.discard(m_ports.paths);
            setLastError(std::nullopt);
            showUnlessRecording(island::Sent{meeting.title});
            setUploadProgress(std::nullopt);
            continue;
        }

        if (const auto* mismatch = std::get_if<OffsetMismatch>(&outcome)) {
            setLastError(mismatch->description());
            refreshPending();
            setUploadProgress(std::nullopt);
            clearUnfinishedCard();
            wentThrough = false;
            break;
        }

        const MeetingUploadError& error = std::get<MeetingUploadError>(outcome);
        Log::write(QStringLiteral("meeting: upload failed %1 %2").arg(id, error.describe()));
        if (error.kind == MeetingUploadError::Kind::server && !error.retryable) {
            // The service will never take this recording: hand it to the user.
            setLastError(error.message);
            if (keepInDownloads(meeting)) {
                showUnlessRecording(island::Message{error.message + QStringLiteral(" — saved to Downloads"), true},
                                    refusedMessageDuration);
            } else {
                Log::write(QStringLiteral("meeting: keeping in Downloads failed ") + id);
                meeting.lastError = error.message;
                meeting.save(m_ports.paths);
                showUnlessRecording(island::Message{error.message + QStringLiteral(" — saved, will retry"), true},
                                    retryMessageDuration);
            }
            setUploadProgress(std::nullopt);
            continue;
        }

        QString problem;
        switch (error.kind) {
        case MeetingUploadError::Kind::server: problem = error.message; break;
        case MeetingUploadError::Kind::network: problem = QStringLiteral("No connection — ") + error.detail; break;
        case MeetingUploadError::Kind::signedOut: problem = signInText; break;
        }
        setLastError(problem);
        meeting.lastError = problem;
        meeting.save(m_ports.paths);
        showUnlessRecording(island::Message{problem + QStringLiteral(" — saved, will retry"), true},
                            retryMessageDuration);
        if (error.kind == MeetingUploadError::Kind::signedOut && onNeedsSignIn) onNeedsSignIn();
        refreshPending();
        setUploadProgress(std::nullopt);
        wentThrough = false;
        break;
    }
    if (wentThrough) refreshPending();
    m_sending = false;
}

bool MeetingController::keepInDownloads(const PendingMeeting& meeting) {
    const QString downloads = m_ports.paths.downloads();
    QDir().mkpath(downloads);
    const QString name = freeDownloadsName(downloads, meeting.fileName());
    if (name.isEmpty()) return false;
    // Never replaces a file: a name taken in the meantime fails the move.
    if (!QFile::rename(meeting.audioFile(m_ports.paths), QDir(downloads).filePath(name))) return false;
    meeting.discard(m_ports.paths);
    return true;
}

QString MeetingController::freeDownloadsName(const QString& folder, const QString& name) {
    const QDir dir(folder);
    if (!QFileInfo::exists(dir.filePath(name))) return name;
    const QString stem = name.endsWith(QStringLiteral(".m4a")) ? name.chopped(4) : name;
    const QString suffix = name.endsWith(QStringLiteral(".m4a")) ? QStringLiteral(".m4a") : QString();
    for (int number = 2; number <= mostNumberedNames; ++number) {
        const QString candidate = QStringLiteral("%1 %2%3").arg(stem).arg(number).arg(suffix);
        if (!QFileInfo::exists(dir.filePath(candidate))) return candidate;
    }
    return {};
}

} // namespace tandemo
