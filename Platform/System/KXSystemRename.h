#pragma once

#include <QString>

// The steps by which a file is put in place safely. They return 0 or the code of `KXErrorFromErrno`.

enum class KXRenameMode { Replace, KeepExisting };

/// What `KXSystemRename` returns when the two paths lie on different volumes.
inline constexpr int kKXSystemErrOtherVolume = 17;

/// Renames in one step. With `KeepExisting`, a destination that exists gives `kKXErrNameTaken`.
int KXSystemRename(const QString& source, const QString& destination, KXRenameMode mode);

/// Copies the bytes of a regular file into a new one.
int KXSystemCopyContents(const QString& source, const QString& destination);

/// Returns once the contents of the file, or the entries of the folder, are on the disk.
int KXSystemFlushToDisk(const QString& path);

/// Gives the disk back the blocks of `size` bytes of an open file from `offset`, which then read as zeros; the file
/// keeps its size. False where the file system can't.
bool KXSystemReleaseFileRange(int handle, qint64 offset, qint64 size);

/// A hidden, unused name in the folder that `path` lies in.
QString KXSystemTemporaryPathBeside(const QString& path);
