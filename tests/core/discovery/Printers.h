/*
 * Gives GoogleTest PrintTo overloads so failing assertions show Qt strings in quotes, URLs as
 * text, services by raw value, and detected calls as a braced service, app name and bundle ID.
 */
#pragma once

#include "core/discovery/MeetingDetector.h"

#include <ostream>

// Readable values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QUrl& url, std::ostream* out) { *out << url.toString().toStdString(); }

namespace tandemo {

inline void PrintTo(const MeetingService& service, std::ostream* out) { *out << service.rawValue().toStdString(); }

inline void PrintTo(const DetectedCall& call, std::ostream* out) {
    *out << '{' << call.service.rawValue().toStdString() << ", " << call.appName.toStdString() << ", "
         << call.bundleID.toStdString() << '}';
}

} // namespace tandemo
