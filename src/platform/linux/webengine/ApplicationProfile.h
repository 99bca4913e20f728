#pragma once

#include "WebEngineCookieStore.h"

#include <QString>

#include <functional>
#include <memory>

class QWebEngineProfile;

namespace tandemo::webengine {

// The application's web profile, made afresh each time the main window needs
// the engine and always on the same folder, so the signed-in session and the
// page's storage carry over from one engine to the next and across restarts.
class ApplicationProfile {
public:
    // `folder` empty: the folder the engine itself gives a profile of that name.
    explicit ApplicationProfile(QString storageName, QString folder = {});

    // Where the profile keeps its cookies: readable before any engine runs.
    CookieDatabase cookieDatabase() const;
    // A new profile on the folder. The service sets its session cookie
    // without an expiry; the profile keeps it across restarts all the same.
    std::unique_ptr<QWebEngineProfile> create() const;

    // The folder the engine keeps a profile named `storageName` in by default.
    static QString defaultFolder(const QString& storageName);

private:
    QString m_storageName;
    QString m_folder;
};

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
