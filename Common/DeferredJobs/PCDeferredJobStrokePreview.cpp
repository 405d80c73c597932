/*
 * Renders a picture of a single brush dab for the current size, angle, feather and brush. The job
 * starts as soon as it is scheduled: it builds a chain of image filters, hands the result to the
 * pixel creator, and its callback turns the rendered pixels into a pixmap before reporting to the
 * manager. The callbacks hold a bare pointer to the job, which lives on the manager's in-flight
 * reference until one of them has reported.
 */
#include "Common/DeferredJobs/PCDeferredJobStrokePreview.h"

#include "Common/DeferredJobs/PCDeferredJobMgr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/Utilities/KXQtImageUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <atomic>

namespace {

/// Numbers the previews of the process, for the render's reference text.
std::atomic<int> gPreviewCounter {0};

/// The grey of the dab: light enough to see on any background.
constexpr float kDabGrey = 200.0f / 255.0f;

} // namespace

PCDeferredJobStrokePreview::PCDeferredJobStrokePreview()
{
    // Bypasses the pending table, so a newer preview doesn't replace an older one: each scheduled
    // job is started.
    setExecuteImmediately(true);
}

PCDeferredJobStrokePreview::~PCDeferredJobStrokePreview()
{
    // No callback may reach a job that is gone.
    if (mPixelJob) {
        // Needed because both callbacks capture a bare pointer to this job, while the pixel job
        // has its own count and may outlive it.
        mPixelJob->cancelCB();
        mPixelJob->cancelDiscardedCB();
    }
}

void PCDeferredJobStrokePreview::setPixelJob(KXCorePixelJob* job)
{
    mPixelJob = KXSharedPtrC<KXCorePixelJob>::retain(job);
}

QString PCDeferredJobStrokePreview::jobID() const
{
    return cachedID(
        [this] { return QStringLiteral("PCDeferredJobStrokePreview - 0x%1").arg(pointerDigits(mUniquePtr)); });
}

int PCDeferredJobStrokePreview::createImage(KXSharedPtrCpp<KXCoreImage>& image)
{
    // The size is a diameter in logical units, the radius is in device pixels: size 40 at a ratio
    // of 2 gives a radius of 40 and a picture 80 pixels wide.
    const float radius = mSize * mDevicePixelRatio * 0.5f;
    const auto stroke = KXMakeShared<KXCoreFilterRadialGradientStroke>();
    stroke->setOpacity(1.0f);
    stroke->setAngle(mAngle);
    // Without a category no brush image is set, and the dab is the plain radial gradient.
    if (!mBrushCategory.isEmpty()) {
        const CFStringPtr category = KXQtStringUtils::createCFStringSharedFromQString(mBrushCategory);
        const CFStringPtr name = KXQtStringUtils::createCFStringSharedFromQString(mBrushName);
        stroke->setBrushIsUser(mBrushIsUser);
        stroke->setBrushCategory(mBrushCategory);
        stroke->setBrushName(mBrushName);
        stroke->setBrushImage(
            KXCoreStackDocCtrlr::getBrushImage(mDocCtrlr.get(), mBrushIsUser, category.get(), name.get()));
    }
    stroke->setStrokeMode(mPaintOut ? 0 : 1);
    StrokeElement element;
    element.center = {radius, radius};
    element.outerRadius = radius;
    // The feather is the share of the radius that fades out: with a radius of 40, 25 percent gives
    // an inner radius of 30, 0 percent gives 40, a hard edge, and 100 percent gives 0, a fade from
    // the centre.
    element.innerRadius = radius - radius * float(mFeatherPercent) / 100.0f;
    element.opacity = 1.0f;
    KX_TRY(stroke->addToStroke(element));
    const KXSharedPtrCpp<KXCoreImage> dab = stroke->outputImage();

    // The crop is centred on the extent the filter reports, so the picture has a side of twice the
    // radius whatever margin that extent has. For a centre of (40, 40) and a radius of 40 the crop
    // starts at (0, 0) and is 80 wide and high.
    const _KXPointF center = KXPointFToKXPointFISQ(KXRectFCenter(dab->extent()));
    const auto crop = KXMakeShared<KXCoreFilterCrop>();
    crop->setInputImage(dab.get());
    crop->setCropRect({center.x - radius, center.y - radius, 2 * radius, 2 * radius});
    const KXSharedPtrCpp<KXCoreImage> cropped = crop->outputImage();

    // The dab itself serves only as a mask between two flat fills, one clear and one grey. Both
    // fills take the cropped extent, so that all three inputs cover the same area.
    const auto clear = KXMakeShared<KXCoreFilterSpotColor>();
    clear->setColor({0, 0, 0, 0});
    clear->setExtent(cropped->extent());
    const KXSharedPtrCpp<KXCoreImage> below = clear->outputImage();
    const auto grey = KXMakeShared<KXCoreFilterSpotColor>();
    grey->setColor({kDabGrey, kDabGrey, kDabGrey, 1.0f});
    grey->setExtent(cropped->extent());
    const KXSharedPtrCpp<KXCoreImage> above = grey->outputImage();

    const auto blend = KXMakeShared<KXCoreFilterBlend>();
    blend->setInputBelowImage(below.get());
    blend->setInputAboveImage(above.get());
    blend->setMaskImage(cropped.get());
    image = blend->outputImage();
    return kKXNoError;
}

int PCDeferredJobStrokePreview::scheduleAsyncWork()
{
    KXSharedPtrCpp<KXCoreImage> image;
    // A failure before the render is queued is returned, and configureJob then releases the job;
    // its listeners hear nothing.
    if (const int status = createImage(image); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    const auto job = KXMakeShared<KXCorePixelJob>(image.get(), KXCorePixelJob::kRenderModeGPU);
    job->setRefCon(
        QStringLiteral("PCDeferredJobStrokePreview feather: %1 %2").arg(mFeatherPercent).arg(++gPreviewCounter));
    job->setType(QStringLiteral("PCDeferredJobStrokePreview"));
    job->setPixelOriginToZero(true);
    // Every path through this callback ends in didFinishAsyncJob, as the in-flight reference would
    // otherwise never be given back. After a failure mPixmap is left as it was, so a finished job
    // doesn't prove that there is a new picture.
    job->setCB([this](KXCorePixelJobBase* done) {
        __KXImage* rgb = nullptr;
        const int status = KXImageCreateRGBMaskImage(done->pixels(), &rgb);
        // Adopted before the status is looked at, so that whatever was created is released on each
        // path.
        const KXImagePtr mask = KXAdoptC(rgb);
        if (status != kKXNoError) {
            if (status != kKXErrCancelled)
                KX_LOGGED(status);
        } else if (QImage picture = KXQtImageUtils::createQImageFromKXImage(mask.get()); picture.isNull()) {
            KX_LOGGED(kKXErrBadData);
        } else {
            // Set before the conversion, which carries the ratio over to the pixmap: 80 pixels at
            // a ratio of 2 are drawn 40 units wide.
            picture.setDevicePixelRatio(mDevicePixelRatio);
            mPixmap = QPixmap::fromImage(std::move(picture));
        }
        PCDeferredJobMgr::sharedInstance()->didFinishAsyncJob(this);
    });
    // A dropped render must be reported too: the manager then releases the job without calling its
    // listeners.
    job->setDiscardedCB([this](KXCorePixelJobBase*) { PCDeferredJobMgr::sharedInstance()->didDiscardAsyncJob(this); });
    // Kept before the job is added, so that the destructor can cut the callbacks even if addJob
    // fails and the manager lets this job go.
    mPixelJob = KXSharedPtrC<KXCorePixelJob>::retain(job.get());
    if (const int added = KXCorePixelCreator::sharedInstance()->addJob(job.get()); added != kKXNoError)
        return added == kKXErrCancelled ? added : KX_LOGGED(added);
    return kKXNoError;
}
