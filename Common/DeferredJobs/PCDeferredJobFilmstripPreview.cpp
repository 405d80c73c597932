/*
 * Makes a filmstrip picture by scaling either pixels supplied by the caller or an image created
 * from the document. scheduleAsyncWork picks the source, then both paths share one pixel job whose
 * callback stores a pixel pair and reports to the manager. One member serves as input and output:
 * it holds the source pixels until the callback puts the result in their place.
 */
#include "Common/DeferredJobs/PCDeferredJobFilmstripPreview.h"

#include "Common/DeferredJobs/PCDeferredJobMgr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"

PCDeferredJobFilmstripPreview::~PCDeferredJobFilmstripPreview()
{
    // No callback may reach a job that is gone.
    if (mPixelJob)
        mPixelJob->cancelCB();
}

int PCDeferredJobFilmstripPreview::scheduleJob(KXCoreStackDocCtrlr* doc, const _KXSize& preferredSize,
                                               KXCorePixelPair* sourcePixels, bool executeImmediately)
{
    const auto job = KXMakeShared<PCDeferredJobFilmstripPreview>();
    job->setDocCtrlr(doc);
    job->setPreferredSize(preferredSize);
    job->setPixels(sourcePixels);
    // When true, scheduleUpdate starts the job before it returns, so everything the job needs has
    // to be set above.
    job->setExecuteImmediately(executeImmediately);
    PCDeferredJobMgr::sharedInstance()->scheduleUpdate(job.get());
    return kKXNoError;
}

void PCDeferredJobFilmstripPreview::setPixelJob(KXCorePixelJob* job)
{
    mPixelJob = KXSharedPtrC<KXCorePixelJob>::retain(job);
}

void PCDeferredJobFilmstripPreview::setPixels(KXCorePixelPair* pixels)
{
    mPixels = KXSharedPtrC<KXCorePixelPair>::retain(pixels);
}

// Neither the size nor the source pixels are in the key, so pending requests for one document
// replace each other whatever they were given.
QString PCDeferredJobFilmstripPreview::jobID() const
{
    return cachedID(
        [this] { return QStringLiteral("PCDeferredJobFilmstripPreview - 0x%1").arg(pointerDigits(mDocCtrlr.get())); });
}

// Needs source pixels, which the caller checks for. The filter describes the scaling, and the
// pixels are worked out later by the pixel job. A null output isn't an error here; the caller
// tests the image itself.
int PCDeferredJobFilmstripPreview::createScaledImage(float scale, KXSharedPtrCpp<KXCoreImage>& image)
{
    const auto filter = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
    const KXSharedPtrCpp<KXCoreImage> source = mPixels->createPreferredImage();
    filter->setInputImage(source.get());
    filter->setScale(scale);
    image = filter->outputImage();
    return kKXNoError;
}

int PCDeferredJobFilmstripPreview::scheduleAsyncWork()
{
    const _KXRectF box {0, 0, float(mPreferredSize.width), float(mPreferredSize.height)};
    KXSharedPtrCpp<KXCoreImage> image;
    // Supplied pixels win over the document. Their scale comes from their own bounds: a 1200 by
    // 800 pair in a 300 by 200 box gives 0.25. Without them, the document's full-size rectangle
    // sets the scale, and createImage applies it directly.
    if (mPixels) {
        KX_TRY(createScaledImage(KXRectFCalcScaleFactor(mPixels->boundsF(), box), image));
    } else {
        KXCoreStackCreateImageParams params(QStringLiteral("FilmstripPreview"));
        params.setScaleFactor(KXRectFCalcScaleFactor(mDocCtrlr->filteredImageRectAt100(), box));
        KXCoreImage* raw = nullptr;
        const int status = mDocCtrlr->createImage(params, raw);
        // Adopted first, so the error returns below don't leak an image that came with a failure.
        image = KXAdopt(raw);
        if (status != kKXNoError)
            return status == kKXErrCancelled ? status : KX_LOGGED(status);
    }
    if (!image) {
        // Nothing to render: the job ends at once without a result, and lets its document go.
        PCDeferredJobMgr::sharedInstance()->didFinishAsyncJob(this);
        return kKXNoError;
    }
    const auto job = KXMakeShared<KXCorePixelJob>(image.get(), KXCorePixelJob::kRenderModeGPU);
    job->setName(QStringLiteral("PCDeferredJobFilmstripPreview::schedule"));
    job->setThreads(KXProcessGetNumProcessors());
    job->setCB([this](KXCorePixelJobBase* done) {
        if (auto* render = dynamic_cast<KXCorePixelJob*>(done))
            mPixels = KXSharedPtrC<KXCorePixelPair>::adopt(new KXCorePixelPair(render->pixelPair()));
        PCDeferredJobMgr::sharedInstance()->didFinishAsyncJob(this);
    });
    // Set before the job is queued, so the destructor can cancel the callback from the moment it
    // may run.
    mPixelJob = KXSharedPtrC<KXCorePixelJob>::retain(job.get());
    if (const int added = KXCorePixelCreator::sharedInstance()->addJob(job.get()); added != kKXNoError)
        return added == kKXErrCancelled ? added : KX_LOGGED(added);
    return kKXNoError;
}
