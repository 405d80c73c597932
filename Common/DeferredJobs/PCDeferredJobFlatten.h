#pragma once

#include "Common/DeferredJobs/PCDeferredJob.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"

class KXCoreImage;
class KXCorePixelJob;
class KXCorePixelPair;
class KXCoreStackBundle;
class KXCoreStackCtrlr;
class KXCoreStackDocCtrlr;
class KXCoreStackGroup;
class KXCoreStackLayer;
class KXCoreStackMaskBundleFlatten;
class KXCoreStackMaskGroup;
class PCStackCtrlr;

/// What both flatten jobs share: the document they belong to (their token), and the render of what they flatten,
/// whose pixel pair is the result. They start at once, past the manager's wait.
class PCDeferredJobFlatten : public PCDeferredJob {
public:
    PCDeferredJobFlatten();
    ~PCDeferredJobFlatten() override;

    KXCoreStackDocCtrlr* docCtrlr() const { return mDocCtrlr.get(); }
    void setDocCtrlr(KXCoreStackDocCtrlr* doc) { mDocCtrlr = KXSharedPtrC<KXCoreStackDocCtrlr>::retain(doc); }
    /// The document's catalog key; empty without a document.
    KXExploreKey docKey() const;
    KXCorePixelJob* pixelJob() const { return mPixelJob.get(); }
    void setPixelJob(KXCorePixelJob* job);
    /// The rendered pixels and texture; null when the render failed or there was nothing to render.
    KXCorePixelPair* pixelPair() const { return mPixelPair.get(); }
    void setPixelPair(KXCorePixelPair* pair);

    bool async() override { return true; }
    void* listenerToken() override { return mDocCtrlr.get(); }

protected:
    /// Renders the image with a pixel job whose pixels become the result; without an image, the job ends at once
    /// with no result, so that nothing waits for it and its document can go.
    int render(KXCoreImage* image, const QString& name, bool texture);

private:
    KXSharedPtrC<KXCoreStackDocCtrlr> mDocCtrlr;
    KXSharedPtrCpp<KXCorePixelJob> mPixelJob;
    KXSharedPtrCpp<KXCorePixelPair> mPixelPair; ///< Written by the render's callback before the job reports.
};

/// Flattens the healing of one layer: its healing brush group rendered over the stack's base pixels.
class PCDeferredJobFlattenGroup final : public PCDeferredJobFlatten {
public:
    ~PCDeferredJobFlattenGroup() override;

    /// 1006 for a missing document or layer; else what scheduling the job gives.
    static int scheduleJob(KXCoreStackDocCtrlr* doc, KXCoreStackLayer* layer);

    KXCoreStackGroup* group() const { return mGroup.get(); }
    void setGroup(KXCoreStackGroup* group);
    void setLayer(KXCoreStackLayer* layer);
    void setStackCtrlr(PCStackCtrlr* ctrlr);

    QString jobID() const override;
    int scheduleAsyncWork() override;

private:
    KXSharedPtrC<KXCoreStackLayer> mLayer;
    KXSharedPtrC<PCStackCtrlr> mStackCtrlr;
    KXSharedPtrC<KXCoreStackGroup> mGroup;
};

/// Flattens a bundle's mask into pixels, with the flattened mask bundle that will hold them.
class PCDeferredJobFlattenMask final : public PCDeferredJobFlatten {
public:
    ~PCDeferredJobFlattenMask() override;

    static int scheduleJob(KXCoreStackDocCtrlr* doc, KXCoreStackBundle* bundle);

    KXCoreStackBundle* bundle() const { return mBundle.get(); }
    void setBundle(KXCoreStackBundle* bundle);
    void setLayer(KXCoreStackLayer* layer);
    void setStackCtrlr(KXCoreStackCtrlr* ctrlr);
    void setMaskGroup(KXCoreStackMaskGroup* mask);
    /// The second result, owned by the job: a temporary mask bundle made to take the flattened pixels.
    KXCoreStackMaskBundleFlatten* maskBundleFlatten() const { return mFlatten.get(); }
    void setMaskBundleFlatten(KXCoreStackMaskBundleFlatten* flatten);

    QString jobID() const override;
    int scheduleAsyncWork() override;

private:
    KXSharedPtrC<KXCoreStackLayer> mLayer;
    KXSharedPtrC<KXCoreStackCtrlr> mStackCtrlr;
    KXSharedPtrC<KXCoreStackBundle> mBundle;
    KXSharedPtrC<KXCoreStackMaskGroup> mMaskGroup;
    KXSharedPtrC<KXCoreStackMaskBundleFlatten> mFlatten;
};
