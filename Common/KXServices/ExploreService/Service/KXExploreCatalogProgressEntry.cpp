/*
 * Keeps the books for one root. A subfolder enters the in-progress records when a listing or a
 * first progress report names it, and moves to the completed set at 100 percent or when its folder
 * is reported finished. The two collections keep a folder in the records from being counted twice,
 * while the atomic counters give the tracker its totals. Messages are chosen under the mutex and
 * sent after its release.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogProgressEntry.h"

#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"

#include <QDateTime>

#include <optional>

namespace {

/// The traces of the subfolder events.
constexpr int kTraceLevel = 3;

/// A processed fraction above which a root whose scan is over counts as done, against folders that never report.
constexpr double kCompleteFraction = 0.995;

template <class... Parts>
void trace(const Parts&... parts)
{
    if (*KXExplorePrivateUtils::logLevel() >= kTraceLevel)
        KXQtLog::log(kTraceLevel, KXExplorePrivateUtils::logParams(), parts...);
}

/// Sends one subfolder message on the catalog's bus; nothing when the service is gone.
void sendFolderMessage(KXExploreMessage kind, const KXExploreKey& key, const QString& text, int progress)
{
    const auto service = KXExploreService::sharedInstanceAddRef();
    if (!service)
        return;
    // The stop message goes through the overload without a progress value; the other kinds carry
    // their percentage in the change.
    if (kind == kExploreStopProcessingWatchedFolder) {
        service->sendMessage(key, text, kind, kExploreItemTypeFolder, false);
        return;
    }
    KXExploreServiceChange change;
    change.message = kind;
    change.itemType = kExploreItemTypeFolder;
    change.key = key;
    change.progress = float(progress);
    change.text = text;
    service->sendMessage(change, false);
}

// A message chosen while the mutex is held, with its own copies of key and text, so that it can be
// sent once the mutex is free.
struct PendingMessage {
    KXExploreMessage kind;
    KXExploreKey key;
    QString text;
    int progress = 0;
};

} // namespace

// Going through `quint32` keeps exactly the low 32 bits. The value wraps about every 49.7 days and
// may be negative: 1,700,000,000,000 becomes -807,049,216. Two such times can be subtracted but
// not compared directly.
qint32 KXExploreCatalogProgressEntry::nowMs()
{
    return static_cast<qint32>(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
}

// The activity time starts at the moment of creation, so a new root has the whole stall period to
// report its first folder.
KXExploreCatalogProgressEntry::KXExploreCatalogProgressEntry(const KXExploreKey& rootKey, const KXQtPath& rootPath)
    : lastUpdateMs(nowMs())
    , mRootPath(rootPath)
    , mRootKey(rootKey)
{
}

bool KXExploreCatalogProgressEntry::contains(const KXQtPath& path) const
{
    // The comparison of the texts makes the root folder itself count as one of its own folders.
    return path.startsWith(mRootPath) || path.toString() == mRootPath.toString();
}

// Only stores the record. The caller has already raised `folderCount`, although the second trace
// speaks of incrementing it.
void KXExploreCatalogProgressEntry::addRecord(const KXExploreKey& key, const KXQtPath& path, int progress)
{
    trace(mRootPath.toString(), "KXExploreCatalogProgressEntry::updateFolderProgress() - ADDING FOLDER ",
          path.toString());
    mInProgress[key] = std::make_unique<Subfolder>(Subfolder {key, path, progress});
    trace(mRootPath.toString(),
          "KXExploreCatalogProgressEntry::updateFolderProgress() - INCREMENTING FOUND FOLDER COUNT", path.toString());
}

void KXExploreCatalogProgressEntry::addSubfolderProgress(const KXExploreKey& key, const KXQtPath& path)
{
    {
        QMutexLocker locker(&mMutex);
        trace("KXRootCatalogFolderProgressEntry::addSubfolderProgress() path: ", path.toString(),
              " exploreKey: ", key.show());
        if (!key.isValid() || path.isEmpty()) {
            KX_LOGGED(kKXErrBadParam);
            return;
        }
        // A folder listed again, whether in work or finished, changes nothing: no count, no new
        // activity time and no message.
        if (!contains(path) || mInProgress.contains(key) || mCompleted.contains(key))
            return;
        lastUpdateMs = nowMs();
        ++folderCount;
        addRecord(key, path, 0);
    }
    sendFolderMessage(kExploreStartProcessingWatchedFolder, key, QString(), 0);
}

// Handles three cases: a folder in work is updated or finished, a finished one is ignored, and an
// unknown one is counted as found on the spot, since a report may arrive before any listing names
// the folder.
void KXExploreCatalogProgressEntry::updateSubfolderProgress(const KXExploreKey& key, const KXQtPath& path,
                                                            const QString& text, int progress, bool notify)
{
    std::optional<PendingMessage> message;
    {
        QMutexLocker locker(&mMutex);
        trace("KXExploreCatalogProgressEntry::updateFolderProgress() path: ", path.toString(),
              " exploreKey: ", key.show(), " Progress: ", progress);
        if (!key.isValid() || path.isEmpty()) {
            KX_LOGGED(kKXErrBadParam);
            return;
        }
        if (!contains(path))
            return;
        // Values out of range are logged and clamped, so an excessive value such as 120 finishes
        // the folder just as 100 does.
        if (progress < 0) {
            KX_LOGGED(kKXErrBadParam);
            progress = 0;
        } else if (progress > 100) {
            KX_LOGGED(kKXErrBadParam);
            progress = 100;
        }
        if (const auto found = mInProgress.find(key); found != mInProgress.end()) {
            lastUpdateMs = nowMs();
            if (progress == 100) {
                ++foldersComplete;
                mInProgress.erase(found);
                // Remembering the key keeps a late report or a repeated listing from bringing the
                // folder back as a new one.
                mCompleted.insert(key, true);
                // Sent whatever `notify` says, unlike the messages below 100.
                message = PendingMessage {kExploreStopProcessingWatchedFolder, key, text, 100};
            } else {
                if (progress > 0)
                    progressReported = true;
                found->second->progress = progress;
                // The flag belongs to the whole root and is never reset. A report of 0 is silent
                // until some subfolder has reported more than 0; after that, reports of 0 are sent
                // too.
                if (notify && progressReported)
                    message = PendingMessage {kExploreProcessingWatchedFolder, key, text, progress};
            }
        } else {
            if (mCompleted.contains(key))
                return;
            lastUpdateMs = nowMs();
            ++folderCount;
            if (progress == 100) {
                // A folder that is done before anyone found it counts as found and finished, and nothing more.
                ++foldersComplete;
                return;
            }
            if (progress > 0)
                progressReported = true;
            addRecord(key, path, progress);
            if (notify && progressReported)
                message = PendingMessage {kExploreStartProcessingWatchedFolder, key, text, progress};
        }
    }
    if (message)
        sendFolderMessage(message->kind, message->key, message->text, message->progress);
}

void KXExploreCatalogProgressEntry::folderFinished(const KXQtPath& path)
{
    const auto service = KXExploreService::sharedInstanceAddRef();
    if (!service)
        return;
    QMutexLocker locker(&mMutex);
    // The key is looked up only if some record lies at or below the path, so folders that don't
    // concern this root cost no service call.
    const bool touchesRecords = std::any_of(mInProgress.begin(), mInProgress.end(), [&](const auto& record) {
        return record.second->path.startsWith(path) || record.second->path.toString() == path.toString();
    });
    if (!touchesRecords)
        return;
    KXExploreKey key;
    if (const int status = service->keyFromPath(path, key); status != kKXNoError) {
        KX_LOGGED(status);
        return;
    }
    // Records of deeper folders stay: they finish on their own.
    if (const auto found = mInProgress.find(key); found != mInProgress.end()) {
        mInProgress.erase(found);
        mCompleted.insert(key, true);
        ++foldersComplete;
    }
}

// Both values are taken under one lock, so they describe the same set of records and can be
// divided. With no records both are 0, and the caller must guard the division.
void KXExploreCatalogProgressEntry::subfolderProgressSums(int& count, int& sum) const
{
    QMutexLocker locker(&mMutex);
    count = static_cast<int>(mInProgress.size());
    sum = 0;
    for (const auto& record : mInProgress)
        sum += record.second->progress;
}

bool KXExploreCatalogProgressEntry::isComplete() const
{
    if (!isScanComplete)
        return false;
    const int found = folderCount;
    const int finished = foldersComplete;
    // Also covers a root in which no folder was found: 0 of 0 is complete.
    if (found <= finished)
        return true;
    // The comparison is strict: 199 of 200 is exactly 0.995 and not complete, while 200 of 201 is.
    // Up to 200 folders, every one has to finish.
    return double(finished) / double(found) > kCompleteFraction;
}

bool KXExploreCatalogProgressEntry::isCompleted(const KXExploreKey& key) const
{
    QMutexLocker locker(&mMutex);
    return mCompleted.contains(key);
}

bool KXExploreCatalogProgressEntry::inProgress(const KXExploreKey& key, int* progress) const
{
    QMutexLocker locker(&mMutex);
    const auto found = mInProgress.find(key);
    if (found == mInProgress.end())
        return false;
    // The pointer is optional, and the caller's value stays untouched when the key isn't in work.
    if (progress)
        *progress = found->second->progress;
    return true;
}
