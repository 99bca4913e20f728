/*
 * Shared FFmpeg helpers. They silence FFmpeg's logging once per process, turn a local path into a
 * "file:" URL, open input files restricted to the local file protocol and a fixed list of
 * demuxers, and build a resampler whose mono downmix averages the channels. openInput and the
 * writer's start() call quietFfmpegLogs before other FFmpeg work.
 */
#include "media/Ffmpeg.h"

#include <mutex>
#include <vector>

namespace tandemo::media::detail {

namespace {

// Demuxers a recorded track can come in. Anything else is refused: playlists
// and concat lists would make us read other files, and guessing at formats we
// never write turns a damaged file into noise.
constexpr const char* allowedInputFormats = "aac,mov,mp4,m4a,wav";

} // namespace

void quietFfmpegLogs() {
    static std::once_flag once;
    // call_once sets the level only once, even when several threads make their first media call at
    // the same time.
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

std::string fileUrl(const std::filesystem::path& path) {
    std::error_code noWorkingFolder;
    const std::filesystem::path absolute = std::filesystem::absolute(path, noWorkingFolder);
    // If the working folder cannot be found, the path is used as given rather than failing.
    return "file:" + (noWorkingFolder ? path : absolute).string();
}

Result<InputFile> openInput(const std::filesystem::path& path) {
    const std::string name = path.string();
    quietFfmpegLogs();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", allowedInputFormats, 0);
    AVFormatContext* rawFormat = nullptr;
    // Both whitelists apply to this open; on failure avformat_open_input frees the context itself,
    // so ownership is taken only after success.
    const int opened = avformat_open_input(&rawFormat, fileUrl(path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return failure("open " + name, opened);

    InputFile input;
    input.format.reset(rawFormat);
    // Set before stream probing, so damaged packets are dropped during the probe as well as during
    // later reads.
    rawFormat->flags |= AVFMT_FLAG_DISCARD_CORRUPT;
    if (int status = avformat_find_stream_info(rawFormat, nullptr); status < 0)
        return failure("read the streams of " + name, status);

    for (unsigned i = 0; i < rawFormat->nb_streams; ++i)
        if (rawFormat->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++input.audioTrackCount;
    // The count includes every audio stream, while `audio` is only the one FFmpeg ranks best; with
    // none the result is negative and `audio` stays null.
    const int best = av_find_best_stream(rawFormat, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (best >= 0) input.audio = rawFormat->streams[best];
    input.isAdts = std::string_view(rawFormat->iformat->name) == "aac";
    return input;
}

Result<ResamplerPtr> makeConverter(const AVChannelLayout& inLayout, int inRate, AVSampleFormat inFormat,
                                   int outChannels, int outRate, AVSampleFormat outFormat,
                                   const std::string& what) {
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels);
    // Layouts without a channel order (some WAV files) get the default order
    // for their channel count, which the rematrixing needs.
    AVChannelLayout source{};
    // Example: a 2-channel input with no channel order is treated as the default stereo layout.
    if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&source, inLayout.nb_channels);
    else if (int status = av_channel_layout_copy(&source, &inLayout); status < 0) return failure(what, status);

    SwrContext* raw = nullptr;
    int status = swr_alloc_set_opts2(&raw, &outLayout, outFormat, outRate, &source, inFormat, inRate, 0, nullptr);
    // The converter takes ownership before the status check, and both layouts are released first,
    // so every return path frees them.
    ResamplerPtr converter(raw);
    const int inChannels = source.nb_channels;
    av_channel_layout_uninit(&source);
    av_channel_layout_uninit(&outLayout);
    if (status < 0) return failure(what, status);

    if (outChannels == 1 && inChannels > 1) {
        // Equal weights of 1/n per input channel; with 3 channels each weight is 1/3. The matrix
        // must be set before swr_init.
        const std::vector<double> average(static_cast<std::size_t>(inChannels), 1.0 / inChannels);
        if (status = swr_set_matrix(converter.get(), average.data(), inChannels); status < 0)
            return failure(what, status);
    }
    if (status = swr_init(converter.get()); status < 0) return failure(what, status);
    return converter;
}

} // namespace tandemo::media::detail
