/*
 * Writes a replacement under a temporary name, flushes it and renames it over the target.
 * `mTemporaryPath` is the state: non-empty from a successful `begin` until `commit` or `discard`.
 */
#include "Platform/Core/KXAtomicFile.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/System/KXSystemErrors.h"
#include "Platform/System/KXSystemRename.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

int KXAtomicFile::begin(const QString& path)
{
    discard();
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);

    const QFileInfo old(path);
    KX_REQUIRE(!old.exists() || old.isFile(), kKXErrBadPath);
    // A rename needs no write access to the old file itself, so a protected one has to be refused
    // here.
    KX_REQUIRE(!old.exists() || old.isWritable(), kKXSystemErrAccessDenied);
    mPath = old.exists() ? old.canonicalFilePath() : path;

    QFile file(KXSystemTemporaryPathBeside(mPath));
    KX_REQUIRE(file.open(QIODevice::WriteOnly | QIODevice::NewOnly), KXErrorFromErrno(errno));
    mTemporaryPath = file.fileName();
    // Before anything is written, because the old file may be private. Some volumes have no permissions to set.
    if (old.exists())
        file.setPermissions(old.permissions() | QFile::WriteOwner);
    return kKXNoError;
}

int KXAtomicFile::commit()
{
    KX_REQUIRE(!mTemporaryPath.isEmpty(), kKXErrUnexpected);
    // Flushed first, or a crash after the rename could leave the new name on missing data.
    KX_TRY(KXSystemFlushToDisk(mTemporaryPath));
    KX_TRY(KXSystemRename(mTemporaryPath, mPath, KXRenameMode::Replace));
    // Cleared so that the destructor has nothing to remove.
    mTemporaryPath.clear();
    return kKXNoError;
}

void KXAtomicFile::discard()
{
    if (!mTemporaryPath.isEmpty())
        QFile::remove(std::exchange(mTemporaryPath, {}));
}

int KXAtomicFile::write(const QString& path, QByteArrayView bytes)
{
    KXAtomicFile replacement;
    KX_TRY(replacement.begin(path));

    QFile file(replacement.temporaryPath());
    // Unbuffered, so that a full disk shows in the result of `write`.
    KX_REQUIRE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered), KXErrorFromErrno(errno));
    KX_REQUIRE(bytes.isEmpty() || file.write(bytes.data(), bytes.size()) == bytes.size(), KXErrorFromErrno(errno));
    file.close();
    return replacement.commit();
}
