/*
 * Mounts a tmpfs of limited size on a temporary folder, so that tests meet real write errors. The
 * constructor's mount decides whether the disk is made; filling and freeing share one file, and a
 * remount switches writing off and on.
 */
#include "Tests/Support/SmallDisk.h"

#include <QByteArray>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const QString kFillName = QStringLiteral(".fill");

qint64 freeBytes(const QString& path)
{
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(path).constData(), &disk) != 0)
        return -1;
    // Counts the blocks open to unprivileged users. The -1 of a failure ends the loop in `fill`.
    return qint64(disk.f_bavail) * qint64(disk.f_frsize);
}

} // namespace

SmallDisk::SmallDisk(qint64 bytes, bool noDevices)
    : mFlags(noDevices ? MS_NODEV : 0)
{
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    mMounted
        = mFolder.isValid()
       && ::mount("tmpfs", QFile::encodeName(mFolder.path()).constData(), "tmpfs", mFlags, options.constData()) == 0;
}

SmallDisk::~SmallDisk()
{
    // Detaching works even while files are open, and comes before `mFolder` removes its directory.
    if (mMounted)
        ::umount2(QFile::encodeName(mFolder.path()).constData(), MNT_DETACH);
}

void SmallDisk::fill(qint64 leave)
{
    const QString fill = filePath(kFillName);
    const int file = ::open(QFile::encodeName(fill).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(file, 0) << std::strerror(errno);
    // Whole pages first, then single bytes: tmpfs takes space a page at a time.
    const QByteArray block(4096, '\0');
    // Space is checked before each block, so the last may pass `leave`: from 8192 free with
    // `leave` 6000, it ends at 4096.
    while (freeBytes(path()) > leave && ::write(file, block.constData(), size_t(block.size())) == block.size()) {}
    if (leave == 0)
        while (::write(file, block.constData(), 1) == 1) {}
    ::close(file);
}

void SmallDisk::freeUp()
{
    QFile::remove(filePath(kFillName));
}

void SmallDisk::setReadOnly(bool readOnly)
{
    ASSERT_TRUE(mMounted);
    // A remount replaces the mount flags, so without `mFlags` here MS_NODEV would be lost.
    const unsigned long flags = MS_REMOUNT | mFlags | (readOnly ? MS_RDONLY : 0);
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(mFolder.path()).constData(), "tmpfs", flags, nullptr), 0)
        << std::strerror(errno);
}
