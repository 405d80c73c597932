/*
 * Shares image caches between callers by location and carries out their queued writes on one
 * background thread. Callers obtain a cache through `getCacheCopy()`; commands given to
 * `addToWriteQueue()` start the thread if need be, and `run()` takes them from the front one at a
 * time, thinning the queue first when it exceeds its memory limit. Separate spin locks guard the
 * singleton pointer, the cache list and the write queue. `shutdown()` ends it all in a fixed
 * order: no new instance, thread stopped, caches stopped, reference released.
 */
#include "Common/KXServices/ImageCache/KXImageCacheMgr.h"

#include "Common/Config/KXConfig.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <mutex>

KXQtLog::LogParams KXImageCacheMgr::sLogParams;
KXImageCacheMgr* KXImageCacheMgr::sSharedInstance = nullptr;
bool KXImageCacheMgr::sShutdown = false;
KXImageCacheSpinLock KXImageCacheMgr::sSharedInstanceSpinLock;

namespace {

constexpr unsigned long kIdleSleepMS = 100;
constexpr int64_t kProgressLogIntervalMS = 500;

// Converts nanoseconds to milliseconds as text: 1,234,567 ns gives "1.23".
QString twoDecimals(const QElapsedTimer& timer)
{
    return QString::number(double(timer.nsecsElapsed()) / 1e6, 'f', 2);
}

} // namespace

// Returns null once `shutdown()` has finished, so callers must check. The constructor, and so
// `init()`, runs with the spin lock held; nothing called from there may come back here.
KXImageCacheMgr* KXImageCacheMgr::sharedInstance()
{
    const std::lock_guard lock(sSharedInstanceSpinLock);
    if (!sSharedInstance && !sShutdown)
        sSharedInstance = new KXImageCacheMgr;
    return sSharedInstance;
}

KXImageCacheMgr::KXImageCacheMgr()
{
    init();
}

// The thread must have ended before the caches and the queue go, since `run()` uses the queue.
// After `shutdown()` the first steps find nothing left to do. Commands still queued are dropped
// unwritten.
KXImageCacheMgr::~KXImageCacheMgr()
{
    mStopRequested = true;
    wait();
    clearAllCacheEntries();
    const std::lock_guard lock(mWriteQueueSpinLock);
    mWriteQueue.clear();
}

int KXImageCacheMgr::init()
{
    KXConfig* config = KXConfig::sharedInstance();
    // Goes through `loadConfigInto()` because `loadConfig()` takes the instance lock, which
    // `sharedInstance()` already holds while it constructs the manager.
    loadConfigInto(config);
    if (config)
        config->registerCallback(kConfigImageCacheMgr, &KXImageCacheMgr::loadConfig);
    sLogParams.name = "KXImageCacheMgr";
    sLogParams.flags = 1;
    KXQtLog::log(1, sLogParams, "KXImageCacheMgr initializing.");
    return kKXNoError;
}

// Sets only the log level; with no config, logging is off.
void KXImageCacheMgr::loadConfigInto(KXConfig* config)
{
    bool logging = false;
    if (config)
        config->valueBool(kConfigImageCacheMgr, kConfigImageCacheMgr_Logging, logging);
    sLogParams.level = logging ? 1 : 0;
}

void KXImageCacheMgr::loadConfig(KXConfig* config)
{
    loadConfigInto(config);
    KXImageCacheMgr* manager = nullptr;
    {
        const std::lock_guard lock(sSharedInstanceSpinLock);
        manager = sSharedInstance;
    }
    if (!manager)
        return;
    // Caches already listed get the new log settings here; later ones get them in
    // `getCacheCopy()`.
    const std::lock_guard lock(manager->mCacheListSpinLock);
    for (const KXSharedPtrCpp<KXImageCache>& cache : manager->mCaches)
        cache->setDebugLogging(sLogParams);
}

// The caller must hold `mCacheListSpinLock`. The result is borrowed from the list, so add a
// reference before letting the lock go. A cache without params never matches.
KXImageCache* KXImageCacheMgr::findCache(KXImageCacheParams* params)
{
    if (!params)
        return nullptr;
    const KXQtPath location = params->location();
    for (const KXSharedPtrCpp<KXImageCache>& cache : mCaches) {
        if (cache->params() && cache->params()->location() == location)
            return cache;
    }
    return nullptr;
}

// On success the caller owns one reference and must release it. The list lock stays held through
// creation and `init()`, so two callers asking for the same new location can't each create a
// cache.
int KXImageCacheMgr::getCacheCopy(KXImageCacheParams* params, KXImageCache*& cache)
{
    cache = nullptr;
    const std::lock_guard lock(mCacheListSpinLock);
    if (KXImageCache* found = findCache(params)) {
        found->AddRef();
        cache = found;
        return kKXNoError;
    }
    KXQtLog::log(1, sLogParams, "KXImageCacheMgr: Initialing a new cache instance.");
    KXSharedPtrCpp<KXImageCache> created = KXSharedPtrCpp<KXImageCache>::adopt(new KXImageCache(params));
    created->setDebugLogging(sLogParams);
    // A cache that fails to initialise is never listed, and the caller's pointer stays null.
    KX_TRY(created->init());
    mCaches.append(created);
    // The list keeps its own reference; `detach()` hands the local one to the caller instead of
    // releasing it.
    cache = created.detach();
    return kKXNoError;
}

int KXImageCacheMgr::getCacheCopy(KXImageCacheParams* params, KXSharedPtrCpp<KXImageCache>& cache)
{
    return getCacheCopy(params, cache.outRef());
}

// The queue holds its own reference to the command. With A, B waiting, adding thumbnails T1 and T2
// and then C gives T2, T1, A, B, C. A null command is accepted and ignored.
int KXImageCacheMgr::addToWriteQueue(KXImageCacheWriteCmd* command)
{
    if (!command)
        return kKXNoError;
    {
        const std::lock_guard lock(mWriteQueueSpinLock);
        command->mQueuedAt = QTime::currentTime();
        KXSharedPtrCpp<KXImageCacheWriteCmd> held = KXRetain(command);
        // Thumbnails are what a person waits for: they overtake every other write, the newest first.
        if (command->mType == 1)
            mWriteQueue.prepend(held);
        else
            mWriteQueue.append(held);
    }
    setObjectName("KXImageCacheMgr");
    // `QThread::start()` does nothing while the thread runs, so each call may make it. Once a stop
    // is requested, `run()` returns at once and the command stays unwritten.
    start();
    return kKXNoError;
}

// Leaves out the command being written, which `run()` has already taken off the queue.
uint64_t KXImageCacheMgr::writeQueueMemoryKB()
{
    const std::lock_guard lock(mWriteQueueSpinLock);
    uint64_t total = 0;
    for (const KXSharedPtrCpp<KXImageCacheWriteCmd>& command : mWriteQueue)
        total += command->memoryKB();
    return total;
}

int KXImageCacheMgr::writeQueueLength()
{
    const std::lock_guard lock(mWriteQueueSpinLock);
    return int(mWriteQueue.size());
}

// Drops droppable commands, smallest first, until the total fits the limit. With a limit of 100 KB
// and droppable commands of 10, 30 and 80 KB, the total goes from 120 to 110 to 80, and the 80 KB
// command stays. Commands that aren't droppable are passed over, so the queue may still exceed the
// limit afterwards.
int KXImageCacheMgr::reduceWriteQueueSize()
{
    QElapsedTimer timer;
    timer.start();
    int removed = 0;
    {
        const std::lock_guard lock(mWriteQueueSpinLock);
        // Sorting and iterating over a copy keeps the write order of `mWriteQueue` and allows
        // removal from it inside the loop.
        QList<KXSharedPtrCpp<KXImageCacheWriteCmd>> snapshot = mWriteQueue;
        uint64_t total = 0;
        for (const KXSharedPtrCpp<KXImageCacheWriteCmd>& command : snapshot)
            total += command->memoryKB();
        std::sort(snapshot.begin(), snapshot.end(),
                  [](const auto& a, const auto& b) { return a->memoryKB() < b->memoryKB(); });
        for (const KXSharedPtrCpp<KXImageCacheWriteCmd>& command : snapshot) {
            if (mMaxWriteQueueSizeKB.load() >= total)
                break;
            if (!command->mDroppable)
                continue;
            mWriteQueue.removeOne(command);
            total -= command->memoryKB();
            ++removed;
        }
    }
    KXQtLog::log(1, sLogParams,
                 QString("reduceWriteQueueSize() Took %1 ms; removed %2 jobs.\n").arg(twoDecimals(timer)).arg(removed));
    return kKXNoError;
}

void KXImageCacheMgr::run()
{
    if (mStopRequested)
        return;
    for (;;) {
        // Tested before the pause, so that a paused thread can still be stopped.
        if (mStopRequested) {
            KXQtLog::log(1, sLogParams, "KXImageCacheMgr: Management thread is now exiting.");
            return;
        }
        // Paused while a cache folder moves: nothing is written, and the next pass starts at once.
        if (mPauseCount.load() != 0)
            continue;
        const uint64_t memory = writeQueueMemoryKB();
        const uint64_t limit = mMaxWriteQueueSizeKB.load();
        // A limit of 0 means no limit. Sizes are in KB, and the shift by 10 in the messages turns
        // them into MB: 2048 becomes 2.
        if (limit != 0 && limit < memory) {
            KXQtLog::log(
                1, sLogParams,
                QString("KXImageCacheMgr: Cache size exceeds limit. Reducing size. (size=%1 mb).").arg(memory >> 10));
            if (const int status = reduceWriteQueueSize(); status != kKXNoError)
                KXLog("KXImageCacheMgr::run:reduceWriteQueueSize() error: %d.", status);
        }
        const int64_t nowMS = QDateTime::currentMSecsSinceEpoch();
        if (sLogParams.level > 0 && nowMS - mLastProgressLogMS > kProgressLogIntervalMS) {
            if (memory != 0)
                KXQtLog::log(1, sLogParams,
                             QString("KXImageCacheMgr: There are %1 mb of cache left to write.").arg(memory >> 10));
            mLastProgressLogMS = nowMS;
        }
        // Declared inside the loop, so the command's reference is given up at the end of each
        // pass, before the next one is taken.
        KXSharedPtrCpp<KXImageCacheWriteCmd> command;
        {
            const std::lock_guard lock(mWriteQueueSpinLock);
            if (!mWriteQueue.isEmpty())
                command = mWriteQueue.takeFirst();
        }
        if (command) {
            // Runs without the queue lock, so other threads can go on adding commands during a
            // slow write. A failed write is logged and not retried.
            if (const int status = command->write(); status != kKXNoError)
                KXLog("KXImageCacheMgr::KXImageCacheWriteCmd::write() error: %d.", status);
        } else {
            QThread::msleep(kIdleSleepMS);
        }
        if (mStopRequested)
            return;
    }
}

// Blocks until the write in progress, if there is one, has finished; `run()` looks at the flag
// only between steps.
void KXImageCacheMgr::shutdownThreads()
{
    QElapsedTimer timer;
    timer.start();
    mStopRequested = true;
    wait();
    KXQtLog::log(1, sLogParams,
                 QString("KXImageCacheMgr: Waited %1 ms for management thread to quit.\n").arg(twoDecimals(timer)));
}

// Stops the caches and drops the list's references; callers may still hold their own. The list is
// swapped out first so that `stop()` runs without the list lock, and a second call finds it empty.
void KXImageCacheMgr::clearAllCacheEntries()
{
    QList<KXSharedPtrCpp<KXImageCache>> caches;
    {
        const std::lock_guard lock(mCacheListSpinLock);
        caches.swap(mCaches);
    }
    for (const KXSharedPtrCpp<KXImageCache>& cache : caches)
        cache->stop();
}

int KXImageCacheMgr::shutdown()
{
    KXImageCacheMgr* manager = nullptr;
    {
        const std::lock_guard lock(sSharedInstanceSpinLock);
        // Set before anything is torn down, so `sharedInstance()` can't create a new manager
        // afterwards. It still returns the present one until the pointer is cleared below.
        sShutdown = true;
        manager = sSharedInstance;
    }
    if (!manager)
        return kKXNoError;
    KXQtLog::log(1, sLogParams, "KXImageCacheMgr: Shutting down.");
    manager->shutdownThreads();
    manager->clearAllCacheEntries();
    {
        const std::lock_guard lock(sSharedInstanceSpinLock);
        sSharedInstance = nullptr;
    }
    // Gives up the reference that came from `new` in `sharedInstance()`, after the pointer is
    // cleared so that no new caller can pick it up.
    manager->Release();
    return kKXNoError;
}
