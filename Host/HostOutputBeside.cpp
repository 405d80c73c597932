#include "Host/HostOutputBeside.h"

#include "Host/HostCommand.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/System/KXSystemErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Whether a name is one that a run gives what it makes beside OUT: ".kxhost-" and six letters or digits, perhaps
/// followed by "-" and OUT's name.
bool isOwnName(const char* name)
{
    static const QRegularExpression pattern(R"(^\.kxhost-[A-Za-z0-9]{6}(-.+)?$)");
    return pattern.match(QString::fromLocal8Bit(name)).hasMatch();
}

/// Removes every entry of the folder but its own folders.
void emptyFolder(int folder)
{
    DIR* listing = ::fdopendir(::dup(folder));
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ::unlinkat(folder, entry->d_name, 0);
    ::closedir(listing);
}

/// Removes what runs that are gone left in the folder: their folders, which no live run holds locked, with the files
/// in them, and the hidden files of earlier runs (".kxhost-XXXXXX-OUT", or ".kxhost-XXXXXX" that tried the folder). A
/// link, or what a live run holds, is never touched. The caller holds the folder's lock.
void removeLeftovers(int folder)
{
    DIR* listing = ::fdopendir(::dup(folder));
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        if (!isOwnName(entry->d_name))
            continue;
        const int handle = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (handle < 0)
            continue;
        struct ::stat info {};
        if (::fstat(handle, &info) == 0 && (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))
            && ::flock(handle, LOCK_EX | LOCK_NB) == 0) {
            if (S_ISDIR(info.st_mode)) {
                emptyFolder(handle);
                ::unlinkat(folder, entry->d_name, AT_REMOVEDIR);
            } else {
                ::unlinkat(folder, entry->d_name, 0);
            }
        }
        ::close(handle);
    }
    ::closedir(listing);
}

/// The file that the picture replaces: OUT, or with `kFileItLeadsTo` the file that an existing OUT leads to.
QString targetOf(const QString& out, HostOutputBeside::Replace replace)
{
    const QFileInfo file(out);
    if (replace == HostOutputBeside::Replace::kFileItLeadsTo && file.exists())
        return file.canonicalFilePath();
    return out;
}

} // namespace

HostOutputBeside::HostOutputBeside(const QString& out, Replace replace)
    : mTarget(targetOf(out, replace))
    , mName(QFileInfo(out).fileName())
    , mReplace(replace)
{
    const QString parent = QFileInfo(mTarget).absolutePath();
    const int folder = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0 && ::flock(folder, LOCK_EX) == 0)
        removeLeftovers(folder);
    if (folder >= 0)
        ::close(folder); // Which lets its lock go.
    // The folder's name is chosen now, so that a writer can be given the picture's path before it is made.
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = ".kxhost-";
    for (int letter = 0; letter < 6; ++letter)
        name += QChar(kLetters[QRandomGenerator::system()->bounded(int(sizeof(kLetters) - 1))]);
    mFolder = parent + "/" + name;
}

QString HostOutputBeside::picture()
{
    if (mHandle >= 0)
        return pictureToCome();
    // Made only once the picture is written, so that a run killed before leaves nothing beside OUT.
    const QString parent = QFileInfo(mTarget).absolutePath();
    const int folder = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QByteArray name = QFile::encodeName(mFolder);
    if (folder >= 0 && ::flock(folder, LOCK_EX) == 0 && ::mkdir(name.constData(), 0700) == 0) {
        mHandle = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (mHandle >= 0)
            ::flock(mHandle, LOCK_EX);
        else
            ::rmdir(name.constData());
    }
    if (folder >= 0)
        ::close(folder); // Which lets its lock go.
    if (mHandle < 0)
        throw HostError {QString("cannot write OUT: the folder %1 takes no new file").arg(parent)};
    return pictureToCome();
}

HostOutputBeside::~HostOutputBeside()
{
    if (mHandle < 0)
        return;
    emptyFolder(mHandle);
    ::rmdir(QFile::encodeName(mFolder).constData());
    ::close(mHandle);
}

void HostOutputBeside::commit(const QString& after)
{
    if (mReplace == Replace::kFileItLeadsTo) {
        // The checks and the permissions of the library's own replace of a file.
        const QFileInfo old(mTarget);
        if (old.exists()) {
            if (!old.isFile())
                hostCheck(kKXErrBadPath, "cannot write OUT");
            if (!old.isWritable())
                hostCheck(kKXSystemErrAccessDenied, "cannot write OUT");
            QFile(picture()).setPermissions(old.permissions() | QFile::WriteOwner);
        }
    }
    if (std::rename(QFile::encodeName(picture()).constData(), QFile::encodeName(mTarget).constData()) != 0) {
        const int error = errno;
        const QString why = hostWriteFailure(KXErrorFromErrno(error), mTarget);
        throw HostError {
            QString("cannot write OUT: %1%2").arg(why.isEmpty() ? QString(std::strerror(error)) : why, after)};
    }
}
