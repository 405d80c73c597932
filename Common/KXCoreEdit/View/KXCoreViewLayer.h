#pragma once

#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayLayer.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QColor>
#include <QMatrix4x4>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class KXCoreContext;
class KXCoreImage;
class KXCoreRingBuffer;
class KXCoreView;
class KXGPUContext;
class QEvent;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QPointerEvent;
class QTabletEvent;
class QWheelEvent;

/// The transparent widget over the canvas on which a layer paints with `QPainter`, in the coordinates of its overlay
/// image. GUI thread only.
class KXCoreViewLayerWidget : public QWidget {
public:
    using PainterCB = std::function<void(QPainter*)>;

    explicit KXCoreViewLayerWidget(QWidget* parent = nullptr);
    ~KXCoreViewLayerWidget() override;

    void setPainterCB(PainterCB callback) { mPainterCB = std::move(callback); }
    bool hasPainterCB() const { return bool(mPainterCB); }
    void setROI(_KXRectF roi) { mROI = roi; }
    void setDevicePixelRatio(float ratio) { mDevicePixelRatio = ratio; }
    void setMagnification(float mag) { mMagnification = mag; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PainterCB mPainterCB;
    _KXRectF mROI {};
    float mDevicePixelRatio = 1;
    float mMagnification = 1;
};

/// One rectangle of the canvas: an image that the staged renderer draws, and the tool overlays stacked on it as
/// sublayers, which compose their overlay onto the parent's image or paint through an overlay widget. Its ring buffers
/// bring the finished textures back from the renderer. It passes input events to its owner's callbacks and to its
/// enabled sublayers.
///
/// Local coordinates are the view's device pixels (those of `frame`); world coordinates are those of the overlay image
/// at its magnification, whose visible part is `overlayImageROI`. GUI thread only; the ring buffers lock themselves.
class KXCoreViewLayer : public CBaseCore, public virtual IKXCoreOverlayLayer {
public:
    template <typename Event>
    using EventCB = std::function<void(Event*)>;
    using ContextMenuCB = std::function<void(QPoint&)>;

    KXCoreViewLayer();
    ~KXCoreViewLayer() override;

    virtual void clearLayerBuffers(bool release);

    virtual void mousePressEvent(QMouseEvent* event);
    virtual void mouseMoveEvent(QMouseEvent* event);
    virtual void mouseReleaseEvent(QMouseEvent* event);
    virtual void mouseDoubleClickEvent(QMouseEvent* event);
    virtual void keyPressEvent(QKeyEvent* event);
    virtual void keyReleaseEvent(QKeyEvent* event);
    virtual void tabletPressEvent(QTabletEvent* event);
    virtual void tabletMoveEvent(QTabletEvent* event);
    virtual void tabletReleaseEvent(QTabletEvent* event);
    virtual void wheelEvent(QWheelEvent* event);
    virtual void touchEvent(QPointerEvent* event);
    virtual void enterEvent(QEvent* event);
    virtual void leaveEvent(QEvent* event);
    virtual void contextMenuRequested(QPoint& point);
    /// Composes this layer's overlay onto `image`: the callback when one is set, else the image as it is.
    virtual void onUpdateOverlayImage(KXCoreImage* image);
    virtual void setRenderImageROI(_KXRectF roi);
    virtual void setOverlayImageROI(_KXRectF roi);
    virtual void setEnabled(bool enabled) { mEnabled = enabled; }
    virtual bool enabled() const { return mEnabled; }
    /// Hiding a visible layer releases its GPU resources.
    virtual void setVisible(bool visible);
    virtual bool visible() const { return mVisible; }

    /// Makes the layer's image context, once.
    int initialize(KXGPUContext* context);
    void setParentView(KXCoreView* view) { mParentView = view; }
    KXCoreView* parentView() const { return mParentView; }
    void setParentName(const QString& name);
    QString parentName() const { return mParentName; }
    void setRenderID(const QString& renderID);
    QString renderID() const { return mRenderID; }
    /// The render ID made safe for a file name.
    QString renderIDFileName() const;

    void setFrame(_KXRectF frame);
    _KXRectF frame() const override { return mFrame; }
    _KXRectF bounds() const { return {0, 0, mFrame.width, mFrame.height}; }
    void setDevicePixelRatio(float ratio);
    float devicePixelRatio() const override { return mDevicePixelRatio; }
    void setTransform(const QMatrix4x4& transform);
    const QMatrix4x4& transform() const { return mTransform; }

    void setRenderImage(KXCoreImage* image);
    KXCoreImage* renderImage() const { return mRenderImage.get(); }
    void setOverlayImage(KXCoreImage* image);
    KXCoreImage* overlayImage() const { return mOverlayImage.get(); }
    void setRenderImageMag(float mag);
    float renderImageMag() const { return mRenderImageMag; }
    void setOverlayImageMag(float mag);
    float overlayImageMag() const override { return mOverlayImageMag; }
    _KXRectF renderImageROI() const { return mRenderImageROI; }
    _KXRectF overlayImageROI() const override { return mOverlayImageROI; }
    void setDefaultImageMag(float mag);
    void setDefaultImageROI(_KXRectF roi);
    /// Made on first use; only for an initialized layer (null before).
    KXCoreRingBuffer* renderRingBuffer();
    KXCoreRingBuffer* overlayRingBuffer();
    void clearRingBuffers();
    void releaseGPUResources();
    KXCoreContext* context() const { return mContext.get(); }

    int addSublayer(KXCoreViewLayer* sublayer);
    void removeSublayer(KXCoreViewLayer* sublayer);
    const std::vector<KXSharedPtrCpp<KXCoreViewLayer>>& sublayers() const { return mSublayers; }
    std::vector<KXSharedPtrCpp<KXCoreViewLayer>> enabledSubLayers() const;
    KXCoreViewLayer* sublayerWithRenderID(const QString& renderID) const;
    void setWeight(int32_t weight) { mWeight = weight; }
    int32_t weight() const { return mWeight; }
    void setSublayersEnabled(bool enabled) { mSublayersEnabled = enabled; }
    bool sublayersEnabled() const { return mSublayersEnabled; }

    void setPainterEnabled(bool enabled) { mPainterEnabled = enabled; }
    bool painterEnabled() const { return mPainterEnabled; }
    void setSmoothZoom(bool smoothZoom) { mSmoothZoom = smoothZoom; }
    bool smoothZoom() const { return mSmoothZoom; }
    void setLayerChanged(bool changed) { mLayerChanged = changed; }
    bool layerChanged() const { return mLayerChanged; }
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return mBackgroundColor; }
    void setUserData(CBaseCore* data) { mUserData = KXRetain(data); }
    CBaseCore* userData() const { return mUserData.get(); }

    void setMouseCB(EventCB<QMouseEvent> callback) { mMouseCB = std::move(callback); }
    void setKeyCB(EventCB<QKeyEvent> callback) { mKeyCB = std::move(callback); }
    void setTabletCB(EventCB<QTabletEvent> callback) { mTabletCB = std::move(callback); }
    void setWheelCB(EventCB<QWheelEvent> callback) { mWheelCB = std::move(callback); }
    void setTouchCB(EventCB<QPointerEvent> callback) { mTouchCB = std::move(callback); }
    void setEnterCB(EventCB<QEvent> callback) { mEnterCB = std::move(callback); }
    void setLeaveCB(EventCB<QEvent> callback) { mLeaveCB = std::move(callback); }
    void setUpdateOverlayImageCB(EventCB<KXCoreImage> callback) { mUpdateOverlayImageCB = std::move(callback); }
    void setContextMenuRequestedCB(ContextMenuCB callback) { mContextMenuCB = std::move(callback); }

    /// Makes the overlay widget on the first non-empty callback. The layer owns the widget, even once the view has
    /// put it into its layout, and deletes it with itself.
    void setUpdateOverlayPainterCB(KXCoreViewLayerWidget::PainterCB callback);
    KXCoreViewLayerWidget* widget() const { return mWidget.data(); }
    /// Repaints the overlay widget.
    void update();

    _KXPointF localToWorld(_KXPointF point) const;
    _KXRectF localToWorld(_KXRectF rect) const;
    _KXPointF worldToLocal(_KXPointF point) const override;
    _KXRectF worldToLocal(_KXRectF rect) const;
    /// The world position at 100 %.
    _KXPointF localToWorld100(_KXPointF point) const;
    _KXRectF localToWorld100(_KXRectF rect) const;
    _KXPointF pixToPoint(_KXPointF point) const;
    _KXRectF pixToPoint(_KXRectF rect) const;
    _KXPointF pointToPix(_KXPointF point) const;
    _KXRectF pointToPix(_KXRectF rect) const;
    /// Undoes a magnification above 1 first.
    _KXPointF pointToPix(QPointF point) const;
    _KXRectF pointToPix(QRectF rect) const;

protected:
    void setContext(KXCoreContext* context);

    bool mMouseDown = false; ///< Kept by the tool layers between a press and a release.
    bool mSpaceKeyDown = false;

private:
    template <typename Event, typename Method>
    void dispatch(const EventCB<Event>& callback, Event* event, Method method);
    QString ringBufferName(const QString& kind) const;
    void updateRingBufferNames();
    KXCoreRingBuffer* ringBuffer(KXSharedPtrCpp<KXCoreRingBuffer>& buffer, const char* kind);

    bool mEnabled = false;
    bool mVisible = false;
    bool mPainterEnabled = false;
    float mDevicePixelRatio = 1;
    QMatrix4x4 mTransform;
    EventCB<QMouseEvent> mMouseCB;
    EventCB<QKeyEvent> mKeyCB;
    EventCB<QTabletEvent> mTabletCB;
    EventCB<QWheelEvent> mWheelCB;
    EventCB<QPointerEvent> mTouchCB;
    EventCB<QEvent> mEnterCB;
    EventCB<QEvent> mLeaveCB;
    EventCB<KXCoreImage> mUpdateOverlayImageCB;
    ContextMenuCB mContextMenuCB;
    KXSharedPtrCpp<KXCoreImage> mOverlayImage;
    KXSharedPtrCpp<KXCoreImage> mRenderImage;
    float mRenderImageMag = 1;
    float mOverlayImageMag = 1;
    _KXRectF mRenderImageROI {};
    _KXRectF mOverlayImageROI {};
    _KXRectF mFrame {};
    KXSharedPtrCpp<KXCoreContext> mContext;
    KXSharedPtrCpp<KXCoreRingBuffer> mRenderRingBuffer;
    KXSharedPtrCpp<KXCoreRingBuffer> mOverlayRingBuffer;
    QString mRenderID;
    QString mParentName;
    std::vector<KXSharedPtrCpp<KXCoreViewLayer>> mSublayers;
    KXSharedPtrCpp<CBaseCore> mUserData;
    QColor mBackgroundColor {0, 0, 0, 1};
    bool mLayerChanged = false;
    bool mSublayersEnabled = true;
    KXCoreView* mParentView = nullptr;
    bool mSmoothZoom = false;
    int32_t mWeight = 0;
    bool mInitialized = false;
    // Guarded: the view's layout or a parent may delete the widget first.
    QPointer<KXCoreViewLayerWidget> mWidget;
};
