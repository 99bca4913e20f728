#pragma once

#include "platform/SystemAudioSource.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tandemo::fakes {

// A system-audio source that delivers the buffers the test hands it, on a
// capture thread of its own, like the real one.
class FakeSystemAudioSource final : public SystemAudioSource {
public:
    SystemAudioFormat format{48000, 1};
    // When set, start() fails with it.
    std::optional<SystemAudioFailure> failure;
    // Told when the source is released.
    std::function<void()> onRelease;

    ~FakeSystemAudioSource() override {
        stop();
        if (onRelease) onRelease();
    }

    Opening start(std::int32_t excludedPid, BufferHandler onBuffer) override {
        m_excludedPid = excludedPid;
        ++m_starts;
        if (failure) return *failure;
        m_handler = std::move(onBuffer);
        m_stopping = false;
        m_thread = std::thread([this] { run(); });
        return format;
    }

    void stop() override {
        {
            const std::scoped_lock guard(m_lock);
            if (!m_thread.joinable()) return;
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
        m_handler = {};
    }

    // Hands `samples` to the capture thread. Ignored when not running.
    void deliver(std::vector<float> samples) {
        {
            const std::scoped_lock guard(m_lock);
            if (!m_thread.joinable() || m_stopping) return;
            m_waiting.push_back(std::move(samples));
        }
        m_wake.notify_all();
    }
    // Waits until the capture thread has handled every buffer handed over.
    void drain() {
        std::unique_lock guard(m_lock);
        m_drained.wait(guard, [this] { return m_waiting.empty() && !m_busy; });
    }
    void deliverAndWait(std::vector<float> samples) {
        deliver(std::move(samples));
        drain();
    }

    bool isRunning() const {
        const std::scoped_lock guard(m_lock);
        return m_thread.joinable() && !m_stopping;
    }
    std::int32_t excludedPid() const { return m_excludedPid; }
    int starts() const { return m_starts; }

private:
    void run() {
        std::unique_lock guard(m_lock);
        for (;;) {
            m_wake.wait(guard, [this] { return m_stopping || !m_waiting.empty(); });
            if (m_waiting.empty()) break;
            std::vector<float> samples = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_busy = true;
            guard.unlock();
            m_handler(samples);
            guard.lock();
            m_busy = false;
            m_drained.notify_all();
        }
        m_waiting.clear();
        m_drained.notify_all();
    }

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<std::vector<float>> m_waiting;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
    BufferHandler m_handler;
    std::int32_t m_excludedPid = -1;
    int m_starts = 0;
};

// Makes fake sources; the test configures the next one and looks at the last.
class FakeSystemAudioSourceFactory final : public SystemAudioSourceFactory {
public:
    SystemAudioFormat format{48000, 1};
    std::optional<SystemAudioFailure> failure;

    std::unique_ptr<SystemAudioSource> create() override {
        auto source = std::make_unique<FakeSystemAudioSource>();
        source->format = format;
        source->failure = failure;
        last = source.get();
        source->onRelease = [this, made = source.get()] {
            if (last == made) last = nullptr;
        };
        ++created;
        return source;
    }

    // The source made last, owned by whoever asked for it; null once released.
    FakeSystemAudioSource* last = nullptr;
    int created = 0;
};

} // namespace tandemo::fakes
