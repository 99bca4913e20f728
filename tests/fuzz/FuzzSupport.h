#pragma once

// What the fuzz targets share: a check that ends the run when a promise of the
// code under test breaks (libFuzzer then keeps the input that broke it), and
// the input as text.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace tandemo::fuzz {

inline void require(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

// The bytes, not copied; valid while the target runs.
inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace tandemo::fuzz
