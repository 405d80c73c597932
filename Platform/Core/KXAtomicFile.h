#pragma once

#include <QByteArrayView>
#include <QString>

/// Replaces a file by writing beside it and renaming, so that a crash or a full disk leaves the old file or the new
/// one and never a part of either. Whatever is not committed is removed.
///
///     KXAtomicFile file;
///     KX_TRY(file.begin(path));
///     KX_TRY(encodeTo(file.temporaryPath()));
///     return file.commit();
class KXAtomicFile {
public:
    KXAtomicFile() = default;
    ~KXAtomicFile() { discard(); }

    KXAtomicFile(const KXAtomicFile&) = delete;
    KXAtomicFile& operator=(const KXAtomicFile&) = delete;

    /// Makes the empty, hidden temporary file. Where `path` is a link, the file that it points to is replaced.
    /// Fails for a file that is write-protected.
    int begin(const QString& path);
    /// Where to write; close the file before committing.
    const QString& temporaryPath() const { return mTemporaryPath; }
    /// Flushes the new file to the disk and puts it in place, with the old one's permissions.
    int commit();
    void discard();

    /// All three steps, for bytes that are at hand.
    static int write(const QString& path, QByteArrayView bytes);

private:
    QString mPath;
    QString mTemporaryPath;
};
