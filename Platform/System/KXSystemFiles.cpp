/*
 * Looks up the status of single paths and lists folders through system calls, turning a failed
 * call's `errno` into a status code. The status lookup follows links, while the loop test compares
 * fully resolved paths. The reader holds a directory open from its constructor until `next`
 * reaches the end or fails. Both make `next` return false, so `error` has to be asked afterwards
 * to tell them apart.
 */
#include "Platform/System/KXSystemFiles.h"

#include "Platform/System/KXSystemErrors.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

QDateTime dateTimeOf(const statx_timestamp& time)
{
    return QDateTime::fromMSecsSinceEpoch(time.tv_sec * 1000 + time.tv_nsec / 1'000'000, Qt::UTC);
}

QString withSlash(const QString& folder)
{
    // The closing slash makes prefix tests stop at whole names: "/a/" begins "/a/b/" but not
    // "/ab/".
    return folder.endsWith('/') ? folder : folder + '/';
}

} // namespace

int KXSystemGetFileStatus(const QString& path, KXFileStatus& status)
{
    struct statx record {};
    const unsigned wanted = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME;
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, wanted, &record) != 0) {
        return KXErrorFromErrno(errno);
    }
    // The mask tells which fields were filled in; a birth time of zero seconds counts as missing
    // too.
    const bool hasBirthTime = (record.stx_mask & STATX_BTIME) != 0 && record.stx_btime.tv_sec != 0;
    status.isFolder = S_ISDIR(record.stx_mode);
    status.isRegularFile = S_ISREG(record.stx_mode);
    status.size = status.isFolder ? 0 : record.stx_size;
    status.modified = dateTimeOf(record.stx_mtime);
    status.created = hasBirthTime ? dateTimeOf(record.stx_btime) : status.modified;
    return 0;
}

bool KXSystemIsLinkLoop(const QString& path)
{
    const QFileInfo link(path);
    const QString target = link.isSymLink() ? link.canonicalFilePath() : QString();
    if (target.isEmpty()) {
        return false;
    }
    // The folders on the way to the link may be links themselves, so each is resolved on its own.
    for (QString folder = link.absolutePath();; folder = QFileInfo(folder).path()) {
        // With /a/b/up linking to /a, the folder "/a/b/" starts with "/a/", so a walk through the
        // link would meet it again.
        if (withSlash(QFileInfo(folder).canonicalFilePath()).startsWith(withSlash(target))) {
            return true;
        }
        if (folder.lastIndexOf('/') <= 0) {
            return false;
        }
    }
}

KXFolderReader::KXFolderReader(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    mFolder.reset(::opendir(name.constData()));
    if (!mFolder) {
        mError = KXErrorFromErrno(errno);
    }
}

bool KXFolderReader::next(Entry& entry)
{
    while (mFolder) {
        // `readdir` returns null both at the end and on failure, and leaves `errno` alone at the
        // end, so an old value would pass for an error.
        errno = 0;
        const dirent* found = ::readdir(mFolder.get());
        if (!found) {
            mError = errno != 0 ? KXErrorFromErrno(errno) : 0;
            mFolder.reset();
            break;
        }
        const std::string_view name = found->d_name;
        if (name != "." && name != "..") {
            entry.name = QFile::decodeName(found->d_name);
            entry.kind = found->d_type == DT_REG ? Kind::File : found->d_type == DT_DIR ? Kind::Folder : Kind::Unknown;
            return true;
        }
    }
    return false;
}
