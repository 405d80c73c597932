/*
 * Shows intermediate pictures while the view's magnification changes, then hands the final
 * magnification to the controller. For an animated zoom, zoomToMag sets the target, zoomStart
 * records where the view stands, and the timer's ticks move mCurrentMag until zoomEnd asks for the
 * real render. A zoom can also be driven from outside with zoomStart, zoomUpdateMag and zoomEnd.
 * In both cases onUpdateOverlayImage builds the picture from mCurrentMag and mStartMag, out of the
 * last image when zooming in and a cached proxy when zooming out. Scales are relative to
 * mStartMag, magnifications absolute.
 */
#include "Common/KXCoreEdit/View/KXCoreViewSmoothZoomLayer.h"

#include "Common/KXCoreEdit/View/KXCoreView.h"
#include "Common/KXCoreEdit/View/KXCoreViewController.h"
#include "Common/KXCoreEdit/View/KXCoreViewDataProvider.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageBuilder.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterAffineTransform.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

namespace {

constexpr int kStepMilliseconds = 16;

void logFailure(int code)
{
    // A cancelled job is an expected outcome, so it leaves no log entry.
    if (code != kKXNoError && code != kKXErrCancelled)
        KXLogEvent(code, __FILE_NAME__, __LINE__);
}

} // namespace

KXCoreViewSmoothZoomLayer::KXCoreViewSmoothZoomLayer()
{
    setSmoothZoom(true);
    // Each tick starts the timer anew after its work, so slow ticks don't pile up and a tick that
    // returns early ends the animation.
    mTimer.setSingleShot(true);
    mTimer.setTimerType(Qt::PreciseTimer);
    connect(&mTimer, &QTimer::timeout, this, &KXCoreViewSmoothZoomLayer::onZoomToAnimate);
    connect(this, &KXCoreViewSmoothZoomLayer::zoomImageComplete, this,
            &KXCoreViewSmoothZoomLayer::onZoomImageCompelete);
}

KXCoreViewSmoothZoomLayer::~KXCoreViewSmoothZoomLayer()
{
    // A proxy job still queued must not call back into a layer that is gone.
    if (mProxyJob) {
        mProxyJob->cancelCB();
        mProxyJob.reset();
    }
    mDataProvider.reset();
}

_KXVec4F KXCoreViewSmoothZoomLayer::backgroundVec() const
{
    // A default-constructed QColor is invalid, so a zoom without a background colour gets black.
    const QColor c = mBackgroundColor.isValid() ? mBackgroundColor : QColor(Qt::black);
    return {float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())};
}

// Reads mTargetMag without setting it, so zoomToMag has to store the target before this call.
int KXCoreViewSmoothZoomLayer::zoomStart(KXCoreViewController* controller, const KXCoreViewSmoothZoomParams& params)
{
    mController = controller;
    mDataProvider = KXRetain(params.dataProvider);
    mRenderID = params.renderID;
    mBackgroundColor = params.backgroundColor;
    mDisplayProfileName = params.displayProfileName;
    mStartMag = params.startMag;
    mFitMag = params.fitMag;
    mDidComplete = params.didCompleteCallback;
    mHasFixedPoint = params.hasFixedPoint;
    mFixedPoint = params.fixedPoint;
    if (!controller) {
        KXLogEvent(kKXErrBadData, __FILE_NAME__, __LINE__);
        return kKXErrBadData;
    }
    setEnabled(true);
    setVisible(true);
    mZooming = true;
    // Sleep stays off during the zoom; stopZoom and zoomEnd allow it again.
    controller->setAllowSleep(false);
    const float viewMag = controller->viewMag() > 0 ? controller->viewMag() : controller->calcFitMag();
    // The view's own magnification replaces the params.startMag stored above. The clamp keeps it
    // within the controller's limits, as zoomUpdateScale does for the later values.
    mStartMag = std::clamp(viewMag, controller->minimumZoomMag(), controller->maximumZoomMag());
    mCurrentMag = mStartMag;
    mProxyScale = mFitMag;
    controller->view()->setSmoothZoom(true);
    mAnimatedCenter = controller->viewCenterRI();
    mAnimatedCenterStep = {0, 0};
    // A zoom to fit also moves the centre to the middle of the photo, in equal parts: from x = 0.2
    // each of the six steps adds 0.05 and ends at 0.5. Other targets leave the centre where it is.
    if (KXFloatsEqual(mTargetMag, mFitMag, 1e-6f)) {
        const float steps = float(animateStepCount());
        mAnimatedCenterStep = {(0.5f - mAnimatedCenter.x) / steps, (0.5f - mAnimatedCenter.y) / steps};
    }
    if (mHasFixedPoint) {
        mZoomCenter = controller->calcZoomCenterRIFromFixedPointRI(mFixedPoint, mStartMag, mTargetMag);
        // This world point is the pivot that transformed() scales about, so the photo stays put
        // under the fixed point.
        mZoomWorldPoint = controller->riToWorld(mFixedPoint, mStartMag);
    } else {
        mZoomCenter = controller->viewCenterRI();
        mZoomWorldPoint = controller->riToWorld(mZoomCenter, std::min(mStartMag, 1.0f));
    }
    return kKXNoError;
}

bool KXCoreViewSmoothZoomLayer::zoomToMag(KXCoreViewController* controller, const KXCoreViewSmoothZoomParams& params)
{
    if (!controller)
        return false;
    float target = params.targetMag;
    // A request during a running zoom drops the animation and goes to its target at once.
    if (mZooming) {
        stopZoom();
        controller->zoomToMagOrFit(target, false);
        return false;
    }
    if (target == 0)
        target = controller->calcFitMag();
    const float current = controller->viewMag() > 0 ? controller->viewMag() : controller->calcFitMag();
    // A change this small isn't worth animating; the controller still gets the exact target.
    if (KXFloatsEqual(target, current, 0.01f)) {
        controller->zoomToMagOrFit(target, false);
        return false;
    }
    mTargetMag = target;
    if (zoomStart(controller, params) != kKXNoError)
        return false;
    mCurrentScale = 1;
    // From magnification 0.5 to 2 the target scale is 4 and the step 0.5, so the ticks show 1.5,
    // 2, 2.5, 3, 3.5 and 4.
    mTargetScale = target / mStartMag;
    mSteps = animateStepCount();
    mScaleStep = (mTargetScale - 1) / float(mSteps);
    mStepIndex = 0;
    // Even the first step runs from the event loop, after this call has returned.
    mTimer.start(0);
    return true;
}

void KXCoreViewSmoothZoomLayer::onZoomToAnimate()
{
    // Tested before stepping, so the frame at the target gets its own interval before zoomEnd
    // replaces it. The tolerance absorbs the rounding of the added steps.
    if (KXFloatsEqual(mCurrentScale, mTargetScale, 0.01f)) {
        zoomUpdateScale(mTargetScale);
        // Sets the exact target, since the scaled value may be slightly off.
        mCurrentMag = mTargetMag;
        zoomEnd();
        return;
    }
    ++mStepIndex;
    mCurrentScale += mScaleStep;
    mAnimatedCenter = {mAnimatedCenter.x + mAnimatedCenterStep.x, mAnimatedCenter.y + mAnimatedCenterStep.y};
    zoomUpdateScale(mCurrentScale);
    if (mController && mController->view()) {
        mController->view()->update();
        mController->view()->updateRender();
    }
    mTimer.start(kStepMilliseconds);
}

void KXCoreViewSmoothZoomLayer::zoomUpdateScale(float scale, float)
{
    // Always computed from the start magnification, not from the last value, so errors don't add
    // up over a long pinch.
    mCurrentMag = scale * mStartMag;
    if (mController)
        mCurrentMag = std::clamp(mCurrentMag, mController->minimumZoomMag(), mController->maximumZoomMag());
}

void KXCoreViewSmoothZoomLayer::zoomUpdateMag(float mag)
{
    // A magnification of 1.5 from a start of 0.5 becomes scale 3. zoomStart must have run, as
    // mStartMag is 0 before it.
    zoomUpdateScale(mag / mStartMag);
}

KXSharedPtrCpp<KXCoreImage> KXCoreViewSmoothZoomLayer::transformed(KXCoreImage* image) const
{
    const float k = mCurrentMag / mStartMag;
    QMatrix4x4 matrix;
    // QMatrix4x4 applies the last call to a point first: the pivot moves to the origin, the scale
    // acts, and the pivot moves back. With the pivot at x = 100 and k = 2, x = 130 goes to 30, 60
    // and then 160.
    matrix.translate(mZoomWorldPoint.x, mZoomWorldPoint.y);
    matrix.scale(k, k);
    matrix.translate(-mZoomWorldPoint.x, -mZoomWorldPoint.y);
    auto filter = KXMakeShared<KXCoreFilterAffineTransform>();
    filter->setInputImage(image);
    filter->setTransform(matrix);
    filter->setInPlaceTransformEnabled(true);
    filter->setHasCustomBorderColor(true);
    filter->setCustomBorderColor(backgroundVec());
    return filter->outputImage();
}

void KXCoreViewSmoothZoomLayer::onUpdateOverlayImage(KXCoreImage* image)
{
    // Also guards the division by mStartMag in transformed() and the uses of mDataProvider and
    // mController further down.
    if (!mDataProvider || !mController || mStartMag == 0) {
        setOverlayImage(image);
        return;
    }
    // Zooming in needs nothing beyond the last image. Zooming out uncovers parts of the photo that
    // it may not hold, hence the proxy.
    if (mCurrentMag >= mStartMag) {
        setOverlayImage(transformed(image).get());
        return;
    }
    const int made = makeProxyZoomImage();
    KXSharedPtrCpp<KXCoreImage> backing;
    if (made == kKXNoError && mProxyImage)
        backing = createBackingPixels(mProxyImage.get());
    // Covers a proxy that failed, isn't there yet or came out empty: the last image is shrunk
    // instead, with the background colour around it.
    if (!backing || KXRectFEmpty(backing->extent()))
        backing = transformed(image);
    setOverlayImage(backing.get());
}

int KXCoreViewSmoothZoomLayer::createDataProviderImage(float scale, KXSharedPtrCpp<KXCoreImage>& image)
{
    KXCoreStackCreateImageParams params(mRenderID);
    // The scale is capped at 1, so the proxy isn't asked for above full size.
    params.setScaleFactor(std::clamp(scale, 0.0f, 1.0f));
    params.setImageType(QStringLiteral("full_stack"));
    params.setDownSample(false);
    params.setUpSample(false);
    params.setPreview(true);
    params.setApplyDisplayProfile(true);
    params.setDisplayProfileName(mDisplayProfileName);
    params.setUseDocPreview(true);
    const int status = mDataProvider->createImage(params, image.outRef());
    logFailure(status);
    return status;
}

int KXCoreViewSmoothZoomLayer::startProxyZoomImage()
{
    // Each frame of a zoom out comes through here; one job in flight is enough for them all.
    if (mProxyJob)
        return kKXNoError;
    KXSharedPtrCpp<KXCoreImage> image;
    KX_TRY(createDataProviderImage(mProxyScale, image));
    auto job = KXMakeShared<KXCorePixelJob>(image, KXCorePixelJob::kRenderModeGPU);
    job->setType(QStringLiteral("SmoothZoom"));
    job->setOutputMode(KXCorePixelJob::kOutputModeTexture);
    job->setPixelOriginToZero(false);
    // The callback runs on the engine thread; the signal brings the job to the GUI thread. The destructor cancels the
    // callback of a job still pending.
    job->setCB([this](KXCorePixelJobBase* done) {
        // The retained reference travels with the queued call and keeps the job alive until the
        // slot has run.
        if (auto* finished = dynamic_cast<KXCorePixelJob*>(done))
            QMetaObject::invokeMethod(
                this, [this, held = KXRetain(finished)] { emit zoomImageComplete(held); }, Qt::QueuedConnection);
    });
    mProxyJob = job;
    const int status = KXCorePixelCreator::sharedInstance()->addJob(job.get());
    if (status != kKXNoError) {
        // Clearing the job lets a later frame try again.
        mProxyJob.reset();
        logFailure(status);
    }
    return status;
}

void KXCoreViewSmoothZoomLayer::onZoomImageCompelete(KXSharedPtrCpp<KXCorePixelJob> job)
{
    // Only the job now being waited for may set the proxy; a completion from any other is dropped.
    if (!job || job != mProxyJob)
        return;
    // Released before the error check, so a failed job doesn't block the next attempt.
    mProxyJob.reset();
    if (job->error() != kKXNoError) {
        logFailure(job->error());
        return;
    }
    if (KXGPUTexture* const texture = job->texture())
        mProxyImage = KXCoreImage::imageFromKXGPUTexture(texture, KXRectFToKXRectFISQ(texture->extent()));
}

int KXCoreViewSmoothZoomLayer::makeProxyZoomImage()
{
    // One proxy serves all frames of the zoom; zoomEnd and deactivate drop it.
    if (mProxyImage)
        return kKXNoError;
    if (mAsyncProxy) {
        KX_TRY(startProxyZoomImage());
        return kKXErrNotFound; // Not there yet: the zoom out shows the scaled last image meanwhile.
    }
    KXSharedPtrCpp<KXCoreImage> image;
    KX_TRY(createDataProviderImage(mProxyScale, image));
    KXCorePixelJob job(image, KXCorePixelJob::kRenderModeGPU);
    job.setOutputMode(KXCorePixelJob::kOutputModeTexture);
    job.setPixelOriginToZero(false);
    const int status = KXCorePixelCreator::sharedInstance()->renderJobSync(&job);
    logFailure(status);
    KX_TRY(status);
    KXGPUTexture* const texture = job.texture();
    mProxyImage = KXCoreImage::imageFromKXGPUTexture(texture, KXRectFToKXRectFISQ(texture->extent()));
    return kKXNoError;
}

// Builds the frame for a zoom out: the proxy resized to the current magnification, laid over the
// background colour and cut to what the view shows.
KXSharedPtrCpp<KXCoreImage> KXCoreViewSmoothZoomLayer::createBackingPixels(KXCoreImage* proxy)
{
    const float m = mCurrentMag;
    const _KXRectF region = KXRectFToKXRectFISQ(mController->viewROIAtMagAndCenter(m, mAnimatedCenter));
    const auto builder = KXMakeShared<KXCoreImageBuilder>(proxy);
    // The proxy is already at mProxyScale, so only the ratio is applied: for magnification 0.5 and
    // a proxy at 0.25 the factor is 2. The part above 100 % waits until after the crop.
    // mProxyScale is the fit magnification and must not be 0.
    builder->scale(std::min(m, 1.0f) / mProxyScale, true);
    KXCoreImage* scaled = builder->latestImage();
    builder->blendCheckerBoard(scaled->extent(), true);
    // Held by reference, because the builder goes on to further steps before this image is
    // blended.
    const KXSharedPtrCpp<KXCoreImage> checkered = KXRetain(builder->latestImage());
    const KXSharedPtrCpp<KXCoreImage> solid = KXRetain(builder->spotColor(backgroundVec(), region));
    builder->blendCustomBorderColor(checkered.get(), solid.get(), kKXBlendModeNormal, 1.0f, backgroundVec());
    builder->crop(region);
    if (m > 1)
        builder->scale(m, true);
    return KXRetain(builder->latestImage());
}

// Ends the animation without setting a magnification or calling the completion callback. The
// caller has to zoom the controller itself, as zoomToMag does.
void KXCoreViewSmoothZoomLayer::stopZoom()
{
    mTimer.stop();
    mZooming = false;
    if (mController && mController->view()) {
        mController->view()->setSmoothZoom(false);
        mController->view()->setAllowSleep(true);
    }
}

void KXCoreViewSmoothZoomLayer::zoomEnd()
{
    mZooming = false;
    if (mController && mController->view()) {
        KXCoreView* const view = mController->view();
        KXCoreViewUpdateInfo info;
        const bool changed = !KXFloatsEqual(mCurrentMag, mStartMag, 0.01f);
        if (changed) {
            // Drawing is held until the render at the new magnification is done, so the view
            // doesn't show the old one in between.
            view->setDrawingEnabled(false);
            // The callback is copied, since deactivate may clear mDidComplete before the job ends.
            // The same function serves completion and drop, so drawing comes back either way.
            const auto done = [view, callback = mDidComplete](_KXCoreRenderJobParams params) {
                view->setDrawingEnabled(true);
                if (callback)
                    callback(params);
            };
            info.didCompleteJobCallback = done;
            info.didDropJobCallback = done;
            // Above fit the view keeps the zoom's centre; at or below fit the photo is centred.
            mController->setViewCenterRI(mCurrentMag > mFitMag ? mZoomCenter : _KXPointF {0.5f, 0.5f});
        }
        // Taken before the zoom, so that an unchanged stamp afterwards shows that no render was
        // submitted.
        const KXStopwatch::Stamp before = view->lastRenderSubmitTime();
        view->clearLayers();
        view->setSmoothZoom(false);
        // A magnification within 0.01 of fit is passed as 0, the value that stands for fit in
        // targetMag too.
        mController->zoomToMag(KXFloatsEqual(mCurrentMag, mFitMag, 0.01f) ? 0 : mCurrentMag, &info);
        // Without a render to wait for (a hidden layer, no image), drawing would stay off for good.
        if (changed && view->lastRenderSubmitTime() == before)
            view->setDrawingEnabled(true);
        mController->setAllowSleep(true);
    }
    // The next zoom brings its own provider, and its proxy has to be made from that.
    mDataProvider.reset();
    mProxyImage.reset();
}

void KXCoreViewSmoothZoomLayer::deactivate()
{
    // A tick after this would end a zoom that the layer no longer holds, and send the view to magnification 0.
    mTimer.stop();
    setEnabled(false);
    setVisible(false);
    // With mStartMag at 0, onUpdateOverlayImage passes the image through unchanged.
    mCurrentMag = mStartMag = mFitMag = mTargetMag = 0;
    mCurrentScale = mTargetScale = 1;
    mScaleStep = 0;
    mSteps = mStepIndex = 0;
    mZoomCenter = mZoomWorldPoint = mAnimatedCenter = mAnimatedCenterStep = {0, 0};
    mZooming = false;
    mHasFixedPoint = false;
    mDidComplete = {};
    // zoomEnd may have turned drawing off for a render that is still under way.
    if (mController && mController->view())
        mController->view()->setDrawingEnabled(true);
    mDataProvider.reset();
    mProxyImage.reset();
}
