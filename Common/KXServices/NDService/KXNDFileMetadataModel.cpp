/*
 * Finds the metadata record of a path in the map, then in the store, and otherwise makes a new
 * one, so that callers asking for the same cached path share one object. recordSidecarWrite
 * fetches that record, updates it through its setters and passes it to writeSidecarMetadata, which
 * saves only a changed record. metadataForPath takes the non-recursive mMutex itself and must not
 * be called with it held.
 */
#include "Common/KXServices/NDService/KXNDFileMetadataModel.h"

#include "Common/KXServices/NDService/IKXNDServiceDatabase.h"
#include "Common/KXServices/NDService/IKXNDSidecarPathResolver.h"
#include "Platform/Core/KXErrors.h"

KXNDFileMetadataModel::KXNDFileMetadataModel(IKXNDServiceDatabase* store, IKXNDSidecarPathResolver* resolver)
    : mResolver(resolver)
    , mStore(KXRetain(store))
{
}

KXNDFileMetadataModel::~KXNDFileMetadataModel()
{
    const QMutexLocker lock(&mMutex);
    mRecords.clear();
}

int KXNDFileMetadataModel::metadataForPath(const KXQtPath& path, KXNDFileMetadata** record, bool& created)
{
    *record = nullptr;
    created = false;
    const QMutexLocker lock(&mMutex);
    KXSharedPtrCpp<KXNDFileMetadata> found = mRecords.value(path);
    if (!found) {
        // A store error returns before the insert, so the next call asks the store again.
        if (mStore)
            KX_TRY(mStore->getFileMetadataCopy(path, found.out()));
        if (!found) {
            found = KXMakeShared<KXNDFileMetadata>();
            // True only for the call that makes the record; a second call finds it in the map and
            // reports false.
            created = true;
        }
        // The map keeps a reference of its own; detach below hands the local one to the caller,
        // who must release it.
        mRecords.insert(path, found);
    }
    *record = found.detach();
    return kKXNoError;
}

int KXNDFileMetadataModel::metadataForPhoto(const QString& guid, KXNDFileMetadata** record, bool& created)
{
    *record = nullptr;
    created = false;
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    // Success with a null record, as for an empty path below, so callers must test the pointer as
    // well as the result.
    if (!mResolver)
        return kKXNoError;
    KXQtPath path;
    bool flag = false;
    KX_TRY(mResolver->sidecarPathForPhoto(guid, path, flag));
    if (path.isEmpty())
        return kKXNoError;
    KX_TRY(metadataForPath(path, record, created));
    return kKXNoError;
}

int KXNDFileMetadataModel::recordSidecarWrite(const KXQtPath& path, const QDateTime& timestamp, uint64_t size)
{
    // Taken first, so a wait for the mutex or the store does not make the check look later than it
    // was.
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    KXSharedPtrCpp<KXNDFileMetadata> record;
    bool created = false;
    KX_TRY(metadataForPath(path, record.out(), created));
    KX_REQUIRE(record, kKXErrNotFound);
    record->setExists(true);
    record->setSize(size);
    record->setTimestamp(timestamp);
    record->setLastChecked(now);
    KX_TRY(writeSidecarMetadata(path, record.get()));
    return kKXNoError;
}

int KXNDFileMetadataModel::writeSidecarMetadata(const KXQtPath& path, KXNDFileMetadata* record)
{
    if (!mStore || !record->changed())
        return kKXNoError;
    KX_TRY(mStore->saveFileMetadata(path, record));
    return kKXNoError;
}

int KXNDFileMetadataModel::removeMetadataForPath(const KXQtPath& path)
{
    const QMutexLocker lock(&mMutex);
    // The cached entry goes even if the store's delete then fails. Records already handed out live
    // on through their own references.
    mRecords.remove(path);
    if (mStore)
        KX_TRY(mStore->deleteFileMetadata(path));
    return kKXNoError;
}

void KXNDFileMetadataModel::clearMetadataCache()
{
    const QMutexLocker lock(&mMutex);
    // Drops only the cached references; the store's entries stay and are read again on demand.
    mRecords.clear();
}
