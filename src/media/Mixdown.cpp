#include "media/Mixdown.h"

#include "media/AacWriter.h"
#include "media/Ffmpeg.h"

#include <QCoroFuture>
#include <QPromise>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace tandemo::media {

using namespace detail;

namespace {

// Samples mixed per step: small enough that memory does not matter, large
// enough that the per-step overhead does not either.
constexpr int chunkSamples = 4096;

// Above this level the sum is bent smoothly towards 1.0 instead of clipping.
constexpr float limiterKnee = 0.9f;

float softLimit(float sample) {
    const float level = std::fabs(sample);
    if (level <= limiterKnee) return sample;
    const float headroom = 1.0f - limiterKnee;
    return std::copysign(limiterKnee + headroom * std::tanh((level - limiterKnee) / headroom), sample);
}

// One track decoded to mono float at the mix rate, read in order.
class TrackReader {
public:
    std::int64_t startSample = 0;  // where the track begins on the mix's timeline

    Status open(const MixTrack& track) {
        m_name = track.path.string();
        if (!std::isfinite(track.offsetSeconds) || track.offsetSeconds < 0)
            return failure("place " + m_name + " at " + std::to_string(track.offsetSeconds) + " s", AVERROR(EINVAL));
        startSample = std::llround(track.offsetSeconds * mixSampleRate);

        auto opened = openInput(track.path);
        if (!opened) return opened.error();
        m_input = std::move(opened.value());
        if (!m_input.audio) return failure("find an audio track in " + m_name, AVERROR_STREAM_NOT_FOUND);
        const AVStream* audio = m_input.audio;

        const AVCodec* decoder = avcodec_find_decoder(audio->codecpar->codec_id);
        if (!decoder) return failure("find a decoder for " + m_name, AVERROR_DECODER_NOT_FOUND);
        m_codec.reset(avcodec_alloc_context3(decoder));
        m_packet.reset(av_packet_alloc());
        m_frame.reset(av_frame_alloc());
        if (!m_codec || !m_packet || !m_frame) return failure("decode " + m_name, AVERROR(ENOMEM));
        if (int status = avcodec_parameters_to_context(m_codec.get(), audio->codecpar); status < 0)
            return failure("decode " + m_name, status);
        if (int status = avcodec_open2(m_codec.get(), decoder, nullptr); status < 0)
            return failure("decode " + m_name, status);

        const int sourceRate = audio->codecpar->sample_rate;
        if (m_input.isAdts && sourceRate > 0) m_toSkip = av_rescale(adtsPrimingSamples, mixSampleRate, sourceRate);
        // Containers that know the exact length (M4A's edit list) also cut the
        // encoder's padding at the end.
        if (!m_input.isAdts && audio->duration != AV_NOPTS_VALUE && audio->duration > 0)
            m_remaining = av_rescale_q(audio->duration, audio->time_base, AVRational{1, mixSampleRate});
        return {};
    }

    // Copies the next samples of the track into `out`, up to `count`; fewer
    // only when the track ends.
    Result<int> read(float* out, int count) {
        while (m_pending.size() < static_cast<std::size_t>(count) && !m_ended)
            if (Status decoded = decodeMore(); !decoded) return decoded.error();
        const auto taken = static_cast<std::ptrdiff_t>(std::min(m_pending.size(), static_cast<std::size_t>(count)));
        std::copy_n(m_pending.begin(), taken, out);
        // What is left is less than one decoded frame: cheap to move.
        m_pending.erase(m_pending.begin(), m_pending.begin() + taken);
        return static_cast<int>(taken);
    }

private:
    Status decodeMore() {
        if (m_inputEnded) {
            // Drain the decoder and then the resampler's delay line.
            (void)avcodec_send_packet(m_codec.get(), nullptr);
            if (Status received = receiveFrames(); !received) return received;
            if (m_converter)
                if (Status flushed = convert(nullptr, 0); !flushed) return flushed;
            m_ended = true;
            if (m_decodedSamples == 0 && m_decodeErrors > 0) return failure("decode " + m_name, m_lastDecodeError);
            return {};
        }
        const int status = av_read_frame(m_input.format.get(), m_packet.get());
        if (status == AVERROR_EOF) {
            m_inputEnded = true;
            return {};
        }
        if (status < 0) return failure("read " + m_name, status);
        if (m_packet->stream_index == m_input.audio->index) {
            if (int sent = avcodec_send_packet(m_codec.get(), m_packet.get()); sent < 0) noteDecodeError(sent);
        }
        av_packet_unref(m_packet.get());
        return receiveFrames();
    }

    void noteDecodeError(int status) {
        ++m_decodeErrors;
        m_lastDecodeError = status;
    }

    Status receiveFrames() {
        for (;;) {
            const int status = avcodec_receive_frame(m_codec.get(), m_frame.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return {};
            if (status < 0) {
                noteDecodeError(status);
                return {};
            }
            m_decodedSamples += m_frame->nb_samples;
            if (!m_converter) {
                auto made = makeConverter(m_frame->ch_layout, m_frame->sample_rate,
                                          static_cast<AVSampleFormat>(m_frame->format), 1, mixSampleRate,
                                          AV_SAMPLE_FMT_FLT, "prepare the conversion of " + m_name);
                if (!made) return made.error();
                m_converter = std::move(made.value());
            }
            Status converted = convert(const_cast<const std::uint8_t**>(m_frame->extended_data), m_frame->nb_samples);
            av_frame_unref(m_frame.get());
            if (!converted) return converted;
        }
    }

    Status convert(const std::uint8_t** planes, int frames) {
        const int capacity = swr_get_out_samples(m_converter.get(), frames);
        if (capacity < 0) return failure("convert " + m_name, capacity);
        m_converted.resize(static_cast<std::size_t>(capacity));
        std::uint8_t* out[] = {reinterpret_cast<std::uint8_t*>(m_converted.data())};
        const int produced = swr_convert(m_converter.get(), out, capacity, planes, frames);
        if (produced < 0) return failure("convert " + m_name, produced);
        accept(m_converted.data(), produced);
        return {};
    }

    // Keeps the samples that belong to the track: not the priming, not past
    // the container's length.
    void accept(const float* samples, int count) {
        const auto skipped = static_cast<int>(std::min<std::int64_t>(m_toSkip, count));
        m_toSkip -= skipped;
        samples += skipped;
        count -= skipped;
        if (m_remaining >= 0) {
            count = static_cast<int>(std::min<std::int64_t>(count, m_remaining));
            m_remaining -= count;
        }
        m_pending.insert(m_pending.end(), samples, samples + count);
    }

    std::string m_name;
    InputFile m_input;
    CodecContextPtr m_codec;
    ResamplerPtr m_converter;  // made once the first frame tells the decoder's output format
    PacketPtr m_packet;
    FramePtr m_frame;
    std::vector<float> m_converted;
    std::vector<float> m_pending;  // decoded samples not read yet
    std::int64_t m_toSkip = 0;
    std::int64_t m_remaining = -1;  // samples still inside the container's length; -1: unknown
    std::int64_t m_decodedSamples = 0;
    int m_decodeErrors = 0;
    int m_lastDecodeError = 0;
    bool m_inputEnded = false;
    bool m_ended = false;
};

std::filesystem::path temporaryPathBeside(const std::filesystem::path& output) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temporary = output;
    temporary += ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    return temporary;
}

// Makes the file's contents and then its name durable: the raw tracks are
// deleted once the mix succeeds, so the mix must survive a power cut.
Status syncToDisk(const std::filesystem::path& path, const std::string& what) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return failure(what, AVERROR(errno));
    const int synced = ::fsync(descriptor);
    const int error = errno;
    ::close(descriptor);
    if (synced != 0) return failure(what, AVERROR(error));
    return {};
}

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Hands mixed chunks from the thread that decodes and adds the tracks to the
// thread that encodes them, so that decoding overlaps the encoder (which takes
// most of the time). A few chunks at most are in flight.
class ChunkPipe {
public:
    // Waits for room; false when the encoding side has given up.
    bool push(std::vector<float> chunk) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_chunks.size() < capacity || m_abandoned; });
        if (m_abandoned) return false;
        m_chunks.push_back(std::move(chunk));
        m_changed.notify_all();
        return true;
    }
    // No more chunks will come.
    void close() {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    // The next chunk, waiting for it; none once closed and drained.
    std::optional<std::vector<float>> pop() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_chunks.empty() || m_closed; });
        if (m_chunks.empty()) return std::nullopt;
        std::vector<float> chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        m_changed.notify_all();
        return chunk;
    }
    // The encoding side stops taking chunks.
    void abandon() {
        const std::lock_guard lock(m_mutex);
        m_abandoned = true;
        m_chunks.clear();
        m_changed.notify_all();
    }

private:
    static constexpr std::size_t capacity = 8;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<float>> m_chunks;
    bool m_closed = false;
    bool m_abandoned = false;
};

// Decodes the tracks, adds them on the timeline and limits the sum, handing
// each chunk to `pipe`. Returns the length of the mix in samples.
Result<std::int64_t> mixInto(std::vector<TrackReader>& readers, ChunkPipe& pipe) {
    std::vector<float> track(chunkSamples);
    std::vector<bool> ended(readers.size(), false);
    std::int64_t position = 0;
    for (;;) {
        std::vector<float> mix(chunkSamples, 0.0f);
        int length = 0;        // samples of this chunk that carry sound or lie before a later track
        bool anyLeft = false;  // a track still has samples after this chunk
        for (std::size_t i = 0; i < readers.size(); ++i) {
            if (ended[i]) continue;
            TrackReader& reader = readers[i];
            if (reader.startSample >= position + chunkSamples) {
                anyLeft = true;
                continue;
            }
            const auto begin = static_cast<int>(std::max<std::int64_t>(0, reader.startSample - position));
            auto read = reader.read(track.data(), chunkSamples - begin);
            if (!read) return read.error();
            const int count = read.value();
            for (int s = 0; s < count; ++s) mix[static_cast<std::size_t>(begin + s)] += track[static_cast<std::size_t>(s)];
            length = std::max(length, begin + count);
            if (count < chunkSamples - begin) ended[i] = true;
            else anyLeft = true;
        }
        if (anyLeft) length = chunkSamples;
        if (length == 0) break;
        mix.resize(static_cast<std::size_t>(length));
        for (float& sample : mix) sample = softLimit(sample);
        if (!pipe.push(std::move(mix))) break;
        position += length;
        if (!anyLeft) break;
    }
    return position;
}

} // namespace

MixResult mixdown(const std::vector<MixTrack>& tracks, const std::filesystem::path& output) {
    const Error nothingRecorded{"Nothing was recorded", -1};
    if (tracks.empty()) return nothingRecorded;

    std::vector<TrackReader> readers(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (Status opened = readers[i].open(tracks[i]); !opened) return opened.error();

    const std::filesystem::path temporary = temporaryPathBeside(output);
    AacWriter writer;
    if (Status opened = writer.open(temporary, PcmFormat{mixSampleRate, 1}, meetingMixSettings); !opened)
        return opened.error();
    ChunkPipe pipe;
    Result<std::int64_t> mixed;
    std::thread reading;
    try {
        reading = std::thread([&readers, &pipe, &mixed] {
            pthread_setname_np(pthread_self(), "Tandemo.mix.in");
            mixed = mixInto(readers, pipe);
            pipe.close();
        });
    } catch (const std::system_error& error) {
        writer.cancel();
        return failure("start reading the tracks for " + output.string(), AVERROR(error.code().value()));
    }
    Status written;
    while (auto chunk = pipe.pop()) {
        if (written = writer.write(*chunk); !written) {
            pipe.abandon();
            break;
        }
    }
    reading.join();
    if (!written || !mixed || mixed.value() == 0) {
        writer.cancel();
        if (!written) return written.error();
        if (!mixed) return mixed.error();
        return nothingRecorded;
    }
    if (Status finished = writer.finish(); !finished) {
        removeQuietly(temporary);
        return finished.error();
    }
    if (Status synced = syncToDisk(temporary, "write " + output.string()); !synced) {
        removeQuietly(temporary);
        return synced.error();
    }
    std::error_code renameError;
    std::filesystem::rename(temporary, output, renameError);
    if (renameError) {
        removeQuietly(temporary);
        return failure("replace " + output.string(), AVERROR(renameError.value()));
    }
    // Best effort: the rename itself reaches the disk with the folder.
    (void)syncToDisk(output.parent_path().empty() ? std::filesystem::path(".") : output.parent_path(), "sync");
    return MixSummary{mixed.value(), mixSampleRate};
}

QCoro::Task<MixResult> mixdownInBackground(std::vector<MixTrack> tracks, std::filesystem::path output) {
    QPromise<MixResult> promise;
    QFuture<MixResult> future = promise.future();
    QThread* worker = QThread::create(
        [](QPromise<MixResult> result, std::vector<MixTrack> inputs, std::filesystem::path target) {
            result.start();
            result.addResult(mixdown(inputs, target));
            result.finish();
        },
        std::move(promise), std::move(tracks), std::move(output));
    worker->setObjectName(QStringLiteral("Tandemo.mix"));
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    co_return co_await future;
}

} // namespace tandemo::media
