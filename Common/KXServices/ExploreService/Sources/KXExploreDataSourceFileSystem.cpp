/*
 * Lists folders and hands their contents to result clients, either on the caller's thread or
 * through jobs in a queue. A synchronous request walks the whole tree in one call, while an
 * asynchronous one opens a shared context, queues a job for each start folder, and lets each job
 * list one folder and queue jobs for the folders inside it. Both ways meet in
 * getContentsImmediate(), which walks, folds metadata files into the records of their photos and
 * wraps the records as results. The state of a walk lives on the stack of the call that runs it,
 * so jobs share only the context, the clients and the data source. Clients are served in order
 * from one record list that is trimmed between them, so their order matters.
 */
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceFileSystem.h"

#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceJobQueue.h"

#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFile.h"
#include "Common/KXServices/ExploreService/Sources/IKXExploreToolsForResultClient.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/Utilities/KXQtDirIterator.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <deque>
#include <map>
#include <memory>

namespace {

template <class... Parts>
void logAt(int level, const Parts&... parts)
{
    KXQtLog::log(level, KXExploreParams::logParams(), parts...);
}

// Read from the parameters at each call and not kept, so a changed setting counts from the next
// filter that is built.
QStringList metadataFileExtensions()
{
    QStringList extensions;
    KXExploreParams::globalInstance()->getStringListParam(KXExploreParams::kMetadataFileExtensions, extensions);
    return extensions;
}

} // namespace

// Takes a reference of its own on both objects. The queue must not be null, since queue() calls
// through it untested.
KXExploreDataSourceFileSystem::KXExploreDataSourceFileSystem(KXExploreDataSourceController* controller,
                                                             KXExploreDataSourceJobQueue* queue)
    : mController(KXSharedPtrCpp<KXExploreDataSourceController>::retain(controller))
    , mQueue(KXSharedPtrCpp<KXExploreDataSourceJobQueue>::retain(queue))
{
}

// Defined here, where the controller and the queue are complete types, so that their references
// can be released.
KXExploreDataSourceFileSystem::~KXExploreDataSourceFileSystem() = default;

// False means that no job could be made or that the queue didn't take it. Nothing is retried:
// getContentsTop() counts the refusal and makeSubFolderJob() logs it.
bool KXExploreDataSourceFileSystem::queue(KXExploreDataSourceParams* params, KXExploreDataSourceContext* context,
                                          const std::vector<DSClientInfo>& clients)
{
    // The job holds the data source for as long as it may call back into it.
    const auto self = KXSharedPtrCpp<KXExploreDataSourceFileSystem>::retain(this);
    auto job = KXSharedPtrCpp<KXExploreDataSourceJob>::adopt(KXExploreDataSourceJob::createJob(
        [self](KXExploreDataSourceJobParams* jobParams) { return self->jobCallback(jobParams); }, params, context,
        clients, mQueue.get()));
    bool queued = false;
    if (job)
        mQueue->queueJob(job.get(), queued);
    return queued;
}

// The result is true even if no request has this token, so it can't be used to learn whether
// something was cancelled.
bool KXExploreDataSourceFileSystem::cancelJob(const long& token)
{
    if (mController)
        mController->cancelJob(token);
    return true;
}

// On success one of the two outputs is set, with a reference for the caller: the results of a
// synchronous listing, or the context of an asynchronous one. On failure both are null. An
// asynchronous call succeeds even when start folders were refused; the context is told of those.
int KXExploreDataSourceFileSystem::getContentsTop(KXExploreDataSourceParams* params,
                                                  const std::vector<DSClientInfo>& clients,
                                                  KXExploreDataSourceResults*& results,
                                                  KXExploreDataSourceContext*& context)
{
    results = nullptr;
    context = nullptr;
    if (!params)
        return KX_LOGGED(kKXErrBadParam);
    // Keeps the parameters alive until the call returns, whatever the clients do with their
    // references meanwhile.
    const auto hold = KXSharedPtrCpp<KXExploreDataSourceParams>::retain(params);
    if (!params->isValid() || params->getJobType() != kKXExploreDSJobTypeListing)
        return KX_LOGGED(kKXErrBadParam);
    if (params->getReportPeriod() != -1)
        return KX_LOGGED(kKXErrNotImplemented);
    // Tested before any client hears of the request, so an offline volume gives an error without a
    // start notice, and can't pass for an empty folder.
    if (!KXQtPathUtils::isVolumeOnline(params->getUri())) {
        logAt(1, "KXExploreDataSourceFileSystem::getContentsTop : volume ", params->getUri().path(),
              " is offline. Skipping.");
        return kKXErrVolumeOffline;
    }
    if (params->isAsynchronous()) {
        auto made = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(
            new KXExploreDataSourceContext(clients, mController.get()));
        made->setDsParams(params);
        made->setRootJobToken(params->getJobToken());
        made->setStartTime(QDateTime::currentMSecsSinceEpoch());
        // The context must be known to the controller before the first job is queued, since a job
        // can start on another thread at once and a cancel by token has to find the request. The
        // root token is set before this for the same reason.
        if (mController)
            mController->addRunningDsContext(made.get());
        std::vector<KXQtPath> starts;
        params->getStartingPaths(starts);
        if (starts.empty())
            starts.push_back(params->getUri());
        params->setJobResult(kKXExploreDSJobRunning);
        // The request stays open until every start folder is queued, and one that is refused counts as an error,
        // so that the clients always hear of its end.
        made->beginQueueing();
        int refused = 0;
        // The start folders become separate jobs that share one context, so cancelling the request
        // reaches all of them. With three starts, one without parameters and one not queued,
        // `refused` ends at 2 and one job runs.
        for (const KXQtPath& start : starts) {
            auto jobParams = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
                KXExploreDataSourceParams::createJobParams(start, true, params->isJobRecursive()));
            if (!jobParams) {
                ++refused;
                continue;
            }
            jobParams->setWatcherName(params->watcherName());
            jobParams->setWatcherID(params->watcherID());
            jobParams->setJobResult(kKXExploreDSJobRunning);
            // The listing goes by the current path, so it has to name this start folder.
            jobParams->setCurrentUri(start);
            jobParams->setParentJobToken(params->getJobToken());
            jobParams->setRecursionDepth(params->getRecursionDepth());
            jobParams->setFilter(params->getFilter());
            jobParams->setThreads(params->threads());
            jobParams->setReconcilerFlags(params->reconcilerFlags());
            if (!queue(jobParams.get(), made.get(), clients))
                ++refused;
        }
        made->endQueueing(refused);
        // The caller gets the reference held here. Jobs may already have run by the time it looks
        // at the context.
        context = made.detach();
        return kKXNoError;
    }

    // Without a context in the listing, descendInto() puts sub-folders on the walk's own queue, so
    // this one call covers the tree and makes no jobs.
    const Listing listing {params, &clients};
    KXExploreDataSourceResultContext resultContext;
    resultContext.progress = params->progressCallback();
    resultContext.watcherName = params->watcherName();
    resultContext.watcherID = params->watcherID();
    QElapsedTimer timer;
    timer.start();

    for (const auto& client : clients) {
        if (client.client())
            client.client()->notifyStart(params, resultContext);
    }
    KXExploreDataSourceResults* listed = nullptr;
    // A cancel is an expected end and is passed on without being logged as an error.
    if (const int status = getContentsImmediate(listing, listed); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    // From here on every early return releases the results; only the detach at the end passes them
    // to the caller.
    auto owned = KXSharedPtrCpp<KXExploreDataSourceResults>::adopt(listed);
    resultContext.listingTimeMs = timer.elapsed();
    // Every client peeks before any client receives the results, so all of them see the full list,
    // including the records of the parent folders that are dropped further down.
    for (const auto& client : clients) {
        if (client.client())
            client.client()->peekResults(listed, params, resultContext);
    }

    const std::function<int()> progress = params->progressCallback();
    for (const auto& client : clients) {
        if (!client.client())
            continue;
        if (client.tools())
            client.tools()->progress = progress;
        client.client()->newResultsAvailable(params, client.tools(), listed, resultContext.progress, resultContext);
        // Drops the parent-folder records from the shared list once the first client present has
        // had them. Later clients and the caller don't see them, so a client that needs them has
        // to come first.
        preparePathsForFinalClient(listed->getResults());
        const KXExploreDSJobState state = params->getJobResult();
        client.client()->noMoreResults(params->getJobToken(), state, params);
        if (progress) {
            if (const int status = progress(); status != kKXNoError)
                return status == kKXErrCancelled ? status : KX_LOGGED(status);
        }
    }
    results = owned.detach();
    return kKXNoError;
}

// Runs one job: lists its folder, serves the clients, then queues the sub-folders. A cancel
// noticed between these steps returns success, while one that breaks off the listing itself comes
// back as kKXErrCancelled. The end of the request isn't announced here, since other jobs of it may
// still be running.
int KXExploreDataSourceFileSystem::jobCallback(KXExploreDataSourceJobParams* jobParams)
{
    QElapsedTimer timer;
    timer.start();
    if (!jobParams || !jobParams->context || !jobParams->params)
        return kKXErrBadParam;
    KXExploreDataSourceParams* params = jobParams->params;
    KXExploreDataSourceContext* context = jobParams->context;
    KXExploreDataSourceResultContext resultContext;
    resultContext.progress = context->progressCallback();
    resultContext.rootJobToken = context->getRootJobToken();
    resultContext.watcherName = params->watcherName();
    resultContext.watcherID = params->watcherID();
    logAt(1, "KXExploreDataSourceFileSystem::jobCallback : ", params->getCurrentUri().path(),
          " job: ", params->getJobToken(), " Client: ", params->watcherName());
    if (context->isCancelled())
        return kKXNoError;
    // Clients get a start notice for each folder job, not one for the whole request.
    for (const auto& client : jobParams->clients) {
        if (client.client())
            client.client()->notifyStart(params, resultContext);
    }
    // The sub-folders are listed once this folder's clients have seen it: a folder that the reconciler renames here
    // is then found under its new name by the job of the folder inside it.
    std::vector<std::pair<KXQtPath, int>> subFolders;
    const Listing listing {params, &jobParams->clients, context, &subFolders};
    // Stops at the first cancel, since the remaining folders would meet the same one. Any other
    // refusal costs only the folder concerned.
    const auto queueSubFolders = [&] {
        for (const auto& [folder, depth] : subFolders) {
            if (makeSubFolderJob(folder, depth, listing) == kKXErrCancelled)
                break;
        }
    };
    KXExploreDataSourceResults* listed = nullptr;
    if (const int status = getContentsImmediate(listing, listed); status != kKXNoError)
        return status;
    auto owned = KXSharedPtrCpp<KXExploreDataSourceResults>::adopt(listed);
    resultContext.listingTimeMs = timer.elapsed();
    // A cancel during the walk can leave a listing that reports success with only part of its
    // records. This test keeps it from the clients, which could take the missing entries for
    // removed ones.
    if (context->isCancelled())
        return kKXNoError;
    // With a report period set, the clients get no results from here, but the recursion still goes
    // on.
    if (params->getReportPeriod() != -1) {
        queueSubFolders();
        return kKXNoError;
    }
    for (const auto& client : jobParams->clients) {
        if (context->isCancelled())
            return kKXNoError;
        if (client.client())
            client.client()->peekResults(listed, params, resultContext);
    }
    for (const auto& client : jobParams->clients) {
        if (context->isCancelled())
            return kKXNoError;
        if (!client.client())
            continue;
        client.client()->newResultsAvailable(params, client.tools(), listed, resultContext.progress, resultContext);
        // As in the synchronous case, only the first client present receives the parent-folder
        // records.
        preparePathsForFinalClient(listed->getResults());
    }
    queueSubFolders();
    return kKXNoError;
}

// Queues a job for one sub-folder with the limits, filter and watcher of its parent. Only
// kKXErrCancelled tells a caller to stop; a job that the queue didn't take is logged and still
// returns success, so that its siblings go ahead.
int KXExploreDataSourceFileSystem::makeSubFolderJob(const KXQtPath& folder, int depth, const Listing& parent)
{
    if (parent.context->isCancelled())
        return kKXErrCancelled;
    if (depth < 0 || parent.params->resultLimit() < 0)
        return kKXErrBadParam;
    auto params = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
        KXExploreDataSourceParams::createJobParams(folder, true, parent.params->isJobRecursive()));
    params->setWatcherName(parent.params->watcherName());
    params->setWatcherID(parent.params->watcherID());
    params->setRecursionDepth(parent.params->getRecursionDepth());
    params->setFilter(parent.params->getFilter());
    params->setResultLimit(parent.params->resultLimit());
    params->setTimeLimit(parent.params->timeLimit());
    params->setThreads(parent.params->threads());
    params->setReconcilerFlags(parent.params->reconcilerFlags());
    params->setJobResult(kKXExploreDSJobRunning);
    params->setParentJobToken(parent.params->getJobToken());
    // This path is handed down unchanged from job to job. The folder to list is read from the
    // current path instead.
    params->setUri(parent.params->getUri());
    // The depth travels with the job because each job starts a new walk. A sub-folder of a folder
    // at depth 0 gets 1, its job starts the walk at 1, and the folders inside it are queued with
    // 2.
    params->setCurrentRecursionDepth(depth);
    if (!queue(params.get(), parent.context, *parent.clients))
        logAt(1, "KXExploreDataSourceFileSystem::makeSubFolderJob() Sub-folder job did not queue.",
              " Client: ", parent.params->watcherName());
    return kKXNoError;
}

// Turns a walk into results that carry one reference for the caller. Once the walk has run, the
// job result is set on success, cancel and error alike, because getContentsTop() reads it
// afterwards for noMoreResults().
int KXExploreDataSourceFileSystem::getContentsImmediate(const Listing& listing, KXExploreDataSourceResults*& results)
{
    results = nullptr;
    KXExploreDataSourceParams* params = listing.params;
    if (params->getCurrentUri().path().isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    std::vector<KXExploreDSPathResult> records;
    const int status = getUriContents(params->getCurrentUri(), listing, records);
    if (status != kKXNoError) {
        params->setJobResult(status == kKXErrCancelled ? kKXExploreDSJobCancelled : kKXExploreDSJobFinishedWithErrors);
        return status;
    }
    // Has to come before the records are moved into the results, as it both removes records and
    // adds to others.
    associateMetadataFilesWithPhotoFiles(records);
    results = new KXExploreDataSourceResults(params, std::move(records));
    params->setJobResult(kKXExploreDSJobFinished);
    return kKXNoError;
}

// Works on the walk's copy, so the filter of the request itself stays as it was. Extensions
// already present aren't added twice.
void KXExploreDataSourceFileSystem::addMetadataFilesToFilter(KXQtPathFilter& filter)
{
    for (const QString& extension : metadataFileExtensions()) {
        if (!filter.extensions().contains(extension))
            filter.addExtension(extension);
    }
}

// Adds the folders above the listed one with their dates in UTC. `exists` is false whatever the
// disk holds: it marks a record that gives context and wasn't found by the walk. Metadata matching
// skips such records and preparePathsForFinalClient() removes them.
int KXExploreDataSourceFileSystem::preparePathsForReconciler(const KXQtPath& folder,
                                                             std::vector<KXExploreDSPathResult>& out)
{
    for (const KXQtPath& parent : folder.parents()) {
        KXExploreDSPathResult record;
        record.path = KXQtPath(parent.path(), true);
        const QFileInfo info(parent.path());
        record.created = info.birthTime().toUTC();
        record.modified = info.lastModified().toUTC();
        record.exists = false;
        out.push_back(std::move(record));
    }
    return kKXNoError;
}

/// One listing's walk: the folders still to list, what it has met so far, and whether it is to stop.
struct KXExploreDataSourceFileSystem::FolderWalk {
    // A folder waiting for its turn, with its depth, since folders of several depths can be in the
    // queue together.
    struct Pending {
        KXQtPath folder;
        int depth;
    };

    const KXQtPath& folder;
    const Listing& listing;
    std::vector<KXExploreDSPathResult>& out;
    // A copy, because metadata extensions may be added to it for this walk alone.
    KXQtPathFilter filter;
    KXExploreDataSourceParams::RecursiveCallback callback;
    bool recursive = false;
    std::deque<Pending> queue;
    // Ends the walk as a success that keeps the records gathered so far, unlike an error status,
    // which makes the listing fail.
    bool stop = false;
    // Started only once the folder is known to exist, so it may be invalid when the walk ends.
    QElapsedTimer timer;
    /// The time spent reading the entries of sub-folders, which the recursion callback is told.
    int64_t readingNs = 0;
    int fileCount = 0;
    int folderCount = 0;
    int entryCount = 0;
    // Files met so far by folder path, for the recursion callback.
    std::map<QString, int> filesPerFolder;
    KXExploreDataSourceProgress* progress = nullptr;

    // Time is summed in nanoseconds and rounded down only here, so short reads aren't lost: a
    // thousand reads of 400000 ns give 400 ms, where rounding each one first would give 0.
    int readingMs() const { return static_cast<int>(readingNs / 1000000); }
};

// Walks breadth first from the folder and appends to `out`, the parent folders first. The path
// must be a folder path and not empty.
int KXExploreDataSourceFileSystem::getUriContents(const KXQtPath& folder, const Listing& listing,
                                                  std::vector<KXExploreDSPathResult>& out)
{
    KXExploreDataSourceParams* params = listing.params;
    if (!params || folder.path().isEmpty() || !folder.isFolder())
        return KX_LOGGED(kKXErrBadParam);
    FolderWalk walk {.folder = folder, .listing = listing, .out = out, .filter = params->getFilter()};
    if (params->includeMetadataFiles())
        addMetadataFilesToFilter(walk.filter);
    walk.callback = params->getRecursiveCallback();
    walk.recursive = params->isJobRecursive();
    walk.progress = params->getProgress();
    int status = kKXNoError;
    // A folder beyond the recursion depth lists as a success with no records.
    if (!walk.recursive || params->canRecurse(params->getCurrentRecursionDepth())) {
        // A folder that isn't there mustn't list as empty: the reconciler would take that for the removal of
        // everything in it, and a cataloged folder moved away for a while would come back with every photo new, its
        // guid lost and with it its place in albums and stacks (ListingSafetyTests' AVanishedFolderLosesNoItem fails
        // so). A folder that is really gone is removed by the listing of the folder that held it; a cataloged root
        // that is gone stays, as an offline disk's does.
        if (!folder.exists()) {
            status = kKXErrFileNotFound;
        } else {
            if (status = preparePathsForReconciler(folder, out); status != kKXNoError)
                return status == kKXErrCancelled ? status : KX_LOGGED(status);
            // A negative depth starts the walk at 0.
            walk.queue.push_back({folder, std::max(params->getCurrentRecursionDepth(), 0)});
            walk.timer.start();
            // For a job this loop runs once, since descendInto() turns sub-folders into jobs and
            // adds nothing to this queue.
            while (!walk.queue.empty() && !walk.stop && status == kKXNoError) {
                const FolderWalk::Pending pending = walk.queue.front();
                walk.queue.pop_front();
                status = listFolder(walk, pending.folder, pending.depth);
            }
        }
    }
    logAt(2, "getUriContents() time: ", walk.timer.isValid() ? qint64(walk.timer.elapsed()) : qint64(0), " ms.");
    if (status != kKXNoError && status != kKXErrCancelled)
        return KX_LOGGED(status);
    return status;
}

// Reads one folder into the walk's records. A folder that is too deep or filtered out is skipped
// as a success, so the walk goes on with the next one.
int KXExploreDataSourceFileSystem::listFolder(FolderWalk& walk, const KXQtPath& folder, int depth)
{
    KXExploreDataSourceParams* params = walk.listing.params;
    if (walk.recursive && !params->canRecurse(depth))
        return kKXNoError;
    const bool isListedFolder = folder == walk.folder;
    KXQtPathFilter folderFilter = walk.filter;
    // The folder that was asked for must not be refused just because the filter leaves folders
    // out. Only the copy for this test is loosened; the iterator still gets the walk's filter.
    if (isListedFolder && !folderFilter.getAreFoldersIncluded())
        folderFilter.setAreFoldersIncluded(true);
    if (folderFilter.isPathFiltered(folder))
        return kKXNoError;

    std::unique_ptr<KXQtDirIterator> iterator(KXQtDirIterator::makeIterator(folder, walk.filter));
    // The reference stays valid while other folders are added, as inserting into a std::map moves
    // no elements.
    int& folderFiles = walk.filesPerFolder[folder.path()];
    QElapsedTimer fetchTimer;
    int status = kKXNoError;
    while (true) {
        fetchTimer.start();
        KXQtDirEntry entry;
        const bool more = iterator->next(entry);
        if (depth > 0)
            walk.readingNs += fetchTimer.nsecsElapsed();
        if (!more)
            break;
        // A cancel seen here drops the entry just read and fails the listing, while endsFolder()
        // handles one seen after an entry is recorded.
        if (walk.listing.context && walk.listing.context->isCancelled()) {
            status = kKXErrCancelled;
            break;
        }
        // Zero or less means no limit. The clock is looked at once per entry, so one slow read can
        // overrun it.
        if (params->timeLimit() > 0 && walk.timer.elapsed() > params->timeLimit()) {
            logAt(1, "getUriContents() hit time limit for ", walk.folder.path());
            walk.stop = true;
            break;
        }
        KXExploreDSPathResult record;
        record.path = entry.path;
        record.fileSize = static_cast<int64_t>(entry.size);
        record.created = entry.created;
        record.modified = entry.modified;
        if (entry.path.isFolder()) {
            ++walk.folderCount;
            // Comes before the entry is recorded, so a cancel here leaves the sub-folder out of
            // the records.
            if (status = descendInto(walk, entry.path, depth); status != kKXNoError)
                break;
        } else {
            ++walk.fileCount;
            ++folderFiles;
        }
        walk.out.push_back(std::move(record));
        ++walk.entryCount;
        // Must follow the push, as endsFolder() reads the last record from the list and `record`
        // has been moved from.
        if (endsFolder(walk, depth, folderFiles, status))
            break;
    }
    // The iterator stops in the same way at the end and on a failure; only its error tells them
    // apart. A failure in the listed folder fails the listing, while one in a sub-folder keeps the
    // records but turns off removals.
    if (status == kKXNoError && iterator->error() != kKXNoError) {
        // What couldn't be read isn't known to be gone.
        if (isListedFolder)
            status = iterator->error();
        else
            params->setReconcilerProcessRemovals(false);
    }
    return status;
}

// Decides how a sub-folder gets listed: not at all without recursion, by a job of its own when
// there is a context, or later in this walk. The sub-folder is recorded by the caller in each of
// these cases.
int KXExploreDataSourceFileSystem::descendInto(FolderWalk& walk, const KXQtPath& subFolder, int depth)
{
    KXExploreDataSourceParams* params = walk.listing.params;
    const Listing& listing = walk.listing;
    if (!walk.recursive)
        return kKXNoError;
    // A sub-folder that the controller reports as already running for this watcher is left to that
    // request, so it isn't listed twice.
    if (listing.context) {
        // Only this job's folder is listed here; each sub-folder gets a job of its own.
        if (!params->canRecurse(depth)
            || (mController
                && mController->isPathRunning(subFolder, params->watcherID(), listing.context->getRootJobToken())))
            return kKXNoError;
        // Collected for jobCallback(), which queues them after its clients have seen this folder.
        if (listing.subFolders) {
            listing.subFolders->emplace_back(subFolder, depth + 1);
            return kKXNoError;
        }
        // A sub-folder that can't be queued doesn't end the listing of its parent; only a cancel
        // does.
        const int made = makeSubFolderJob(subFolder, depth + 1, listing);
        return made == kKXErrCancelled ? made : kKXNoError;
    }
    // Without a callback every sub-folder is walked. A stop that the callback sets here takes
    // effect after the current folder has been read.
    bool descend = true;
    if (walk.callback) {
        const auto found = walk.filesPerFolder.find(subFolder.path());
        descend = walk.callback(subFolder, walk.readingMs(), found == walk.filesPerFolder.end() ? 0 : found->second,
                                walk.folderCount, depth + 1, walk.stop);
    }
    if (descend)
        walk.queue.push_back({subFolder, depth + 1});
    return kKXNoError;
}

// Called after each recorded entry. Returning true ends this folder only; the whole walk ends if
// `walk.stop` or an error status is set as well.
bool KXExploreDataSourceFileSystem::endsFolder(FolderWalk& walk, int depth, int folderFiles, int& status)
{
    KXExploreDataSourceParams* params = walk.listing.params;
    // Files and folders both count, but the parent-folder records don't. With a limit of 100 the
    // hundredth entry is kept and ends the walk.
    if (params->resultLimit() > 0 && walk.entryCount >= params->resultLimit()) {
        walk.stop = true;
        return true;
    }
    // Counts files over the whole walk. Reached in the top folder it ends the walk, deeper down
    // only the folder being read.
    if (params->resultFileLimit() > 0 && walk.fileCount >= params->resultFileLimit()) {
        if (depth == 0)
            walk.stop = true;
        return true;
    }
    if (walk.progress) {
        if (status = walk.progress->update(walk.entryCount); status != kKXNoError)
            return true;
    }
    // A cancel seen once an entry is recorded ends the listing with what it has.
    if (walk.listing.context && walk.listing.context->isCancelled()) {
        walk.stop = true;
        return true;
    }
    // When the callback breaks off a sub-folder, its remaining entries are unread, not gone, so
    // removals are turned off for this listing.
    if (walk.callback && depth > 0
        && !walk.callback(walk.out.back().path, walk.readingMs(), folderFiles, walk.folderCount, depth, walk.stop)) {
        params->setReconcilerProcessRemovals(false);
        return true;
    }
    return false;
}

// Files match if they share folder and base name, whatever their case: /p/IMG_1.JPG and
// /p/img_1.xmp both give /p/img_1. The folder is part of the key because a walk can hold equal
// names from several folders.
QString KXExploreDataSourceFileSystem::associationKey(const KXQtPath& file)
{
    KXQtPath key = file.pathOnly();
    key.append(file.baseName());
    return key.platformSpecificPath().toLower();
}

// Takes the metadata files out of the records, then attaches each to every photo with its key:
// IMG_1.jpg and IMG_1.cr2 would share one sidecar. A sidecar that matches no file ends up in no
// record. The order of the records isn't kept.
void KXExploreDataSourceFileSystem::associateMetadataFilesWithPhotoFiles(std::vector<KXExploreDSPathResult>& records)
{
    std::multimap<QString, KXExploreDSMetaDataFile> sidecars;
    for (size_t index = 0; index < records.size();) {
        const KXExploreDSPathResult& record = records[index];
        const QString extension = record.path.suffix();
        if (!record.path.isFolder() && KXExploreMetadataFile::metafileTypeForExtension(extension) != -1) {
            // Copies what is needed first, since `record` refers to the slot that is overwritten
            // or removed next.
            sidecars.emplace(associationKey(record.path),
                             KXExploreDSMetaDataFile(record.fileSize, record.modified, extension));
            // Fills the gap with the last record, which avoids shifting the rest; the test avoids
            // moving a record onto itself. The index stays put, as the record moved in hasn't been
            // looked at: in a.jpg, a.xmp, b.jpg, slot 1 becomes b.jpg and is tested next.
            if (index + 1 != records.size())
                records[index] = std::move(records.back());
            records.pop_back();
            continue;
        }
        ++index;
    }
    if (sidecars.empty())
        return;
    for (auto& record : records) {
        // A folder could have the same key as a sidecar, and parent-folder records aren't part of
        // the listing.
        if (record.path.isFolder() || !record.exists)
            continue;
        const auto [first, last] = sidecars.equal_range(associationKey(record.path));
        for (auto it = first; it != last; ++it)
            record.metadataFiles.push_back(it->second);
    }
}

// Erases in place, so everyone who later reads the same results sees the shorter list.
void KXExploreDataSourceFileSystem::preparePathsForFinalClient(std::vector<KXExploreDSPathResult>& records)
{
    std::erase_if(records, [](const KXExploreDSPathResult& record) { return !record.exists; });
}
