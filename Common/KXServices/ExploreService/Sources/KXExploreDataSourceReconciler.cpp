#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceReconciler.h"

#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFile.h"
#include "Common/KXServices/ExploreService/Service/IKXExploreToolsForResultClient.h"
#include "Common/KXServices/ExploreService/Service/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceErrors.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

template <class... Parts>
void logAt(int level, const Parts&... parts)
{
    KXQtLog::log(level, KXExploreParams::logParams(), parts...);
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
    return time.isValid() ? time.toMSecsSinceEpoch() / 1000 : std::numeric_limits<qint64>::min();
}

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
    for (const QString& location : {KXQtPathUtils::getCommonFolderPath(false), KXQtPathUtils::getUserAppDataPath()}) {
        const KXQtPath data(location, true);
        if (!data.path().isEmpty() && data.startsWith(folder))
            return true;
    }
    return false;
}

void KXExploreDataSourceReconciler::newResultsAvailable(KXExploreDataSourceParams* params,
                                                        IKXExploreToolsForResultClient* tools,
                                                        KXExploreDataSourceResults* results,
                                                        const std::function<int()>& progress,
                                                        KXExploreDataSourceResultContext& context)
{
    if (!params || !tools || !results)
        return;
    const bool removalsAllowed = params->timeLimit() == 0 && params->resultFileLimit() == 0
                              && params->resultLimit() == 0 && params->reconcilerProcessRemovals();
    QElapsedTimer timer;
    timer.start();
    const auto holdParams = KXSharedPtrCpp<KXExploreDataSourceParams>::retain(params);
    const auto holdTools = KXSharedPtrCpp<IKXExploreToolsForResultClient>::retain(tools);
    const KXQtPath& folder = params->getCurrentUri();
    logAt(2, "KXExploreDataSourceReconciler::newResultsAvailable() ", folder.path(), ".");
    std::vector<KXExploreDSPathResult>& listing = results->getResults();

    const bool folderCataloged = tools->exists(folder);
    std::vector<KXExploreDSPathResult> catalogListing;
    if (!folderCataloged) {
        logAt(1, "KXExploreDataSourceReconciler::newResultsAvailable() - Parent not discovered.");
    } else {
        const KXQtPathFilter filter = params->getFilter();
        if (tools->get({folder}, params->isJobRecursive() && !params->isAsynchronous(), params->getRecursionDepth(),
                       filter.getAreFilesIncluded(), filter.getAreFoldersIncluded(), catalogListing)
            != kKXNoError)
            logAt(0, "KXExploreDataSourceReconciler::newResultsAvailable() - get FAILED.");
    }

    // Entries match by their exact path first. Of the rest, a catalog entry and a listed one whose paths differ in
    // letter case only are the same entry with a new spelling, unless either side has twins that differ so.
    RecordSet catalogOnly;
    RecordSet diskOnly;
    QHash<QString, const KXExploreDSPathResult*> listed;
    QSet<QString> readFolders {setKey(folder)};
    const int listedDepth = folder.split().size() - std::max(params->getCurrentRecursionDepth(), 0);
    for (const auto& record : listing) {
        listed.insert(record.path.path(), &record);
        if (record.exists && record.path.isFolder() && params->isJobRecursive() && !params->isAsynchronous()
            && params->canRecurse(int(record.path.split().size()) - listedDepth))
            readFolders.insert(setKey(record.path));
    }
    std::vector<std::pair<const KXExploreDSPathResult*, const KXExploreDSPathResult*>> matched;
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
    logAt(2, "Reconciler matched ", qint64(matched.size()), " items between db and source.");

    std::vector<KXExploreDSPathResult> report;
    const auto cancelled = [&] { return progress && progress() != kKXNoError; };
    const int vynxType = KXExploreMetadataFile::metafileTypeForExtension("vynx");

    for (const auto& [catalog, disk] : matched) {
        KXExploreDSPathResult update = *disk;
        // The catalog knows the entry by its own spelling, which differs from the disk's after a change of case.
        update.oldPath = catalog->path;
        update.exists = true;
        update.changeKind = kKXExploreDSKept;
        update.changeDetail = 0;
        const bool sameLetters = disk->path.compare(catalog->path, Qt::CaseSensitive) == 0;
        if (!catalog->path.isFolder()) {
            if (!catalog->sameFileData(*disk)) {
                update.changeKind = kKXExploreDSModified;
            } else if (!params->includeMetadataFiles()
                       || compareMetafiles(catalog->metadataFiles, disk->metadataFiles)) {
                if (!sameLetters || tools->needsUpdate(*disk))
                    update.changeKind = kKXExploreDSModified;
            } else {
                bool anyChanged = false;
                for (auto& file : update.metadataFiles) {
                    const bool known
                        = std::any_of(catalog->metadataFiles.begin(), catalog->metadataFiles.end(),
                                      [&](const KXExploreDSMetaDataFile& old) { return sameSidecar(old, file); });
                    if (!known) {
                        file.changed = true;
                        anyChanged = true;
                    }
                }
                bool anyGone = false;
                for (const auto& old : catalog->metadataFiles) {
                    if (old.type == vynxType && vynxType != -1)
                        continue;
                    const bool present
                        = std::any_of(disk->metadataFiles.begin(), disk->metadataFiles.end(),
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
        } else if (!sameLetters) {
            update.changeKind = kKXExploreDSRenamed;
        }

        if (update.changeKind == kKXExploreDSModified || update.changeKind == kKXExploreDSRenamed) {
            logAt(2, "Updating: ", update.path.path());
            // A change that wasn't made isn't reported as made.
            if (logStatus(tools->update({update}, params->reconcilerProcessRemovals())))
                report.push_back(update);
        } else if (params->reconcilerFlags() & 2) {
            report.push_back(update);
        }
        if (cancelled())
            return;
    }

    // Renames: a catalog entry that is gone and a new one of the same kind that carries its file data. Only a pairing
    // that is unique both ways is taken for a rename; anything else is a removal and an addition.
    QMultiHash<qint64, const KXExploreDSPathResult*> newByTime;
    diskOnly.forEach(
        [&](const KXExploreDSPathResult& record) { newByTime.insert(secondBucket(record.modified), &record); });
    std::vector<std::pair<KXExploreDSPathResult, KXExploreDSPathResult>> pairs;
    QHash<QString, int> claims;
    bool stop = false;
    catalogOnly.forEach([&](const KXExploreDSPathResult& old) {
        if (stop)
            return;
        std::vector<const KXExploreDSPathResult*> candidates;
        const qint64 bucket = secondBucket(old.modified);
        for (const qint64 near : {bucket - 1, bucket, bucket + 1}) {
            for (auto it = newByTime.find(near); it != newByTime.end() && it.key() == near; ++it) {
                const KXExploreDSPathResult* candidate = it.value();
                if (candidate->path.isFolder() == old.path.isFolder() && candidate->exists
                    && old.sameFileData(*candidate))
                    candidates.push_back(candidate);
            }
            if (bucket == std::numeric_limits<qint64>::min())
                break;
        }
        if (candidates.size() > 1) {
            logAt(1, "WARNING: Multiple Source items found for DB item.");
            return;
        }
        if (candidates.size() == 1) {
            pairs.emplace_back(old, *candidates.front());
            ++claims[exactKey(candidates.front()->path)];
        }
        stop = cancelled();
    });
    if (stop)
        return;
    std::erase_if(pairs, [&](const auto& pair) { return claims.value(exactKey(pair.second.path)) > 1; });
    logAt(2, "Reconciler renaming ", qint64(pairs.size()), " items.");

    // A folder's rename takes everything below it along in the catalog, so what is paired or removed below it later
    // is found at its new place. Shallow entries go first, so each folder is moved before what lies inside it.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return a.first.path.split().size() < b.first.path.split().size();
    });
    std::vector<std::pair<QString, QString>> movedFolders;
    const auto whereNow = [&movedFolders](const KXQtPath& path) {
        QString text = path.path();
        bool moved = false;
        for (const auto& [from, to] : movedFolders) {
            const QString inside = from.endsWith(u'/') ? from : from + u'/';
            if (text.startsWith(inside, Qt::CaseSensitive)) {
                text = (to.endsWith(u'/') ? to : to + u'/') + text.mid(inside.size());
                moved = true;
            }
        }
        return moved ? KXQtPath(text, path.isFolder()) : path;
    };
    for (const auto& [old, found] : pairs) {
        const KXQtPath oldPath = whereNow(old.path);
        // Catalog and disk erase the pair either way: a move that failed is tried again by the next scan.
        catalogOnly.erase(exactKey(old.path));
        diskOnly.erase(exactKey(found.path));
        if (oldPath.path() == found.path.path())
            continue;
        logAt(2, "Renaming: ", found.path.path());
        KXExploreDSPathResult rename = found;
        rename.oldPath = oldPath;
        rename.exists = true;
        rename.changeKind = kKXExploreDSRenamed;
        rename.changeDetail = 0;
        const bool done = logStatus(tools->update({rename}, params->reconcilerProcessRemovals()));
        if (done && found.path.isFolder())
            movedFolders.emplace_back(oldPath.path(), found.path.path());
        if (done)
            report.push_back(rename);
    }

    std::vector<KXExploreDSPathResult> additions;
    diskOnly.forEach([&](const KXExploreDSPathResult& record) {
        additions.push_back(record);
        additions.back().changeKind = kKXExploreDSAdded;
    });
    std::sort(additions.begin(), additions.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.path.path(), b.path.path(), Qt::CaseSensitive) < 0;
    });
    // The folders on the way down to the listed one come along, and those the catalog holds already answer so: that
    // is no failure, and the additions are reported all the same.
    const int added = tools->add(additions);
    if (added == kKXNoError || added == kKXErrFolderExists) {
        for (const auto& record : additions)
            logAt(2, "Added: ", record.path.path());
        if (folderCataloged)
            report.insert(report.end(), additions.begin(), additions.end());
    } else if (added == 1036) {
        return;
    } else if (added != kKXErrCancelled) {
        logAt(2, "Reconciler::add() hr = ", qint64(added));
    }
    if (cancelled())
        return;

    if (removalsAllowed) {
        const KXQtPathFilter filter = params->getFilter();
        if (catalogOnly.size() > 0)
            logAt(1, "Reconciler removing ", qint64(catalogOnly.size()), " items.");
        const QString root = params->getUri().path();
        catalogOnly.forEach([&](const KXExploreDSPathResult& entry) {
            KXExploreDSPathResult gone = entry;
            gone.path = whereNow(entry.path);
            if (ignoreFolderToDeleteHack(gone.path))
                return;
            const QString& path = gone.path.path();
            if ((root == "/" || root == "/Volumes") && (path == "/Volumes" || path.startsWith("/Volumes"))
                && gone.path.exists())
                return;
            // Only what the listing could have found is known to be gone.
            if (!readFolders.contains(setKey(gone.path.pathOnly())) || filter.isPathFiltered(gone.path)
                || (!filter.getAreHiddenItemsIncluded() && gone.path.filename().startsWith(u'.')))
                return;
            logAt(2, "Removing: ", path);
            KXExploreDSPathResult removed = gone;
            if (!KXQtPathUtils::isVolumeOnline(gone.path.fullVolume())) {
                removed.changeKind = kKXExploreDSKept;
            } else {
                KXQtPath sidecar = gone.path.pathOnly();
                sidecar.append(gone.path.baseName() + ".vyn");
                const int status = tools->remove(gone.path, !results->contains(sidecar));
                if (status != kKXNoError && status != 1051 && status != kKXErrCancelled) {
                    KX_LOGGED(status);
                    return;
                }
                if (status == kKXErrCancelled)
                    return;
                removed.changeKind = kKXExploreDSRemoved;
            }
            report.push_back(removed);
        });
    }

    listing = std::move(report);
    context.reconcileTimeMs = timer.elapsed();
}
