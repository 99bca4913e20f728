/*
 * Measures the first audio stream of a file: it opens the input, reads the rate and channel count,
 * then finds the length in one of three ways. ADTS input adds up packet durations and drops the
 * priming. Containers with a stream duration rescale it to samples. Anything else is decoded in
 * full and its frame sizes summed. Each counting helper reads the demuxer to end of file, so at
 * most one of them runs per opened input.
 */
#include "media/Probe.h"

#include "media/Ffmpeg.h"

#include <algorithm>

namespace tandemo::media {

using namespace detail;

namespace {

// Adds up the samples of the stream's packets, skipping packets the demuxer
// marks corrupt (a frame cut off at the end of the file).
Result<std::int64_t> countPacketSamples(InputFile& input, const std::string& name) {
    PacketPtr packet(av_packet_alloc());
    if (!packet) return failure("read " + name, AVERROR(ENOMEM));
    // The caller must have checked that sample_rate is positive, since this time base divides by
    // it. probe does that before calling.
    const AVRational perSample{1, input.audio->codecpar->sample_rate};
    std::int64_t samples = 0;
    for (;;) {
        const int status = av_read_frame(input.format.get(), packet.get());
        if (status == AVERROR_EOF) break;
        if (status < 0) return failure("read " + name, status);
        if (packet->stream_index == input.audio->index && !(packet->flags & AV_PKT_FLAG_CORRUPT)) {
            // A packet with no duration counts as one codec frame (frame_size). One with a
            // duration is rescaled, for example 1024 ticks at time base 1/48000 gives 1024 samples
            // at 48 kHz.
            samples += packet->duration > 0 ? av_rescale_q(packet->duration, input.audio->time_base, perSample)
                                            : input.audio->codecpar->frame_size;
        }
        av_packet_unref(packet.get());
    }
    return samples;
}

Result<std::int64_t> countDecodedSamples(InputFile& input, const std::string& name) {
    const AVCodec* decoder = avcodec_find_decoder(input.audio->codecpar->codec_id);
    if (!decoder) return failure("find a decoder for " + name, AVERROR_DECODER_NOT_FOUND);
    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!codec || !packet || !frame) return failure("decode " + name, AVERROR(ENOMEM));
    if (int status = avcodec_parameters_to_context(codec.get(), input.audio->codecpar); status < 0)
        return failure("decode " + name, status);
    if (int status = avcodec_open2(codec.get(), decoder, nullptr); status < 0) return failure("decode " + name, status);

    std::int64_t samples = 0;
    auto drain = [&] {
        // Any negative status (EAGAIN, EOF or a real error) ends this drain. Decode errors are
        // never reported, only left out of the count.
        while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            samples += frame->nb_samples;
            av_frame_unref(frame.get());
        }
    };
    for (;;) {
        const int status = av_read_frame(input.format.get(), packet.get());
        if (status == AVERROR_EOF) break;
        if (status < 0) return failure("read " + name, status);
        if (packet->stream_index == input.audio->index) {
            // A damaged packet adds nothing; the rest of the file still counts.
            (void)avcodec_send_packet(codec.get(), packet.get());
            drain();
        }
        av_packet_unref(packet.get());
    }
    (void)avcodec_send_packet(codec.get(), nullptr);
    // The null packet sent just before this drain flushes the decoder, so frames it still holds
    // are counted too.
    drain();
    return samples;
}

} // namespace

Result<AudioInfo> probe(const std::filesystem::path& path) {
    const std::string name = path.string();
    auto opened = openInput(path);
    if (!opened) return opened.error();
    InputFile& input = opened.value();

    AudioInfo info;
    info.audioTrackCount = input.audioTrackCount;
    // With no audio stream, sampleRate and samples stay 0 and this is not an error.
    if (!input.audio) return info;
    const AVCodecParameters* parameters = input.audio->codecpar;
    info.sampleRate = parameters->sample_rate;
    info.channels = parameters->ch_layout.nb_channels;
    // A zero rate would make every later rescale divide by zero.
    if (info.sampleRate <= 0) return failure("read the sample rate of " + name, AVERROR_INVALIDDATA);

    if (input.isAdts) {
        auto counted = countPacketSamples(input, name);
        if (!counted) return counted.error();
        // The clamp keeps a short file at 0 rather than negative: a single 1024-sample frame gives
        // 1024 − 1024 = 0.
        info.samples = std::max<std::int64_t>(0, counted.value() - adtsPrimingSamples);
    } else if (input.audio->duration != AV_NOPTS_VALUE && input.audio->duration > 0) {
        info.samples = av_rescale_q(input.audio->duration, input.audio->time_base, AVRational{1, info.sampleRate});
    } else {
        auto counted = countDecodedSamples(input, name);
        if (!counted) return counted.error();
        info.samples = counted.value();
    }
    return info;
}

} // namespace tandemo::media
