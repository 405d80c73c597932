#include "Common/Utilities/KXQtPathUtils.h"

#include "Common/Utilities/IKXPathCatalog.h"
#include "Common/Utilities/KXEjectDriveMedia.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/System/KXVolumeTable.h"

namespace {

constexpr qint64 kMaxMarkerSize = 255;

KXVolume volumeOf(const QString& path)
{
    return KXVolumeTable::shared().volumeOf(path);
}

bool isWindowsPath(const QString& path)
{
    return path.startsWith(u"//") || (!path.startsWith(u'/') && path.indexOf(u':') == 1);
}

QString windowsVolumeOf(const QString& path)
{
    if (!path.startsWith(u"//")) {
        return path.first(2).toUpper();
    }
    const qsizetype endOfServer = path.indexOf(u'/', 2);
    return endOfServer < 0 ? QString() : path.left(path.indexOf(u'/', endOfServer + 1));
}

uint checksumOf(const QByteArray& bytes)
{
    return KXUtilsCRC32Std(0, bytes.constData(), size_t(bytes.size()));
}

} // namespace

QList<KXQtPath> KXQtPathUtils::getVolumes()
{
    QList<KXQtPath> volumes;
    for (const KXVolume& volume : KXVolumeTable::shared().mountedVolumes()) {
        volumes.emplace_back(volume.mountPoint, true);
    }
    return volumes;
}

bool KXQtPathUtils::isVolume(const KXQtPath& path)
{
    return getVolumes().contains(path);
}

bool KXQtPathUtils::isVolumeOnline(const KXQtPath& path)
{
    // Another system's drive or share must not look online, or its photos would look deleted.
    return isWindowsPath(path.path()) ? path.fullVolume().exists() : volumeOf(path.path()).isMounted;
}

QString KXQtPathUtils::getVolumeGivenPath(const QString& path)
{
    return isWindowsPath(path) ? windowsVolumeOf(path) : volumeOf(path).mountPoint;
}

QStringList KXQtPathUtils::getVolumesGivenPaths(const QStringList& paths)
{
    QStringList local;
    for (const QString& path : paths) {
        if (!isWindowsPath(path)) {
            local.append(path);
        }
    }
    const QList<KXVolume> found = KXVolumeTable::shared().volumesOf(local);
    QStringList volumes;
    volumes.reserve(paths.size());
    qsizetype next = 0;
    for (const QString& path : paths) {
        volumes.append(isWindowsPath(path) ? windowsVolumeOf(path) : found[next++].mountPoint);
    }
    return volumes;
}

QString KXQtPathUtils::getPrettyVolumeName(const KXQtPath& volume, bool nameOnly)
{
    const QString& text = volume.path();
    const QString name = text.size() > 1 && text.endsWith(u'/') ? text.chopped(1) : text;
    const QString label = getVolumeDisplayName(text).trimmed();
    if (label.isEmpty()) {
        return name;
    }
    return nameOnly ? label : QStringLiteral("%1 [%2]").arg(name, label);
}

QString KXQtPathUtils::getVolumeDisplayName(const QString& volume)
{
    return isWindowsPath(volume) ? QString() : volumeOf(volume).label();
}

QString KXQtPathUtils::getVolumeUUID(const QString& path, bool)
{
    return isWindowsPath(path) ? QString() : volumeOf(path).uuid();
}

int KXQtPathUtils::getUniqueVolumeID(const QString& volume, uint& volumeID)
{
    volumeID = 0;
    KX_REQUIRE(!volume.isEmpty(), kKXErrBadParam);
    const KXVolume found = isWindowsPath(volume) ? KXVolume() : volumeOf(volume);
    if (found.mountPoint.isEmpty()) {
        KXLog("KXQtPathUtils::getUniqueVolumeID(%s) got a bad path name.", qUtf8Printable(volume));
    }
    if (!found.isMounted) {
        return kKXErrGeneric;
    }
    const QString uuid = found.uuid();
    volumeID = checksumOf((uuid.isEmpty() ? found.device : uuid).toUtf8());
    return kKXNoError;
}

int KXQtPathUtils::makeVolumeIDFromFile(const QString& volume, uint& volumeID)
{
    // A marker written into the bare mount point would stand for no disk.
    KX_REQUIRE(!QFileInfo(volume).isAbsolute() || volumeOf(volume).isMounted, kKXErrFileNotFound);

    const KXQtPath marker(createCopyAppendingQTNormalizePathComponent(volume, ".browse"));
    QFile file(marker.path());
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray identifier = file.read(kMaxMarkerSize);
        volumeID = checksumOf(identifier.split('\0').first());
        return kKXNoError;
    }
    // A volume where the marker can be neither read nor written leaves the identifier as it was.
    const QByteArray identifier = KXQtStringUtils::createUniqueID().toUtf8();
    if (!identifier.isEmpty() && writeFileContents(identifier, marker) == kKXNoError)
        volumeID = checksumOf(identifier);
    return kKXNoError;
}

int KXQtPathUtils::getBytesFreeFromPath(const KXQtPath& path, quint64& bytesFree)
{
    uint64_t bytes = 0;
    const int status = path.isEmpty() ? kKXNoError : KXFileMgrGetBytesFreeFromPath(path.url().get(), &bytes);
    bytesFree = bytes;
    return status;
}

bool KXQtPathUtils::isRemovable(const KXQtPath& path)
{
    return volumeOf(path.path()).isRemovable();
}

bool KXQtPathUtils::removeDrive(const KXQtPath& path)
{
    return !path.isEmpty() && KX_LOGGED(KXEjectDriveMedia(path)) == kKXNoError;
}

void KXQtPathUtils::loadSecurityToken(KXQtPath& path)
{
    if (path.securityToken())
        return;
    IKXPathCatalog* const catalog = IKXPathCatalog::instance();
    if (!catalog)
        return;
    // A path that the catalog can't key, or whose item it lacks, keeps going without a token.
    if (const CFDataPtr token = catalog->securityTokenOfPhoto(path))
        path.setSecurityToken(token.get());
}
