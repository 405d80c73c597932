#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigJob.h"
#include "Platform/Core/KXSharedPtr.h"

class KXAIQuickMask;
class KXCoreImage;
class PCStackCtrlr;
class QRecursiveMutex;

/// Makes a layer's AI quick mask (the map of the things it shows) on a pool thread, from the stack's optimal image,
/// under the caller's mutex. Never replaced by a newer job: every one runs.
class KXCoreStackConfigJobAIQuickMask final : public KXCoreStackConfigJob {
public:
    KXCoreStackConfigJobAIQuickMask();
    ~KXCoreStackConfigJobAIQuickMask() override;

    /// Keeps both (the mutex borrowed; it must outlive the job) and builds the optimal image of `ctrlr`.
    int initialize(PCStackCtrlr* ctrlr, QRecursiveMutex* mutex);

    PCStackCtrlr* imageStackCtrlr() const { return mImageStackCtrlr.get(); }
    void setImageStackCtrlr(PCStackCtrlr* ctrlr);
    KXCoreImage* optimalImage() const { return mOptimalImage.get(); }
    void setOptimalImage(KXCoreImage* image);
    /// The mask the work made, or null.
    KXAIQuickMask* aiQuickMask() const { return mAIQuickMask.get(); }
    void setAIQuickMask(KXAIQuickMask* mask);

    void run() override;
    void processMainThread() override {}
    bool allowOneJob() override { return false; }

private:
    KXSharedPtrCpp<KXCoreImage> mOptimalImage;
    KXSharedPtrCpp<KXAIQuickMask> mAIQuickMask;
    KXSharedPtrCpp<PCStackCtrlr> mImageStackCtrlr;
    QRecursiveMutex* mMutex = nullptr;
};
