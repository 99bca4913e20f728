#pragma once

#include "WebEngineCookieStore.h"

#include <QString>

namespace tandemo::webengine {

// Where the application's web profile lives: the engine makes the profile
// afresh each time the main window needs it (see EngineProfile.h), always on
// the same folder, so the signed-in session and the page's storage carry over
// from one engine to the next and across restarts. Nothing here needs the
// engine itself.
class ApplicationProfile {
public:
    // `folder` empty: the folder the engine itself gives a profile of that name.
    explicit ApplicationProfile(QString storageName, QString folder = {});

    const QString& storageName() const { return m_storageName; }
    const QString& folder() const { return m_folder; }
    // Where the profile keeps its cookies: readable before any engine runs.
    CookieDatabase cookieDatabase() const;

    // The folder the engine keeps a profile named `storageName` in by default.
    static QString defaultFolder(const QString& storageName);

private:
    QString m_storageName;
    QString m_folder;
};

} // namespace tandemo::webengine
