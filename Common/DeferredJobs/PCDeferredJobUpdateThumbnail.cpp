/*
 * Turns a lazy image into a pixmap. Derived jobs size their picture with physicalSize(), build an
 * image and pass it to renderThumbnail(), which queues a pixel job; that job's callback runs
 * pictureDone(), which fills mPixmap and then reports to the manager. The callback holds a bare
 * `this`, so the destructor cancels it.
 */
#include "Common/DeferredJobs/PCDeferredJobUpdateThumbnail.h"

#include "Common/DeferredJobs/PCDeferredJobMgr.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/Utilities/KXQtImageUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <cmath>

PCDeferredJobUpdateThumbnail::~PCDeferredJobUpdateThumbnail()
{
    // No callback may reach a job that is gone.
    if (mPixelJob)
        mPixelJob->cancelCB();
}

void PCDeferredJobUpdateThumbnail::setPixelJob(KXCorePixelJob* job)
{
    mPixelJob = KXRetain(job);
}

// At a ratio of 1.25, a logical 30 x 20 gives 37.5 x 25 and so 38 x 25 pixels.
QSize PCDeferredJobUpdateThumbnail::physicalSize(const QSize& logical) const
{
    return {int(std::lround(logical.width() * double(mDevicePixelRatio))),
            int(std::lround(logical.height() * double(mDevicePixelRatio)))};
}

// A 6000 x 3000 source in a 60 x 40 box fits as 60 x 30, so the factor is 0.01.
float PCDeferredJobUpdateThumbnail::calcThumbScale(const _KXRectF& source, const QSize& size)
{
    const _KXRectF box {0, 0, float(size.width()), float(size.height())};
    return KXRectFCalcScaleFactor(source, KXRectFFitInRectProportional(source, box));
}

int PCDeferredJobUpdateThumbnail::renderThumbnail(KXCoreImage* image, bool mask)
{
    const auto job = KXMakeShared<KXCorePixelJob>(image, KXCorePixelJob::kRenderModeGPU);
    job->setPixelOriginToZero(true);
    // The pixel job holds the job's pointer without a reference: the manager's in-flight reference keeps it.
    job->setCB([this, mask](KXCorePixelJobBase* done) { pictureDone(static_cast<KXCorePixelJob*>(done), mask); });
    // Stored before the job is queued, so the destructor can cancel the callback from then on.
    mPixelJob = job;
    const int status = KXCorePixelCreator::sharedInstance()->addJob(job.get());
    if (status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    return kKXNoError;
}

void PCDeferredJobUpdateThumbnail::pictureDone(KXCorePixelJob* job, bool mask)
{
    KXSharedPtrC<__KXImage> pixels = job->pixelsShared();
    if (mask) {
        __KXImage* rgb = nullptr;
        const int status = KXImageCreateRGBMaskImage(pixels, &rgb);
        pixels = KXAdoptC(rgb);
        if (status != kKXNoError) {
            if (status != kKXErrCancelled)
                KX_LOGGED(status);
            // A failed conversion must report the end too, as no later step does; mPixmap stays as
            // it was.
            PCDeferredJobMgr::sharedInstance()->didFinishAsyncJob(this);
            return;
        }
    }
    QImage picture = KXQtImageUtils::createQImageFromKXImage(pixels);
    if (picture.isNull()) {
        KX_LOGGED(kKXErrBadData);
    } else {
        // Set before the conversion so the pixmap carries the ratio: 60 x 40 pixels at 2 show as
        // 30 x 20.
        picture.setDevicePixelRatio(mDevicePixelRatio);
        mPixmap = QPixmap::fromImage(std::move(picture));
    }
    PCDeferredJobMgr::sharedInstance()->didFinishAsyncJob(this);
}
