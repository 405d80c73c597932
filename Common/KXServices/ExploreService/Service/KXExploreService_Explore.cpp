/*
 * Scans paths into the catalog and keeps metadata and sidecar records up to date. `explore` turns
 * its parameters into a job, lets a data source list the path with the reconciler as client, and
 * then has changed sidecars read in. The catalog calls extract metadata for one file, a list or
 * whole folders, either on the caller's thread or through pool jobs that report to a shared tally.
 * The fast-forward calls record sizes and dates without extracting anything.
 */
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/IExploreItemMetadataFiles.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFile.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalog.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreToolsForResultClient.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUpdateFlags.h"
#include "Common/KXServices/ExploreService/Sources/IKXExploreToolsForResultClient.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceFileSystem.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceParams.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceReconciler.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceResults.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/Utilities/KXQtLog.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Foundation/CFURL.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>

#include <sys/stat.h>

namespace {

/// How often the one-thread loops report progress, in files.
constexpr int kProgressEvery = 100;

template <class... Parts>
void catalogLog(int level, const Parts&... parts)
{
    KXQtLog::log(level, KXExploreParams::logParams(), parts...);
}

QString elapsedText(const QElapsedTimer& timer)
{
    return QString::number(double(timer.nsecsElapsed()) / 1e6, 'g');
}

/// Logs a failure other than a cancel, and passes it on.
int logged(int status)
{
    // A cancel is the caller's own wish and not worth a log line, but it is still returned as a
    // failure.
    return status == kKXErrCancelled ? status : KX_LOGGED(status);
}

/// A search of the photos (and, when asked, videos) directly inside a folder.
KXSharedPtrCpp<KXExploreSearchNode> childSearch(const KXExploreKey& folder, const QSet<int>& types)
{
    KXExploreSearchParams params;
    params.setTypes(types, kSearchOpIs);
    auto node = KXMakeShared<KXExploreSearchNode>(params);
    node->setParent(folder);
    return node;
}

} // namespace

// Keeps the first failure it is given: after success, error A and error B, the result is A. With
// several threads, first means first to get the lock, not first in the list of keys.
void KXExploreService::KXExploreFailureTally::record(int status)
{
    if (status == kKXNoError)
        return;
    const std::lock_guard lock(mMutex);
    if (mFirst == kKXNoError)
        mFirst = status;
}

int KXExploreService::KXExploreFailureTally::result() const
{
    const std::lock_guard lock(mMutex);
    return mFirst;
}

KXExploreService::KXExploreCatalogJob::KXExploreCatalogJob(const KXExploreKey& key, int flags,
                                                           KXExploreService* service, KXExploreFailureTally* tally)
    : mKey(key)
    , mFlags(flags)
    , mService(service)
    , mTally(tally)
{
    // The pool deletes the job after `run`, which is why callers start it with a bare `new` and
    // keep no pointer to it.
    setAutoDelete(true);
}

void KXExploreService::KXExploreCatalogJob::run()
{
    // Runs on a pool thread without a progress object. The service and the tally are borrowed, so
    // whoever starts jobs must wait for them before either goes away.
    const int status = mService->extractMetadataImpl(mKey, mFlags, nullptr);
    if (mTally)
        mTally->record(status);
}

// Checks the arguments, copies them into a job, runs the listing and, on success, processes the
// results. `results` starts as null, so it is defined on each early return. It may be set even
// when the call fails, and then it is still the caller's to release.
int KXExploreService::explore(const KXQtPath& path, const _ExploreParams& params, KXExploreDataSourceResults*& results,
                              __KXProgress* progress)
{
    QElapsedTimer timer;
    timer.start();
    results = nullptr;
    KX_REQUIRE(!path.path().isEmpty(), kKXErrBadPath);
    KX_REQUIRE(params.threads >= 1, kKXErrBadParam);

    const auto jobParams = KXAdopt(KXExploreDataSourceParams::createJobParams(path, false, false));
    KX_REQUIRE(jobParams, kKXErrMemory);
    jobParams->setFilter(params);
    jobParams->setIsJobRecursive(params.recursive);
    jobParams->setTimeLimit(params.timeLimit);
    jobParams->setRecursionDepth(params.recursionDepth);
    jobParams->setRecursiveCallback(params.recursiveCallback);
    jobParams->setThreads(params.threads);
    jobParams->setResultLimit(params.resultLimit);
    jobParams->setResultFileLimit(params.resultFileLimit);
    jobParams->setIncludeMetadataFiles(params.includeMetadataFiles);
    if (params.reconcile)
        jobParams->setReconcilerFlags(KXExploreDataSourceParams::kReconcileReportKept);
    if (progress)
        jobParams->setProgress(KXMakeShared<KXExploreDataSourceProgress>(progress).get());

    KXExploreDataSourceController* controller = dataSourceController();
    KX_REQUIRE(controller, kKXErrWrongItemType);
    const auto source = KXAdopt(controller->getDataSource(path));
    const auto tools = KXAdopt(controller->getToolsForResultClient());
    // The reconciler is borrowed from the controller, while the source and the tools come with
    // references that are released on return.
    KXExploreDataSourceReconciler* reconciler = controller->getReconciler();
    KX_REQUIRE(source && tools && reconciler, kKXErrWrongItemType);

    KXSharedPtrCpp<KXExploreDataSourceContext> context;
    KXSharedPtrCpp<KXExploreDataSourceResults> listed;
    int status = source->getContentsTop(jobParams.get(), {DSClientInfo(reconciler, tools.get())}, listed.outRef(),
                                        context.outRef());
    // The listing goes on past a write that the store refused, and the scan then fails with it: what the catalog
    // lacks is not passed over as listed.
    if (const auto* catalogTools = dynamic_cast<const KXExploreToolsForResultClient*>(tools.get());
        status == kKXNoError && catalogTools)
        status = catalogTools->storeFailure();
    // The results are the caller's from here on, also when their processing fails.
    results = listed.detach();
    // Sidecars are read in just after a successful scan, and when the parameters ask for it. A
    // failure there replaces the status of the scan and returns before the timing line is written.
    if (status != kKXNoError)
        logged(status);
    else if (results && params.processResults)
        if (const int processed = processExploreResults(results); processed != kKXNoError)
            return logged(processed);
    catalogLog(1, QStringLiteral("KXExploreService::explore() time taken: %1 ms").arg(elapsedText(timer)));
    return status;
}

// Runs the other overload, drops its results and answers with the key of the path.
int KXExploreService::explore(const KXQtPath& path, const _ExploreParams& params, KXExploreKey& key,
                              __KXProgress* progress)
{
    QElapsedTimer timer;
    timer.start();
    key.clear();
    KXSharedPtrCpp<KXExploreDataSourceResults> results;
    const int status = explore(path, params, results.outRef(), progress);
    // A failed key lookup is logged but doesn't change the status, so a caller that needs the key
    // must test it even after success.
    if (status == kKXNoError)
        if (const int found = keyFromPath(path, key); found != kKXNoError)
            logged(found);
    // The inner call has already written such a line for the scan; this one also covers the key
    // lookup.
    catalogLog(1, QStringLiteral("KXExploreService::explore() time taken: %1 ms").arg(elapsedText(timer)));
    return status;
}

// Reads in the sidecars that the scan found changed. The first failure ends the work, leaving the
// results after it unprocessed.
int KXExploreService::processExploreResults(KXExploreDataSourceResults* results)
{
    if (!results)
        return kKXNoError;
    QSet<QString> handled;
    for (const KXExploreDSPathResult& result : results->getResults()) {
        if (!(result.changeDetail & kKXExploreDSMetadataFilesChanged))
            continue;
        // Files that differ just in their extension share sidecars: /a/IMG_1.CR2 and /a/IMG_1.JPG
        // both give /a/IMG_1. The first one with a sidecar change has them read in under its key,
        // and the other is skipped.
        const QString basePath = result.path.pathOnly().appended(result.path.baseName()).path();
        if (handled.contains(basePath))
            continue;
        KXExploreKey key;
        KX_TRY(keyFromPath(result.path, key));
        for (const KXExploreDSMetaDataFile& file : result.metadataFiles) {
            // One result can list several sidecars; those that didn't change aren't read again.
            if (!file.changed)
                continue;
            bool changed = false;
            if (const int status = updateFromSidecar(key, file.type, changed); status != kKXNoError)
                return logged(status);
        }
        handled.insert(basePath);
    }
    return kKXNoError;
}

// Queues a photo or video for cataloging and returns without waiting. Success doesn't mean that
// something was queued: a missing item, another type, or metadata that is already there ends the
// call early with `kKXNoError`.
int KXExploreService::catalogFileAsync(const KXExploreKey& key, int flags, int priority)
{
    KX_REQUIRE(!isShutdown(), kKXErrNotReady);
    // Held by its own reference, so the cataloger stays alive until the file is queued.
    const KXSharedPtrCpp<KXExploreCatalog> catalog = catalogCopy();
    KX_REQUIRE(catalog, kKXErrNoCataloger);
    KXSharedPtrCpp<KXExploreBaseItem> item;
    if (const int status = readCopy(key, 0, item.outRef()); status != kKXNoError)
        return logged(status);
    if (!item || (item->type() != kExploreItemTypePhoto && item->type() != kExploreItemTypeVideo))
        return kKXNoError;
    // `kCatalogForce` skips this test, so the file is queued even when it has metadata.
    if (!(flags & kCatalogForce)) {
        const auto metadata = KXAdopt(item->metadataCopy());
        if (metadata)
            return kKXNoError;
    }
    return logged(catalog->queueFile(key, flags, priority));
}

int KXExploreService::catalogFileSync(const KXExploreKey& key, int flags, __KXProgress* progress)
{
    QElapsedTimer timer;
    timer.start();
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    KXSharedPtrC<CFURLRef> url;
    int status = pathFromKey(key, url.outRef(), nullptr);
    if (status != kKXNoError)
        return logged(status);
    // A key without a URL has no file to read; the call then succeeds without extracting anything.
    if (url) {
        status = extractFileMetadata(key, url.get(), flags, progress);
        if (status != kKXNoError)
            logged(status);
    }
    catalogLog(3, "catalogFileSync() took ", int(timer.elapsed()), " ms.");
    return status;
}

// Extracts metadata for a list of keys and returns the first failure, after trying the others too.
// With `threads` at 1 the work runs on the caller's thread and reports progress; otherwise a local
// pool does it, and `progress` isn't used.
int KXExploreService::catalogFilesSync(const std::vector<KXExploreKey>& keys, int flags, int threads,
                                       __KXProgress* progress)
{
    KXExploreFailureTally tally;
    if (threads != 1) {
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        for (const KXExploreKey& key : keys) {
            KXSharedPtrCpp<KXExploreBaseItem> item;
            if (const int status = readCopy(key, 0, item.outRef()); status != kKXNoError)
                tally.record(logged(status));
            if (item && item->type() == kExploreItemTypePhoto) {
                const auto metadata = KXAdopt(item->metadataCopy());
                // Just the pool branch leaves out photos that already have metadata; the branch
                // below passes each key on.
                if (metadata)
                    continue;
            }
            pool.start(new KXExploreCatalogJob(key, flags, this, &tally));
        }
        // The jobs point to `tally`, a local, and its result is complete only once they have all
        // finished.
        pool.waitForDone();
        return tally.result();
    }
    for (size_t index = 0; index < keys.size(); ++index) {
        // With 250 keys this reports at 0, 100 and 200. If the update fails, its status is
        // returned at once, in place of anything in the tally.
        if (progress && index % kProgressEvery == 0)
            KX_TRY(KXProgressDoProgressUpdateStage(progress, int64_t(index)));
        if (const int status = extractMetadataImpl(keys[index], flags, progress); status != kKXNoError)
            tally.record(logged(status));
    }
    return tally.result();
}

// `kCatalogFullFolder` is tested first and wins when both flags are set, giving
// `kKXErrNotImplemented`. With neither flag, nothing is done and the call succeeds.
int KXExploreService::catalogFolderSync(const std::vector<KXExploreKey>& folders, int flags, int threads,
                                        __KXProgress* progress)
{
    QElapsedTimer timer;
    timer.start();
    int status = kKXNoError;
    if (flags & kCatalogFullFolder) {
        status = KX_LOGGED(kKXErrNotImplemented);
    } else if (flags & kCatalogFolderMetadata) {
        // Values below 1 are raised to 1, so 0 or -2 selects the branch on the caller's thread.
        status = catalogFolderMetadata(folders, flags, std::max(threads, 1), progress);
        if (status != kKXNoError)
            logged(status);
    }
    catalogLog(1, QStringLiteral("KXExploreService[INFO]::catalog() took %1 ms.\n").arg(elapsedText(timer)));
    return status;
}

// Searches each folder for photos without loaded metadata and extracts it for them. Folders are
// handled one after another; just the photos within a folder are spread over threads. A failed
// search ends the whole call.
int KXExploreService::catalogFolderMetadata(const std::vector<KXExploreKey>& folders, int flags, int threads,
                                            __KXProgress* progress)
{
    QElapsedTimer timer;
    timer.start();
    int status = kKXNoError;
    for (size_t folderIndex = 0; folderIndex < folders.size(); ++folderIndex) {
        const auto node = childSearch(folders[folderIndex], {kExploreItemTypePhoto});
        // Narrows the search to photos still lacking metadata, so those done earlier aren't
        // extracted again.
        node->getLeftParams()->setMetadataLoaded(false);
        KXSharedPtrCpp<KXExploreResultView> view;
        status = searchAdvancedSync(node.get(), KXExploreSortParams(), view.outRef(), nullptr);
        if (status != kKXNoError)
            return logged(status);
        // The timer started before the first folder, so from the second folder on the figure
        // includes the work on the earlier ones.
        catalogLog(
            1, QStringLiteral("KXExploreCatalog[INFO]::catalog() child scan took %1 ms.\n").arg(elapsedText(timer)));
        const int count = view ? view->count() : 0;
        // Leaves before a progress stage is begun, so that the begin and end calls below stay
        // paired.
        if (count == 0)
            continue;
        // The keys are copied out first, so the extraction works without the view. Null items are
        // left out, so there may be fewer keys than `count`.
        std::vector<KXExploreKey> keys;
        keys.reserve(size_t(count));
        for (int index = 0; index < count; ++index) {
            KXSharedPtrCpp<KXExploreBaseItem> item;
            KX_TRY(view->itemAtCopy(index, item.outRef()));
            if (item)
                keys.push_back(item->id());
        }
        if (progress) {
            KX_TRY(KXProgressDoProgressBeginNextStage(progress, QString(), count));
            KX_TRY(KXProgressDoProgressUpdateStage(progress, int64_t(folderIndex)));
        }
        // Every photo of the folder is tried; the first failure is the folder's.
        KXExploreFailureTally tally;
        if (threads != 1) {
            QThreadPool pool;
            pool.setMaxThreadCount(threads);
            for (const KXExploreKey& key : keys)
                pool.start(new KXExploreCatalogJob(key, flags, this, &tally));
            // Must come before the result is read and before this pass ends, since the jobs write
            // to a tally that lives just for this folder.
            pool.waitForDone();
        } else {
            for (size_t index = 0; index < keys.size(); ++index) {
                tally.record(logged(extractMetadataImpl(keys[index], flags, progress)));
                // Reported after the file is done, so the first report follows the file at index
                // 0. A failed update leaves the whole call.
                if (progress && index % kProgressEvery == 0)
                    KX_TRY(KXProgressDoProgressUpdateStage(progress, int64_t(index)));
            }
        }
        status = tally.result();
        if (progress)
            KX_TRY(KXProgressDoProgressEndStage(progress));
    }
    return status;
}

// Brings the item's recorded size and dates into line with the file. A path without a record is no
// error: nothing is made for it.
int KXExploreService::fastForward(const KXQtPath& path)
{
    KXExploreKey key;
    if (const int status = keyFromPath(path, key); status != kKXNoError)
        return logged(status);
    KXSharedPtrCpp<KXExploreBaseItem> item;
    if (const int status = readCopy(key, 0, item.outRef()); status != kKXNoError)
        return logged(status);
    if (!item)
        return kKXNoError;
    struct ::stat status {};
    // A file that can't be examined ends the call before the item is touched, so its old values
    // stay.
    if (const int statted = path.stat(status); statted != kKXNoError)
        return logged(statted);
    {
        const KXExploreItemLocker locker(item.get());
        item->setSize(qint64(status.st_size));
        // Kept in whole seconds and in UTC: a file changed at 12.9 s is recorded with 12 s.
        item->setFileModificationDate(QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec, Qt::UTC));
        QDateTime created;
        if (const int made = path.created(created); made != kKXNoError)
            KX_LOGGED(made);
        item->setCreationDate(created.toUTC());
        item->clearChangeHints();
    }
    // The records of this write are collected and dropped: the catalog follows the file and nobody is told.
    std::vector<KXExploreServiceChange> changes;
    return logged(update(item.get(), kExploreUpdateSilent, nullptr, changes, QStringLiteral("fastForward")));
}

// Records the given size and date for a sidecar on the photos and videos it belongs to, found by
// folder and base name. Several items can match, such as a RAW file and a JPEG of one name, and
// each gets the record.
int KXExploreService::fastForwardMetafiles(const KXQtPath& path, const QDateTime& modified, unsigned size)
{
    const int type = KXExploreMetadataFile::metafileTypeForExtension(path.info().suffix());
    KXExploreKey folder;
    if (const int status = keyFromPath(path.pathOnly(), folder); status != kKXNoError)
        return logged(status);
    const QString baseName = path.baseName();
    const auto node = childSearch(folder, {kExploreItemTypePhoto, kExploreItemTypeVideo});
    // The dot ends the base name in the search: "IMG_1." matches IMG_1.CR2 but not IMG_10.CR2.
    node->getLeftParams()->setName(baseName + u'.', kSearchOpStartsWith);
    KXSharedPtrCpp<KXExploreResultView> view;
    if (const int status = searchAdvancedSync(node.get(), KXExploreSortParams(), view.outRef(), nullptr);
        status != kKXNoError)
        return logged(status);
    KXExploreModel* catalogModel = model();
    KX_REQUIRE(catalogModel, kKXErrNoCatalogModel);
    const int count = view ? view->count() : 0;
    for (int index = 0; index < count; ++index) {
        KXSharedPtrCpp<KXExploreBaseItem> item;
        KX_TRY(view->itemAtCopy(index, item.outRef()));
        if (!item || (item->type() != kExploreItemTypePhoto && item->type() != kExploreItemTypeVideo))
            continue;
        // The name search finds candidates by prefix; only a photo of the sidecar's own base name is its photo, so
        // that the sidecar of IMG_1 never stands for that of IMG_10.
        if (item->path().baseName() != baseName)
            continue;
        auto* files = dynamic_cast<IExploreItemMetadataFiles*>(item.get());
        if (!files)
            continue;
        // Held from reading the records to writing the item, so no other holder of the lock can
        // change them in between.
        const KXExploreItemLocker locker(item.get());
        QList<KXExploreMetadataFile> records;
        KX_TRY(files->metadataFiles(records));
        const auto known = std::find_if(records.begin(), records.end(),
                                        [type](const KXExploreMetadataFile& record) { return record.type() == type; });
        // An item with no record of this type yet gets a new one, whose size and date are filled
        // in below.
        KXExploreMetadataFile record = known != records.end() ? *known : KXExploreMetadataFile(type, 0, {}, false);
        record.setSize(size);
        record.setModTime(modified);
        record.setChanged(false);
        KX_TRY(files->updateMetadataFile(&record));
        // Written straight through the model while the item's lock is held. This method itself
        // sends no message to listeners.
        KX_TRY(catalogModel->update(QList<KXExploreBaseItem*> {item.get()}, nullptr));
    }
    return kKXNoError;
}
