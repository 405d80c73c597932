#pragma once

#include "Common/KXCoreImage/Engine/KXCoreRenderJob.h"
#include "Common/KXCoreImage/View/KXCoreViewDelegate.h"
#include "Common/KXCoreImage/View/KXCoreViewMaskPreview.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QColor>
#include <QObject>
#include <QString>

class KXConfig;
class KXCoreImage;
class KXCoreStackCreateImageParams;
class KXCoreStackSoftProof;
class KXCoreView;
class KXCoreViewDataProvider;
class KXCoreViewDisplayColor;
class KXCoreViewLayer;
class KXCoreViewSmoothZoomLayer;

/// The request record of an image update.
class KXCoreViewUpdateInfo : public CBaseCore {
public:
    bool isAsync = true;
    KXCoreRenderJob::Callback didCompleteJobCallback;
    KXCoreRenderJob::Callback didDropJobCallback;
    int64_t userTag = 0;
    bool skipDisplay = false; ///< The layer gets its image, but no display is requested.
    uint32_t priority = 0;
};

/// How a canvas shows the photo: whole, or split into before and after.
enum KXPreviewDisplayMode : uint32_t {
    kKXPreviewDisplayModeSingle = 'dSin',
    kKXPreviewDisplayModeSplit = 'dSpH',
};

/// The owner of one canvas. It keeps the magnification and centre of the view, turns them into image requests to its
/// data provider (the document controller), gives the images to the canvas's default layer and asks the canvas for a
/// display. It is the canvas's delegate while activated, and passes the input on to the canvas's layers.
///
/// Relative image coordinates (RI) run from (0, 0) to (1, 1) over the provider's filtered image rectangle; world
/// coordinates at magnification m are pixels of that rectangle scaled by m. GUI thread only.
class KXCoreViewController : public QObject, public KXCoreViewDelegate, public CBaseCore {
    Q_OBJECT

public:
    explicit KXCoreViewController(const QString& renderID);
    KXCoreViewController();
    ~KXCoreViewController() override;

    static void loadConfig(KXConfig* config);
    static inline bool sTraceViewROI = false;
    static inline bool sTraceDynamicQualityRate = false;
    static inline int sDynamicQualityTargetFPS = 5;

    virtual void setDataProvider(KXCoreViewDataProvider* provider, bool flag = false);
    virtual void setView(KXCoreView* view);
    KXCoreViewDataProvider* dataProvider() const { return mDataProvider.get(); }
    KXCoreView* view() const { return mView.get(); }
    virtual void setNeedsDisplay(bool isAsync);
    /// -1 without a canvas, a default layer or a view rectangle; 1002 when no image could be made.
    virtual int setNeedsImage(KXCoreViewUpdateInfo* info);
    virtual int activate(bool isAsync);
    virtual int activate() { return activate(false); }
    virtual void deactivate();
    bool isActivated() const { return mActivated; }
    int fillInCreateImageParams(KXCoreStackCreateImageParams& params);

    void setRenderID(const QString& renderID) { mRenderID = renderID; }
    QString renderID() const { return mRenderID; }
    virtual void setDisplayProfileName(const QString& name);
    QString displayProfileName() const { return mDisplayProfileName; }
    void setApplyDisplayProfile(bool apply) { mApplyDisplayProfile = apply; }
    void setSoftProof(KXCoreStackSoftProof* softProof);
    void setMaskPreview(const KXCoreViewMaskPreview& preview) { mMaskPreview = preview; }
    const KXCoreViewMaskPreview& maskPreview() const { return mMaskPreview; }
    void setShowMask(bool show) { mShowMask = show; }
    bool isShowingMask() const { return mShowMask; }
    void setShowMaskWhileInteracting(bool show) { mShowMaskWhileInteracting = show; }
    void setShowPreview(bool show) { mShowPreview = show; }
    bool isShowPreview() const { return mShowPreview; }
    void enableFitMagClamp(bool enable) { mFitMagClamp = enable; }
    bool isFitMagClampEnabled() const { return mFitMagClamp; }
    void enableFastPanning(bool enable) { mFastPanning = enable; }
    bool isFastPanningEnabled() const { return mFastPanning; }
    void enableFastPreview(bool enable) { mFastPreview = enable; }
    bool isFastPreviewEnabled() const { return mFastPreview; }
    virtual QColor backgroundColor() const { return mBackgroundColor; }
    QColor resolvedBackgroundColor() const;
    float currentQualityRate() const { return mCurrentQualityRate; }

    void setAllowSleep(bool allow);
    void setHeartbeatEnabled(bool enabled);
    void setTabletEventsEnabled(bool enabled);
    void setVideoCardStrength(float strength);
    void onComputerSleep();
    void onComputerWake();
    void shutdown();
    void clearViewContents();

    virtual _KXRectF filteredImageRectAt100();
    virtual bool imageLoaded();

    // Zoom and pan.
    virtual float calcFitMag();
    static float fitScaleModifier() { return 0.99f; }
    _KXSizeF calcMaxViewSize() const;
    float screenMag() { return mViewMag > 0 ? mViewMag : calcFitMag(); }
    float viewMag() const { return mViewMag; }
    void setViewMag(float mag) { mViewMag = mag; }
    _KXPointF viewCenterRI() const { return mViewCenterRI; }
    void setViewCenterRI(_KXPointF center);
    _KXRectF viewROIAtMagAndCenter(float mag, _KXPointF centerRI);
    _KXRectF viewROI() { return viewROIAtMagAndCenter(screenMag(), mViewCenterRI); }
    _KXRectF fitViewROI() { return viewROIAtMagAndCenter(calcFitMag(), {0.5f, 0.5f}); }
    _KXRectF riRectForROI();
    void setViewROI(_KXRectF rect);
    _KXPointF riToWorld(_KXPointF ri, float mag);
    _KXPointF worldToRI(_KXPointF world, float mag);
    _KXPointF localToWorld(_KXPointF local, float mag);
    _KXPointF worldToLocal(_KXPointF world, float mag);
    _KXPointF calcZoomCenterRIFromFixedPointRI(_KXPointF fixedRI, float fromMag, float toMag) const;
    virtual void zoomToMag(float mag, bool animate);
    void zoomToMag(float mag, KXCoreViewUpdateInfo* info);
    void zoomToMagOrFit(float mag, bool animate);
    void zoomToFit(bool animate);
    void zoomIn(bool animate);
    void zoomOut(bool animate);
    float minimumZoomMag();
    float maximumZoomMag();
    void panBy(float dx, float dy);
    /// An animated zoom through the smooth-zoom layer; false when it zoomed at once.
    bool smoothZoomToMag(float mag);
    KXCoreViewSmoothZoomLayer* smoothZoomLayer() const { return mSmoothZoomLayer.get(); }

    // The canvas's delegate.
    void viewWillResize(float width, float height) override;
    void viewDidResize(float width, float height) override;
    void viewDidHide() override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void tabletPressEvent(QTabletEvent* event) override;
    void tabletMoveEvent(QTabletEvent* event) override;
    void tabletReleaseEvent(QTabletEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void touchEvent(QPointerEvent* event) override;
    void devicePixelRatioChanged() override;
    void enterToolbar() override;
    void leaveToolbar() override;
    void contextMenuRequested(QPoint& point) override;

signals:
    void enterEventSignal(QEvent* event);
    void leaveEventSignal(QEvent* event);
    void mousePressEventSignal(QMouseEvent* mouseEvent);
    void mouseReleaseEventSignal(QMouseEvent* mouseEvent);
    void mouseMoveEventSignal(QMouseEvent* mouseEvent);
    void keyPressEventSignal(QKeyEvent* keyEvent);
    void keyReleaseEventSignal(QKeyEvent* keyEvent);
    void wheelEventSignal(QWheelEvent* wheelEvent);
    void roiChangedRI(_KXRectF inRectRI);
    void viewCenterChangedRI(_KXPointF inPointRI);
    void zoomMagChangedSignal(float inNewMag);
    void viewWillResizeSignal(int inWidth, int inHeight);
    void viewDidResizeSignal(int inWidth, int inHeight);
    void enterToolbarSignal();
    void leaveToolbarSignal();

public slots:
    void panToWorld(_KXPointF inOrigin);
    void panToRI(_KXPointF inOrigin);
    void setBackgroundColor(QColor inColor);

protected:
    float calcFitMag(const _KXRectF& rect) const;
    /// The interaction quality rate of a request at the magnification, 1 to 8.
    float calcCurrentRate(float mag) const;
    int setNeedsImageForLayer(KXCoreViewUpdateInfo* info, KXCoreViewLayer* layer);
    KXSharedPtrCpp<KXCoreImage> createImageFromDatasource(_KXRectF rect, float mag, float rate,
                                                          const QString& renderID);
    void setImageTypeFromViewState(KXCoreStackCreateImageParams& params);
    void zoomToMagForLayer(KXCoreViewLayer* layer, float mag);
    /// The layer's image ROI for a view ROI, and back.
    void applyLayerROI(KXCoreViewLayer* layer, _KXRectF roi) const;
    _KXRectF layerToViewROI(KXCoreViewLayer* layer) const;
    _KXSizeF canvasPixelSize() const;
    void emitROIChangedRI();
    void emitZoomMagChanged();

private:
    KXSharedPtrCpp<KXCoreViewDataProvider> mDataProvider;
    KXSharedPtrCpp<KXCoreView> mView;
    float mViewMag = 0;
    _KXPointF mViewCenterRI {0.5f, 0.5f};
    KXPreviewDisplayMode mDisplayMode = kKXPreviewDisplayModeSingle;
    KXCoreViewMaskPreview mMaskPreview;
    bool mShowMask = false;
    bool mShowMaskWhileInteracting = false;
    bool mShowPreview = true;
    bool mFitMagClamp = true;
    QString mRenderID;
    QColor mBackgroundColor;
    bool mFastPanning = true;
    bool mFastPreview = true;
    KXSharedPtrC<KXCoreStackSoftProof> mSoftProof;
    float mCurrentQualityRate = 1;
    bool mApplyDisplayProfile = true;
    QString mDisplayProfileName;
    bool mDynamicQualityEnabled = false;
    bool mMouseDown = false;
    bool mTabletDown = false;
    bool mActivated = false;
    KXSharedPtrCpp<KXCoreViewSmoothZoomLayer> mSmoothZoomLayer;
    KXSharedPtrCpp<KXCoreViewDisplayColor> mDisplayColor; ///< Made on the first request.
};
