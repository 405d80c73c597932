#pragma once

#include <QMutex>

#include <map>
#include <memory>
#include <set>

class KXGPUContext;
class KXGPUPass;
class KXGPUPipeline;

/// A context's passes, kept for reuse with the pipeline that each was made for. Safe on any thread.
class KXGPUPassCache {
public:
    explicit KXGPUPassCache(KXGPUContext* context)
        : mContext(context)
    {
    }
    virtual ~KXGPUPassCache() = default;

    /// A free pass of the pipeline, or a new one.
    int checkoutPass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPUPass>& pass);

    /// Resets the pass and makes it free; its uniforms keep their values, and a pass that isn't reusable is forgotten.
    /// The GPU must have finished with it.
    int checkinPass(const std::shared_ptr<KXGPUPass>& pass);

    /// Forgets a pass that isn't checked out.
    int removePass(const std::shared_ptr<KXGPUPass>& pass);

protected:
    /// Makes a pass of the pipeline's kind. Runs under the mutex.
    virtual int createPass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPUPass>& pass) = 0;

    KXGPUContext* context() const { return mContext; }

private:
    /// `removePass` for a caller that holds the mutex.
    int removePassLocked(const std::shared_ptr<KXGPUPass>& pass);

    KXGPUContext* mContext;

    QMutex mMutex;                                   ///< Guards the three containers.
    std::set<std::shared_ptr<KXGPUPass>> mAllPasses; ///< Every pass made and not removed, free or checked out.
    std::set<std::shared_ptr<KXGPUPass>> mCheckedOutPasses;
    std::multimap<KXGPUPipeline*, std::shared_ptr<KXGPUPass>> mFreePasses;
};
