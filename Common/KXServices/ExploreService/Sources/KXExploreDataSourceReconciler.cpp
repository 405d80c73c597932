#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceReconciler.h"

#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFile.h"
#include "Common/KXServices/ExploreService/Sources/IKXExploreToolsForResultClient.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/Utilities/KXQtDirIterator.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProduct.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>

namespace {

/// Whether the catalog's log takes a message of the level: its verbosity reaches the level, and its filter takes it.
bool logsAt(int level)
{
    const KXQtLog::LogParams& params = KXExploreParams::logParams();
    return params.level >= level && params.filter(level, params);
}

template <class... Parts>
void logAt(int level, const Parts&... parts)
{
    if (logsAt(level))
        KXQtLog::log(level, KXExploreParams::logParams(), parts...);
}

/// One line a record: its path and its volume.
void logRecords(const std::vector<KXExploreDSPathResult>& records)
{
    for (const auto& record : records)
        logAt(2, record.path.path(), "   ", qint64(record.path.volumeID()));
}

void logMetafiles(const std::vector<KXExploreDSMetaDataFile>& files)
{
    for (const auto& file : files)
        logAt(3, "----------------", qint64(file.size), " bytes   ", file.modified.toString(Qt::TextDate));
}

QString setKey(const KXQtPath& path)
{
    return path.path().toLower();
}

QString exactKey(const KXQtPath& path)
{
    return path.path();
}

/// Milliseconds of a time read as UTC wall-clock time.
qint64 wallClockMs(const QDateTime& time)
{
    QDateTime utc = time;
    utc.setTimeSpec(Qt::UTC);
    return utc.toMSecsSinceEpoch();
}

/// Whether the catalog's copy of a sidecar is the one on disk: same kind and size, and the catalog's time equal to the
/// disk's or later by at most a second.
bool sameSidecar(const KXExploreDSMetaDataFile& catalog, const KXExploreDSMetaDataFile& disk)
{
    if (catalog.type != disk.type || catalog.size != disk.size)
        return false;
    const qint64 difference = wallClockMs(catalog.modified) - wallClockMs(disk.modified);
    return difference >= 0 && difference <= 1000;
}

/// Whether two modification times are the same to within the second that file systems may round them to.
bool sameTime(const QDateTime& a, const QDateTime& b)
{
    return a.isValid() == b.isValid() && (!a.isValid() || qAbs(a.msecsTo(b)) < 1000);
}

bool logStatus(int status)
{
    if (status != kKXNoError && status != kKXErrCancelled)
        KX_LOGGED(status);
    return status == kKXNoError;
}

/// Records keyed by their exact path, kept in the order they came.
class RecordSet {
public:
    void insert(const KXExploreDSPathResult& record)
    {
        const QString key = exactKey(record.path);
        if (mIndex.contains(key))
            return;
        mIndex.insert(key, mRecords.size());
        mRecords.push_back(record);
        mPresent.push_back(true);
    }
    const KXExploreDSPathResult* find(const QString& key) const
    {
        const auto it = mIndex.find(key);
        return it == mIndex.end() || !mPresent[*it] ? nullptr : &mRecords[*it];
    }
    bool contains(const QString& key) const { return find(key) != nullptr; }
    void erase(const QString& key)
    {
        if (const auto it = mIndex.find(key); it != mIndex.end())
            mPresent[*it] = false;
    }
    template <class Visit>
    void forEach(const Visit& visit) const
    {
        for (size_t index = 0; index < mRecords.size(); ++index) {
            if (mPresent[index])
                visit(mRecords[index]);
        }
    }
    size_t size() const { return std::count(mPresent.begin(), mPresent.end(), true); }

private:
    QHash<QString, size_t> mIndex;
    std::vector<KXExploreDSPathResult> mRecords;
    std::vector<bool> mPresent;
};

/// The key under which records of the same file data meet, so that renames are paired without comparing every pair.
/// Times less than a second apart may fall into neighbouring buckets; both are looked in.
qint64 secondBucket(const QDateTime& time)
{
    return time.toMSecsSinceEpoch() / 1000;
}

using RecordPair = std::pair<const KXExploreDSPathResult*, const KXExploreDSPathResult*>;

/// The new records of one listing by the second of their time, where a gone record looks for its rename.
class RecordsByTime {
public:
    void insert(const KXExploreDSPathResult& record)
    {
        if (record.modified.isValid())
            mRecords.insert(secondBucket(record.modified), &record);
    }

    /// The records of the same kind as `old` that carry its file data. A folder and an empty file of one time carry the
    /// same data, and a new folder would take over a gone photo's identity
    /// (RenamesPairOnlyWhenUniqueBothWaysAndOfOneKind fails without the kind); the folders above the listed one come
    /// along with `exists` false only to be added on the way down, and a gone folder of their time would be moved onto
    /// one of them (AGoneFolderIsNoRenameOfAFolderAboveTheListedOne fails without it).
    ///
    /// A record without a modification time carries nobody's file data: its size alone would pair it, and every folder
    /// has the size 0, so a gone folder would move onto any one new folder and a gone photo onto any new photo of its
    /// size, which would take the gone one's identity, edits and albums (ARecordWithoutATimeIsNoRename fails so).
    std::vector<const KXExploreDSPathResult*> sameData(const KXExploreDSPathResult& old) const
    {
        std::vector<const KXExploreDSPathResult*> candidates;
        if (!old.modified.isValid())
            return candidates;
        const qint64 bucket = secondBucket(old.modified);
        for (const qint64 near : {bucket - 1, bucket, bucket + 1}) {
            for (auto it = mRecords.find(near); it != mRecords.end() && it.key() == near; ++it) {
                const KXExploreDSPathResult* candidate = it.value();
                if (candidate->path.isFolder() == old.path.isFolder() && candidate->exists
                    && old.sameFileData(*candidate))
                    candidates.push_back(candidate);
            }
        }
        return candidates;
    }

private:
    QMultiHash<qint64, const KXExploreDSPathResult*> mRecords;
};

/// The renames of one listing: pairs of a catalog record that is gone and the listed record where it went.
class RenamePairs {
public:
    void note(const KXExploreDSPathResult* old, const KXExploreDSPathResult* found)
    {
        mPairs.emplace_back(old, found);
        mOld.insert(old);
        mNew.insert(found);
        ++mClaims[found];
    }

    /// Forgets every pair whose new record more than one gone record claimed: a rename must be unique both ways.
    void dropShared()
    {
        std::erase_if(mPairs, [&](const RecordPair& pair) {
            if (mClaims.value(pair.second) < 2)
                return false;
            mOld.remove(pair.first);
            mNew.remove(pair.second);
            return true;
        });
    }

    /// Pairs the gone and new folders that no time paired, by what moved between them. A folder's time changes with
    /// its contents, so a folder renamed together with a new or deleted entry isn't found by its time. When every
    /// entry that moved out of a gone folder went into one new folder, and that folder took entries from no other
    /// gone folder, the folder itself was renamed. Deeper folders are settled first, so that a folder found renamed
    /// speaks for the folder above it.
    ///
    /// Paired by their times alone, such a folder is removed with every photo in it and added again empty: the photos
    /// come back with new guids, out of their albums, versions and stacks. FolderRenameScanTests' FolderRenameCases
    /// WithANewFileInIt, WithAChangedPhotoInIt, IntoANewFolder and WithARenamedFolderInsideIt, and
    /// AFolderRenamedWithANewFileKeepsItsPhotosWhenListedOneFolderAtATime, fail without it.
    ///
    /// `inside` holds more such moves, between what gone folders held and what new folders hold, where the listing
    /// didn't read them: they speak for their folders as the listed moves do, and are no renames of their own.
    void pairFoldersByContents(const RecordSet& catalogOnly, const RecordSet& diskOnly,
                               const std::vector<RecordPair>& inside)
    {
        QHash<QString, const KXExploreDSPathResult*> gone;
        QHash<QString, const KXExploreDSPathResult*> found;
        catalogOnly.forEach([&](const KXExploreDSPathResult& record) {
            if (record.path.isFolder() && !mOld.contains(&record))
                gone.insert(exactKey(record.path), &record);
        });
        diskOnly.forEach([&](const KXExploreDSPathResult& record) {
            if (record.path.isFolder() && record.exists && !mNew.contains(&record))
                found.insert(exactKey(record.path), &record);
        });
        if (gone.isEmpty() || found.isEmpty())
            return;
        QHash<QString, QSet<QString>> wentTo;
        QHash<QString, QSet<QString>> cameFrom;
        const auto vote = [&](const KXQtPath& from, const KXQtPath& to) {
            const QString source = exactKey(from.pathOnly());
            const QString target = exactKey(to.pathOnly());
            if (gone.contains(source) && found.contains(target)) {
                wentTo[source].insert(target);
                cameFrom[target].insert(source);
            }
        };
        for (const auto& [old, moved] : mPairs)
            vote(old->path, moved->path);
        for (const auto& [old, moved] : inside)
            vote(old->path, moved->path);

        std::vector<const KXExploreDSPathResult*> byDepth(gone.begin(), gone.end());
        const auto depth = [](const KXExploreDSPathResult* record) { return record->path.path().count(u'/'); };
        std::sort(byDepth.begin(), byDepth.end(), [&](const auto* a, const auto* b) { return depth(a) > depth(b); });
        for (auto level = byDepth.begin(); level != byDepth.end();) {
            const auto next
                = std::find_if(level, byDepth.end(), [&](const auto* r) { return depth(r) != depth(*level); });
            std::vector<RecordPair> settled;
            for (auto it = level; it != next; ++it) {
                const auto targets = wentTo.constFind(exactKey((*it)->path));
                if (targets == wentTo.constEnd() || targets->size() != 1)
                    continue;
                const QString target = *targets->begin();
                if (cameFrom.value(target).size() == 1 && found.contains(target))
                    settled.emplace_back(*it, found.value(target));
            }
            for (const auto& [old, moved] : settled) {
                note(old, moved);
                found.remove(exactKey(moved->path));
                vote(old->path, moved->path);
            }
            level = next;
        }
    }

    /// The folder pairs, by their new paths, so that a folder's new parent is in place before it moves.
    std::vector<RecordPair> folders() const
    {
        std::vector<RecordPair> found;
        std::copy_if(mPairs.begin(), mPairs.end(), std::back_inserter(found),
                     [](const RecordPair& pair) { return pair.first->path.isFolder(); });
        std::sort(found.begin(), found.end(), [](const RecordPair& a, const RecordPair& b) {
            return QString::compare(a.second->path.path(), b.second->path.path(), Qt::CaseSensitive) < 0;
        });
        return found;
    }
    /// The file pairs, in the order they were noted.
    std::vector<RecordPair> files() const
    {
        std::vector<RecordPair> found;
        std::copy_if(mPairs.begin(), mPairs.end(), std::back_inserter(found),
                     [](const RecordPair& pair) { return !pair.first->path.isFolder(); });
        return found;
    }
    bool hasOld(const KXExploreDSPathResult* record) const { return mOld.contains(record); }
    bool hasNew(const KXExploreDSPathResult* record) const { return mNew.contains(record); }
    size_t size() const { return mPairs.size(); }

private:
    std::vector<RecordPair> mPairs;
    QSet<const KXExploreDSPathResult*> mOld;
    QSet<const KXExploreDSPathResult*> mNew;
    QHash<const KXExploreDSPathResult*, int> mClaims;
};

/// The folders that this listing moved in the catalog, and where what lay below them is now.
class FolderMoves {
public:
    void add(const KXQtPath& from, const KXQtPath& to) { mMoves.insert(from.path(), to.path()); }
    bool empty() const { return mMoves.isEmpty(); }

    /// The path under which the catalog now holds what it held under `path`.
    KXQtPath rebased(const KXQtPath& path) const
    {
        if (mMoves.isEmpty())
            return path;
        const QString text = path.path();
        for (qsizetype end = text.size(); end > 0; end = text.lastIndexOf(u'/', end - 1)) {
            if (const auto moved = mMoves.constFind(text.left(end)); moved != mMoves.constEnd())
                return KXQtPath(*moved + text.mid(end), path.isFolder());
        }
        return path;
    }

private:
    QHash<QString, QString> mMoves;
};

} // namespace

bool KXExploreDataSourceReconciler::compareMetafiles(const std::vector<KXExploreDSMetaDataFile>& catalogFiles,
                                                     const std::vector<KXExploreDSMetaDataFile>& diskFiles)
{
    if (catalogFiles.size() != diskFiles.size())
        return false;
    for (const auto& catalog : catalogFiles) {
        const auto disk = std::find_if(diskFiles.begin(), diskFiles.end(),
                                       [&](const KXExploreDSMetaDataFile& file) { return file.type == catalog.type; });
        if (disk == diskFiles.end())
            continue;
        if (!sameSidecar(catalog, *disk))
            return false;
    }
    return true;
}

bool KXExploreDataSourceReconciler::ignoreFolderToDeleteHack(const KXQtPath& folder)
{
    if (!folder.isFolder() || folder.path().isEmpty())
        return false;
    // The application's data, shared by every user and the user's own.
    for (const KXQtPath& data : {KXQtPathUtils::getSystemDataPathForProductPath(kKXProductPriskLayers),
                                 KXQtPath(KXQtPathUtils::getUserAppDataPath(), true)}) {
        if (!data.path().isEmpty() && data.startsWith(folder))
            return true;
    }
    return false;
}

namespace {

/// Pairs the catalog's entries with the listed ones: by their exact path first; of the rest, a catalog entry and a
/// listed one whose paths differ in letter case only are the same entry with a new spelling, unless either side has
/// twins that differ so. What is left goes into `catalogOnly` and `diskOnly`, in the order of the listings.
void matchListing(const std::vector<KXExploreDSPathResult>& listing,
                  const std::vector<KXExploreDSPathResult>& catalogListing, std::vector<RecordPair>& matched,
                  RecordSet& catalogOnly, RecordSet& diskOnly)
{
    QHash<QString, const KXExploreDSPathResult*> listed;
    for (const auto& record : listing)
        listed.insert(record.path.path(), &record);
    QSet<const KXExploreDSPathResult*> matchedDisk;
    std::vector<const KXExploreDSPathResult*> unmatchedCatalog;
    for (const auto& record : catalogListing) {
        if (const auto found = listed.find(record.path.path());
            found != listed.end() && !matchedDisk.contains(*found)) {
            matched.emplace_back(&record, *found);
            matchedDisk.insert(*found);
        } else {
            unmatchedCatalog.push_back(&record);
        }
    }
    QMultiHash<QString, const KXExploreDSPathResult*> unmatchedDisk;
    for (const auto& record : listing) {
        if (!matchedDisk.contains(&record))
            unmatchedDisk.insert(setKey(record.path), &record);
    }
    QHash<QString, int> catalogSpellings;
    for (const auto* record : unmatchedCatalog)
        ++catalogSpellings[setKey(record->path)];
    for (const auto* record : unmatchedCatalog) {
        const QString key = setKey(record->path);
        if (catalogSpellings.value(key) == 1 && unmatchedDisk.count(key) == 1) {
            const KXExploreDSPathResult* disk = unmatchedDisk.value(key);
            matched.emplace_back(record, disk);
            matchedDisk.insert(disk);
        } else {
            catalogOnly.insert(*record);
        }
    }
    for (const auto& record : listing) {
        if (!matchedDisk.contains(&record))
            diskOnly.insert(record);
    }
}

/// Marks in `update` the metadata files of a file that changed beside it: each one that the catalog doesn't have is
/// changed, and a kind that the catalog had and the disk lacks is gone. Sidecars of the kind `vynxType` are deleted
/// once read, so their absence is no change.
void compareSidecars(const KXExploreDSPathResult& catalog, const KXExploreDSPathResult& disk, int vynxType,
                     KXExploreDSPathResult& update)
{
    bool anyChanged = false;
    for (auto& file : update.metadataFiles) {
        const bool known = std::any_of(catalog.metadataFiles.begin(), catalog.metadataFiles.end(),
                                       [&](const KXExploreDSMetaDataFile& old) { return sameSidecar(old, file); });
        if (!known) {
            file.changed = true;
            anyChanged = true;
        }
    }
    bool anyGone = false;
    for (const auto& old : catalog.metadataFiles) {
        if (old.type == vynxType && vynxType != -1)
            continue;
        const bool present = std::any_of(disk.metadataFiles.begin(), disk.metadataFiles.end(),
                                         [&](const KXExploreDSMetaDataFile& file) { return file.type == old.type; });
        anyGone |= !present;
    }
    if (anyChanged || anyGone)
        update.changeKind = kKXExploreDSModified;
    if (anyChanged)
        update.changeDetail |= kKXExploreDSMetadataFilesChanged;
    if (anyGone)
        update.changeDetail |= kKXExploreDSMetadataFileGone;
}

} // namespace

/// One listing's reconciliation, in the order its steps must run: the entries on both sides are brought up to date,
/// folders move and then what they carried settles, new entries are added, files move, and what is gone is removed.
/// A step that returns false was cancelled, or met what ends the listing's work; the listing then keeps no report.
class KXExploreDataSourceReconciler::Run {
public:
    Run(KXExploreDataSourceParams* params, IKXExploreToolsForResultClient* tools, KXExploreDataSourceResults* results,
        const std::function<int()>& progress)
        : mParams(KXRetain(params))
        , mTools(KXRetain(tools))
        , mResults(results)
        , mProgress(progress)
        , mFolder(params->getCurrentUri())
        , mFolderCataloged(tools->exists(mFolder))
        , mVynxType(KXExploreMetadataFile::metafileTypeForExtension("vynx"))
    {
    }

    void matchWithCatalog();
    bool updateMatched();
    bool pairRenames();
    bool moveFolders();
    void settleCarriedEntries();
    bool addNewEntries();
    bool moveFiles();
    void removeGone();

    std::vector<KXExploreDSPathResult> takeReport() { return std::move(mReport); }

private:
    bool cancelled() const { return mProgress && mProgress() != kKXNoError; }
    bool update(const KXExploreDSPathResult& record)
    {
        return logStatus(mTools->update({record}, mParams->reconcilerProcessRemovals()));
    }
    bool addEntries(std::vector<KXExploreDSPathResult>& entries);
    /// The moves between what the gone folders held and what the new folders that weren't read hold; `held` and
    /// `holds` keep the records that they point to.
    std::vector<RecordPair> movesInsideUnreadFolders(std::vector<KXExploreDSPathResult>& held,
                                                     std::vector<KXExploreDSPathResult>& holds);
    void rename(const KXExploreDSPathResult& old, const KXExploreDSPathResult& found);

    const KXSharedPtrCpp<KXExploreDataSourceParams> mParams;
    const KXSharedPtrCpp<IKXExploreToolsForResultClient> mTools;
    KXExploreDataSourceResults* const mResults;
    const std::function<int()>& mProgress;
    const KXQtPath mFolder;
    const bool mFolderCataloged;
    const int mVynxType;

    std::vector<KXExploreDSPathResult> mCatalogListing;
    /// The folders whose listing was read: only what they could hold is known to be gone when it isn't listed.
    QSet<QString> mReadFolders;
    std::vector<RecordPair> mMatched;
    RecordSet mCatalogOnly;
    RecordSet mDiskOnly;
    RenamePairs mPairs;
    FolderMoves mMoves;
    std::vector<KXExploreDSPathResult> mReport;
};

void KXExploreDataSourceReconciler::Run::matchWithCatalog()
{
    if (!mFolderCataloged) {
        logAt(1, "KXExploreDataSourceReconciler::newResultsAvailable() - Parent not discovered.");
    } else {
        const KXQtPathFilter filter = mParams->getFilter();
        if (mTools->get({mFolder}, mParams->isJobRecursive() && !mParams->isAsynchronous(),
                        mParams->getRecursionDepth(), filter.getAreFilesIncluded(), filter.getAreFoldersIncluded(),
                        mCatalogListing)
            != kKXNoError)
            logAt(0, "KXExploreDataSourceReconciler::newResultsAvailable() - get FAILED.");
    }

    const std::vector<KXExploreDSPathResult>& listing = mResults->getResults();
    mReadFolders.insert(setKey(mFolder));
    const int listedDepth = mFolder.split().size() - std::max(mParams->getCurrentRecursionDepth(), 0);
    for (const auto& record : listing) {
        if (record.exists && record.path.isFolder() && mParams->isJobRecursive() && !mParams->isAsynchronous()
            && mParams->canRecurse(int(record.path.split().size()) - listedDepth))
            mReadFolders.insert(setKey(record.path));
    }
    if (logsAt(2)) {
        logAt(2, "*** Reconciler data:");
        logAt(2, "------ IN DB ------");
        logRecords(mCatalogListing);
        logAt(2, "------ IN SOURCE ------");
        logRecords(listing);
    }
    matchListing(listing, mCatalogListing, mMatched, mCatalogOnly, mDiskOnly);
    logAt(2, "Reconciler matched ", qint64(mMatched.size()), " items between db and source.");
}

bool KXExploreDataSourceReconciler::Run::updateMatched()
{
    for (const auto& [catalog, disk] : mMatched) {
        if (!catalog || !disk) {
            logAt(0, "ERROR: Item not found in DB or Data Source");
            continue;
        }
        KXExploreDSPathResult update = *disk;
        // The catalog knows the entry by its own spelling, which differs from the disk's after a change of case.
        update.oldPath = catalog->path;
        update.exists = true;
        update.changeKind = kKXExploreDSKept;
        update.changeDetail = 0;
        const bool sameLetters = disk->path.compare(catalog->path, Qt::CaseSensitive) == 0;
        if (!catalog->path.isFolder()) {
            if (logsAt(3)) {
                logAt(3, "*** Database Metafiles:");
                logMetafiles(catalog->metadataFiles);
                logAt(3, "*** Filesystem Metafiles:");
                logMetafiles(disk->metadataFiles);
                logAt(3, "*** END");
            }
            if (!catalog->sameFileData(*disk)) {
                update.changeKind = kKXExploreDSModified;
            } else if (!mParams->includeMetadataFiles()
                       || compareMetafiles(catalog->metadataFiles, disk->metadataFiles)) {
                if (!sameLetters || mTools->needsUpdate(*disk))
                    update.changeKind = kKXExploreDSModified;
            } else {
                compareSidecars(*catalog, *disk, mVynxType, update);
            }
        } else if (!sameLetters) {
            update.changeKind = kKXExploreDSRenamed;
        }

        if (update.changeKind == kKXExploreDSModified || update.changeKind == kKXExploreDSRenamed) {
            logAt(2, "Updating: ", update.path.path());
            // A change that wasn't made isn't reported as made.
            if (this->update(update))
                mReport.push_back(update);
        } else if (mParams->reconcilerFlags() & KXExploreDataSourceParams::kReconcileReportKept) {
            mReport.push_back(update);
        }
        if (cancelled())
            return false;
    }
    return true;
}

bool KXExploreDataSourceReconciler::Run::pairRenames()
{
    // Renames: a catalog entry that is gone and a new one of the same kind that carries its file data. Only a pairing
    // that is unique both ways is taken for a rename; anything else is a removal and an addition.
    RecordsByTime newByTime;
    mDiskOnly.forEach([&](const KXExploreDSPathResult& record) { newByTime.insert(record); });
    bool stop = false;
    mCatalogOnly.forEach([&](const KXExploreDSPathResult& old) {
        if (stop)
            return;
        const std::vector<const KXExploreDSPathResult*> candidates = newByTime.sameData(old);
        if (candidates.size() > 1) {
            logAt(1, "WARNING: Multiple Source items found for DB item.");
            return;
        }
        if (candidates.size() == 1)
            mPairs.note(&old, candidates.front());
        stop = cancelled();
    });
    if (stop)
        return false;
    mPairs.dropShared();
    std::vector<KXExploreDSPathResult> held;
    std::vector<KXExploreDSPathResult> holds;
    mPairs.pairFoldersByContents(mCatalogOnly, mDiskOnly, movesInsideUnreadFolders(held, holds));
    logAt(2, "Reconciler renaming ", qint64(mPairs.size()), " items.");
    return true;
}

void KXExploreDataSourceReconciler::Run::rename(const KXExploreDSPathResult& old, const KXExploreDSPathResult& found)
{
    logAt(2, "Renaming: ", found.path.path());
    KXExploreDSPathResult rename = found;
    rename.oldPath = mMoves.rebased(old.path);
    rename.exists = true;
    rename.changeKind = kKXExploreDSRenamed;
    rename.changeDetail = 0;
    // Either way the pair is neither added nor removed: a move that failed is tried again by the next scan.
    mCatalogOnly.erase(exactKey(old.path));
    mDiskOnly.erase(exactKey(found.path));
    // What a folder's move took along to this very place is there already: it needs no move of its own, and is
    // reported as moved all the same. The catalog's update answers a cancel only once it has made the move.
    bool moved = rename.oldPath.path() == found.path.path();
    if (!moved) {
        const int status = mTools->update({rename}, mParams->reconcilerProcessRemovals());
        logStatus(status);
        moved = status == kKXNoError || status == kKXErrCancelled;
    }
    if (moved) {
        if (old.path.isFolder())
            mMoves.add(old.path, found.path);
        rename.oldPath = old.path;
        mReport.push_back(rename);
    }
}

bool KXExploreDataSourceReconciler::Run::addEntries(std::vector<KXExploreDSPathResult>& entries)
{
    for (auto& entry : entries)
        entry.changeKind = kKXExploreDSAdded;
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.path.path(), b.path.path(), Qt::CaseSensitive) < 0;
    });
    // The folders on the way down to the listed one come along, and those the catalog holds already answer so: that
    // is no failure, and the additions are reported all the same.
    const int added = mTools->add(entries);
    if (added == kKXNoError || added == kKXErrFolderExists) {
        for (const auto& record : entries)
            logAt(2, "Added: ", record.path.path());
        if (mFolderCataloged)
            mReport.insert(mReport.end(), entries.begin(), entries.end());
    } else if (added == kKXErrNotAFolder) {
        return false;
    } else if (added != kKXErrCancelled) {
        logAt(2, "Reconciler::add() hr = ", qint64(added));
    }
    for (const auto& record : entries)
        mDiskOnly.erase(exactKey(record.path));
    return !cancelled();
}

std::vector<RecordPair>
KXExploreDataSourceReconciler::Run::movesInsideUnreadFolders(std::vector<KXExploreDSPathResult>& held,
                                                             std::vector<KXExploreDSPathResult>& holds)
{
    // A listing that reads a folder's own entries but not those of its sub-folders (a watch lists one folder at a
    // time) shows a renamed folder whose contents changed as a gone folder and a new one of another time, with nothing
    // moved between them to tell that one is the other. What the gone folders held, as the catalog knows it, and what
    // the new folders hold on disk are then paired as renames are, so that the rename is found as a listing of the
    // whole tree finds it. Without this look, the folder of a watch's scan is removed with its photos and added again
    // empty, and every photo of it gets a new guid and leaves its albums: FolderRenameScanTests'
    // WatchedWithANewFileInIt and AFolderRenamedWithANewFileKeepsItsPhotosWhenListedOneFolderAtATime fail without it.
    std::vector<const KXExploreDSPathResult*> gone;
    std::vector<const KXExploreDSPathResult*> found;
    mCatalogOnly.forEach([&](const KXExploreDSPathResult& record) {
        if (record.path.isFolder() && !mPairs.hasOld(&record))
            gone.push_back(&record);
    });
    mDiskOnly.forEach([&](const KXExploreDSPathResult& record) {
        if (record.path.isFolder() && record.exists && !mPairs.hasNew(&record)
            && !mReadFolders.contains(setKey(record.path)))
            found.push_back(&record);
    });
    if (gone.empty() || found.empty())
        return {};

    const KXQtPathFilter filter = mParams->getFilter();
    for (const KXExploreDSPathResult* folder : gone) {
        std::vector<KXExploreDSPathResult> children;
        if (mTools->get({folder->path}, false, 0, filter.getAreFilesIncluded(), filter.getAreFoldersIncluded(),
                        children)
            == kKXNoError)
            held.insert(held.end(), children.begin(), children.end());
    }
    for (const KXExploreDSPathResult* folder : found) {
        const std::unique_ptr<KXQtDirIterator> iterator(KXQtDirIterator::makeIterator(folder->path, filter));
        KXQtDirEntry entry;
        while (iterator->next(entry)) {
            KXExploreDSPathResult record;
            record.path = entry.path;
            record.fileSize = static_cast<int64_t>(entry.size);
            record.created = entry.created;
            record.modified = entry.modified;
            record.exists = true;
            holds.push_back(std::move(record));
        }
    }

    RecordsByTime byTime;
    for (const auto& record : holds)
        byTime.insert(record);
    std::vector<RecordPair> moves;
    QHash<const KXExploreDSPathResult*, int> claims;
    for (const auto& old : held) {
        const std::vector<const KXExploreDSPathResult*> candidates = byTime.sameData(old);
        if (candidates.size() == 1) {
            moves.emplace_back(&old, candidates.front());
            ++claims[candidates.front()];
        }
    }
    std::erase_if(moves, [&](const RecordPair& move) { return claims.value(move.second) > 1; });
    return moves;
}

bool KXExploreDataSourceReconciler::Run::moveFolders()
{
    // Folders move first, each with everything below it, so that what moves into them finds them in place. What a
    // folder's move took along needs no move of its own. A folder that moves into a new folder finds it in place: the
    // new folders that no move makes are added first. The catalog refuses to move a folder under a parent it doesn't
    // hold: the old folder would stay and its new place would lack what it held (FolderRenameScanTests' IntoANewFolder
    // fails without it).
    const std::vector<RecordPair> folderPairs = mPairs.folders();
    if (!folderPairs.empty()) {
        QSet<QString> targets;
        for (const auto& [old, found] : folderPairs)
            targets.insert(exactKey(found->path));
        const auto belowTarget = [&](const KXQtPath& path) {
            for (KXQtPath above = path; !above.isEmpty(); above = above.pathOnly()) {
                if (targets.contains(exactKey(above)))
                    return true;
                if (above.pathOnly().path() == above.path())
                    break;
            }
            return false;
        };
        std::vector<KXExploreDSPathResult> folders;
        mDiskOnly.forEach([&](const KXExploreDSPathResult& record) {
            if (record.path.isFolder() && !mPairs.hasNew(&record) && !belowTarget(record.path))
                folders.push_back(record);
        });
        if (!folders.empty() && !addEntries(folders))
            return false;
    }
    for (const auto& [old, found] : folderPairs)
        rename(*old, *found);
    return true;
}

void KXExploreDataSourceReconciler::Run::settleCarriedEntries()
{
    // An entry below a moved folder that is listed where the move took it is the same entry, announced with its
    // folder. A file whose data changed as well is brought up to date and reported so; a folder takes its new time.
    // Left to the addition and the removal, such a file would be added where the move put it already and then removed
    // from there, and the photo would leave the catalog with everything built on it (FolderRenameScanTests'
    // WithAChangedPhotoInIt fails without it).
    if (mMoves.empty())
        return;
    std::vector<const KXExploreDSPathResult*> carried;
    mCatalogOnly.forEach([&](const KXExploreDSPathResult& old) {
        const QString now = mMoves.rebased(old.path).path();
        if (mPairs.hasOld(&old) || now == old.path.path())
            return;
        if (const KXExploreDSPathResult* listed = mDiskOnly.find(now); listed && !mPairs.hasNew(listed))
            carried.push_back(&old);
    });
    for (const KXExploreDSPathResult* old : carried) {
        const KXExploreDSPathResult found = *mDiskOnly.find(mMoves.rebased(old->path).path());
        KXExploreDSPathResult update = found;
        update.oldPath = found.path;
        update.exists = true;
        update.changeKind = kKXExploreDSModified;
        update.changeDetail = 0;
        const bool changed = !old->sameFileData(found);
        bool done = false;
        if (changed || (old->path.isFolder() && !sameTime(old->modified, found.modified))) {
            logAt(2, "Updating: ", update.path.path());
            done = this->update(update);
        }
        mCatalogOnly.erase(exactKey(old->path));
        mDiskOnly.erase(exactKey(found.path));
        // A folder is never reported as modified.
        if (done && changed && !old->path.isFolder())
            mReport.push_back(update);
    }
}

bool KXExploreDataSourceReconciler::Run::addNewEntries()
{
    // New entries come before the files that move, so that a file moved into a new folder finds the folder. The
    // catalog refuses to move a file under a folder it doesn't hold yet: the photo would stay where it was and be
    // missing from its new folder (AMoveKeepsItsIdentity, and FolderRenameScanTests'
    // APhotoMovedIntoANewFolderKeepsItsGuidAndHangsInIt, fail when the files move first).
    std::vector<KXExploreDSPathResult> additions;
    mDiskOnly.forEach([&](const KXExploreDSPathResult& record) {
        if (!mPairs.hasNew(&record))
            additions.push_back(record);
    });
    return addEntries(additions);
}

bool KXExploreDataSourceReconciler::Run::moveFiles()
{
    for (const auto& [old, found] : mPairs.files())
        rename(*old, *found);
    // A cancel that came while the files moved ends the listing's work before anything is removed.
    return !cancelled();
}

void KXExploreDataSourceReconciler::Run::removeGone()
{
    const KXQtPathFilter filter = mParams->getFilter();
    if (mCatalogOnly.size() > 0)
        logAt(1, "Reconciler removing ", qint64(mCatalogOnly.size()), " items.");
    const QString root = mParams->getUri().path();
    const auto kept = [&](const KXQtPath& path) {
        if (ignoreFolderToDeleteHack(path))
            return true;
        const QString& text = path.path();
        return (root == "/" || root == "/Volumes") && (text == "/Volumes" || text.startsWith("/Volumes"))
            && path.exists();
    };
    // Only what the listing could have found is known to be gone.
    const auto listable = [&](const KXQtPath& path) {
        return mReadFolders.contains(setKey(path.pathOnly())) && !filter.isPathFiltered(path)
            && (filter.getAreHiddenItemsIncluded() || !path.filename().startsWith(u'.'));
    };
    // A folder that the listing shows gone took everything in it along, read or not: what lay below a folder that is
    // removed is gone as well, and is removed and reported with it. Kept to what the listing could have found, the
    // photos of a deleted folder would leave the catalog with it unreported, and the clients after this one would
    // never learn that they went (ADeletedFolderTakesWhatItHeldAlong fails without it).
    QSet<QString> goneFolders;
    mCatalogOnly.forEach([&](const KXExploreDSPathResult& record) {
        if (record.path.isFolder())
            goneFolders.insert(exactKey(mMoves.rebased(record.path)));
    });
    QHash<QString, bool> removedFolders;
    const auto removedFolder = [&](const auto& self, const KXQtPath& folder) -> bool {
        const QString key = exactKey(folder);
        if (!goneFolders.contains(key))
            return false;
        if (const auto known = removedFolders.constFind(key); known != removedFolders.constEnd())
            return *known;
        const bool removed = !kept(folder) && (listable(folder) || self(self, folder.pathOnly()));
        removedFolders.insert(key, removed);
        return removed;
    };
    // Each entry's removal tells the settings service that the entry's sidecar is gone, unless the listing holds it.
    const auto removeEntry = [&](const KXQtPath& path) {
        KXQtPath sidecar = path.pathOnly();
        sidecar.append(path.baseName() + ".vyn");
        return mTools->remove(path, !mResults->contains(sidecar));
    };
    // Where the catalog holds the entries of this walk now.
    QSet<QString> walked;
    mCatalogOnly.forEach(
        [&](const KXExploreDSPathResult& record) { walked.insert(exactKey(mMoves.rebased(record.path))); });
    mCatalogOnly.forEach([&](const KXExploreDSPathResult& listedGone) {
        // What a folder's move took along is removed where the move put it.
        KXExploreDSPathResult gone = listedGone;
        gone.path = mMoves.rebased(listedGone.path);
        if (kept(gone.path))
            return;
        const bool withFolder = !listable(gone.path);
        if (withFolder && !removedFolder(removedFolder, gone.path.pathOnly()))
            return;
        const QString& path = gone.path.path();
        logAt(2, "Removing: ", path);
        KXExploreDSPathResult removed = gone;
        if (!KXQtPathUtils::isVolumeOnline(gone.path.fullVolume())) {
            removed.changeKind = kKXExploreDSKept;
        } else {
            // The files that the catalog holds below a folder, where this walk doesn't come: a listing of one folder
            // reads none of what its sub-folders held.
            std::vector<KXExploreDSPathResult> below;
            if (gone.path.isFolder()) {
                mTools->get({gone.path}, true, 0, true, false, below);
                std::erase_if(below,
                              [&](const KXExploreDSPathResult& file) { return walked.contains(exactKey(file.path)); });
            }
            const int status = removeEntry(gone.path);
            // An entry that went with its folder answers that the catalog no longer holds it: its folder's removal took
            // it, and it is removed all the same. Its own removal told the settings service of its sidecar.
            const bool tookAlong = withFolder && status == kKXErrNotFound;
            if (status != kKXNoError && status != kKXErrRootRefused && status != kKXErrCancelled) {
                KX_LOGGED(status);
                if (!tookAlong)
                    return;
            }
            // A cancelled removal left the item in the catalog, as a failed one does: neither is reported as done.
            if (status == kKXErrCancelled)
                return;
            // What the folder's removal took of them leaves the catalog as the entries of this walk do. What the
            // catalog keeps of them (in a folder kept, or kept for the cloud) stays as it is.
            for (const KXExploreDSPathResult& file : below) {
                if (!mTools->exists(file.path))
                    removeEntry(file.path);
            }
            removed.changeKind = kKXExploreDSRemoved;
        }
        mReport.push_back(removed);
    });
}

void KXExploreDataSourceReconciler::newResultsAvailable(KXExploreDataSourceParams* params,
                                                        IKXExploreToolsForResultClient* tools,
                                                        KXExploreDataSourceResults* results,
                                                        const std::function<int()>& progress,
                                                        KXExploreDataSourceResultContext& context)
{
    if (!tools || !results)
        return;
    const bool removalsAllowed = params->timeLimit() == 0 && params->resultFileLimit() == 0
                              && params->resultLimit() == 0 && params->reconcilerProcessRemovals();
    QElapsedTimer timer;
    timer.start();
    logAt(2, "KXExploreDataSourceReconciler::newResultsAvailable() ", params->getCurrentUri().path(), ".");
    if (logsAt(2)) {
        logAt(2, "*** Results ***:");
        logRecords(results->getResults());
    }
    Run run(params, tools, results, progress);
    run.matchWithCatalog();
    if (!run.updateMatched() || !run.pairRenames() || !run.moveFolders())
        return;
    run.settleCarriedEntries();
    if (!run.addNewEntries())
        return;
    if (!run.moveFiles())
        return;
    if (removalsAllowed)
        run.removeGone();
    results->getResults() = run.takeReport();
    context.reconcileTimeMs = timer.elapsed();
}
