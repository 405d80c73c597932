/*
 * Renders the bottom mask of a group as a solid colour, and keeps the sources from which it can be
 * built as pixels instead: keep and drop strokes, quick mask categories or a selection, and
 * segment-anything prompts. Rendering enters at createBrushImage(), which takes the colour route
 * unless the mask uses pixels or already has mips. The pixel flag, the load-attempted flag and the
 * mips together decide whether a render loads, builds or reuses pixels. Where several sources are
 * set, segment-anything prompts come before the quick mask, and strokes come last. Archiving,
 * rotation and container changes carry the sources along with the colour.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"

#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSegmentAnything.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnything.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingMaskState.h"

#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QCoreApplication>

namespace {

// These strings are the archive format. loadInfo() falls back to a default when a key is absent,
// so renaming one silently drops that value from archives already written.
constexpr CFStringRef kKeyKeepBrush = CFSTR("keep_brush");
constexpr CFStringRef kKeyDropBrush = CFSTR("drop_brush");
constexpr CFStringRef kKeySegmentAnythingMaskState = CFSTR("segment_anything_mask_state");
constexpr CFStringRef kKeyCategories = CFSTR("ai_quickmask_categories");
constexpr CFStringRef kKeySelection = CFSTR("ai_quickmask_selection");
constexpr CFStringRef kKeyPaintOut = CFSTR("ai_quickmask_paint_out");
constexpr CFStringRef kKeyUsesPixels = CFSTR("uses_pixels");
constexpr CFStringRef kKeyRefineEdge = CFSTR("refine_edge");
constexpr CFStringRef kKeyMattingVersion = CFSTR("ai_quickmask_matting_version");
/// The parts of a stored segment-anything state and selection that say whether they select anything.
/// Archives never carry the extent of the photo that the mask was made on.
constexpr _KXRectF kArchiveExtent {-500000, -500000, 1000000, 1000000};

// A null dictionary succeeds with a null brush, since a mask need not have strokes. The filter is
// handed over after its own load succeeds, so on an error the caller's pointer is null rather than
// half loaded.
int loadBrush(CFDictionaryRef info, KXSharedPtrCpp<KXCoreFilterBrushMask>& brush)
{
    brush.reset();
    if (!info)
        return kKXNoError;
    auto filter = KXMakeShared<KXCoreFilterBrushMask>();
    KX_TRY(filter->loadInfo(info));
    brush = std::move(filter);
    return kKXNoError;
}

} // namespace

// The spot colour filter goes in at index 0, which is where spotColorFilter() looks for it.
KXCoreStackMaskBundleColor::KXCoreStackMaskBundleColor()
{
    (void)KX_LOGGED(insertFilterWithClassNameAtIndex(CFSTR("KXCoreFilterSpotColor"), nullptr, 0));
    setClassID(kClassID);
    setDefaultName(QCoreApplication::translate("KXCoreStackMaskBundleColor", "Base Mask"));
}

KXCoreStackMaskBundleColor::~KXCoreStackMaskBundleColor() = default;

// Null when item 0 is missing or holds another kind of filter. The colour methods and createInfo()
// use the result unchecked, so item 0 must stay the spot colour filter.
KXCoreFilterSpotColor* KXCoreStackMaskBundleColor::spotColorFilter() const
{
    KXCoreStackItem* item = stackItemAtIndex(0);
    return item ? dynamic_cast<KXCoreFilterSpotColor*>(item->filter()) : nullptr;
}

// isColorWhite() and isColorBlack() compare this value exactly with 1 and 0, so a grey of 0.5 is
// neither.
float KXCoreStackMaskBundleColor::colorValue() const
{
    return spotColorFilter()->color().x;
}

// Leaves the paint-out flag as it is, so going to black and back to white leaves it false.
void KXCoreStackMaskBundleColor::setColorWhite()
{
    spotColorFilter()->setSingleChannelColor(1);
}

void KXCoreStackMaskBundleColor::setColorBlack()
{
    spotColorFilter()->setSingleChannelColor(0);
    mAIQuickMaskPaintOut = false;
}

// A state object can exist without prompts. It then selects nothing and counts as absent for
// rendering, naming and archiving.
bool KXCoreStackMaskBundleColor::segmentAnythingHasPrompts(const KXCoreMLSegmentAnythingMaskState* state)
{
    return state && state->prompts().size() > 0;
}

// Shares ownership with the caller. An empty selection is kept too, and makes usesAIQuickMask()
// true, but it leaves the segment-anything state in place.
void KXCoreStackMaskBundleColor::setAIQuickMaskSelection(KXAIQuickMaskSelection* selection)
{
    mAIQuickMaskSelection = KXRetain(selection);
    if (selection && !selection->empty())
        mSegmentAnythingMaskState.reset();
}

bool KXCoreStackMaskBundleColor::usesSegmentAnything() const
{
    return segmentAnythingHasPrompts(mSegmentAnythingMaskState);
}

bool KXCoreStackMaskBundleColor::usesAIQuickMask() const
{
    return mAIQuickMaskSelection || !mAIQuickMaskCategories.empty();
}

bool KXCoreStackMaskBundleColor::isSimple() const
{
    return !mKeepBrushMask && !mDropBrushMask && !usesSegmentAnything() && !usesAIQuickMask();
}

// Works on a copy because the state passed in is const and belongs to the caller, who may still
// need its pixels. Categories and a selection stay set; the prompts take precedence over them.
int KXCoreStackMaskBundleColor::setSegmentAnythingMaskState(const KXCoreMLSegmentAnythingMaskState* state)
{
    if (!state) {
        mSegmentAnythingMaskState.reset();
        return kKXNoError;
    }
    auto copy = KXMakeShared<KXCoreMLSegmentAnythingMaskState>(*state);
    copy->clearMaskPixels();
    mSegmentAnythingMaskState = std::move(copy);
    return kKXNoError;
}

void KXCoreStackMaskBundleColor::setKeepBrushMask(KXCoreFilterBrushMask* brush)
{
    mKeepBrushMask = KXRetain(brush);
}

void KXCoreStackMaskBundleColor::setDropBrushMask(KXCoreFilterBrushMask* brush)
{
    mDropBrushMask = KXRetain(brush);
}

void KXCoreStackMaskBundleColor::setAIQuickMaskCategories(const std::set<unsigned int>& categories)
{
    // The selection is made from the categories and kept: one made from other categories would go on rendering them.
    if (categories != mAIQuickMaskCategories && !categories.empty())
        mAIQuickMaskSelection.reset();
    // Assigned after the comparison above, which needs the old set: going from {3} to {3, 5} drops
    // the kept selection, while setting {3} again keeps it.
    mAIQuickMaskCategories = categories;
    if (!categories.empty())
        mSegmentAnythingMaskState.reset();
}

// Raises older or unresolved versions to 2 and leaves newer ones alone: -1 and 1 become 2, 3 stays
// 3. The pixels are not touched, so a mask already built changes when it is next rebuilt.
int KXCoreStackMaskBundleColor::updateAIQuickMaskMattingVersion()
{
    if (mAIQuickMaskMattingVersion < 2)
        mAIQuickMaskMattingVersion = 2;
    return kKXNoError;
}

// In a style, a mask without a quick mask may go whatever its colour or inversion. Elsewhere it
// must be pure white, without pixels, not inverted and with default mask options: white at default
// settings may go, a grey of 0.5 may not.
bool KXCoreStackMaskBundleColor::eligableForRemoval(KXCoreStackArchiveContext context) const
{
    if (context == kKXCoreStackArchiveContextStyle && !usesAIQuickMask())
        return true;
    if (!isColorWhite() || usesPixels())
        return false;
    if (invert())
        return false;
    return !maskOptionsItem() || maskOptionsItem()->isDefault();
}

bool KXCoreStackMaskBundleColor::mobileSafe() const
{
    if (mKeepBrushMask || mDropBrushMask)
        return false;
    if (!mUsesPixels)
        return true;
    // Quick masks and segment maps built as pixels are not; a segment-anything mask is when its model is there.
    if (!usesSegmentAnything())
        return false;
    // The state is not null here, because usesSegmentAnything() has just found prompts in it.
    return KXCoreMLSegmentAnything::versionSupported(mSegmentAnythingMaskState->versionID());
}

// The colour, the edge refinement and the matting version survive. Strokes and AI sources go, so
// isSimple() is true afterwards.
void KXCoreStackMaskBundleColor::clear()
{
    mUsesPixels = false;
    setCachedItem(nullptr);
    mKeepBrushMask.reset();
    mDropBrushMask.reset();
    setPixels(nullptr);
    mAIQuickMaskCategories.clear();
    // Paint-out follows the colour, by the same rule that loadInfo() uses for an archive without
    // the key.
    mAIQuickMaskPaintOut = isColorWhite();
    mSegmentAnythingMaskState.reset();
    mAIQuickMaskSelection.reset();
}

// The order matches the one in which createBrushImagePixels() picks a source, so the name tells
// which source renders. Pixels with neither AI source get the legacy name.
QString KXCoreStackMaskBundleColor::displayName() const
{
    if (usesSegmentAnything())
        return QCoreApplication::translate("KXCoreStackMaskBundleColor", "Segment Anything");
    if (usesAIQuickMask())
        return QCoreApplication::translate("KXCoreStackMaskBundleColor", "Quick Mask AI");
    if (usesPixels())
        return QCoreApplication::translate("KXCoreStackMaskBundleColor", "Legacy Quick Mask AI");
    return KXCoreStackMaskBundle::displayName();
}

int KXCoreStackMaskBundleColor::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KXCoreFilterSpotColor* filter = spotColorFilter();
    const _KXRectF extent = filter->extent();
    // The filter holds the real extent of the photo while rendering, so a fixed one is swapped in
    // while the base writes the items, and the real one is put back below.
    filter->setExtent(kArchiveExtent);
    // The lambda catches the early returns of KX_TRY. Without it a failed write would leave the
    // function before the extent is restored, and the live filter would keep the archive's extent.
    const int status = [&]() -> int {
        KX_TRY(KXCoreStackMaskBundle::createInfo(delegate, info));
        if (mKeepBrushMask) {
            CFMutableDictionaryPtr brush;
            KX_TRY(mKeepBrushMask->createInfo(brush));
            info->set(kKeyKeepBrush, brush.get());
        }
        if (mDropBrushMask) {
            CFMutableDictionaryPtr brush;
            KX_TRY(mDropBrushMask->createInfo(brush));
            info->set(kKeyDropBrush, brush.get());
        }
        // One AI source is written at most. With categories set, a selection is left out, because
        // makeAIQuickMaskSelection() can make it again from them: categories {3} plus their
        // selection are stored as {3}.
        if (usesSegmentAnything()) {
            CFMutableDictionaryPtr state;
            KX_TRY(mSegmentAnythingMaskState->createInfo(delegate, state));
            info->set(kKeySegmentAnythingMaskState, state.get());
        } else if (!mAIQuickMaskCategories.empty()) {
            CFMutableArrayPtr categories = CFArray::make();
            for (unsigned int category : mAIQuickMaskCategories)
                categories->append(int32_t(category));
            info->set(kKeyCategories, categories.get());
        } else if (mAIQuickMaskSelection) {
            CFMutableDictionaryPtr selection;
            KX_TRY(mAIQuickMaskSelection->createInfo(selection));
            info->set(kKeySelection, selection.get());
        }
        info->set(kKeyPaintOut, mAIQuickMaskPaintOut);
        info->set(kKeyUsesPixels, mUsesPixels);
        info->set(kKeyRefineEdge, mRefineEdge);
        const KXCoreStackArchiveContext context
            = delegate ? delegate->context() : kKXCoreStackArchiveContextPhotoSettings;
        // Presets and styles leave the version out, and loadInfo() asks for the latest one
        // instead. A null delegate counts as photo settings, so the version is written.
        if (context != kKXCoreStackArchiveContextPreset && context != kKXCoreStackArchiveContextStyle)
            info->set(kKeyMattingVersion, mAIQuickMaskMattingVersion);
        return kKXNoError;
    }();
    filter->setExtent(extent);
    return status;
}

int KXCoreStackMaskBundleColor::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    const CFDictionaryRef keep = info->get<CFDictionaryRef>(kKeyKeepBrush, nullptr);
    const CFDictionaryRef drop = info->get<CFDictionaryRef>(kKeyDropBrush, nullptr);
    const CFDictionaryRef state = info->get<CFDictionaryRef>(kKeySegmentAnythingMaskState, nullptr);
    const CFDictionaryRef selection = info->get<CFDictionaryRef>(kKeySelection, nullptr);
    const CFArrayRef categories = info->get<CFArrayRef>(kKeyCategories, nullptr);
    KX_TRY(KXCoreStackMaskBundle::loadInfo(delegate, info));

    // Strokes, state and selection are loaded into locals first. If one of them fails, the
    // function returns before the assignments further down, and the old strokes and AI sources
    // remain.
    KXSharedPtrCpp<KXCoreFilterBrushMask> keepBrush, dropBrush;
    KX_TRY(loadBrush(keep, keepBrush));
    KX_TRY(loadBrush(drop, dropBrush));
    // A stored state without prompts is dropped.
    KXSharedPtrCpp<KXCoreMLSegmentAnythingMaskState> loadedState;
    if (state) {
        loadedState = KXMakeShared<KXCoreMLSegmentAnythingMaskState>();
        KX_TRY(loadedState->loadInfo(delegate, state));
        if (segmentAnythingHasPrompts(loadedState))
            loadedState->clearMaskPixels();
        else
            loadedState.reset();
    }
    KXSharedPtrCpp<KXAIQuickMaskSelection> loadedSelection;
    if (selection) {
        loadedSelection = KXMakeShared<KXAIQuickMaskSelection>();
        KX_TRY(loadedSelection->loadInfo(selection));
    }

    // The default is worked out after the base load, and is true when the colour's first component
    // is exactly 1.
    mAIQuickMaskPaintOut = info->get(kKeyPaintOut, isColorWhite());
    mAIQuickMaskCategories.clear();
    if (categories) {
        // The set folds duplicates and loses the stored order: 9, 4, 4 becomes {4, 9}.
        for (CFIndex i = 0; i < categories->count(); ++i) {
            mAIQuickMaskCategories.insert(unsigned(CFRead<int>(categories->at(i)).value_or(0)));
        }
    }
    mKeepBrushMask = std::move(keepBrush);
    mDropBrushMask = std::move(dropBrush);
    mAIQuickMaskSelection = std::move(loadedSelection);
    if (mAIQuickMaskSelection && !mAIQuickMaskSelection->empty())
        mSegmentAnythingMaskState.reset();
    mSegmentAnythingMaskState = std::move(loadedState);
    mUsesPixels = info->get(kKeyUsesPixels, false);
    mRefineEdge = info->get(kKeyRefineEdge, false);
    KXCoreFilterSpotColor* const filter = spotColorFilter();
    // Sets the colour again from its first component, the one that colorValue() reads.
    filter->setSingleChannelColor(filter->color().x);
    // Where no matting model is installed the version stays unresolved (-1) and the mask still opens: failing the
    // load would leave the whole edit unopenable on that machine.
    if (isPresetOrStyleContext(delegate) || !info->contains(kKeyMattingVersion))
        KX_TRY(KXCoreStackMaskLatestMattingVersion(mAIQuickMaskMattingVersion));
    else
        mAIQuickMaskMattingVersion = info->get(kKeyMattingVersion, -1);
    return kKXNoError;
}

int KXCoreStackMaskBundleColor::rotate(const KXCoreRotateParams& params)
{
    // Taken before the base rotates. The cached item below is read under this ID, whatever the
    // controller reports once the rotation is done.
    const QString modelID = stackCtrlr()->modelID();
    KX_TRY(KXCoreStackMaskBundle::rotate(params));
    if (mKeepBrushMask)
        KX_TRY(mKeepBrushMask->applyTransform(params.matrix));
    if (mDropBrushMask)
        KX_TRY(mDropBrushMask->applyTransform(params.matrix));
    if (mSegmentAnythingMaskState)
        KX_TRY(carrySegmentAnythingPrompts(
            [&](const KXCoreMLSegmentAnythingMaskState& state) { return state.transformed(params.matrix); }));
    // Existing mips are turned in place, so the mask need not be built again from its sources.
    if (stackMips() && stackMips()->isValid()) {
        IKXCoreStackCtrlr* ctrlr = stackCtrlr();
        KX_TRY(stackMips()->rotate(params, ctrlr->preferGPU(), ctrlr->maxCPUs(), false));
    }
    if (cachedItem() && params.rotateCachedItems) {
        KXCoreStackCachedItemReadParams read;
        read.photoID = modelID;
        read.threadCount = cacheThreadCount();
        KX_TRY(cachedItem()->rotate(read, params, nullptr));
    }
    return kKXNoError;
}

// The rectangles are passed by non-const reference, so the strokes and the prompts see them as the
// base leaves them.
int KXCoreStackMaskBundleColor::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    KX_TRY(KXCoreStackMaskBundle::containerRectChanged(oldRect, newRect));
    if (mKeepBrushMask)
        KX_TRY(mKeepBrushMask->containerRectChanged(oldRect, newRect));
    if (mDropBrushMask)
        KX_TRY(mDropBrushMask->containerRectChanged(oldRect, newRect));
    if (mSegmentAnythingMaskState)
        KX_TRY(carrySegmentAnythingPrompts([&](const KXCoreMLSegmentAnythingMaskState& state) {
            return state.containerRectChanged(oldRect, newRect);
        }));
    return kKXNoError;
}

// Both callers check that a state exists, since it is dereferenced here without a test.
int KXCoreStackMaskBundleColor::carrySegmentAnythingPrompts(
    const std::function<KXSharedPtrCpp<KXCoreMLSegmentAnythingMaskState>(const KXCoreMLSegmentAnythingMaskState&)>&
        carry)
{
    // The prompts move with the photo; the copy leaves the mask pixels of the old place behind.
    mSegmentAnythingMaskState = carry(*mSegmentAnythingMaskState);
    return kKXNoError;
}

// The source must be a base mask too, or the copy fails with kKXErrBadData. The load flag and
// magnification travel with the pixels: without the magnification the copied mips would be served
// at the wrong scale.
int KXCoreStackMaskBundleColor::copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params)
{
    const auto* color = dynamic_cast<const KXCoreStackMaskBundleColor*>(source);
    KX_REQUIRE(color, kKXErrBadData);
    KX_TRY(KXCoreStackMaskBundle::copyPixels(source, params));
    mLoadAttempted = color->mLoadAttempted;
    mPixelsMag = color->mPixelsMag;
    return kKXNoError;
}

// Dropping the pixels also clears the load flag, so the next pixel render tries the cached item
// again. Code that sets null but wants no retry must set the flag afterwards.
void KXCoreStackMaskBundleColor::setPixels(KXCorePixelPair* pixels)
{
    KXCoreStackMaskBundle::setPixels(pixels);
    if (!pixels)
        mLoadAttempted = false;
}

// Dropping pixels here loses no source: strokes, selection and prompts stay, and the cleared flag
// lets the next render load or build again.
void KXCoreStackMaskBundleColor::unloadCachedPixels()
{
    mLoadAttempted = false;
    if (stackMips())
        setPixels(nullptr);
    else
        KXCoreStackMaskBundle::unloadCachedPixels();
}

// Nothing is built here. The pixels are dropped and the flag is cleared, so the work happens in
// the next render that uses pixels.
int KXCoreStackMaskBundleColor::rebuildAIQuickMask()
{
    setPixels(nullptr);
    mLoadAttempted = false;
    if (KXCoreStackCachedItem* item = cachedItem())
        item->makeUniqueNoCopy();
    return kKXNoError;
}

int KXCoreStackMaskBundleColor::rebuildSegmentAnything()
{
    return rebuildAIQuickMask();
}

// The input image is ignored, because this mask does not depend on what lies below it. Mips alone
// are enough for the pixel route, even with the pixel flag off.
int KXCoreStackMaskBundleColor::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage*,
                                                 KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    if (!mUsesPixels && !stackMips())
        return createBrushImageColor(params, out);
    return createBrushImagePixels(params, out);
}

// Uses a temporary filter, so the scale and extent of one render never reach the stored one. The
// extent is the full photo at the render's scale: 4000 by 3000 at 0.25 gives 1000 by 750.
int KXCoreStackMaskBundleColor::createBrushImageColor(KXCoreStackCreateImageParams& params,
                                                      KXSharedPtrCpp<KXCoreImage>& out)
{
    auto filter = KXMakeShared<KXCoreFilterSpotColor>();
    filter->setScaleFactor(params.completeScaleFactor());
    // The inversion is applied here: a colour other than black turns black when inverted.
    filter->setSingleChannelColor(invert() ? (isColorBlack() ? 1.0f : 0.0f) : colorValue());
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    filter->setExtent(KXRectFScale(ctrlr->origImageRectAt100(), params.completeScaleFactor()));
    out = filter->outputImage();
    return kKXNoError;
}
