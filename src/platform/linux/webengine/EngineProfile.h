#pragma once

#include "ApplicationProfile.h"

#include <functional>
#include <memory>

class QWebEngineProfile;

namespace tandemo::webengine {

// A new engine profile on the application profile's folder. The service sets
// its session cookie without an expiry; the profile keeps it across restarts
// all the same.
std::unique_ptr<QWebEngineProfile> createProfile(const ApplicationProfile& profile);

// Destroys `profile`, whose pages must be gone already, and runs `released`
// once the engine has written out and closed every file it held in the
// profile's folders (the cookie database among them): from then on the files
// are whole, and a new profile on the same folders reads what this one left.
// The engine does that work on threads of its own; the event loop keeps
// running meanwhile.
void releaseProfile(std::unique_ptr<QWebEngineProfile> profile, std::function<void()> released);

// Whether this process holds a file open below any of `folders`.
bool holdsFilesIn(const QStringList& folders);

} // namespace tandemo::webengine
