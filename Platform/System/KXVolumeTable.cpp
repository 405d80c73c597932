#include "Platform/System/KXVolumeTable.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <QScopeGuard>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <poll.h>

namespace {

const QString kRoot = QStringLiteral("/");

/// The kernel's own limit on the links in one path.
constexpr int kMaxLinks = 40;

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Decodes the escapes of a system table: `marker`, then `digits` digits in `base`.
QString unescaped(QByteArray text, const QByteArray& marker, int digits, int base)
{
    for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + 1)) {
        bool isNumber = false;
        const int code = text.mid(at + marker.size(), digits).toInt(&isNumber, base);
        if (isNumber) {
            text.replace(at, marker.size() + digits, QByteArray(1, static_cast<char>(code)));
        }
    }
    return QFile::decodeName(text);
}

QList<KXVolume> readMountList(const QString& path)
{
    const auto field = [](const QByteArray& text) { return unescaped(text, "\\", 3, 8); };
    QList<KXVolume> volumes;
    for (const QByteArray& line : contentsOf(path).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 3 && !fields[0].startsWith('#') && fields[1].startsWith('/')) {
            volumes.append({QDir::cleanPath(field(fields[1])), field(fields[0]), field(fields[2]), true});
        }
    }
    return volumes;
}

/// Whether a mount is a disk or a share, as opposed to memory, a package image or a view of the kernel.
bool holdsUserFiles(const KXVolume& volume)
{
    static const QSet<QString> kOtherFileSystems
        = {"autofs",   "binfmt_misc", "bpf",      "cgroup",  "cgroup2",     "configfs",   "debugfs",
           "devpts",   "devtmpfs",    "efivarfs", "fusectl", "hugetlbfs",   "mqueue",     "nsfs",
           "overlay",  "proc",        "pstore",   "ramfs",   "rpc_pipefs",  "securityfs", "selinuxfs",
           "squashfs", "sysfs",       "tmpfs",    "tracefs", "fuse.portal", "fuse.lxcfs", "fuse.snapfuse"};
    return !kOtherFileSystems.contains(volume.fileSystem);
}

/// Whether `folder` is where a desktop would mount a disk, and has nothing in it.
bool isVacantMediaFolder(const QString& folder)
{
    static const QRegularExpression kMediaFolder("^(/mnt/[^/]+|/media/[^/]+(/[^/]+)?|/run/media/[^/]+/[^/]+)$");
    if (!kMediaFolder.match(folder).hasMatch()) {
        return false;
    }
    const QFileInfo entry(folder);
    const auto everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    return !entry.exists() || (entry.isDir() && QDir(folder).isEmpty(everything));
}

QString childOf(const QString& folder, const QString& name)
{
    return folder == kRoot ? kRoot + name : folder + '/' + name;
}

QString parentOf(const QString& path)
{
    return path.left(std::max<qsizetype>(path.lastIndexOf('/'), 1));
}

/// `path` without links, as far as they can be read. Nothing is looked up on a share, whose server may not answer;
/// `onShare` tells whether the path came to lie on one.
QString resolved(const QString& path, const QHash<QString, KXVolume>& mounted, bool* onShare = nullptr)
{
    QString result = kRoot;
    QStringList pending = path.split('/', Qt::SkipEmptyParts);
    bool isOnShare = false;
    const auto report = qScopeGuard([&] {
        if (onShare) {
            *onShare = isOnShare;
        }
    });
    for (int links = 0; !pending.isEmpty();) {
        const QString name = pending.takeFirst();
        if (name == ".") {
            continue;
        }
        const QString next = name == ".." ? parentOf(result) : childOf(result, name);
        isOnShare = isOnShare || mounted.value(next).isNetwork();
        std::error_code notALink;
        const std::filesystem::path target
            = isOnShare ? "" : std::filesystem::read_symlink(QFile::encodeName(next).constData(), notALink);
        if (target.empty() || ++links > kMaxLinks) {
            result = next;
            continue;
        }
        pending = QFile::decodeName(target.c_str()).split('/', Qt::SkipEmptyParts) + pending;
        if (target.is_absolute()) {
            result = kRoot;
        }
    }
    return result;
}

/// The name under which one of udev's folders of links lists `device`.
QString udevName(const QString& folder, const QString& device)
{
    const QString node = device.startsWith("/dev/") ? QFileInfo(device).canonicalFilePath() : QString();
    if (node.isEmpty()) {
        return {};
    }
    for (const QFileInfo& link : QDir(folder).entryInfoList(QDir::Files | QDir::System)) {
        if (link.canonicalFilePath() == node) {
            return unescaped(QFile::encodeName(link.fileName()), "\\x", 2, 16);
        }
    }
    return {};
}

} // namespace

bool KXVolume::isNetwork() const
{
    static const QSet<QString> kNetworkFileSystems
        = {"nfs",  "nfs4",           "cifs",  "smb3",       "smbfs",       "afs",
           "ceph", "fuse.glusterfs", "davfs", "fuse.sshfs", "fuse.rclone", "fuse.gvfsd-fuse"};
    return kNetworkFileSystems.contains(fileSystem);
}

bool KXVolume::isRemovable() const
{
    if (!device.startsWith("/dev/") || mountPoint == kRoot) {
        return false;
    }
    const QString node = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
    const QString folder = node.isEmpty() ? QString() : QFileInfo("/sys/class/block/" + node).canonicalFilePath();
    if (folder.isEmpty()) {
        return false;
    }
    const QString disk = QFile::exists(folder + "/partition") ? parentOf(folder) : folder;
    return contentsOf(disk + "/removable").startsWith('1') || disk.contains("/usb")
        || contentsOf(disk + "/device/type").startsWith("SD");
}

QString KXVolume::uuid() const
{
    return udevName("/dev/disk/by-uuid", device);
}

QString KXVolume::label() const
{
    return udevName("/dev/disk/by-label", device);
}

KXVolumeTable& KXVolumeTable::shared()
{
    // Never destroyed: worker threads may still ask while the process exits.
    static auto* table = new KXVolumeTable;
    return *table;
}

void KXVolumeTable::setSources(const Sources& sources)
{
    const QMutexLocker lock(&mMutex);
    mSources = sources;
    mMountTableWatch.close();
    mKnownMountPoints.clear();
}

KXVolume KXVolumeTable::volumeOf(const QString& path)
{
    if (!path.startsWith('/')) {
        return {};
    }
    QMutexLocker lock(&mMutex);
    refresh();
    const QHash<QString, KXVolume> mounted = mMounted;
    const QSet<QString> known = mKnownMountPoints;
    lock.unlock();
    return volumeFrom(resolved(path, mounted), mounted, known);
}

namespace {

/// Whether `path` is absolute and spelled as `resolved` would build it from its folder and its name: no empty, "." or
/// ".." part, and something below "/".
bool isPlainFilePath(const QString& path)
{
    if (path.size() < 2 || !path.startsWith('/') || path.endsWith('/')) {
        return false;
    }
    return !path.contains(QLatin1String("//")) && !path.contains(QLatin1String("/./"))
        && !path.contains(QLatin1String("/../")) && !path.endsWith(QLatin1String("/."))
        && !path.endsWith(QLatin1String("/.."));
}

} // namespace

QList<KXVolume> KXVolumeTable::volumesOf(const QStringList& paths)
{
    QMutexLocker lock(&mMutex);
    refresh();
    const QHash<QString, KXVolume> mounted = mMounted;
    const QSet<QString> known = mKnownMountPoints;
    lock.unlock();

    // The files of one folder share the folder's links and the volumes above it: each folder is resolved, and its
    // volume found, once. A file's own name is still looked up, as it may be a link or a mount point of its own.
    struct Folder {
        QString resolved;
        bool onShare = false;
        std::optional<KXVolume> volume;
    };
    QHash<QString, Folder> folders;
    QList<KXVolume> volumes;
    volumes.reserve(paths.size());
    for (const QString& path : paths) {
        if (!path.startsWith('/')) {
            volumes.append(KXVolume());
            continue;
        }
        if (!isPlainFilePath(path)) {
            volumes.append(volumeFrom(resolved(path, mounted), mounted, known));
            continue;
        }
        const qsizetype slash = path.lastIndexOf('/');
        const QString folderPath = slash == 0 ? kRoot : path.left(slash);
        auto entry = folders.find(folderPath);
        if (entry == folders.end()) {
            Folder folder;
            folder.resolved = resolved(folderPath, mounted, &folder.onShare);
            entry = folders.insert(folderPath, folder);
        }
        const QString file = childOf(entry->resolved, path.mid(slash + 1));
        const bool onShare = entry->onShare || mounted.value(file).isNetwork();
        std::error_code notALink;
        if (!onShare && !std::filesystem::read_symlink(QFile::encodeName(file).constData(), notALink).empty()) {
            volumes.append(volumeFrom(resolved(path, mounted), mounted, known));
            continue;
        }
        // The walk up from the file meets the folder next; unless the file itself is where a volume is or was, it
        // ends where the folder's own walk ends.
        const bool mayBeMedia = file.startsWith(QLatin1String("/mnt/")) || file.startsWith(QLatin1String("/media/"))
                             || file.startsWith(QLatin1String("/run/media/"));
        if (mounted.value(file).isMounted || known.contains(file) || mayBeMedia) {
            volumes.append(volumeFrom(file, mounted, known));
            continue;
        }
        if (!entry->volume) {
            entry->volume = volumeFrom(entry->resolved, mounted, known);
        }
        volumes.append(*entry->volume);
    }
    return volumes;
}

KXVolume KXVolumeTable::volumeFrom(const QString& start, const QHash<QString, KXVolume>& mounted,
                                   const QSet<QString>& known)
{
    KXVolume vacant;
    for (QString folder = start;; folder = parentOf(folder)) {
        const KXVolume volume = mounted.value(folder);
        if (folder == kRoot || volume.isMounted) {
            if (!vacant.mountPoint.isEmpty() && (folder == kRoot || !holdsUserFiles(volume))) {
                return vacant;
            }
            remember(volume);
            return {folder, volume.device, volume.fileSystem, true};
        }
        if (known.contains(folder)) {
            return {folder, {}, {}, false};
        }
        if (vacant.mountPoint.isEmpty() && !mounted.value(parentOf(folder)).isNetwork()
            && isVacantMediaFolder(folder)) {
            vacant.mountPoint = folder;
        }
    }
}

QList<KXVolume> KXVolumeTable::mountedVolumes()
{
    const QMutexLocker lock(&mMutex);
    refresh();
    const KXVolume root = mMounted.value(kRoot);
    QList<KXVolume> volumes = {{kRoot, root.device, root.fileSystem, true}};
    for (const KXVolume& volume : std::as_const(mMounted)) {
        // A container has single files mounted, too.
        if (volume.mountPoint != kRoot && holdsUserFiles(volume)
            && (volume.isNetwork() || !QFileInfo(volume.mountPoint).isFile())) {
            volumes.append(volume);
        }
    }
    std::ranges::sort(volumes, {}, &KXVolume::mountPoint);
    return volumes;
}

void KXVolumeTable::refresh()
{
    if (!mountTableChanged()) {
        return;
    }
    mMounted.clear();
    for (const KXVolume& volume : readMountList(mSources.mountTable)) {
        // An automounter's trigger only stands in for the disk; if that were there, a later line would list it.
        if (volume.fileSystem == "autofs") {
            mKnownMountPoints.insert(volume.mountPoint);
        } else {
            mMounted.insert(volume.mountPoint, volume);
        }
    }
    for (const KXVolume& volume : readMountList(mSources.fstab)) {
        if (holdsUserFiles(volume)) {
            mKnownMountPoints.insert(volume.mountPoint);
        }
    }
    for (const QByteArray& line : contentsOf(knownVolumesFile()).split('\n')) {
        if (line.startsWith('/')) {
            mKnownMountPoints.insert(QUrl::fromPercentEncoding(line));
        }
    }
}

bool KXVolumeTable::mountTableChanged()
{
    if (!mMountTableWatch.isOpen()) {
        // Only the kernel's table signals its changes; any other file is read every time.
        if (mSources.mountTable.startsWith("/proc/")) {
            mMountTableWatch.setFileName(mSources.mountTable);
            mMountTableWatch.open(QIODevice::ReadOnly);
        }
        return true;
    }
    pollfd watch {mMountTableWatch.handle(), POLLPRI, 0};
    return ::poll(&watch, 1, 0) != 0;
}

void KXVolumeTable::remember(const KXVolume& volume)
{
    if (!volume.isMounted || volume.mountPoint == kRoot || !holdsUserFiles(volume)) {
        return;
    }
    const QMutexLocker lock(&mMutex);
    if (mKnownMountPoints.contains(volume.mountPoint)) {
        return;
    }
    mKnownMountPoints.insert(volume.mountPoint);
    QFile file(knownVolumesFile());
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (file.open(QIODevice::Append)) {
        file.write(QUrl::toPercentEncoding(volume.mountPoint, "/ ") + '\n');
    }
}

QString KXVolumeTable::knownVolumesFile() const
{
    if (!mSources.knownVolumes.isEmpty()) {
        return mSources.knownVolumes;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/KXPhotoCore/KnownVolumes";
}
