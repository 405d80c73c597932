/*
 * Renders a rectangle of an image in one of three ways: into new CPU pixels, into a new texture,
 * or into the destination of a caller's context. A run settles the render mode, refuses an image
 * of no size, then fills in the rectangle and starts the progress timer, and the later steps rely
 * on that order. Pixels and textures are drawn through one shared helper, while the previewer path
 * steps the caller's context itself. Both lend the job's GPU context to the drawing context and
 * put the previous one back on every exit.
 */
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"

#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/Engine/KXCoreContextSupport.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"

namespace {

/// Where the single pixel lies that stands for an empty result.
constexpr _KXRect kEmptyResultBounds {1000000, 1000000, 1, 1};
// The context made here to draw into the texture gets this depth too, in place of the image's own.
constexpr int kTextureDepth = 16;

std::atomic<bool> sGPURender = true;

} // namespace

KXCorePixelJob::KXCorePixelJob() = default;

KXCorePixelJob::KXCorePixelJob(KXCoreImage* image, RenderMode mode)
    : mImage(KXRetain(image))
    , mRenderMode(mode)
{
}

KXCorePixelJob::KXCorePixelJob(const KXSharedPtrCpp<KXCoreImage>& image, RenderMode mode)
    : KXCorePixelJob(image.get(), mode)
{
}

KXCorePixelJob::~KXCorePixelJob()
{
    mImage.reset();
    mColorProfile.reset();
    mContext.reset();
    // Waits for a discard call still running on another thread, since the callback's mutex and
    // counter are destroyed right after this body. The last reference must therefore not be
    // dropped from inside that callback.
    cancelDiscardedCB();
}

bool KXCorePixelJob::gpuRender()
{
    return sGPURender;
}

void KXCorePixelJob::setGPURender(bool enabled)
{
    sGPURender = enabled;
}

void KXCorePixelJob::setContext(KXCoreContext* context)
{
    mContext = KXRetain(context);
}

void KXCorePixelJob::setUseGPU(bool use, bool force)
{
    if (use)
        mRenderMode = force ? kRenderModeGPU : kRenderModeAuto;
    else
        mRenderMode = kRenderModeCPU;
}

bool KXCorePixelJob::willUseCPU() const
{
    // With the GPU switch off, auto gives true but the forced GPU mode gives false. A filter
    // without a GPU path counts only once `validateRenderMode` has changed the mode.
    return mRenderMode != kRenderModeGPU && !(mRenderMode == kRenderModeAuto && canUseGPU());
}

void KXCorePixelJob::validateRenderMode()
{
    // The answer is kept, so image and mode must be set before the first call.
    if (mRenderModeValidated)
        return;
    if (mRenderMode == kRenderModeAuto && !canUseGPU())
        mRenderMode = kRenderModeCPU;
    if ((mRenderMode == kRenderModeGPU || mRenderMode == kRenderModeAuto) && !KXCoreImageUtils::imageCanUseGPU(mImage))
        mRenderMode = kRenderModeCPU;
    mRenderModeValidated = true;
}

int KXCorePixelJob::runImpl()
{
    switch (mOutputMode) {
    case kOutputModePixels: return KX_LOGGED(runPixels());
    case kOutputModeTexture: return KX_LOGGED(runTexture());
    case kOutputModeTexturePreviewer: return KX_LOGGED(runTexturePreviewer());
    }
    return kKXNoError;
}

int KXCorePixelJob::refuseEmptyExtent() const
{
    KX_REQUIRE(!KXRectFEmpty(mImage->extent()), kKXErrBadData);
    return kKXNoError;
}

void KXCorePixelJob::startRun()
{
    stampProgress();
    // The extent is stored, not just used, so `drawR` tells afterwards what was drawn.
    if (KXRectFEmpty(mDrawR))
        mDrawR = mImage->extent();
}

_KXCoreContextDesc KXCorePixelJob::contextDesc() const
{
    return {.renderContext = gpuContext().get(),
            .filterPathHint = willUseCPU() ? kKXCoreFilterPathCPU : kKXCoreFilterPathGPU,
            .maxCPUCores = threads() ? threads() : KXProcessGetNumProcessors(),
            .depth = mImage->rootDesc()->depth(),
            .numPlanes = mImage->rootDesc()->numPlanes(),
            .transparency = mImage->rootDesc()->transparency(),
            .progress = progress()};
}

int KXCorePixelJob::draw(KXCoreContext& context, _KXRectF rect, bool inStages) const
{
    // The job's GPU context may end before a context that the caller supplied, so it is only lent.
    KXGPUContext* const previous = context.renderContext();
    context.updateRenderContext(gpuContext().get());
    context.setGPUCapture(mGPUCapture);
    context.setDumpOtherImagePixelsGPU(mDumpGPUPixels);
    // Set up before `beginContext`, so that a failure there also gives the context its previous
    // GPU context back.
    const auto lent = qScopeGuard([&] { context.updateRenderContext(previous); });
    KX_TRY(context.beginContext());

    // The context is ended after a draw that succeeded, and after a staged render that ran to its end.
    if (!inStages) {
        KX_TRY(context.drawImageFromRectToRect(mImage, rect, rect));
        context.endContext();
        return kKXNoError;
    }
    KX_TRY(context.startImageFromRectToRect(mImage, rect, rect, rect, rect.size()));
    const int status = context.completeImage();
    context.endContext();
    return status;
}

int KXCorePixelJob::runPixels()
{
    // The pixels are set on every path, so that a failed run leaves none.
    KXSharedPtrC<__KXImage> result;
    const int status = [&]() -> int {
        validateRenderMode();
        KX_TRY(refuseEmptyExtent());
        startRun();
        // Pixels are made only without a caller's context; with one there are none, and the planes check refuses.
        if (!mContext) {
            KX_TRY(createPixelsFromRect(result));
            // A rectangle of 100 by 50 at (10, 20) ends up at (0, 0, 100, 50). This comes before
            // the conversions, which read the bounds afresh.
            if (mPixelOriginToZero)
                KXImageAdjustOrigin(result, {});
        }
        return convertPixels(result);
    }();
    setPixels(status == kKXNoError ? result.get() : nullptr);
    return KX_LOGGED(status);
}

int KXCorePixelJob::createPixelsFromRect(KXSharedPtrC<__KXImage>& pixels)
{
    const _KXRect bounds = KXRectFToKXRectISQ(mDrawR);
    const bool isEmpty = KXRectEmpty(bounds);
    KX_TRY(createPixelsLike(*mImage->rootDesc(), isEmpty ? kEmptyResultBounds : bounds, pixels, mDataSourceType));
    // The caller still gets an image, one pixel that nothing was drawn into. It lies at (1000000,
    // 1000000), or at (0, 0) once `runPixels` has moved it.
    if (isEmpty)
        return kKXNoError;

    _KXCoreContextDesc desc = contextDesc();
    desc.image = pixels;
    desc.destinationKind = kKXCoreDestinationImage;
    KXCoreContext context;
    KX_TRY(context.initializeWithDesc(desc));
    context.setName("KXCorePixelJob");
    return draw(context, mDrawR, false);
}

int KXCorePixelJob::convertPixels(KXSharedPtrC<__KXImage>& pixels) const
{
    const int planes = KXImageGetNumPlanes(pixels);
    const bool isRGB = (planes == 3 || planes == 4) && KXImageGetColorSpaceType(pixels) == kKXColorSpaceTypeRGB;
    // One plane passes in any color space, three or four only as RGB; two planes, or four of CMYK,
    // are refused.
    KX_REQUIRE(planes == 1 || isRGB, kKXErrBadData);

    if (mColorProfile) {
        const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
        KX_TRY(KXColorProfileConvertProfile(working, mColorProfile, pixels, pixels, pixels->bounds(),
                                            kKXRenderingIntentRelativeColorimetric));
    }
    if (mConvertToMask) {
        // `source` holds the input while `pixels` receives the new image. The depth step below
        // does the same, and as it comes last it also sets the depth of a mask.
        const KXSharedPtrC<__KXImage> source = std::move(pixels);
        KX_TRY(KXImageCreateMaskImageFromImage(source, pixels.out()));
    }
    if (mDepth != 0) {
        const KXSharedPtrC<__KXImage> source = std::move(pixels);
        KX_TRY(KXImageConvertToDepth(source, mDepth, pixels.out()));
    }
    return kKXNoError;
}

int KXCorePixelJob::runTexture()
{
    KXSharedPtrCpp<KXGPUTexture> result;
    const int status = [&]() -> int {
        validateRenderMode();
        KX_TRY(refuseEmptyExtent());
        // A texture job has no CPU fallback: auto with the GPU switch off has become the CPU mode
        // by now and fails here.
        KX_REQUIRE(mRenderMode != kRenderModeCPU, kKXErrBadData);
        startRun();
        KX_TRY(createTextureFromRect(result));
        // The texture can be null without an error, because `createTextureFromRect` ignores a
        // failed creation for an empty rectangle.
        if (result && mPixelOriginToZero)
            result->setExtentOrigin({});
        return kKXNoError;
    }();
    // Reached after a failed draw too, so callers must go by the status and not by whether there
    // is a texture.
    setTexture(result);
    return KX_LOGGED(status);
}

int KXCorePixelJob::createTextureFromRect(KXSharedPtrCpp<KXGPUTexture>& texture)
{
    KX_REQUIRE(gpuContext(), kKXErrNoObject);
    const _KXRectF bounds = KXRectFToKXRectFISQ(mDrawR);
    const bool isEmpty = KXRectFEmpty(bounds);
    KXGPUTextureCreateParams params(isEmpty ? KXRectToKXRectF(kEmptyResultBounds) : bounds, kTextureDepth,
                                    mImage->rootDesc()->numPlanes());
    params.setUsage(KXGPUTextureUsage::RenderOutput);
    params.setMipmap(generateMipmaps() && !isEmpty);
    // Nothing is drawn into a texture of no size, whether or not one could be made.
    if (isEmpty) {
        gpuContext()->createTexture(params, texture.outRef());
        return kKXNoError;
    }
    KX_TRY(gpuContext()->createTexture(params, texture.outRef()));

    KXSharedPtrCpp<KXCoreContext> context = mContext;
    if (context) {
        // The caller's context keeps its other settings and only has its destination swapped for
        // the new texture.
        KX_TRY(context->replaceDestinationTexture(texture));
    } else {
        _KXCoreContextDesc desc = contextDesc();
        desc.texture = texture;
        desc.destinationKind = kKXCoreDestinationTexture;
        desc.depth = kTextureDepth;
        desc.transparency = 1;
        context = KXMakeShared<KXCoreContext>();
        KX_TRY(context->initializeWithDesc(desc));
    }
    if (context->name().isEmpty())
        context->setName("KXCorePixelJobTexture");

    KX_TRY(draw(*context, mDrawR, !type().isEmpty()));
    // The smaller levels are derived from the drawn one, so this has to follow the draw.
    return generateMipmaps() ? KX_LOGGED(gpuContext()->generateMipmaps(texture)) : kKXNoError;
}

int KXCorePixelJob::runTexturePreviewer()
{
    validateRenderMode();
    KX_TRY(refuseEmptyExtent());
    startRun();
    // Must follow `startRun`, which replaces an empty rectangle by the extent; tested earlier, a
    // job that asked for no rectangle would be refused.
    KX_REQUIRE(mContext && !KXRectEmpty(KXRectFToKXRectISQ(mDrawR)), kKXErrBadData);

    KXCoreContext& context = *mContext;
    KXGPUContext* const previous = context.renderContext();
    context.updateRenderContext(gpuContext().get());
    context.setGPUCapture(mGPUCapture);
    context.setDumpOtherImagePixelsGPU(mDumpGPUPixels);
    const auto lent = qScopeGuard([&] { context.updateRenderContext(previous); });
    // The image is finished and the context ended whether or not the steps got through.
    int status = context.beginContext();
    if (status == kKXNoError)
        status = context.startImageFromRectToRect(mImage, mDrawR, mDrawR, mDrawR, mDrawR.size());
    // `advanceImage` updates `more`, and the loop ends when no step is left or one fails. If the
    // start failed, `more` begins as false and no step is taken.
    for (bool more = status == kKXNoError; more && status == kKXNoError;)
        status = context.advanceImage(more);
    const int finished = context.finishImage();
    context.endContext();
    // The first failure wins; an error from finishing is returned only when all the steps
    // succeeded.
    return KX_LOGGED(status != kKXNoError ? status : finished);
}
