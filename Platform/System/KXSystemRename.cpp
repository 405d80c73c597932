#include "Platform/System/KXSystemRename.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/System/KXSystemErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Returns 0 or an `errno`.
int renameKeepingExisting(const char* source, const char* destination)
{
    if (::renameat2(AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;

    // Network file systems can't check and rename in one step.
    struct stat status;
    if (::lstat(destination, &status) == 0)
        return EEXIST;
    return ::rename(source, destination) == 0 ? 0 : errno;
}

/// What `copyInKernel` gives where the kernel can't copy between the two files.
constexpr int kCopyNotInKernel = -1;

/// Copies the rest of one open file into another inside the kernel, without bringing the bytes up and back: 0 once
/// the input ends, an `errno`, or `kCopyNotInKernel` where the file systems or the kernel can't, before any byte is
/// copied. A file that says it is empty, as many in /proc do though they read as text, is left to reading.
int copyInKernel(int from, int to)
{
    struct stat status;
    if (::fstat(from, &status) != 0 || status.st_size <= 0)
        return kCopyNotInKernel;
    constexpr size_t kMost = size_t(1) << 30;
    bool copiedAny = false;
    for (;;) {
        const ssize_t count = ::copy_file_range(from, nullptr, to, nullptr, kMost, 0);
        if (count > 0) {
            copiedAny = true;
            continue;
        }
        if (count == 0)
            return 0;
        if (errno == EINTR)
            continue;
        const bool unsupported
            = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF;
        return unsupported && !copiedAny ? kCopyNotInKernel : errno;
    }
}

/// Writes all of `size` bytes, as many calls as it takes; false with `errno` set when one fails.
bool writeWhole(int to, const char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(to, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

} // namespace

int KXSystemRename(const QString& source, const QString& destination, KXRenameMode mode)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    int error = 0;
    if (mode == KXRenameMode::KeepExisting)
        error = renameKeepingExisting(from.constData(), to.constData());
    else if (::rename(from.constData(), to.constData()) != 0)
        error = errno;

    switch (error) {
    case 0: return kKXNoError;
    case EEXIST: return kKXErrNameTaken;
    case EXDEV: return kKXSystemErrOtherVolume;
    default: return KXErrorFromErrno(error);
    }
}

int KXSystemFlushToDisk(const QString& path)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return KXErrorFromErrno(errno);
    const QScopeGuard closer([file] { ::close(file); });

    // EINVAL comes from a file system that has nothing to flush.
    return ::fsync(file) == 0 || errno == EINVAL ? kKXNoError : KXErrorFromErrno(errno);
}

bool KXSystemReleaseFileRange(int handle, qint64 offset, qint64 size)
{
    return handle >= 0 && offset >= 0 && size > 0
        && ::fallocate(handle, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, size) == 0;
}

QString KXSystemTemporaryPathBeside(const QString& path)
{
    return path.left(path.lastIndexOf(u'/') + 1) + u'.' + QUuid::createUuid().toString(QUuid::Id128) + ".tmp";
}

int KXSystemCopyContents(const QString& source, const QString& destination)
{
    // Opening a pipe or a device could block for ever.
    if (!QFileInfo(source).isFile())
        return QFileInfo::exists(source) ? kKXErrBadPath : kKXErrFileNotFound;

    QFile input(source);
    QFile output(destination);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered)
        || !output.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return KXErrorFromErrno(errno);

    const int from = input.handle();
    const int to = output.handle();
    if (const int copied = copyInKernel(from, to); copied != kCopyNotInKernel)
        return copied == 0 ? kKXNoError : KXErrorFromErrno(copied);

    constexpr size_t kChunkSize = 1 << 20;
    const std::unique_ptr<char[]> chunk(new char[kChunkSize]);
    for (;;) {
        const ssize_t count = ::read(from, chunk.get(), kChunkSize);
        if (count == 0)
            return kKXNoError;
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 || !writeWhole(to, chunk.get(), size_t(count)))
            return KXErrorFromErrno(errno);
    }
}
