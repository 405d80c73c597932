#pragma once

#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"
#include "Common/KXCoreEdit/View/KXCoreViewRender2.h"
#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/Rhi/KXRhiWidget.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXStopwatch.h"

#include <QColor>
#include <QElapsedTimer>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class KXConfig;
class KXCoreFilterSourceOverCheckerboard;
class KXCoreViewDelegate;
class KXGPUContext;
class KXRhiBlitter;
class QMouseEvent;
class QStackedLayout;
class QTimer;

/// The canvas: the GPU-drawn widget on which the edited photo and the tool overlays are shown. It knows nothing of
/// documents: its delegate fills a tree of view layers with lazy images, the embedded staged renderer turns them into
/// textures, each paint composes the overlays and a transparency checkerboard onto them, and the blitter draws the
/// result. Two self-rescheduling heartbeats drive it: a paint beat that repaints, and a render beat that advances the
/// renderer a bounded number of steps; both slow to about one beat a second while the user is idle.
///
/// GUI thread only. Reference counted, and also a Qt child of its parent.
class KXCoreView : public KXRhiWidget, public CBaseCore {
    Q_OBJECT

public:
    /// One image of a frame: the image's extent, the part of it drawn, and where, in device pixels from the bottom
    /// left.
    struct FrameItem {
        _KXRectF extent;
        _KXRectF srcRect;
        _KXRectF dstRect;
        KXSharedPtrCpp<KXCoreImage> image;
    };

    /// A display request. The view consumes it: its callbacks are copied into every render job and then destroyed.
    struct SetNeedsDisplayParams {
        int64_t userTag = 0;
        bool isAsync = false; ///< Also advances the renderer and repaints at once.
        uint32_t priority = 0;
        KXCoreRenderJob::Callback didCompleteJobCallback;
        KXCoreRenderJob::Callback didDropJobCallback;
    };

    explicit KXCoreView(QWidget* parent = nullptr);
    ~KXCoreView() override;

    /// Stops the view for good.
    void shutdown();
    static void setup() {}
    static void printVersionInformation() {}
    bool isValid() const { return true; }
    void setVisible(bool visible) override;

    bool heartbeatEnabled() const { return mHeartbeatEnabled; }
    void setHeartbeatEnabled(bool enabled);
    int heartbeatFramesPerSecond();
    void setHeartbeatFramesPerSecond(int fps) { mHeartbeatFramesPerSecond = fps; }
    bool allowSleep() const { return mAllowSleep; }
    void setAllowSleep(bool allow);
    /// -1 awake, 0 stopped, 1 asleep.
    int heartbeatState() const { return mHeartbeatState; }
    void updateRender();
    void setVideoCardStrength(float strength);
    int calcRenderLoopCount() const { return std::max(1, int(mRenderLoopFactor)); }
    bool isDrawingEnabled() const { return mDrawingEnabled; }
    void setDrawingEnabled(bool enabled) { mDrawingEnabled = enabled; }
    void setNeedsDisplay(bool isAsync);
    void setNeedsDisplay(SetNeedsDisplayParams params);
    float averagePaintLoopTimeMilliseconds() const;
    float averageGPURenderTimeMilliseconds() const { return mRender.averageRenderGPUTimeMilliseconds(); }
    float averageJobRenderTimeMilliseconds() const { return mRender.averageRenderJobTimeMilliseconds(); }
    float renderFrameRate() const { return mRenderFrameRate; }
    float paintFrameRate() const { return mPaintFrameRate; }
    KXCoreViewRender2& renderer() { return mRender; }
    /// When the last render job of a layer was queued.
    KXStopwatch::Stamp lastRenderSubmitTime() const { return mLastRenderSubmitTime; }

    int addLayer(KXCoreViewLayer* layer);
    void removeLayer(KXCoreViewLayer* layer);
    void addSubLayer(KXCoreViewLayer* layer, const QString& renderID);
    const std::vector<KXSharedPtrCpp<KXCoreViewLayer>>& layers() const { return mLayers; }
    KXCoreViewLayer* defaultLayer() const { return mDefaultLayer.get(); }
    void clearLayers();
    void bigHammerClear() { clearLayers(); }
    void clearAll();

    QColor backgroundColor() const { return mBackgroundColor; }
    void setBackgroundColor(const QColor& color);
    bool smoothZoom() const { return mSmoothZoom; }
    void setSmoothZoom(bool smoothZoom) { mSmoothZoom = smoothZoom; }
    KXCoreFilterPath filterPath() const { return mFilterPath; }
    void setFilterPath(KXCoreFilterPath path) { mFilterPath = path; }
    bool shouldCollectTimingData() const { return mShouldCollectTimingData; }
    void setShouldCollectTimingData(bool collect) { mShouldCollectTimingData = collect; }
    int currentFrameJobID() const { return mCurrentFrameJobID; }
    void setCurrentFrameJobID(int jobID) { mCurrentFrameJobID = jobID; }
    _KXSizeF viewSize() const { return mViewSize; }
    _KXPointF translate() const { return mTranslate; }
    /// The items of the last prepared frame.
    const std::vector<FrameItem>& currentFrame() const { return mCurrentFrame; }
    /// The view's GPU context; null until the first initialize has made it.
    KXGPUContext* gpuContext() const { return mGPUContext.get(); }

    KXCoreViewDelegate* delegate() const { return mDelegate; }
    void setDelegate(KXCoreViewDelegate* delegate);
    void uninstallDelegate() { mDelegate = nullptr; }

    bool tabletEventsEnabled() const { return mTabletEventsEnabled; }
    void setTabletEventsEnabled(bool enabled) { mTabletEventsEnabled = enabled; }
    void setInToolbar(bool inToolbar) { mInToolbar = inToolbar; }
    void enterToolbar();
    void leaveToolbar();
    void doTrapMouseEvents(bool trap) { mTrapMouseEvents = trap; }
    void disableContextMenu() { setContextMenuPolicy(Qt::DefaultContextMenu); }
    /// Touch points are counted and the touch and native gestures reach the delegate from now on.
    void enableGestures();
    /// A move with no button at the cursor through the view's own handler, so that hover feedback refreshes without
    /// input.
    void simulateMouseMove();

    _KXPointF pixToPoint(_KXPointF p) const;
    _KXSizeF pixToPoint(_KXSizeF s) const;
    QPointF pixToPoint(QPointF p) const;
    QPoint pixToPoint(QPoint p) const;
    _KXPointF pointToPix(_KXPointF p) const;
    _KXSizeF pointToPix(_KXSizeF s) const;
    _KXRectF pointToPix(_KXRectF r) const;
    _KXPointF pointToPix(QPointF p) const;
    QRect pointToPix(QRect r) const;

    /// Logs the layer tree; without `force` only when it changed since the last time.
    void dumpViewLayerInfo(bool force);

    static void loadConfig(KXConfig* config);

    static inline int sHeartbeatFPS = -1;
    static inline bool sTraceLayerInfo = false;
    static inline bool sDumpRenderImageTexture = false;
    static inline bool sDisableNavigator = false;
    static inline bool sTracePaintLoopTiming = false;
    static inline bool sTraceFrameRate = false;
    static inline bool sTraceFrameRateBrief = false;
    static inline bool sTraceScreenFrameImages = false;
    static inline bool sShowProgressDecal = false;
    static inline bool sShowProgressDecalAll = false;

signals:
    void aboutToCompose();
    void resized();
    void mouseMove(QMouseEvent* event);
    void mousePress(QMouseEvent* event);
    void mouseRelease(QMouseEvent* event);
    void mouseDoubleClick(QMouseEvent* event);
    void frameDraw(float value);
    void needsRedraw();

public slots:
    void cleanup() {}
    void onPaintHeartbeat();
    void onRenderHeartbeat();
    void genuineMousePressSlot();
    void genuineMouseReleaseSlot();
    void onComputerSleep();
    void onComputerWake();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void initialize(QRhiCommandBuffer* commands) override;
    void render(QRhiCommandBuffer* commands) override;

    void sleepHeartbeat();
    void stopHeartbeat();
    void wakeHeartbeat();
    bool isHeartbeatAwake() const { return mHeartbeatState == -1; }
    void updateHeartbeatState();
    double systemVSYNCRate();

    void submitNextScreenFrame();
    /// Whether the layer's frame is its picture over the checkerboard and nothing else.
    bool composesPictureAlone(const KXCoreViewLayer* layer) const;
    /// Whether the layer's overlay ring buffer already holds `image` alone over the checkerboard, so that composing it
    /// again would draw the same pixels.
    bool holdsComposedFrame(KXCoreViewLayer* layer, KXCoreImage* image, const QColor& border);
    void prepareCurrentFrame();
    /// Where the layer's composed frame `image` is drawn.
    FrameItem frameItem(const KXCoreViewLayer& layer, KXSharedPtrCpp<KXCoreImage> image) const;
    /// Whether a paint would draw the frame that the last one drew: no layer would be composed again, and every image,
    /// place, colour and size is the same. Such a beat draws nothing.
    bool frameIsOnScreen();
    /// Counts a frame towards the paint rate, which paces the render beat.
    void countPaintFrame();
    void drawCurrentFrame(QRhiCommandBuffer* commands);
    KXCoreContext* screenContext();
    KXSharedPtrCpp<KXCoreImage> applyCheckerboardToLayer(KXSharedPtrCpp<KXCoreImage> image);
    bool devicePixelRatioChanged();
    void traceScreenFrameImage(const char* stage, KXCoreViewLayer* layer, KXCoreImage* image);
    KXSharedPtrCpp<KXCoreImage> applyDebugDecal(KXCoreImage* image);
    void dumpRenderTexture(KXCoreViewLayer* layer, KXCoreImage* image);
    void clearRenderImages() { mCurrentFrame.clear(); }
    QColor resolvedBackgroundColor() const;

    bool isProcessingMousePressEvent() const { return mProcessingMousePress; }
    bool isProcessingTabletEvents() const { return mProcessingTablet; }
    bool isProcessingTouchEvents() const { return mProcessingTouch; }
    void setProcessingMousePressEvent(bool processing) { mProcessingMousePress = processing; }
    void setProcessingTabletEvents(bool processing) { mProcessingTablet = processing; }
    void setProcessingTouchEvents(bool processing) { mProcessingTouch = processing; }

private:
    bool isDisabledNavigator() const;
    void deliverPress();
    void deliverRelease();
    void armBeat(bool paint, int milliseconds);

    QTimer* mMousePressTimer = nullptr;
    std::unique_ptr<QMouseEvent> mMousePressEvent;
    QTimer* mMouseReleaseTimer = nullptr;
    std::unique_ptr<QMouseEvent> mMouseReleaseEvent;
    KXSharedPtrCpp<KXCoreContext> mScreenContext;
    _KXSizeF mViewSize {};
    _KXPointF mTranslate {};
    int32_t mPhysicalDpiX = 0;
    int32_t mPhysicalDpiY = 0;
    KXCoreFilterPath mFilterPath = kKXCoreFilterPathGPU;
    KXCoreViewDelegate* mDelegate = nullptr;
    KXSharedPtrCpp<KXCoreViewLayer> mDefaultLayer;
    std::vector<KXSharedPtrCpp<KXCoreViewLayer>> mLayers;
    int32_t mCurrentFrameJobID = 0;
    bool mProcessingMousePress = false;
    bool mProcessingTablet = false;
    bool mProcessingTouch = false;
    int32_t mTouchPointCount = 0;
    KXSharedPtrCpp<KXCoreFilterSourceOverCheckerboard> mCheckerboardFilter;
    bool mTabletEventsEnabled = false;
    QColor mBackgroundColor;
    int32_t mHeartbeatFramesPerSecond = 0;
    KXCoreViewRender2 mRender;
    KXStopwatch mPaintStopwatch;
    KXStopwatch mRenderStopwatch;
    float mPaintFrameRate = 0;
    float mRenderFrameRate = 0;
    KXRunningAverage mPaintFrameRateAverage;
    KXRunningAverage mRenderFrameRateAverage;
    uint32_t mLayerInfoHash = 0;
    bool mTrapMouseEvents = true;
    bool mNeedsFirstInitialize = true;
    int32_t mHeartbeatState = -1;
    KXStopwatch::Stamp mLastInputTime = 0;
    KXStopwatch::Stamp mLastRenderSubmitTime = 0;
    bool mShouldCollectTimingData = false;
    double mVSyncRate = -1;
    float mRenderLoopFactor = 1;
    QElapsedTimer mTabletMoveTimer;
    bool mDrawingEnabled = true;
    bool mHeartbeatEnabled = true;
    std::vector<FrameItem> mCurrentFrame;
    QColor mDrawnClearColor;
    QSize mDrawnPixels;
    qreal mDrawnDevicePixelRatio = 0;
    /// What a layer's newest composed frame in its overlay ring buffer was made of.
    struct ComposedFrame {
        KXSharedPtrCpp<KXCoreImage> source; ///< Held, so that a new picture is never taken for it.
        QColor border;
    };
    std::map<const KXCoreViewLayer*, ComposedFrame> mComposedFrames;
    bool mAllowSleep = true;
    bool mSmoothZoom = false;
    bool mNativeGesturesEnabled = false;
    bool mGesturesEnabled = false;
    std::shared_ptr<KXGPUContext> mGPUContext;
    bool mInToolbar = false;
    bool mPenDown = false;
    bool mAlive = true;
    std::unique_ptr<KXRhiBlitter> mBlitter;
    QStackedLayout* mStackedLayout = nullptr;
    // At most one pending timer per beat.
    QTimer* mPaintBeat = nullptr;
    QTimer* mRenderBeat = nullptr;
};
