/*
 * Relieves GPU memory pressure by having clients purge one after another until the memory manager
 * finds that the request fits. A request on the main thread collects at once, while those from
 * other threads merge in mPending and share one queued call. mCollectionMutex is held for a whole
 * collection, mMutex just for brief access to mClients and mPending. Code that needs both takes
 * them in that order.
 */
#include "Common/KXCoreImage/GPU/KXGPUTexturePressureDispatcher.h"

#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUTexturePressureClient.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProcess.h"

#include <QCoreApplication>

KXGPUTexturePressureDispatcher::KXGPUTexturePressureDispatcher(KXGPUMemoryMgr* memoryMgr)
    : mMemoryMgr(memoryMgr)
{
    // Qt runs a queued call on the thread that the object lives on. A dispatcher made on a worker
    // thread would otherwise collect there.
    if (const QCoreApplication* application = QCoreApplication::instance())
        moveToThread(application->thread());
}

KXGPUTexturePressureDispatcher::~KXGPUTexturePressureDispatcher()
{
    const QMutexLocker collection(&mCollectionMutex);
    QMutexLocker locker(&mMutex);
    mClients.clear();
    mPending = {};
}

void KXGPUTexturePressureDispatcher::registerClient(KXGPUTexturePressureClient* client)
{
    QMutexLocker locker(&mMutex);
    if (client && std::ranges::find(mClients, client) == mClients.end())
        mClients.push_back(client);
}

void KXGPUTexturePressureDispatcher::unregisterClient(KXGPUTexturePressureClient* client)
{
    // The mutex is recursive, so a client may unregister itself or another from inside its own
    // purge.
    const QMutexLocker collection(&mCollectionMutex);
    QMutexLocker locker(&mMutex);
    std::erase(mClients, client);
}

void KXGPUTexturePressureDispatcher::requestPressurePurge(uint64_t bytes, float scale)
{
    if (KXProcessGetIsMainThread()) {
        collect(bytes, scale);
        return;
    }

    QMutexLocker locker(&mMutex);
    const bool post = updateRequestNoLock(bytes, scale);
    locker.unlock();
    if (post)
        QMetaObject::invokeMethod(this, &KXGPUTexturePressureDispatcher::runQueuedCollection, Qt::QueuedConnection);
}

bool KXGPUTexturePressureDispatcher::updateRequestNoLock(uint64_t bytes, float scale)
{
    // Requests of 10 MB at 0.9 and 4 MB at 0.5 merge into 10 MB at 0.5. A share of 0 or less
    // counts as 1.
    mPending.bytes = std::max(mPending.bytes, bytes);
    mPending.scale = std::min(mPending.scale, scale > 0 ? scale : 1);
    return !std::exchange(mPending.queued, true);
}

void KXGPUTexturePressureDispatcher::runQueuedCollection()
{
    QMutexLocker locker(&mMutex);
    // This also clears the queued flag, so a request that arrives during the collection posts a
    // new one.
    const Request request = std::exchange(mPending, {});
    locker.unlock();
    collect(request.bytes, request.scale);
}

void KXGPUTexturePressureDispatcher::collect(uint64_t bytes, float scale)
{
    const QMutexLocker collection(&mCollectionMutex);
    if (!mMemoryMgr || !mMemoryMgr->overBudgetForRequest(bytes, scale))
        return;

    for (KXGPUTexturePressureClient* client : clientSnapshot()) {
        // Asked again before each client, so that purging stops as soon as enough is free.
        if (!mMemoryMgr->overBudgetForRequest(bytes, scale))
            return;

        // One client's purge may have done away with another.
        if (!isRegistered(client) || !client->canPurgeForTexturePressure())
            continue;

        const char* name = client->texturePressureClientName();
        const std::string label
            = KXUtilsFormat("client %s priority:%d", name ? name : "<unnamed>", client->texturePressurePriority());
        mMemoryMgr->runTracedRelief(label.c_str(), bytes, scale, [&] {
            client->purgeForTexturePressure(bytes);
            // Emptying the pool belongs to the client's step, so the next budget check sees the
            // effect of both.
            mMemoryMgr->purgeFreePool();
        });
    }
}

std::vector<KXGPUTexturePressureClient*> KXGPUTexturePressureDispatcher::clientSnapshot()
{
    QMutexLocker locker(&mMutex);
    std::vector<KXGPUTexturePressureClient*> clients = mClients;
    locker.unlock(); // Asking a client its priority is calling it.
    // Clients of equal priority keep the order in which they were registered.
    std::ranges::stable_sort(clients, compareClientPriority);
    return clients;
}

bool KXGPUTexturePressureDispatcher::compareClientPriority(const KXGPUTexturePressureClient* first,
                                                           const KXGPUTexturePressureClient* second)
{
    if (!first)
        return false;
    if (!second)
        return true;
    return first->texturePressurePriority() < second->texturePressurePriority();
}

bool KXGPUTexturePressureDispatcher::isRegistered(KXGPUTexturePressureClient* client)
{
    QMutexLocker locker(&mMutex);
    return std::ranges::find(mClients, client) != mClients.end();
}
