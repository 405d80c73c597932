#pragma once

#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"
#include "Common/KXCoreImage/Engine/KXCoreRenderJob.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>

class KXCorePixelJob;
class KXCoreViewController;
class KXCoreViewDataProvider;

/// What the view controller tells the smooth-zoom layer of a zoom.
struct KXCoreViewSmoothZoomParams {
    KXCoreViewDataProvider* dataProvider = nullptr;
    QString renderID;
    QColor backgroundColor;
    QString displayProfileName;
    float startMag = 0;
    float fitMag = 0;
    bool gesture = false; ///< A pinch drives the zoom, not an animation.
    float targetMag = 0;  ///< 0 for the fit magnification.
    KXCoreRenderJob::Callback didCompleteCallback;
    bool hasFixedPoint = false;
    _KXPointF fixedPoint {}; ///< In the controller's relative image coordinates.
};

/// Shows a zoom of the canvas while it happens, before the render at the new magnification exists: zooming in, the
/// last image scaled about the zoom point; zooming out, a proxy render of the whole photo at the fit scale. An animated
/// zoom takes six 16 ms steps. GUI thread only.
class KXCoreViewSmoothZoomLayer : public QObject, public KXCoreViewLayer {
    Q_OBJECT

public:
    KXCoreViewSmoothZoomLayer();
    ~KXCoreViewSmoothZoomLayer() override;

    /// 1006 without a controller.
    int zoomStart(KXCoreViewController* controller, const KXCoreViewSmoothZoomParams& params);
    /// True when an animation was started; otherwise the controller has zoomed at once.
    bool zoomToMag(KXCoreViewController* controller, const KXCoreViewSmoothZoomParams& params);
    void zoomUpdateScale(float scale, float unused = 0);
    void zoomUpdateMag(float mag);
    void zoomEnd();
    void deactivate();
    void onUpdateOverlayImage(KXCoreImage* image) override;

    /// Makes the zoom-out proxy on the engine thread instead of blocking the GUI thread for it: until it is there the
    /// zoom out shows the scaled last image. Off by default.
    void setAsyncProxy(bool async) { mAsyncProxy = async; }
    bool asyncProxy() const { return mAsyncProxy; }
    bool hasProxyImage() const { return bool(mProxyImage); }

    bool isZooming() const { return mZooming; }
    float currentMag() const { return mCurrentMag; }
    _KXPointF animatedCenter() const { return mAnimatedCenter; }
    static int animateStepCount() { return 6; }

signals:
    /// The asynchronous proxy job has run; delivered on the GUI thread.
    void zoomImageComplete(KXSharedPtrCpp<KXCorePixelJob> job);

private slots:
    void onZoomToAnimate();
    void onZoomImageCompelete(KXSharedPtrCpp<KXCorePixelJob> job);

private:
    int createDataProviderImage(float scale, KXSharedPtrCpp<KXCoreImage>& image);
    int makeProxyZoomImage();
    /// Queues the proxy render on the pixel creator.
    int startProxyZoomImage();
    KXSharedPtrCpp<KXCoreImage> createBackingPixels(KXCoreImage* proxy);
    KXSharedPtrCpp<KXCoreImage> transformed(KXCoreImage* image) const;
    void stopZoom();
    _KXVec4F backgroundVec() const;

    QTimer mTimer;
    KXCoreViewController* mController = nullptr; // Not held: the controller holds this layer.
    KXSharedPtrCpp<KXCoreViewDataProvider> mDataProvider;
    QString mRenderID;
    QColor mBackgroundColor;
    QString mDisplayProfileName;
    KXCoreRenderJob::Callback mDidComplete;
    bool mHasFixedPoint = false;
    _KXPointF mFixedPoint {};
    float mCurrentMag = 0;
    float mStartMag = 0;
    float mFitMag = 0;
    float mTargetMag = 0;
    float mCurrentScale = 1;
    float mTargetScale = 1;
    float mScaleStep = 0;
    int mSteps = 0;
    int mStepIndex = 0;
    _KXPointF mZoomCenter {};
    _KXPointF mZoomWorldPoint {};
    _KXPointF mAnimatedCenter {};
    _KXPointF mAnimatedCenterStep {};
    KXSharedPtrCpp<KXCoreImage> mProxyImage;
    KXSharedPtrCpp<KXCorePixelJob> mProxyJob; ///< The queued asynchronous proxy job, until it completes.
    bool mAsyncProxy = false;
    float mProxyScale = 0;
    bool mZooming = false;
};
