#pragma once

#include <QString>
#include <QTemporaryDir>

/// A small file system of its own for a test of what a writer does when the disk is full or can only be read: a tmpfs
/// mounted on a temporary folder, which the programs that the test runs see too, and unmounted when it goes.
/// Mounting takes root: where the test may not mount, `made` is false and the test skips.
class SmallDisk {
public:
    /// With `noDevices`, device files on the disk can't be opened, by root neither.
    explicit SmallDisk(qint64 bytes, bool noDevices = false);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool made() const { return mMounted; }
    /// The mount point.
    QString path() const { return mFolder.path(); }
    QString filePath(const QString& name) const { return mFolder.filePath(name); }

    /// Takes the disk's free space down to `leave` bytes, or to none, with a file of its own; `freeUp` removes it.
    void fill(qint64 leave = 0);
    void freeUp();
    /// Mounts the disk again, read-only or not.
    void setReadOnly(bool readOnly);

private:
    QTemporaryDir mFolder;
    unsigned long mFlags = 0;
    bool mMounted = false;
};
