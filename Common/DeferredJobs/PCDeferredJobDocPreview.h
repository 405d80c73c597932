#pragma once

#include "Common/DeferredJobs/PCDeferredJob.h"
#include "Platform/Core/KXGeometry.h"

class KXCoreImage;
class KXCorePixelJob;
class KXCoreStackDocCtrlr;
struct __KXImage;

/// A picture of the whole document fitted into a preferred size, for the host's document views. Its pixels are the
/// result; a document that yields no image gives a black picture of half its size.
class PCDeferredJobDocPreview final : public PCDeferredJob {
public:
    ~PCDeferredJobDocPreview() override;

    static int scheduleJob(KXCoreStackDocCtrlr* doc, const _KXSize& preferredSize);

    KXCoreStackDocCtrlr* docCtrlr() const { return mDocCtrlr.get(); }
    void setDocCtrlr(KXCoreStackDocCtrlr* doc) { mDocCtrlr = KXSharedPtrC<KXCoreStackDocCtrlr>::retain(doc); }
    KXCorePixelJob* pixelJob() const { return mPixelJob.get(); }
    void setPixelJob(KXCorePixelJob* job);
    /// Borrowed; null until the job has finished.
    __KXImage* pixels() const { return mPixels.get(); }
    void setPixels(__KXImage* pixels) { mPixels = KXRetainC(pixels); }
    void setPreferredSize(const _KXSize& size) { mPreferredSize = size; }

    QString jobID() const override;
    bool async() override { return true; }
    int scheduleAsyncWork() override;
    void* listenerToken() override { return mDocCtrlr.get(); }

private:
    KXSharedPtrC<KXCoreStackDocCtrlr> mDocCtrlr;
    KXSharedPtrCpp<KXCorePixelJob> mPixelJob;
    KXSharedPtrC<__KXImage> mPixels; ///< Written by the render's callback before the job reports.
    _KXSize mPreferredSize {};
};
