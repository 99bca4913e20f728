#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tandemo::media {

// A failed media operation. Its text is what was attempted, " failed (", the
// status, ")": for example `open /home/ana/mic.aac failed (-1094995529)`.
struct Error {
    std::string what;  // what was attempted, naming the file it was attempted on
    int status = -1;   // FFmpeg's (negative) error code, or -1 when FFmpeg gave none

    std::string text() const;
    // FFmpeg's own words for `status` ("Invalid data found when processing
    // input"), for log lines; not part of `text()`.
    std::string reason() const;

    friend bool operator==(const Error&, const Error&) = default;
};

// The value of an operation that either succeeds with a T or fails with an
// Error. Nothing in this library throws.
template <typename T>
class [[nodiscard]] Result {
public:
    Result() = default;
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const noexcept { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const noexcept { return ok(); }
    // Only on success.
    const T& value() const& { return std::get<T>(m_state); }
    T& value() & { return std::get<T>(m_state); }
    // Only on failure.
    const Error& error() const& { return std::get<Error>(m_state); }

private:
    std::variant<T, Error> m_state;
};

// The result of an operation that yields nothing but success or an Error.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const noexcept { return !m_error; }
    explicit operator bool() const noexcept { return ok(); }
    const Error& error() const& { return *m_error; }

private:
    std::optional<Error> m_error;
};

using Status = Result<void>;

} // namespace tandemo::media
