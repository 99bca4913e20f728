#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tandemo::service {

// The content fingerprint clients send when opening an upload: SHA-256 over
// "tandemo-fp-v1:", the byte count (64-bit little-endian) and the bytes, or
// only the first and last 8 MiB of files over 16 MiB; 64 lower-case hex digits.
// None for an empty or unreadable file.
std::optional<std::string> fileFingerprint(const std::filesystem::path& file);

// Whether `text` has the fingerprint's form.
bool isFingerprint(const std::string& text);

} // namespace tandemo::service
