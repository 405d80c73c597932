/*
 * Draws layers to the screen in two stages and passes input on to a delegate. setNeedsDisplay()
 * queues a render job per visible layer, whose result lands in the layer's render ring buffer.
 * Each paint then composes the newest picture with its sublayers and a checkerboard into the
 * overlay ring buffer, collects what is there and blits it. Two self-restarting timers drive this,
 * one for painting and one for the render queue, and both slow down when nothing happens. The
 * input handlers share a few flags that keep mouse, pen and touch apart.
 */
#include "Common/KXCoreEdit/View/KXCoreView.h"
#include "Common/KXCoreEdit/View/KXTouchGesture.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreEdit/View/KXCoreViewDelegate.h"
#include "Common/KXCoreImage/Engine/KXCoreContextStatistics.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageBuilder.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Engine/KXCoreRingBuffer.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSourceOverCheckerboard.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXCoreImage/Rhi/KXRhiBlitter.h"
#include "Common/Utilities/KXQtSysInfo.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXUtils.h"

#include <QApplication>
#include <QCursor>
#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QtGui/private/qrhi_p.h>

namespace {

const QString kConfigBundle = QStringLiteral("core_view");
const QString kNavigatorName = QStringLiteral("Navigator");
// Once input and render submissions are both older than this and the render stage has nothing to
// do, updateHeartbeatState() may drop the beats to one per second.
constexpr double kIdleMilliseconds = 1000;

void logFailure(int code)
{
    if (code != kKXNoError && code != kKXErrCancelled)
        KXLogEvent(code, __FILE_NAME__, __LINE__);
}

// Stamps count nanoseconds: a difference of 2,500,000 gives 2.5.
double millisecondsSince(KXStopwatch::Stamp stamp)
{
    return double(KXStopwatch::Now() - stamp) / 1e6;
}

} // namespace

KXCoreView::KXCoreView(QWidget* parent)
    : KXRhiWidget(parent)
{
    loadConfig(KXConfig::sharedInstance());
    // The switches that loadConfig() fills are static and shared by all views, so the callback is
    // registered once per process, by the first view made.
    static bool sRegistered = false;
    if (!std::exchange(sRegistered, true))
        KXConfig::sharedInstance()->registerCallback(kConfigBundle, &KXCoreView::loadConfig);
    mBlitter = std::make_unique<KXRhiBlitter>(this);

    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        if (mDelegate) {
            QPoint copy = point;
            mDelegate->contextMenuRequested(copy);
        }
    });

    const int interval = int(float(QApplication::doubleClickInterval()));
    mMousePressTimer = new QTimer(this);
    mMousePressTimer->setObjectName(QStringLiteral("mMousePressTimer"));
    mMousePressTimer->setInterval(interval);
    mMousePressTimer->setSingleShot(true);
    connect(mMousePressTimer, &QTimer::timeout, this, &KXCoreView::genuineMousePressSlot);
    mMouseReleaseTimer = new QTimer(this);
    mMouseReleaseTimer->setObjectName(QStringLiteral("mMouseReleaseTimer"));
    mMouseReleaseTimer->setInterval(interval);
    mMouseReleaseTimer->setSingleShot(true);
    connect(mMouseReleaseTimer, &QTimer::timeout, this, &KXCoreView::genuineMouseReleaseSlot);

    // Single shot, because a beat restarts its own timer when it has run. That lets each interval
    // follow the current rate, and a beat that returns early ends its chain until something calls
    // it again.
    for (QTimer** beat : {&mPaintBeat, &mRenderBeat}) {
        *beat = new QTimer(this);
        (*beat)->setSingleShot(true);
        (*beat)->setTimerType(Qt::PreciseTimer);
    }
    connect(mPaintBeat, &QTimer::timeout, this, &KXCoreView::onPaintHeartbeat);
    connect(mRenderBeat, &QTimer::timeout, this, &KXCoreView::onRenderHeartbeat);

    mDefaultLayer = KXMakeShared<KXCoreViewLayer>();
    mDefaultLayer->setDevicePixelRatio(float(devicePixelRatio()));
    mDefaultLayer->setBackgroundColor(resolvedBackgroundColor());
    mDefaultLayer->setRenderID(QStringLiteral("Default Layer"));
    mDefaultLayer->setParentView(this);
    mLayers.push_back(mDefaultLayer);

    mStackedLayout = new QStackedLayout;
    mStackedLayout->setContentsMargins(0, 0, 0, 0);
    // StackAll shows the overlay widgets of all sublayers at once, one over the other; the
    // layout's default mode would show only the current one.
    mStackedLayout->setStackingMode(QStackedLayout::StackAll);
    setLayout(mStackedLayout);
}

KXCoreView::~KXCoreView()
{
    mPaintBeat->stop();
    mRenderBeat->stop();
    mMousePressTimer->stop();
    mMouseReleaseTimer->stop();
    // The callbacks of overlay jobs write to mComposedFrames through this view, so the renderer is
    // shut down while that map and the layers still exist. The GPU context goes last, after the
    // layers and the blitter that were given it.
    mRender.shutdown();
    clearRenderImages();
    clearLayers();
    mScreenContext.reset();
    mCheckerboardFilter.reset();
    // The layers' overlay widgets are theirs: take them out of the layout before the layers go.
    for (const auto& layer : mLayers) {
        for (const auto& sublayer : layer->sublayers()) {
            if (KXCoreViewLayerWidget* widget = sublayer->widget())
                widget->setParent(nullptr);
        }
    }
    mLayers.clear();
    mDefaultLayer.reset();
    mBlitter.reset();
    mGPUContext.reset();
}

void KXCoreView::loadConfig(KXConfig* config)
{
    if (!config)
        return;
    config->valueInt(kConfigBundle, QStringLiteral("heartbeat_frames_per_second"), sHeartbeatFPS);
    const std::pair<const char*, bool*> switches[] = {
        {"trace_frame_rate", &sTraceFrameRate},
        {"trace_frame_rate_brief", &sTraceFrameRateBrief},
        {"trace_timing_info", &sTracePaintLoopTiming},
        {"trace_layer_info", &sTraceLayerInfo},
        {"trace_screen_frame_images", &sTraceScreenFrameImages},
        {"dump_render_image_texture", &sDumpRenderImageTexture},
        {"progress_decal", &sShowProgressDecal},
        {"progress_decal_all", &sShowProgressDecalAll},
        {"disable_navigator", &sDisableNavigator},
    };
    for (auto [key, value] : switches)
        config->valueBool(kConfigBundle, QString::fromLatin1(key), *value);
}

void KXCoreView::shutdown()
{
    // With this false, setNeedsDisplay() and both beats return at once, and setHeartbeatEnabled()
    // no longer restarts the beats, so a late call cannot bring the pipeline back to life.
    mAlive = false;
    mRender.shutdown();
    mPaintBeat->stop();
    mRenderBeat->stop();
}

void KXCoreView::setVisible(bool visible)
{
    KXRhiWidget::setVisible(visible);
}

// The navigator is known by its object name alone. With the switch on it queues no jobs, composes
// and draws nothing, and its beats do not restart themselves.
bool KXCoreView::isDisabledNavigator() const
{
    return sDisableNavigator && objectName() == kNavigatorName;
}

void KXCoreView::initialize(QRhiCommandBuffer* commands)
{
    if (mNeedsFirstInitialize) {
        // Tried once: a view that gets no GPU context stays without one, and later calls only resize.
        mNeedsFirstInitialize = false;
        mRender.prepare({16, 4, 1});
        // A failure here or in the default layer returns before the beats are started below and
        // before any size is set.
        if (const int made = KXGPUDeviceMgr::defaultDevice()->makeMainThreadContext(mGPUContext)) {
            logFailure(made);
            return;
        }
        mBlitter->setGPUContext(mGPUContext.get());
        if (const int code = mDefaultLayer->initialize(mGPUContext.get())) {
            logFailure(code);
            return;
        }
        mDefaultLayer->setParentName(objectName());
        // Both stamps start at now, so the view counts as busy for its first second and the beats
        // begin at full rate.
        mLastInputTime = KXStopwatch::Now();
        mLastRenderSubmitTime = mLastInputTime;
        // These two direct calls start the timer chains; from here on each beat arms the next.
        // They come after the context has reached the blitter and the default layer, which the
        // first beats may already need.
        onRenderHeartbeat();
        onPaintHeartbeat();
    }

    // Without a render target the size comes from the widget and is scaled to device pixels: 400 x
    // 300 at a ratio of 2 gives 800 x 600.
    const QSize pixels = renderTarget() ? renderTarget()->pixelSize() : size() * devicePixelRatio();
    const float w = float(width());
    const float h = float(height());
    // Without a delegate the default layer is stretched over the whole target, in pixels. With
    // one, the layers' frames are left to the delegate, which gets the size in points.
    if (!mDelegate) {
        const _KXRectF frame = mDefaultLayer->frame();
        mDefaultLayer->setFrame({frame.x, frame.y, float(pixels.width()), float(pixels.height())});
    } else {
        mDelegate->viewWillResize(w, h);
    }
    // Set between the two delegate calls, so mViewSize is still the old size in viewWillResize()
    // and already the new one in viewDidResize(). It is in points; frameItem() scales it.
    mViewSize = {w, h};
    if (!mDelegate)
        setNeedsDisplay(false);
    else
        mDelegate->viewDidResize(w, h);
    mBlitter->initialize(this, rhi(), commands, renderTarget(), KXRhiBlitter::Context::View);
}

void KXCoreView::render(QRhiCommandBuffer* commands)
{
    if (!commands || !mHeartbeatEnabled)
        return;
    countPaintFrame();
    if (isVisible()) {
        // The order matters: first the newest pictures are queued for composing, then the overlay
        // stage gets its turn, and only then are the finished frames collected and drawn.
        // Collecting earlier would show a frame that this paint could already have replaced.
        submitNextScreenFrame();
        mRender.advanceOverlayFrame();
        prepareCurrentFrame();
        drawCurrentFrame(commands);
        for (const auto& layer : mLayers) {
            for (const auto& sublayer : layer->sublayers()) {
                if (sublayer->visible() && sublayer->painterEnabled())
                    sublayer->update();
            }
        }
        if (sTraceFrameRate) {
            const double fps = mPaintFrameRateAverage.CurrentAverage();
            const std::string bar(size_t(std::max(0, int(fps))), objectName().contains("Nav") ? '*' : '|');
            KXLogUTF8("KXCoreView::paintGL> %s frameRate:%6.2f fps %s\n", objectName().toUtf8().constData(), fps,
                      bar.c_str());
        }
        if (sTraceLayerInfo)
            dumpViewLayerInfo(false);
    }
}

// Measures from one call to the next: a gap of 20 ms gives 50 fps, and a gap of zero gives 0
// rather than a division by zero. Beats that skip their paint call it too, because
// onRenderHeartbeat() paces itself by this rate.
void KXCoreView::countPaintFrame()
{
    mPaintStopwatch.Stop();
    const double seconds = mPaintStopwatch.ElapsedSeconds();
    mPaintFrameRate = seconds > 0 ? float(1 / seconds) : 0;
    mPaintFrameRateAverage.Update(mPaintFrameRate);
    mPaintStopwatch.Start();
}

void KXCoreView::paintEvent(QPaintEvent* event)
{
    // While the heartbeat is off, even a paint that the window system asks for is skipped;
    // setHeartbeatEnabled(true) requests the repaint that makes up for it.
    if (!mHeartbeatEnabled)
        return;
    KXRhiWidget::paintEvent(event);
    mBlitter->didRender();
}

// Gives the render queue its turn. A hidden view does not advance its queue, so its jobs wait
// until it is visible again.
void KXCoreView::updateRender()
{
    mRenderStopwatch.Stop();
    if (isVisible()) {
        const double seconds = mRenderStopwatch.ElapsedSeconds();
        mRenderFrameRate = seconds > 0 ? float(1 / seconds) : 0;
        mRenderFrameRateAverage.Update(mRenderFrameRate);
        // The factor is cut to a whole number of steps and is at least 1: 12.9375 makes 12 steps,
        // 0.5 makes 1.
        const float steps = std::max(1.0f, mRenderLoopFactor);
        if (sTraceFrameRateBrief || sTracePaintLoopTiming)
            KXLogUTF8(
                "%s view\n   Paint frame fps     : %7.2f\n   Render frame fps    : %7.2f\n   advanceSteps        : "
                "%7.2f\n",
                objectName().toUtf8().constData(), mPaintFrameRateAverage.CurrentAverage(),
                mRenderFrameRateAverage.CurrentAverage(), double(int(steps)));
        mRender.advanceRenderFrame(int(steps));
    }
    // Restarted for a hidden view too, so the time spent hidden does not enter the average as one
    // very slow frame.
    mRenderStopwatch.Start();
}

void KXCoreView::setVideoCardStrength(float)
{
    mRenderLoopFactor = 12.9375f;
}

double KXCoreView::systemVSYNCRate()
{
    // Negative means not asked yet; the answer is then kept, so the system is not queried on every
    // beat.
    if (mVSyncRate < 0)
        mVSyncRate = KXQtSysInfo::refreshRate();
    return mVSyncRate;
}

// The view's own rate wins unless it is 0; then the configured one applies, where -1 stands for
// the display's refresh rate. A refresh rate of 59.94 is cut to 59, and anything below 1 becomes
// 60, so callers may divide by the result.
int KXCoreView::heartbeatFramesPerSecond()
{
    int fps = mHeartbeatFramesPerSecond;
    if (fps == 0) {
        fps = sHeartbeatFPS;
        if (fps == -1)
            fps = int(systemVSYNCRate());
    }
    return fps < 1 ? 60 : fps;
}

void KXCoreView::armBeat(bool paint, int milliseconds)
{
    QTimer* beat = paint ? mPaintBeat : mRenderBeat;
    beat->start(milliseconds); // Restarting replaces the pending one.
}

void KXCoreView::onPaintHeartbeat()
{
    if (!mAlive || !mHeartbeatEnabled)
        return;
    // May wake the view and so run this method once more from inside; the timer armed by the inner
    // run is simply replaced by the one armed below.
    updateHeartbeatState();
    int fps = heartbeatFramesPerSecond();
    if (isDisabledNavigator())
        return;
    // A state of 0 or more is itself the rate: 1 gives one beat per second, and 0 arms no further
    // beat, which ends the chain.
    if (mHeartbeatState >= 0)
        fps = mHeartbeatState;
    if (fps > 0) {
        // A beat that would draw the frame on the screen again only keeps the pace.
        if (frameIsOnScreen())
            countPaintFrame();
        else
            update();
        armBeat(true, int(1000.0 / std::max(double(fps), 1.0)));
    }
}

// Keeps the render queue moving at a pace that follows how fast the view really paints, so that
// rendering gives way when painting falls behind.
void KXCoreView::onRenderHeartbeat()
{
    if (!mAlive || !mHeartbeatEnabled)
        return;
    const int fps = heartbeatFramesPerSecond();
    const float f = std::clamp(mRenderLoopFactor, 0.5f, 1.0f);
    // The share of the wanted rate that painting reaches, scaled by the factor. With a factor of 1
    // and 30 fps painted out of 60, k is 0.5 and the next beat comes after 33 ms. The lower bound
    // of 0.25 keeps the queue moving while no paint has been measured: at 60 fps that is a beat
    // every 66 ms.
    const double k = std::clamp(double(f) * mPaintFrameRate / fps, 0.25, 10.0);
    if (isDisabledNavigator())
        return;
    const int base = mHeartbeatState >= 0 ? mHeartbeatState : fps;
    if (base > 0) {
        updateRender();
        // The floor of one beat per second holds in the slow state too, where k below 1 would
        // otherwise stretch the interval past 1000 ms.
        armBeat(false, int(1000.0 / std::max(k * base, 1.0)));
    }
}

// Moves between full rate, state -1, and the slow or stopped states, 1 and 0. Running jobs, or
// input or a submission within the last second, count as busy. Going slow only sets the state,
// which the next beat reads; waking starts both beats at once, since the pending one may be a
// second away or not exist.
void KXCoreView::updateHeartbeatState()
{
    const bool busy = mRender.isRenderStageBusy() || millisecondsSince(mLastInputTime) <= kIdleMilliseconds
                   || millisecondsSince(mLastRenderSubmitTime) <= kIdleMilliseconds;
    if (mHeartbeatState == -1 && !busy) {
        mHeartbeatState = mAllowSleep ? 1 : -1;
    } else if (mHeartbeatState >= 0 && busy) {
        // Must be set before the beats are called: onPaintHeartbeat() comes back to this method,
        // and with the old state the two would call each other without end.
        mHeartbeatState = -1;
        onPaintHeartbeat();
        onRenderHeartbeat();
    }
}

// Returns to full rate without asking whether the view is busy. At full rate already, the timers
// are running and nothing needs a push; from a slow or stopped state the beats are called by hand.
void KXCoreView::wakeHeartbeat()
{
    const bool wasIdle = mHeartbeatState >= 0;
    mHeartbeatState = -1;
    if (wasIdle) {
        onPaintHeartbeat();
        onRenderHeartbeat();
    }
}

void KXCoreView::onComputerWake()
{
    wakeHeartbeat();
}

void KXCoreView::sleepHeartbeat()
{
    // Skips the idle second, but does not outlast activity: if the view is busy at the next paint
    // beat, updateHeartbeatState() sets full rate again. Where sleep is not allowed the state
    // stays at -1.
    mHeartbeatState = mAllowSleep ? 1 : -1;
}

void KXCoreView::stopHeartbeat()
{
    // The timers are left alone: the pending beats find a rate of 0 and arm no successor. If the
    // view still counts as busy when the paint beat checks, it goes back to full rate instead.
    mHeartbeatState = 0;
}

void KXCoreView::onComputerSleep()
{
    stopHeartbeat();
}

void KXCoreView::setAllowSleep(bool allow)
{
    mAllowSleep = allow;
    // Forbidding sleep takes effect at once; allowing it only matters when updateHeartbeatState()
    // next finds the view idle.
    if (!allow)
        wakeHeartbeat();
}

void KXCoreView::setHeartbeatEnabled(bool enabled)
{
    if (enabled == mHeartbeatEnabled)
        return;
    mHeartbeatEnabled = enabled;
    // Beats that fired while disabled returned without arming the next, so both chains may have
    // ended and are started again here. The queue is advanced and a repaint requested first, so
    // the view need not wait for a timer.
    if (enabled && mAlive) {
        updateRender();
        update();
        onRenderHeartbeat();
        onPaintHeartbeat();
    }
}

// The mean rate turned into a time: 50 fps gives 20 ms. Before a frame has been measured it is 0.
float KXCoreView::averagePaintLoopTimeMilliseconds() const
{
    const double average = mPaintFrameRateAverage.CurrentAverage();
    return average > 0 ? float(1000 / average) : 0;
}

// Adding a layer twice is a success that changes nothing. A layer joins the list, which holds a
// reference on it, only after it has been initialized with the view's GPU context, so a failed one
// is never queued or drawn.
int KXCoreView::addLayer(KXCoreViewLayer* layer)
{
    for (const auto& existing : mLayers) {
        if (existing.get() == layer)
            return kKXNoError;
    }
    if (const int code = layer->initialize(mGPUContext.get())) {
        logFailure(code);
        return code;
    }
    layer->setDevicePixelRatio(float(devicePixelRatio()));
    layer->setBackgroundColor(resolvedBackgroundColor());
    mLayers.push_back(KXRetain(layer));
    return kKXNoError;
}

void KXCoreView::removeLayer(KXCoreViewLayer* layer)
{
    auto found = std::find_if(mLayers.begin(), mLayers.end(), [&](const auto& l) { return l.get() == layer; });
    if (found == mLayers.end())
        return;
    layer->releaseGPUResources();
    // The records are keyed by the layer's address. One left behind could be taken for that of a
    // later layer at the same address. The list entry goes last, as it may hold the last reference
    // to the layer.
    mComposedFrames.erase(layer);
    mLayers.erase(found);
}

// Sublayers hang on the default layer and are not in mLayers, so they get no render jobs of their
// own: submitNextScreenFrame() draws them into the default layer's frame.
void KXCoreView::addSubLayer(KXCoreViewLayer* layer, const QString& renderID)
{
    mDefaultLayer->addSublayer(layer);
    layer->setRenderID(renderID);
    if (KXCoreViewLayerWidget* widget = layer->widget()) {
        mStackedLayout->addWidget(widget);
        // A layer that is visible already never announces it again: its widget shows from the start.
        widget->setVisible(layer->visible());
    }
}

void KXCoreView::clearLayers()
{
    for (const auto& layer : mLayers)
        layer->clearLayerBuffers(true);
    // The records claim that an overlay ring buffer holds a certain frame, which no longer holds
    // once the buffers are emptied. The layers themselves stay in the list.
    mComposedFrames.clear();
}

// Also drops the screen context and the checkerboard filter; both are made again by the next frame
// that needs them.
void KXCoreView::clearAll()
{
    clearLayers();
    mScreenContext.reset();
    mCheckerboardFilter.reset();
}

QColor KXCoreView::resolvedBackgroundColor() const
{
    return mBackgroundColor.isValid() ? mBackgroundColor : palette().color(QPalette::Window);
}

void KXCoreView::setBackgroundColor(const QColor& color)
{
    // An invalid colour means that the background follows the palette. It is never taken as
    // unchanged, because the palette behind it may have changed.
    if (color.isValid() && color == mBackgroundColor)
        return;
    mBackgroundColor = color;
    const QColor resolved = resolvedBackgroundColor();
    for (const auto& layer : mLayers)
        layer->setBackgroundColor(resolved);
    setNeedsDisplay(SetNeedsDisplayParams {});
}

void KXCoreView::setDelegate(KXCoreViewDelegate* delegate)
{
    // Null is ignored, so a delegate stays in place until another one replaces it.
    if (delegate)
        mDelegate = delegate;
}

void KXCoreView::setNeedsDisplay(bool isAsync)
{
    SetNeedsDisplayParams params;
    params.isAsync = isAsync;
    setNeedsDisplay(std::move(params));
}

// Queues the first stage: one job for each visible layer that has a render image. A request before
// the first initialize(), after shutdown() or for a disabled navigator is dropped without either
// callback being called.
void KXCoreView::setNeedsDisplay(SetNeedsDisplayParams params)
{
    if (isDisabledNavigator() || mNeedsFirstInitialize || !mAlive)
        return;
    const QColor border = resolvedBackgroundColor();
    for (const auto& layer : mLayers) {
        if (!layer->renderImage() || !layer->visible())
            continue;
        if (KXCoreContext* context = layer->context())
            context->setName(layer->renderID());
        for (const auto& sublayer : layer->sublayers()) {
            if (sublayer->visible() && sublayer->renderImage())
                traceScreenFrameImage("queue-render-sublayer", sublayer.get(), sublayer->renderImage());
        }
        auto job = KXMakeShared<KXCoreRenderJob>();
        job->setImage(layer->renderImage());
        job->setImageROI(layer->renderImageROI());
        job->setRingBuffer(layer->renderRingBuffer());
        job->setContext(layer->context());
        job->setRenderID(layer->renderID());
        job->setFilterPath(mFilterPath);
        job->setBorderColor(border);
        job->setIsAsync(params.isAsync);
        job->setJobType(KXCoreRenderJob::kJobTypeRender);
        // Each layer's job gets the same callbacks and tag, so with two visible layers one request
        // can report completion twice.
        job->setDidCompleteJobCallback(params.didCompleteJobCallback);
        job->setDidDropJobCallback(params.didDropJobCallback);
        job->setUserTag(params.userTag);
        job->setTimestamp(KXStopwatch::Now());
        job->setShouldCollectTimingData(mShouldCollectTimingData);
        job->setPriority(params.priority);
        job->setUsePixelCreator(true);
        traceScreenFrameImage("queue-render", layer.get(), layer->renderImage());
        // Keeps the view busy for the next second, so the beats stay at full rate while the job is
        // worked off.
        mLastRenderSubmitTime = job->timestamp();
        mRender.submitRenderJob(job.get());
    }
    // After the jobs are queued, because this is what wakes a slowed view; otherwise the new jobs
    // could wait up to a second for the next beat.
    updateHeartbeatState();
    // An asynchronous request advances the queue and asks for a paint right away; the other kind
    // is left to the beats.
    if (params.isAsync) {
        updateRender();
        update();
    }
}

// Made on first use and kept until clearAll(). The initialization runs only when the context is
// made, not on later calls.
KXCoreContext* KXCoreView::screenContext()
{
    if (!mScreenContext) {
        mScreenContext = KXMakeShared<KXCoreContext>();
        mScreenContext->setName(QStringLiteral("Screen Context (%1)").arg(objectName()));
        const int code = mScreenContext->initializeWithCurrentOpenGLContext();
        if (code == kKXNoError)
            mScreenContext->updateRenderContext(mGPUContext.get());
        else
            logFailure(code);
    }
    return mScreenContext.get();
}

// Reports a change once: it stores the new DPI as it answers, and with no DPI stored yet it
// answers true. Only submitNextScreenFrame() may therefore ask, as a call from elsewhere would
// swallow the change before the layers hear of it.
bool KXCoreView::devicePixelRatioChanged()
{
    if ((mPhysicalDpiX <= 0 && mPhysicalDpiY <= 0) || physicalDpiX() != mPhysicalDpiX
        || physicalDpiY() != mPhysicalDpiY) {
        mPhysicalDpiX = physicalDpiX();
        mPhysicalDpiY = physicalDpiY();
        return true;
    }
    return false;
}

KXSharedPtrCpp<KXCoreImage> KXCoreView::applyCheckerboardToLayer(KXSharedPtrCpp<KXCoreImage> image)
{
    if (!mCheckerboardFilter)
        mCheckerboardFilter = KXMakeShared<KXCoreFilterSourceOverCheckerboard>();
    mCheckerboardFilter->setInputAboveImage(image.get());
    image.reset();
    return mCheckerboardFilter->outputImage();
}

// The second stage: turns each layer's newest picture into the frame that goes on screen and
// queues it as an overlay job. Layers whose composed frame is still current are passed over.
void KXCoreView::submitNextScreenFrame()
{
    KXCoreContext* const context = screenContext();
    if (isDisabledNavigator())
        return;
    // The pictures at hand were rendered for the old resolution. This pass composes nothing, gives
    // the layers the new ratio and asks for fresh renders instead.
    if (devicePixelRatioChanged()) {
        for (const auto& layer : mLayers)
            layer->setDevicePixelRatio(float(devicePixelRatio()));
        if (mDelegate)
            mDelegate->devicePixelRatioChanged();
        setNeedsDisplay(true);
        return;
    }
    const QColor border = resolvedBackgroundColor();
    for (const auto& layer : mLayers) {
        KXCoreRingBuffer* const buffer = layer->renderRingBuffer();
        // A hidden or empty layer also loses its record, so it is composed anew when it comes
        // back.
        if (!layer->visible() || !buffer || !buffer->hasImage()) {
            mComposedFrames.erase(layer.get());
            continue;
        }
        KXSharedPtrCpp<KXCoreImage> image = buffer->createReadImage();
        if (!image)
            return;
        if (holdsComposedFrame(layer.get(), image.get(), border))
            continue;
        // A frame with anything over the picture is composed afresh each time.
        const KXSharedPtrCpp<KXCoreImage> source = composesPictureAlone(layer.get()) ? image : nullptr;
        // The region is that of the picture, unless a sublayer that takes part in smooth zoom
        // changes it to the extent of its own result.
        _KXRectF roi = image->extent();
        traceScreenFrameImage("read-buffer", layer.get(), image.get());
        if (sDumpRenderImageTexture)
            dumpRenderTexture(layer.get(), image.get());
        // Each sublayer gets the image as built so far and hands back the image for the next one,
        // so list order is stacking order, with the last one on top. During a smooth zoom only
        // sublayers that support it take part.
        for (const auto& sublayer : layer->sublayers()) {
            if (!sublayer->visible() || (mSmoothZoom && !sublayer->smoothZoom()))
                continue;
            // Frame, region and magnification are handed over before the sublayer is asked for its
            // image, so that what it draws lines up with the layer's picture.
            sublayer->setFrame(layer->frame());
            sublayer->setOverlayImageROI(layer->overlayImageROI());
            sublayer->setOverlayImageMag(layer->overlayImageMag());
            sublayer->onUpdateOverlayImage(image.get());
            image = KXRetain(sublayer->overlayImage());
            if (sublayer->smoothZoom())
                roi = image->extent();
        }
        // The move leaves image empty; from here on only frame holds the picture.
        KXSharedPtrCpp<KXCoreImage> frame = applyCheckerboardToLayer(std::move(image));
        traceScreenFrameImage("checkerboard-output", layer.get(), frame.get());
        if (sShowProgressDecal && objectName() != kNavigatorName)
            frame = applyDebugDecal(frame.get());
        if (KXCoreContext* layerContext = layer->context())
            layerContext->setName(layer->renderID());
        auto job = KXMakeShared<KXCoreRenderJob>();
        job->setImage(frame.get());
        job->setImageROI(roi);
        // Another ring buffer than the one read above: render jobs fill the render buffer, overlay
        // jobs this one, and prepareCurrentFrame() reads only this one.
        job->setRingBuffer(layer->overlayRingBuffer());
        job->setContext(context);
        job->setRenderID(layer->renderID());
        job->setFilterPath(kKXCoreFilterPathGPU);
        job->setBorderColor(border);
        // Only a frame that reached the ring buffer counts as composed; a failed one is composed again.
        mComposedFrames.erase(layer.get());
        if (source) {
            // The capture and then the record hold a reference on the source picture. While it
            // lives no other image can have its address, which is what lets holdsComposedFrame()
            // compare pointers. The layer serves only as a key and is never followed from here.
            job->setDidCompleteJobCallback([this, key = layer.get(), source, border](_KXCoreRenderJobParams) {
                mComposedFrames[key] = {source, border};
            });
        }
        job->setIsAsync(false);
        job->setJobType(KXCoreRenderJob::kJobTypeOverlay);
        job->setTimestamp(KXStopwatch::Now());
        job->setShouldCollectTimingData(mShouldCollectTimingData);
        job->setPriority(0);
        job->setUsePixelCreator(false);
        mRender.submitRenderJob(job.get());
    }
}

bool KXCoreView::composesPictureAlone(const KXCoreViewLayer* layer) const
{
    // A sublayer may draw something new over the same picture in any frame, and so may the progress decal.
    const auto& sublayers = layer->sublayers();
    return !sShowProgressDecal
        && std::none_of(sublayers.begin(), sublayers.end(), [](const auto& sublayer) { return sublayer->visible(); });
}

// True if the overlay buffer already shows this very picture on this border. The picture is
// compared by identity, so another image object counts as new even with equal pixels, and an
// emptied overlay buffer makes an existing record worthless.
bool KXCoreView::holdsComposedFrame(KXCoreViewLayer* layer, KXCoreImage* image, const QColor& border)
{
    if (!composesPictureAlone(layer))
        return false;
    const auto found = mComposedFrames.find(layer);
    KXCoreRingBuffer* const composed = layer->overlayRingBuffer();
    return found != mComposedFrames.end() && found->second.source.get() == image && found->second.border == border
        && composed && composed->hasImage();
}

// Collects the newest composed frame of each visible layer, in layer order. The items hold
// references, so the images on screen stay alive until the next paint, and frameIsOnScreen() can
// compare against them. With drawing disabled the old list is kept and drawn again.
void KXCoreView::prepareCurrentFrame()
{
    if (!mDrawingEnabled)
        return;
    clearRenderImages();
    for (const auto& layer : mLayers) {
        KXCoreRingBuffer* const buffer = layer->overlayRingBuffer();
        if (!layer->visible() || !buffer || !buffer->hasImage())
            continue;
        KXSharedPtrCpp<KXCoreImage> image = buffer->createReadImage();
        if (image)
            mCurrentFrame.push_back(frameItem(*layer, std::move(image)));
    }
}

KXCoreView::FrameItem KXCoreView::frameItem(const KXCoreViewLayer& layer, KXSharedPtrCpp<KXCoreImage> image) const
{
    const float targetHeight = mViewSize.height * float(devicePixelRatio());
    const _KXRectF extent = KXRectFToKXRectFISQ(image->extent());
    _KXRectF dst = layer.frame();
    // Turns the frame's vertical position over within the target. In a view 300 points high at a
    // ratio of 2, the target is 600 pixels high, and a layer at y 100 with height 200 lands at y
    // 300.
    dst.y = targetHeight - (dst.y + dst.height);
    dst = KXRectFToKXRectFISQ(dst);
    _KXRectF src = extent;
    // Up to a magnification of 1 the picture is not stretched: the source rectangle takes the size
    // of the destination, centred on the picture. A picture 400 wide from x 0 in a destination 600
    // wide reads from x -100 to 500. Above 1 the whole picture is scaled to fill the destination.
    if (layer.renderImageMag() <= 1.0f)
        src = KXRectFToKXRectFISQ({extent.x - (dst.width - extent.width) * 0.5f,
                                   extent.y - (dst.height - extent.height) * 0.5f, dst.width, dst.height});
    return {extent, src, dst, std::move(image)};
}

// Tells the paint beat whether a paint would only repeat the last one. In doubt it answers false,
// which costs one paint; a wrong true would leave an old frame standing. A new input to the
// drawing therefore needs a check here as well.
bool KXCoreView::frameIsOnScreen()
{
    // Queued or running overlay jobs are about to deliver a new frame, so the present one does not
    // count as final.
    if (!mDrawingEnabled || mNeedsFirstInitialize || !mGPUContext || !isVisible() || isDisabledNavigator()
        || !renderTarget() || mRender.overlayQueueSize() > 0 || mRender.isOverlayStageBusy())
        return false;
    const QColor border = resolvedBackgroundColor();
    // Compares against what drawCurrentFrame() noted. The DPI is read directly rather than through
    // devicePixelRatioChanged(), which would store the new value and hide the change from the next
    // paint.
    if (border != mDrawnClearColor || renderTarget()->pixelSize() != mDrawnPixels
        || devicePixelRatio() != mDrawnDevicePixelRatio || physicalDpiX() != mPhysicalDpiX
        || physicalDpiY() != mPhysicalDpiY)
        return false;
    // Walks the layers in the same order and with the same skips as prepareCurrentFrame(), so the
    // items can be matched by position. The two must change together.
    size_t drawn = 0;
    for (const auto& layer : mLayers) {
        if (!layer->visible())
            continue;
        // One visible sublayer is enough to have the view painted on every beat.
        if (!composesPictureAlone(layer.get()))
            return false;
        // A picture that has been rendered but not yet composed means that submitNextScreenFrame()
        // still has work to do.
        if (KXCoreRingBuffer* const render = layer->renderRingBuffer(); render && render->hasImage()) {
            const KXSharedPtrCpp<KXCoreImage> picture = render->createReadImage();
            if (!picture || !holdsComposedFrame(layer.get(), picture.get(), border))
                return false;
        }
        KXCoreRingBuffer* const composed = layer->overlayRingBuffer();
        KXSharedPtrCpp<KXCoreImage> image = composed && composed->hasImage() ? composed->createReadImage() : nullptr;
        if (!image)
            continue;
        const FrameItem item = frameItem(*layer, std::move(image));
        if (drawn >= mCurrentFrame.size())
            return false;
        const FrameItem& shown = mCurrentFrame[drawn++];
        if (shown.image != item.image || !KXRectFEqual(shown.extent, item.extent)
            || !KXRectFEqual(shown.srcRect, item.srcRect) || !KXRectFEqual(shown.dstRect, item.dstRect))
            return false;
    }
    // Catches layers that were hidden or emptied since: with two items on screen and one found
    // now, 1 differs from 2 and the view is painted.
    return drawn == mCurrentFrame.size();
}

void KXCoreView::drawCurrentFrame(QRhiCommandBuffer* commands)
{
    if (isDisabledNavigator())
        return;
    KXRhiBlitter::RenderInfo info;
    for (const FrameItem& item : mCurrentFrame)
        info.addItem(item.extent, item.srcRect, item.dstRect, item.image.get());
    // Noted for frameIsOnScreen(), which compares colour, size and ratio with the present ones to
    // decide whether this drawing still holds.
    mDrawnClearColor = resolvedBackgroundColor();
    mDrawnPixels = renderTarget() ? renderTarget()->pixelSize() : QSize();
    mDrawnDevicePixelRatio = devicePixelRatio();
    mBlitter->setClearColor(mDrawnClearColor);
    mBlitter->willRender(commands, info);
    mBlitter->render(commands, info, renderTarget());
}

// A press during a pen stroke is dropped. As the flag then stays unset, deliverRelease() drops the
// matching release too, and the delegate never sees half a click.
void KXCoreView::deliverPress()
{
    if (!mMousePressEvent || mProcessingTablet)
        return;
    // Set before the delegate is called, so that anything the handler sets off already finds the
    // press in progress; wheel and pen events are held back by it.
    mProcessingMousePress = true;
    if (mDelegate)
        mDelegate->mousePressEvent(mMousePressEvent.get());
    emit mousePress(mMousePressEvent.get());
}

void KXCoreView::deliverRelease()
{
    if (mMouseReleaseEvent && mProcessingMousePress && !mProcessingTablet) {
        if (mDelegate)
            mDelegate->mouseReleaseEvent(mMouseReleaseEvent.get());
        emit mouseRelease(mMouseReleaseEvent.get());
    }
    // Cleared even if the release was not delivered, or wheel and pen events would stay blocked.
    mProcessingMousePress = false;
}

void KXCoreView::mousePressEvent(QMouseEvent* event)
{
    // Two or more fingers are a gesture, not a click.
    if (mTouchPointCount >= 2)
        return;
    // Qt's event ends with this handler, so a copy is kept for deliverPress() and for the timer
    // slot that calls it as well.
    mMousePressEvent.reset(static_cast<QMouseEvent*>(event->clone()));
    deliverPress();
}

void KXCoreView::mouseReleaseEvent(QMouseEvent* event)
{
    if (mTouchPointCount >= 2)
        return;
    mMouseReleaseEvent.reset(static_cast<QMouseEvent*>(event->clone()));
    deliverRelease();
}

void KXCoreView::genuineMousePressSlot()
{
    deliverPress();
}

void KXCoreView::genuineMouseReleaseSlot()
{
    deliverRelease();
}

void KXCoreView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mMousePressTimer->stop();
    mMouseReleaseTimer->stop();
    if (!mProcessingTablet) {
        if (mDelegate)
            mDelegate->mouseDoubleClickEvent(event);
        emit mouseDoubleClick(event);
    }
    // Qt sends press, release, double click and then another release. With the flag cleared that
    // last release is dropped, so the delegate gets the double click without a stray release after
    // it.
    mProcessingMousePress = false;
}

void KXCoreView::mouseMoveEvent(QMouseEvent* event)
{
    if (mTouchPointCount >= 2 || mProcessingTablet)
        return;
    // Limits the moves that Qt makes from a pen: one that comes 4 ms after the last input is
    // dropped, one after 12 ms goes through.
    if (mPenDown && millisecondsSince(mLastInputTime) < 10)
        return;
    if (mDelegate)
        mDelegate->mouseMoveEvent(event);
    // Taken after the delegate has run, so its own working time does not count towards the 10 ms.
    mLastInputTime = KXStopwatch::Now();
    updateHeartbeatState();
    emit mouseMove(event);
}

void KXCoreView::wheelEvent(QWheelEvent* event)
{
    if (mDelegate && !mProcessingMousePress && !mProcessingTablet && !mProcessingTouch)
        mDelegate->wheelEvent(event);
}

void KXCoreView::keyPressEvent(QKeyEvent* event)
{
    if (mDelegate)
        mDelegate->keyPressEvent(event);
}

void KXCoreView::keyReleaseEvent(QKeyEvent* event)
{
    if (mDelegate)
        mDelegate->keyReleaseEvent(event);
}

void KXCoreView::tabletEvent(QTabletEvent* event)
{
    if (!mTabletEventsEnabled || mInToolbar || !mDelegate) {
        // Qt makes mouse events of the pen, whose moves are kept to one per 10 ms while it is down.
        if (event->type() == QEvent::TabletPress)
            mPenDown = true;
        else if (event->type() == QEvent::TabletRelease)
            mPenDown = false;
        event->ignore();
        return;
    }
    // Accepting keeps Qt from making mouse events of the pen as well, which would deliver the
    // stroke twice.
    event->accept();
    switch (event->type()) {
    case QEvent::TabletPress:
        // Pen and mouse shut each other out: whichever is pressed first keeps the input until its
        // release.
        if (!mProcessingTablet && !mProcessingMousePress) {
            mProcessingTablet = true;
            if (mDelegate)
                mDelegate->tabletPressEvent(event);
            mTabletMoveTimer.start();
        }
        break;
    case QEvent::TabletMove:
        // Moves closer together than 10 ms are dropped. The release below is not held to this, so
        // the delegate still gets the end of the stroke when the last move was skipped.
        if (mProcessingTablet && !mProcessingMousePress && mTabletMoveTimer.hasExpired(10)) {
            mLastInputTime = KXStopwatch::Now();
            updateHeartbeatState();
            if (mDelegate)
                mDelegate->tabletMoveEvent(event);
            mTabletMoveTimer.restart();
        }
        break;
    case QEvent::TabletRelease:
        if (mProcessingTablet && !mProcessingMousePress && mDelegate)
            mDelegate->tabletReleaseEvent(event);
        // Cleared whatever the conditions above say, since a flag left set would block mouse and
        // wheel input.
        mProcessingTablet = false;
        break;
    default: break;
    }
}

void KXCoreView::enterEvent(QEnterEvent* event)
{
    if (!mTrapMouseEvents) {
        event->ignore();
        return;
    }
    // The focus follows the pointer, so that key events reach the view under it without a click.
    setFocus();
    event->accept();
    KXRhiWidget::enterEvent(event);
    if (mDelegate)
        mDelegate->enterEvent(event);
    updateHeartbeatState();
}

void KXCoreView::leaveEvent(QEvent* event)
{
    if (!mTrapMouseEvents) {
        event->ignore();
        return;
    }
    event->accept();
    KXRhiWidget::leaveEvent(event);
    if (mDelegate)
        mDelegate->leaveEvent(event);
    updateHeartbeatState();
}

void KXCoreView::enterToolbar()
{
    if (mDelegate)
        mDelegate->enterToolbar();
}

void KXCoreView::leaveToolbar()
{
    if (mDelegate)
        mDelegate->leaveToolbar();
}

void KXCoreView::enableGestures()
{
    // Without this attribute Qt does not deliver touch events to a widget, and event() would have
    // no fingers to count.
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(KXTouchGesture::swipeGesture(), Qt::GestureFlags());
    grabGesture(KXTouchGesture::panGesture(), Qt::GestureFlags());
    grabGesture(KXTouchGesture::pinchGesture(), Qt::GestureFlags());
    mGesturesEnabled = true;
}

void KXCoreView::simulateMouseMove()
{
    const QPointF global = QCursor::pos();
    QMouseEvent move(QEvent::MouseMove, mapFromGlobal(global), global, Qt::NoButton, Qt::NoButton, Qt::NoModifier,
                     QPointingDevice::primaryPointingDevice());
    // Called directly rather than posted, so the move is handled before this returns. It passes
    // the same checks as a real one, and if it gets through it counts as input that keeps the
    // beats at full rate.
    mouseMoveEvent(&move);
}

void KXCoreView::showEvent(QShowEvent* event)
{
    KXRhiWidget::showEvent(event);
    if (mDelegate)
        mDelegate->viewWillShow();
}

void KXCoreView::hideEvent(QHideEvent* event)
{
    KXRhiWidget::hideEvent(event);
    if (mDelegate)
        mDelegate->viewDidHide();
}

bool KXCoreView::event(QEvent* event)
{
    // Without a colour of its own the view's background follows the palette and style: it is drawn again after them.
    const bool redraw = !mBackgroundColor.isValid()
                     && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange);
    switch (event->type()) {
    case QEvent::NativeGesture:
        if (mNativeGesturesEnabled && mDelegate) {
            mDelegate->nativeGestureEvent(static_cast<QNativeGestureEvent*>(event));
            event->accept();
            return true;
        }
        break;
    case QEvent::Gesture:
        if (mGesturesEnabled && mDelegate) {
            mDelegate->touchGestureEvent(static_cast<QGestureEvent*>(event));
            event->accept();
            return true;
        }
        break;
    case QEvent::GestureOverride: event->accept(); return true;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        if (mGesturesEnabled) {
            // Counts the fingers still down; a released one is left out. When one of two fingers
            // lifts, the count falls to 1 and mouse and wheel events are let through again.
            int touching = 0;
            for (const QEventPoint& point : static_cast<QTouchEvent*>(event)->points()) {
                touching += point.state() == QEventPoint::Pressed || point.state() == QEventPoint::Updated
                         || point.state() == QEventPoint::Stationary;
            }
            mTouchPointCount = touching;
            mProcessingTouch = touching >= 2;
        }
        // Accepted, so that the rest of the touch sequence, which the gesture recognisers read, comes here too.
        event->accept();
        return true;
    }
    default: break;
    }
    const bool handled = KXRhiWidget::event(event);
    // Done after the base class has handled the change. The new jobs read the palette again
    // through resolvedBackgroundColor() and so carry the new border colour.
    if (redraw)
        setNeedsDisplay(SetNeedsDisplayParams {});
    return handled;
}

// Pixels are those of the device, points are Qt's logical units: at a ratio of 2, pixel (100, 50)
// is point (50, 25).
_KXPointF KXCoreView::pixToPoint(_KXPointF p) const
{
    const float r = float(devicePixelRatio());
    return {p.x / r, p.y / r};
}

_KXSizeF KXCoreView::pixToPoint(_KXSizeF s) const
{
    const float r = float(devicePixelRatio());
    return {s.width / r, s.height / r};
}

QPointF KXCoreView::pixToPoint(QPointF p) const
{
    const float r = float(devicePixelRatio());
    return {p.x() / r, p.y() / r};
}

// Cuts off the fraction, so the way back may not return the same pixel: at a ratio of 2, pixel 5
// becomes point 2, and that becomes pixel 4.
QPoint KXCoreView::pixToPoint(QPoint p) const
{
    const float r = float(devicePixelRatio());
    return {int(float(p.x()) / r), int(float(p.y()) / r)};
}

_KXPointF KXCoreView::pointToPix(_KXPointF p) const
{
    const float r = float(devicePixelRatio());
    return {p.x * r, p.y * r};
}

_KXSizeF KXCoreView::pointToPix(_KXSizeF s) const
{
    const float r = float(devicePixelRatio());
    return {s.width * r, s.height * r};
}

_KXRectF KXCoreView::pointToPix(_KXRectF rect) const
{
    const float r = float(devicePixelRatio());
    return {rect.x * r, rect.y * r, rect.width * r, rect.height * r};
}

_KXPointF KXCoreView::pointToPix(QPointF p) const
{
    const float r = float(devicePixelRatio());
    return {float(p.x()) * r, float(p.y()) * r};
}

// Each of the four values is cut to an integer by itself. At a ratio of 1.5, left 1 and width 3
// become left 1 and width 4, so the right edge is not the scaled edge of the original.
QRect KXCoreView::pointToPix(QRect rect) const
{
    const float r = float(devicePixelRatio());
    return {int(float(rect.left()) * r), int(float(rect.top()) * r), int(float(rect.width()) * r),
            int(float(rect.height()) * r)};
}

// Runs after each paint while the trace is on, so it first packs the layers' state into a string
// and compares its hash with the last one; only a change, or force, writes to the log. The
// sublayers' regions are printed but not hashed, so a change in them alone logs nothing.
void KXCoreView::dumpViewLayerInfo(bool force)
{
    const auto yes = [](bool b) { return b ? "YES" : "NO"; };
    const auto extent = [](_KXRectF r) { return KXCoreImageUtils::extentStringFromRect(r); };
    std::string summary;
    for (const auto& layer : mLayers) {
        summary += layer->renderID().toStdString() + yes(layer->visible()) + yes(layer->enabled())
                 + extent(layer->frame()) + extent(layer->overlayImageROI());
        for (const auto& sublayer : layer->sublayers())
            summary += sublayer->renderID().toStdString() + yes(sublayer->visible()) + yes(sublayer->enabled())
                     + extent(sublayer->frame());
    }
    const uint32_t hash = KXUtilsFastHash(summary.data(), summary.size());
    if (!force && hash == mLayerInfoHash)
        return;
    mLayerInfoHash = hash;
    KXLogUTF8("Dumping view layers for %s\n", objectName().toUtf8().constData());
    for (const auto& layer : mLayers) {
        KXLogUTF8("   %s %p vis:%s ena:%s frame:%s ROI:%s\n", layer->renderID().toUtf8().constData(),
                  static_cast<void*>(layer.get()), yes(layer->visible()), yes(layer->enabled()),
                  extent(layer->frame()).c_str(), extent(layer->overlayImageROI()).c_str());
        for (const auto& sublayer : layer->sublayers())
            KXLogUTF8("      %-18s %p vis:%-3s ena:%-3s ROI:%s\n", sublayer->renderID().toUtf8().constData(),
                      static_cast<void*>(sublayer.get()), yes(sublayer->visible()), yes(sublayer->enabled()),
                      extent(sublayer->overlayImageROI()).c_str());
    }
}

// Also called while jobs are queued, although the text names submitNextScreenFrame(); the stage
// tells the places apart.
void KXCoreView::traceScreenFrameImage(const char* stage, KXCoreViewLayer* layer, KXCoreImage* image)
{
    if (!sTraceScreenFrameImages)
        return;
    // Before the first screen context exists there is no frame to name, so -1 is logged.
    const int frame = mScreenContext ? KXCoreContext::currentFrameNumber() : -1;
    const QByteArray name = objectName().toUtf8();
    const QByteArray layerText = layer ? layer->renderID().toUtf8() : QByteArrayLiteral("(null)");
    if (!stage)
        stage = "(null)";
    if (!image) {
        KXLogUTF8("KXCoreView::submitNextScreenFrame> %s view:%s frame:%d layer:%s image:null\n", stage,
                  name.constData(), frame, layerText.constData());
        return;
    }
    // May be null, for which the log line below has a substitute in each texture field. Bytes are
    // shown in units of 1048576: 8388608 reads as 8.000.
    KXGPUTexture* const texture = image->rootTexture();
    const int readJobID = layer && layer->renderRingBuffer() ? layer->renderRingBuffer()->readJobID() : 0;
    KXLogUTF8("KXCoreView::submitNextScreenFrame> %s view:%s frame:%d layer:%s image:%p ref:%d extent:%s "
              "textureExtent:%s hasFilterChain:%s rootImage:%p rootTexture:%p textureName:%s readImageJobID:%d "
              "textureJobID:%d allocated:%s usage:%s bytes:%.3fMB\n",
              stage, name.constData(), frame, layerText.constData(), static_cast<void*>(image), image->RefCount(),
              KXCoreImageUtils::extentStringFromRect(image->extent()).c_str(),
              KXCoreImageUtils::extentStringFromRect(image->textureExtent()).c_str(),
              image->hasFilterChain() ? "true" : "false", static_cast<void*>(image->rootImage()),
              static_cast<void*>(texture), texture ? texture->name().toUtf8().constData() : "(null)", readJobID,
              texture ? texture->jobID() : 0, texture && texture->hasAllocatedTexture() ? "true" : "false",
              texture ? KXGPUTextureUsageName(texture->usage()) : "null",
              texture ? double(texture->vramInBytes()) / 1048576.0 : 0.0);
}

void KXCoreView::dumpRenderTexture(KXCoreViewLayer* layer, KXCoreImage* image)
{
    // A null image gives a null texture, so the next check returns before it would follow the
    // image.
    KXGPUTexture* const texture = image ? image->rootTexture() : nullptr;
    if (!texture || !texture->isConfigured() || KXRectFEmpty(image->textureExtent()) || !mGPUContext)
        return;
    const int frame = KXCoreContext::currentFrameNumber();
    // Read without a check, because the caller comes here only for a layer whose render buffer has
    // just delivered an image.
    const int readJobID = layer->renderRingBuffer()->readJobID();
    const QString dir = KXCoreImageUtils::dumpPath2(frame, true);
    const QString prefix = QStringLiteral("%1.%2.readJob%3.texJob%4.renderImage")
                               .arg(frame)
                               .arg(layer->renderIDFileName())
                               .arg(readJobID)
                               .arg(texture->jobID());
    logFailure(mGPUContext->dumpTexture(texture, prefix, dir));
    KXLogUTF8("KXCoreView::submitNextScreenFrame> dumped read-buffer view:%s frame:%d layer:%s readImageJobID:%d "
              "textureJobID:%d path:%s prefix:%s\n",
              objectName().toUtf8().constData(), frame, layer->renderID().toUtf8().constData(), readJobID,
              texture->jobID(), dir.toUtf8().constData(), prefix.toUtf8().constData());
}

// Draws the frame number and a progress bar for each working context over the image. Bars and rows
// are scaled by the pixel ratio, so they keep their size in points; the text cell has just two
// sizes.
KXSharedPtrCpp<KXCoreImage> KXCoreView::applyDebugDecal(KXCoreImage* image)
{
    const float r = float(devicePixelRatio());
    const float bar = 50 * r;
    const float row = 10 * r;
    const _KXPointF cell = r > 1 ? _KXPointF {9, 21} : _KXPointF {6, 14};
    // A cell 6 wide gives 6 / 3 + 6 = 8, one 9 wide gives 12. Serving as the width per character
    // too, it makes the background somewhat wider than the text.
    const float pad = float(int(cell.x / 3 + cell.x));
    const _KXVec4F background {0, 0, 0, 0.5f};
    const _KXVec4F foreground {1, 1, 1, 0.5f};
    const _KXPointF origin = mDefaultLayer->localToWorld(_KXPointF {bar, bar});
    const auto builder = KXMakeShared<KXCoreImageBuilder>(image);
    const QByteArray header = QByteArray("Frame ") + QByteArray::number(KXCoreContext::currentFrameNumber());
    const float headerHeight = float(int(2 * pad + row));
    builder->fillRect({origin.x - pad, origin.y - pad, pad * float(header.size()) + 3 * pad, headerHeight}, background);
    builder->setText(origin, cell, header.constData(), foreground);
    const float rowStart = origin.y + headerHeight;
    int shown = 0;
    for (KXCoreContext* context : KXCoreContextStatistics::shared()->contextList()) {
        const int count = context->currentInstructionCount();
        const int index = context->currentInstructionIndex();
        // Instruction 25 of 100 gives 0.25 and fills a quarter of the bar; a context without
        // instructions counts as 0.
        const float progress = count > 0 ? float(index) / float(count) : 0;
        if (progress <= 0 && !sShowProgressDecalAll)
            continue;
        // Counts only the rows that are drawn, so contexts left out above leave no gaps.
        const float y = rowStart + float(shown++) * 2 * row;
        const QByteArray text = (context->name() + QStringLiteral(" (%1/%2)  ").arg(index).arg(count)
                                 + context->instructionNameAtIndex(index))
                                    .toUtf8();
        builder->fillRect({origin.x - pad, y - pad, pad * float(text.size()) + bar + 3 * pad, 2 * pad + row},
                          background);
        builder->fillRect({origin.x, y, bar * progress, row}, foreground);
        builder->strokeRect({origin.x, y, bar, row}, foreground, 3.0f);
        builder->setText({origin.x + bar + cell.x, y}, cell, text.constData(), foreground);
    }
    // Retained before the builder goes out of scope, so the result does not depend on the
    // builder's life.
    return KXRetain(builder->latestImage());
}
