/*
 * Routes data both ways between a navigator canvas and a parent controller. A region arriving in
 * `onROIChangedRI` is remembered, clamped, converted to world coordinates and stored in the
 * overlay layer, which frames it when its overlay image is next updated. Mouse events on that same
 * layer travel back as `viewCenterChangedRI` signals. The mode decides whether an image is made
 * and whether a press starts a drag. The layer exists from construction but joins the view only in
 * `activate`, so a view has to be set before then.
 */
#include "Common/KXCoreEdit/View/KXCoreViewControllerNav.h"

#include "Common/KXCoreEdit/View/KXCoreView.h"
#include "Common/KXCoreEdit/View/KXCoreViewDataProvider.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterNavigatorOverlay.h"
#include "Platform/Core/KXErrors.h"

#include <QMouseEvent>

void KXCoreViewOverlayNavigator::onUpdateOverlayImage(KXCoreImage* image)
{
    if (overlayImageMag() <= 1) {
        KXCoreFilterNavigatorOverlay overlay;
        overlay.setInputImage(image);
        overlay.setRect(mRect);
        overlay.setDevicePixelRatio(devicePixelRatio());
        // `framed` holds its reference until the block ends, so the raw pointer stays valid
        // throughout the call below.
        const KXSharedPtrCpp<KXCoreImage> framed = overlay.outputImage();
        setOverlayImage(framed.get());
        return;
    }
    setOverlayImage(image);
}

KXCoreViewControllerNav::KXCoreViewControllerNav()
{
    setRenderID(QStringLiteral("Navigator"));
    mNavLayer = KXMakeShared<KXCoreViewOverlayNavigator>();
}

KXCoreViewControllerNav::~KXCoreViewControllerNav()
{
    mNavLayer.reset();
}

void KXCoreViewControllerNav::setView(KXCoreView* view)
{
    if (view)
        view->setObjectName(QStringLiteral("Navigator"));
    KXCoreViewController::setView(view);
}

void KXCoreViewControllerNav::activateCommon()
{
    // Forgetting the last region lets `onROIChangedRI` accept the same region again after
    // reactivation instead of dropping it as unchanged.
    mNavRectRI = {0, 0, 0, 0};
    // Without a view the flag stays false, so a later activation can still install the layer; with
    // the flag set, a second activation does not add it twice.
    if (view() && !mNavLayerInstalled) {
        mNavLayer->setMouseCB([this](QMouseEvent* event) {
            switch (event->type()) {
            case QEvent::MouseButtonPress: handleMouseDownNav(event); break;
            case QEvent::MouseMove: handleMouseMoveNav(event); break;
            case QEvent::MouseButtonRelease: handleMouseUpNav(event); break;
            default: break;
            }
        });
        addToolLayer(mNavLayer.get(), "Nav ROI Tool");
        mNavLayerInstalled = true;
    }
}

// The layer is installed whatever the base class returns; the caller still gets the base status.
int KXCoreViewControllerNav::activate(bool isAsync)
{
    const int status = KXCoreViewController::activate(isAsync);
    activateCommon();
    return status;
}

int KXCoreViewControllerNav::activate()
{
    // The navigator has no split screen.
    setSplitScreenLayerInstalled(true);
    const int status = KXCoreViewController::activate();
    activateCommon();
    return status;
}

void KXCoreViewControllerNav::deactivate()
{
    KXCoreViewController::deactivate();
    mNavLayer->setMouseCB({});
    removeToolLayer(mNavLayer.get());
    // Only the attachment is undone. The layer object is kept, and clearing the flag lets the next
    // activation attach it again.
    mNavLayerInstalled = false;
}

void KXCoreViewControllerNav::setDataProvider(KXCoreViewDataProvider* provider, bool flag)
{
    KXCoreViewController::setDataProvider(provider, flag);
    if (mDelegate)
        mDelegate->dataProviderChanged(provider, flag);
}

void KXCoreViewControllerNav::setDisplayProfileName(const QString& name)
{
    KXCoreViewController::setDisplayProfileName(name);
    if (mDelegate)
        mDelegate->displayProfileNameChanged(name);
}

void KXCoreViewControllerNav::setMode(Mode mode)
{
    if (mode == mMode)
        return;
    mMode = mode;
    const bool shown = mode == kModePhoto;
    if (shown) {
        setViewMagImpl(0);
        view()->setBackgroundColor(backgroundColor());
    }
    mNavLayer->setEnabled(shown);
    mNavLayer->setVisible(shown);
    // Leaving photo mode needs this too: `setNeedsImage` then makes no image and hands the layer a
    // null one.
    setNeedsImage(nullptr);
}

// A `mag` of 0 means fit. The 0 itself is stored as the view magnification, while the layer
// receives the computed fit value. The view must be set, as it is dereferenced here.
void KXCoreViewControllerNav::setViewMagImpl(float mag)
{
    setViewMag(mag);
    KXCoreViewLayer* const layer = view()->defaultLayer();
    layer->setDefaultImageMag(mag == 0 ? calcFitMag() : mag);
    layer->setDefaultImageROI(viewToLayerROI(mag == 0 ? fitViewROI() : viewROI(), layer));
}

void KXCoreViewControllerNav::viewWillResize(float width, float height)
{
    if (mMode == kModePhoto && viewMag() != 0)
        setViewMagImpl(0);
    KXCoreViewController::viewWillResize(width, height);
}

void KXCoreViewControllerNav::devicePixelRatioChanged()
{
    KXCoreViewController::devicePixelRatioChanged();
    // The region has not changed, so `onROIChangedRI` would ignore it; calling `updateNavRect`
    // directly recomputes the world rectangle.
    if (mParentCtrlr)
        updateNavRect(mParentCtrlr->riRectForROI());
}

void KXCoreViewControllerNav::setNeedsImageDelegate()
{
    if (dataProvider() && view() && mDelegate)
        mDelegate->needsImage();
}

void KXCoreViewControllerNav::setNeedsDisplay(bool)
{
    if (view())
        view()->setNeedsDisplay(KXCoreView::SetNeedsDisplayParams {});
}

int KXCoreViewControllerNav::createDataProviderImage(float mag, KXCoreImage*& image)
{
    // `image` stays null until creation succeeds. `detach` then passes the reference to the
    // caller, who has to release it.
    image = nullptr;
    KXCoreStackCreateImageParams params(renderID());
    // The photo is not requested above full size: a `mag` of 2 asks for scale 1.
    params.setScaleFactor(std::clamp(mag, 0.0f, 1.0f));
    params.setDownSample(false);
    params.setUpSample(false);
    params.setPreview(true);
    params.setImageType(QStringLiteral("full_stack"));
    params.setApplyDisplayProfile(applyDisplayProfile());
    params.setDisplayProfileName(displayProfileName());
    KXSharedPtrCpp<KXCoreImage> made;
    KX_TRY(createProviderImage(params, made));
    image = made.detach();
    return kKXNoError;
}

int KXCoreViewControllerNav::setNeedsImage(KXCoreViewUpdateInfo*)
{
    if (!dataProvider() || !view())
        return kKXNoError;
    // The delegate is told before the checks on magnification and mode, so it hears of requests
    // that produce no image here.
    if (mDelegate)
        mDelegate->needsImage();
    KXCoreViewLayer* const layer = view()->defaultLayer();
    const float m = layer->renderImageMag();
    if (m == 0)
        return kKXNoError;
    KXSharedPtrCpp<KXCoreImage> image;
    if (mMode == kModePhoto)
        KX_TRY(createDataProviderImage(m, image.outRef()));
    layer->setRenderImage(image.get());
    if (!image)
        return kKXNoError;
    // An empty render region is filled from the current view; one that is already set is left
    // alone.
    if (KXRectFEmpty(layer->renderImageROI())) {
        layer->setRenderImageMag(m);
        layer->setRenderImageROI(viewToLayerROI(viewROI(), layer));
    }
    setNeedsDisplay(false);
    return kKXNoError;
}

void KXCoreViewControllerNav::onROIChangedRI(_KXRectF rectRI)
{
    if (!dataProvider())
        return;
    if (KXRectFEqual(rectRI, mNavRectRI))
        return;
    mNavRectRI = rectRI;
    updateNavRect(rectRI);
    setNeedsDisplay(false);
}

void KXCoreViewControllerNav::updateNavRect(_KXRectF rectRI)
{
    if (!mNavLayer)
        return;
    // Corners are clamped rather than the size, so a region hanging over the edge shrinks: x =
    // -0.2 with width 0.6 runs from 0 to 0.4.
    const auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    const _KXPointF a {unit(rectRI.x), unit(rectRI.y)};
    const _KXPointF b {unit(rectRI.x + rectRI.width), unit(rectRI.y + rectRI.height)};
    const float m = screenMag();
    const _KXPointF wa = riToWorld(a, m), wb = riToWorld(b, m);
    mNavLayer->setRect({wa.x, wa.y, wb.x - wa.x, wb.y - wa.y});
}

// Both conversions use magnification 1, so the result does not depend on the navigator's own zoom.
_KXPointF KXCoreViewControllerNav::mouseToWorldRI(QPoint position)
{
    const _KXPointF local = mNavLayer->pointToPix(QPointF(position));
    return worldToRI(localToWorld(local, 1), 1);
}

void KXCoreViewControllerNav::handleMouseDownNav(QMouseEvent* event)
{
    // A parent magnification of 0 is fit, where there is no smaller region to move.
    if (mMode != kModePhoto || !mParentCtrlr || mParentCtrlr->viewMag() == 0)
        return;
    mNavMouseDown = true;
    mParentCtrlr->panStarted();
    emit viewCenterChangedRI(mouseToWorldRI(event->position().toPoint()));
}

void KXCoreViewControllerNav::handleMouseMoveNav(QMouseEvent* event)
{
    if (mNavMouseDown)
        emit viewCenterChangedRI(mouseToWorldRI(event->position().toPoint()));
}

void KXCoreViewControllerNav::handleMouseUpNav(QMouseEvent*)
{
    mNavMouseDown = false;
    if (mParentCtrlr) {
        mParentCtrlr->panFinished();
        // `panFinished` asks for an image only if the down-sample rate had left 1; this request
        // covers the other case.
        mParentCtrlr->setNeedsImage(nullptr);
    }
}
