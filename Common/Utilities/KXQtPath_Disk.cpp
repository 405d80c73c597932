#include "Common/Utilities/KXQtPath.h"

#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/System/KXSystemFiles.h"
#include "Platform/System/KXVolumeTable.h"

#include <QFile>

#include <utime.h>

namespace {

int readFileTimes(const QString& path, KXFileStatus& status)
{
    const int error = KXSystemGetFileStatus(path, status);
    return error == kKXNoError || error == kKXErrFileNotFound ? error : kKXErrGeneric;
}

} // namespace

bool KXQtPath::isNetwork() const
{
    return isUNC() || KXVolumeTable::shared().volumeOf(mPath).isNetwork();
}

bool KXQtPath::isDesktopPath() const
{
    return KXQtPathUtils::isDesktopPath(mPath);
}

bool KXQtPath::isPicturesPath() const
{
    return KXQtPathUtils::isPicturesPath(mPath);
}

bool KXQtPath::exists() const
{
    return KXFileMgrPathExists(url().get());
}

int KXQtPath::remove() const
{
    return KXFileMgrDeleteFolder(url().get());
}

int KXQtPath::move(const KXQtPath& target) const
{
    return KXFileMgrMoveFile(url().get(), target.url().get());
}

int KXQtPath::replace(const KXQtPath& replacement) const
{
    return KXFileMgrReplaceFileWithFile(url().get(), replacement.url().get());
}

int KXQtPath::created(QDateTime& date) const
{
    KXFileStatus status;
    const int error = readFileTimes(mPath, status);
    if (error == kKXNoError) {
        date = status.created.toLocalTime();
    }
    return error;
}

int KXQtPath::lastModifiedDate(QDateTime& date) const
{
    KXFileStatus status;
    const int error = readFileTimes(mPath, status);
    if (error == kKXNoError) {
        date = status.modified;
    }
    return error;
}

int KXQtPath::stat(struct ::stat& status) const
{
    return ::stat(QFile::encodeName(mPath).constData(), &status) == 0 ? kKXNoError : kKXErrFileStatus;
}

void KXQtPath::touch() const
{
    ::utime(QFile::encodeName(mPath).constData(), nullptr);
}

int KXQtPath::isWriteable(bool& isWriteable) const
{
    isWriteable = false;
    return isDirWriteable(mIsFolder ? *this : pathOnly(), isWriteable);
}

int KXQtPath::isDirWriteable(const KXQtPath& folder, bool& isWriteable)
{
    isWriteable = false;
    KX_REQUIRE(folder.url(), kKXErrMemory);
    return KXQtPathUtils::dirPathWriteable(folder.path(), isWriteable);
}

QString KXQtPath::volume() const
{
    return KXQtPathUtils::getVolumeGivenPath(mPath);
}

KXQtPath KXQtPath::fullVolume() const
{
    return KXQtPath(volume(), true, mVolumeID);
}

KXQtPath KXQtPath::fullVolumeCached() const
{
    if (!mFullVolumeCache) {
        mFullVolumeCache = std::make_unique<KXQtPath>(fullVolume());
    }
    return *mFullVolumeCache;
}

bool KXQtPath::isVolume() const
{
    return !isEmpty() && mPath == fullVolume().path();
}
