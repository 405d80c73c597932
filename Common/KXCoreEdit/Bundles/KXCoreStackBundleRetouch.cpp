/*
 * Repairs the pixels under a retouch stroke, which is held as a radial gradient stroke or a line
 * mask. Two routes share that stroke. Applying works on a pixel pair: it tries the cached result
 * first, otherwise renders the stroke to a mask, repairs a copy of the area and keeps before and
 * after tiles, which replay, rotation and cache saving read later. Previewing builds a filter
 * image instead, again trying the cache first, and hands back its input when there is no stroke.
 * Blemish and clone plug their repair step and parameter scaling into one common brush flow, while
 * erase runs its own flow because it also needs a reference image.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouch.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfo.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterLineMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterClone.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterInpaint.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Effects/KXEffectsCloneMapping.h"
#include "Platform/Effects/KXEffectsRetouchBrush.h"
#include "Platform/Effects/KXEffectsTone.h"

namespace {

// createInfo() writes these archive keys and loadInfo() reads them, so changing a string leaves
// the strokes of existing archives unread.
constexpr CFStringRef kStrokeKey = CFSTR("stroke");
constexpr CFStringRef kLineMaskKey = CFSTR("line_mask");

/// A CPU render of `image` over `rect`, the origin kept.
int renderOnCPU(KXCoreImage* image, _KXRectF rect, __KXProgress* progress, KXImagePtr& out)
{
    const auto job = KXMakeShared<KXCorePixelJob>(image, KXCorePixelJob::kRenderModeCPU);
    job->setUseGPU(false, true);
    // The bounds of the result double as its position in the photo. Callers blit and intersect by
    // these bounds, so a mask drawn at x 300 has to come back starting at 300, not at 0.
    job->setPixelOriginToZero(false);
    job->setDrawR(rect);
    job->setProgress(progress);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
    // A job can report success and still hold no pixels. Turning that into an error lets callers
    // use `out` without a null check.
    if (!job->pixels())
        return KX_LOGGED(kKXErrMemory);
    out = KXRetainC(job->pixels());
    return kKXNoError;
}

} // namespace

KXCoreStackBundleRetouch::KXCoreStackBundleRetouch() = default;
KXCoreStackBundleRetouch::~KXCoreStackBundleRetouch() = default;

// Leaves the line mask in place; with both filters set, maskFilter() answers with this one.
void KXCoreStackBundleRetouch::setStrokeFilter(KXCoreFilterRadialGradientStroke* filter)
{
    mStrokeFilter = KXRetain(filter);
}

void KXCoreStackBundleRetouch::setLineMaskFilter(KXCoreFilterLineMask* filter)
{
    mLineMaskFilter = KXRetain(filter);
}

// The stroke takes precedence over the line mask, and null means that neither is set.
// containerRectChanged() spells out the same precedence itself, so a change of order has to be
// made in both places.
KXCoreFilter* KXCoreStackBundleRetouch::maskFilter() const
{
    if (mStrokeFilter)
        return mStrokeFilter.get();
    return mLineMaskFilter.get();
}

// The image belongs to the caller, who adopts it; null without a mask filter. The scale stays set
// on the filter afterwards, so each user sets its own scale before asking for an image, as
// createStrokeImage() does.
KXCoreImage* KXCoreStackBundleRetouch::createStrokeImageWithScale(float scale)
{
    KXCoreFilter* const filter = maskFilter();
    if (!filter)
        return nullptr;
    filter->setScaleFactor(scale);
    return filter->outputImage().detach();
}

// The preview's form of the stroke, cropped to the filtered photo so that a stroke running over
// the edge does not enlarge the image. Having no mask filter is not an error: `out` stays null and
// the callers pass their input through.
int KXCoreStackBundleRetouch::createStrokeImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out)
{
    out = nullptr;
    KXCoreFilter* const filter = maskFilter();
    if (!filter)
        return kKXNoError;
    filter->setScaleFactor(params.completeScaleFactor());
    KXSharedPtrCpp<KXCoreImage> stroke = filter->outputImage();
    const auto crop = KXMakeShared<KXCoreFilterCrop>();
    crop->setInputImage(stroke);
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    // This rectangle is in full-size coordinates, so the crop gets the same scale factor as the
    // stroke. With differing factors the two would not line up.
    crop->setParamKXRectF(kKXCropRect, ctrlr->filteredImageRectAt100());
    crop->setScaleFactor(params.completeScaleFactor());
    out = crop->outputImage().detach();
    return kKXNoError;
}

// Puts `image` into the pair, limited to the area the two have in common. A null argument counts
// as nothing to do and succeeds.
int KXCoreStackBundleRetouch::applyRetouchToImage(__KXImage* image, KXCorePixelPair* pixels, KXCoreStackCtrlr*)
{
    if (!image || !pixels)
        return kKXNoError;
    const _KXRect rect = KXRectIntersect(KXImageGetBounds(pixels->cpuPixels()), KXImageGetBounds(image));
    return pixels->applyPixels(image, rect);
}

// Makes a tile in the pair's own pixel format by reusing its creation parameters and replacing
// just the bounds. It reads the CPU side, which is why apply() downloads the pixels first. The
// rectangle is not clipped here; callers pass one already limited to the pair's bounds.
int KXCoreStackBundleRetouch::copyArea(KXCorePixelPair* pixels, _KXRect rect, KXImagePtr& out)
{
    __KXImage* const cpu = pixels ? pixels->cpuPixels() : nullptr;
    if (!cpu)
        return KX_LOGGED(kKXErrNoObject);
    KXImageCreateParams create;
    KX_TRY(KXImageGetCreateParams(cpu, &create));
    create.bounds = rect;
    __KXImage* made = nullptr;
    KX_TRY(KXImageCreateWithParams3(create, &made));
    out = KXAdoptC(made);
    // Source and destination use the same rectangle because the tile keeps photo coordinates.
    KX_TRY(KXImageBlit(cpu, rect, out.get(), rect, kKXBlitModeDefault));
    return kKXNoError;
}

// Fills both tiles from the cached result and tells whether that worked. Failures also give false
// rather than an error, so trouble with the cache sends apply() into the full repair instead of
// stopping it. A bundle that already has an after tile gets false too, so applying it again
// computes the repair anew.
bool KXCoreStackBundleRetouch::loadCachedItem(KXCorePixelPair* pixels, const QString& key, bool apply)
{
    if (key.isEmpty() || !cachedItem() || mAfterTile || !pixels)
        return false;
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KXCoreStackCachedItemReadParams read;
    read.photoID = key;
    read.threadCount = cacheThreadCount();
    __KXImage* cached = nullptr;
    const int status = cachedItem()->createPixelsScaled(read, ctrlr ? ctrlr->relative100Scale() : 1.0f, cached);
    if (status != kKXNoError) {
        // A missing entry is the ordinary case for a stroke not cached yet, so it is kept out of
        // the log.
        if (status != kKXErrNotFound)
            KX_LOGGED(status);
        return false;
    }
    const KXImagePtr found = KXAdoptC(cached);
    // The CPU pixels are needed twice below: their transparency decides the conversion, and the
    // before tile is copied from them.
    if (KX_LOGGED(pixels->downloadPixels()) != kKXNoError || !pixels->cpuPixels())
        return false;
    __KXImage* matched = nullptr;
    // The cached image has to match the pair's transparency before it can be applied. A pair with
    // transparency 0 gets a copy with transparency removed; otherwise the cached image is given
    // transparency at its own depth.
    const int converted
        = KXImageGetTransparency(pixels->cpuPixels()) == 0
            ? KXImageCreateCopyRemoveTransparency(found.get(), &matched)
            : KXImageConvertToDepthWithTransparency(found.get(), KXImageGetDepth(found.get()), &matched);
    if (KX_LOGGED(converted) != kKXNoError)
        return false;
    const KXImagePtr after = KXAdoptC(matched);
    // This copy has to be taken before applyPixels() below. Taken later, it would hold the
    // retouched pixels, and a replay would show no difference between before and after.
    KXImagePtr before;
    {
        KXImageCreateParams create;
        if (KXImageGetCreateParams(after.get(), &create) != kKXNoError)
            return false;
        __KXImage* made = nullptr;
        if (KX_LOGGED(KXImageCreateWithParams3(create, &made)) != kKXNoError)
            return false;
        before = KXAdoptC(made);
        const _KXRect bounds = KXImageGetBounds(after.get());
        if (KX_LOGGED(KXImageBlit(pixels->cpuPixels(), bounds, before.get(), bounds, kKXBlitModeDefault)) != kKXNoError)
            return false;
    }
    if (apply && KX_LOGGED(pixels->applyPixels(after.get())) != kKXNoError)
        return false;
    // The members are set last, so a failure in an earlier step leaves both tiles as they were.
    mAfterTile = after;
    mBeforeTile = before;
    return true;
}

// The tile is borrowed. Asking for the before tile does not trigger a load, so when nothing is
// loaded yet, request the after tile with `load` set first: that one load fills both. The load
// passes false for `apply`, which keeps the pair's pixels unchanged.
__KXImage* KXCoreStackBundleRetouch::retouchTileForReplay(bool after, KXCorePixelPair* pixels, bool load)
{
    if (!after)
        return mBeforeTile.get();
    if (mAfterTile)
        return mAfterTile.get();
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    if (!load || !pixels || !ctrlr)
        return nullptr;
    return loadCachedItem(pixels, ctrlr->modelID(), false) ? mAfterTile.get() : nullptr;
}

// An existing cached item is left as it is, and the call succeeds without saving again.
int KXCoreStackBundleRetouch::cacheEdits(QString& key)
{
    if (cachedItem())
        return kKXNoError;
    KX_TRY(saveCachedItem(key, mAfterTile.get(), 1.0f));
    return kKXNoError;
}

bool KXCoreStackBundleRetouch::cachedItemExists(const QString& key) const
{
    return cachedItem() && cachedItem()->exists(key);
}

// A failed save is logged and not returned: the tiles are already in place by now, and the missing
// cache entry costs a new computation later.
void KXCoreStackBundleRetouch::saveAfterTile(const KXCoreStackRetouchApplyParams& params)
{
    if (!params.cache() || !mAfterTile)
        return;
    KX_LOGGED(saveCachedItem(params.photoID(), mAfterTile.get(), params.scaleFactor()));
}

// On true, `out` belongs to the caller. On false it is left untouched, which is why both
// createFiltersImage() methods set it to null beforehand, and they go on to build the image from
// their filters.
bool KXCoreStackBundleRetouch::cachedPreview(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                             KXCoreImage*& out)
{
    if (!cachedItem())
        return false;
    KXCoreStackCachedItemReadParams read;
    read.photoID = params.photoID();
    read.threadCount = cacheThreadCount();
    KXCoreImage* image = nullptr;
    if (cachedItem()->createImage(read, params.completeScaleFactor(), input, image) != kKXNoError || !image)
        return false;
    out = image;
    return true;
}

// Moves the mask filter in use together with the container, after the base has handled its own
// part.
int KXCoreStackBundleRetouch::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    KX_TRY(KXCoreStackBundle::containerRectChanged(oldRect, newRect));
    if (mStrokeFilter)
        KX_TRY(mStrokeFilter->containerRectChanged(oldRect, newRect));
    else if (mLineMaskFilter)
        KX_TRY(mLineMaskFilter->containerRectChanged(oldRect, newRect));
    return kKXNoError;
}

// The tiles are shared with the source bundle, not duplicated. Code that alters a tile later
// should therefore store a new image, as rotate() does, since changing the pixels in place would
// show in both bundles. A source that is not a retouch bundle is refused.
int KXCoreStackBundleRetouch::copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams&)
{
    const auto* const retouch = dynamic_cast<const KXCoreStackBundleRetouch*>(source);
    if (!retouch)
        return KX_LOGGED(kKXErrBadParam);
    mBeforeTile = retouch->mBeforeTile;
    mAfterTile = retouch->mAfterTile;
    return kKXNoError;
}

// Order matters here: the cached item is turned before the after tile is handled, because the
// after tile may be read back from that cache. Reading it earlier would return the old
// orientation.
int KXCoreStackBundleRetouch::rotate(const KXCoreRotateParams& params)
{
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KXCoreStackCachedItemReadParams read;
    read.photoID = ctrlr ? ctrlr->modelID() : QString();
    read.threadCount = cacheThreadCount();
    KX_TRY(KXCoreStackBundle::rotate(params));
    if (KXCoreFilter* const filter = maskFilter())
        KX_TRY(filter->applyTransform(params.matrix));
    // The cache is turned only when the caller asks for it. Otherwise it cannot be relied on to
    // have the new orientation, and the after tile is rotated in memory.
    const bool rotateCache = cachedItem() && params.rotateCachedItems;
    if (rotateCache)
        KX_TRY(cachedItem()->rotate(read, params, nullptr));
    if (mBeforeTile) {
        __KXImage* rotated = nullptr;
        KX_TRY(params.createRotatedImage(mBeforeTile.get(), false, rotated));
        mBeforeTile = KXAdoptC(rotated);
    }
    if (!mAfterTile)
        return kKXNoError;
    // The after tile turns with the before tile: from the turned cache when there is one, else itself.
    if (rotateCache) {
        __KXImage* reloaded = nullptr;
        const int status = cachedItem()->createPixelsScaled(read, ctrlr ? ctrlr->relative100Scale() : 1.0f, reloaded);
        if (status == kKXNoError) {
            mAfterTile = KXAdoptC(reloaded);
            return kKXNoError;
        }
        // An entry that is not found falls through to rotating the tile held in memory; other
        // failures end the rotation.
        if (status != kKXErrNotFound)
            return KX_LOGGED(status);
    }
    __KXImage* rotated = nullptr;
    KX_TRY(params.createRotatedImage(mAfterTile.get(), false, rotated));
    mAfterTile = KXAdoptC(rotated);
    return kKXNoError;
}

// The base call comes first because the mask filters are added to the dictionary it prepares. A
// filter that is not set writes no key, and loadInfo() reads a missing key as no such filter in
// the archive.
int KXCoreStackBundleRetouch::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    if (mStrokeFilter) {
        CFMutableDictionaryPtr stroke;
        KX_TRY(mStrokeFilter->createInfo(stroke));
        info->set(kStrokeKey, stroke.get());
    }
    if (mLineMaskFilter) {
        CFMutableDictionaryPtr line;
        KX_TRY(mLineMaskFilter->createInfo(line));
        info->set(kLineMaskKey, line.get());
    }
    return kKXNoError;
}

int KXCoreStackBundleRetouch::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    const CFDictionaryRef stroke = info ? KXUtilsCFDictionaryGetCFDictionary(info, kStrokeKey) : nullptr;
    const CFDictionaryRef line = info ? KXUtilsCFDictionaryGetCFDictionary(info, kLineMaskKey) : nullptr;
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    // An archive without a bundle name takes the name from the retouch group's definition for this
    // class ID. The check has to follow the base's load, which may supply both values.
    if (bundleName().isEmpty()) {
        if (KXCoreStackBundleInfo* const definition
            = KXCoreStackCtrlr::bundleInfoWithClassIDStatic(QLatin1String(PCModel::kGroupRetouch), classID()))
            setBundleName(definition->bundleName());
    }
    if (stroke) {
        // The filter is loaded before it is stored, so one that fails to load does not replace the
        // current one. The line mask below follows the same rule.
        const auto filter = KXMakeShared<KXCoreFilterRadialGradientStroke>();
        KX_TRY(filter->loadInfo(stroke));
        mStrokeFilter = filter;
    }
    if (line) {
        const auto filter = KXMakeShared<KXCoreFilterLineMask>();
        KX_TRY(filter->loadInfo(line));
        mLineMaskFilter = filter;
    }
    return kKXNoError;
}

// Blemish and clone.

const KXCoreStackBundleKind KXCoreStackBundleRetouchBlemish::kKind {
    .classIDs = {"bundle_retouch_blemish"},
    .className = "KXCoreStackBundleRetouchBlemish",
    .items = {{"KXCoreFilterBlemish"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleRetouchBlemish);

// The clone filter must stay the item at index 0: the opacity accessors and containerRectChanged()
// reach it by that index.
const KXCoreStackBundleKind KXCoreStackBundleRetouchClone::kKind {
    .classIDs = {"bundle_retouch_clone"},
    .className = "KXCoreStackBundleRetouchClone",
    .items = {{"KXCoreFilterClone"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleRetouchClone);

// Compares extents without rendering the stroke, which keeps canApply() cheap. A stroke spanning x
// 900 to 940 over pixels spanning 0 to 800 has no overlap and gives false, as does a missing
// stroke or pair. Passing this test means that apply() has a real area to render its mask for.
bool KXCoreStackBundleRetouch::strokeMeetsPixels(KXCoreStackRetouchApplyParams& params)
{
    const KXSharedPtrCpp<KXCoreImage> stroke = KXAdopt(createStrokeImageWithScale(params.scaleFactor()));
    KXCorePixelPair* const pixels = params.pixels();
    if (!stroke || !pixels)
        return false;
    return KXRectFIsValidPixelRect(KXRectFIntersect(stroke->extent(), KXRectToKXRectF(pixels->bounds())));
}

bool KXCoreStackBundleRetouchBrush::canApply(KXCoreStackRetouchApplyParams& params)
{
    return strokeMeetsPixels(params);
}

// The flow common to the brush bundles; the subclass supplies repair(). That step reads the pair's
// pixels and writes to the separate `after` tile, so the pair stays unchanged until applyPixels().
int KXCoreStackBundleRetouchBrush::apply(KXCoreStackRetouchApplyParams& params)
{
    KXCorePixelPair* const pixels = params.pixels();
    if (!pixels)
        return KX_LOGGED(kKXErrBadParam);
    if (loadCachedItem(pixels, params.photoID(), params.apply()))
        return kKXNoError;
    KX_TRY(pixels->downloadPixels());
    const KXSharedPtrCpp<KXCoreImage> stroke = KXAdopt(createStrokeImageWithScale(params.scaleFactor()));
    if (!stroke)
        return KX_LOGGED(kKXErrNoObject);
    KXImagePtr mask;
    // The mask covers just the part of the stroke that lies on the pixels. A stroke from x -20 to
    // 60 on an image starting at 0 gives a mask from 0 to 60, so the copies below stay inside the
    // image.
    KX_TRY(renderOnCPU(stroke,
                       KXRectFIntersect(stroke->extent(), KXRectToKXRectF(KXImageGetBounds(pixels->cpuPixels()))),
                       nullptr, mask));
    // The bounds of the rendered mask, rather than the requested floating-point rectangle, size
    // both tiles, so mask, before and after cover exactly the same pixels.
    const _KXRect area = KXImageGetBounds(mask.get());
    KXImagePtr before, after;
    KX_TRY(copyArea(pixels, area, before));
    // The after tile starts as a copy of the original, so pixels the repair leaves alone already
    // have their right value.
    KX_TRY(copyArea(pixels, area, after));
    KX_TRY(repair(params, pixels->cpuPixels(), after.get(), mask.get()));
    if (params.apply())
        KX_TRY(pixels->applyPixels(after.get()));
    // The tiles are kept even when the parameters say not to apply, so a replay can show the
    // repair without the pair having been changed.
    setBeforeTile(before.get());
    setAfterTile(after.get());
    saveAfterTile(params);
    return kKXNoError;
}

int KXCoreStackBundleRetouchBrush::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                      KXCoreImage*& out)
{
    out = nullptr;
    if (!input)
        return KX_LOGGED(kKXErrBadParam);
    if (cachedPreview(params, input, out))
        return kKXNoError;
    KXCoreImage* made = nullptr;
    KX_TRY(createStrokeImage(params, made));
    const KXSharedPtrCpp<KXCoreImage> mask = KXAdopt(made);
    KXCoreStackItem* const item = stackItemAtIndex(0);
    KXCoreFilter* const filter = item ? item->filter() : nullptr;
    // Without a usable stroke or filter the preview is the input itself. It is retained because
    // the caller releases `out` like a newly made image.
    if (!mask || KXRectFEmpty(mask->extent()) || !filter) {
        out = KXRetain(input).detach();
        return kKXNoError;
    }
    filter->setInputImageAtIndex(1, mask);
    filter->setInputImage(input);
    // The render takes the distance at its scale; the stored value is put back once the image holds its copy.
    prepareFilter(filter, params.completeScaleFactor());
    KXSharedPtrCpp<KXCoreImage> image = filter->outputImage();
    restoreFilter(filter);
    out = image.detach();
    return kKXNoError;
}

void KXCoreStackBundleRetouchBlemish::prepareFilter(KXCoreFilter* filter, float scale)
{
    if (auto* const blemish = dynamic_cast<KXCoreFilterBlemish*>(filter)) {
        mStoredTextureSize = blemish->textureSize();
        blemish->setTextureSize(int(float(mStoredTextureSize) * scale));
    }
}

// Pairs with prepareFilter() on the same filter. Without it the scaling would add up over
// previews: at scale 0.25, 15 becomes 3 and then 0.
void KXCoreStackBundleRetouchBlemish::restoreFilter(KXCoreFilter* filter)
{
    if (auto* const blemish = dynamic_cast<KXCoreFilterBlemish*>(filter))
        blemish->setTextureSize(mStoredTextureSize);
}

int KXCoreStackBundleRetouchBlemish::repair(KXCoreStackRetouchApplyParams&, __KXImage* pixels, __KXImage* after,
                                            __KXImage* mask)
{
    KXCoreStackItem* const item = stackItemBlemish();
    if (!item)
        return KX_LOGGED(kKXErrNoObject);
    const _KXRect bounds = KXImageGetBounds(after);
    KX_TRY(KXEffectsBlemishBrush(pixels, after, &bounds, mask, item->paramInt(kKXBlemishFilterTextureSize),
                                 item->paramFloat(kKXBlemishFilterOpacity)));
    return kKXNoError;
}

// A missing item gives {0, 0}, which a caller cannot tell from a stored offset of zero.
_KXPointF KXCoreStackBundleRetouchClone::offset() const
{
    const KXCoreStackItem* const item = stackItemClone();
    return item ? item->paramKXPointF(kKXCloneFilterOffset) : _KXPointF {};
}

void KXCoreStackBundleRetouchClone::setOffset(_KXPointF offset)
{
    if (KXCoreStackItem* const item = stackItemClone())
        item->setParamKXPointF(kKXCloneFilterOffset, offset);
}

float KXCoreStackBundleRetouchClone::opacity() const
{
    return itemParamFloat(0, kKXCloneFilterOpacity);
}

void KXCoreStackBundleRetouchClone::setOpacity(float opacity)
{
    setItemParamFloat(0, kKXCloneFilterOpacity, opacity);
}

// The filter's offset is in full-size pixels, so {120, -40} at scale 0.5 becomes {60, -20} for the
// preview. Both the filter and the saved copy hold the full-size value again after
// restoreFilter().
void KXCoreStackBundleRetouchClone::prepareFilter(KXCoreFilter* filter, float scale)
{
    if (auto* const clone = dynamic_cast<KXCoreFilterClone*>(filter)) {
        mStoredOffset = clone->paramKXPointF(kKXCloneFilterOffset);
        clone->setOffset({mStoredOffset.x * scale, mStoredOffset.y * scale});
    }
}

void KXCoreStackBundleRetouchClone::restoreFilter(KXCoreFilter* filter)
{
    if (auto* const clone = dynamic_cast<KXCoreFilterClone*>(filter))
        clone->setOffset(mStoredOffset);
}

// A callback for the clone effect, which knows nothing of controllers and passes `context` back
// untyped. The pointer has to enter as an IKXCoreStackCtrlr*, as in repair(): a pointer to a
// derived class may have a different address, and this cast could not correct it. A null context
// leaves the points as they are and succeeds. MapPointsBackward() works the same way.
int KXCoreStackBundleRetouchClone::MapPointsForward(int count, _KXPointF* points, void* context)
{
    return context ? static_cast<IKXCoreStackCtrlr*>(context)->mapPointsForward(count, points) : kKXNoError;
}

int KXCoreStackBundleRetouchClone::MapPointsBackward(int count, _KXPointF* points, void* context)
{
    return context ? static_cast<IKXCoreStackCtrlr*>(context)->mapPointsBackward(count, points) : kKXNoError;
}

// Needs a controller, unlike the blemish repair: it supplies the scale for the offset and serves
// as the context of the two mapping callbacks. A stored offset of {100, 30} at a relative scale of
// 0.5 reaches the effect as {50, 15}.
int KXCoreStackBundleRetouchClone::repair(KXCoreStackRetouchApplyParams& params, __KXImage* pixels, __KXImage* after,
                                          __KXImage* mask)
{
    KXCoreStackItem* const item = stackItemClone();
    IKXCoreStackCtrlr* const ctrlr = params.stackCtrlr();
    if (!item || !ctrlr)
        return KX_LOGGED(kKXErrNoObject);
    const _KXPointF stored = item->paramKXPointF(kKXCloneFilterOffset);
    const float scale = ctrlr->relative100Scale();
    const _KXRect bounds = KXImageGetBounds(after);
    KX_TRY(KXEffectsCloneBrushChromaWithMapping(pixels, after, &bounds, mask, {stored.x * scale, stored.y * scale},
                                                item->paramFloat(kKXCloneFilterOpacity), &MapPointsForward,
                                                &MapPointsBackward, ctrlr));
    return kKXNoError;
}

// The base turns the mask filter with the full matrix, but the clone offset is a displacement and
// not a position, so it must not pick up a translation.
int KXCoreStackBundleRetouchClone::rotate(const KXCoreRotateParams& params)
{
    // Whatever the base's rotation gives, the filter turns, and its turn is the answer.
    const int status = KXCoreStackBundleRetouch::rotate(params);
    KXCoreStackItem* const item = stackItemClone();
    if (!item || !item->filter())
        return status;
    // The turn alone: the offset turns with the photo.
    return KX_LOGGED(item->filter()->applyTransform(params.rotation));
}

int KXCoreStackBundleRetouchClone::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    // Whatever the base gives, the filter moves, and its move is the answer.
    const int status = KXCoreStackBundleRetouch::containerRectChanged(oldRect, newRect);
    auto* const clone = filterAtIndex<KXCoreFilterClone>(0);
    if (!clone)
        return status;
    return KX_LOGGED(clone->containerRectChanged(oldRect, newRect));
}

// Erase.

const KXCoreStackBundleKind KXCoreStackBundleRetouchErase::kKind {
    .classIDs = {"bundle_retouch_erase"},
    .className = "KXCoreStackBundleRetouchErase",
    .items = {{"KXCoreFilterInpaint"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleRetouchErase);

bool KXCoreStackBundleRetouchErase::canApply(KXCoreStackRetouchApplyParams& params)
{
    return strokeMeetsPixels(params);
}

// Hands back the bounds the mask was really rendered with, which apply() then uses to cut the
// before tile to match. `area` limits the mask to the pixels at hand.
int KXCoreStackBundleRetouchErase::createMaskPixels(KXCoreStackRetouchApplyParams& params, _KXRectF area,
                                                    KXImagePtr& mask, _KXRect& maskBounds)
{
    const KXSharedPtrCpp<KXCoreImage> stroke = KXAdopt(createStrokeImageWithScale(params.scaleFactor()));
    if (!stroke)
        return KX_LOGGED(kKXErrNoObject);
    KX_TRY(renderOnCPU(stroke, KXRectFIntersect(area, stroke->extent()), nullptr, mask));
    maskBounds = KXImageGetBounds(mask.get());
    return kKXNoError;
}

// Renders the layer's original image over `rect` at `scale`, for use when the run supplied no
// reference pixels.
int KXCoreStackBundleRetouchErase::createRefPixels(IKXCoreStackCtrlr* ctrlr, float scale, _KXRectF rect,
                                                   KXImagePtr& out)
{
    // Only a stack controller renders the layer's own image.
    auto* const stack = dynamic_cast<KXCoreStackCtrlr*>(ctrlr);
    KX_REQUIRE(stack, kKXErrNoObject);
    KXCoreStackCreateImageParams params(QStringLiteral("PatchMatch Ref"));
    // These settings correspond to those in createReferenceImage(). Change both together, or the
    // preview and the applied repair would draw on different references.
    params.setScaleFactor(scale);
    params.setImageType(QStringLiteral("original_image"));
    params.setShowText(false);
    params.setDisplayProfileName(CFStringToQString(kKXColorProfileDisplayNameSRGB));
    params.setApplyDisplayProfile(true);
    KXCoreImage* made = nullptr;
    KX_TRY(stack->createImage(params, made));
    const KXSharedPtrCpp<KXCoreImage> image = KXAdopt(made);
    if (!image)
        return KX_LOGGED(kKXErrMemory);
    const auto job = KXMakeShared<KXCorePixelJob>(image, KXCorePixelJob::kRenderModeCPU);
    job->setUseGPU(ctrlr->preferGPU(), false);
    // The other overload intersects these bounds with the pair's, so the pixels have to keep their
    // place in the photo.
    job->setPixelOriginToZero(false);
    job->setDrawR(KXRectFIntersect(rect, image->extent()));
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
    out = KXRetainC(job->pixels());
    return kKXNoError;
}

// Builds the reference in the pair's pixel format: the pair's current pixels first, then the
// reference pixels over them where they exist. For a target from x 100 to 300 and a reference
// covering 0 to 250, x 100 to 250 comes from the reference and 250 to 300 from the pair.
int KXCoreStackBundleRetouchErase::createRefPixels(KXCoreStackRetouchApplyParams& params, KXCorePixelPair* pixels,
                                                   _KXRectF rect, KXImagePtr& out)
{
    // Retained before the parameters give the pixels up, so they stay alive through the blit
    // below.
    KXImagePtr source = KXRetainC(params.refPixels());
    // Reference pixels that the run handed in serve one bundle only.
    params.setRefPixels(nullptr);
    if (!source)
        KX_TRY(createRefPixels(params.stackCtrlr(), params.scaleFactor(), rect, source));
    __KXImage* const cpu = pixels ? pixels->cpuPixels() : nullptr;
    const _KXRect target = KXRectIntersect(KXRectFToKXRectISQ(rect), KXImageGetBounds(cpu));
    if (target.width <= 0 || target.height <= 0)
        return KX_LOGGED(kKXErrBadParam);
    KX_TRY(copyArea(pixels, target, out));
    const _KXRect overlap = KXRectIntersect(target, KXImageGetBounds(source.get()));
    if (overlap.width > 0 && overlap.height > 0)
        KX_TRY(KXImageBlit(source.get(), overlap, out.get(), overlap, kKXBlitModeDefault));
    return kKXNoError;
}

int KXCoreStackBundleRetouchErase::renderInpaintResult(KXCoreStackRetouchApplyParams& params, KXCorePixelPair* pixels,
                                                       __KXImage* mask, int method, bool imageNeedsGamma,
                                                       bool useGPUReconstruction, __KXProgress* progress,
                                                       KXImagePtr& out)
{
    const KXSharedPtrCpp<KXCoreImage> image
        = pixels ? KXCoreImage::imageFromKXImage(pixels->cpuPixels()) : KXSharedPtrCpp<KXCoreImage>();
    const KXSharedPtrCpp<KXCoreImage> maskImage = KXCoreImage::imageFromKXImage(mask);
    if (!image || !maskImage)
        return KX_LOGGED(kKXErrMemory);
    // A filter made for this one run, so the inputs of the item's own filter, which the preview
    // uses, are not disturbed.
    const auto inpaint = KXMakeShared<KXCoreFilterInpaint>();
    inpaint->setInputImage(image);
    inpaint->setMaskImage(maskImage);
    inpaint->setMethod(method);
    inpaint->setApplyGamma(imageNeedsGamma);
    inpaint->setUseGPUReconstruction(useGPUReconstruction);
    const _KXRect maskBounds = KXImageGetBounds(mask);
    if (params.stackCtrlr()) {
        // The filter tells how much of its input 2 it needs to fill the mask's bounds, and the
        // reference is fetched for just that area. An invalid rectangle skips the reference and
        // its render altogether.
        const _KXRectF wanted = inpaint->roiForRect(2, KXRectToKXRectF(maskBounds));
        if (KXRectFIsValidPixelRect(wanted)) {
            KXImagePtr reference;
            KX_TRY(createRefPixels(params, pixels, wanted, reference));
            const KXSharedPtrCpp<KXCoreImage> referenceImage = KXCoreImage::imageFromKXImage(reference.get());
            if (!referenceImage)
                return KX_LOGGED(kKXErrMemory);
            inpaint->setReferenceImage(referenceImage);
        }
    }
    const KXSharedPtrCpp<KXCoreImage> result = inpaint->outputImage();
    if (!result)
        return KX_LOGGED(kKXErrMemory);
    // Drawn over the mask's bounds, so the result covers the same pixels as the before tile taken
    // in apply().
    return renderOnCPU(result, KXRectToKXRectF(maskBounds), progress, out);
}

int KXCoreStackBundleRetouchErase::apply(KXCoreStackRetouchApplyParams& params)
{
    KXCoreStackItem* const item = stackItemErase();
    if (!item)
        return KX_LOGGED(kKXErrNoObject);
    const int method = item->paramInt(kKXInpaintFilterType);
    const bool gpu = item->paramBool(kKXInpaintUseGPUReconstruction, false);
    KXCorePixelPair* const pixels = params.pixels();
    if (!pixels)
        return KX_LOGGED(kKXErrBadParam);
    if (loadCachedItem(pixels, params.photoID(), params.apply()))
        return kKXNoError;
    KX_TRY(pixels->downloadPixels());
    KXImagePtr mask;
    _KXRect maskBounds {};
    KX_TRY(createMaskPixels(params, KXRectToKXRectF(KXImageGetBounds(pixels->cpuPixels())), mask, maskBounds));
    KXImagePtr before;
    KX_TRY(copyArea(pixels, maskBounds, before));
    KXImagePtr after;
    // Gamma is handled in one of two places. With a gamma of 0 the filter is told to apply it
    // itself, and the tiles are left alone below. With 2.2 the filter is told not to, and the
    // tiles are converted afterwards.
    KX_TRY(renderInpaintResult(params, pixels, mask.get(), method, params.gamma() == 0, gpu, params.progress(), after));
    if (params.apply())
        KX_TRY(pixels->applyPixels(after.get()));
    // Runs after applyPixels(), so the pair receives the unconverted result and just the tiles
    // change. Both are converted, since a replay switching between them would otherwise show a
    // shift in brightness over the whole tile.
    if (params.gamma() > 0) {
        const _KXRect beforeBounds = KXImageGetBounds(before.get());
        KX_TRY(KXEffectsGamma(before.get(), before.get(), &beforeBounds, params.gamma()));
        const _KXRect afterBounds = KXImageGetBounds(after.get());
        KX_TRY(KXEffectsGamma(after.get(), after.get(), &afterBounds, params.gamma()));
    }
    setBeforeTile(before.get());
    setAfterTile(after.get());
    saveAfterTile(params);
    return kKXNoError;
}

// Without a controller this succeeds with a null `out`, and the preview goes on without a
// reference.
int KXCoreStackBundleRetouchErase::createReferenceImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out)
{
    out = nullptr;
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    if (!ctrlr)
        return kKXNoError;
    // The settings go on a copy, so the preview's own parameters keep their image type and
    // profile.
    KXCoreStackCreateImageParams reference(params);
    reference.setRenderID(QStringLiteral("Inpaint Reference"));
    reference.setShowText(false);
    reference.setDisplayProfileName(CFStringToQString(kKXColorProfileDisplayNameSRGB));
    reference.setApplyDisplayProfile(true);
    reference.setImageType(QStringLiteral("original_image"));
    KX_TRY(ctrlr->createNamedImage(QStringLiteral("original_image"), reference, out));
    return kKXNoError;
}

int KXCoreStackBundleRetouchErase::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                      KXCoreImage*& out)
{
    out = nullptr;
    if (!input)
        return KX_LOGGED(kKXErrBadParam);
    if (cachedPreview(params, input, out))
        return kKXNoError;
    KXCoreImage* made = nullptr;
    KX_TRY(createStrokeImage(params, made));
    const KXSharedPtrCpp<KXCoreImage> mask = KXAdopt(made);
    auto* const inpaint = filterAtIndex<KXCoreFilterInpaint>(0);
    if (!mask || KXRectFEmpty(mask->extent()) || !inpaint) {
        out = KXRetain(input).detach();
        return kKXNoError;
    }
    // The item's filter lives on between previews. Without clearing, a reference set for an
    // earlier method would still be attached after a switch to the membrane method, which sets
    // none below.
    inpaint->clearInputImages();
    inpaint->setMaskImage(mask);
    inpaint->setInputImage(input);
    // The membrane method does without a reference, which spares creating the original image for
    // it.
    if (inpaint->method() != kKXInpaintMethodMembrane) {
        KXCoreImage* reference = nullptr;
        KX_TRY(createReferenceImage(params, reference));
        if (const KXSharedPtrCpp<KXCoreImage> held = KXAdopt(reference))
            inpaint->setReferenceImage(held);
    }
    out = inpaint->outputImage().detach();
    return kKXNoError;
}
