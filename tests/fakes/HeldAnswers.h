#pragma once

#include <coroutine>
#include <vector>

namespace tandemo::fakes {

// Lets a scripted service keep its answers back until the test releases them,
// so a test can look at what happens while a request is in flight.
class HeldAnswers {
public:
    // While held, `co_await wait()` suspends until release().
    bool held = false;

    auto wait() {
        struct Awaiter {
            HeldAnswers& gate;
            bool await_ready() const noexcept { return !gate.held; }
            void await_suspend(std::coroutine_handle<> waiting) { gate.m_waiting.push_back(waiting); }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

    // Lets every waiting answer through, in the order they were asked for; later
    // requests answer at once until `held` is set again.
    void release() {
        held = false;
        const auto waiting = std::move(m_waiting);
        m_waiting.clear();
        for (auto handle : waiting) handle.resume();
    }

    std::size_t waitingCount() const { return m_waiting.size(); }

private:
    std::vector<std::coroutine_handle<>> m_waiting;
};

} // namespace tandemo::fakes
