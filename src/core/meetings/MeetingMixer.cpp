/*
 * Chooses which recorded tracks enter a meeting's mix and how far each is shifted, then hands them
 * to the media library's background mixdown and turns its result into a failure or nothing. mix
 * calls place, which probes every file, and reports an empty placement as a failure before any
 * mixing starts.
 */
#include "core/meetings/MeetingMixer.h"

#include "media/Mixdown.h"
#include "media/Probe.h"

#include <algorithm>

namespace tandemo::MeetingMixer {

namespace {

CoreAudio::Failure failureOf(const media::Error& error) {
    return {QString::fromStdString(error.what), error.status};
}

} // namespace

std::optional<std::vector<Placement>> place(const std::vector<Track>& tracks) {
    std::vector<const Track*> usable;
    for (const Track& track : tracks) {
        const media::Result<media::AudioInfo> info = media::probe(track.path.toStdString());
        if (!info.ok() || info.value().audioTrackCount == 0) continue;
        // A track of exactly minimumSeconds is dropped too, because the test is strictly greater.
        if (info.value().durationSeconds() <= minimumSeconds) continue;
        usable.push_back(&track);
    }
    if (usable.empty()) return std::nullopt;

    const QDateTime earliest =
        (*std::min_element(usable.begin(), usable.end(),
                           [](const Track* a, const Track* b) { return a->startedAt < b->startedAt; }))
            ->startedAt;
    std::vector<Placement> placements;
    placements.reserve(usable.size());
    for (const Track* track : usable)
        placements.push_back({track->path, double(earliest.msecsTo(track->startedAt)) / 1000.0});
    return placements;
}

QCoro::Task<std::optional<CoreAudio::Failure>> mix(std::vector<Track> tracks, QString output) {
    const std::optional<std::vector<Placement>> placements = place(tracks);
    // -1 stands in the status field because this failure has no media status.
    if (!placements) co_return CoreAudio::Failure{QStringLiteral("Nothing was recorded"), -1};

    std::vector<media::MixTrack> mixTracks;
    for (const Placement& placement : *placements)
        mixTracks.push_back({placement.path.toStdString(), placement.offsetSeconds});
    const media::MixResult result = co_await media::mixdownInBackground(std::move(mixTracks), output.toStdString());
    if (!result.ok()) co_return failureOf(result.error());
    co_return std::nullopt;
}

} // namespace tandemo::MeetingMixer
