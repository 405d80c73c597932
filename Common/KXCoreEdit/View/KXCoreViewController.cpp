/*
 * Keeps a canvas's zoom, centre and display modes and turns them into the lazy image and region
 * that the view's default layer shows. A change passes through setNeedsImage, which computes the
 * region, then createImageFromDatasource, which asks the data provider for an image and may add an
 * overlay, and finally the view's setNeedsDisplay. A zoom of 0 stands for "fit", and the centre is
 * held as a 0 to 1 fraction of the picture. Set the view and the data provider before activate;
 * call deactivate before viewDidHide, which drops the provider. Input events arrive through the
 * delegate role and are handed on to the layers.
 */
#include "Common/KXCoreEdit/View/KXCoreViewController.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackSoftProof.h"
#include "Common/KXCoreEdit/View/KXCoreView.h"
#include "Common/KXCoreEdit/View/KXCoreViewDataProvider.h"
#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"
#include "Common/KXCoreEdit/View/KXCoreViewSmoothZoomLayer.h"
#include "Common/KXCoreEdit/View/KXCoreViewZoomStopMgr.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterClippingMask.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterFocusPeaking.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterSplitScreen.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorCorrection.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QTimer>

#include <cmath>

namespace {

const QString kConfigBundle = QStringLiteral("core_view_controller");
// These names are the image types put into the creation parameters. createImageFromDatasource also
// compares against the mask type to choose its branch, so setImageTypeFromViewState has to run
// before that test.
const QString kImageFullStack = QStringLiteral("full_stack");
const QString kImageOriginal = QStringLiteral("original_image");
const QString kImageGrayscaleMask = QStringLiteral("current_grayscale_mask");

// Limits a relative point to the picture. A centre of {1.3, -0.2} becomes {1, 0}, so the view's
// centre can reach an edge of the picture but not pass it.
_KXPointF clampRI(_KXPointF p)
{
    return {std::clamp(p.x, 0.0f, 1.0f), std::clamp(p.y, 0.0f, 1.0f)};
}

// Zero and negative sizes fail the test, and so does NaN, because comparisons with NaN are false.
// Callers use it before they divide by a width or height.
bool hasArea(_KXRectF r)
{
    return r.width > 0 && r.height > 0;
}

} // namespace

KXCoreViewController::KXCoreViewController(const QString& renderID)
    : mRenderID(renderID)
{
    loadConfig(KXConfig::sharedInstance());
    // The settings are static and shared by all controllers, so one reload callback is enough.
    // std::exchange returns the old value, which lets only the first construction register, and
    // the lambda captures no controller, so it stays usable after that first one is gone.
    static bool sRegistered = false;
    if (!std::exchange(sRegistered, true))
        KXConfig::sharedInstance()->registerCallback(kConfigBundle, [](KXConfig* config) { loadConfig(config); });
}

KXCoreViewController::KXCoreViewController()
    : KXCoreViewController(QStringLiteral("Previewer"))
{
}

// The split layer's callbacks are cleared before it is taken off the default layer, so that a
// layer still held elsewhere cannot call into a destroyed controller.
KXCoreViewController::~KXCoreViewController()
{
    if (mSplitScreenLayer) {
        mSplitScreenLayer->setMouseCB({});
        mSplitScreenLayer->setUpdateOverlayPainterCB({});
        mSplitScreenLayer->releaseGPUResources();
        if (mView && mView->defaultLayer())
            mView->defaultLayer()->removeSublayer(mSplitScreenLayer.get());
    }
    // Another controller may have become the view's delegate since; its registration must survive
    // this one's destruction.
    if (mView && mView->delegate() == this)
        mView->uninstallDelegate();
}

int KXCoreViewController::loadConfig(KXConfig* config)
{
    KX_TRY(config->valueBool(kConfigBundle, QStringLiteral("trace_view_roi"), sTraceViewROI));
    KX_TRY(config->valueBool(kConfigBundle, QStringLiteral("trace_dynamic_quality_rate"), sTraceDynamicQualityRate));
    KX_TRY(config->valueInt(kConfigBundle, QStringLiteral("dynamic_quality_target_fps"), sDynamicQualityTargetFPS));
    return kKXNoError;
}

// Hands the view the colour and timing flag that may have been set before there was a view. It
// does not become the view's delegate or request an image; activate does both.
void KXCoreViewController::setView(KXCoreView* view)
{
    mView = KXRetain(view);
    if (mView) {
        mView->setBackgroundColor(mBackgroundColor);
        mView->setShouldCollectTimingData(mDynamicQualityEnabled);
    }
}

// A null provider is ignored and the current one stays. The new provider is stored before the fit
// zoom is computed, because that zoom depends on the provider's picture size. Only the layer's
// zoom and region are updated here: the caller still has to request an image, for example through
// activate or setNeedsImage.
void KXCoreViewController::setDataProvider(KXCoreViewDataProvider* provider, bool)
{
    if (!provider)
        return;
    mDataProvider = KXRetain(provider);
    mDownSampleCount = 0;
    mDownSampleRate = 1;
    if (!mView || !mView->defaultLayer())
        return;
    KXCoreViewLayer* const layer = mView->defaultLayer();
    const float fit = calcFitMag();
    layer->setDefaultImageMag(mViewMag == 0 ? fit : mViewMag);
    applyLayerROI(layer, mViewMag == 0 ? viewROIAtMagAndCenter(fit, {0.5f, 0.5f})
                                       : viewROIAtMagAndCenter(mViewMag, mViewCenterRI));
}

// Only stores the proof. It reaches the screen with the next image that is created, whereas
// setDisplayProfileName requests one at once.
void KXCoreViewController::setSoftProof(KXCoreStackSoftProof* softProof)
{
    mSoftProof = KXSharedPtrC<KXCoreStackSoftProof>::retain(softProof);
}

void KXCoreViewController::setDisplayProfileName(const QString& name)
{
    // An unchanged name returns early, which spares a new image and a render.
    if (name == mDisplayProfileName)
        return;
    mDisplayProfileName = name;
    setNeedsImage(nullptr);
}

void KXCoreViewController::setBackgroundColor(QColor color)
{
    mBackgroundColor = color;
    if (mView)
        mView->setBackgroundColor(color);
}

// An invalid colour means that none was chosen; the window colour of the view's palette, or of the
// application's when there is no view, takes its place.
QColor KXCoreViewController::resolvedBackgroundColor() const
{
    if (mBackgroundColor.isValid())
        return mBackgroundColor;
    return (mView ? mView->palette() : QApplication::palette()).color(QPalette::Window);
}

void KXCoreViewController::setNeedsDisplay(bool isAsync)
{
    if (mView)
        mView->setNeedsDisplay(isAsync);
}

void KXCoreViewController::setAllowSleep(bool allow)
{
    if (mView)
        mView->setAllowSleep(allow);
}

void KXCoreViewController::setHeartbeatEnabled(bool enabled)
{
    if (mView)
        mView->setHeartbeatEnabled(enabled);
}

void KXCoreViewController::setTabletEventsEnabled(bool enabled)
{
    if (mView)
        mView->setTabletEventsEnabled(enabled);
}

void KXCoreViewController::setVideoCardStrength(float strength)
{
    if (mView)
        mView->setVideoCardStrength(strength);
}

void KXCoreViewController::onComputerSleep()
{
    if (mView)
        mView->onComputerSleep();
}

void KXCoreViewController::onComputerWake()
{
    if (mView)
        mView->onComputerWake();
}

void KXCoreViewController::shutdown()
{
    if (mView)
        mView->shutdown();
}

void KXCoreViewController::dumpViewLayerInfo()
{
    if (mView)
        mView->dumpViewLayerInfo(true);
}

void KXCoreViewController::clearViewContents()
{
    if (!mView)
        return;
    // Goes through all layers, disabled ones too, and leaves the provider and the zoom alone, so
    // the contents can be requested again.
    for (const auto& layer : mView->layers())
        layer->clearLayerBuffers(true);
}

_KXRectF KXCoreViewController::filteredImageRectAt100()
{
    return mDataProvider ? mDataProvider->filteredImageRectAt100() : _KXRectF {};
}

bool KXCoreViewController::imageLoaded()
{
    return mDataProvider && mDataProvider->imageLoaded();
}

// Prepares the default layer and shows the first image. Without a view it does nothing and reports
// success. The returned status is that of the image request; the controller counts as activated
// even when that request fails.
int KXCoreViewController::activate(bool isAsync)
{
    KXCoreViewUpdateInfo info;
    info.isAsync = isAsync;
    if (!mView)
        return kKXNoError;
    mCurrentQualityRate = 1;
    mView->setShouldCollectTimingData(mDynamicQualityEnabled);
    KXCoreViewLayer* const layer = mView->defaultLayer();
    layer->setRenderID(mRenderID + QStringLiteral("1"));
    layer->setVisible(true);
    layer->setEnabled(true);
    layer->setDevicePixelRatio(float(mView->devicePixelRatio()));
    const _KXSizeF pixels = canvasPixelSize();
    // The frame is in device pixels and must be set before setNeedsImage, which takes the region's
    // size from it and returns -1 for an empty frame.
    layer->setFrame({0, 0, pixels.width, pixels.height});
    layer->setDefaultImageMag(mViewMag == 0 ? calcFitMag() : mViewMag);
    mView->setDelegate(this);
    mView->setBackgroundColor(mBackgroundColor);
    const int status = setNeedsImage(&info);
    emitROIChangedRI();
    // The flag keeps a repeated activate from installing the split layer twice; deactivate clears
    // it so that the next activation installs it again.
    if (!mSplitScreenLayerInstalled)
        installSplitScreenLayer();
    mActivated = true;
    return status;
}

// Hides the default layer and detaches the split layer but keeps the provider and the layer's
// buffers, so that activate can show the picture again. Releasing those is left to viewDidHide.
// Without a preceding activate it does nothing.
void KXCoreViewController::deactivate()
{
    if (!mView || !mActivated)
        return;
    mView->defaultLayer()->setVisible(false);
    mView->defaultLayer()->setEnabled(false);
    if (mView->delegate() == this)
        mView->uninstallDelegate();
    if (mSplitScreenLayer) {
        mSplitScreenLayer->setMouseCB({});
        mSplitScreenLayer->releaseGPUResources();
        mView->defaultLayer()->removeSublayer(mSplitScreenLayer.get());
    }
    mSplitScreenLayerInstalled = false;
    if (mSmoothZoomLayer)
        mSmoothZoomLayer->deactivate();
    mActivated = false;
}

void KXCoreViewController::viewDidHide()
{
    // While the controller is active the provider is still needed, so the call has an effect only
    // after deactivate.
    if (mActivated || !mView || !mView->defaultLayer())
        return;
    mDataProvider.reset();
    mDownSampleRate = 1;
    mDownSampleCount = 0;
    mView->defaultLayer()->clearLayerBuffers(true);
}

int KXCoreViewController::fillInCreateImageParams(KXCoreStackCreateImageParams& params)
{
    // Images are made at 100% at most; larger zooms are reached by enlarging. A zoom of 2 gives a
    // scale of 1, a zoom of 0.5 gives 0.5, and 0 takes the fit zoom.
    params.setScaleFactor(std::min(1.0f, mViewMag > 0 ? mViewMag : calcFitMag()));
    params.setApplyDisplayProfile(true);
    params.setSoftProof(mSoftProof.get());
    return kKXNoError;
}

// Works out the layer's region from the current zoom and centre, then requests an image for it. It
// reads mViewMag rather than the layer's zoom, so a caller that changes the zoom has to store it
// there first. A null info requests a plain display with default settings; -1 means that there is
// no view or layer, or that the region is empty.
int KXCoreViewController::setNeedsImage(KXCoreViewUpdateInfo* info)
{
    if (!mView || !mView->defaultLayer())
        return -1;
    KXCoreViewLayer* const layer = mView->defaultLayer();
    const float mag = mViewMag == 0 ? calcFitMag() : mViewMag;
    const _KXRectF roi = viewROIAtMagAndCenter(mag, mViewCenterRI);
    const float s = std::max(1.0f, layer->overlayImageMag());
    const _KXRectF frame = layer->frame();
    // The frame is in device pixels and the region in image pixels, so offset and size are divided
    // by the enlargement. At a zoom of 2, a frame at x 100 that is 800 wide starts 50 pixels into
    // the region and covers 400.
    const _KXRectF layerROI {roi.x + frame.x / s, roi.y + frame.y / s, frame.width / s, frame.height / s};
    if (!hasArea(layerROI))
        return -1;
    layer->setDefaultImageROI(layerROI);
    return setNeedsImageForLayer(info, layer);
}

// Builds the image for the region and zoom that the layer reports, so both must have been set on
// it beforehand. A missing provider, view or layer counts as success, as there is nothing to show
// yet.
int KXCoreViewController::setNeedsImageForLayer(KXCoreViewUpdateInfo* info, KXCoreViewLayer* layer)
{
    if (!mDataProvider || !mView || !layer)
        return kKXNoError;
    const _KXRectF rect = layer->renderImageROI();
    // Beyond 100% the image stays at scale 1 and the layer enlarges it.
    const float mag = std::clamp(layer->renderImageMag(), 0.0f, 1.0f);
    const float rate = calcCurrentRate(mag);
    const KXSharedPtrCpp<KXCoreImage> image = createImageFromDatasource(rect, mag, rate, layer->renderID());
    if (!image)
        return KX_LOGGED(kKXErrMemory);
    layer->setRenderImage(image.get());
    // With skipDisplay the layer gets its new image but the view is not told, and the callbacks in
    // info are not handed over.
    if (!info || !info->skipDisplay) {
        KXCoreView::SetNeedsDisplayParams params;
        if (info) {
            params.userTag = info->userTag;
            params.isAsync = info->isAsync;
            params.priority = info->priority;
            params.didCompleteJobCallback = info->didCompleteJobCallback;
            params.didDropJobCallback = info->didDropJobCallback;
        }
        mView->setNeedsDisplay(std::move(params));
    }
    return kKXNoError;
}

// Collects the view state into creation parameters and picks one source: the mask first, then the
// clipping overlay, then focus peaking, then the plain picture. An empty pointer means failure,
// which setNeedsImageForLayer reports as an error.
KXSharedPtrCpp<KXCoreImage> KXCoreViewController::createImageFromDatasource(_KXRectF rect, float mag, float rate,
                                                                            const QString& renderID)
{
    if (!mDataProvider || !mView)
        return {};
    // The render ID is derived from the quality rate as well as from the layer's ID.
    KXCoreStackCreateImageParams params(renderIDCurrentRate(renderID, rate));
    params.setScaleFactor(mag);
    params.setDownSample(true);
    params.setUpSample(rate > 1);
    params.setPreview(true);
    params.setDownSampleScale(rate);
    params.setSoftProof(mSoftProof.get());
    params.setApplyDisplayProfile(mApplyDisplayProfile);
    params.setDisplayProfileName(mDisplayProfileName);
    params.setROI(rect);
    params.setFitScaleFactor(calcFitMag());
    // Works on a copy, so that the compare modes can drop the mask for this image while the stored
    // preview stays ready for a return to the single view.
    KXCoreViewMaskPreview preview = mMaskPreview;
    if (mDisplayMode != kKXPreviewDisplayModeSingle) {
        preview.setMode(kKXCoreViewMaskPreviewOff);
        preview.clearMask();
    }
    params.setMaskPreview(preview);
    // Must follow setMaskPreview, because the choice of type reads the preview back from the
    // parameters.
    setImageTypeFromViewState(params);

    KXSharedPtrCpp<KXCoreImage> image;
    if (params.imageType() == kImageGrayscaleMask) {
        image = createImageFromDatasourceMask(params);
        if (sLogMaskPreviewHover && params.maskPreview().hasMask())
            KXLog("%s\n", qPrintable(QStringLiteral("MaskPreviewHover: core-mask-image-created image=%1 mask_index=%2")
                                         .arg(quintptr(image.get()), 0, 16)
                                         .arg(params.maskPreview().maskBundleIndex())));
    } else if (mShowClipping) {
        image = createImageDataSourceClipping(params);
    } else if (mShowFocusPeaking) {
        image = createImageDataSourceFocusPeaking(params);
    } else if (const int status = createProviderImage(params, image); status != kKXNoError) {
        return {};
    }
    // The split is applied last and replaces the image in place, so it works on the result of
    // whichever branch ran.
    if (image && mShowPreview && mDisplayMode == kKXPreviewDisplayModeSplit)
        createImageFromDatasourceSplitScreen(params, image);
    return image;
}

int KXCoreViewController::createProviderImage(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& image)
{
    // Emptied first, so that a failed call cannot leave the caller with an image from earlier.
    image.reset();
    KX_REQUIRE(mDataProvider, kKXErrNoObject);
    KX_TRY(mDataProvider->createImage(params, image.outRef()));
    return kKXNoError;
}

KXSharedPtrCpp<KXCoreImage> KXCoreViewController::createImageFromDatasourceMask(KXCoreStackCreateImageParams& params)
{
    KXSharedPtrCpp<KXCoreImage> image;
    // The status is not looked at; the caller judges the result by the image pointer alone.
    createProviderImage(params, image);
    return image;
}

KXSharedPtrCpp<KXCoreImage>
KXCoreViewController::createImageBeforeDisplayConversion(KXCoreStackCreateImageParams& params, KXCoreFilter& display)
{
    KXSharedPtrCpp<KXCoreImage> image;
    if (createProviderImage(params, image) != kKXNoError || !image)
        return {};
    // The provider's display conversion is its image's last filter; the display filter goes in before it, so that it
    // sees the working space's pixels and the conversion stays last.
    if (KXSharedPtrCpp<KXCoreFilter> root = image->rootFilterCopy();
        root && dynamic_cast<KXCoreFilterColorCorrection*>(root.get())) {
        // Rewires the chain from source, conversion to source, display filter, conversion: the
        // display filter takes over the conversion's input, and the conversion then takes the
        // display filter's output.
        display.setInputImage(root->inputImageAtIndex(0));
        const KXSharedPtrCpp<KXCoreImage> shown = display.outputImage();
        root->setInputImageAtIndex(0, shown.get());
        return root->outputImage();
    }
    // Without a conversion at the end there is nothing to stay behind, so the display filter
    // simply goes last.
    display.setInputImage(image.get());
    return display.outputImage();
}

KXSharedPtrCpp<KXCoreImage> KXCoreViewController::createImageDataSourceClipping(KXCoreStackCreateImageParams& params)
{
    KXCoreFilterClippingMask clipping;
    return createImageBeforeDisplayConversion(params, clipping);
}

KXSharedPtrCpp<KXCoreImage>
KXCoreViewController::createImageDataSourceFocusPeaking(KXCoreStackCreateImageParams& params)
{
    KXCoreFilterFocusPeaking peaking;
    // The filter is told the scale of the image it will work on, which is below 1 when the picture
    // is zoomed out.
    peaking.setScaleFactor(params.scaleFactor());
    return createImageBeforeDisplayConversion(params, peaking);
}

// Chooses between mask, full stack and original. With the preview off it is always the original,
// whatever the mask settings say. The provider must be set, since one branch uses it without a
// check; createImageFromDatasource sees to that.
void KXCoreViewController::setImageTypeFromViewState(KXCoreStackCreateImageParams& params)
{
    const auto logType = [&] {
        if (sLogMaskPreviewHover && params.maskPreview().hasMask())
            KXLog("%s\n", qPrintable(QStringLiteral("MaskPreviewHover: core-image-type image_type=%1 bundle=%2 "
                                                    "mask_bundle=%3 mask_index=%4")
                                         .arg(params.imageType())
                                         .arg(quintptr(params.maskPreview().bundle()), 0, 16)
                                         .arg(quintptr(params.maskPreview().maskBundle()), 0, 16)
                                         .arg(params.maskPreview().maskBundleIndex())));
    };
    const bool single = mDisplayMode == kKXPreviewDisplayModeSingle;
    bool maskWanted = mShowMask && single;
    // In this mode the overlay is wanted only during a mouse or pen press. Otherwise the
    // provider's cache is invalidated and the mask request is dropped.
    if (maskWanted && params.maskPreview().mode() == kKXCoreViewMaskPreviewOverlayWhileInteracting
        && (!mShowMaskWhileInteracting || !(mMouseDown || mTabletDown))) {
        mDataProvider->invalidateCache();
        maskWanted = false;
    }
    // A preview that carries its own mask, or the desaturated mode, selects the mask image even
    // when mShowMask is off.
    if (single && mShowPreview
        && (params.maskPreview().hasMask() || params.maskPreview().mode() == kKXCoreViewMaskPreviewDesaturated)) {
        params.setImageType(kImageGrayscaleMask);
        logType();
        return;
    }
    if (mShowPreview) {
        params.setImageType(maskWanted ? kImageGrayscaleMask : kImageFullStack);
    } else {
        params.setImageType(kImageOriginal);
        params.setApplyLensCorrection(true);
    }
    logType();
}

// Converts the widget's logical size to device pixels, the unit of layer frames. At a pixel ratio
// of 2, an 800 by 600 widget gives 1600 by 1200.
_KXSizeF KXCoreViewController::canvasPixelSize() const
{
    if (!mView)
        return {0, 0};
    return mView->pointToPix(_KXSizeF {float(mView->width()), float(mView->height())});
}

_KXSizeF KXCoreViewController::calcMaxViewSize() const
{
    const _KXSizeF pixels = canvasPixelSize();
    return {pixels.width * fitScaleModifier(), pixels.height * fitScaleModifier()};
}

// The tighter side decides: a 6000 by 4000 picture in a room of 1500 by 800 gives the smaller of
// 0.25 and 0.2, so 0.2. The clamp keeps small pictures from being enlarged to fill the view. Width
// and height are divisors, so the rectangle must not be empty.
float KXCoreViewController::calcFitMag(const _KXRectF& rect) const
{
    const _KXSizeF room = calcMaxViewSize();
    float fit = std::min(room.width / rect.width, room.height / rect.height);
    if (mFitMagClamp)
        fit = std::min(fit, 1.0f);
    return fit;
}

float KXCoreViewController::calcFitMag()
{
    // Takes 2% off as a margin and rounds down to a hundredth, so rounding never makes the picture
    // larger than its room. A picture 3000 wide in a room of 1000 gives 0.333, then 0.327, then
    // 0.32.
    return std::floor(calcFitMag(filteredImageRectAt100()) * 0.98f * 100) / 100;
}

// Stores the centre only; the layer keeps its region until the next image request, zoom or pan.
void KXCoreViewController::setViewCenterRI(_KXPointF center)
{
    mViewCenterRI = clampRI(center);
}

// Maps a fraction of the picture to pixels of the picture scaled by mag. For a picture 4000 wide
// that starts at 0, a fraction of 0.5 at a scale of 0.25 lies at x 500.
_KXPointF KXCoreViewController::riToWorld(_KXPointF ri, float mag)
{
    const _KXRectF r = KXRectFZoom(filteredImageRectAt100(), 1, mag);
    return {r.x + ri.x * r.width, r.y + ri.y * r.height};
}

// The inverse of riToWorld. An empty picture gives the middle instead of a division by zero. The
// result may lie outside 0 to 1; callers that store it as the centre clamp it.
_KXPointF KXCoreViewController::worldToRI(_KXPointF world, float mag)
{
    const _KXRectF r = KXRectFZoom(filteredImageRectAt100(), 1, mag);
    if (!hasArea(r))
        return {0.5f, 0.5f};
    return {(world.x - r.x) / r.width, (world.y - r.y) / r.height};
}

// Computes the part of the picture that the whole canvas covers, around the given centre. Up to
// 100% the picture itself is scaled and the region is as large as the canvas; above that the
// picture stays at 100% and the region shrinks. A canvas of 1000 by 800 covers 500 by 400 at a
// zoom of 2. Without a view or a provider the region is empty.
_KXRectF KXCoreViewController::viewROIAtMagAndCenter(float mag, _KXPointF centerRI)
{
    _KXRectF roi {};
    if (!mView || !mDataProvider)
        return roi;
    const _KXPointF c = KXPointFToKXPointFISQ(riToWorld(centerRI, std::min(mag, 1.0f)));
    const float s = std::max(1.0f, mag);
    const _KXSizeF pixels = canvasPixelSize();
    roi.width = pixels.width / s;
    roi.height = pixels.height / s;
    roi.x = c.x - roi.width * 0.5f;
    roi.y = c.y - roi.height * 0.5f;
    if (sTraceViewROI) {
        KXCoreImage* const image = mView->defaultLayer()->renderImage();
        KXLog("viewROIAtMagAndCenter(%s)> roi:%s centerRI(%.2f,%.2f) image:%s image100:%s screenMag:%.2f "
              "viewMag:%.2f viewSize(%f,%f) clampMag:%s\n",
              mRenderID.toUtf8().constData(), KXCoreImageUtils::extentStringFromRect(roi).c_str(), centerRI.x,
              centerRI.y, image ? KXCoreImageUtils::extentStringFromRect(image->extent()).c_str() : "(null)",
              KXCoreImageUtils::extentStringFromRect(filteredImageRectAt100()).c_str(), screenMag(), mViewMag,
              pixels.width, pixels.height, mFitMagClamp ? "YES" : "NO");
    }
    return roi;
}

_KXRectF KXCoreViewController::riRectForROI()
{
    if (!mDataProvider)
        return {};
    const _KXRectF roi = viewROI();
    const _KXPointF o = worldToRI({roi.x, roi.y}, std::min(screenMag(), 1.0f));
    // Only the origin is converted; the size follows from the centre lying in the middle of the
    // region. With an origin of 0.2 and a centre of 0.5 the width is 0.6.
    return {o.x, o.y, 2 * (mViewCenterRI.x - o.x), 2 * (mViewCenterRI.y - o.y)};
}

// Turns a region for the whole canvas into the one for the layer's frame, which may cover only a
// part of it. The layer's zoom has to be set first, because it supplies the divisor.
void KXCoreViewController::applyLayerROI(KXCoreViewLayer* layer, _KXRectF roi) const
{
    const float s = std::max(1.0f, layer->overlayImageMag());
    const _KXRectF f = layer->frame();
    layer->setDefaultImageROI({roi.x + f.x / s, roi.y + f.y / s, f.width / s, f.height / s});
}

// The inverse of applyLayerROI: it takes the frame's offset off again and uses the size of the
// canvas in place of the frame's.
_KXRectF KXCoreViewController::layerToViewROI(KXCoreViewLayer* layer) const
{
    if (!mView)
        return {};
    const float s = std::max(1.0f, layer->overlayImageMag());
    const _KXRectF f = layer->frame();
    const _KXRectF roi = layer->overlayImageROI();
    const _KXSizeF pixels = canvasPixelSize();
    return {roi.x - f.x / s, roi.y - f.y / s, pixels.width / s, pixels.height / s};
}

// Moves the layer to the given region and takes the centre from its middle. The centre is clamped,
// so it differs from that middle when the region reaches far beyond the picture. No redraw is
// requested and no signal sent.
void KXCoreViewController::setViewROI(_KXRectF rect)
{
    if (!mView || !mDataProvider)
        return;
    applyLayerROI(mView->defaultLayer(), rect);
    mViewCenterRI
        = clampRI(worldToRI({rect.x + rect.width * 0.5f, rect.y + rect.height * 0.5f}, std::min(screenMag(), 1.0f)));
}

_KXPointF KXCoreViewController::localToWorld(_KXPointF local, float mag)
{
    if (!mView)
        return {0, 0};
    const float from = screenMag();
    const _KXPointF world = mView->defaultLayer()->localToWorld(local);
    // The layer answers in pixels at the screen's zoom, which are then rescaled to the zoom asked
    // for. Without a usable screen zoom the point is returned unscaled.
    return from > 0 ? KXPointFZoom(world, from, mag) : world;
}

_KXPointF KXCoreViewController::worldToLocal(_KXPointF world, float mag)
{
    if (!mView)
        return {0, 0};
    const float to = screenMag();
    // A mag of 0 or less means that the point is already given at the screen's zoom.
    return mView->defaultLayer()->worldToLocal(mag > 0 ? KXPointFZoom(world, mag, to) : world);
}

// Finds the centre that keeps the point f in place on screen while the zoom changes: its distance
// from the centre shrinks as the zoom grows. With f at 0.25, the centre at 0.5 and a zoom from 1
// to 2, the new centre is 0.375. The result is not clamped.
_KXPointF KXCoreViewController::calcZoomCenterRIFromFixedPointRI(_KXPointF f, float fromMag, float toMag) const
{
    if (toMag <= 0)
        return mViewCenterRI;
    return {f.x + (mViewCenterRI.x - f.x) * fromMag / toMag, f.y + (mViewCenterRI.y - f.y) * fromMag / toMag};
}

void KXCoreViewController::zoomToMag(float mag, bool animate)
{
    if (animate) {
        smoothZoomToMag(mag);
        return;
    }
    if (!mView)
        return;
    // Stored before the layer is zoomed, because setNeedsImage computes its region from this
    // member.
    mViewMag = mag;
    zoomToMagForLayer(mView->defaultLayer(), mag);
}

// Zooms in two passes: the first gives the layer an image for the new zoom without showing it, the
// second sets the final region and requests the display. Expects mViewMag to hold mag already. A
// layer that is neither visible nor enabled is left alone.
void KXCoreViewController::zoomToMagForLayer(KXCoreViewLayer* layer, float mag)
{
    if (!layer || !(layer->visible() || layer->enabled()))
        return;
    KXCoreViewUpdateInfo info;
    mCurrentQualityRate = std::clamp(mFastPreview ? 2.0f : 1.0f, 1.0f, 8.0f);
    if (mFastPreview) {
        // With the fast preview, a first image at rate 2 is followed by one at full quality. The
        // same function serves a completed and a dropped job, so the full-quality request follows
        // in either case.
        const auto second = [this](_KXCoreRenderJobParams) {
            mCurrentQualityRate = 1;
            KXCoreViewUpdateInfo next;
            next.isAsync = false;
            setNeedsImage(&next);
        };
        info.didCompleteJobCallback = second;
        info.didDropJobCallback = second;
    }
    info.skipDisplay = true;
    info.isAsync = false;
    info.priority = 1;
    _KXRectF roi;
    const float fit = calcFitMag();
    if (mag == 0) {
        layer->setDefaultImageMag(fit);
        setNeedsImage(&info);
        mViewCenterRI = {0.5f, 0.5f};
        roi = viewROIAtMagAndCenter(fit, mViewCenterRI);
    } else {
        layer->setDefaultImageMag(mag);
        setNeedsImage(&info);
        // At or below the fit zoom the whole picture has room in the view, so an earlier
        // off-centre position is given up.
        if (mag <= fit)
            mViewCenterRI = {0.5f, 0.5f};
        roi = viewROIAtMagAndCenter(mag, mViewCenterRI);
    }
    applyLayerROI(layer, roi);
    info.skipDisplay = false;
    setNeedsImage(&info);
    if (mDataProvider) {
        emitROIChangedRI();
        emitZoomMagChanged();
    }
}

// The variant for callers with their own display request. It makes a single pass, leaves the
// quality rate as it is and keeps the centre unless mag is 0. The info may be null.
void KXCoreViewController::zoomToMag(float mag, KXCoreViewUpdateInfo* info)
{
    if (!mView || !mView->defaultLayer()->visible() || !mView->defaultLayer()->enabled())
        return;
    KXCoreViewLayer* const layer = mView->defaultLayer();
    mViewMag = mag;
    _KXRectF roi;
    if (mag == 0) {
        const float fit = calcFitMag();
        layer->setDefaultImageMag(fit);
        mViewCenterRI = {0.5f, 0.5f};
        roi = viewROIAtMagAndCenter(fit, mViewCenterRI);
    } else {
        layer->setDefaultImageMag(mag);
        roi = viewROIAtMagAndCenter(mag, mViewCenterRI);
    }
    applyLayerROI(layer, roi);
    setNeedsImage(info);
    if (mDataProvider) {
        emitROIChangedRI();
        emitZoomMagChanged();
    }
}

void KXCoreViewController::zoomToFit(bool animate)
{
    if (!animate)
        mViewCenterRI = {0.5f, 0.5f};
    // Without a provider there is no picture size to fit to, so only the wish is recorded;
    // setDataProvider and activate work out the real zoom later.
    if (mDataProvider)
        zoomToMag(0, animate);
    else
        mViewMag = 0;
}

void KXCoreViewController::zoomToMagOrFit(float mag, bool animate)
{
    // A zoom within a hundredth of the fit zoom is treated as fit and stored as 0, so later
    // resizes keep fitting the picture. With a fit of 0.32, a request for 0.325 becomes fit.
    if (mag == 0 || KXFloatsEqual(mag, calcFitMag(), 0.01f))
        zoomToFit(animate);
    else
        zoomToMag(mag, animate);
}

void KXCoreViewController::zoomIn(bool animate)
{
    if (!mView)
        return;
    // Starts from the zoom the layer shows, since mViewMag is 0 in fit mode and could not be
    // compared with the stops.
    const float current = mView->defaultLayer()->overlayImageMag();
    zoomToMag(KXCoreViewZoomStopMgr::sharedInstance()->nextZoomInMag(current), animate);
}

void KXCoreViewController::zoomOut(bool animate)
{
    if (!mView)
        return;
    const float current = mView->defaultLayer()->overlayImageMag();
    zoomToMag(KXCoreViewZoomStopMgr::sharedInstance()->nextZoomOutMag(current), animate);
}

float KXCoreViewController::minimumZoomMag()
{
    // A very large picture may fit only below the lowest stop, and that zoom has to stay
    // reachable.
    return std::min(KXCoreViewZoomStopMgr::sharedInstance()->minimumMag(), calcFitMag());
}

float KXCoreViewController::maximumZoomMag()
{
    // A small picture's fit zoom can lie above the highest stop; the larger of the two is the
    // limit.
    return std::max(KXCoreViewZoomStopMgr::sharedInstance()->maximumMag(), calcFitMag());
}

void KXCoreViewController::panBy(float dx, float dy)
{
    const float s = std::max(1.0f, screenMag());
    const _KXPointF d = KXPointFZoom({dx, dy}, s, 1);
    const _KXRectF r = filteredImageRectAt100();
    if (!hasArea(r))
        return;
    // The picture follows the movement, so the centre goes the opposite way. At a zoom of 2, a dx
    // of 100 is 50 picture pixels, which moves the centre of a picture 4000 wide by 0.0125 to the
    // left.
    panToRI({mViewCenterRI.x - d.x / r.width, mViewCenterRI.y - d.y / r.height});
}

void KXCoreViewController::panToRI(_KXPointF p)
{
    if (!mView)
        return;
    mViewCenterRI = clampRI(p);
    applyLayerROI(mView->defaultLayer(), viewROIAtMagAndCenter(screenMag(), mViewCenterRI));
    // A split view needs a new image after a pan; otherwise the present image is kept and merely
    // redrawn at the new region.
    if (mShowPreview && mDisplayMode == kKXPreviewDisplayModeSplit)
        setNeedsImage(nullptr);
    else
        mView->setNeedsDisplay(false);
    emitROIChangedRI();
}

void KXCoreViewController::panToWorld(_KXPointF p)
{
    const float mag = screenMag();
    // The point is given at the screen's zoom. Above 100% it is first brought back to picture
    // pixels: at a zoom of 2, x 3000 becomes 1500, which is 0.375 of a width of 4000.
    panToRI(worldToRI(KXPointFZoom(p, std::max(1.0f, mag), 1), std::min(mag, 1.0f)));
}

// Prepares for a new size in logical pixels: it moves the centre and scales the layer's frame in
// proportion. The view's viewSize must still hold the old, non-zero size, as the frame is divided
// by it. The new region is applied in viewDidResize.
void KXCoreViewController::viewWillResize(float w, float h)
{
    if (!mView)
        return;
    emitViewWillResize(int(w), int(h));
    const _KXSizeF old = mView->viewSize();
    if (mDataProvider && mViewMag != 0) {
        const _KXRectF roi = viewROIAtMagAndCenter(mViewMag, mViewCenterRI);
        const float ratio = float(mView->devicePixelRatio());
        const _KXPointF half = KXPointFZoom({w * ratio, h * ratio}, std::max(1.0f, screenMag()), 1);
        // Places the centre half the new size away from the region's origin, so that corner stays
        // put. Despite its name, half holds the full size until it is multiplied by 0.5 here. Fit
        // mode skips this, since its centre is always the middle.
        mViewCenterRI = clampRI(worldToRI({roi.x + half.x * 0.5f, roi.y + half.y * 0.5f}, std::min(screenMag(), 1.0f)));
    }
    KXCoreViewLayer* const layer = mView->defaultLayer();
    const _KXRectF frame = layer->frame();
    layer->setFrame({frame.x, frame.y, frame.width * w / old.width, frame.height * h / old.height});
}

void KXCoreViewController::viewDidResize(float w, float h)
{
    if (!mView || !mDataProvider)
        return;
    KXCoreViewLayer* const layer = mView->defaultLayer();
    _KXRectF roi;
    if (mViewMag == 0) {
        const float fit = calcFitMag();
        layer->setDefaultImageMag(fit);
        roi = viewROIAtMagAndCenter(fit, {0.5f, 0.5f});
        // The stored zoom is still 0, but the scale behind it has changed with the view, so
        // listeners are told anyway.
        emit zoomMagChangedSignal(0);
    } else {
        roi = viewROIAtMagAndCenter(mViewMag, mViewCenterRI);
    }
    applyLayerROI(layer, roi);
    KXCoreViewUpdateInfo info;
    info.isAsync = false;
    setNeedsImage(&info);
    emitROIChangedRI();
    emitViewDidResize(int(w), int(h));
}

// The frame is in device pixels, so it is rebuilt for the new ratio before the current zoom is
// applied again; the region and image are computed from it.
void KXCoreViewController::devicePixelRatioChanged()
{
    if (!mView)
        return;
    const _KXSizeF pixels = canvasPixelSize();
    mView->defaultLayer()->setFrame({0, 0, pixels.width, pixels.height});
    zoomToMagForLayer(mView->defaultLayer(), mViewMag);
}

void KXCoreViewController::emitROIChangedRI()
{
    if (mDataProvider)
        emit roiChangedRI(riRectForROI());
}

void KXCoreViewController::emitZoomMagChanged()
{
    if (mDataProvider)
        emit zoomMagChangedSignal(mViewMag);
}

void KXCoreViewController::emitViewWillResize(int width, int height)
{
    if (mDataProvider)
        emit viewWillResizeSignal(width, height);
}

void KXCoreViewController::emitViewDidResize(int width, int height)
{
    if (mDataProvider)
        emit viewDidResizeSignal(width, height);
}

// Input routing: a press goes to every enabled layer of the canvas; moves, releases, keys, pen and touch only to the
// default layer, which passes them on to its sublayers.

void KXCoreViewController::enterEvent(QEvent* event)
{
    if (mView) {
        for (const auto& layer : mView->layers()) {
            if (layer->enabled())
                layer->enterEvent(event);
        }
    }
    // Sent even when there is no view, unlike the signals for presses, moves and keys.
    emit enterEventSignal(event);
}

void KXCoreViewController::leaveEvent(QEvent* event)
{
    if (mView) {
        for (const auto& layer : mView->layers()) {
            if (layer->enabled())
                layer->leaveEvent(event);
        }
    }
    emit leaveEventSignal(event);
}

// Marks the interaction, on which a mask overlay may depend, and switches the quality rate before
// the layers see the event, so that images they request already use it. Timing data is not
// collected during the press.
void KXCoreViewController::mousePressEvent(QMouseEvent* event)
{
    if (!mView)
        return;
    mMouseDown = true;
    setCurrentQualityRate(calcBestDynamicRate());
    setCollectTiming(false);
    for (const auto& layer : mView->layers()) {
        if (layer->enabled())
            layer->mousePressEvent(event);
    }
    emit mousePressEventSignal(event);
}

void KXCoreViewController::mouseMoveEvent(QMouseEvent* event)
{
    if (!mView)
        return;
    if (KXCoreViewLayer* const layer = mView->defaultLayer(); layer && layer->enabled()) {
        setCollectTiming(false);
        startMouseMoveWatchdog();
        layer->mouseMoveEvent(event);
    }
    emit mouseMoveEventSignal(event);
}

void KXCoreViewController::mouseReleaseEvent(QMouseEvent* event)
{
    if (!mView)
        return;
    // Cleared before the image request below, because the choice between mask and picture reads
    // it. The rate also goes back to 1 first, so that this request is made at full quality.
    mMouseDown = false;
    setCollectTiming(mDynamicQualityEnabled);
    setCurrentQualityRate(1);
    setNeedsImage(nullptr);
    if (KXCoreViewLayer* const layer = mView->defaultLayer(); layer && layer->enabled())
        layer->mouseReleaseEvent(event);
    emit mouseReleaseEventSignal(event);
}

// Reaches the default layer only; no signal follows, in contrast to press, move and release.
void KXCoreViewController::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!mView)
        return;
    if (KXCoreViewLayer* const layer = mView->defaultLayer(); layer && layer->enabled())
        layer->mouseDoubleClickEvent(event);
}

void KXCoreViewController::keyPressEvent(QKeyEvent* event)
{
    if (!mView)
        return;
    if (KXCoreViewLayer* const layer = mView->defaultLayer(); layer && layer->enabled())
        layer->keyPressEvent(event);
    emit keyPressEventSignal(event);
}

void KXCoreViewController::keyReleaseEvent(QKeyEvent* event)
{
    if (!mView)
        return;
    if (KXCoreViewLayer* const layer = mView->defaultLayer(); layer && layer->enabled())
        layer->keyReleaseEvent(event);
    emit keyReleaseEventSignal(event);
}

void KXCoreViewController::tabletPressEvent(QTabletEvent* event)
{
    if (!mView)
        return;
    // A pen press counts as interaction just like a mouse press when the mask overlay is shown
    // only while interacting.
    mTabletDown = true;
    setCurrentQualityRate(calcBestDynamicRate());
    if (KXCoreViewLayer* const layer = mView->defaultLayer(); layer && layer->enabled())
        layer->tabletPressEvent(event);
}

void KXCoreViewController::tabletMoveEvent(QTabletEvent* event)
{
    if (!mView)
        return;
    if (KXCoreViewLayer* const layer = mView->defaultLayer(); layer && layer->enabled())
        layer->tabletMoveEvent(event);
}

void KXCoreViewController::tabletReleaseEvent(QTabletEvent* event)
{
    if (!mView)
        return;
    mTabletDown = false;
    // Applies from the next image request on; unlike mouseReleaseEvent, this handler makes none
    // itself.
    setCurrentQualityRate(1);
    if (KXCoreViewLayer* const layer = mView->defaultLayer(); layer && layer->enabled())
        layer->tabletReleaseEvent(event);
}

void KXCoreViewController::touchEvent(QPointerEvent* event)
{
    if (!mView)
        return;
    if (KXCoreViewLayer* const layer = mView->defaultLayer(); layer && layer->enabled())
        layer->touchEvent(event);
}

void KXCoreViewController::enterToolbar()
{
    emit enterToolbarSignal();
}

void KXCoreViewController::leaveToolbar()
{
    emit leaveToolbarSignal();
}

// The point is passed on by reference, so a change that the layer makes to it is visible to the
// caller.
void KXCoreViewController::contextMenuRequested(QPoint& point)
{
    if (!mView)
        return;
    if (KXCoreViewLayer* const layer = mView->defaultLayer(); layer && layer->enabled())
        layer->contextMenuRequested(point);
}
