/*
 * Computes a SHA-256 content fingerprint of a file and checks text for the fingerprint's form. The
 * hash covers a fixed prefix, the file size as 64-bit little-endian, and then either the whole
 * file or, above 16 MiB, only its first and last 8 MiB, read in 1 MiB pieces.
 */
#include "Fingerprint.h"

#include <QCryptographicHash>

#include <QtEndian>

#include <algorithm>
#include <fstream>

namespace tandemo::service {
namespace {

constexpr std::int64_t wholeLimit = std::int64_t(16) << 20;
constexpr std::int64_t partLength = std::int64_t(8) << 20;

// Seeks to `from` and hashes `length` bytes in 1 MiB pieces; a short read fails the whole
// fingerprint.
bool addRange(QCryptographicHash& hash, std::ifstream& in, std::int64_t from, std::int64_t length) {
    in.seekg(from);
    std::string buffer(std::size_t(1) << 20, '\0');
    while (length > 0) {
        const auto want = std::min<std::int64_t>(length, std::int64_t(buffer.size()));
        if (!in.read(buffer.data(), want)) return false;
        hash.addData(QByteArrayView(buffer.data(), want));
        length -= want;
    }
    return true;
}

} // namespace

std::optional<std::string> fileFingerprint(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::int64_t(std::filesystem::file_size(file, error));
    // An empty file, or one whose size cannot be read, has no fingerprint.
    if (error || size == 0) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;

    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("tandemo-fp-v1:"));
    const qint64 sizeLittleEndian = qToLittleEndian<qint64>(size);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&sizeLittleEndian), sizeof sizeLittleEndian));
    // For example, a 20 MiB file hashes bytes 0 to 8 MiB and 12 to 20 MiB. The two ranges cannot
    // overlap, because only sizes above 16 MiB take this path. A file of exactly 16 MiB is hashed
    // whole.
    const bool read = size > wholeLimit
                          ? addRange(hash, in, 0, partLength) && addRange(hash, in, size - partLength, partLength)
                          : addRange(hash, in, 0, size);
    if (!read) return std::nullopt;
    return hash.result().toHex().toStdString();
}

bool isFingerprint(const std::string& text) {
    // Only lower-case hex is accepted, which matches toHex's output; an upper-case digest is
    // rejected.
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace tandemo::service
