#pragma once

#include "Common/DeferredJobs/PCDeferredJob.h"
#include "Platform/Core/KXGeometry.h"

class KXCoreImage;
class KXCorePixelJob;
class KXCorePixelPair;
class KXCoreStackDocCtrlr;

/// A filmstrip picture of a document fitted into a preferred size: made from pixels that the host hands in, or, without
/// them, from the document. The result is a pixel pair; a document that yields no image ends the job without one.
class PCDeferredJobFilmstripPreview final : public PCDeferredJob {
public:
    ~PCDeferredJobFilmstripPreview() override;

    static int scheduleJob(KXCoreStackDocCtrlr* doc, const _KXSize& preferredSize, KXCorePixelPair* sourcePixels,
                           bool executeImmediately);

    KXCoreStackDocCtrlr* docCtrlr() const { return mDocCtrlr.get(); }
    void setDocCtrlr(KXCoreStackDocCtrlr* doc) { mDocCtrlr = KXSharedPtrC<KXCoreStackDocCtrlr>::retain(doc); }
    KXCorePixelJob* pixelJob() const { return mPixelJob.get(); }
    void setPixelJob(KXCorePixelJob* job);
    /// The source pixels before the job runs, the result after; null when there is no result.
    KXCorePixelPair* pixels() const { return mPixels.get(); }
    void setPixels(KXCorePixelPair* pixels);
    void setPreferredSize(const _KXSize& size) { mPreferredSize = size; }

    QString jobID() const override;
    bool async() override { return true; }
    int scheduleAsyncWork() override;
    void* listenerToken() override { return mDocCtrlr.get(); }

protected:
    int createScaledImage(float scale, KXSharedPtrCpp<KXCoreImage>& image);

private:
    KXSharedPtrC<KXCoreStackDocCtrlr> mDocCtrlr;
    KXSharedPtrC<KXCorePixelJob> mPixelJob;
    KXSharedPtrC<KXCorePixelPair> mPixels; ///< Replaced by the render's callback before the job reports.
    _KXSize mPreferredSize {};
};
