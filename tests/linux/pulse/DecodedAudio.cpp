/*
 * Decodes a whole audio file with FFmpeg into a single float mono mix, for tests to measure.
 * decodeAudio opens the container, picks the best audio stream and its decoder, and sends that
 * decoder every packet of the stream. After each packet it drains the finished frames, and it
 * drains once more after a final flush. appendMix averages each frame's channels into the shared
 * sample vector. A failure before the decoder opens returns with opened still false. Later
 * refusals are counted in decodeErrors and decoding carries on.
 */
#include "DecodedAudio.h"

#include "platform/linux/pulse/Levels.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>

namespace tandemo::testing {

// The samples are already mixed down to mono, so the level is taken with a channel count of 1.
float DecodedAudio::powerDecibels() const { return pulse::powerDecibels(pulse::meanSquareOfMix(samples, 1)); }

namespace {

// Appends one sample per frame position: the mean of the channels, not their sum. For example,
// stereo values 0.5 and -0.5 give 0.
void appendMix(const AVFrame& frame, std::vector<float>& samples) {
    const int channels = frame.ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(frame.format);
    for (int i = 0; i < frame.nb_samples; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) {
            // Planar float keeps each channel in its own plane, indexed by sample. Packed float
            // interleaves the channels in data[0], at i * channels + c.
            if (format == AV_SAMPLE_FMT_FLTP) sum += reinterpret_cast<const float*>(frame.extended_data[c])[i];
            else if (format == AV_SAMPLE_FMT_FLT) sum += reinterpret_cast<const float*>(frame.data[0])[i * channels + c];
        }
        samples.push_back(sum / static_cast<float>(channels));
    }
}

} // namespace

DecodedAudio decodeAudio(const std::string& path) {
    DecodedAudio result;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return result;
    // From here on, this owner closes the input on every return path.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> inputOwner(
        input, [](AVFormatContext* c) { avformat_close_input(&c); });
    if (avformat_find_stream_info(input, nullptr) < 0) return result;
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    // A negative index means the file has no usable audio stream.
    if (stream < 0 || !codec) return result;
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> decoder(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    // Copies the stream's codec parameters, such as sample rate and channel layout, into the
    // decoder before it is opened.
    avcodec_parameters_to_context(decoder.get(), input->streams[stream]->codecpar);
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return result;
    // Set as soon as the decoder opens, so a file that yields no frames still reads as opened,
    // with empty samples.
    result.opened = true;
    result.sampleRate = decoder->sample_rate;
    result.channels = decoder->ch_layout.nb_channels;

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Pulls every frame the decoder has ready. EAGAIN (it needs more input) and EOF (after the
    // flush) end the loop normally. Any other negative result counts as one decode error.
    auto drain = [&] {
        for (;;) {
            const int received = avcodec_receive_frame(decoder.get(), frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
            if (received < 0) {
                ++result.decodeErrors;
                return;
            }
            appendMix(*frame, result.samples);
            // Releases the frame's buffers so the same AVFrame can be reused for the next receive.
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == stream) {
            if (avcodec_send_packet(decoder.get(), packet) < 0) ++result.decodeErrors;
            drain();
        }
        av_packet_unref(packet);
    }
    // A null packet flushes the decoder, so the frames it still holds come out in the final drain.
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    return result;
}

} // namespace tandemo::testing
