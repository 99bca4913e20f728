// Writes a 440 Hz tone as a meeting track until it is killed: the stand-in
// for a recorder whose process dies mid-recording.
#include "media/AacWriter.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

int main(int argc, char** argv) {
    using namespace tandemo::media;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file.aac>\n", argv[0]);
        return 2;
    }
    AacWriter writer;
    if (Status opened = writer.open(argv[1], {24000, 1}, meetingTrackSettings); !opened) {
        std::fprintf(stderr, "%s\n", opened.error().text().c_str());
        return 1;
    }
    std::vector<float> chunk(240);
    for (long long sample = 0;;) {
        for (float& value : chunk)
            value = 0.4f * float(std::sin(2 * std::numbers::pi * 440 * double(sample++) / 24000));
        if (Status written = writer.write(chunk); !written) {
            std::fprintf(stderr, "%s\n", written.error().text().c_str());
            return 1;
        }
    }
}
