/*
 * Formats audio-layer failures and four-character property codes for the log, and turns the
 * process objects read from the audio server into AudioProcess values. all() reads the whole list
 * once and keeps only objects with a readable positive pid, filling unreadable fields with
 * defaults. objectID() looks up the object of a single pid.
 */
#include "core/discovery/CoreAudio.h"

namespace tandemo {

QString CoreAudio::Failure::text() const { return what + QStringLiteral(" failed (") + QString::number(status) + u')'; }

QString CoreAudio::fourCC(std::uint32_t code) {
    QString text;
    // The shift runs 24, 16, 8, 0, so the most significant byte comes first; for example
    // 0x41424344 gives "ABCD".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<char16_t>((code >> shift) & 0xFFu);
        // One byte of 0x80 or more drops the characters gathered so far and returns the whole code
        // in decimal.
        if (byte >= 0x80) return QString::number(code);
        text.append(QChar(byte));
    }
    return text;
}

std::vector<AudioProcess> AudioProcess::all(const AudioProcessList& list) {
    const AudioRead<std::vector<AudioObjectInfo>> objects = list.processObjects();
    std::vector<AudioProcess> processes;
    if (!objects.succeeded()) return processes;
    processes.reserve(objects.value.size());
    for (const AudioObjectInfo& info : objects.value) {
        if (!info.processId.succeeded() || info.processId.value <= 0) continue;
        processes.push_back({
            .pid = info.processId.value,
            .bundleID = info.applicationId.value_or(QString()),
            .isRunningInput = info.runningInput.succeeded() && info.runningInput.value != 0,
        });
    }
    return processes;
}

std::optional<AudioObjectId> AudioProcess::objectID(const AudioProcessList& list, std::int32_t pid) {
    const AudioRead<AudioObjectId> object = list.processObject(pid);
    // unknownAudioObject is treated like a failed read, so callers never receive it.
    if (!object.succeeded() || object.value == unknownAudioObject) return std::nullopt;
    return object.value;
}

} // namespace tandemo
