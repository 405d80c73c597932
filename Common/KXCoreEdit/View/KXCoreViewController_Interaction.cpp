// The view controller's split screen, colour sampling, preview quality, wheel, gestures and smooth zoom.

#include "Common/KXCoreEdit/View/KXCoreView.h"
#include "Common/KXCoreEdit/View/KXCoreViewController.h"
#include "Common/KXCoreEdit/View/KXCoreViewDataProvider.h"
#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"
#include "Common/KXCoreEdit/View/KXCoreViewSmoothZoomLayer.h"
#include "Common/KXCoreEdit/View/KXTouchGesture.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCoreRingBuffer.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterSplitScreen.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlit.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsColor.h"

#include <QGestureEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

namespace {

const QString kSplitScreenLayerName = QStringLiteral("Split Screen Tool");
const QString kSmoothZoomLayerName = QStringLiteral("animate_zoom");
// The base of the unedited image's render ID, kept apart from the edited image's; the scale is
// appended to it.
const QString kSecondaryRenderID = QStringLiteral("Secondary Content Layer");

/// The separator stays this many world pixels inside the unedited image.
constexpr float kSplitInset = 10;
/// Canvas pixels within which the pointer is on the separator.
constexpr float kSplitHoverTolerance = 5;
/// A trackpad flick at fit swipes beyond this pixel delta.
constexpr int kSwipeDelta = 80;
// How long after its last restart the mouse-move watchdog fires.
constexpr int kWatchdogMilliseconds = 500;
/// A two-finger pan moves the photo this many times the fingers' travel.
constexpr float kTouchPanSpeed = 3.0f;
/// A pinch whose scale stays inside this dead band is a resting hand, not a zoom; the system's pinch gesture has the
/// wider band.
constexpr float kPinchDeadBandLow = 0.8f;
constexpr float kPinchDeadBandHigh = 1.3f;
constexpr float kSystemPinchDeadBandHigh = 1.4f;
/// The opacity of the dark lines either side of the split separator's white one.
constexpr float kSplitShadowOpacity = 0.8f;
/// Slow renders: below this many renders a second while the user interacts, the preview drops to a lower resolution.
constexpr float kSlowRendersPerSecond = 4;
/// Above this magnification, an interactive preview renders at twice it rather than at full resolution.
constexpr float kDownSampleAboveMag = 0.5f;
/// The rate that zooms hand the smooth-zoom layer.
constexpr float kSmoothZoomRate = 4.0f;

/// Shared by both pinch handlers: whether the current pinch has left its dead band.
bool sPinchZoomActive = false;

} // namespace

// Split screen.

void KXCoreViewController::installSplitScreenLayer()
{
    if (!mView)
        return;
    // The layer is created once and reused. Later calls renew the mouse callback and add the layer
    // to the view again, while the painter callback from the first call stays.
    if (!mSplitScreenLayer) {
        mSplitScreenLayer = KXMakeShared<KXCoreViewLayer>();
        mSplitScreenLayer->setMouseCB([this](QMouseEvent* event) {
            switch (event->type()) {
            case QEvent::MouseButtonPress: onSplitScreenMouseDown(event); break;
            case QEvent::MouseButtonRelease: onSplitScreenMouseUp(event); break;
            case QEvent::MouseMove: onSplitScreenMouseMove(event); break;
            default: break;
            }
        });
        mSplitScreenLayer->setPainterEnabled(true);
        mSplitScreenLayer->setUpdateOverlayPainterCB(
            [this](QPainter* painter) { onSplitUpdateOverlayPainter(painter); });
    } else {
        mSplitScreenLayer->setMouseCB([this](QMouseEvent* event) {
            switch (event->type()) {
            case QEvent::MouseButtonPress: onSplitScreenMouseDown(event); break;
            case QEvent::MouseButtonRelease: onSplitScreenMouseUp(event); break;
            case QEvent::MouseMove: onSplitScreenMouseMove(event); break;
            default: break;
            }
        });
    }
    // The mode may have been set before the layer existed, so its state is read here;
    // `setDisplayMode` keeps the two in step afterwards.
    const bool split = mDisplayMode == kKXPreviewDisplayModeSplit;
    mSplitScreenLayer->setEnabled(split);
    mSplitScreenLayer->setVisible(split);
    mView->addSubLayer(mSplitScreenLayer.get(), kSplitScreenLayerName);
    mSplitScreenLayerInstalled = true;
}

void KXCoreViewController::setDisplayMode(KXPreviewDisplayMode mode)
{
    if (mode == mDisplayMode)
        return;
    mDisplayMode = mode;
    // Each change of mode puts the separator back in the middle, so a dragged position does not
    // survive leaving split mode.
    mSplitPos = 0.5f;
    if (mSplitScreenLayer) {
        const bool split = mode == kKXPreviewDisplayModeSplit;
        mSplitScreenLayer->setEnabled(split);
        mSplitScreenLayer->setVisible(split);
    }
    setNeedsImage(nullptr);
}

// Takes the edited image in `ioImage` and replaces it with the composite, unedited on the left and
// edited on the right. `params` is changed in place, so the edited image has to be created before
// this call.
int KXCoreViewController::createImageFromDatasourceSplitScreen(KXCoreStackCreateImageParams& params,
                                                               KXSharedPtrCpp<KXCoreImage>& ioImage)
{
    params.setRenderID(renderIDCurrentRate(kSecondaryRenderID, params.downSampleScale()));
    params.setImageType(QStringLiteral("original_image"));
    params.setApplyLensCorrection(true);
    KXSharedPtrCpp<KXCoreImage> left;
    KX_TRY(createProviderImage(params, left));

    const _KXRectF roi = viewROIAtMagAndCenter(screenMag(), mViewCenterRI);
    const _KXRectF e = left->extent();
    // The separator stays inside the unedited image.
    const float x = roi.x + roi.width * mSplitPos - e.x;
    // `x` counts from the unedited image's left edge. With roi.x 0, roi.width 1000, e.x 100,
    // e.width 600 and `mSplitPos` 0.05, it is -50, is raised to 10, and the position becomes (10 +
    // 100) / 1000 = 0.11. For an image narrower than 20 pixels the left inset wins.
    const float kept = std::max(kSplitInset, std::min(x, e.width - kSplitInset));
    // Writing the corrected position back keeps the painted line and the hover test where the
    // composite is really split.
    if (kept != x)
        mSplitPos = (kept - roi.x + e.x) / roi.width;
    if (!mSplitScreenFilter)
        mSplitScreenFilter = KXMakeShared<KXCoreFilterSplitScreen>();
    const float ratio = float(mView->devicePixelRatio());
    mSplitScreenFilter->setLeftInputImage(left.get());
    mSplitScreenFilter->setRightInputImage(ioImage.get());
    mSplitScreenFilter->setSeparatorPosRI(mSplitPos);
    // Scaling by the device pixel ratio keeps the separator equally wide to the eye: a ratio of 2
    // gives 4 pixels.
    mSplitScreenFilter->setSeparatorRadiusPix(2 * ratio);
    mSplitScreenFilter->setScreenROI(roi);
    mSplitScreenFilter->setDevicePixelRatio(ratio);
    ioImage = mSplitScreenFilter->outputImage();
    return kKXNoError;
}

void KXCoreViewController::onSplitScreenMouseDown(QMouseEvent*)
{
    mMouseDown = true;
}

void KXCoreViewController::onSplitScreenMouseUp(QMouseEvent*)
{
    mMouseDown = false;
}

// Positions are fractions of the layer's width, like `mSplitPos`. While the button is down the
// hover state is frozen: a fast drag that outruns the line keeps hold of it, and a press that
// began elsewhere does not pick it up.
void KXCoreViewController::onSplitScreenMouseMove(QMouseEvent* event)
{
    const float width = mView->defaultLayer()->frame().width;
    const float f = float(event->position().x()) / width;
    // On a width of 1000 this is 0.005, so a separator at 0.5 is hit from 0.495 to 0.505.
    const float tolerance = kSplitHoverTolerance / width;
    if (mMouseDown) {
        if (mSplitSeparatorHover) {
            // No clamping happens here; `createImageFromDatasourceSplitScreen` pulls the position
            // back inside the image.
            mSplitPos = f;
            setNeedsImage(nullptr);
        }
        return;
    }
    if (!mShowPreview)
        return;
    if (KXFloatsEqual(f, mSplitPos, tolerance)) {
        mSplitSeparatorHover = true;
        // This is emitted on every move over the separator, whereas the enabling signal below
        // comes once, on leaving it. Receivers have to accept repeated disabling.
        emit disableCurrentToolSignal();
    } else if (mSplitSeparatorHover) {
        mSplitSeparatorHover = false;
        emit enableCurrentToolSignal();
    }
}

void KXCoreViewController::onSplitUpdateOverlayPainter(QPainter* painter)
{
    KXCoreViewLayer& layer = *mSplitScreenLayer;
    const float m = layer.overlayImageMag();
    // `a` is the visible region, `b` the photo and `c` their overlap, all in the layer's points.
    // The separator takes its x from the full visible width, matching `mSplitPos`, but its height
    // from the overlap, so it does not run past the photo.
    const _KXRectF a = KXRectFToKXRectFISQ(layer.pixToPoint(layer.overlayImageROI()));
    const _KXRectF b = layer.pixToPoint(KXRectFZoom(filteredImageRectAt100(), 1, std::min(1.0f, m)));
    const _KXRectF c = KXRectFToKXRectFISQ(KXRectFIntersect(b, a));
    // Above magnification 1 the sizes shrink in step: at 4 the pen is 0.25 and the handle 3 units
    // square, against 1 and 12 at or below 1.
    const float lw = m > 1 ? 1 / m : 1;
    const float s = 6 * lw;
    const _KXPointF top = KXPointFToKXPointFISQ({a.x + a.width * mSplitPos, c.y});
    const _KXPointF bottom = KXPointFToKXPointFISQ({top.x, c.y + c.height});
    const QRectF handle(top.x - s, (top.y + bottom.y) / 2, 2 * s, 2 * s);
    // Each call draws two segments that stop one line width short of the handle, so no stroke
    // crosses it; `dx` shifts them sideways for the dark lines.
    const auto lines = [&](float dx) {
        painter->drawLine(QPointF(top.x + dx, top.y), QPointF(top.x + dx, handle.top() - lw));
        painter->drawLine(QPointF(top.x + dx, handle.bottom() + lw), QPointF(bottom.x + dx, bottom.y));
    };
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(Qt::white, lw, Qt::SolidLine));
    lines(0);
    painter->drawRect(handle);
    painter->setPen(QPen(QColor(0, 0, 0, int(kSplitShadowOpacity * 255 + 0.5f)), lw, Qt::SolidLine));
    lines(-lw);
    lines(lw);
    painter->restore();
}

// Colour sampling and point queries.

bool KXCoreViewController::sampleColorAtWorld(_KXPointF p, int& r, int& g, int& b)
{
    // Zeroed first, so each failing return leaves black in the outputs. On success they hold 0 to
    // 255.
    r = g = b = 0;
    if (!mView || !mView->defaultLayer())
        return false;
    // The colour comes from the image last rendered for the canvas, so sampling does not run the
    // edit stack again.
    KXCoreRingBuffer* const ring = mView->defaultLayer()->renderRingBuffer();
    const KXSharedPtrCpp<KXCoreImage> image = ring ? ring->createReadImage() : KXSharedPtrCpp<KXCoreImage>();
    if (!image)
        return false;
    // Averages a 3 by 3 square around the point, cut to the image. At the corner (0, 0) of an
    // image starting there, 2 by 2 pixels remain; a point well outside leaves nothing and the call
    // fails.
    const _KXRect rect = KXRectFToKXRectISQ(KXRectFIntersect({p.x - 1, p.y - 1, 3, 3}, image->extent()));
    if (KXRectEmpty(rect))
        return false;
    KXCoreFilterBlit blit;
    blit.setInputImage(image.get());
    blit.setSrcR(KXRectToKXRectF(rect));
    const KXSharedPtrCpp<KXCoreImage> square = blit.outputImage();
    KXCorePixelJob job(square, KXCorePixelJob::kRenderModeGPU);
    job.setGraphicsEngine(KXGPUDeviceMgr::graphicsEngine());
    job.setDrawR(KXRectToKXRectF(rect));
    job.setRunMainThread(true);
    if (const int status = KXCorePixelCreator::sharedInstance()->renderJobSync(&job); status != kKXNoError) {
        // Cancellation is an ordinary outcome and is not logged, but there is still no colour to
        // return.
        if (status != kKXErrCancelled)
            KX_LOGGED(status);
        return false;
    }
    const __KXImage* const pixels = job.pixels();
    if (!pixels)
        return false;
    _KXVec3F color;
    float weight = 0;
    // A weight of 0 means no pixel contributed, so the average would be meaningless.
    if (KXEffectsGetAvgColor(pixels, pixels->bounds(), color, weight) != kKXNoError || weight == 0)
        return false;
    // Adding a half rounds to nearest instead of truncating: 0.5 becomes 128, not 127.
    r = int(color.x * 255 + 0.5f);
    g = int(color.y * 255 + 0.5f);
    b = int(color.z * 255 + 0.5f);
    return true;
}

bool KXCoreViewController::pointInPhotoRect(const QPointF& p)
{
    if (!mView)
        return false;
    const _KXRectF roi = viewROIAtMagAndCenter(screenMag(), mViewCenterRI);
    const _KXPointF q = mView->pointToPix(p);
    // A negative roi origin is the margin beside the photo, and the same margin is applied at the
    // opposite edge: roi.x = -100 with width 1000 accepts q.x from 100 to 900, both included.
    return roi.x + q.x >= 0 && roi.y + q.y >= 0 && roi.x + roi.width - q.x >= 0 && roi.y + roi.height - q.y >= 0;
}

// Preview quality.

QString KXCoreViewController::renderIDCurrentRate(const QString& renderID, float rate)
{
    // The rate is part of the ID, so renders of one source at different rates are told apart. Six
    // significant digits are kept; 0.5 appends "0.5".
    return renderID + QString::number(rate, 'g', 6);
}

QString KXCoreViewController::renderIDCurrentRate(KXCoreViewUpdateInfo* info)
{
    return renderIDCurrentRate(mRenderID, calcCurrentRate(info));
}

// This is more than a query: it updates `mDownSampleRate`, which `endDownSampleMode` later reads
// to decide whether a fresh render is due.
float KXCoreViewController::calcCurrentRate(float m)
{
    const float average = mView ? mView->averageJobRenderTimeMilliseconds() : 0;
    const float raised = m > kDownSampleAboveMag ? 2 * m : 1;
    switch (mPreviewQuality) {
    case kPreviewQualityFull: mDownSampleRate = 1; break;
    case kPreviewQualitySlowRenders:
        // The choice is reconsidered only while the rate is still 1, so once it has changed it
        // holds for the rest of the interaction instead of flickering with the timing. An average
        // of 300 ms is about 3.3 renders a second and counts as slow; 200 ms is 5 and does not. An
        // average of 0 leaves the rate at 1.
        if (mDownSampleCount != 0 && mDownSampleRate == 1)
            mDownSampleRate = average > 0 && 1000 / average <= kSlowRendersPerSecond ? raised : 1;
        break;
    case kPreviewQualityInteraction: mDownSampleRate = mDownSampleCount == 0 ? 1 : raised; break;
    case kPreviewQualityAlways: mDownSampleRate = raised; break;
    default: break;
    }
    return mDownSampleRate;
}

// The update info is not consulted; the rate follows the default layer's render magnification,
// limited to 0 to 1. Without a view or layer it is 1 and the stored rate is left untouched.
float KXCoreViewController::calcCurrentRate(KXCoreViewUpdateInfo*)
{
    if (!mView || !mView->defaultLayer())
        return 1;
    return calcCurrentRate(std::clamp(mView->defaultLayer()->renderImageMag(), 0.0f, 1.0f));
}

void KXCoreViewController::setPreviewQuality(PreviewQuality quality)
{
    if (quality == mPreviewQuality)
        return;
    // The slow-render mode recalculates only from a rate of 1, so a rate left over from this mode
    // would otherwise stick.
    if (mPreviewQuality == kPreviewQualityAlways)
        mDownSampleRate = 1;
    mPreviewQuality = quality;
    KXCoreViewUpdateInfo info;
    setNeedsImage(&info);
}

// Interactions may overlap, so they are counted, and only the first requests a render. Each call
// needs a matching `endDownSampleMode`, or the count stays above 0 and the interactive rate
// persists.
void KXCoreViewController::beginDownSampleMode()
{
    if (mPreviewQuality != kPreviewQualitySlowRenders && mPreviewQuality != kPreviewQualityInteraction)
        return;
    if (mDownSampleCount == 0) {
        mDownSampleCount = 1;
        KXCoreViewUpdateInfo info;
        setNeedsImage(&info);
    } else {
        ++mDownSampleCount;
    }
}

void KXCoreViewController::endDownSampleMode()
{
    if ((mPreviewQuality != kPreviewQualitySlowRenders && mPreviewQuality != kPreviewQualityInteraction)
        || mDownSampleCount < 1)
        return;
    // Only the last interaction to end restores the rate: after two begins, the first end leaves
    // the count at 1. If the rate was 1 throughout, the image on screen is already right and no
    // render is requested.
    if (--mDownSampleCount == 0 && mDownSampleRate != 1) {
        mDownSampleRate = 1;
        KXCoreViewUpdateInfo info;
        setNeedsImage(&info);
    }
}

// Must be paired with `panFinished`, which restores the quality rate and gives back the
// down-sample count taken here.
void KXCoreViewController::panStarted()
{
    setCurrentQualityRate(calcBestDynamicRate());
    beginDownSampleMode();
}

void KXCoreViewController::panFinished()
{
    setCurrentQualityRate(1);
    endDownSampleMode();
}

void KXCoreViewController::setCollectTiming(bool collect)
{
    if (mView)
        mView->setShouldCollectTimingData(collect);
}

void KXCoreViewController::setDynamicQualityEnabled(bool)
{
    // Dynamic quality stays off: nothing in the canvas reads the timing it would collect.
    mDynamicQualityEnabled = false;
    setCollectTiming(false);
}

void KXCoreViewController::startMouseMoveWatchdog()
{
    if (!mMouseMoveWatchdog) {
        mMouseMoveWatchdog = std::make_unique<QTimer>();
        mMouseMoveWatchdog->setSingleShot(true);
        connect(mMouseMoveWatchdog.get(), &QTimer::timeout, this, &KXCoreViewController::onMouseMoveWatchdogTimeout);
    }
    // Starting a running timer restarts it, so the timeout comes 500 ms after the last call rather
    // than the first.
    mMouseMoveWatchdog->start(kWatchdogMilliseconds);
}

void KXCoreViewController::onMouseMoveWatchdogTimeout()
{
    setCollectTiming(mDynamicQualityEnabled);
}

void KXCoreViewController::addToolLayer(KXCoreViewLayer* layer, const char* name)
{
    if (mView && layer)
        mView->addSubLayer(layer, QString::fromUtf8(name));
}

// GPU resources are released while the layer is still attached, and also when there is no view to
// detach it from.
void KXCoreViewController::removeToolLayer(KXCoreViewLayer* layer)
{
    if (layer)
        layer->releaseGPUResources();
    if (layer && mView && mView->defaultLayer())
        mView->defaultLayer()->removeSublayer(layer);
}

// Wheel, gestures and smooth zoom.

void KXCoreViewController::wheelEvent(QWheelEvent* event)
{
    if (!mView)
        return;
    // The host receives the signal even when the default layer is missing or disabled.
    const auto toLayerAndHost = [&] {
        if (KXCoreViewLayer* const layer = mView->defaultLayer(); layer && layer->enabled())
            layer->wheelEvent(event);
        emit wheelEventSignal(event);
    };
    // With Alt held the event skips panning and swiping and goes straight to the layer and host.
    if (event->modifiers() & Qt::AltModifier) {
        toLayerAndHost();
        return;
    }
    const float ratio = float(mView->devicePixelRatio());
    const QPoint delta = event->pixelDelta();
    switch (event->phase()) {
    // Devices that report no scroll phases, such as ordinary mouse wheels, arrive here.
    case Qt::NoScrollPhase: toLayerAndHost(); break;
    case Qt::ScrollBegin: break;
    case Qt::ScrollUpdate:
        // A magnification of 0 is fit, where the whole photo is visible and there is nothing to
        // pan.
        if (mViewMag != 0)
            panBy(float(delta.x()) * ratio, float(delta.y()) * ratio);
        break;
    // Rearms the swipe. Until the next `ScrollEnd`, `mSwipeSent` limits the stream of momentum
    // events to one signal, so a flick does not skip several photos.
    case Qt::ScrollEnd: mSwipeSent = false; break;
    case Qt::ScrollMomentum:
        if (mViewMag != 0) {
            panBy(float(delta.x()) * ratio, float(delta.y()) * ratio);
        } else if (!mSwipeSent) {
            // The test looks at a single event's delta, not a running sum: 81 sends a swipe, 80
            // does not.
            if (delta.x() > kSwipeDelta) {
                emit swipeSignal(QPoint(1, 0));
                mSwipeSent = true;
            } else if (delta.x() < -kSwipeDelta) {
                emit swipeSignal(QPoint(-1, 0));
                mSwipeSent = true;
            }
        }
        break;
    }
}

void KXCoreViewController::touchGestureEvent(QGestureEvent* event)
{
    // `gesture` returns null for a kind the event does not carry, so each is looked up separately
    // and one event can drive several handlers. Pans are dropped at fit.
    if (auto* pan = static_cast<KXPanGesture*>(event->gesture(KXTouchGesture::panGesture())); pan && mViewMag != 0)
        panGesture(pan);
    if (auto* pinch = static_cast<KXPinchGesture*>(event->gesture(KXTouchGesture::pinchGesture())))
        pinchGesture(pinch);
    if (auto* pinch = static_cast<QPinchGesture*>(event->gesture(Qt::PinchGesture)))
        pinchGestureQt(pinch);
    emit gestureEventSignal(event);
}

void KXCoreViewController::panGesture(KXPanGesture* gesture)
{
    switch (gesture->state()) {
    case Qt::GestureStarted:
        setCurrentQualityRate(calcBestDynamicRate());
        beginDownSampleMode();
        break;
    case Qt::GestureUpdated: {
        // The travel is converted to canvas pixels before scaling, so 10 pixels of finger movement
        // pan by 30.
        const _KXPointF d = KXPointFScale(mView->pointToPix(gesture->deltaTranslation()), kTouchPanSpeed);
        panBy(d.x, d.y);
        break;
    }
    case Qt::GestureFinished:
        setCurrentQualityRate(1);
        endDownSampleMode();
        break;
    default: break;
    }
}

void KXCoreViewController::pinchGesture(KXPinchGesture* gesture)
{
    switch (gesture->state()) {
    case Qt::GestureStarted: sPinchZoomActive = false; break;
    case Qt::GestureUpdated: {
        const float s = float(gesture->scale());
        // The band applies throughout the pinch, not just at its start: 1.2 is ignored, 1.35
        // begins the zoom, and falling back to 1.1 leaves the zoom at the last scale passed on.
        if (s >= kPinchDeadBandLow && s <= kPinchDeadBandHigh)
            break;
        if (!sPinchZoomActive) {
            sPinchZoomActive = true;
            smoothZoomBegin(true);
            emit pinchZoomBegin();
        }
        if (mSmoothZoomLayer)
            mSmoothZoomLayer->zoomUpdateScale(s, kSmoothZoomRate);
        emit pinchZoomScale(s);
        break;
    }
    case Qt::GestureFinished:
        smoothZoomEnd();
        emit pinchZoomEnd();
        break;
    default: break;
    }
}

void KXCoreViewController::pinchGestureQt(QPinchGesture* gesture)
{
    switch (gesture->state()) {
    case Qt::GestureStarted: sPinchZoomActive = false; break;
    case Qt::GestureUpdated: {
        // The total factor since the pinch began is used, not the change since the last event,
        // because the dead band is measured from the start.
        const float s = float(gesture->totalScaleFactor());
        if (s >= kPinchDeadBandLow && s <= kSystemPinchDeadBandHigh)
            break;
        if (!sPinchZoomActive) {
            emit pinchZoomBegin();
            smoothZoomBegin(true);
            sPinchZoomActive = true;
        }
        emit pinchZoomScale(s);
        if (mSmoothZoomLayer)
            mSmoothZoomLayer->zoomUpdateScale(s, kSmoothZoomRate);
        break;
    }
    case Qt::GestureFinished:
        // A pinch that stayed inside the band sent no begin, so it sends no end either.
        if (sPinchZoomActive) {
            emit pinchZoomEnd();
            smoothZoomEnd();
        }
        break;
    default: break;
    }
}

void KXCoreViewController::nativeGestureEvent(QNativeGestureEvent* event)
{
    mNativeGestureMgr.nativeGestureEvent(event);
}

void KXCoreViewController::enableGestures()
{
    if (mView)
        mView->enableGestures();
    // The callbacks are installed even without a view. Native pinches have no dead band here: each
    // scale reported goes straight to the host and the zoom layer.
    mNativeGestureMgr.setPinchZoomBeginCB([this] {
        smoothZoomBegin(true);
        emit pinchZoomBegin();
    });
    mNativeGestureMgr.setPinchZoomScaleCB([this](float value) {
        emit pinchZoomScale(value);
        if (mSmoothZoomLayer)
            mSmoothZoomLayer->zoomUpdateScale(value, kSmoothZoomRate);
    });
    mNativeGestureMgr.setPinchZoomEndCB([this] {
        smoothZoomEnd();
        emit pinchZoomEnd();
    });
}

// The layer object is created once and kept, but `detachSmoothZoomLayer` takes it out of the view
// after each zoom, so it has to be added again on every call.
KXCoreViewSmoothZoomLayer* KXCoreViewController::makeSmoothZoomLayer()
{
    if (!mSmoothZoomLayer) {
        auto layer = KXMakeShared<KXCoreViewSmoothZoomLayer>();
        layer->setEnabled(true);
        layer->setVisible(true);
        setSmoothZoomLayer(layer.get());
    }
    if (mView)
        mView->addSubLayer(mSmoothZoomLayer.get(), kSmoothZoomLayerName);
    return mSmoothZoomLayer.get();
}

void KXCoreViewController::setSmoothZoomLayer(KXCoreViewSmoothZoomLayer* layer)
{
    // Takes a reference of its own, so the layer outlives the local pointer in
    // `makeSmoothZoomLayer`.
    mSmoothZoomLayer = KXRetain(layer);
}

// The object stays in `mSmoothZoomLayer` for the next zoom, so a non-null pointer does not mean
// that a zoom is running.
void KXCoreViewController::detachSmoothZoomLayer()
{
    if (!mSmoothZoomLayer)
        return;
    mSmoothZoomLayer->releaseGPUResources();
    if (mView && mView->defaultLayer())
        mView->defaultLayer()->removeSublayer(mSmoothZoomLayer.get());
}

// Starts an open-ended zoom with no target; the later scale or magnification updates steer it
// until `smoothZoomEnd`.
void KXCoreViewController::smoothZoomBegin(bool gesture)
{
    KXCoreViewSmoothZoomLayer* const layer = makeSmoothZoomLayer();
    KXCoreViewSmoothZoomParams params;
    params.dataProvider = mDataProvider.get();
    params.renderID = mRenderID;
    params.backgroundColor = resolvedBackgroundColor();
    params.displayProfileName = mDisplayProfileName;
    params.startMag = screenMag();
    params.fitMag = calcFitMag();
    params.gesture = gesture;
    layer->zoomStart(this, params);
}

void KXCoreViewController::smoothZoomChangedMag(float mag)
{
    if (mSmoothZoomLayer)
        mSmoothZoomLayer->zoomUpdateMag(mag);
}

void KXCoreViewController::smoothZoomChangedScale(float scale)
{
    if (mSmoothZoomLayer)
        mSmoothZoomLayer->zoomUpdateScale(scale, kSmoothZoomRate);
}

void KXCoreViewController::smoothZoomEnd()
{
    if (!mSmoothZoomLayer)
        return;
    // The zoom has to end before the layer is detached, since detaching releases its GPU
    // resources.
    mSmoothZoomLayer->zoomEnd();
    detachSmoothZoomLayer();
}

bool KXCoreViewController::smoothZoomToMag(float mag)
{
    KXCoreViewSmoothZoomLayer* const layer = makeSmoothZoomLayer();
    KXCoreViewSmoothZoomParams params;
    params.dataProvider = mDataProvider.get();
    params.renderID = mRenderID;
    params.backgroundColor = resolvedBackgroundColor();
    params.displayProfileName = mDisplayProfileName;
    params.startMag = screenMag();
    params.fitMag = calcFitMag();
    params.targetMag = mag;
    // The completion callback may run after this controller is gone; the `QPointer` is then null
    // and the callback does nothing.
    const QPointer<KXCoreViewController> self(this);
    params.didCompleteCallback = [self](_KXCoreRenderJobParams) {
        if (self)
            self->detachSmoothZoomLayer();
    };
    const bool animated = layer->zoomToMag(this, params);
    // If no animation started, the layer is detached at once rather than left to the completion
    // callback.
    if (!animated)
        detachSmoothZoomLayer();
    return animated;
}

void KXCoreViewController::smoothZoomToMagPoint(float mag, _KXPointF& point)
{
    KXCoreViewSmoothZoomLayer* const layer = makeSmoothZoomLayer();
    KXCoreViewSmoothZoomParams params;
    params.dataProvider = mDataProvider.get();
    params.renderID = mRenderID;
    params.backgroundColor = resolvedBackgroundColor();
    params.displayProfileName = mDisplayProfileName;
    params.startMag = screenMag();
    params.fitMag = calcFitMag();
    params.targetMag = mag;
    // Unlike `smoothZoomToMag`, this names a point to hold fixed during the zoom. `point` is only
    // read, despite the non-const reference.
    params.hasFixedPoint = true;
    params.fixedPoint = point;
    const QPointer<KXCoreViewController> self(this);
    params.didCompleteCallback = [self](_KXCoreRenderJobParams) {
        if (self)
            self->detachSmoothZoomLayer();
    };
    if (!layer->zoomToMag(this, params))
        detachSmoothZoomLayer();
}

// Places the layer's frame within the view's region. Only the origin of `rect` is used; the size
// comes from the frame. For a frame of {200, 100, 400, 300} at overlay magnification 2 and a
// `rect` starting at (50, 50), the result is {150, 100, 200, 150}. Magnifications below 1 count as
// 1, which also avoids dividing by zero.
_KXRectF KXCoreViewController::viewToLayerROI(_KXRectF rect, KXCoreViewLayer* layer) const
{
    if (!layer)
        return {};
    const float s = std::max(1.0f, layer->overlayImageMag());
    const _KXRectF f = layer->frame();
    return {rect.x + f.x / s, rect.y + f.y / s, f.width / s, f.height / s};
}
