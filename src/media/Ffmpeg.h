#pragma once
// FFmpeg plumbing shared by the writer, the probe and the mixer: owners for
// FFmpeg's objects, error values, opening a file safely, and the converter to
// the encoder's format. Not part of the library's interface.

#include "media/MediaResult.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include <filesystem>
#include <memory>
#include <string>

namespace tandemo::media::detail {

struct InputContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerDeleter>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoDeleter>;

inline Error failure(std::string what, int status) { return Error{std::move(what), status}; }

// Silences FFmpeg's own messages on stderr, once per process: every failure
// reaches the caller as an Error, and a cut-off track is expected, not news.
void quietFfmpegLogs();

// The FFmpeg address of a local file. The "file:" prefix keeps a name with a
// colon in it ("rtmp:x", "concat:a|b") from being taken for another protocol.
std::string fileUrl(const std::filesystem::path& path);

// The encoder writes 1024 silent "priming" samples ahead of the audio. M4A
// records them in its edit list and the decoder drops them; ADTS has no place
// to say so, so readers of ADTS drop them themselves.
inline constexpr int adtsPrimingSamples = 1024;

// An input file with its first audio stream found.
struct InputFile {
    InputContextPtr format;
    AVStream* audio = nullptr;   // the best audio stream, or null when there is none
    int audioTrackCount = 0;
    bool isAdts = false;         // raw AAC with ADTS headers (no container timing)
};

// Opens `path` reading only local files of the audio containers we write
// (ADTS, MP4/M4A) and WAV. Packets the demuxer finds cut short (the last frame
// of a track whose writer was killed) are dropped.
Result<InputFile> openInput(const std::filesystem::path& path);

// A converter from `inRate`/`inLayout`/`inFormat` to `outRate`/`outChannels`/
// `outFormat`. Downmixing to one channel averages the input channels (plain
// FFmpeg would add them at -3 dB each, making stereo louder than mono).
Result<ResamplerPtr> makeConverter(const AVChannelLayout& inLayout, int inRate, AVSampleFormat inFormat,
                                   int outChannels, int outRate, AVSampleFormat outFormat,
                                   const std::string& what);

} // namespace tandemo::media::detail
