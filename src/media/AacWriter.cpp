/*
 * Encodes interleaved float PCM to an AAC file through FFmpeg, with all of the work in a private
 * Encoder that the writer owns only while it is open. open() runs start(), which checks the
 * formats, builds the muxer, encoder and stream, creates the file, writes its header and sets up
 * an optional converter and a sample FIFO. Each write() converts its samples into the FIFO, then
 * encodeBuffered() takes whole encoder frames out and send() passes them to the encoder and writes
 * the packets that come back. finish() runs end(), which drains the converter, the FIFO and the
 * encoder, then writes the trailer and closes the file.
 */
#include "media/AacWriter.h"

#include "media/Ffmpeg.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace tandemo::media {

using namespace detail;

namespace {

// The I/O context is closed before the context is freed, so a reset muxer has released the file
// before removeFile() deletes it.
struct OutputContextDeleter {
    void operator()(AVFormatContext* context) const {
        if (context->pb) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;

constexpr int maxInputChannels = 32;
constexpr int maxOutputChannels = 2;

void removeFile(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace

struct AacWriter::Encoder {
    std::filesystem::path path;
    PcmFormat input;
    AacSettings settings;
    OutputContextPtr muxer;
    AVStream* stream = nullptr;
    CodecContextPtr codec;
    ResamplerPtr converter;  // null when the input already is mono at the encoder's rate
    FifoPtr fifo;            // converted samples waiting for a whole encoder frame
    FramePtr frame;
    PacketPtr packet;
    std::vector<std::vector<float>> converted;  // one plane per output channel
    std::int64_t nextPts = 0;
    std::int64_t framesWritten = 0;

    Status start();
    Status convert(const float* samples, int frames);
    Status encodeBuffered(bool final);
    Status send(const AVFrame* frameOrEnd);
    Status end();
};

Status AacWriter::Encoder::start() {
    const std::string name = path.string();
    // Input is capped at maxInputChannels (32) and output at maxOutputChannels (2); for example
    // 2-channel 48000 Hz input encoded as 1-channel 16000 Hz at 48000 bit/s passes.
    const bool formatsValid = input.sampleRate > 0 && input.channels > 0 && input.channels <= maxInputChannels &&
                              settings.sampleRate > 0 && settings.channels > 0 &&
                              settings.channels <= maxOutputChannels && settings.bitRate > 0;
    if (!formatsValid)
        return failure("open " + name + " for " + std::to_string(input.channels) + "-channel " +
                           std::to_string(input.sampleRate) + " Hz input encoded as " +
                           std::to_string(settings.channels) + "-channel " + std::to_string(settings.sampleRate) +
                           " Hz at " + std::to_string(settings.bitRate) + " bit/s",
                       AVERROR(EINVAL));

    quietFfmpegLogs();
    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (!aac) return failure("find the AAC encoder for " + name, AVERROR_ENCODER_NOT_FOUND);

    AVFormatContext* rawMuxer = nullptr;
    // FFmpeg's "ipod" muxer writes the M4A container.
    const char* muxerName = settings.container == Container::adts ? "adts" : "ipod";
    if (int status = avformat_alloc_output_context2(&rawMuxer, nullptr, muxerName, nullptr); status < 0)
        return failure("prepare " + name, status);
    muxer.reset(rawMuxer);

    codec.reset(avcodec_alloc_context3(aac));
    if (!codec) return failure("prepare the AAC encoder for " + name, AVERROR(ENOMEM));
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = settings.sampleRate;
    av_channel_layout_default(&codec->ch_layout, settings.channels);
    codec->bit_rate = settings.bitRate;
    codec->time_base = AVRational{1, settings.sampleRate};
    // The flag must be set before avcodec_open2, so that the encoder puts its setup data in the
    // codec context and the muxer can write it in the header.
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int status = avcodec_open2(codec.get(), aac, nullptr); status < 0)
        return failure("open the AAC encoder for " + name, status);

    stream = avformat_new_stream(muxer.get(), nullptr);
    if (!stream) return failure("prepare " + name, AVERROR(ENOMEM));
    // The muxer may change the stream's time base while writing the header, which is why send()
    // rescales each packet's timestamps.
    stream->time_base = codec->time_base;
    if (int status = avcodec_parameters_from_context(stream->codecpar, codec.get()); status < 0)
        return failure("prepare " + name, status);

    if (int status = avio_open(&muxer->pb, fileUrl(path).c_str(), AVIO_FLAG_WRITE); status < 0)
        return failure("create " + name, status);
    // ADTS frames go to the disk as they are made: what a crash leaves is readable.
    if (settings.container == Container::adts) muxer->flush_packets = 1;
    // M4A's edit list, which trims the priming and the padding, is counted in
    // the movie's time scale: at the sample rate it is exact, at the default
    // (milliseconds) it is off by up to half a millisecond of samples.
    AVDictionary* options = nullptr;
    if (settings.container == Container::m4a)
        av_dict_set_int(&options, "movie_timescale", settings.sampleRate, 0);
    const int headerStatus = avformat_write_header(muxer.get(), &options);
    av_dict_free(&options);
    // Cleanup happens here because after muxer.reset() open() no longer sees a created file and
    // would not remove it.
    if (int status = headerStatus; status < 0) {
        muxer.reset();
        removeFile(path);
        return failure("write the header of " + name, status);
    }

    // With mono input and mono output at the same rate, interleaved and planar layouts match, so
    // samples go straight into the FIFO; any other combination, such as 48000 Hz stereo to 16000
    // Hz mono, goes through the converter.
    if (input.sampleRate != settings.sampleRate || input.channels != 1 || settings.channels != 1) {
        AVChannelLayout inLayout{};
        av_channel_layout_default(&inLayout, input.channels);
        auto made = makeConverter(inLayout, input.sampleRate, AV_SAMPLE_FMT_FLT, settings.channels,
                                  settings.sampleRate, AV_SAMPLE_FMT_FLTP, "prepare the conversion for " + name);
        av_channel_layout_uninit(&inLayout);
        if (!made) return made.error();
        converter = std::move(made.value());
        converted.resize(static_cast<std::size_t>(settings.channels));
    }

    // Room for four encoder frames to start with; av_audio_fifo_write enlarges the FIFO when a
    // write needs more.
    fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings.channels, codec->frame_size * 4));
    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (!fifo || !frame || !packet) return failure("prepare " + name, AVERROR(ENOMEM));
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = settings.sampleRate;
    frame->nb_samples = codec->frame_size;
    if (int status = av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout); status < 0)
        return failure("prepare " + name, status);
    // The frame's buffer is allocated once for frame_size samples and reused for every encoded
    // frame.
    if (int status = av_frame_get_buffer(frame.get(), 0); status < 0) return failure("prepare " + name, status);
    return {};
}

Status AacWriter::Encoder::convert(const float* samples, int frames) {
    if (!converter) {
        void* planes[] = {const_cast<float*>(samples)};
        if (int status = av_audio_fifo_write(fifo.get(), planes, frames); status < 0)
            return failure("buffer audio for " + path.string(), status);
        return {};
    }
    // An upper bound on what swr_convert can return for `frames` input, counting samples the
    // resampler still holds; the planes only ever grow to it.
    const int capacity = swr_get_out_samples(converter.get(), frames);
    if (capacity < 0) return failure("convert audio for " + path.string(), capacity);
    std::vector<std::uint8_t*> planes;
    for (auto& plane : converted) {
        if (plane.size() < static_cast<std::size_t>(capacity)) plane.resize(static_cast<std::size_t>(capacity));
        planes.push_back(reinterpret_cast<std::uint8_t*>(plane.data()));
    }
    const std::uint8_t* in[] = {reinterpret_cast<const std::uint8_t*>(samples)};
    // A null `samples`, as passed by end(), flushes the samples the resampler still holds.
    const int produced = swr_convert(converter.get(), planes.data(), capacity, samples ? in : nullptr, frames);
    if (produced < 0) return failure("convert audio for " + path.string(), produced);
    if (int status = av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(planes.data()), produced); status < 0)
        return failure("buffer audio for " + path.string(), status);
    return {};
}

Status AacWriter::Encoder::encodeBuffered(bool final) {
    const int frameSize = codec->frame_size;
    const bool smallLastFrame = codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    // Only whole frames are taken until `final`. Example with frame_size 1024, 2500 buffered and
    // final set: 1024, 1024, then 452, which is sent as a short frame when the encoder allows it
    // and otherwise padded with 572 silent samples.
    while (av_audio_fifo_size(fifo.get()) >= frameSize || (final && av_audio_fifo_size(fifo.get()) > 0)) {
        // The encoder may still hold a reference to the previous frame's buffer, so the frame is
        // made writable before it is refilled.
        if (int status = av_frame_make_writable(frame.get()); status < 0)
            return failure("encode audio for " + path.string(), status);
        // Reset on every pass because a short last frame shrinks nb_samples.
        frame->nb_samples = frameSize;
        const int taken = av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->data), frameSize);
        if (taken < 0) return failure("encode audio for " + path.string(), taken);
        if (taken < frameSize) {
            if (smallLastFrame) frame->nb_samples = taken;
            else av_samples_set_silence(frame->data, taken, frameSize - taken, settings.channels, AV_SAMPLE_FMT_FLTP);
        }
        frame->pts = nextPts;
        // Timestamps count samples, matching the codec's time base of 1/sampleRate.
        nextPts += frame->nb_samples;
        if (Status sent = send(frame.get()); !sent) return sent;
    }
    return {};
}

Status AacWriter::Encoder::send(const AVFrame* frameOrEnd) {
    if (int status = avcodec_send_frame(codec.get(), frameOrEnd); status < 0)
        return failure("encode audio for " + path.string(), status);
    for (;;) {
        const int received = avcodec_receive_packet(codec.get(), packet.get());
        // EAGAIN means the encoder wants more input; EOF comes only after the null frame sent by
        // end(). Either way, every available packet has been written.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return {};
        if (received < 0) return failure("encode audio for " + path.string(), received);
        packet->stream_index = stream->index;
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        const int written = av_write_frame(muxer.get(), packet.get());
        av_packet_unref(packet.get());
        if (written < 0) return failure("write audio to " + path.string(), written);
        // The I/O context's error is checked too, so a failed disk write is reported with the
        // packet that caused it.
        if (muxer->pb->error < 0) return failure("write audio to " + path.string(), muxer->pb->error);
    }
}

Status AacWriter::Encoder::end() {
    const std::string name = path.string();
    // The steps run in this order so that each one's leftovers reach the next: the resampler's
    // tail goes into the FIFO, the last partial frame goes to the encoder, the null frame drains
    // its delayed packets, then the trailer (the index of an M4A) is written and the file is
    // closed.
    if (converter)
        if (Status flushed = convert(nullptr, 0); !flushed) return flushed;
    if (Status encoded = encodeBuffered(true); !encoded) return encoded;
    if (Status drained = send(nullptr); !drained) return drained;
    if (int status = av_write_trailer(muxer.get()); status < 0) return failure("finish " + name, status);
    if (int status = avio_closep(&muxer->pb); status < 0) return failure("finish " + name, status);
    return {};
}

AacWriter::AacWriter() = default;
AacWriter::AacWriter(AacWriter&&) noexcept = default;

AacWriter& AacWriter::operator=(AacWriter&& other) noexcept {
    if (this != &other) {
        // The writer's own open file is finished, ignoring the result, before it takes over the
        // other writer's encoder.
        if (m_encoder) (void)finish();
        m_encoder = std::move(other.m_encoder);
    }
    return *this;
}

AacWriter::~AacWriter() {
    if (m_encoder) (void)finish();
}

Status AacWriter::open(const std::filesystem::path& path, PcmFormat input, AacSettings settings) {
    if (m_encoder) return failure("open " + path.string() + " with a writer that is already open", AVERROR(EINVAL));
    auto encoder = std::make_unique<Encoder>();
    encoder->path = path;
    encoder->input = input;
    encoder->settings = settings;
    // `created` is read before the reset, because the reset closes the file handle and frees the
    // muxer that records it; the file is removed only after it is closed.
    if (Status started = encoder->start(); !started) {
        const bool created = encoder->muxer && encoder->muxer->pb;
        encoder.reset();
        if (created) removeFile(path);
        return started;
    }
    m_encoder = std::move(encoder);
    return {};
}

Status AacWriter::write(std::span<const float> samples) {
    if (!m_encoder) return failure("write audio to a writer that is not open", AVERROR(EINVAL));
    Encoder& encoder = *m_encoder;
    const auto channels = static_cast<std::size_t>(encoder.input.channels);
    // Rejects a trailing partial frame; for example 5 samples of 2-channel audio fail. channels is
    // at least 1, as checked by start().
    if (samples.size() % channels != 0)
        return failure("write " + std::to_string(samples.size()) + " samples of " + std::to_string(channels) +
                           "-channel audio to " + encoder.path.string(),
                       AVERROR(EINVAL));
    // FFmpeg counts frames in int: hand them over in slices it can count.
    constexpr std::size_t sliceFrames = 1 << 20;
    // Example with 2 channels and 3,000,000 samples: 1,500,000 frames go over as slices of
    // 1,048,576 and 451,424 frames, the offset advancing by 2,097,152 samples. An empty span does
    // nothing.
    for (std::size_t offset = 0; offset < samples.size(); offset += sliceFrames * channels) {
        const std::size_t frames = std::min(sliceFrames, (samples.size() - offset) / channels);
        if (Status converted = encoder.convert(samples.data() + offset, static_cast<int>(frames)); !converted)
            return converted;
        // Counted once the samples are in the FIFO, even when encoding them then fails.
        encoder.framesWritten += static_cast<std::int64_t>(frames);
        if (Status encoded = encoder.encodeBuffered(false); !encoded) return encoded;
    }
    return {};
}

Status AacWriter::finish() {
    if (!m_encoder) return failure("finish a writer that is not open", AVERROR(EINVAL));
    // The encoder is moved out first, so the writer is closed whatever end() returns, and the file
    // is closed when `encoder` goes out of scope.
    const std::unique_ptr<Encoder> encoder = std::move(m_encoder);
    Status ended = encoder->end();
    // A failed ADTS file is kept, since its frames already on disk stay readable; an unfinished
    // M4A has no index and is deleted.
    if (!ended && encoder->settings.container == Container::m4a) {
        encoder->muxer.reset();
        removeFile(encoder->path);
    }
    return ended;
}

void AacWriter::cancel() {
    if (!m_encoder) return;
    // The path is copied because the reset destroys the Encoder that holds it; the reset also
    // closes the file before it is removed.
    const std::filesystem::path path = m_encoder->path;
    m_encoder.reset();
    removeFile(path);
}

bool AacWriter::isOpen() const noexcept { return m_encoder != nullptr; }

std::int64_t AacWriter::framesWritten() const noexcept { return m_encoder ? m_encoder->framesWritten : 0; }

} // namespace tandemo::media
