#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJobBase.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Platform/Core/KXImage.h"

class KXCoreContext;
struct __KXColorProfile;
struct _KXCoreContextDesc;

/// Renders a rectangle of a lazy image into CPU pixels or a texture.
///
///     auto job = KXMakeShared<KXCorePixelJob>(image, KXCorePixelJob::kRenderModeAuto);
///     KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
///     use(job->pixels());
class KXCorePixelJob final : public KXCorePixelJobBase {
public:
    /// Both GPU modes fall back to the CPU when a filter has no GPU path.
    enum RenderMode : int {
        kRenderModeCPU = 0,
        kRenderModeGPU = 1,
        kRenderModeAuto = 2, ///< The GPU when `canUseGPU`.
    };

    KXCorePixelJob();
    KXCorePixelJob(KXCoreImage* image, RenderMode mode);
    KXCorePixelJob(const KXSharedPtrCpp<KXCoreImage>& image, RenderMode mode);
    ~KXCorePixelJob() override;

    KXCoreImage* image() const { return mImage; }
    void setImage(KXCoreImage* image) { mImage = KXRetain(image); }
    void setImage(KXSharedPtrCpp<KXCoreImage> image) { mImage = std::move(image); }
    /// An empty rectangle, as at first, becomes the image's extent when the job runs.
    _KXRectF drawR() const { return mDrawR; }
    void setDrawR(_KXRectF rect) { mDrawR = rect; }

    RenderMode renderMode() const { return mRenderMode; }
    void setRenderMode(RenderMode mode) { mRenderMode = mode; }
    void setUseGPU(bool use, bool force);
    bool willUseCPU() const;
    void validateRenderMode() override;

    OutputMode outputMode() const override { return mOutputMode; }
    void setOutputMode(OutputMode mode) { mOutputMode = mode; }
    void setOutputModeTexture(bool texture) { mOutputMode = texture ? kOutputModeTexture : kOutputModePixels; }
    /// Whether the result is moved to (0, 0). At first it is.
    bool pixelOriginToZero() const { return mPixelOriginToZero; }
    void setPixelOriginToZero(bool toZero) { mPixelOriginToZero = toZero; }
    KXCorePixelPair pixelPair() const { return {pixels(), texture()}; }

    // What becomes of CPU pixels after the render, in this order.

    /// The profile that they are converted to from the working space; null for none.
    __KXColorProfile* colorProfile() const { return mColorProfile; }
    void setColorProfile(__KXColorProfile* profile) { mColorProfile = KXRetainC(profile); }
    bool convertToMask() const { return mConvertToMask; }
    void setConvertToMask(bool convert) { mConvertToMask = convert; }
    /// 0 keeps the rendered depth.
    int depth() const { return mDepth; }
    void setDepth(int depth) { mDepth = depth; }
    KXImageDataSourceType kxImageDataSourceType() const { return mDataSourceType; }
    void setKXImageDataSourceType(KXImageDataSourceType type) { mDataSourceType = type; }

    /// A context to render through, with what it has cached; without one, the job makes its own. With pixel output the
    /// job then draws into that context's destination, and has no pixels itself.
    KXCoreContext* context() const { return mContext; }
    void setContext(KXCoreContext* context);
    void setDumpGPUPixels(bool dump) { mDumpGPUPixels = dump; }
    bool gpuCapture() const { return mGPUCapture; }
    void setGPUCapture(bool capture) { mGPUCapture = capture; }
    /// Kept for the caller.
    QString refCon() const { return mRefCon; }
    void setRefCon(const QString& refCon) { mRefCon = refCon; }

    /// Called on the thread that queues the job that replaces this one.
    void setDiscardedCB(KXCorePixelJobCallback::Function callback) { mDiscardedCallback.set(std::move(callback)); }
    KXCorePixelJobCallback::Function discardedCB() const { return mDiscardedCallback.get(); }
    void cancelDiscardedCB() { mDiscardedCallback.cancel(); }
    void willDiscard() override { mDiscardedCallback.call(this); }

    /// The process-wide switch for GPU rendering, which is on at first.
    static bool gpuRender();
    static void setGPURender(bool enabled);
    static bool canUseGPU() { return gpuRender() && canUseGPUSystemRequirements(); }
    static bool canUseGPUSystemRequirements() { return true; }

private:
    int runImpl() override;
    /// kKXErrBadData for an image of no size.
    int refuseEmptyExtent() const;
    /// Stamps the progress and draws the whole image where no rectangle was asked for.
    void startRun();
    int runPixels();
    int runTexture();
    int runTexturePreviewer();
    int createPixelsFromRect(KXSharedPtrC<__KXImage>& pixels);
    int convertPixels(KXSharedPtrC<__KXImage>& pixels) const;
    int createTextureFromRect(KXSharedPtrCpp<KXGPUTexture>& texture);
    _KXCoreContextDesc contextDesc() const;
    /// Draws `rect` of the image through a context, in one call or step by step.
    int draw(KXCoreContext& context, _KXRectF rect, bool inStages) const;

    KXSharedPtrCpp<KXCoreImage> mImage;
    _KXRectF mDrawR;
    RenderMode mRenderMode = kRenderModeCPU;
    bool mRenderModeValidated = false;
    OutputMode mOutputMode = kOutputModePixels;
    bool mPixelOriginToZero = true;
    KXSharedPtrC<__KXColorProfile> mColorProfile;
    bool mConvertToMask = false;
    int mDepth = 0;
    KXImageDataSourceType mDataSourceType {};
    KXSharedPtrCpp<KXCoreContext> mContext;
    bool mDumpGPUPixels = false;
    bool mGPUCapture = false;
    QString mRefCon;
    KXCorePixelJobCallback mDiscardedCallback;
};

Q_DECLARE_METATYPE(KXCorePixelJob*)
