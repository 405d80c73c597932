#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigJob.h"
#include "Platform/Core/KXSharedPtr.h"

#include <functional>

class PCStackCtrlr;
class PCStackDocCtrlr;

/// Builds the healing maps of a layer's stack on a copy of it, so that the user may go on editing the original; the
/// callback then gets the job on the submitter's thread. A newer job of the same document replaces a waiting one.
class KXCoreStackConfigJobHealMap final : public KXCoreStackConfigJob {
public:
    using Callback = std::function<void(KXCoreStackConfigJobHealMap*)>;

    KXCoreStackConfigJobHealMap();
    ~KXCoreStackConfigJobHealMap() override;

    /// Keeps both and makes the working copy of `ctrlr`, with the original's GPU and texture choices and its healing
    /// mesh. On the calling thread, before submission.
    int initialize(PCStackDocCtrlr* doc, PCStackCtrlr* ctrlr);
    void setCB(Callback callback) { mCallback = std::move(callback); }

    PCStackDocCtrlr* origDocCtrlr() const { return mOrigDocCtrlr.get(); }
    void setOrigDocCtrlr(PCStackDocCtrlr* doc);
    PCStackCtrlr* origStackCtrlr() const { return mOrigStackCtrlr.get(); }
    void setOrigStackCtrlr(PCStackCtrlr* ctrlr);
    /// The working copy, whose maps the work builds.
    PCStackCtrlr* stackCtrlr() const { return mStackCtrlr.get(); }
    void setStackCtrlr(PCStackCtrlr* ctrlr);

    void run() override;
    void processMainThread() override;
    bool allowOneJob() override { return true; }
    const void* coalescingKey() const override { return mOrigDocCtrlr.get(); }

private:
    KXSharedPtrCpp<PCStackCtrlr> mOrigStackCtrlr;
    KXSharedPtrCpp<PCStackCtrlr> mStackCtrlr;
    KXSharedPtrCpp<PCStackDocCtrlr> mOrigDocCtrlr;
    Callback mCallback;
};
