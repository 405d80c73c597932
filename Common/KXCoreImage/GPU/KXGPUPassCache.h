#pragma once

#include <QMutex>

#include <cstdint>
#include <map>
#include <memory>
#include <set>

class KXGPUContext;
class KXGPUPass;
class KXGPUPipeline;

/// A context's passes, kept for reuse with the pipeline that each was made for. A pass's key is the address of its
/// pipeline as a 64-bit number, so a pass is only reused with the very pipeline it was initialised with. Safe on any
/// thread.
class KXGPUPassCache {
public:
    explicit KXGPUPassCache(KXGPUContext* context)
        : mContext(context)
    {
    }
    virtual ~KXGPUPassCache() = default;

    /// The key of the pipeline's passes, and the pipeline of a key.
    static uint64_t passKey(const KXGPUPipeline* pipeline) { return uint64_t(reinterpret_cast<uintptr_t>(pipeline)); }
    static KXGPUPipeline* pipelineOf(uint64_t key) { return reinterpret_cast<KXGPUPipeline*>(uintptr_t(key)); }

    /// A free pass of the key's pipeline, or a new one; key 0 gives kKXErrBadData.
    int checkoutPass(uint64_t key, std::shared_ptr<KXGPUPass>& pass);

    /// Resets the pass and makes it free; its uniforms keep their values, and a pass that isn't reusable is forgotten.
    /// The GPU must have finished with it.
    int checkinPass(const std::shared_ptr<KXGPUPass>& pass);

    /// Forgets a pass that isn't checked out.
    int removePass(const std::shared_ptr<KXGPUPass>& pass);

protected:
    /// Makes a pass of the kind of the key's pipeline. Runs under the mutex.
    virtual int createPass(uint64_t key, std::shared_ptr<KXGPUPass>& pass) = 0;

    KXGPUContext* context() const { return mContext; }

private:
    /// `removePass` for a caller that holds the mutex.
    int removePassLocked(const std::shared_ptr<KXGPUPass>& pass);

    KXGPUContext* mContext;

    QMutex mMutex;                                   ///< Guards the three containers.
    std::set<std::shared_ptr<KXGPUPass>> mAllPasses; ///< Every pass made and not removed, free or checked out.
    std::set<std::shared_ptr<KXGPUPass>> mCheckedOutPasses;
    std::multimap<uint64_t, std::shared_ptr<KXGPUPass>> mFreePasses; ///< By key.
};
