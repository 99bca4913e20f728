/*
 * Decodes audio of any format FFmpeg reads, from a file or from a byte buffer, into mono 16 kHz
 * signed 16-bit samples. Input from memory goes through MemoryInput's read and seek callbacks.
 * AudioStream::State owns every FFmpeg object through unique_ptr deleters. It opens the container
 * and the best audio track, then AudioStream::next pulls one packet at a time through decode,
 * convert and resample, appending samples to the caller's vector. At end of input, next flushes
 * the decoder and then the resampler before reporting false on the following call. decodeAudio
 * drives next until false, and isSilent judges a finished take by loudness over overlapping
 * windows.
 */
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
#include <optional>

namespace tandemo::service {
namespace {

// av_strerror writes a NUL-terminated message into the zeroed buffer, which becomes the text
// inside each DecodeFailure reason.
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
        // The count of bytes not yet handed out. Once the position reaches the end, FFmpeg is told
        // AVERROR_EOF rather than 0.
        const auto left = std::int64_t(self->bytes.size()) - self->position;
        if (left <= 0) return AVERROR_EOF;
        const auto count = int(std::min<std::int64_t>(left, size));
        std::memcpy(buffer, self->bytes.data() + self->position, std::size_t(count));
        self->position += count;
        return count;
    }

    // FFmpeg asks for the total size with AVSEEK_SIZE and may OR in AVSEEK_FORCE, which is masked
    // off before choosing the origin. For example, with 1000 bytes, SEEK_END with offset -10 gives
    // 990. A target outside 0..size is refused and the position is left as it was.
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
// avio_context_free leaves the I/O buffer alone, so the buffer the context currently holds is
// freed first.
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

// Size of the av_malloc'd buffer FFmpeg reads through when decoding from memory.
constexpr int ioBufferSize = 64 * 1024;

} // namespace

// Member order matters: members are destroyed in reverse, so the format context closes before the
// I/O context it reads through is freed, and memory outlives both.
struct AudioStream::State {
    MemoryInput memory;
    std::unique_ptr<AVIOContext, IoCloser> io;
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecCloser> codec;
    std::unique_ptr<SwrContext, ResamplerCloser> resampler;
    std::unique_ptr<AVPacket, PacketCloser> packet{av_packet_alloc()};
    std::unique_ptr<AVFrame, FrameCloser> frame{av_frame_alloc()};
    int streamIndex = -1;
    bool finished = false;

    // Opens the container (`context` given its own input, or null to read the
    // file `url`) and the decoder of its audio track.
    std::optional<DecodeFailure> open(AVFormatContext* context, const char* url) {
        // On failure avformat_open_input frees a caller-supplied context itself, so `format` takes
        // ownership only after success, which avoids a double free.
        int result = avformat_open_input(&context, url, nullptr, nullptr);
        if (result < 0) return DecodeFailure{"not an audio file we can read (" + errorText(result) + ")"};
        format.reset(context);
        if ((result = avformat_find_stream_info(context, nullptr)) < 0)
            return DecodeFailure{"the file's streams are unreadable (" + errorText(result) + ")"};
        const AVCodec* decoder = nullptr;
        // Picks the best audio track and its decoder; next later ignores packets of every other
        // stream.
        streamIndex = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex < 0 || !decoder) return DecodeFailure{"the file has no audio track"};
        codec.reset(avcodec_alloc_context3(decoder));
        avcodec_parameters_to_context(codec.get(), context->streams[streamIndex]->codecpar);
        if ((result = avcodec_open2(codec.get(), decoder, nullptr)) < 0)
            return DecodeFailure{"the audio codec cannot be opened (" + errorText(result) + ")"};
        return std::nullopt;
    }

    // Sends one packet (null: the end) and converts every frame it yields.
    std::optional<DecodeFailure> decode(const AVPacket* input, std::vector<std::int16_t>& into) {
        // AVERROR_EOF from sending is tolerated because the null flush packet is sent only once,
        // after the last real packet.
        int result = avcodec_send_packet(codec.get(), input);
        if (result < 0 && result != AVERROR_EOF) return DecodeFailure{"the audio is damaged (" + errorText(result) + ")"};
        while ((result = avcodec_receive_frame(codec.get(), frame.get())) >= 0) {
            const auto failure = convert(frame.get(), into);
            av_frame_unref(frame.get());
            if (failure) return failure;
        }
        // EAGAIN means the decoder needs another packet and EOF means it is drained; any other
        // code marks the audio as damaged.
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF)
            return DecodeFailure{"the audio is damaged (" + errorText(result) + ")"};
        return std::nullopt;
    }

    std::optional<DecodeFailure> convert(AVFrame* decoded, std::vector<std::int16_t>& into) {
        // The resampler is built lazily from the first decoded frame's channel layout, sample
        // format and rate, then reused for every later frame.
        if (!resampler) {
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            SwrContext* made = nullptr;
            if (swr_alloc_set_opts2(&made, &mono, AV_SAMPLE_FMT_S16, DecodedAudio::sampleRate, &decoded->ch_layout,
                                    AVSampleFormat(decoded->format), decoded->sample_rate, 0, nullptr) < 0 ||
                swr_init(made) < 0) {
                swr_free(&made);
                return DecodeFailure{"the audio's format cannot be converted"};
            }
            resampler.reset(made);
        }
        // extended_data holds the frame's sample planes, whether the format is planar or packed.
        return resample(const_cast<const std::uint8_t**>(decoded->extended_data), decoded->nb_samples, into);
    }

    // Appends resampled output; with no input, flushes what the resampler holds.
    std::optional<DecodeFailure> resample(const std::uint8_t** input, int inputSamples, std::vector<std::int16_t>& into) {
        // Nothing to flush when no frame was ever decoded, because the resampler then does not
        // exist.
        if (!resampler) return std::nullopt;
        // swr_get_out_samples gives an upper bound for this input plus any buffered samples. The
        // vector is grown by that much, written into, and then shrunk to the count actually
        // written.
        const int capacity = swr_get_out_samples(resampler.get(), inputSamples);
        if (capacity <= 0) return std::nullopt;
        const auto start = into.size();
        into.resize(start + std::size_t(capacity));
        // Mono S16 output is a single packed plane, so the vector's int16 storage serves directly
        // as swr_convert's output buffer.
        auto* output = reinterpret_cast<std::uint8_t*>(into.data() + start);
        const int written = swr_convert(resampler.get(), &output, capacity, input, inputSamples);
        if (written < 0) {
            // On failure the vector is cut back to its earlier length, so the caller keeps only
            // good samples.
            into.resize(start);
            return DecodeFailure{"the audio cannot be resampled"};
        }
        into.resize(start + std::size_t(written));
        return std::nullopt;
    }
};

AudioStream::AudioStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioStream::~AudioStream() = default;

std::variant<std::unique_ptr<AudioStream>, DecodeFailure> AudioStream::open(const std::filesystem::path& file) {
    // Silences FFmpeg's logging for the whole process; failures are reported through DecodeFailure
    // instead.
    av_log_set_level(AV_LOG_QUIET);
    auto state = std::make_unique<State>();
    if (auto failure = state->open(nullptr, file.c_str())) return *failure;
    return std::unique_ptr<AudioStream>(new AudioStream(std::move(state)));
}

std::variant<std::unique_ptr<AudioStream>, DecodeFailure> AudioStream::open(std::string_view bytes) {
    av_log_set_level(AV_LOG_QUIET);
    if (bytes.empty()) return DecodeFailure{"the body is empty"};
    auto state = std::make_unique<State>();
    state->memory.bytes = bytes;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(ioBufferSize));
    state->io.reset(avio_alloc_context(buffer, ioBufferSize, 0, &state->memory, &MemoryInput::read, nullptr,
                                       &MemoryInput::seek));
    if (!state->io) {
        av_free(buffer);
        return DecodeFailure{"out of memory"};
    }
    AVFormatContext* context = avformat_alloc_context();
    if (!context) return DecodeFailure{"out of memory"};
    context->pb = state->io.get();
    // Marks the I/O context as the caller's, so closing the format context leaves it to IoCloser.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (auto failure = state->open(context, nullptr)) return *failure;
    return std::unique_ptr<AudioStream>(new AudioStream(std::move(state)));
}

double AudioStream::declaredSeconds() const {
    const AVStream* stream = state_->format->streams[state_->streamIndex];
    // The stream's duration is counted in its own time base. For example, 480000 ticks at 1/48000
    // give 10 seconds. The container duration is the fallback, counted in AV_TIME_BASE units.
    if (stream->duration > 0) return double(stream->duration) * av_q2d(stream->time_base);
    if (state_->format->duration > 0) return double(state_->format->duration) / AV_TIME_BASE;
    return 0;
}

std::variant<bool, DecodeFailure> AudioStream::next(std::vector<std::int16_t>& into) {
    State& s = *state_;
    if (s.finished) return false;
    int result = 0;
    // Reads packets until one belongs to the audio track. Packets of other streams are released
    // and skipped, so each true result covers exactly one audio packet, even if that packet
    // produced no samples.
    while ((result = av_read_frame(s.format.get(), s.packet.get())) >= 0) {
        const bool ours = s.packet->stream_index == s.streamIndex;
        std::optional<DecodeFailure> failure;
        if (ours) failure = s.decode(s.packet.get(), into);
        av_packet_unref(s.packet.get());
        if (failure) return *failure;
        if (ours) return true;
    }
    if (result != AVERROR_EOF) return DecodeFailure{"reading the audio failed (" + errorText(result) + ")"};
    // `finished` is set before flushing, so the call after this final true returns false without
    // reading again.
    s.finished = true;
    // A null packet drains the decoder's delayed frames; null resampler input then drains samples
    // still buffered for rate conversion.
    if (auto failure = s.decode(nullptr, into)) return *failure;
    if (auto failure = s.resample(nullptr, 0, into)) return *failure;
    return true;
}

bool DecodedAudio::isSilent() const {
    // Windows are a tenth of a second (1600 samples) and step by half a window, so they overlap.
    // For example, all-zero samples give rms 0, which is clamped to 1e-10, giving -200 dB. That is
    // below -60, so the take is silent. An empty take never enters the loop and is also silent.
    constexpr std::size_t window = sampleRate / 10;
    double loudest = -200;
    double quietest = 0;
    for (std::size_t start = 0; start < samples.size(); start += window / 2) {
        const std::size_t end = std::min(samples.size(), start + window);
        double sumOfSquares = 0;
        for (std::size_t i = start; i < end; ++i) sumOfSquares += double(samples[i]) * double(samples[i]);
        const double rms = std::sqrt(sumOfSquares / double(end - start)) / 32768.0;
        const double level = 20 * std::log10(std::max(rms, 1e-10));
        loudest = std::max(loudest, level);
        quietest = std::min(quietest, level);
        // Stops after the window that reaches the end, so no shorter trailing window is measured
        // twice.
        if (end == samples.size()) break;
    }
    return loudest < -60 || (loudest < -40 && loudest - quietest < 12);
}

std::variant<DecodedAudio, DecodeFailure> decodeAudio(std::string_view bytes) {
    auto opened = AudioStream::open(bytes);
    if (auto* failure = std::get_if<DecodeFailure>(&opened)) return *failure;
    // `bytes` stays alive for this whole call, which the stream requires of memory it reads from.
    auto& stream = *std::get<std::unique_ptr<AudioStream>>(opened);
    DecodedAudio audio;
    while (true) {
        auto more = stream.next(audio.samples);
        if (auto* failure = std::get_if<DecodeFailure>(&more)) return *failure;
        if (!std::get<bool>(more)) return audio;
    }
}

} // namespace tandemo::service
