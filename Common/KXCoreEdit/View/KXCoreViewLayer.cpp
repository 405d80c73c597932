/*
 * Holds the state of one canvas rectangle (images, magnifications, visible parts, sublayers) and
 * converts between widget points, local device pixels and overlay image pixels. Many setters raise
 * a changed flag when the value differs; lowering it is left to the caller of setLayerChanged.
 * Input events go to the layer's own callback first and to its enabled sublayers after it. A
 * context has to exist before ring buffers can be made, and addSublayer passes the parent's GPU
 * context, view, ratio and background on to the newcomer.
 */
#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"

#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreRingBuffer.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QKeyEvent>
#include <QPainter>

KXCoreViewLayerWidget::KXCoreViewLayerWidget(QWidget* parent)
    : QWidget(parent)
{
    // The widget lies over the canvas, so without this it would take the mouse events meant for
    // the view.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

KXCoreViewLayerWidget::~KXCoreViewLayerWidget() = default;

void KXCoreViewLayerWidget::paintEvent(QPaintEvent*)
{
    if (!mPainterCB)
        return;
    QPainter painter(this);
    const float mag = std::max(mMagnification, 1.0f);
    // A ratio of 0 would divide the ROI by zero: the widget then paints as at a ratio of 1.
    const float ratio = mDevicePixelRatio != 0 ? mDevicePixelRatio : 1.0f;
    const _KXRect roi = KXRectFToKXRectISQ(KXRectFScaleD(mROI, 1.0 / ratio));
    // A painter point p lands at (p - roi) * mag: with a ROI at 100 device pixels, a ratio of 2
    // and a magnification of 2, point 60 is drawn at (60 - 50) * 2 = 20. The translation comes
    // before the scale, so it has to be multiplied by the magnification itself.
    painter.translate(-roi.x * mag, -roi.y * mag);
    painter.scale(mag, mag);
    painter.setRenderHint(QPainter::Antialiasing);
    mPainterCB(&painter);
}

KXCoreViewLayer::KXCoreViewLayer() = default;

KXCoreViewLayer::~KXCoreViewLayer()
{
    // The painter callback may hold this layer's state: it goes with the widget, before anything else.
    delete mWidget.data();
    mOverlayImage.reset();
    mRenderImage.reset();
    mSublayers.clear();
    mContext.reset();
    mRenderRingBuffer.reset();
    mOverlayRingBuffer.reset();
    mUserData.reset();
}

int KXCoreViewLayer::initialize(KXGPUContext* gpuContext)
{
    // A repeated call keeps the first context, whatever GPU context it is given, so addSublayer
    // can call this on a sublayer that is already set up.
    if (mInitialized)
        return kKXNoError;
    mContext = KXMakeShared<KXCoreContext>();
    mContext->setName(QStringLiteral("KXCoreViewLayer::KXCoreViewLayer"));
    // A context drawing to an outside destination takes any description: nothing here can fail.
    mContext->initializeWithDesc({.renderContext = gpuContext,
                                  .filterPathHint = kKXCoreFilterPathGPU,
                                  .destinationKind = kKXCoreDestinationExternal});
    mInitialized = true;
    return kKXNoError;
}

void KXCoreViewLayer::setContext(KXCoreContext* context)
{
    if (context != mContext.get())
        mLayerChanged = true;
    mContext = KXRetain(context);
}

void KXCoreViewLayer::setParentName(const QString& name)
{
    mParentName = name;
    if (mContext)
        mContext->setParentName(name);
}

void KXCoreViewLayer::setRenderID(const QString& renderID)
{
    if (renderID != mRenderID)
        mLayerChanged = true;
    mRenderID = renderID;
    if (mContext)
        mContext->setName(renderID);
    updateRingBufferNames();
}

QString KXCoreViewLayer::renderIDFileName() const
{
    // An ID such as a/b:c becomes a_b_c, so different IDs can end up with the same file name.
    QString name = mRenderID.isEmpty() ? QStringLiteral("unset") : mRenderID;
    for (QChar c : QStringLiteral("\\/:*?\"<>|"))
        name.replace(c, QLatin1Char('_'));
    return name;
}

QString KXCoreViewLayer::ringBufferName(const QString& kind) const
{
    return QStringLiteral("%1 ring buffer for renderID:%2 layer:%3")
        .arg(kind, mRenderID.isEmpty() ? QStringLiteral("<unset>") : mRenderID, QString::number(quintptr(this), 16));
}

void KXCoreViewLayer::updateRingBufferNames()
{
    if (mRenderRingBuffer)
        mRenderRingBuffer->setName(ringBufferName(QStringLiteral("BASE")));
    if (mOverlayRingBuffer)
        mOverlayRingBuffer->setName(ringBufferName(QStringLiteral("overlay")));
}

KXCoreRingBuffer* KXCoreViewLayer::ringBuffer(KXSharedPtrCpp<KXCoreRingBuffer>& buffer, const char* kind)
{
    // Without a context the result is null and nothing is stored, so a later call can still make
    // the buffer.
    if (!buffer && mContext) {
        buffer = KXMakeShared<KXCoreRingBuffer>();
        buffer->setName(ringBufferName(QString::fromLatin1(kind)));
        buffer->setGPUContext(mContext->renderContext());
    }
    return buffer.get();
}

KXCoreRingBuffer* KXCoreViewLayer::renderRingBuffer()
{
    return ringBuffer(mRenderRingBuffer, "BASE");
}

KXCoreRingBuffer* KXCoreViewLayer::overlayRingBuffer()
{
    return ringBuffer(mOverlayRingBuffer, "overlay");
}

void KXCoreViewLayer::setFrame(_KXRectF frame)
{
    if (!KXRectFEqual(frame, mFrame))
        mLayerChanged = true;
    mFrame = frame;
}

void KXCoreViewLayer::setDevicePixelRatio(float ratio)
{
    if (ratio != mDevicePixelRatio)
        mLayerChanged = true;
    mDevicePixelRatio = ratio;
    if (mWidget)
        mWidget->setDevicePixelRatio(ratio);
    // Sublayers follow the parent's ratio and background; magnifications, ROIs and frames have to
    // be set on each sublayer itself.
    for (const auto& sublayer : mSublayers)
        sublayer->setDevicePixelRatio(ratio);
}

void KXCoreViewLayer::setTransform(const QMatrix4x4& transform)
{
    if (transform != mTransform)
        mLayerChanged = true;
    mTransform = transform;
    if (mContext)
        mContext->setTransform(transform);
}

void KXCoreViewLayer::setBackgroundColor(const QColor& color)
{
    if (color != mBackgroundColor)
        mLayerChanged = true;
    mBackgroundColor = color;
    for (const auto& sublayer : mSublayers)
        sublayer->setBackgroundColor(color);
}

void KXCoreViewLayer::setRenderImage(KXCoreImage* image)
{
    // Images are compared by pointer: new pixels in the same image object don't raise the flag.
    if (image != mRenderImage.get())
        mLayerChanged = true;
    mRenderImage = KXRetain(image);
}

void KXCoreViewLayer::setOverlayImage(KXCoreImage* image)
{
    if (image != mOverlayImage.get())
        mLayerChanged = true;
    mOverlayImage = KXRetain(image);
}

void KXCoreViewLayer::setRenderImageMag(float mag)
{
    if (mag != mRenderImageMag)
        mLayerChanged = true;
    mRenderImageMag = mag;
}

void KXCoreViewLayer::setOverlayImageMag(float mag)
{
    if (mag != mOverlayImageMag)
        mLayerChanged = true;
    mOverlayImageMag = mag;
    // The widget keeps its own copy for paintEvent, and a repaint has to be asked for with
    // update().
    if (mWidget)
        mWidget->setMagnification(mag);
}

void KXCoreViewLayer::setDefaultImageMag(float mag)
{
    if (mag != mRenderImageMag || mag != mOverlayImageMag)
        mLayerChanged = true;
    mRenderImageMag = mag;
    mOverlayImageMag = mag;
    if (mWidget)
        mWidget->setMagnification(mag);
}

void KXCoreViewLayer::setRenderImageROI(_KXRectF roi)
{
    if (!KXRectFEqual(roi, mRenderImageROI))
        mLayerChanged = true;
    mRenderImageROI = roi;
}

void KXCoreViewLayer::setOverlayImageROI(_KXRectF roi)
{
    if (!KXRectFEqual(roi, mOverlayImageROI))
        mLayerChanged = true;
    mOverlayImageROI = roi;
    if (mWidget)
        mWidget->setROI(roi);
}

void KXCoreViewLayer::setDefaultImageROI(_KXRectF roi)
{
    // Goes through the virtual setters, so a subclass that overrides one of them also sees a
    // default ROI.
    setRenderImageROI(roi);
    setOverlayImageROI(roi);
}

void KXCoreViewLayer::clearRingBuffers()
{
    if (mRenderRingBuffer)
        mRenderRingBuffer->clear();
    if (mOverlayRingBuffer)
        mOverlayRingBuffer->clear();
    for (const auto& sublayer : mSublayers)
        sublayer->clearRingBuffers();
}

void KXCoreViewLayer::releaseGPUResources()
{
    for (const auto& sublayer : mSublayers)
        sublayer->releaseGPUResources();
    if (mContext) {
        // The running image is cancelled before the assets and the destination texture are
        // dropped. The context, the layer's images and the ring buffer objects stay; only the
        // buffers' contents go.
        mContext->cancelImage();
        mContext->clearAssets();
        mContext->releaseDestinationTexture();
    }
    if (mRenderRingBuffer)
        mRenderRingBuffer->clear();
    if (mOverlayRingBuffer)
        mOverlayRingBuffer->clear();
}

void KXCoreViewLayer::clearLayerBuffers(bool release)
{
    for (const auto& sublayer : mSublayers)
        sublayer->clearLayerBuffers(release);
    if (release)
        releaseGPUResources();
    else if (mContext)
        mContext->cancelImage();
    // Written directly, so neither the widget nor the changed flag hears of the reset. While the
    // magnification is 0, localToWorld100 leaves out its zoom.
    mRenderImageMag = 0;
    mOverlayImageMag = 0;
    mRenderImageROI = {};
    mOverlayImageROI = {};
    if (std::exchange(mOverlayImage, {}))
        mLayerChanged = true;
    if (std::exchange(mRenderImage, {}))
        mLayerChanged = true;
}

void KXCoreViewLayer::setVisible(bool visible)
{
    if (visible == mVisible)
        return;
    mLayerChanged = true;
    mVisible = visible;
    if (mWidget)
        mWidget->setVisible(visible);
    // This also reaches the sublayers, whose own visible flags stay as they are.
    if (!visible)
        releaseGPUResources();
}

void KXCoreViewLayer::onUpdateOverlayImage(KXCoreImage* image)
{
    if (mUpdateOverlayImageCB)
        mUpdateOverlayImageCB(image);
    else
        setOverlayImage(image);
}

int KXCoreViewLayer::addSublayer(KXCoreViewLayer* sublayer)
{
    KX_REQUIRE(sublayer && sublayer != this, kKXErrBadParam);
    for (const auto& existing : mSublayers) {
        // Adding a sublayer twice succeeds and leaves its place and settings alone.
        if (existing.get() == sublayer)
            return kKXNoError;
    }
    // A failure returns before the insertion, so the list is unchanged. Without a context the
    // sublayer is added but not initialized here.
    if (mContext)
        KX_TRY(sublayer->initialize(mContext->renderContext()));
    sublayer->setParentView(mParentView);
    sublayer->setDevicePixelRatio(mDevicePixelRatio);
    sublayer->setBackgroundColor(mBackgroundColor);
    // Inserts by ascending weight, equal weights in the order added: with 0, 5 and 5 present, a 3
    // goes after the 0 and another 5 to the end. The weight is read only here, so setWeight on a
    // sublayer already in the list doesn't move it.
    auto place = std::find_if(mSublayers.begin(), mSublayers.end(),
                              [&](const auto& existing) { return existing->weight() > sublayer->weight(); });
    mSublayers.insert(place, KXRetain(sublayer));
    mLayerChanged = true;
    return kKXNoError;
}

void KXCoreViewLayer::removeSublayer(KXCoreViewLayer* sublayer)
{
    auto found = std::find_if(mSublayers.begin(), mSublayers.end(),
                              [&](const auto& existing) { return existing.get() == sublayer; });
    if (found == mSublayers.end())
        return;
    mSublayers.erase(found);
    mLayerChanged = true;
}

std::vector<KXSharedPtrCpp<KXCoreViewLayer>> KXCoreViewLayer::enabledSubLayers() const
{
    // A snapshot with its own references: a handler that adds or removes sublayers during dispatch
    // neither upsets the loop nor frees a layer still to be called. Visibility and
    // sublayersEnabled() aren't looked at.
    std::vector<KXSharedPtrCpp<KXCoreViewLayer>> enabled;
    for (const auto& sublayer : mSublayers) {
        if (sublayer->enabled())
            enabled.push_back(sublayer);
    }
    return enabled;
}

KXCoreViewLayer* KXCoreViewLayer::sublayerWithRenderID(const QString& renderID) const
{
    for (const auto& sublayer : mSublayers) {
        if (sublayer->renderID() == renderID)
            return sublayer.get();
    }
    return nullptr;
}

void KXCoreViewLayer::setUpdateOverlayPainterCB(KXCoreViewLayerWidget::PainterCB callback)
{
    // An empty callback makes no widget, and it leaves an existing one in place, where paintEvent
    // then draws nothing.
    if (!mWidget && !callback)
        return;
    if (!mWidget) {
        mWidget = new KXCoreViewLayerWidget;
        mWidget->setVisible(mVisible);
    }
    mWidget->setPainterCB(std::move(callback));
}

void KXCoreViewLayer::update()
{
    if (mWidget)
        mWidget->update();
}

// The call through the member pointer is virtual, so a tool layer's override runs, and its call to
// the base version reaches that layer's own callback and sublayers. Each enabled sublayer gets the
// event, even if an earlier handler accepted it.
template <typename Event, typename Method>
void KXCoreViewLayer::dispatch(const EventCB<Event>& callback, Event* event, Method method)
{
    if (callback)
        callback(event);
    for (const auto& sublayer : enabledSubLayers())
        (sublayer.get()->*method)(event);
}

void KXCoreViewLayer::mousePressEvent(QMouseEvent* event)
{
    dispatch(mMouseCB, event, &KXCoreViewLayer::mousePressEvent);
}

void KXCoreViewLayer::mouseMoveEvent(QMouseEvent* event)
{
    dispatch(mMouseCB, event, &KXCoreViewLayer::mouseMoveEvent);
}

void KXCoreViewLayer::mouseReleaseEvent(QMouseEvent* event)
{
    dispatch(mMouseCB, event, &KXCoreViewLayer::mouseReleaseEvent);
}

void KXCoreViewLayer::mouseDoubleClickEvent(QMouseEvent* event)
{
    dispatch(mMouseCB, event, &KXCoreViewLayer::mouseDoubleClickEvent);
}

void KXCoreViewLayer::keyPressEvent(QKeyEvent* event)
{
    // Any other key pressed while the space bar is held clears the flag, as does the release of
    // any key.
    mSpaceKeyDown = event && event->key() == Qt::Key_Space;
    dispatch(mKeyCB, event, &KXCoreViewLayer::keyPressEvent);
}

void KXCoreViewLayer::keyReleaseEvent(QKeyEvent* event)
{
    mSpaceKeyDown = false;
    dispatch(mKeyCB, event, &KXCoreViewLayer::keyReleaseEvent);
}

void KXCoreViewLayer::tabletPressEvent(QTabletEvent* event)
{
    dispatch(mTabletCB, event, &KXCoreViewLayer::tabletPressEvent);
}

void KXCoreViewLayer::tabletMoveEvent(QTabletEvent* event)
{
    dispatch(mTabletCB, event, &KXCoreViewLayer::tabletMoveEvent);
}

void KXCoreViewLayer::tabletReleaseEvent(QTabletEvent* event)
{
    dispatch(mTabletCB, event, &KXCoreViewLayer::tabletReleaseEvent);
}

void KXCoreViewLayer::wheelEvent(QWheelEvent* event)
{
    dispatch(mWheelCB, event, &KXCoreViewLayer::wheelEvent);
}

void KXCoreViewLayer::touchEvent(QPointerEvent* event)
{
    dispatch(mTouchCB, event, &KXCoreViewLayer::touchEvent);
}

void KXCoreViewLayer::enterEvent(QEvent* event)
{
    dispatch(mEnterCB, event, &KXCoreViewLayer::enterEvent);
}

void KXCoreViewLayer::leaveEvent(QEvent* event)
{
    dispatch(mLeaveCB, event, &KXCoreViewLayer::leaveEvent);
}

void KXCoreViewLayer::contextMenuRequested(QPoint& point)
{
    if (mContextMenuCB)
        mContextMenuCB(point);
    // The point is passed by reference, so a change made by one callback is what the next one
    // sees.
    for (const auto& sublayer : enabledSubLayers())
        sublayer->contextMenuRequested(point);
}

_KXPointF KXCoreViewLayer::localToWorld(_KXPointF p) const
{
    // With the frame at 20 and the ROI at 300, local 50 is world 330; worldToLocal goes back the
    // same way.
    return {p.x - mFrame.x + mOverlayImageROI.x, p.y - mFrame.y + mOverlayImageROI.y};
}

_KXRectF KXCoreViewLayer::localToWorld(_KXRectF r) const
{
    const _KXPointF origin = localToWorld(_KXPointF {r.x, r.y});
    return {origin.x, origin.y, r.width, r.height};
}

_KXPointF KXCoreViewLayer::worldToLocal(_KXPointF p) const
{
    return {p.x - mOverlayImageROI.x + mFrame.x, p.y - mOverlayImageROI.y + mFrame.y};
}

_KXRectF KXCoreViewLayer::worldToLocal(_KXRectF r) const
{
    const _KXPointF origin = worldToLocal(_KXPointF {r.x, r.y});
    return {origin.x, origin.y, r.width, r.height};
}

_KXPointF KXCoreViewLayer::localToWorld100(_KXPointF p) const
{
    // At a magnification of 0.5 world 330 becomes 660. Above 1 the world is already at 100 %,
    // since pointToPix(QPointF) takes out the extra enlargement. A magnification of 0, as
    // clearLayerBuffers leaves it, skips the zoom.
    const float from = std::min(mOverlayImageMag, 1.0f);
    return from > 0 ? KXPointFZoom(localToWorld(p), from, 1.0f) : localToWorld(p);
}

_KXRectF KXCoreViewLayer::localToWorld100(_KXRectF r) const
{
    const float from = std::min(mOverlayImageMag, 1.0f);
    return from > 0 ? KXRectFZoom(localToWorld(r), from, 1.0f) : localToWorld(r);
}

_KXPointF KXCoreViewLayer::pixToPoint(_KXPointF p) const
{
    // At a ratio of 2, device pixel 300 is point 150; the ratio has to be non-zero.
    return {p.x / mDevicePixelRatio, p.y / mDevicePixelRatio};
}

_KXRectF KXCoreViewLayer::pixToPoint(_KXRectF r) const
{
    const float k = mDevicePixelRatio;
    return {r.x / k, r.y / k, r.width / k, r.height / k};
}

_KXPointF KXCoreViewLayer::pointToPix(_KXPointF p) const
{
    return {p.x * mDevicePixelRatio, p.y * mDevicePixelRatio};
}

_KXRectF KXCoreViewLayer::pointToPix(_KXRectF r) const
{
    const float k = mDevicePixelRatio;
    return {r.x * k, r.y * k, r.width * k, r.height * k};
}

_KXPointF KXCoreViewLayer::pointToPix(QPointF point) const
{
    // At a magnification of 2 and a ratio of 2, widget point 100 shows image point 50, which is
    // device pixel 100 of the unmagnified layer.
    if (mOverlayImageMag > 1)
        point /= mOverlayImageMag;
    return pointToPix(_KXPointF {float(point.x()), float(point.y())});
}

_KXRectF KXCoreViewLayer::pointToPix(QRectF rect) const
{
    _KXRectF r {float(rect.x()), float(rect.y()), float(rect.width()), float(rect.height())};
    if (mOverlayImageMag > 1)
        r = KXRectFScaleD(r, 1.0 / mOverlayImageMag);
    return pointToPix(r);
}
