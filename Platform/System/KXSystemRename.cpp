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

    constexpr qsizetype kChunkSize = 1 << 20;
    QByteArray chunk(kChunkSize, Qt::Uninitialized);
    while (const qint64 count = input.read(chunk.data(), chunk.size())) {
        if (count < 0 || output.write(chunk.constData(), count) != count)
            return KXErrorFromErrno(errno);
    }
    return kKXNoError;
}
