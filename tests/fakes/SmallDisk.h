#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace tandemo::testing {

// A real small file system (a 256 KiB tmpfs) on `folder` for as long as it
// lives, to meet "no space left" where the application writes. Mounting needs
// root or a user allowed to mount; `error()` says why it could not be made.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder) : m_folder(folder) {
        QDir().mkpath(folder);
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk() {
        if (m_error.isEmpty()) ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const QString& error() const { return m_error; }

    // Takes every byte that is left but `spare` (whole pages of 4 KiB).
    void fill(qint64 spare = 0) {
        QFile filler(fillerPath());
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        ASSERT_TRUE(filler.resize(filler.size() - filler.size() % 4096 - spare));
    }
    // Gives back what `fill` took.
    void makeRoom() { QFile::remove(fillerPath()); }

private:
    QString fillerPath() const { return QDir(m_folder).filePath(QStringLiteral(".filler")); }

    QString m_folder;
    QString m_error;
};

} // namespace tandemo::testing
