/*
 * Keeps pipelines by key string so that a repeated request gets the one already built, and reads
 * and writes the framed file in which a back end stores bytes between runs. A request looks in the
 * map under the mutex and calls the maker on a miss, so the map owns what the maker returns and
 * callers get a plain pointer. The file helpers are static and touch neither the map nor the
 * mutex. Removing stale files relies on the folder stored earlier and on the two names that the
 * back end supplies.
 */
#include "Common/KXCoreImage/GPU/KXGPUPipelineCache.h"

#include "Platform/Core/KXAtomicFile.h"
#include "Platform/Core/KXErrors.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QtEndian>

namespace {

// A cache file is a big-endian QDataStream of the magic number, the version and a QByteArray.
constexpr quint32 kFileMagic = 0xDEAD1234;
constexpr qint32 kFileVersion = 1;
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

/// Like qUncompress, but doesn't allocate a stored length that the bytes can't possibly expand to.
QByteArray uncompressed(const QByteArray& block)
{
    // Deflate can't expand data by more than about 1032 to 1, so a block of 100 bytes may claim at
    // most 103200.
    constexpr qint64 kZlibMaxRatio = 1032;
    // qCompress puts the length in front as four big-endian bytes. The size test must come first,
    // since the second test reads those four bytes.
    const bool plausible = block.size() > qsizetype(sizeof(quint32))
                        && qFromBigEndian<quint32>(block.constData()) <= block.size() * kZlibMaxRatio;
    return plausible ? qUncompress(block) : QByteArray();
}

} // namespace

int KXGPUPipelineCache::setCacheFolder(const KXQtPath& folder)
{
    mCacheFolder = folder;
    return kKXNoError;
}

int KXGPUPipelineCache::pipelineForKey(const KXGPUPipelineKey& key, const KXGPUPipelineMaker& maker,
                                       KXGPUPipeline*& pipeline)
{
    pipeline = nullptr;
    // The lookup goes by keyStr, which isEmpty doesn't test, so makeKeyStr must have run after the
    // last change to the key's fields.
    KX_REQUIRE(!key.isEmpty() && maker, kKXErrBadData);

    std::scoped_lock lock(mMutex);
    auto found = mPipelines.find(key.keyStr());
    if (found == mPipelines.end()) {
        std::unique_ptr<KXGPUPipeline> made;
        // The lock is held during the build, so a second thread that wants the same key waits and
        // then finds the entry. A failed build returns before the emplace, so the next request
        // tries again.
        KX_TRY(maker(key, made));
        KX_REQUIRE(made, kKXErrBadData);
        found = mPipelines.emplace(key.keyStr(), std::move(made)).first;
    }
    pipeline = found->second.get();
    return kKXNoError;
}

int KXGPUPipelineCache::removePipeline(KXGPUPipeline* pipeline)
{
    if (!pipeline)
        return kKXNoError;

    std::scoped_lock lock(mMutex);
    // The entry is found through the pipeline's own key, which must therefore have the same string
    // as the key it was requested with. Erasing the entry destroys the pipeline, and pointers
    // handed out earlier dangle.
    const auto found = mPipelines.find(pipeline->key().keyStr());
    KX_REQUIRE(found != mPipelines.end(), kKXErrBadData);
    mPipelines.erase(found);
    return kKXNoError;
}

QString KXGPUPipelineCache::sanitizeFileName(const QString& name)
{
    // Characters are replaced one for one, so "a b/c" becomes "a_b_c" and the length stays the
    // same.
    constexpr QStringView kForbidden = uR"(\/:*?"<>|)";

    QString sanitized = name;
    for (QChar& character : sanitized) {
        if (character.isSpace() || kForbidden.contains(character))
            character = u'_';
    }
    return sanitized;
}

int KXGPUPipelineCache::readCacheFile(const KXQtPath& path, QByteArray& data, bool compressed)
{
    data.clear();
    QFile file(path.path());
    if (!file.exists())
        return kKXNoError;
    KX_REQUIRE(file.open(QIODevice::ReadOnly), file.error());

    QDataStream stream(&file);
    stream.setVersion(kStreamVersion);
    quint32 magic = 0;
    qint32 version = 0;
    stream >> magic >> version;
    // A file too short to hold the header fails here as well, because the missing values stay 0.
    KX_REQUIRE(magic == kFileMagic && version == kFileVersion, kKXErrBadData);

    QByteArray block;
    stream >> block;
    KX_REQUIRE(stream.status() == QDataStream::Ok, kKXErrBadData);
    // A compressed block that can't be expanded gives empty data without an error, which the
    // caller sees just as it sees a missing file.
    data = compressed ? uncompressed(block) : block;
    return kKXNoError;
}

int KXGPUPipelineCache::writeCacheFile(const KXQtPath& path, const QByteArray& data, bool compressed)
{
    // The new file is written beside the old one and put in its place once it is whole.
    KXAtomicFile replacement;
    KX_REQUIRE(replacement.begin(path.path()) == kKXNoError, QFileDevice::OpenError);
    QFile file(replacement.temporaryPath());
    KX_REQUIRE(file.open(QIODevice::WriteOnly | QIODevice::Truncate), file.error());

    QDataStream stream(&file);
    stream.setVersion(kStreamVersion);
    stream << kFileMagic << kFileVersion << (compressed ? qCompress(data) : data);
    // Closing flushes what is still buffered, so a full disk may show only now. The checks must
    // follow it and precede the commit, or a partial file could replace the good one.
    file.close();
    KX_REQUIRE(stream.status() == QDataStream::Ok && file.error() == QFileDevice::NoError, kKXErrBadData);
    KX_REQUIRE(replacement.commit() == kKXNoError, kKXErrBadData);
    return kKXNoError;
}

int KXGPUPipelineCache::removeStaleCacheFiles()
{
    QString prefix;
    QString currentName;
    cacheFilePrefix(prefix);
    cacheFileName(currentName);

    QDir folder(mCacheFolder.path());
    for (const QString& name : folder.entryList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted)) {
        // The prefix must not be empty, since every file in the folder would then match. Case is
        // ignored in both tests, so the current file survives even if the folder lists its name in
        // another case.
        if (name.startsWith(prefix, Qt::CaseInsensitive) && name.compare(currentName, Qt::CaseInsensitive) != 0)
            folder.remove(name);
    }
    return kKXNoError;
}
