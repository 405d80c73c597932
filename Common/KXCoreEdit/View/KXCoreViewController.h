#pragma once

#include "Common/KXCoreEdit/View/KXCoreViewDelegate.h"
#include "Common/KXCoreEdit/View/KXNativeGestureMgr.h"
#include "Common/KXCoreImage/Engine/KXCoreRenderJob.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreViewMaskPreview.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QString>

#include <algorithm>
#include <memory>

class KXConfig;
class KXCoreFilter;
class KXCoreFilterSplitScreen;
class KXPanGesture;
class KXPinchGesture;
class QPainter;
class QPinchGesture;
class QTimer;
class KXCoreImage;
class KXCoreStackCreateImageParams;
class KXCoreStackSoftProof;
class KXCoreView;
class KXCoreViewDataProvider;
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

/// How the canvas down-samples while the user interacts (see `calcCurrentRate`).
enum PreviewQuality : uint32_t {
    kPreviewQualityFull = 0,        ///< Never.
    kPreviewQualitySlowRenders = 1, ///< In down-sample mode, once renders take a quarter second or more.
    kPreviewQualityInteraction = 2, ///< Whenever in down-sample mode.
    kPreviewQualityAlways = 3,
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

    /// 1016 without the bundle "core_view_controller", leaving the settings as they were.
    static int loadConfig(KXConfig* config);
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
    bool applyDisplayProfile() const { return mApplyDisplayProfile; }
    void setSoftProof(KXCoreStackSoftProof* softProof);
    void setMaskPreview(const KXCoreViewMaskPreview& preview) { mMaskPreview = preview; }
    const KXCoreViewMaskPreview& maskPreview() const { return mMaskPreview; }
    void setMaskPreviewMode(KXCoreViewMaskPreviewMode mode) { mMaskPreview.setMode(mode); }
    KXCoreViewMaskPreviewMode maskPreviewMode() const { return mMaskPreview.mode(); }
    void setShowClipping(bool show) { mShowClipping = show; }
    bool isShowingClipping() const { return mShowClipping; }
    void setShowFocusPeaking(bool show) { mShowFocusPeaking = show; }
    bool isShowingFocusPeaking() const { return mShowFocusPeaking; }
    static void setLogMaskPreviewHover(bool log) { sLogMaskPreviewHover = log; }
    static inline bool sLogMaskPreviewHover = false;
    /// Has no effect: a provider is dropped only when the hidden canvas is deactivated, or with the controller.
    void clearDataProvider() {}
    void dumpViewLayerInfo();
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

    // Split screen.
    void setDisplayMode(KXPreviewDisplayMode mode);
    KXPreviewDisplayMode displayMode() const { return mDisplayMode; }
    float splitPos() const { return mSplitPos; }
    bool isSplitSeparatorHovered() const { return mSplitSeparatorHover; }
    KXCoreViewLayer* splitScreenLayer() const { return mSplitScreenLayer.get(); }

    // Colour sampling and point queries.
    /// The colour that the newest completed render shows at `p` (world coordinates), averaged over 3 x 3 pixels.
    bool sampleColorAtWorld(_KXPointF p, int& r, int& g, int& b);
    /// Whether `p` (canvas points) lies on the photo.
    bool pointInPhotoRect(const QPointF& p);

    // Preview quality.
    void setPreviewQuality(PreviewQuality quality);
    PreviewQuality previewQuality() const { return mPreviewQuality; }
    void beginDownSampleMode();
    void endDownSampleMode();
    void panStarted();
    void panFinished();
    int downSampleCount() const { return mDownSampleCount; }
    float downSampleRate() const { return mDownSampleRate; }
    void setDynamicQualityEnabled(bool enabled);
    bool isDynamicQualityEnabled() const { return mDynamicQualityEnabled; }
    void setDynamicQualityScaleHint(float hint) { mDynamicQualityScale = (1 - hint) * 8 + hint; }
    float dynamicQualityScale() const { return mDynamicQualityScale; }
    QString renderIDCurrentRate(KXCoreViewUpdateInfo* info);
    void addToolLayer(KXCoreViewLayer* layer, const char* name);
    void removeToolLayer(KXCoreViewLayer* layer);

    // Gestures and smooth zoom.
    void enableGestures();
    void smoothZoomBegin(bool gesture);
    void smoothZoomChangedMag(float mag);
    void smoothZoomChangedScale(float scale);
    void smoothZoomEnd();
    void smoothZoomToMagPoint(float mag, _KXPointF& point);
    KXNativeGestureMgr& nativeGestureMgr() { return mNativeGestureMgr; }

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
    float screenMag() { return mViewMag != 0 ? mViewMag : calcFitMag(); }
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
    void touchGestureEvent(QGestureEvent* event) override;
    void contextMenuRequested(QPoint& point) override;
    void nativeGestureEvent(QNativeGestureEvent* event) override;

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
    void disableCurrentToolSignal();
    void enableCurrentToolSignal();
    void gestureEventSignal(QGestureEvent* inEvent);
    void pinchZoomBegin();
    void pinchZoomScale(float inValue);
    void pinchZoomEnd();
    void swipeSignal(QPoint inPoint);
    void enterToolbarSignal();
    void leaveToolbarSignal();

public slots:
    void onMouseMoveWatchdogTimeout();
    void panToWorld(_KXPointF inOrigin);
    void panToRI(_KXPointF inOrigin);
    void setBackgroundColor(QColor inColor);

protected:
    float calcFitMag(const _KXRectF& rect) const;
    /// The down-sampling rate of a request at the render magnification `mag` (0 to 1), by the preview quality.
    float calcCurrentRate(float mag);
    float calcCurrentRate(KXCoreViewUpdateInfo* info);
    float calcBestDynamicRate() const { return mFastPreview ? 2.0f : 1.0f; }
    void setCurrentQualityRate(float rate) { mCurrentQualityRate = std::clamp(rate, 1.0f, 8.0f); }
    QString renderIDCurrentRate(float rate) const { return renderIDCurrentRate(mRenderID, rate); }
    static QString renderIDCurrentRate(const QString& renderID, float rate);
    void startMouseMoveWatchdog();
    KXSharedPtrCpp<KXCoreImage> createImageDataSourceClipping(KXCoreStackCreateImageParams& params);
    KXSharedPtrCpp<KXCoreImage> createImageDataSourceFocusPeaking(KXCoreStackCreateImageParams& params);
    KXSharedPtrCpp<KXCoreImage> createImageFromDatasourceMask(KXCoreStackCreateImageParams& params);
    /// The provider's image with `display` applied to it, before the provider's display conversion when its image ends
    /// in one.
    KXSharedPtrCpp<KXCoreImage> createImageBeforeDisplayConversion(KXCoreStackCreateImageParams& params,
                                                                   KXCoreFilter& display);
    /// The provider's image for the request, converted as the request says; a failure but a cancel is logged.
    int createProviderImage(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& image);
    int createImageFromDatasourceSplitScreen(KXCoreStackCreateImageParams& params,
                                             KXSharedPtrCpp<KXCoreImage>& ioImage);
    _KXRectF viewToLayerROI(_KXRectF rect, KXCoreViewLayer* layer) const;
    void panGesture(KXPanGesture* gesture);
    void pinchGesture(KXPinchGesture* gesture);
    void pinchGestureQt(QPinchGesture* gesture);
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
    /// A derived controller that wants no split layer marks it as installed before activating.
    void setSplitScreenLayerInstalled(bool installed) { mSplitScreenLayerInstalled = installed; }
    void emitViewWillResize(int width, int height);
    void emitViewDidResize(int width, int height);

private:
    void onSplitScreenMouseDown(QMouseEvent* event);
    void onSplitScreenMouseMove(QMouseEvent* event);
    void onSplitScreenMouseUp(QMouseEvent* event);
    void onSplitUpdateOverlayPainter(QPainter* painter);
    void installSplitScreenLayer();
    KXCoreViewSmoothZoomLayer* makeSmoothZoomLayer();
    void setSmoothZoomLayer(KXCoreViewSmoothZoomLayer* layer);
    void detachSmoothZoomLayer();
    /// The canvas's timing collection, which the dynamic quality would read.
    void setCollectTiming(bool collect);

    KXSharedPtrCpp<KXCoreViewDataProvider> mDataProvider;
    KXSharedPtrCpp<KXCoreView> mView;
    float mViewMag = 0;
    _KXPointF mViewCenterRI {0.5f, 0.5f};
    KXPreviewDisplayMode mDisplayMode = kKXPreviewDisplayModeSingle;
    KXCoreViewMaskPreview mMaskPreview;
    bool mShowMask = false;
    bool mShowMaskWhileInteracting = false;
    bool mShowClipping = false;
    bool mShowFocusPeaking = false;
    bool mShowPreview = true;
    bool mFitMagClamp = true;
    KXSharedPtrCpp<KXCoreFilterSplitScreen> mSplitScreenFilter; ///< Made on the first split image.
    QString mRenderID;
    QColor mBackgroundColor;
    bool mFastPanning = true;
    bool mFastPreview = true;
    KXSharedPtrC<KXCoreStackSoftProof> mSoftProof;
    float mCurrentQualityRate = 1;
    bool mApplyDisplayProfile = true;
    QString mDisplayProfileName;
    bool mDynamicQualityEnabled = false;
    float mDynamicQualityScale = 1;
    std::unique_ptr<QTimer> mMouseMoveWatchdog; ///< Single shot, 500 ms, made on first use.
    bool mMouseDown = false;
    bool mTabletDown = false;
    bool mActivated = false;
    float mSplitPos = 0.5f;
    KXSharedPtrCpp<KXCoreViewLayer> mSplitScreenLayer; ///< "Split Screen Tool", made by the first activation.
    bool mSplitScreenLayerInstalled = false;
    bool mSplitSeparatorHover = false;
    KXSharedPtrCpp<KXCoreViewSmoothZoomLayer> mSmoothZoomLayer;
    KXNativeGestureMgr mNativeGestureMgr;
    bool mSwipeSent = false;
    PreviewQuality mPreviewQuality = kPreviewQualityFull;
    int mDownSampleCount = 0;
    float mDownSampleRate = 1;
};
