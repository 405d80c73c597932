/*
 * Changes the canvas of a photo from an old rectangle to a new one and inpaints what the new one
 * adds. Both rectangles are kept at full size and scaled for each run, and the part of the new one
 * outside the old is the mask for the base class's inpainting. A run enters at apply and goes
 * through fill, which resizes the pixels and sets the tiles; after a success the sky masks are
 * renewed. Replay only lays a tile back and gives the pixels its bounds. Archiving, container
 * changes and rotation must therefore carry the rectangles along.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouchFill.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleSky.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXCoreML/Features/KXSkyMask.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsTone.h"

#include <QRectF>

#include <cmath>

const KXCoreStackBundleKind KXCoreStackBundleRetouchFill::kKind {
    .classIDs = {"bundle_retouch_fill"},
    .className = "KXCoreStackBundleRetouchFill",
    .items = {{"KXCoreFilterInpaint"}},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleRetouchFill);

// Floors both edges and takes the size from their difference, so the width depends on where the
// rectangle starts. The 0.001 keeps a far edge that float error left just short of a whole pixel:
// x 0.5 with width 99.4996 ends at 99.9996, which gives left 0 and width 100 instead of 99.
_KXRect KXCoreStackBundleRetouchFill::KXRectFToKXRectISQ2(_KXRectF rect)
{
    const int left = int(std::floor(rect.x));
    const int top = int(std::floor(rect.y));
    return {left, top, int(std::floor(rect.x + rect.width + 0.001f)) - left,
            int(std::floor(rect.y + rect.height + 0.001f)) - top};
}

int KXCoreStackBundleRetouchFill::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    const int status = KXCoreStackBundleRetouchErase::createInfo(delegate, info);
    // The rectangles are written whenever the base made a dictionary, whatever status it returned.
    if (info) {
        info->set(kKXRetouchFillKeyOldBounds, mOldBounds);
        info->set(kKXRetouchFillKeyNewBounds, mNewBounds);
    }
    return status;
}

int KXCoreStackBundleRetouchFill::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    const bool hasOld = info && info->contains(kKXRetouchFillKeyOldBounds);
    const bool hasNew = info && info->contains(kKXRetouchFillKeyNewBounds);
    const int status = KXCoreStackBundleRetouchErase::loadInfo(delegate, info);
    // A key that the archive lacks leaves the member as it was, rather than resetting it to an
    // empty rectangle.
    if (hasOld)
        mOldBounds = info->get<_KXRectF>(kKXRetouchFillKeyOldBounds);
    if (hasNew)
        mNewBounds = info->get<_KXRectF>(kKXRetouchFillKeyNewBounds);
    return status;
}

int KXCoreStackBundleRetouchFill::containerRectChanged(_KXRectF& from, _KXRectF& to)
{
    // Both rectangles are mapped before the base call, which gets `from` and `to` by non-const
    // reference.
    mOldBounds = KXRectFCreateMappedRectF(mOldBounds, from, to);
    mNewBounds = KXRectFCreateMappedRectF(mNewBounds, from, to);
    return KXCoreStackBundleRetouchErase::containerRectChanged(from, to);
}

// Turns the rectangles first, as the tile origins come from them, then the mask filter, the cached
// item and the tiles. The after tile is read back from the turned cache where possible, and turned
// in memory otherwise.
int KXCoreStackBundleRetouchFill::rotate(const KXCoreRotateParams& params)
{
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KXCoreStackCachedItemReadParams read;
    read.photoID = ctrlr ? ctrlr->modelID() : QString();
    read.threadCount = cacheThreadCount();
    KXCoreFilter* const filter = maskFilter();
    const auto turn = [&](_KXRectF r) {
        const QRectF mapped = params.matrix.mapRect(QRectF(r.x, r.y, r.width, r.height));
        return _KXRectF {float(mapped.x()), float(mapped.y()), float(mapped.width()), float(mapped.height())};
    };
    mOldBounds = turn(mOldBounds);
    mNewBounds = turn(mNewBounds);
    // The tiles lie where the turned rectangles begin.
    _KXPoint beforeOrigin {int(std::floor(mOldBounds.x)), int(std::floor(mOldBounds.y))};
    // Floor rather than a plain cast, which would round negative origins towards zero: a canvas
    // grown to the left may begin at -10.5, and its tile then belongs at -11, not -10.
    _KXPoint afterOrigin {int(std::floor(mNewBounds.x)), int(std::floor(mNewBounds.y))};
    // Calls the root bundle class and passes over the retouch base, whose own rotate turns the
    // mask and tiles too; those are turned below, with origins taken from the rectangles.
    KX_TRY(KXCoreStackBundle::rotate(params));
    if (filter)
        KX_TRY(filter->applyTransform(params.matrix));
    const bool rotateCache = cachedItem() && params.rotateCachedItems;
    if (rotateCache)
        KX_TRY(cachedItem()->rotate(read, params, &afterOrigin));
    if (__KXImage* const before = beforeTile()) {
        KXImagePtr rotated;
        KX_TRY(params.createRotatedImage(before, false, *rotated.out()));
        KX_TRY(KXImageAdjustOrigin(rotated.get(), beforeOrigin));
        setBeforeTile(rotated.get());
    }
    // The cached item holds the after pixels also where no after tile is held in memory.
    if (rotateCache) {
        KXImagePtr reloaded;
        const int status
            = cachedItem()->createPixelsScaled(read, ctrlr ? ctrlr->relative100Scale() : 1.0f, *reloaded.out());
        if (status == kKXNoError) {
            KX_TRY(KXImageAdjustOrigin(reloaded.get(), afterOrigin));
            setAfterTile(reloaded.get());
            return kKXNoError;
        }
        // Only a missing cache entry leads on to the fallback; any other read error ends the
        // rotation.
        if (status != kKXErrNotFound)
            return KX_LOGGED(status);
    }
    // Nothing cached to read back: the stored after tile turns with the before tile.
    __KXImage* const after = afterTile();
    if (!after)
        return kKXNoError;
    KXImagePtr rotated;
    KX_TRY(params.createRotatedImage(after, false, *rotated.out()));
    KX_TRY(KXImageAdjustOrigin(rotated.get(), afterOrigin));
    setAfterTile(rotated.get());
    return kKXNoError;
}

// Builds the mask over the whole new canvas: 255 where pixels must be made up, 0 over the old
// photo. With an old area of 0..100 across and a new one of -20..120, the strips -20..0 and
// 100..120 stay at 255. The caller owns the result, and it is null when a step fails.
KXCoreImage* KXCoreStackBundleRetouchFill::createStrokeImageWithScale(float scale)
{
    const _KXRect added = newRect(scale);
    KXImagePtr mask = KXImageMake(added, 8, 1);
    if (!mask || KX_LOGGED(KXImageFill(mask.get(), 255)) != kKXNoError)
        return nullptr;
    const _KXRect area = oldRect(scale);
    if (KX_LOGGED(KXEffectsFillColor(mask.get(), &area, {0, 0, 0, 0})) != kKXNoError)
        return nullptr;
    return KXCoreImage::imageFromKXImage(mask.get()).detach();
}

int KXCoreStackBundleRetouchFill::createStrokeImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out)
{
    // A mask that could not be made shows only as a null `out`; the status is still no error.
    out = createStrokeImageWithScale(params.completeScaleFactor());
    return kKXNoError;
}

// Copies `rect` into a new image that has the source's creation parameters but `rect` as its
// bounds. Since both sides of the blit use the same rectangle, the crop keeps its canvas
// coordinates and can be blitted back without an offset. `crop` is written only on success, and
// the caller then owns it.
int KXCoreStackBundleRetouchFill::createImageCropPreservingOrigin(__KXImage* source, _KXRect rect, __KXImage** crop)
{
    KXImageCreateParams params {};
    KX_TRY(KXImageGetCreateParams(source, &params));
    params.bounds = rect;
    KXImagePtr made;
    KX_TRY(KXImageCreateWithParams3(params, made.out()));
    KX_TRY(KXImageBlit(source, rect, made.get(), rect));
    *crop = made.detach();
    return kKXNoError;
}

// Renders the original image in sRGB at the run's scale and leaves it in the parameters as the
// reference for the inpainting.
int KXCoreStackBundleRetouchFill::makeRefPixels(KXCoreStackRetouchApplyParams& params, _KXRect rect)
{
    auto* const ctrlr = dynamic_cast<KXCoreStackCtrlr*>(params.stackCtrlr());
    // Only a stack's own controller renders the photo beneath.
    KX_REQUIRE(ctrlr, kKXErrNoObject);
    KXCoreStackCreateImageParams create(QStringLiteral("PatchMatch Ref"));
    create.setImageType(QStringLiteral("original_image"));
    create.setDisplayProfileName(CFStringToQString(kKXColorProfileDisplayNameSRGB));
    create.setApplyDisplayProfile(true);
    create.setScaleFactor(params.scaleFactor());
    KXCoreImage* made = nullptr;
    KX_TRY(ctrlr->createImage(create, made));
    const KXSharedPtrCpp<KXCoreImage> image = KXAdopt(made);
    KXCorePixelJob job(image, ctrlr->preferGPU() ? KXCorePixelJob::kRenderModeGPU : KXCorePixelJob::kRenderModeCPU);
    // The new canvas can reach past the photo, so only the part the image covers is drawn. The
    // origin is not moved to zero, which keeps the reference in the same coordinates as the pixels
    // being filled.
    job.setDrawR(KXRectFIntersect(KXRectToKXRectF(rect), image->extent()));
    job.setPixelOriginToZero(false);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(&job));
    params.setRefPixels(job.pixelsShared().get());
    return kKXNoError;
}

int KXCoreStackBundleRetouchFill::apply(KXCoreStackRetouchApplyParams& params)
{
    const int status = fill(params);
    if (status == kKXNoError)
        refreshSkyMasks();
    // Dropped after a failure as well, so that a later bundle in the run cannot pick up a
    // reference made for this canvas.
    params.setRefPixels(nullptr);
    return status;
}

void KXCoreStackBundleRetouchFill::refreshSkyMasks()
{
    // The sky masks follow the canvas; a failure here leaves the old masks and never fails the fill.
    auto* const ctrlr = dynamic_cast<PCStackCtrlr*>(stackCtrlr());
    KXCoreStackGroup* const group = ctrlr ? ctrlr->skyGroup() : nullptr;
    auto* const sky = group ? dynamic_cast<KXCoreStackBundleSky*>(group->lastBundle()) : nullptr;
    if (!sky)
        return;
    KXCoreStackBundle* made = nullptr;
    if (KX_LOGGED(KXSkyMask::createReplaceSkyBundle(ctrlr, sky->maskMethod(), nullptr, made)) != kKXNoError)
        return;
    const KXSharedPtrCpp<KXCoreStackBundle> replacement = KXAdopt(made);
    auto* const fresh = dynamic_cast<KXCoreStackBundleSky*>(replacement.get());
    if (!fresh)
        return;
    // The new bundle only donates its masks and horizon. The existing sky bundle stays in its
    // group, and nothing else in it is set here.
    sky->setSkyMask(fresh->skyMask());
    sky->setReflectionMask(fresh->reflectionMask());
    sky->setHorizon(fresh->horizon());
}

// Handles two cases: a canvas that reaches outside the old area is inpainted, and one that lies
// wholly inside it is just cropped. The bundle's own controller resizes the stack, while the one
// in `params` decides whether a reference is rendered.
int KXCoreStackBundleRetouchFill::fill(KXCoreStackRetouchApplyParams& params)
{
    KXCorePixelPair* const pixels = params.pixels();
    auto* const ctrlr = dynamic_cast<KXCoreStackCtrlr*>(stackCtrlr());
    if (ctrlr)
        if (auto* doc = dynamic_cast<KXCoreStackDocCtrlr*>(ctrlr->docCtrlr()))
            doc->setCanvasChanged(true);
    const float scale = params.scaleFactor();
    const _KXRect added = newRect(scale);
    KX_TRY(pixels->downloadPixels());
    // Apply parameters without a stack controller (a fill replayed outside a document), or with one that keeps no
    // chroma pyramid, have no chroma to download.
    if (IKXCoreStackCtrlr* const applyCtrlr = params.stackCtrlr(); applyCtrlr && applyCtrlr->chromaMips())
        KX_TRY(applyCtrlr->chromaMips()->downloadPixels());
    __KXImage* const cpu = pixels->cpuPixels();
    // Clipped to the pixels that exist, so the crop below never reads outside them. `overlap` is
    // the part of the old photo that survives in the new canvas.
    const _KXRect clippedOld = KXRectIntersect(oldRect(scale), KXImageGetBounds(cpu));
    const _KXRect overlap = KXRectIntersect(added, clippedOld);

    __KXImage* cropped = nullptr;
    // This copy must be taken before the pixels get new bounds and are filled with 255, as it is
    // then the source for putting the old photo back.
    KX_TRY(createImageCropPreservingOrigin(cpu, clippedOld, &cropped));
    KXImagePtr before = KXAdoptC(cropped);
    const bool grows = !KXRectInRect(added, clippedOld);
    if (params.stackCtrlr() && grows)
        KX_TRY(makeRefPixels(params, added));
    if (ctrlr && params.apply()) {
        // The stack is resized to the rectangle at the run's scale, but its original rectangle is
        // recorded at full size.
        KX_TRY(ctrlr->resize(added, false, false, nullptr));
        ctrlr->setOrigRectAt100(mNewBounds);
    }
    // Compared afresh because the resize above is skipped without a controller or when the run
    // does not apply; the pixels need the new bounds in those cases too.
    if (added != KXImageGetBounds(cpu))
        KX_TRY(KXImageAdjustBounds(cpu, added, 0, cpu->planes() - 1));
    if (grows) {
        KX_TRY(KXImageFill(cpu, 255));
        // The fill has just overwritten the whole canvas, so the surviving part is laid back from
        // the copy before the base class inpaints the rest.
        KX_TRY(KXImageBlit(before.get(), overlap, cpu, overlap));
        KX_TRY(KXCoreStackBundleRetouchErase::apply(params));
        // A before tile is kept only when old pixels were cut away. Going from 0..100 to -20..120
        // loses nothing, so there is none; going to 50..150 drops columns 0 to 49, which then
        // exist only in this copy.
        if (!KXRectInRect(clippedOld, added)) {
            if (before && params.gamma() > 0) {
                const _KXRect bounds = KXImageGetBounds(before.get());
                KX_TRY(KXEffectsGamma(before.get(), before.get(), &bounds, params.gamma()));
            }
        } else {
            before.reset();
        }
        // Set after the base call, so this tile, or none, is what stands whatever that call
        // stored.
        setBeforeTile(before.get());
        return kKXNoError;
    }
    // A pure crop: the after tile is the new area of the old one.
    __KXImage* inner = nullptr;
    KX_TRY(createImageCropPreservingOrigin(before.get(), added, &inner));
    const KXImagePtr after = KXAdoptC(inner);
    setBeforeTile(before.get());
    setAfterTile(after.get());
    const _KXRect into = KXRectIntersect(KXImageGetBounds(after.get()), KXImageGetBounds(cpu));
    if (params.apply())
        KX_TRY(KXImageBlit(after.get(), into, cpu, into));
    return kKXNoError;
}

// Replays a tile by making its bounds the canvas and copying it in. Without an image, the after
// tile is used with the full-size new rectangle, to which no scale is applied; if that tile is
// missing too, only the bounds change.
int KXCoreStackBundleRetouchFill::applyRetouchToImage(__KXImage* image, KXCorePixelPair* pixels,
                                                      KXCoreStackCtrlr* ctrlr)
{
    _KXRect rect;
    if (image) {
        rect = KXImageGetBounds(image);
    } else {
        rect = KXRectFToKXRectISQ2(mNewBounds);
        image = afterTile();
    }
    __KXImage* const cpu = pixels->cpuPixels();
    if (rect != KXImageGetBounds(cpu)) {
        // When the pair is the one behind the controller's chroma pyramid, the resize goes through
        // the controller so that the whole stack follows; any other pair just has its CPU image
        // adjusted.
        if (ctrlr && ctrlr->chromaMips() && ctrlr->chromaMips()->pixelPair() == pixels)
            KX_TRY(ctrlr->resize(rect, false, false, nullptr));
        else
            KX_TRY(KXImageAdjustBounds(cpu, rect, 0, cpu->planes() - 1));
    }
    // The CPU image is asked for again, so the blit goes to the one the pair holds after the
    // resize.
    if (image)
        KX_TRY(KXImageBlit(image, rect, pixels->cpuPixels(), rect));
    return kKXNoError;
}
