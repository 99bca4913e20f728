#include "EngineProfile.h"

#include "log/Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWebEngineProfile>

#include <malloc.h>

namespace tandemo::webengine {

namespace {

// How often, and how long at most, to look whether the engine has closed the profile's files.
constexpr int closedFilesPollMs = 20;
constexpr int closedFilesPatienceMs = 10000;

} // namespace

std::unique_ptr<QWebEngineProfile> createProfile(const ApplicationProfile& application) {
    auto profile = std::make_unique<QWebEngineProfile>(application.storageName());
    profile->setPersistentStoragePath(application.folder());
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    return profile;
}

bool holdsFilesIn(const QStringList& folders) {
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& descriptor : descriptors.entryList(QDir::Files | QDir::System)) {
        const QString target = QFileInfo(descriptors.filePath(descriptor)).symLinkTarget();
        for (const QString& folder : folders)
            if (target.startsWith(folder + u'/')) return true;
    }
    return false;
}

void releaseProfile(std::unique_ptr<QWebEngineProfile> profile, std::function<void()> released) {
    QStringList folders;
    if (!profile->isOffTheRecord()) {
        for (const QString& folder : {profile->persistentStoragePath(), profile->cachePath()})
            if (!folder.isEmpty()) folders << QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    }
    // The engine closes the profile's databases as it goes, writing out what
    // it has kept in memory (the cookie store writes lazily) on its own threads.
    profile.reset();

    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(closedFilesPollMs);
    const QDeadlineTimer patience(closedFilesPatienceMs);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, folders, patience, released = std::move(released)] {
        const bool held = holdsFilesIn(folders);
        if (held && !patience.hasExpired()) return;
        poll->stop();
        if (held) Log::write(QStringLiteral("web view: the engine still holds files in %1").arg(folders.join(u' ')));
        poll->deleteLater();
        // What the engine freed goes back to the system rather than staying in the heap.
        malloc_trim(0);
        released();
    });
    poll->start();
}

} // namespace tandemo::webengine
