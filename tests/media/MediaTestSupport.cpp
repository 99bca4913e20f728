/*
 * Helpers for the media tests: they make sine-tone PCM, push it through AacWriter in uneven
 * chunks, and read files back with FFmpeg called directly into a mono float buffer. The measures
 * rms, toneAmplitude and onset all work on that Decoded buffer, and the first two share window()
 * to turn seconds into clamped sample indices. The file also builds a video-only MP4, finds ADTS
 * frame boundaries so tests can cut files at chosen bytes, and reads and writes raw bytes through
 * QFile. Failures are reported with gtest assertions, which return only from the helper, so the
 * calling test goes on with whatever was produced.
 */
#include "MediaTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tandemo::media::testing {

// The frame count is rounded, so 1.5 s at 16000 Hz gives 24000 frames. The phase comes from the
// sample index rather than an accumulated angle, so long tones do not drift. Frame i of channel c
// lands at i * channels + c.
std::vector<float> tone(double frequency, int sampleRate, int channels, double seconds, float amplitude) {
    const auto frames = static_cast<std::size_t>(std::llround(seconds * sampleRate));
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / sampleRate));
        for (int c = 0; c < channels; ++c) samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = value;
    }
    return samples;
}

void writeFile(const std::filesystem::path& path, PcmFormat input, AacSettings settings,
               const std::vector<float>& samples) {
    AacWriter writer;
    ASSERT_TRUE(writer.open(path, input, settings));
    const auto channels = static_cast<std::size_t>(input.channels);
    // Slice sizes count frames and are scaled by the channel count, so every write holds whole
    // frames; with 2 channels the first write is 960 floats. The sizes repeat in a cycle, and the
    // min clips the last slice to whatever remains.
    const std::size_t slices[] = {480, 441, 1, 4096, 100};
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < samples.size(); ++i) {
        const std::size_t count = std::min(slices[i % std::size(slices)] * channels, samples.size() - offset);
        const Status written = writer.write(std::span(samples).subspan(offset, count));
        ASSERT_TRUE(written) << written.error().text();
        offset += count;
    }
    const Status finished = writer.finish();
    ASSERT_TRUE(finished) << finished.error().text();
}

// Opens the file with libavformat, decodes every packet of the best audio stream, and averages
// each sample's channels into one mono value. The sample rate is taken from the opened decoder,
// and only a failed open is reported as a test failure.
Decoded decode(const std::filesystem::path& path) {
    Decoded result;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return result;
    }
    // Reads ahead so the stream's codec parameters are filled in before the decoder is set up from
    // them.
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodec* decoder = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[index]->codecpar);
    avcodec_open2(codec, decoder, nullptr);
    result.sampleRate = codec->sample_rate;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Called after each send to take every frame the decoder has ready. Unreferencing the frame
    // frees its buffers before the next receive reuses it.
    auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) >= 0) {
            const int channels = frame->ch_layout.nb_channels;
            for (int i = 0; i < frame->nb_samples; ++i) {
                float sum = 0;
                for (int c = 0; c < channels; ++c) {
                    // The AAC decoder gives planar float.
                    sum += reinterpret_cast<const float*>(frame->extended_data[c])[i];
                }
                // Averaging keeps the level: two channels at 0.3 give 0.3, not 0.6.
                result.mono.push_back(sum / float(channels));
            }
            av_frame_unref(frame);
        }
    };
    // Packets of other streams are released without being decoded.
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(codec, packet);
            drain();
        }
        av_packet_unref(packet);
    }
    // An empty packet flushes the decoder; without this the frames it still holds would be missing
    // from the end of the result.
    avcodec_send_packet(codec, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return result;
}

namespace {

// Turns seconds into sample indices. Negative times clamp to 0 and times past the end clamp to the
// buffer size. For 48000 samples at 24000 Hz, [0.5, 2.3) becomes [12000, 48000), because 55200 is
// clamped.
std::pair<std::size_t, std::size_t> window(const Decoded& audio, double from, double to) {
    const auto clampIndex = [&](double seconds) {
        return std::min(audio.mono.size(), static_cast<std::size_t>(std::max(0.0, seconds * audio.sampleRate)));
    };
    return {clampIndex(from), clampIndex(to)};
}

} // namespace

double rms(const Decoded& audio, double from, double to) {
    const auto [begin, end] = window(audio, from, to);
    // An empty or reversed window returns 0 instead of dividing by zero.
    if (end <= begin) return 0;
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i) sum += double(audio.mono[i]) * audio.mono[i];
    return std::sqrt(sum / double(end - begin));
}

double toneAmplitude(const Decoded& audio, double frequency, double from, double to) {
    const auto [begin, end] = window(audio, from, to);
    if (end <= begin) return 0;
    // This is the Goertzel recurrence for one frequency bin with coefficient 2cos(2πf/rate). The
    // final power is the squared bin magnitude, which for a sine of amplitude A over N samples is
    // about (A·N/2)², hence 2·sqrt(power)/N. The max guards against a slightly negative value from
    // rounding.
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / audio.sampleRate);
    double previous = 0, beforePrevious = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const double current = audio.mono[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return 2 * std::sqrt(std::max(0.0, power)) / double(end - begin);
}

double onset(const Decoded& audio, float threshold) {
    const auto loud = std::find_if(audio.mono.begin(), audio.mono.end(),
                                   [threshold](float sample) { return std::fabs(sample) > threshold; });
    if (loud == audio.mono.end()) return -1;
    // The index of the first loud sample becomes seconds; index 30000 at 24000 Hz gives 1.25.
    return double(loud - audio.mono.begin()) / audio.sampleRate;
}

// Encodes 25 grey 16×16 YUV420P frames at 25 fps, which is one second, with FFmpeg's MPEG-4
// encoder into an MP4 muxer, so the file has a video stream and no audio.
void writeVideoOnlyMp4(const std::filesystem::path& path) {
    const AVCodec* mpeg4 = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    ASSERT_NE(mpeg4, nullptr);
    AVFormatContext* muxer = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&muxer, nullptr, "mp4", path.c_str()), 0);
    AVCodecContext* codec = avcodec_alloc_context3(mpeg4);
    codec->width = 16;
    codec->height = 16;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = AVRational{1, 25};
    // The global-header flag puts the codec headers in extradata, where the MP4 muxer stores them.
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ASSERT_GE(avcodec_open2(codec, mpeg4, nullptr), 0);
    AVStream* stream = avformat_new_stream(muxer, nullptr);
    stream->time_base = codec->time_base;
    avcodec_parameters_from_context(stream->codecpar, codec);
    ASSERT_GE(avio_open(&muxer->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(muxer, nullptr), 0);

    AVFrame* frame = av_frame_alloc();
    frame->width = 16;
    frame->height = 16;
    frame->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    for (int i = 0; i <= 25; ++i) {
        if (i < 25) {
            av_frame_make_writable(frame);
            for (int plane = 0; plane < 3; ++plane)
                std::fill_n(frame->data[plane], frame->linesize[plane] * (plane ? 8 : 16), std::uint8_t(128));
            frame->pts = i;
        }
        // The 26th pass sends no frame, which flushes the encoder so its delayed packets are
        // written before the trailer.
        avcodec_send_frame(codec, i < 25 ? frame : nullptr);
        while (avcodec_receive_packet(codec, packet) >= 0) {
            // Writing the header may change the stream's time base, so packet times are converted
            // from the encoder's base to the stream's.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(muxer, packet);
        }
    }
    av_write_trailer(muxer);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avio_closep(&muxer->pb);
    avformat_free_context(muxer);
}

std::vector<std::size_t> adtsFrameOffsets(const QByteArray& bytes) {
    std::vector<std::size_t> offsets;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = static_cast<std::size_t>(bytes.size());
    std::size_t at = 0;
    // Walks from header to header: each header starts with the 12-bit all-ones sync, and the
    // 13-bit length taken from bytes 3–5 counts the whole frame, header included. The walk stops
    // at the first missing sync or at a header cut short.
    while (at + 7 <= size && data[at] == 0xFF && (data[at + 1] & 0xF0) == 0xF0) {
        const std::size_t length = ((data[at + 3] & 0x03u) << 11) | (std::size_t(data[at + 4]) << 3) | (data[at + 5] >> 5);
        // A length below the 7-byte header would never move `at` forward (0 would loop forever),
        // so the walk ends there.
        if (length < 7) break;
        offsets.push_back(at);
        at += length;
    }
    return offsets;
}

QByteArray readBytes(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    // An unreadable file yields an empty array, which callers' comparisons then reject.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void writeBytes(const std::filesystem::path& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path.string()));
    // Truncate replaces any earlier contents entirely.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace tandemo::media::testing
