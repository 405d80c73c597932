#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigOp.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXSharedPtr.h"

#include <vector>

class KXCoreStackChangeMsg;

/// A configuration run: configure operations collected with `addOp`, run one after another on the calling thread with
/// one combined display stage, then finalized and released. Each `apply` consumes what was added since the last one;
/// a run that failed keeps its error. Made on the caller's stack and used from one thread; the progress objects may
/// be cancelled from another thread, which stops the run before its next operation.
class KXCoreStackConfig {
public:
    KXCoreStackConfig();
    virtual ~KXCoreStackConfig();
    KXCoreStackConfig(const KXCoreStackConfig&) = delete;
    KXCoreStackConfig& operator=(const KXCoreStackConfig&) = delete;

    /// Holds a reference on the operation; 1005 for null.
    int addOp(KXCoreStackConfigOp* op);
    /// Runs, finalizes and releases the operations; the run's error.
    virtual int apply();
    /// Whether mask operations work on a copy of the stack controller while the run holds a retouch operation.
    virtual bool shouldCopy() { return false; }
    bool hasRetouchJob() const;
    int opCount() const { return int(mOps.size()); }

    int error() const { return mError; }
    float scaleFactor() const { return mScaleFactor; }
    void setScaleFactor(float scale) { mScaleFactor = scale; }
    bool cache() const { return mCache; }
    void setCache(bool cache) { mCache = cache; }
    bool denoiseAIAdjustable() const { return mDenoiseAIAdjustable; }
    void setDenoiseAIAdjustable(bool adjustable) { mDenoiseAIAdjustable = adjustable; }
    KXCoreStackChangeMsg* changeMsg() const { return mChangeMsg.get(); }
    void setChangeMsg(KXCoreStackChangeMsg* message);
    __KXProgress* progress() const { return mProgress.get(); }
    void setProgress(__KXProgress* progress) { mProgress = KXRetainC(progress); }
    __KXProgress* displayProgress() const { return mDisplayProgress.get(); }
    void setDisplayProgress(__KXProgress* progress) { mDisplayProgress = KXRetainC(progress); }

protected:
    void applyOps();

private:
    std::vector<KXSharedPtrCpp<KXCoreStackConfigOp>> mOps;
    int mError = 0;
    float mScaleFactor = 1.0f;
    bool mCache = false;
    bool mDenoiseAIAdjustable = false;
    KXSharedPtrC<KXCoreStackChangeMsg> mChangeMsg;
    KXSharedPtrC<__KXProgress> mProgress;
    KXSharedPtrC<__KXProgress> mDisplayProgress;
};
