/*
 * Keeps one entry per root under `mMutex` and passes each folder event to the entries, which
 * decide for themselves whether the folder is theirs. A root's entry is made when its scan begins,
 * and its folder count goes back to the catalog when the scan ends. Tracking ends at one of three
 * points: the end of the scan, a later folder update that finds the root complete, or a query that
 * finds it stalled. Root messages go out after the entry has been erased and the mutex released,
 * so a receiver that asks about the root finds it untracked and gets "complete".
 */
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogProgress.h"

#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogProgressEntry.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUpdateFlags.h"
#include "Common/KXServices/ExploreService/Sources/IKXExploreWatcher.h"
#include "Platform/Core/KXErrors.h"

#include <vector>

namespace {

constexpr int kStateLevel = 1;

/// The folder count is bookkeeping: its write touches no sidecar, and cloud sync queues it (0x100) rather than sending
/// it at once.
constexpr int kSaveFolderCountFlags = 0x100 | kExploreUpdateNoSidecar;
constexpr int kTraceLevel = 3;

// The level is tested inside, so the arguments, such as `toString()` and `show()`, are evaluated
// even when nothing is logged.
template <class... Parts>
void logAt(int level, const Parts&... parts)
{
    if (*KXExplorePrivateUtils::logLevel() >= level)
        KXQtLog::log(level, KXExplorePrivateUtils::logParams(), parts...);
}

/// Sends a root message on the catalog's bus; nothing when the service is gone.
void sendRootMessage(KXExploreMessage kind, const KXExploreKey& rootKey)
{
    const auto service = KXExploreService::sharedInstanceAddRef();
    if (!service)
        return;
    KXExploreServiceChange change;
    change.message = kind;
    change.key = rootKey;
    service->sendMessage(change, false);
}

/// The stop message of a folder; the bus puts the text where such messages carry it.
void sendFolderStop(const KXExploreKey& key, const QString& text)
{
    if (const auto service = KXExploreService::sharedInstanceAddRef())
        service->sendMessage(key, text, kExploreStopProcessingWatchedFolder, kExploreItemTypeFolder, false);
}

bool isValidEntry(const KXExploreCatalogProgressEntry* entry)
{
    return entry && entry->rootKey().isValid() && !entry->rootPath().isEmpty();
}

} // namespace

// The constructor and destructor are defined here because the header only forward-declares the
// entry type, and deleting it through `unique_ptr` needs the complete type.
KXExploreCatalogProgress::KXExploreCatalogProgress() = default;

KXExploreCatalogProgress::~KXExploreCatalogProgress() = default;

KXExploreKey KXExploreCatalogProgress::rootKeyFromPath(const KXQtPath& path)
{
    KXExploreKey key;
    const auto service = KXExploreService::sharedInstanceAddRef();
    if (!service) {
        KX_LOGGED(kKXErrNotFound);
        return key;
    }
    if (const int status = service->keyFromPath(path, key); status != kKXNoError) {
        KX_LOGGED(status);
        // Callers judge the result by `isValid()` alone, so a key that a failed lookup may have
        // partly filled must not get out.
        key.clear();
    }
    return key;
}

// Fetches the folder count that an earlier scan stored, for use as the expected total while this
// scan is still finding folders.
int KXExploreCatalogProgress::_readPersistedCatalogProgressData(KXExploreCatalogProgressEntry* entry)
{
    KX_REQUIRE(isValidEntry(entry), kKXErrBadParam);
    const auto service = KXExploreService::sharedInstanceAddRef();
    KX_REQUIRE(service, kKXErrNotFound);
    KXSharedPtrCpp<KXExploreFolder> folder;
    KX_TRY(service->readFolderCopy(entry->rootKey(), folder.outRef()));
    const int stored = folder ? folder->descendantCount() : -1;
    // A missing folder or a negative count leaves `folderCountInEs` at -1, and
    // `catalogProgressPercent()` then uses only the folders found by this scan.
    if (stored >= 0)
        entry->folderCountInEs = stored;
    logAt(kStateLevel, "_readPersistedCatalogProgressData() key: ", entry->rootKey().show(),
          " read folder count: ", stored);
    return kKXNoError;
}

int KXExploreCatalogProgress::_writePersistedCatalogProgressData(KXExploreCatalogProgressEntry* entry)
{
    KX_REQUIRE(isValidEntry(entry), kKXErrBadParam);
    logAt(kStateLevel, "_writePersistedCatalogProgressData() key: ", entry->rootKey().show(),
          " writing folder count: ", entry->folderCount.load());
    const auto service = KXExploreService::sharedInstanceAddRef();
    KX_REQUIRE(service, kKXErrNotFound);
    KXSharedPtrCpp<KXExploreFolder> folder;
    KX_TRY(service->readFolderCopy(entry->rootKey(), folder.outRef()));
    // A root folder without a count in the catalog isn't given one here. The flag records that,
    // and the call still counts as a success.
    if (!folder || folder->descendantCount() < 0) {
        entry->noStoredCount = true;
        return kKXNoError;
    }
    entry->noStoredCount = false;
    {
        // The item is locked only while its field changes; the block ends before `update()`, so
        // the lock isn't held during the service call.
        KXExploreItemLocker locker(folder.get());
        folder->setDescendantCount(entry->folderCount);
    }
    KX_TRY(service->update(folder.get(), kSaveFolderCountFlags, QString()));
    return kKXNoError;
}

// Erasing destroys the entry, so the iterator and pointers from `entryForRoot()` are dead
// afterwards. The path is logged first for that reason, and callers must use their own copy of the
// key.
void KXExploreCatalogProgress::_endProgressTrackingForRootEntry(Roots::iterator entry)
{
    logAt(kTraceLevel, "_endProgressTrackingForRootEntry: ", entry->second->rootPath().toString());
    mRoots.erase(entry);
}

// Unsigned subtraction stays right when the clock's low 32 bits wrap: from 0xFFFFFF00 to
// 0x00000100 is 0x200, or 512 ms. The comparison is strict, so with the default period an age of
// 7,200,000 ms isn't stalled yet and 7,200,001 ms is.
bool KXExploreCatalogProgress::isStalled(const KXExploreCatalogProgressEntry& entry) const
{
    // The times are the low 32 bits of epoch milliseconds, so their difference is taken in 32 bits as well.
    const qint32 age = static_cast<qint32>(static_cast<quint32>(KXExploreCatalogProgressEntry::nowMs())
                                           - static_cast<quint32>(entry.lastUpdateMs.load()));
    return age > mStallPeriodMs;
}

void KXExploreCatalogProgress::beginCatalogProgress(const KXQtPath& rootPath)
{
    const KXExploreKey rootKey = rootKeyFromPath(rootPath);
    logAt(kStateLevel, "beginCatalogProgress() path: ", rootPath.toString(), " exploreKey: ", rootKey.show());
    if (!rootKey.isValid()) {
        KX_LOGGED(kKXErrBadParam);
        return;
    }
    {
        QMutexLocker locker(&mMutex);
        // A second begin for a tracked root is refused and sends no message; the existing entry
        // keeps its counts.
        if (mRoots.contains(rootKey)) {
            KX_LOGGED(kKXErrBadParam);
            return;
        }
        auto entry = std::make_unique<KXExploreCatalogProgressEntry>(rootKey, rootPath);
        // A failed read is only logged: the root is tracked all the same, just without a
        // remembered total.
        KX_LOGGED(_readPersistedCatalogProgressData(entry.get()));
        entry->isScanComplete = false;
        mRoots.emplace(rootKey, std::move(entry));
    }
    sendRootMessage(kExploreCatalogRootBegin, rootKey);
}

void KXExploreCatalogProgress::endCatalogProgressScan(const KXQtPath& rootPath)
{
    const KXExploreKey rootKey = rootKeyFromPath(rootPath);
    logAt(kStateLevel, "endCatalogProgressScan() path: ", rootPath.toString(), " exploreKey: ", rootKey.show());
    if (!rootKey.isValid())
        return;
    {
        QMutexLocker locker(&mMutex);
        const auto found = mRoots.find(rootKey);
        // The root may have been dropped as stalled during a long scan. Its tracking has ended
        // already, so no second end is announced.
        if (found == mRoots.end()) {
            KX_LOGGED(kKXErrNotFound);
            return;
        }
        // This must come before the `isComplete()` test below, which says no for as long as the
        // scan is running.
        found->second->isScanComplete = true;
        KX_LOGGED(_writePersistedCatalogProgressData(found->second.get()));
        // Folders may still be in work when the listing is over. The entry then stays, and
        // `updateSubfolderProgress()` ends it once enough of them have finished.
        if (!found->second->isComplete())
            return;
        logAt(kStateLevel, "endCatalogProgressScan - DONE");
        _endProgressTrackingForRootEntry(found);
    }
    sendRootMessage(kExploreCatalogRootEnd, rootKey);
}

void KXExploreCatalogProgress::addSubfolderProgress(const KXExploreKey& key, const KXQtPath& path)
{
    QMutexLocker locker(&mMutex);
    logAt(kTraceLevel, "addSubfolderProgress() path: ", path.toString(), " exploreKey: ", key.show());
    if (!key.isValid() || path.isEmpty()) {
        KX_LOGGED(kKXErrBadParam);
        return;
    }
    // Roots may be nested, so one folder can count in several entries.
    for (const auto& [rootKey, entry] : mRoots)
        entry->addSubfolderProgress(key, path);
}

void KXExploreCatalogProgress::updateSubfolderProgress(const KXExploreKey& key, const KXQtPath& path,
                                                       const QString& text, int progress, bool notify)
{
    QMutexLocker locker(&mMutex);
    logAt(kTraceLevel, "updateSubfolderProgress() path: ", path.toString(), " exploreKey: ", key.show(),
          " Progress: ", progress);
    if (!key.isValid() || path.isEmpty()) {
        KX_LOGGED(kKXErrBadParam);
        return;
    }
    // The mutex is let go around each end message, so the roots are walked from a snapshot of their keys.
    std::vector<KXExploreKey> rootKeys;
    rootKeys.reserve(mRoots.size());
    for (const auto& root : mRoots)
        rootKeys.push_back(root.first);
    for (const KXExploreKey& rootKey : rootKeys) {
        // Looked up anew each time, because another thread may have ended this root while the
        // mutex was released for a message.
        const auto found = mRoots.find(rootKey);
        if (found == mRoots.end())
            continue;
        found->second->updateSubfolderProgress(key, path, text, progress, notify);
        // Tested for each root, including those the folder isn't under. A root whose last folder
        // was finished through `finishFolder()`, which doesn't test for completion, is thus ended
        // by the next update.
        if (!found->second->isComplete())
            continue;
        logAt(kTraceLevel, "_endProgressTrackingForRootKey", rootKey.show());
        _endProgressTrackingForRootEntry(found);
        locker.unlock();
        sendRootMessage(kExploreCatalogRootEnd, rootKey);
        locker.relock();
    }
}

// The entries send nothing for this themselves, so there is a single stop message however many
// roots hold the folder, and one even when none does.
void KXExploreCatalogProgress::finishFolder(const KXQtPath& path, const KXExploreKey& key, const QString& text)
{
    {
        QMutexLocker locker(&mMutex);
        for (const auto& root : mRoots)
            root.second->folderFinished(path);
    }
    sendFolderStop(key, text);
}

void KXExploreCatalogProgress::updateEntriesForPath(const KXQtPath& path, const KXExploreKey& key)
{
    finishFolder(path, key, QString());
}

void KXExploreCatalogProgress::updateEntriesForRenamedPath(const KXQtPath& /*ignored*/, const KXQtPath& path,
                                                           const KXExploreKey& key)
{
    finishFolder(path, key, QString());
}

void KXExploreCatalogProgress::updateEntriesForOfflinePath(const KXExploreKey& key, const QString& text,
                                                           const KXQtPath& path)
{
    finishFolder(path, key, text);
}

// A root without a valid key or an entry counts as complete, so nobody waits for work that isn't
// tracked.
bool KXExploreCatalogProgress::isAllCatalogWorkCompleteForRootPath(const KXQtPath& rootPath, bool notify)
{
    QMutexLocker locker(&mMutex);
    const KXExploreKey rootKey = rootKeyFromPath(rootPath);
    if (!rootKey.isValid())
        return true;
    const auto found = mRoots.find(rootKey);
    if (found == mRoots.end())
        return true;
    // The stall test comes first, so an entry without recent activity is removed whether or not
    // its work was complete. When `notify` is false it is removed as well, but without a message.
    if (!isStalled(*found->second))
        return found->second->isComplete();
    logAt(kTraceLevel, "_isRootProgressEntryStalled STALLED: ", found->second->rootPath().toString());
    logAt(kStateLevel, "isAllCatalogWorkCompleteForRootPath Path STALLED ", rootPath.toString());
    _endProgressTrackingForRootEntry(found);
    if (notify) {
        locker.unlock();
        sendRootMessage(kExploreCatalogRootEnd, rootKey);
    }
    return true;
}

bool KXExploreCatalogProgress::isAllCatalogWorkCompleteForRootPath(const IKXExploreWatchPathClient* client)
{
    return client ? isAllCatalogWorkCompleteForRootPath(client->path(), true) : true;
}

int KXExploreCatalogProgress::catalogProgressPercent(const KXQtPath& rootPath)
{
    if (rootPath.isEmpty()) {
        KX_LOGGED(kKXErrBadParam);
        return 100;
    }
    const KXExploreKey rootKey = rootKeyFromPath(rootPath);
    if (!rootKey.isValid()) {
        KX_LOGGED(kKXErrBadParam);
        return 100;
    }
    // This call takes `mMutex` itself, and the mutex isn't recursive, so it has to come before the
    // lock below. The root can end in between, which is why it is looked up again.
    if (isAllCatalogWorkCompleteForRootPath(rootPath, false))
        return 100;
    QMutexLocker locker(&mMutex);
    const auto found = mRoots.find(rootKey);
    if (found == mRoots.end())
        return 100;
    const KXExploreCatalogProgressEntry& entry = *found->second;
    const int stored = entry.folderCountInEs;
    const int foundCount = entry.folderCount;
    const int finished = entry.foldersComplete;
    // Until half of the folders that the catalog remembers are found again, that count is the better total.
    int total = foundCount;
    // With 100 remembered and 40 found, the ratio is 0.4 and the total is 100; from 50 found on,
    // the total is the number found.
    if (stored > 0 && float(foundCount) / float(stored) < 0.5f)
        total = stored;
    if (!(entry.noStoredCount || (entry.isScanComplete && entry.progressReported)))
        return 100;
    // Guards the division below.
    if (total == 0)
        return 100;
    int count = 0;
    int sum = 0;
    entry.subfolderProgressSums(count, sum);
    const int average = count == 0 ? 0 : sum / count;
    const float fraction = float(finished) / float(total);
    // Finished folders count in full, and the average of those in work fills the remaining share.
    // With 10 of 40 finished and 30 in work whose progress adds up to 600, the average is 20 and
    // the fraction 0.25, which gives 0.75 * 20 + 25 = 40.
    const int percent = static_cast<int>((1.0 - double(fraction)) * average + double(fraction) * 100.0);
    return std::min(percent, 100);
}

bool KXExploreCatalogProgress::isTracked(const KXExploreKey& rootKey) const
{
    QMutexLocker locker(&mMutex);
    return mRoots.contains(rootKey);
}

// The mutex is released on return, so the caller must make sure that the root's tracking doesn't
// end while it uses the pointer.
KXExploreCatalogProgressEntry* KXExploreCatalogProgress::entryForRoot(const KXExploreKey& rootKey) const
{
    QMutexLocker locker(&mMutex);
    const auto found = mRoots.find(rootKey);
    return found == mRoots.end() ? nullptr : found->second.get();
}
