#include "AudioDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace tandemo::service {
namespace {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The bytes FFmpeg reads through its custom I/O callbacks.
struct MemoryInput {
    std::string_view bytes;
    std::int64_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<MemoryInput*>(opaque);
        const auto left = std::int64_t(self->bytes.size()) - self->position;
        if (left <= 0) return AVERROR_EOF;
        const auto count = int(std::min<std::int64_t>(left, size));
        std::memcpy(buffer, self->bytes.data() + self->position, std::size_t(count));
        self->position += count;
        return count;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<MemoryInput*>(opaque);
        const auto size = std::int64_t(self->bytes.size());
        if ((whence & AVSEEK_SIZE) != 0) return size;
        std::int64_t target = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = self->position + offset; break;
        case SEEK_END: target = size + offset; break;
        default: return AVERROR(EINVAL);
        }
        if (target < 0 || target > size) return AVERROR(EINVAL);
        self->position = target;
        return target;
    }
};

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct IoCloser {
    void operator()(AVIOContext* io) const {
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ResamplerCloser {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

class Decoder {
public:
    explicit Decoder(std::string_view bytes) : input_{bytes} {}

    std::variant<DecodedAudio, DecodeFailure> run() {
        if (input_.bytes.empty()) return DecodeFailure{"the body is empty"};
        if (auto failure = open()) return *failure;
        std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
        std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
        int result = 0;
        while ((result = av_read_frame(format_.get(), packet.get())) >= 0) {
            if (packet->stream_index == streamIndex_) {
                if (auto failure = decode(packet.get(), frame.get())) return *failure;
            }
            av_packet_unref(packet.get());
        }
        if (result != AVERROR_EOF) return DecodeFailure{"reading the audio failed: " + errorText(result)};
        if (auto failure = decode(nullptr, frame.get())) return *failure;
        if (auto failure = convert(nullptr, 0)) return *failure;
        return std::move(audio_);
    }

private:
    std::optional<DecodeFailure> open() {
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(ioBufferSize));
        io_.reset(avio_alloc_context(buffer, ioBufferSize, 0, &input_, &MemoryInput::read, nullptr, &MemoryInput::seek));
        if (!io_) {
            av_free(buffer);
            return DecodeFailure{"out of memory"};
        }
        AVFormatContext* format = avformat_alloc_context();
        format->pb = io_.get();
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        int result = avformat_open_input(&format, nullptr, nullptr, nullptr);
        if (result < 0) return DecodeFailure{"not an audio file we can read (" + errorText(result) + ")"};
        format_.reset(format);
        if ((result = avformat_find_stream_info(format, nullptr)) < 0)
            return DecodeFailure{"the file's streams are unreadable (" + errorText(result) + ")"};
        const AVCodec* codec = nullptr;
        streamIndex_ = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (streamIndex_ < 0 || !codec) return DecodeFailure{"the file has no audio track"};
        codec_.reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(codec_.get(), format->streams[streamIndex_]->codecpar);
        if ((result = avcodec_open2(codec_.get(), codec, nullptr)) < 0)
            return DecodeFailure{"the audio codec cannot be opened (" + errorText(result) + ")"};
        return std::nullopt;
    }

    std::optional<DecodeFailure> decode(const AVPacket* packet, AVFrame* frame) {
        int result = avcodec_send_packet(codec_.get(), packet);
        if (result < 0 && result != AVERROR_EOF) return DecodeFailure{"the audio is damaged (" + errorText(result) + ")"};
        while ((result = avcodec_receive_frame(codec_.get(), frame)) >= 0) {
            if (auto failure = convert(frame)) return failure;
            av_frame_unref(frame);
        }
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF)
            return DecodeFailure{"the audio is damaged (" + errorText(result) + ")"};
        return std::nullopt;
    }

    std::optional<DecodeFailure> convert(AVFrame* frame) {
        if (!resampler_) {
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            SwrContext* resampler = nullptr;
            if (swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_S16, DecodedAudio::sampleRate, &frame->ch_layout,
                                    AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(resampler) < 0) {
                swr_free(&resampler);
                return DecodeFailure{"the audio's format cannot be converted"};
            }
            resampler_.reset(resampler);
        }
        return convert(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    }

    // Appends resampled output; with no input, flushes what the resampler holds.
    std::optional<DecodeFailure> convert(const std::uint8_t** input, int inputSamples) {
        if (!resampler_) return std::nullopt;
        const int capacity = swr_get_out_samples(resampler_.get(), inputSamples);
        if (capacity <= 0) return std::nullopt;
        const auto start = audio_.samples.size();
        audio_.samples.resize(start + std::size_t(capacity));
        auto* output = reinterpret_cast<std::uint8_t*>(audio_.samples.data() + start);
        const int written = swr_convert(resampler_.get(), &output, capacity, input, inputSamples);
        if (written < 0) return DecodeFailure{"the audio cannot be resampled"};
        audio_.samples.resize(start + std::size_t(written));
        return std::nullopt;
    }

    static constexpr int ioBufferSize = 64 * 1024;
    MemoryInput input_;
    std::unique_ptr<AVIOContext, IoCloser> io_;
    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVCodecContext, CodecCloser> codec_;
    std::unique_ptr<SwrContext, ResamplerCloser> resampler_;
    int streamIndex_ = -1;
    DecodedAudio audio_;
};

} // namespace

bool DecodedAudio::isSilent() const {
    if (samples.empty()) return true;
    double sumOfSquares = 0;
    for (const auto sample : samples) sumOfSquares += double(sample) * double(sample);
    const double rms = std::sqrt(sumOfSquares / double(samples.size())) / 32768.0;
    return rms < 0.00316; // -50 dBFS
}

std::variant<DecodedAudio, DecodeFailure> decodeAudio(std::string_view bytes) {
    av_log_set_level(AV_LOG_QUIET);
    return Decoder(bytes).run();
}

} // namespace tandemo::service
