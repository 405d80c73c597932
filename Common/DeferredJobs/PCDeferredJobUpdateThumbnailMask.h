#pragma once

#include "Common/DeferredJobs/PCDeferredJobUpdateThumbnail.h"

class KXCoreStackDocCtrlr;
class KXCoreStackMaskBundle;

/// The picture of a bundle's whole mask, for the host's mask list: the mask at the thumbnail size, as an RGB
/// picture of its grey.
class PCDeferredJobUpdateThumbnailMask : public PCDeferredJobUpdateThumbnail {
public:
    KXCoreStackDocCtrlr* docCtrlr() const { return mDocCtrlr.get(); }
    void setDocCtrlr(KXCoreStackDocCtrlr* doc) { mDocCtrlr = KXSharedPtrC<KXCoreStackDocCtrlr>::retain(doc); }

    QString jobID() const override;
    int scheduleAsyncWork() override;

protected:
    /// The mask bundle's index in the bundle, or -1 for the whole mask.
    virtual int maskIndex() const { return -1; }
    virtual bool hasInputs() const { return bundle() != nullptr; }

private:
    KXSharedPtrC<KXCoreStackDocCtrlr> mDocCtrlr;
};

/// The picture of one mask bundle of a bundle's mask: only that mask bundle's contribution.
class PCDeferredJobUpdateThumbnailMaskBundle final : public PCDeferredJobUpdateThumbnailMask {
public:
    KXCoreStackMaskBundle* maskBundle() const { return mMaskBundle.get(); }
    void setMaskBundle(KXCoreStackMaskBundle* maskBundle);

    QString jobID() const override;

protected:
    int maskIndex() const override;
    bool hasInputs() const override { return bundle() && mMaskBundle; }

private:
    KXSharedPtrC<KXCoreStackMaskBundle> mMaskBundle;
};
