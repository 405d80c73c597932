/*
 * Holds folder jobs in a sorted list and feeds them to a thread pool, at most one job per folder
 * at a time. A queued job's folder is recorded, the job waits in the priority queue, and handing
 * it to the pool moves it to the running list. Its end, reported from the pool thread, frees the
 * folder and hands out the next job. Pausing only holds jobs back in the waiting list, so lifting
 * a pause needs a call to `resumeWaitingJobs`. Shutdown cancels the requests, drains the pool and
 * then ends the jobs that never ran.
 */
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceJobQueue.h"

#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Platform/Core/KXProcess.h"

#include <algorithm>
#include <iterator>

namespace {

template <class... Parts>
void logAt(int level, const Parts&... parts)
{
    KXQtLog::log(level, KXExploreParams::logParams(), parts...);
}

/// Where a list of held jobs holds `job`.
auto findJob(std::vector<KXExploreDataSourcePriorityQueue::JobPtr>& jobs, const KXExploreDataSourceJob* job)
{
    return std::find_if(jobs.begin(), jobs.end(), [job](const auto& held) { return held.get() == job; });
}

bool holds(const std::vector<KXExploreDataSourcePriorityQueue::JobPtr>& jobs, const KXExploreDataSourceJob* job)
{
    return std::any_of(jobs.begin(), jobs.end(), [job](const auto& held) { return held.get() == job; });
}

} // namespace

void KXExploreDataSourcePriorityQueue::add(JobPtr job)
{
    std::lock_guard lock(mLock);
    if (!job || holds(mWaitingJobs, job.get()))
        return;
    mWaitingJobs.push_back(std::move(job));
    sortNoLock();
}

// Sorts ascending, so the best job is at the back, where `next` begins. Jobs the prioritizer ranks
// equal keep their order, which means the one added later is taken first.
void KXExploreDataSourcePriorityQueue::sortNoLock()
{
    std::stable_sort(mWaitingJobs.begin(), mWaitingJobs.end(),
                     [this](const JobPtr& a, const JobPtr& b) { return mPrioritizer(a.get(), b.get()); });
}

KXExploreDataSourcePriorityQueue::JobPtr KXExploreDataSourcePriorityQueue::next()
{
    std::lock_guard lock(mLock);
    for (auto it = mWaitingJobs.rbegin(); it != mWaitingJobs.rend(); ++it) {
        if (mPauseChecker && mPauseChecker((*it)->getDsParams()->getUri()))
            continue;
        JobPtr job = std::move(*it);
        // A reverse iterator's `base()` is one past its element, hence the step: with jobs A, B, C
        // and `it` at C, `it.base()` is the end and `std::next(it).base()` is C.
        mWaitingJobs.erase(std::next(it).base());
        return job;
    }
    return nullptr;
}

void KXExploreDataSourcePriorityQueue::remove(KXExploreDataSourceJob* job)
{
    std::lock_guard lock(mLock);
    if (const auto it = findJob(mWaitingJobs, job); it != mWaitingJobs.end())
        mWaitingJobs.erase(it);
}

void KXExploreDataSourcePriorityQueue::clear()
{
    std::lock_guard lock(mLock);
    mWaitingJobs.clear();
}

void KXExploreDataSourcePriorityQueue::takeAll(std::vector<JobPtr>& jobs)
{
    std::lock_guard lock(mLock);
    // Appends, so what the caller already has in `jobs` stays. The moved-from pointers left behind
    // are then cleared.
    std::move(mWaitingJobs.begin(), mWaitingJobs.end(), std::back_inserter(jobs));
    mWaitingJobs.clear();
}

bool KXExploreDataSourcePriorityQueue::contains(KXExploreDataSourceJob* job) const
{
    std::lock_guard lock(mLock);
    return holds(mWaitingJobs, job);
}

size_t KXExploreDataSourcePriorityQueue::count() const
{
    std::lock_guard lock(mLock);
    return mWaitingJobs.size();
}

// Walks from the best job down and stops at the first whose priority equals that of the job before
// it. With priorities 5, 3, 3, 1 the provider is asked about the first three, and the last keeps
// its stored value. The provider is called under `mLock`, so it must not call back into this
// object.
void KXExploreDataSourcePriorityQueue::reprioritize()
{
    std::lock_guard lock(mLock);
    if (!mPriorityProvider)
        return;
    int changes = 0;
    int previous = -1;
    for (auto it = mWaitingJobs.rbegin(); it != mWaitingJobs.rend(); ++it) {
        KXExploreDataSourceParams* params = (*it)->getDsParams();
        // Starts from the stored value, so a provider that leaves it untouched counts as no
        // change.
        int priority = params->getJobPriority();
        mPriorityProvider->getJobPriority(it->get(), priority);
        if (priority != params->getJobPriority()) {
            params->setJobPriority(priority);
            ++changes;
        }
        if (priority == previous)
            break;
        previous = priority;
    }
    if (changes)
        sortNoLock();
}

void KXExploreDataSourcePriorityQueue::getWaitingJobPaths(std::unordered_set<KXQtPath>& paths) const
{
    paths.clear();
    std::lock_guard lock(mLock);
    for (const JobPtr& job : mWaitingJobs)
        paths.insert(job->getDsParams()->getCurrentUri());
}

void KXExploreDataSourcePriorityQueue::setPauseChecker(const PauseChecker& checker)
{
    std::lock_guard lock(mLock);
    mPauseChecker = checker;
}

// The function must be a strict weak ordering and not empty, since the sort calls it unchecked.
// Waiting jobs aren't sorted again here; the new order shows at the next sort.
void KXExploreDataSourcePriorityQueue::setPrioritizerFunction(const Prioritizer& prioritizer)
{
    std::lock_guard lock(mLock);
    mPrioritizer = prioritizer;
}

// The provider isn't owned, so it must outlive its use here or be replaced by null first. Calls to
// it are made under the same lock, so none to the old one is in progress once this returns.
void KXExploreDataSourcePriorityQueue::setPriorityProvider(IKXExploreDataPriorityProvider* provider)
{
    std::lock_guard lock(mLock);
    mPriorityProvider = provider;
}

// For (priority, token) the sorted order is (2, 7), (2, 9), (5, 1), so `next` hands out (5, 1),
// then (2, 9), then (2, 7).
bool KXExploreDataSourcePriorityQueue::defaultLessThanCompare(KXExploreDataSourceJob* a, KXExploreDataSourceJob* b)
{
    if (!a || !b || !a->getDsParams() || !b->getDsParams())
        return false;
    const int first = a->getDsParams()->getJobPriority();
    const int second = b->getDsParams()->getJobPriority();
    if (first != second)
        return first < second;
    return a->getDsParams()->getJobToken() < b->getDsParams()->getJobToken();
}

// The limit follows the processors up to four: 2 processors give 2 threads, 8 give 4.
KXExploreDataSourceJobQueue::KXExploreDataSourceJobQueue(IKXExploreDataSourceJobQueuePauseObserver* observer)
    : mPauseObserver(observer)
    , mMaxRunningJobs(std::min(4, KXProcessGetNumProcessors()))
{
    mPool.setMaxThreadCount(mMaxRunningJobs);
}

// Jobs hold a bare pointer to their queue, so none may still be running when the members go.
KXExploreDataSourceJobQueue::~KXExploreDataSourceJobQueue()
{
    shutdown();
}

long KXExploreDataSourceJobQueue::queueJob(KXExploreDataSourceJob* job, bool& queued)
{
    queued = false;
    // A missing job is refused below; there is nothing of it to log.
    if (job)
        logAt(2, "KXExploreDataSourceJobQueue::queueJob: ", job->getDsParams()->getCurrentUri().path(),
              " Client: ", job->getDsParams()->watcherName());
    if (mShutdown) {
        logAt(1, "DsJobQueue is shutdown.");
        return -1;
    }
    if (!job || !job->isValid())
        return -1;
    std::lock_guard lock(mLock);
    const KXQtPath& folder = job->getDsParams()->getCurrentUri();
    // A folder stays in `mQueuedPaths` from here until its job ends, whichever request queued it.
    // For a duplicate the token is still returned, but the job is neither kept nor reported to its
    // context.
    if (!mQueuedPaths.count(folder)) {
        queued = true;
        mQueuedPaths.insert(folder);
        mPriorityQueue.add(KXRetain(job));
        // Starts the best eligible job, which needn't be the one just added.
        startNextJobNoLock();
    }
    // Still under `mLock`: a job that ends at once has to pass this queue's `jobFinished`, which
    // waits for the lock, before it tells its context. The context therefore registers the job
    // before it hears of its end.
    if (queued && job->getContext())
        job->getContext()->jobQueued(job);
    return job->getDsParams()->getJobToken();
}

bool KXExploreDataSourceJobQueue::startNextJobNoLock()
{
    if (mShutdown) {
        logAt(1, "startNextJobNoLock() - queue is shutdown.");
        return false;
    }
    mPriorityQueue.reprioritize();
    KXExploreDataSourcePriorityQueue::JobPtr job = mPriorityQueue.next();
    if (!job)
        return false;
    // The pool doesn't own the job; the reference in `mRunningJobs` keeps it alive. That list
    // holds all that was handed to the pool, including jobs still waiting there for a thread.
    KXExploreDataSourceJob* runnable = job.get();
    mRunningJobs.push_back(std::move(job));
    mPool.start(runnable, 0);
    return true;
}

// Other hand-outs happen only when a job is queued or ends, one job each time. After a pause is
// lifted with nothing running, this loop is what gets the held jobs going.
void KXExploreDataSourceJobQueue::resumeWaitingJobs()
{
    std::lock_guard lock(mLock);
    while (int(mRunningJobs.size()) < mMaxRunningJobs && startNextJobNoLock()) {}
}

void KXExploreDataSourceJobQueue::startJob(KXExploreDataSourceJob* job)
{
    if (mPauseObserver)
        mPauseObserver->lockPath(job->getDsParams()->getUri());
}

void KXExploreDataSourceJobQueue::jobFinished(KXExploreDataSourceJob* job)
{
    // A job that was cancelled before it started never locked its path.
    if (mPauseObserver && job->hasStarted())
        mPauseObserver->unlockPath(job->getDsParams()->getUri());
    std::lock_guard lock(mLock);
    if (const auto it = findJob(mRunningJobs, job); it != mRunningJobs.end()) {
        mQueuedPaths.erase(job->getDsParams()->getCurrentUri());
        // The list's reference goes here, but `job` stays valid because `run` holds one of its
        // own.
        mRunningJobs.erase(it);
    }
    startNextJobNoLock();
}

void KXExploreDataSourceJobQueue::getRunningJobPaths(std::unordered_set<KXQtPath>& paths) const
{
    paths.clear();
    std::lock_guard lock(mLock);
    for (const auto& job : mRunningJobs)
        paths.insert(job->getDsParams()->getCurrentUri());
}

void KXExploreDataSourceJobQueue::getRunningAndWaitingJobPaths(std::unordered_set<KXQtPath>& paths) const
{
    // Must come first, as it clears `paths`. Reading the waiting jobs before the running ones also
    // means that a job handed over in between is still found.
    mPriorityQueue.getWaitingJobPaths(paths);
    std::lock_guard lock(mLock);
    for (const auto& job : mRunningJobs)
        paths.insert(job->getDsParams()->getCurrentUri());
}

// Jobs held back by a pause don't count.
bool KXExploreDataSourceJobQueue::isBusy() const
{
    std::lock_guard lock(mLock);
    return !mRunningJobs.empty();
}

void KXExploreDataSourceJobQueue::setMaxRunningJobs(int count)
{
    mMaxRunningJobs = count;
    mPool.setMaxThreadCount(count);
}

// The checker gets a job's `getUri()`, not its current folder, and runs with both this queue's and
// the priority queue's locks held. It must not call back into either.
void KXExploreDataSourceJobQueue::setPauseChecker(const KXExploreDataSourcePriorityQueue::PauseChecker& checker)
{
    mPriorityQueue.setPauseChecker(checker);
}

void KXExploreDataSourceJobQueue::setPriorityProvider(IKXExploreDataPriorityProvider* provider)
{
    mPriorityQueue.setPriorityProvider(provider);
}

// Waits without a time limit for the running jobs, so it must not be called from one of the pool's
// own threads.
void KXExploreDataSourceJobQueue::shutdown()
{
    logAt(1, ">>>> KXExploreDataSourceJobQueue::shutdown()");
    // Set before anything is dropped, so that a job ending from now on doesn't start another.
    mShutdown = true;
    mPool.clear();
    // Jobs that never ran, whether waiting here or dropped by the pool, end their requests as cancelled rather than
    // never.
    std::vector<KXExploreDataSourcePriorityQueue::JobPtr> dropped;
    {
        std::lock_guard lock(mLock);
        mPriorityQueue.takeAll(dropped);
        mQueuedPaths.clear();
        logAt(1, ">>>> KXExploreDataSourceJobQueue::shutdown() ", qint64(mRunningJobs.size()), " jobs left.");
        for (auto* jobs : {&mRunningJobs, &dropped}) {
            for (const auto& job : *jobs) {
                if (job->getContext())
                    job->getContext()->cancel();
            }
        }
    }
    logAt(1, ">>>> KXExploreDataSourceJobQueue::shutdown() now waiting for jobs to finish.");
    // `mLock` has to be free here, because each running job takes it in `jobFinished` on its way
    // out.
    if (!mPool.waitForDone(-1))
        logAt(1, "KXExploreDataSourceJobQueue::shutdown - FAILED to wait for threads.");
    {
        std::lock_guard lock(mLock);
        // Jobs that ran have removed themselves, so what remains was cleared from the pool before
        // it got a thread.
        std::move(mRunningJobs.begin(), mRunningJobs.end(), std::back_inserter(dropped));
        mRunningJobs.clear();
    }
    // Runs without `mLock`, since the last job of a request calls its clients. Every context was
    // cancelled above, so these requests end with the cancelled state. The pause observer isn't
    // told, as these jobs never locked a path.
    for (const auto& job : dropped) {
        if (job->getContext())
            job->getContext()->jobFinished(job.get());
    }
    dropped.clear();
    logAt(1, ">>>> KXExploreDataSourceJobQueue::shutdown() done.");
}
