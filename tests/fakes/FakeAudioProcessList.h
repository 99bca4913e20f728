#pragma once

#include "platform/AudioProcessList.h"

#include <map>

namespace tandemo::fakes {

// A scripted sound server: the objects it lists, or the status of a failed
// listing, and the object of each process.
class FakeAudioProcessList final : public AudioProcessList {
public:
    std::vector<AudioObjectInfo> objects;
    std::int32_t listingStatus = 0;
    std::map<std::int32_t, AudioRead<AudioObjectId>> objectsByPid;
    mutable int listings = 0;

    // A readable process object: `pid`, identifier, input running or not.
    void add(std::int32_t pid, const QString& applicationId, bool runningInput) {
        const auto object = static_cast<AudioObjectId>(objects.size() + 1);
        objects.push_back({
            .object = object,
            .processId = AudioRead<std::int32_t>::success(pid),
            .runningInput = AudioRead<std::uint32_t>::success(runningInput ? 1 : 0),
            .applicationId = applicationId,
        });
    }

    AudioRead<std::vector<AudioObjectInfo>> processObjects() const override {
        ++listings;
        if (listingStatus != 0) return AudioRead<std::vector<AudioObjectInfo>>::failure(listingStatus);
        return AudioRead<std::vector<AudioObjectInfo>>::success(objects);
    }
    AudioRead<AudioObjectId> processObject(std::int32_t pid) const override {
        const auto it = objectsByPid.find(pid);
        if (it == objectsByPid.end()) return AudioRead<AudioObjectId>::success(unknownAudioObject);
        return it->second;
    }
};

} // namespace tandemo::fakes
