#pragma once

#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

/// A file system at its mount point, or the mount point of one that is away.
struct KXVolume {
    QString mountPoint; ///< Empty for a path that is not absolute.
    QString device;     ///< What is mounted: a device node or a server's share. Empty while offline.
    QString fileSystem;
    bool isMounted = false;

    bool isNetwork() const;
    /// Whether the medium can be taken out, or hangs on a USB or card-reader bus.
    bool isRemovable() const;
    /// The file system's UUID; empty when it is offline or has none.
    QString uuid() const;
    QString label() const;
};

/// Knows which volume a path lives on, also while that volume is unplugged.
///
/// The mount table alone would place the files of an unplugged disk on "/", where they look deleted. So a folder also
/// counts as a volume, an offline one, when nothing is mounted on it and it
///  - was seen with a disk or a share on it (these are remembered in a file, one to a line),
///  - is listed in fstab, or
///  - is a missing or empty folder where desktops mount disks (/media, /run/media, /mnt).
///
/// Thread-safe. The mount table is read again only when the kernel reports a change.
class KXVolumeTable {
public:
    /// The files that the table reads. Pointing them at plain files simulates plugging and unplugging.
    struct Sources {
        QString mountTable = QStringLiteral("/proc/self/mounts"); ///< In fstab's format.
        QString fstab = QStringLiteral("/etc/fstab");
        QString knownVolumes; ///< Empty for the default, in the user's data folder.
    };

    static KXVolumeTable& shared();

    void setSources(const Sources& sources);

    /// The volume that holds `path`, which need not exist. Links are followed, dangling ones too.
    KXVolume volumeOf(const QString& path);
    /// The volume of each path, as `volumeOf` gives it, of a long list at once.
    QList<KXVolume> volumesOf(const QStringList& paths);

    /// "/" and the mounted disks and shares, without the kernel's own file systems.
    QList<KXVolume> mountedVolumes();

private:
    KXVolumeTable() = default;

    /// The volume met walking up from `start`, a path without links.
    KXVolume volumeFrom(const QString& start, const QHash<QString, KXVolume>& mounted, const QSet<QString>& known);
    void refresh();
    bool mountTableChanged();
    void remember(const KXVolume& volume);
    QString knownVolumesFile() const;

    QMutex mMutex; ///< Guards every member.
    Sources mSources;
    QFile mMountTableWatch;
    QHash<QString, KXVolume> mMounted; ///< By mount point.
    QSet<QString> mKnownMountPoints;
};
