/*
 * Gives an Error two renderings: text() with what was attempted and the numeric status, and
 * reason() with FFmpeg's description of that status.
 */
#include "media/MediaResult.h"

extern "C" {
#include <libavutil/error.h>
}

namespace tandemo::media {

std::string Error::text() const { return what + " failed (" + std::to_string(status) + ")"; }

std::string Error::reason() const {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, buffer, sizeof buffer);
    return buffer;
}

} // namespace tandemo::media
