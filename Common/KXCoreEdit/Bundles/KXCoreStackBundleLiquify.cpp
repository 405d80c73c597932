/*
 * Renders a liquify warp from brush strokes kept in the bundle's own mask group. Stroke edits go
 * through `editStroke`, which finds the stroke's filter, changes it and drops the cached images.
 * At render time `prepareToCreateImage` has the mask group draw the displacement map and hands it
 * to the warp filter, while `createBrushImage` gives the strokes their scale. Both derive that
 * scale from `mImageRect`, so the rectangle has to be set before rendering. With no strokes, or
 * with the bundle disabled, `createImage` returns its input unchanged.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLiquify.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBrush.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackStrokeBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackStrokeGroup.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterLiquify.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterRadialGradientStrokeLiquify.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

// The selected index starts at -1, the value that stands for no selection, as
// `deleteStrokeAtIndex` also uses it.
const KXCoreStackBundleKind KXCoreStackBundleLiquify::kKind {
    .classIDs = {"bundle_liquify"},
    .className = "KXCoreStackBundleLiquify",
    .items = {{"KXCoreFilterLiquify"}},
    .settings = {intSetting(kKXLiquifySelectedStrokeIndex, -1, kKeepWhenAbsent)},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleLiquify);

KXCoreStackBundleLiquify::KXCoreStackBundleLiquify()
{
    setBundleName("Liquify");
}

// A 4000 by 3000 rectangle gives 3000 * 0.25 = 750 and a scale of 32767 / 750, about 43.7. A
// displacement of 750 pixels, a quarter of the shorter side, thus lands on the 16-bit maximum. The
// zero test avoids dividing by zero while no rectangle is set.
float KXCoreStackBundleLiquify::calcLiquifyMapBase(_KXRectF imageRect)
{
    const float base = std::min(imageRect.width, imageRect.height) * 0.25f;
    return base > 0 ? 32767 / base : 64;
}

// Finds the first brush in the group whose class ID is exactly the brush mask's. The cast alone
// would also accept a subclass that reports another ID.
KXCoreStackMaskBundleBrush* KXCoreStackBundleLiquify::brushMask() const
{
    KXCoreStackMaskGroup* group = mask();
    if (!group)
        return nullptr;
    for (int index = 0; index < group->childCount(); ++index) {
        auto* brush = dynamic_cast<KXCoreStackMaskBundleBrush*>(group->nodeAtIndex(index));
        if (brush && brush->classID() == QLatin1String(KXCoreStackMaskBundleBrush::kClassID))
            return brush;
    }
    return nullptr;
}

// A missing group, brush or stroke group counts as zero strokes, which makes `isLiquified` false
// and the bundle a pass-through.
int KXCoreStackBundleLiquify::strokeCount() const
{
    const KXCoreStackMaskBundleBrush* brush = brushMask();
    const KXCoreStackStrokeGroup* strokes = brush ? brush->strokeGroup() : nullptr;
    return strokes ? strokes->childCount() : 0;
}

KXCoreFilterRadialGradientStrokeLiquify* KXCoreStackBundleLiquify::strokeFilterAtIndex(int index) const
{
    KXCoreStackMaskBundleBrush* brush = nullptr;
    return strokeFilterAtIndex(index, brush);
}

// Returns the filter together with the brush that owns it, so that a caller can invalidate that
// brush after an edit. `brush` may be set even when the result is null, for instance when the
// index is out of range or the stroke carries another kind of filter.
KXCoreFilterRadialGradientStrokeLiquify*
KXCoreStackBundleLiquify::strokeFilterAtIndex(int index, KXCoreStackMaskBundleBrush*& brush) const
{
    brush = brushMask();
    const KXCoreStackStrokeGroup* strokes = brush ? brush->strokeGroup() : nullptr;
    if (!strokes || index < 0 || index >= strokes->childCount())
        return nullptr;
    const auto* stroke = dynamic_cast<const KXCoreStackStrokeBundle*>(strokes->nodeAtIndex(index));
    return stroke ? dynamic_cast<KXCoreFilterRadialGradientStrokeLiquify*>(stroke->strokeFilter()) : nullptr;
}

// Shared path of the opacity, size and move edits. An index without a liquify stroke filter is no
// error: nothing is changed and nothing is invalidated.
template <class Edit>
int KXCoreStackBundleLiquify::editStroke(int index, Edit&& edit)
{
    KXCoreStackMaskBundleBrush* brush = nullptr;
    KXCoreFilterRadialGradientStrokeLiquify* filter = strokeFilterAtIndex(index, brush);
    if (!filter)
        return kKXNoError;
    const int result = edit(*filter);
    // The images are dropped whatever `edit` returned, so a partly applied change can't leave an
    // old map behind. The brush's own image goes first, then the bundle's brush and effect images
    // that were built from it.
    brush->invalidateEntireImage();
    invalidateBrushImage();
    return result;
}

int KXCoreStackBundleLiquify::applyOpacityAtIndex(int index, float opacity)
{
    return editStroke(index,
                      [&](KXCoreFilterRadialGradientStrokeLiquify& filter) { return filter.applyOpacity(opacity); });
}

int KXCoreStackBundleLiquify::applySizeAtIndex(int index, int size)
{
    return editStroke(index, [&](KXCoreFilterRadialGradientStrokeLiquify& filter) { return filter.applySize(size); });
}

int KXCoreStackBundleLiquify::moveStrokeAtIndex(int index, _KXPointF offset)
{
    return editStroke(index,
                      [&](KXCoreFilterRadialGradientStrokeLiquify& filter) { return filter.moveStroke(offset); });
}

int KXCoreStackBundleLiquify::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    const int status = KXCoreStackBundle::createInfo(delegate, info);
    // The index is added whenever a dictionary exists, even if the base class reported an error;
    // that error is still what the caller gets.
    if (info)
        info->set(kKXLiquifySelectedStrokeIndex, int32_t(selectedStrokeIndex()));
    return status;
}

int KXCoreStackBundleLiquify::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    const int status = KXCoreStackBundle::loadInfo(delegate, info);
    // The settings are read even after a failed base load, and the base status is returned
    // unchanged.
    if (info)
        readSettings(info);
    return status;
}

int KXCoreStackBundleLiquify::reloadInfo(CFDictionaryRef info)
{
    const int status = KXCoreStackBundle::reloadInfo(info);
    if (info)
        readSettings(info);
    return status;
}

int KXCoreStackBundleLiquify::deleteStrokeAtIndex(int index)
{
    KXCoreStackMaskBundleBrush* brush = brushMask();
    KXCoreStackStrokeGroup* strokes = brush ? brush->strokeGroup() : nullptr;
    // Without a stroke group there is nothing to remove, so only the selection is cleared.
    if (!strokes) {
        setSelectedStrokeIndex(-1);
        return kKXNoError;
    }
    KX_TRY(strokes->removeNodeAtIndex(index));
    // Keeps the selection within the strokes that remain. With three strokes and index 2 selected,
    // a deletion leaves two and the selection becomes min(2, 1) = 1. Deleting the last stroke
    // gives min(0, -1) = -1, no selection. This has to follow the removal, because it relies on
    // the new count.
    setSelectedStrokeIndex(std::min(selectedStrokeIndex(), strokes->childCount() - 1));
    brush->invalidateEntireImage();
    invalidateBrushImage();
    return kKXNoError;
}

int KXCoreStackBundleLiquify::endStroke()
{
    if (const int status = KXCoreStackBundle::endStroke(); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

void KXCoreStackBundleLiquify::resourceInfo(KXCoreResourceInfo& info) const
{
    KXCoreStackNode::resourceInfo(info);
}

int KXCoreStackBundleLiquify::reset()
{
    // The strokes live in the mask group, so it is reset along with the bundle. If that fails, the
    // bundle's own reset is not attempted.
    if (KXCoreStackMaskGroup* group = mask()) {
        if (const int status = group->reset(); status != kKXNoError)
            return KX_LOGGED(status);
    }
    if (const int status = KXCoreStackBundle::reset(); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

// The strokes feed the displacement map, so a changed brush image also makes the warped result
// stale. Dropping only the brush image would leave the old warp on screen.
void KXCoreStackBundleLiquify::invalidateBrushImage()
{
    KXCoreStackBundle::invalidateBrushImage();
    invalidateEffectImage();
}

int KXCoreStackBundleLiquify::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry,
                                               KXCoreImage*& out)
{
    // Every liquify stroke in every brush of the group gets the scale before the base class draws
    // them. A stroke drawn with another scale would be read by the warp filter as a longer or
    // shorter displacement.
    const float base = calcLiquifyMapBase(mImageRect);
    if (KXCoreStackMaskGroup* group = mask()) {
        for (int index = 0; index < group->childCount(); ++index) {
            auto* brush = dynamic_cast<KXCoreStackMaskBundleBrush*>(group->nodeAtIndex(index));
            KXCoreStackStrokeGroup* strokes = brush ? brush->strokeGroup() : nullptr;
            for (int i = 0; strokes && i < strokes->childCount(); ++i) {
                const auto* stroke = dynamic_cast<const KXCoreStackStrokeBundle*>(strokes->nodeAtIndex(i));
                if (auto* filter
                    = stroke ? dynamic_cast<KXCoreFilterRadialGradientStrokeLiquify*>(stroke->strokeFilter()) : nullptr)
                    filter->setLiquifyMapBase(base);
            }
        }
    }
    if (const int status = KXCoreStackBundle::createBrushImage(params, entry, out); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXCoreStackBundleLiquify::prepareToCreateImage(KXCoreStackCreateImageParams& params)
{
    KX_TRY(KXCoreStackBundle::prepareToCreateImage(params));
    if (childCount() == 0)
        return kKXNoError;
    const float base = calcLiquifyMapBase(mImageRect);
    KXSharedPtrCpp<KXCoreImage> map;
    int result = kKXNoError;
    KXCoreStackMaskGroup* group = mask();
    if (group && group->hasBrushMasks()) {
        // The map is drawn from a copy of the parameters with the transform switched off, which
        // leaves the caller's own parameters as they were.
        KXCoreStackCreateImageParams mapParams(params);
        mapParams.setTransformImage(false);
        // Sets the group's default to black before it draws the map.
        group->setDefaultMaskType(kKXCoreStackDefaultMaskBlack);
        result = group->createImage(mapParams, map.outRef());
    }
    if (KXCoreFilterLiquify* filter = filterAtIndex<KXCoreFilterLiquify>(0)) {
        // Clearing the inputs removes the map of an earlier render. The photo at input 0 is held
        // by a shared pointer meanwhile, since it could otherwise be released by the clearing, and
        // is then put back.
        const KXSharedPtrCpp<KXCoreImage> kept = filter->inputImageAtIndexShared(0);
        filter->clearInputImages();
        if (kept)
            filter->setInputImage(kept.get());
        if (map)
            filter->setMapImage(map.get());
        if (base > 0)
            filter->setLiquifyMapBase(base);
    }
    // The filter is rewired even when drawing the map failed. Cancellation is passed on without a
    // log entry, as it is an ordinary way for a render to end.
    return result == kKXNoError || result == kKXErrCancelled ? result : KX_LOGGED(result);
}

int KXCoreStackBundleLiquify::createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out)
{
    out = nullptr;
    KX_REQUIRE(input, kKXErrBadParam);
    if (enabled() && isLiquified()) {
        if (const int status = KXCoreStackBundle::createImage(params, input, out); status != kKXNoError)
            return KX_LOGGED(status);
        return kKXNoError;
    }
    // Pass-through: the input, with a reference added for the caller, serves as both output and
    // effect image of this render's cache entry. The entry is reset before the images are stored,
    // so nothing from an earlier warp stays in it.
    KXCoreStackCacheEntry* const entry = stackCache()->makeEntry(params.renderID());
    out = KXRetain(input).detach();
    entry->reset(nullptr);
    entry->setOutputImage(out);
    entry->setEffectImage(out);
    return kKXNoError;
}

// Applies no transform of its own: the caller gets the input back with an added reference, which
// it must release.
int KXCoreStackBundleLiquify::createTransformedImage(KXCoreStackCreateImageParams&, KXCoreImage* input,
                                                     KXCoreImage*& out)
{
    out = KXRetain(input).detach();
    return kKXNoError;
}
