#pragma once

#include <QMutex>
#include <QObject>

#include <memory>
#include <vector>

class KXGPUMemoryMgr;
class KXGPUTexturePressureClient;

/// Asks a memory manager's pressure clients, in the order of their priorities, to give textures back until a request
/// fits the budget. Any thread may make a request; the clients are called on the main thread.
class KXGPUTexturePressureDispatcher : public QObject {
public:
    explicit KXGPUTexturePressureDispatcher(KXGPUMemoryMgr* memoryMgr);

    /// Waits for a collection that is running.
    ~KXGPUTexturePressureDispatcher() override;

    void registerClient(KXGPUTexturePressureClient* client);

    /// Waits for a collection on another thread, so the client is never called once this has returned.
    void unregisterClient(KXGPUTexturePressureClient* client);

    /// Collects at once on the main thread. Elsewhere it queues a collection and returns; the requests that come before
    /// that starts are merged into it. `scale` is the share of the budget that the request must fit.
    void requestPressurePurge(uint64_t bytes, float scale = 1);

protected:
    /// Orders clients by ascending priority, a null client last.
    static bool compareClientPriority(const KXGPUTexturePressureClient* first,
                                      const KXGPUTexturePressureClient* second);

    /// Merges a request into the pending one: the largest bytes and the smallest share. The caller holds mMutex.
    /// Returns whether a collection must now be posted.
    bool updateRequestNoLock(uint64_t bytes, float scale);

private:
    struct Request {
        uint64_t bytes = 0;
        float scale = 1;
        bool queued = false;
    };

    void runQueuedCollection();
    void collect(uint64_t bytes, float scale);
    std::vector<KXGPUTexturePressureClient*> clientSnapshot();
    bool isRegistered(KXGPUTexturePressureClient* client);

    KXGPUMemoryMgr* mMemoryMgr;
    QRecursiveMutex mCollectionMutex; ///< Held while clients are called. It comes before mMutex.

    QMutex mMutex; ///< Guards the members below.
    std::vector<KXGPUTexturePressureClient*> mClients;
    Request mPending;
};
