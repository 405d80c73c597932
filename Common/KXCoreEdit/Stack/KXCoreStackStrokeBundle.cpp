/*
 * Records a run of brush elements in a stroke filter and renders it on top of the mask below.
 * beginStroke picks and sets up the filter, addToStroke feeds it and endStroke closes it;
 * createImage paints the elements, blends them with the mask below and stores the result in the
 * node's cache. Edits to the elements, the inversion or the geometry go with a reset of the cached
 * brush image, because the cache is looked up by render ID alone and can't notice them.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackStrokeBundle.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackFallbackNodes.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBlendMasks.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStrokeSmart.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterRadialGradientStrokeLiquify.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXErrors.h"

namespace {

/// The brush tool whose strokes are liquify displacement maps.
constexpr int32_t kLiquifyTool = 3;

const KXCoreStackFallbackNode sFallback(kKXCoreStackNodeTypeStrokeBundle,
                                        [] { return static_cast<KXCoreStackNode*>(new KXCoreStackStrokeBundle); });

} // namespace

KXCoreStackStrokeBundle::KXCoreStackStrokeBundle()
    : KXCoreStackNode(kKXCoreStackNodeTypeStrokeBundle)
{
    // Each bundle gets a cache of its own at birth; the other methods use stackCache() without a
    // null check and rely on this.
    const auto cache = KXMakeShared<KXCoreStackCache>();
    setStackCache(cache);
}

KXCoreStackStrokeBundle::~KXCoreStackStrokeBundle() = default;

int KXCoreStackStrokeBundle::beginStroke(KXCoreFilterBrushMaskParams& params, const StrokeElement& element)
{
    // The kind of stroke is fixed by its first run: a stroke that continues keeps its filter.
    if (!mStrokeFilter) {
        // Liquify is tested before smart, so a liquify stroke with the smart flag set still gets
        // the liquify filter.
        if (params.tool == kLiquifyTool)
            mStrokeFilter = KXMakeShared<KXCoreFilterRadialGradientStrokeLiquify>(true);
        else if (params.smart)
            mStrokeFilter = KXMakeShared<KXCoreFilterRadialGradientStrokeSmart>();
        else
            mStrokeFilter = KXMakeShared<KXCoreFilterRadialGradientStroke>();
    }
    // From here on the settings are applied on every call, so a continued stroke takes over the
    // new size, opacity, mode and brush for the whole filter, including the elements it already
    // holds.
    KXCoreFilterRadialGradientStroke* filter = mStrokeFilter;
    filter->setStrokeMode(params.paintMode);
    // The cast drops any fraction: a size of 12.9 is set as 12.
    filter->setSize(int(params.size));
    filter->setOpacity(params.opacity);
    filter->setFlow(params.flow);
    filter->setAngle(params.angle);
    filter->setSpacing(params.spacing);
    filter->setBrushIsUser(params.brushIsUser);
    filter->setBrushCategory(params.brushCategory);
    filter->setBrushName(params.brushName);
    // When a run connects to the last one, its final element is added again ahead of the new one,
    // so that the filter can draw the join between them. A filter that has no element yet skips
    // this and starts at the new element.
    StrokeElement last;
    if (params.connectToLast && filter->lastElement(&last))
        (void)filter->addToStroke(last);
    if (params.smart) {
        // The filter's actual type decides, not the flag: a continued stroke may carry the smart
        // flag while its filter was created as another kind, and then the two settings are left
        // out.
        if (KXCoreFilterRadialGradientStrokeSmart* smart = smartStrokeFilter()) {
            smart->setThreshold(params.smartThreshold);
            smart->setTransition(params.smartTransition);
        }
    }
    (void)filter->addToStroke(element);
    (void)stackCache()->resetBrushImage();
    return kKXNoError;
}

int KXCoreStackStrokeBundle::addToStroke(const StrokeElement& element)
{
    if (mStrokeFilter)
        (void)mStrokeFilter->addToStroke(element);
    (void)stackCache()->resetBrushImage();
    return kKXNoError;
}

int KXCoreStackStrokeBundle::endStroke()
{
    // Ending a bundle that never got a filter does nothing and succeeds.
    return mStrokeFilter ? mStrokeFilter->endStroke() : kKXNoError;
}

int KXCoreStackStrokeBundle::createImage(KXCoreStackCreateImageParams& params, KXCoreImage* maskBelow,
                                         KXCoreImage* sourceImage, KXCoreImage*& image)
{
    image = nullptr;
    KXCoreStackCacheEntry* entry = stackCache()->makeEntry(params.renderID());
    // A hit returns the finished mask, which already contains what was below when it was rendered;
    // maskBelow is not looked at again. The caller gets its own reference and the entry keeps the
    // other.
    if (KXCoreImage* cached = entry->outputImage()) {
        image = KXRetain(cached).detach();
        return kKXNoError;
    }
    // Without a filter there is nothing to paint or invert, so the mask below goes through
    // unchanged and nothing is cached.
    if (!mStrokeFilter) {
        image = KXRetain(maskBelow).detach();
        return kKXNoError;
    }
    if (KXCoreFilterRadialGradientStrokeSmart* smart = smartStrokeFilter()) {
        // The smart brush follows the edges of the source image, read as the photo's base pixels are.
        if (IKXCoreStackCtrlr* ctrlr = stackCtrlr())
            smart->setBasePixelInfo(ctrlr->basePixelInfo());
        smart->setChromaImage(sourceImage);
    }
    // The two strings are held in locals because getBrushImage receives plain pointers, which must
    // stay valid during the call.
    const CFStringPtr category = CFString::make(mStrokeFilter->brushCategory());
    const CFStringPtr name = CFString::make(mStrokeFilter->brushName());
    mStrokeFilter->setBrushImage(KXCoreStackDocCtrlr::getBrushImage(
        params.stackDocCtrlr(), mStrokeFilter->brushIsUser(), category.get(), name.get()));
    // Brush, scale and, for a smart stroke, the source image must all be set before outputImage is
    // asked for, since they depend on this request and not on the stored stroke.
    mStrokeFilter->setScaleFactor(params.completeScaleFactor());
    KXSharedPtrCpp<KXCoreImage> result = mStrokeFilter->outputImage();
    if (maskBelow) {
        auto blend = KXMakeShared<KXCoreFilterBlendMasks>();
        blend->setInputMask1(maskBelow);
        blend->setMask1Opacity(1);
        blend->setInputMask2(result);
        // Liquify maps hold displacements, so they are summed: a shift of 3 below and 2 here gives
        // 5. Ordinary strokes combine by maximum when painting and by minimum when erasing, which
        // keeps overlapping strokes from adding up.
        if (isLiquify()) {
            blend->setMask2Opacity(1);
            blend->setBlendMode(kKXBlendModeAdd);
        } else {
            blend->setMask2Opacity(mStrokeFilter->opacity());
            blend->setBlendMode(paintMode() == kKXCorePaintModeErase ? kKXBlendModeMaskMin : kKXBlendModeMaskMax);
        }
        result = blend->outputImage();
    }
    // Inversion comes after the blend, so it turns over the accumulated mask, with all strokes
    // below, and not just this stroke. KXCoreStackStrokeGroup::toggleInvert relies on this order.
    if (invert() && result) {
        auto inverter = KXMakeShared<KXCoreFilterInvert>();
        inverter->setInputImage(result);
        result = inverter->outputImage();
    }
    // The same image fills both slots of the entry; the lookup at the top of this method reads the
    // output slot.
    entry->setBrushImage(result);
    entry->setOutputImage(result);
    image = result.detach();
    return kKXNoError;
}

// Cached masks are not reset here. createCopy and loadFromBrushMask call this on bundles they have
// just made, which have rendered nothing yet.
void KXCoreStackStrokeBundle::setStrokeFilter(KXCoreFilterRadialGradientStroke* filter, bool copy)
{
    if (filter && copy) {
        KXSharedPtrCpp<KXCoreFilter> made = filter->makeCopy();
        // makeCopy returns the base type, so the cast restores the stroke type; a failed cast
        // would leave the bundle without a filter. The retain is needed because `made` gives up
        // its own reference at the end of the block.
        mStrokeFilter = KXRetain(dynamic_cast<KXCoreFilterRadialGradientStroke*>(made.get()));
    } else {
        mStrokeFilter = KXRetain(filter);
    }
}

KXCoreFilterRadialGradientStrokeSmart* KXCoreStackStrokeBundle::smartStrokeFilter() const
{
    return dynamic_cast<KXCoreFilterRadialGradientStrokeSmart*>(mStrokeFilter.get());
}

bool KXCoreStackStrokeBundle::isLiquify() const
{
    return dynamic_cast<KXCoreFilterRadialGradientStrokeLiquify*>(mStrokeFilter.get()) != nullptr;
}

void KXCoreStackStrokeBundle::makeEmptyStrokeFilter()
{
    if (!mStrokeFilter)
        mStrokeFilter = KXMakeShared<KXCoreFilterRadialGradientStroke>();
}

int KXCoreStackStrokeBundle::strokeElementCount() const
{
    return mStrokeFilter ? mStrokeFilter->elementCount() : 0;
}

KXCorePaintMode KXCoreStackStrokeBundle::paintMode() const
{
    // A bundle that has no stroke filter yet paints nothing, as a group without strokes doesn't.
    return mStrokeFilter ? mStrokeFilter->strokeMode() : kKXCorePaintModePaint;
}

// Creates a plain filter if there is none, so that the mode has a place to live. It leaves the
// cache alone: a caller must invalidate afterwards, as the group's setCompositeOp does.
void KXCoreStackStrokeBundle::setPaintMode(KXCorePaintMode mode)
{
    makeEmptyStrokeFilter();
    mStrokeFilter->setStrokeMode(mode);
}

bool KXCoreStackStrokeBundle::invert() const
{
    return mStrokeFilter && mStrokeFilter->invert();
}

void KXCoreStackStrokeBundle::setInvert(bool invert)
{
    makeEmptyStrokeFilter();
    mStrokeFilter->setInvert(invert);
    (void)stackCache()->resetBrushImage();
}

void KXCoreStackStrokeBundle::invalidateEntireImage()
{
    (void)stackCache()->resetEffectImage();
    (void)stackCache()->resetBrushImage();
}

void KXCoreStackStrokeBundle::invalidateKey(const QString& key)
{
    (void)stackCache()->resetKey(key);
}

// The copy gets its own filter and starts with an empty cache, so editing either bundle leaves the
// other's elements as they are.
int KXCoreStackStrokeBundle::createCopy(KXCoreStackStrokeBundle*& copy) const
{
    auto bundle = KXMakeShared<KXCoreStackStrokeBundle>();
    bundle->setStrokeFilter(mStrokeFilter, true);
    copy = bundle.detach();
    return kKXNoError;
}

int KXCoreStackStrokeBundle::rotate(const KXCoreRotateParams& params)
{
    if (mStrokeFilter) {
        // The elements themselves are transformed, and the cached brush image is reset only once
        // that has succeeded.
        KX_TRY(mStrokeFilter->applyTransform(params.matrix));
        (void)stackCache()->resetBrushImage();
    }
    return kKXNoError;
}

int KXCoreStackStrokeBundle::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    if (mStrokeFilter) {
        KX_TRY(mStrokeFilter->containerRectChanged(oldRect, newRect));
        (void)stackCache()->resetBrushImage();
    }
    return kKXNoError;
}

void KXCoreStackStrokeBundle::visit(IKXCoreStackTraversalDelegate* delegate)
{
    if (delegate)
        delegate->willVisitStrokeBundle(this);
    for (KXCoreStackNode* child : children())
        child->visit(delegate);
    if (delegate)
        delegate->didVisitStrokeBundle(this);
}
