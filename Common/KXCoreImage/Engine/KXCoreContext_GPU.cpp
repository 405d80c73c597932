#include "Common/KXCoreImage/Engine/KXCoreContext.h"

#include "Common/KXCoreImage/Engine/KXCoreContextSupport.h"
#include "Common/KXCoreImage/Engine/KXCoreFilterDrawable.h"
#include "Common/KXCoreImage/Engine/KXCoreImageInstruction.h"
#include "Common/KXCoreImage/Engine/KXCoreImageStep.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlit.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUProjection.h"
#include "Common/KXCoreImage/GPU/KXGPURender.h"
#include "Platform/Core/KXStopwatch.h"

namespace {

KXGPUTextureCreateParams paramsForUpload(__KXImage* pixels, _KXRectF region)
{
    KXGPUTextureCreateParams params(pixels, region);
    params.setUsage(KXGPUTextureUsage::SourcePixels);
    return params;
}

KXGPUTextureCreateParams paramsForOutput(const KXCoreImageDesc& desc, _KXRectF region)
{
    KXGPUTextureCreateParams params(region, desc.depth(), desc.numPlanes());
    params.setRenderTarget(true);
    params.setDeferAllocation(true);
    params.setUsage(KXGPUTextureUsage::Transient);
    // Textures hold half floats, unless the description asks for full ones in both of its formats: counts and
    // measures, such as a histogram's, need every bit of those.
    if (desc.depth() == 32 && KXGPUFormatBitsPerComponent(desc.storageFormat()) == 32) {
        // A depth of 32 alone isn't enough: with a storage format of 16 bits per component both
        // formats stay as the constructor set them.
        params.setPixelFormat(desc.pixelFormat());
        params.setStorageFormat(desc.storageFormat());
    }
    return params;
}

} // namespace

// Uses the context already in mRenderContext, and otherwise creates one that this object owns.
// mRenderContext is a plain pointer to it, so mOwnRenderContext must live as long as that is in
// use. On failure mRenderContext stays null, and the next call tries again.
int KXCoreContext::ensureRenderContext()
{
    if (mRenderContext)
        return kKXNoError;
    if (!mOwnRenderContext) {
        KXGPUDevice* device = KXGPUDeviceMgr::defaultDevice(KXGPUDeviceMgr::graphicsEngine());
        KX_REQUIRE(device, kKXErrNotReady);
        KX_TRY(device->createContext(mOwnRenderContext));
    }
    mRenderContext = mOwnRenderContext.get();
    return kKXNoError;
}

// The instruction's filter is shared, so its inputs are replaced in a copy and never in the filter
// itself.
int KXCoreContext::processInstructionGPU(const KXCoreImageInstruction& instruction)
{
    const KXCoreFilter& shared = *instruction.filter();
    KXCoreImage* image = instruction.image();
    const KXPerfMark mark([&] { return "processInstructionGPU " + shared.name(); });
    KX_TRY(ensureRenderContext());

    StandIns standIns;
    const KXGPUDeviceType engine = mRenderContext->engineType();
    const auto addStandIn = [&](KXCoreImage* input) -> int {
        if (!input || standIns.contains(input))
            return kKXNoError;
        KXSharedPtrCpp<KXGPUTexture> texture;
        KX_TRY(prepareInputImageGPU(input, texture));
        standIns[input] = input->createStandIn(texture, input->rootImageShared().get());
        return kKXNoError;
    };
    for (int index = 0; index < shared.inputImageCount(); ++index)
        KX_TRY(addStandIn(shared.inputImageAtIndex(index)));
    for (int index = 0; index < shared.inputImageCountForRender(engine); ++index)
        KX_TRY(addStandIn(shared.inputImageAtIndexForRender(index, engine)));

    KXSharedPtrCpp<KXGPUTexture> target;
    KX_TRY(prepareOutputImageGPU(image, target));
    target->setName(QString::asprintf("%s.%p", shared.name().c_str(), image));

    const KXSharedPtrCpp<KXCoreFilter> filter = shared.copyForPass(standIns);
    // The target's extent is the region that prepareOutputImageGPU gave it. View and viewport have
    // the same size, so the pass isn't scaled: a region of 256 by 256 at (512, 0) fills a viewport
    // of 256 by 256.
    const _KXRectF region = target->extent();
    std::unique_ptr<KXGPURender> render;
    KX_TRY(createRender(*filter, target, region, region.size(), render));
    render->setPreviewer(isPreviewer());
    render->setRunFilterCount(mPassCount);
    render->setATIExtraFlush(sATIExtraFlush);
    KX_TRY(render->render(region));

    dumpTexture(image, target, target->name());
    // Reached only by a pass that succeeded. The mark is read after the dump, so a dump's time is
    // counted too.
    mElapsedMs += mark.elapsedMilliseconds();
    return kKXNoError;
}

// Maps viewRect, in image coordinates, onto a viewport of viewportSize; the drawing is scaled
// where the two differ in size. The render refers to the filter without owning it, so the filter
// must outlive it. mRenderContext isn't checked: call ensureRenderContext first.
int KXCoreContext::createRender(KXCoreFilter& filter, KXGPUTexture* target, _KXRectF viewRect, _KXSizeF viewportSize,
                                std::unique_ptr<KXGPURender>& render)
{
    KX_TRY(mRenderContext->createRender(render));
    render->setFilter(std::make_unique<KXCoreFilterDrawable>(filter));
    render->setDstTexture(target);
    render->setViewportTransform(KXGPUMakeOrthoMatrix(viewRect, false));
    render->setViewportSize(viewportSize);
    render->setShouldCollectTimingData(mShouldCollectTimingData);
    render->setCapture(mGPUCapture);
    return kKXNoError;
}

int KXCoreContext::prepareInputImageGPU(KXCoreImage* image, KXSharedPtrCpp<KXGPUTexture>& texture)
{
    const KXPerfMark mark(
        [&] { return KXUtilsFormat("prepareInputImageGPU (upload) %p %s", image, image->name().c_str()); });
    KX_TRY(ensureRenderContext());
    if (!image->hasFilterChain()) {
        KX_TRY(prepareSourceTexture(image, texture));
    } else {
        KXCoreImageStep* step = findStep(image);
        // A filtered image can't be made here. If its pass has left neither a texture nor CPU
        // pixels in the step, the call fails with kKXErrBadData.
        KX_REQUIRE(step && (step->texture() || step->cpuImage()), kKXErrBadData);
        texture = KXRetain(step->texture());
        // A result computed on the CPU is uploaded when the step has no texture yet. The check
        // above ensures that pixels isn't null then, and storing the texture in the step spares
        // the next consumer the upload.
        if (__KXImage* pixels = step->cpuImage(); !texture) {
            KX_TRY(
                mRenderContext->createTexture({pixels, KXRectToKXRectF(KXImageGetBounds(pixels))}, texture.outRef()));
            step->setTexture(texture);
        }
    }
    dumpTexture(image, texture, QString::asprintf("%s.%p", image->name().c_str(), image));
    return kKXNoError;
}

// Finds or makes the texture of an unfiltered picture. One with nothing to upload still returns
// kKXNoError, possibly with a null texture, so callers have to check it before drawing.
int KXCoreContext::prepareSourceTexture(KXCoreImage* image, KXSharedPtrCpp<KXGPUTexture>& texture)
{
    const KXSharedPtrC<__KXImage> pixels = image->rootImageShared();
    const KXCoreImageDesc* desc = image->rootDesc();
    const _KXRectF region = regionOf(image);
    texture = image->rootTextureShared();

    // An upload may cover just a part of the picture. One with the extent (0, 0, 512, 512) serves
    // the region (256, 256, 256, 256), but not (256, 256, 512, 512), which ends at 768. An
    // infinite region is exempt, since no texture could contain it, and so is a texture without
    // pixels to replace it from.
    const bool isUsable = texture && texture->isConfigured()
                       && (!pixels || KXRectFIsAtInfinity(region) || KXRectFInRect(region, texture->extent()));
    // A picture with neither pixels nor data to upload has nothing to prepare.
    if (!isUsable && (pixels || (desc && !desc->isDataSizeEmpty()))) {
        // The upload that no longer covers the region is let go first: its image goes back to the memory manager's
        // pool, where an upload of the same size takes it instead of being allocated beside it.
        if (texture && pixels) {
            image->setRootTexture(nullptr);
            texture.reset();
        }
        // The texture is complete before other contexts can find it on the image.
        KX_TRY(mRenderContext->createTexture(pixels ? paramsForUpload(pixels, region) : KXGPUTextureCreateParams(*desc),
                                             texture.outRef()));
        texture->setName(QString::asprintf("Root Image %p", image));
        image->setRootTexture(texture);
    }
    // With pixels the texture can't be null here: it was usable or has just been created.
    if (pixels)
        texture->setTimestamp(KXStopwatch::Now());
    return kKXNoError;
}

int KXCoreContext::prepareOutputImageGPU(KXCoreImage* image, KXSharedPtrCpp<KXGPUTexture>& texture)
{
    const _KXRectF region = regionOf(image);
    KXCoreImageStep& step = stepFor(image);
    // Pixels of an earlier result must not survive beside the new texture. If the creation below
    // fails, the step is empty and a consumer gets an error instead of an old tile.
    step.setCPUImage(nullptr);

    // A larger texture won't do: a consumer that samples past the region, as one near the picture's edge does, would
    // read what an earlier tile left there instead of the region's own edge.
    texture = KXRetain(step.texture());
    // Only the size has to match, as the origin can be moved. A tile at (512, 0) of 512 by 512
    // reuses the texture of the one at (0, 0), while a last column 200 wide gets a new texture.
    if (texture && texture->extent().size() == region.size()) {
        texture->setExtentOrigin(region.origin());
        return kKXNoError;
    }
    step.setTexture(nullptr);
    KX_TRY(mRenderContext->createTexture(paramsForOutput(*image->rootDesc(), region), texture.outRef()));
    step.setTexture(texture);
    return kKXNoError;
}

// Downloads through this object's context if it has one. Otherwise the shared pixel creator does
// it, and no context is created just for this.
int KXCoreContext::createKXImage(KXGPUTexture* texture, KXSharedPtrC<__KXImage>& pixels)
{
    const KXPerfMark mark([&] { return KXUtilsFormat("createKXImage (from texture) : %p", texture); });
    return mRenderContext ? mRenderContext->downloadTexture(texture, pixels.outRef())
                          : KXCorePixelCreator::sharedInstance()->createDownloadPixelsSync(texture, pixels);
}

int KXCoreContext::drawToTexture()
{
    const KXPerfMark mark([&] { return describeDraw("drawToTexture", mCurrentImage, mROI, mDstRect); });
    if (mCompositeCaching)
        return drawComposite();

    KXSharedPtrCpp<KXGPUTexture> texture;
    KX_TRY(prepareInputImageGPU(mCurrentImage, texture));
    return drawTileToTexture(texture, mROI, mDstRect, false);
}

// Cancellation is checked for each tile, so a composite can stop between two of them.
int KXCoreContext::drawTileToTexture(KXGPUTexture* tile, _KXRectF srcRect, _KXRectF dstRect, bool clearBackground)
{
    KX_REQUIRE(!isImageCanceled(), kKXErrCancelled);
    KX_REQUIRE(tile && tile->isConfigured(), kKXErrUnexpected);
    KXCoreFilterBlit blit;
    setUpBlit(blit, mCurrentImage->createStandIn(tile, nullptr).get(), srcRect, dstRect, clearBackground);
    // Only the blit's own rectangle is emptied for a navigator; the render below still covers
    // dstRect.
    if (isNavigator())
        blit.setDstR({});
    return drawBlit(blit, mDestTexture, dstRect, mViewRect, mViewportSize, isScreen() || isHistogram());
}

// Draws the texture that the image already holds and fails if there is none, without uploading
// anything. Destination and view come from the arguments, not from the members that
// drawTileToTexture uses.
int KXCoreContext::drawTileToTexture2(KXCoreImage* image, _KXRectF srcRect, KXGPUTexture* dst, _KXRectF dstRect,
                                      bool clearBackground, _KXRectF viewRect, _KXSizeF viewportSize)
{
    const KXSharedPtrCpp<KXGPUTexture> texture = image ? image->rootTextureShared() : nullptr;
    KX_REQUIRE(texture, kKXErrUnexpected);
    KXCoreFilterBlit blit;
    setUpBlit(blit, image->createStandIn(texture, nullptr).get(), srcRect, dstRect, clearBackground);
    return drawBlit(blit, dst, dstRect, viewRect, viewportSize, false);
}

// The border and the cleared background share one colour, so no seam shows between them. Both
// rectangles get the same conversion that drawBlit applies to its own, which keeps their edges in
// agreement.
void KXCoreContext::setUpBlit(KXCoreFilterBlit& blit, KXCoreImage* image, _KXRectF srcRect, _KXRectF dstRect,
                              bool clearBackground) const
{
    blit.setInputImage(image);
    blit.setSrcR(KXRectFToKXRectFISQ(srcRect));
    blit.setDstR(KXRectFToKXRectFISQ(dstRect));
    blit.setBorderColor(mBorderColor);
    blit.setClearColor(mBorderColor);
    blit.setClearBackground(clearBackground);
}

int KXCoreContext::drawBlit(KXCoreFilterBlit& blit, KXGPUTexture* dst, _KXRectF dstRect, _KXRectF viewRect,
                            _KXSizeF viewportSize, bool toScreen)
{
    KX_REQUIRE(dst, kKXErrUnexpected);
    // Needed although preparing an input does the same: drawTileToTexture2 and drawComposite get
    // here without that step.
    KX_TRY(ensureRenderContext());
    dst->setJobID(mJobID);

    std::unique_ptr<KXGPURender> render;
    KX_TRY(createRender(blit, dst, KXRectFToKXRectFISQ(viewRect), viewportSize, render));
    render->setCompatibilityMode(sGPUCompatibilityMode);
    render->setToScreen(toScreen);
    return KX_LOGGED(render->render(KXRectFToKXRectFISQ(dstRect)));
}

// The first role that matches decides. A previewer that is also a screen context follows the
// previewer's switch alone, and mDumpOverride beats them all.
bool KXCoreContext::shouldDumpImagePixelsGPU() const
{
    if (mDumpOverride)
        return true;
    if (isPreviewer())
        return sDumpPreviewerImagePixelsGPU;
    if (isNavigator())
        return sDumpNavigatorImagePixelsGPU;
    return isScreen() ? sDumpScreenImagePixelsGPU : sDumpOtherImagePixelsGPU;
}

// Needs mRenderContext to be set, which its callers ensure first. In frame 12, tile 3, the label
// "Blur.0x55" gives the name "12.3.Blur.0x55.GPU".
void KXCoreContext::dumpTexture(const KXCoreImage* image, KXGPUTexture* texture, const QString& label) const
{
    if ((shouldDumpImagePixelsGPU() || image->shouldDumpContents()) && texture && texture->isConfigured()
        && !KXRectFEmpty(texture->extent())) {
        mRenderContext->dumpTexture(texture,
                                    QStringLiteral("%1.%2.%3.GPU").arg(mFrameNumber).arg(mTileIndex).arg(label),
                                    KXCoreImageUtils::dumpPath2(mFrameNumber, true));
    }
}
