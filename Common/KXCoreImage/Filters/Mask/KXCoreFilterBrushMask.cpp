/*
 * Keeps a mask as an ordered list of brush strokes and blends them one after another onto a base
 * mask image. A caller opens a stroke with beginStroke, feeds it through addToStroke and closes it
 * with endStroke; finished strokes also arrive through addStroke, copy or an archive. mStrokes
 * owns the strokes, mOpenStroke points at the one being painted, and mCumulativeImage caches a
 * composite. Adding, inverting, transforming or rescaling strokes empties that cache, and the next
 * outputImage or endStroke rebuilds it from the base.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBlendMasks.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStrokeSmart.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterRadialGradientStrokeLiquify.h"

namespace {

// Spans -500000 to 500000 on both axes. As the initial value of the extent, it leaves a mask
// effectively unbounded until setExtent narrows it.
constexpr _KXRectF kEverywhere {-500000, -500000, 1000000, 1000000};

} // namespace

const KXFilterDefinition KXCoreFilterBrushMask::kDefinition {
    .className = "KXCoreFilterBrushMask",
    .displayName = "BrushMask",
    .name = "BrushMask",
    .title = "BRUSH MASK",
    .params
    = {typedParam<_KXRectF>(kKXBrushMaskExtent, "Extent", "KXRectF",
                            {.initial = kEverywhere, .identity = kEverywhere, .min = _KXRectF {}, .max = kEverywhere})},
};

KX_REGISTER_FILTER(KXCoreFilterBrushMask);

KXCoreFilterBrushMask::KXCoreFilterBrushMask()
    : mBlend(KXMakeShared<KXCoreFilterBlendMasks>())
{
}

KXCoreFilterBrushMask::~KXCoreFilterBrushMask() = default;

int KXCoreFilterBrushMask::beginStroke(const KXCoreFilterBrushMaskParams& params)
{
    // Only one stroke can be open, because mOpenStroke is the single place where addToStroke and
    // endStroke look for it.
    KX_REQUIRE(!mOpenStroke, kKXErrUnexpected);
    KXSharedPtrCpp<KXCoreFilterRadialGradientStroke> stroke;
    if (params.smart) {
        auto smart = KXMakeShared<KXCoreFilterRadialGradientStrokeSmart>();
        KX_REQUIRE(smart, kKXErrUnexpected);
        smart->setThreshold(params.smartThreshold);
        smart->setTransition(params.smartTransition);
        if (KXCoreImage* chroma = inputImageAtIndex(0))
            smart->setChromaImage(chroma);
        stroke = std::move(smart);
    } else {
        stroke = KXMakeShared<KXCoreFilterRadialGradientStroke>();
    }
    KX_REQUIRE(stroke, kKXErrUnexpected);
    // The scale has to be handed over here, since setScaleFactor reaches only the strokes that are
    // in mStrokes when it runs.
    stroke->setScaleFactor(scaleFactor());
    stroke->setStrokeMode(params.paintMode);
    stroke->setOpacity(params.opacity);
    // The pointer is taken before the move empties the local one. It stays valid when the vector
    // grows, because growth moves the shared pointers and not the strokes they own. An existing
    // cache is kept, as it holds just the strokes before this one.
    mOpenStroke = stroke.get();
    mStrokes.push_back(std::move(stroke));
    return kKXNoError;
}

int KXCoreFilterBrushMask::addToStroke(const StrokeElement& element)
{
    KX_REQUIRE(mOpenStroke, kKXErrUnexpected);
    return mOpenStroke->addToStroke(element);
}

int KXCoreFilterBrushMask::endStroke()
{
    KX_REQUIRE(mOpenStroke, kKXErrUnexpected);
    // With a cache, one blend adds the open stroke. Without one, composeAll already includes it,
    // because beginStroke put it in mStrokes; blending it once more would apply it twice.
    if (mCumulativeImage)
        mCumulativeImage = composeStroke(*mOpenStroke, mCumulativeImage);
    else
        mCumulativeImage = composeAll();
    mOpenStroke = nullptr;
    return kKXNoError;
}

int KXCoreFilterBrushMask::addStroke(KXCoreFilterRadialGradientStroke* stroke, bool makeCopy)
{
    KX_REQUIRE(stroke, kKXErrBadParam);
    // A copy keeps the two owners apart. Without it the caller's own stroke is shared, so
    // inverting, scaling or transforming this mask changes that object too.
    if (makeCopy) {
        auto duplicate = KXDynamicCast<KXCoreFilterRadialGradientStroke>(stroke->makeCopy());
        KX_REQUIRE(duplicate, kKXErrUnexpected);
        mStrokes.push_back(std::move(duplicate));
    } else {
        mStrokes.push_back(KXRetain(stroke));
    }
    // The cache holds the strokes before this one.
    mCumulativeImage = nullptr;
    return kKXNoError;
}

int KXCoreFilterBrushMask::appendStrokes(const KXCoreFilterBrushMask& other)
{
    // Stops at the first stroke that can't be added; those appended before it stay in the mask.
    for (const auto& stroke : other.mStrokes)
        KX_TRY(addStroke(stroke.get(), true));
    return kKXNoError;
}

KXCoreFilterRadialGradientStroke* KXCoreFilterBrushMask::lastStroke() const
{
    // Searches from the newest stroke back, passing over empty ones such as a stroke just begun.
    // The result is borrowed: mStrokes still owns it, and clearMask may destroy it.
    for (auto stroke = mStrokes.rbegin(); stroke != mStrokes.rend(); ++stroke) {
        if ((*stroke)->elementCount() > 0)
            return stroke->get();
    }
    return nullptr;
}

int KXCoreFilterBrushMask::clearMask()
{
    // The open stroke lives in mStrokes, so its pointer must be reset along with the list or it
    // would dangle.
    mOpenStroke = nullptr;
    mStrokes.clear();
    mCumulativeImage = nullptr;
    return kKXNoError;
}

int KXCoreFilterBrushMask::invertMask()
{
    for (const auto& stroke : mStrokes) {
        // The second test must stay an else branch: it reads the mode afresh, so as a separate
        // test it would turn a stroke just switched to paint straight back to erase. Strokes in
        // any other mode are left alone.
        if (stroke->strokeMode() == kKXCorePaintModeErase)
            stroke->setStrokeMode(kKXCorePaintModePaint);
        else if (stroke->strokeMode() == kKXCorePaintModePaint)
            stroke->setStrokeMode(kKXCorePaintModeErase);
    }
    mCumulativeImage = nullptr;
    return kKXNoError;
}

void KXCoreFilterBrushMask::setMaskImage(KXCoreImage* image)
{
    setInputImageAtIndex(1, image);
    mCumulativeImage = nullptr;
}

void KXCoreFilterBrushMask::setChromaImage(KXCoreImage* image)
{
    setInputImageAtIndex(0, image);
    // Updates the smart strokes already held; those made later by beginStroke or strokeForArchive
    // read the image from input 0.
    for (const auto& stroke : mStrokes) {
        if (auto* smart = dynamic_cast<KXCoreFilterRadialGradientStrokeSmart*>(stroke.get()))
            smart->setChromaImage(image);
    }
}

void KXCoreFilterBrushMask::setScaleFactor(float scaleFactor)
{
    // Setting the same scale again keeps the cache, which saves composing every stroke anew.
    if (scaleFactor == this->scaleFactor())
        return;
    KXCoreFilter::setScaleFactor(scaleFactor);
    for (const auto& stroke : mStrokes)
        stroke->setScaleFactor(scaleFactor);
    mCumulativeImage = nullptr;
}

int KXCoreFilterBrushMask::applyTransform(const QMatrix4x4& matrix)
{
    int status = kKXNoError;
    for (const auto& stroke : mStrokes) {
        status = stroke->applyTransform(matrix);
        if (status != kKXNoError)
            break;
    }
    // Dropped even after a failure, because the strokes before the failing one have already been
    // transformed. A cancelled status is passed on without being logged.
    mCumulativeImage = nullptr;
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status);
}

int KXCoreFilterBrushMask::containerRectChanged(_KXRectF oldRect, _KXRectF newRect)
{
    int status = kKXNoError;
    for (const auto& stroke : mStrokes) {
        status = stroke->containerRectChanged(oldRect, newRect);
        if (status != kKXNoError)
            break;
    }
    mCumulativeImage = nullptr;
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status);
}

void KXCoreFilterBrushMask::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        mOpenStroke = nullptr;
        mStrokes.clear();
        for (const auto& stroke : source->mStrokes)
            addStroke(stroke.get(), true);
        // Must follow the loop, because each addStroke sets the cache to null.
        mCumulativeImage = source->mCumulativeImage;
    }
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterBrushMask::composeStroke(KXCoreFilterRadialGradientStroke& stroke,
                                                                 const KXSharedPtrCpp<KXCoreImage>& mask)
{
    const KXSharedPtrCpp<KXCoreImage> painted = stroke.outputImage();
    // Without a mask there is nothing to blend onto, and a stroke with no image leaves the mask as
    // it was.
    if (!mask || !painted)
        return mask;
    // One blend filter serves all strokes, so every setting is written on each call and none
    // carries over. The mask goes in at opacity 1 and only the stroke is weakened by its own
    // opacity. For a mask value of 0.8 and a stroke value of 0.5 at opacity 1, erasing gives 0.8 *
    // 0.5 = 0.4 and painting gives 1 - 0.2 * 0.5 = 0.9.
    mBlend->setInputMask1(mask.get());
    mBlend->setMask1Opacity(1);
    mBlend->setInputMask2(painted.get());
    mBlend->setMask2Opacity(stroke.opacity());
    mBlend->setBlendMode(stroke.strokeMode() == kKXCorePaintModeErase ? kKXBlendModeMaskMin : kKXBlendModeMaskMax);
    return mBlend->outputImage();
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterBrushMask::composeAll()
{
    KXSharedPtrCpp<KXCoreImage> composite = inputImageAtIndexShared(1);
    if (!composite)
        return nullptr;
    // Order matters: an erase removes only what earlier strokes painted, and a later paint stroke
    // can cover it again.
    for (const auto& stroke : mStrokes)
        composite = composeStroke(*stroke, composite);
    return composite;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterBrushMask::outputImage()
{
    if (mCumulativeImage)
        return mOpenStroke ? composeStroke(*mOpenStroke, mCumulativeImage) : mCumulativeImage;
    KXSharedPtrCpp<KXCoreImage> composite = composeAll();
    // While a stroke is open, composeAll has blended it in as part of mStrokes. Caching that
    // result would make the next call blend the open stroke a second time.
    if (!mOpenStroke)
        mCumulativeImage = composite;
    return composite;
}

std::string KXCoreFilterBrushMask::description() const
{
    const _KXRectF e = extent();
    return KXUtilsFormat("BRUSH MASK filter<%p, strokeCount:%lu extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>", this,
                         static_cast<unsigned long>(mStrokes.size()), e.x, e.y, e.width, e.height);
}

int KXCoreFilterBrushMask::createInfo(CFMutableDictionaryPtr& info) const
{
    KX_TRY(KXCoreFilter::createInfo(info));
    if (mStrokes.empty())
        return kKXNoError;
    const CFMutableArrayPtr strokes = CFArray::make();
    for (const auto& stroke : mStrokes) {
        CFMutableDictionaryPtr entry;
        if (const int status = stroke->createInfo(entry); status != kKXNoError)
            return status == kKXErrCancelled ? status : KX_LOGGED(status);
        strokes->append(entry.get());
    }
    info->set(kKXBrushMaskStrokeArray, strokes);
    return kKXNoError;
}

KXSharedPtrCpp<KXCoreFilterRadialGradientStroke> KXCoreFilterBrushMask::strokeForArchive(CFDictionaryRef entry,
                                                                                         int& /*status*/) const
{
    // The presence of a key decides, not its value, so an entry that stores false under the smart
    // key still becomes a smart stroke. The smart key also wins when both are there.
    if (entry->contains(kKXRadialGradientStrokeSmartEnabled)) {
        auto smart = KXMakeShared<KXCoreFilterRadialGradientStrokeSmart>();
        if (KXCoreImage* chroma = inputImageAtIndex(0))
            smart->setChromaImage(chroma);
        return smart;
    }
    if (entry->contains(kKXRadialGradientStrokeLiquify))
        return KXMakeShared<KXCoreFilterRadialGradientStrokeLiquify>();
    return KXMakeShared<KXCoreFilterRadialGradientStroke>();
}

int KXCoreFilterBrushMask::loadInfo(CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrUnexpected);
    // Works on a copy so that the stroke array can be taken out before the base class loads the
    // rest, while the caller's dictionary stays whole. Without an array, the current strokes are
    // kept.
    const CFMutableDictionaryPtr rest = info->copy();
    KX_REQUIRE(rest, kKXErrUnexpected);
    int missing = kKXNoError;
    if (const CFArrayRef strokes = CFCast<CFArray>(info->value(kKXBrushMaskStrokeArray))) {
        clearMask();
        for (CFIndex i = 0; i < strokes->count(); ++i) {
            const CFDictionaryRef entry = CFCast<CFDictionary>(strokes->at(i));
            KX_REQUIRE(entry, kKXErrUnexpected);
            // A stroke of a class that isn't here is left out, and the load says so once the rest is in.
            const KXSharedPtrCpp<KXCoreFilterRadialGradientStroke> stroke = strokeForArchive(entry, missing);
            if (!stroke)
                continue;
            stroke->loadInfo(entry);
            stroke->setScaleFactor(scaleFactor());
            mStrokes.push_back(stroke);
        }
        rest->remove(kKXBrushMaskStrokeArray);
    }
    KX_TRY(KXCoreFilter::loadInfo(rest.get()));
    return missing;
}

bool KXCoreFilterBrushMask::isBadLrMigratedStrokes(CFArrayRef strokes) const
{
    int repeats = 0;
    _KXRect before {};
    for (CFIndex i = 0; strokes && i < strokes->count(); ++i) {
        const CFDictionaryRef entry = CFCast<CFDictionary>(strokes->at(i));
        int status = kKXNoError;
        const auto stroke = entry ? strokeForArchive(entry, status) : nullptr;
        if (!stroke)
            continue;
        stroke->loadInfo(entry);
        const _KXRect whole = KXRectFToKXRectISQ(stroke->extent());
        // Compares sizes only, not positions, and the count isn't reset by a differing stroke.
        // Twelve strokes of one size give eleven matches, the first count above 10, so the twelfth
        // returns true. The first entry is skipped because nothing has been measured before it.
        if (i > 0 && whole.width == before.width && whole.height == before.height && ++repeats > 10)
            return true;
        before = whole;
    }
    return false;
}

void KXCoreFilterBrushMask::repairBadLrMigratedStrokes(CFArrayRef strokes)
{
    clearMask();
    for (CFIndex i = 0; strokes && i < strokes->count(); ++i) {
        const CFDictionaryRef entry = CFCast<CFDictionary>(strokes->at(i));
        int status = kKXNoError;
        const auto stroke = entry ? strokeForArchive(entry, status) : nullptr;
        if (!stroke)
            continue;
        stroke->loadInfo(entry);
        stroke->setScaleFactor(scaleFactor());
        KXCoreFilterRadialGradientStroke* previous = mStrokes.empty() ? nullptr : mStrokes.back().get();
        // A merged stroke isn't pushed, so the last one in the list stays the target and a whole
        // run with the same brush folds into its first stroke. An empty stroke ends the run, since
        // both sides need elements.
        if (previous && previous->elementCount() > 0 && stroke->elementCount() > 0 && previous->hasSameBrush(*stroke)) {
            for (const StrokeElement& element : stroke->elements())
                previous->addToStroke(_AddToStrokeParams {.infill = false}, element);
        } else {
            mStrokes.push_back(stroke);
        }
    }
}
