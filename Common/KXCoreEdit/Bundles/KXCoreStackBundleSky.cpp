/*
 * Holds a sky filter in item 0 and the photo's sky mask in the mask group, and keeps both usable
 * through loading, saving, resetting and rendering. Setup from bundle info and loading from an
 * archive both call makeMask after the base class, so the edge shift and fade have a group to live
 * in. Archives for presets and styles leave out what is tied to one photo and carry shift and fade
 * under keys of their own, which loading and reloading hand back to the group. A render places the
 * filter in the document's geometry, while the transformed mask is made on request and kept in a
 * cache entry.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleSky.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackCanvasPlacement.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRasterBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSky.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterRasterImage.h"
#include "Common/KXCoreML/Features/KXSkyMask.h"
#include "Platform/Foundation/CFArray.h"

namespace {

constexpr CFStringRef kIsPreset = CFSTR("SkyIsPreset");
// This key and the next are written only for presets and styles, where the mask that would carry
// the values is removed. Readers treat each as optional and leave the group's value alone when it
// is absent.
constexpr CFStringRef kMaskShift = CFSTR("maskShift");
constexpr CFStringRef kMaskFade = CFSTR("maskFade");

} // namespace

// The accessors below address the sky filter as item 0, so another item placed ahead of it would
// cut them all off from it.
const KXCoreStackBundleKind KXCoreStackBundleSky::kKind {
    .classIDs = {PCModel::kBundleSky},
    .className = "KXCoreStackBundleSky",
    .items = {{"KXCoreFilterSky"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleSky);

KXCoreFilterSky* KXCoreStackBundleSky::skyFilter() const
{
    return filterAtIndex<KXCoreFilterSky>(0);
}

// Without a sky filter the result is 0, the same as for a horizon stored as 0; skyFilter() tells
// the two apart.
float KXCoreStackBundleSky::horizon() const
{
    const KXCoreFilterSky* const filter = skyFilter();
    return filter ? filter->horizon() : 0;
}

void KXCoreStackBundleSky::setHorizon(float horizon)
{
    setItemParamFloat(0, kKXSkyHorizon, horizon);
}

// The fallback is the filter class's own default, so resetMask has a method to work with even when
// item 0 holds no sky filter.
SkyMaskMethod KXCoreStackBundleSky::maskMethod() const
{
    const KXCoreFilterSky* const filter = skyFilter();
    return filter ? filter->maskMethod() : KXCoreFilterSky::defaultMaskMethod();
}

// Ignored when there is no item 0. Only the item's presence is checked here, not the class of its
// filter as in the getter.
void KXCoreStackBundleSky::setMaskMethod(SkyMaskMethod method)
{
    if (KXCoreStackItem* const item = stackItemAtIndex(0))
        item->setParamInt(kKXSkyMaskMethod, int(method));
}

const __CFString* KXCoreStackBundleSky::skyName() const
{
    const KXCoreFilterSky* const filter = skyFilter();
    return filter ? filter->textureName() : nullptr;
}

const __CFString* KXCoreStackBundleSky::categoryName() const
{
    const KXCoreFilterSky* const filter = skyFilter();
    return filter ? filter->categoryName() : nullptr;
}

bool KXCoreStackBundleSky::isUserSky() const
{
    const KXCoreFilterSky* const filter = skyFilter();
    return filter && filter->isUserTexture();
}

KXCoreFilterRasterImage* KXCoreStackBundleSky::reflectionMask() const
{
    const KXCoreFilterSky* const filter = skyFilter();
    return filter ? filter->reflectionMask() : nullptr;
}

void KXCoreStackBundleSky::setReflectionMask(KXCoreFilterRasterImage* mask)
{
    if (KXCoreFilterSky* const filter = skyFilter())
        filter->setReflectionMask(mask);
}

// Copies the preset flag alone. A null pointer or a bundle of another class fails the cast and
// leaves the flag as it is.
void KXCoreStackBundleSky::copyAuxProperties(KXCoreStackBundle* other)
{
    if (const auto* const sky = dynamic_cast<const KXCoreStackBundleSky*>(other))
        mIsPreset = sky->mIsPreset;
}

// A new sky has its mask group from the start, as a loaded one has, so that an edit renders the same when made and
// when reopened (HostEditRoundTrip.EveryKindRendersTheSameAfterAReopen, its sky row).
int KXCoreStackBundleSky::initWithBundleInfo(KXCoreStackBundleInfo* info)
{
    KX_TRY(KXCoreStackBundle::initWithBundleInfo(info));
    KXCoreStackMaskGroup* group = nullptr;
    KX_TRY(makeMask(group));
    return kKXNoError;
}

int KXCoreStackBundleSky::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    // A missing delegate gives context -1, so the comparisons below need no null check of their
    // own.
    const int context = delegate ? int(delegate->context()) : -1;
    // The base has to fill the dictionary first: everything after this edits or adds to what it
    // wrote.
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    const bool presetOrStyle
        = context == kKXCoreStackArchiveContextPreset || context == kKXCoreStackArchiveContextStyle;
    if (presetOrStyle) {
        // The mask, the horizon and the reflection belong to the photo; the edge shift and fade are the user's.
        // The mask group keeps them with its options.
        std::optional<int> shift;
        std::optional<int> fade;
        // The values come from the live group, and only if the base archived a mask. Otherwise
        // both stay empty and no key is written.
        if (info->contains(kKXCoreStackBundleKeyMask) && mask()) {
            shift = mask()->maskShiftEdgeSky();
            fade = mask()->maskFade();
        }
        info->remove(kKXCoreStackBundleKeyMask);
        if (const CFArrayRef items = info->get<CFArrayRef>(kKXCoreStackKeyItems)) {
            // The list is rebuilt from copies, so the removals below never reach the dictionaries
            // that the base put into the archive.
            const CFMutableArrayPtr stripped = CFArray::make();
            for (CFIndex i = 0; i < items->count(); ++i) {
                const CFDictionaryRef item = items->get<CFDictionaryRef>(i);
                // An entry that is no dictionary is passed through, which keeps the count and
                // order of the items: the sky item must stay at index 0.
                if (!item) {
                    stripped->append(items->at(i));
                    continue;
                }
                const CFMutableDictionaryPtr copy = item->copy();
                if (const CFDictionaryRef params = item->get<CFDictionaryRef>(kKXCoreStackKeyFilterParams)) {
                    // The nested parameters get a copy of their own before keys are removed, and
                    // that copy then replaces them in the copied item.
                    const CFMutableDictionaryPtr filterParams = params->copy();
                    filterParams->remove(kKXSkyHorizon);
                    filterParams->remove(kKXSkyReflectionMask);
                    // A style also drops the mask method; a preset keeps it.
                    if (context == kKXCoreStackArchiveContextStyle)
                        filterParams->remove(kKXSkyMaskMethod);
                    copy->set(kKXCoreStackKeyFilterParams, filterParams);
                }
                stripped->append(copy);
            }
            info->set(kKXCoreStackKeyItems, stripped);
        }
        // The test is for presence, not for the value: a shift of 0 is written too, and an absent
        // key means that no mask was archived.
        if (shift)
            info->set(kMaskShift, *shift);
        if (fade)
            info->set(kMaskFade, *fade);
    }
    // The context overrides the flag of this bundle. With mIsPreset true, a style archive still
    // stores false; with it false, a preset archive still stores true. Other contexts store the
    // flag itself.
    info->set(kIsPreset, context == kKXCoreStackArchiveContextPreset
                             ? true
                             : (context == kKXCoreStackArchiveContextStyle ? false : mIsPreset));
    return kKXNoError;
}

// The base status is held back until the group, the edge values and the preset flag are in place.
// If both the base load and makeMask fail, the base status is the one returned.
int KXCoreStackBundleSky::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    // A damaged archive is reported, and the bundle still gets its mask group and what the archive holds of it.
    const int loaded = KXCoreStackBundle::loadInfo(delegate, info);
    KXCoreStackMaskGroup* group = nullptr;
    const int made = makeMask(group);
    // The edge values need the group, so they follow makeMask, and a key in the archive wins over
    // what the group already holds.
    if (made == kKXNoError && mask()) {
        if (const std::optional<int> shift = info->find<int>(kMaskShift))
            mask()->setMaskShiftEdgeSky(*shift);
        if (const std::optional<int> fade = info->find<int>(kMaskFade))
            mask()->setMaskFade(*fade);
    }
    mIsPreset = info->get<bool>(kIsPreset);
    KX_TRY(loaded);
    return made == kKXNoError ? kKXNoError : KX_LOGGED(made);
}

// Unlike loadInfo, this neither makes a mask group nor touches the preset flag. Shift and fade are
// applied to an existing group even if the base reload failed, and its status is returned
// afterwards.
int KXCoreStackBundleSky::reloadInfo(CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    const int status = KXCoreStackBundle::reloadInfo(info);
    if (mask()) {
        if (const std::optional<int> shift = info->find<int>(kMaskShift))
            mask()->setMaskShiftEdgeSky(*shift);
        if (const std::optional<int> fade = info->find<int>(kMaskFade))
            mask()->setMaskFade(*fade);
    }
    return status == kKXNoError ? kKXNoError : KX_LOGGED(status);
}

// The first child of the sky mask class counts; a second one would be ignored here and by
// setSkyMask.
KXCoreStackMaskBundleSky* KXCoreStackBundleSky::skyMask() const
{
    KXCoreStackMaskGroup* const group = mask();
    if (!group)
        return nullptr;
    for (int i = 0; i < group->childCount(); ++i) {
        if (auto* const sky = dynamic_cast<KXCoreStackMaskBundleSky*>(group->children()[size_t(i)]))
            return sky;
    }
    return nullptr;
}

void KXCoreStackBundleSky::setSkyMask(KXCoreStackMaskBundleSky* sky)
{
    KXCoreStackMaskGroup* const group = mask();
    if (!group || !sky)
        return;
    // A mask that comes from a group with another default type is adapted to this one. This
    // happens before the insertion, while parent() still tells where the mask came from; a mask
    // without such a parent is taken as it is.
    if (const auto* const from = dynamic_cast<const KXCoreStackMaskGroup*>(sky->parent());
        from && from->defaultMaskType() != group->defaultMaskType())
        sky->adaptToBaseMaskType(group->defaultMaskType());
    // If the given mask is already the one in the group, removing it could drop its last
    // reference; this one keeps it alive until it is inserted again.
    const KXSharedPtrCpp<KXCoreStackMaskBundleSky> held = KXRetain(sky);
    if (KXCoreStackMaskBundleSky* const existing = skyMask()) {
        // The index is read before the removal. A mask at index 2 is replaced at index 2, so the
        // masks around it keep their order.
        const int index = group->indexOfNode(existing);
        group->removeNodeAtIndex(index);
        group->insertNodeAtIndex(held.get(), index);
    } else {
        group->insertNodeAtIndex(held.get(), 0);
    }
}

// A sky mask already in the group is carried over the base reset and put back; pixels are computed
// only when there is none.
int KXCoreStackBundleSky::resetMask(IKXCoreStackCtrlr* ctrlr)
{
    const float scale = KXSkyMask::calcSkyMaskScale(ctrlr->origImageRectAt100());
    std::optional<int> shift;
    std::optional<int> fade;
    std::optional<KXCoreStackDefaultMaskType> type;
    KXSharedPtrCpp<KXCoreStackMaskBundleSky> current;
    if (KXCoreStackMaskGroup* const group = mask()) {
        shift = group->maskShiftEdgeSky();
        fade = group->maskFade();
        type = group->defaultMaskType();
        // The reference outlives the base reset, which may let go of the group's children.
        current = KXRetain(skyMask());
    }
    // The new mask is made before anything is reset, so that a failure leaves the bundle as it was.
    KXImagePtr pixels;
    if (!current) {
        KXSkyMask sky;
        KX_TRY(sky.initialize(ctrlr, maskMethod(), false, nullptr));
        KX_TRY(sky.makePixels());
        pixels = sky.mask();
    }
    KX_TRY(KXCoreStackBundle::resetMask(ctrlr));
    if (current && mask()) {
        // The type is restored first, so the mask rejoins a group of the type it was taken from.
        if (type)
            mask()->setDefaultMaskType(*type);
        mask()->insertNodeAtIndex(current.get(), 0);
    }
    // The mask is added with the inverse of the computed scale: a scale of 0.25 is passed on as 4.
    if (pixels)
        KX_TRY(
            addMaskWithCompressionModeSky(pixels.get(), 1 / scale, KXCoreFilterRasterImageData::kCompressionLZW, {}));
    // The group is fetched again, because the base reset may have replaced it. Shift and fade are
    // empty if there was no group before.
    if (KXCoreStackMaskGroup* const group = mask()) {
        if (shift)
            group->setMaskShiftEdgeSky(*shift);
        if (fade)
            group->setMaskFade(*fade);
    }
    return kKXNoError;
}

// No mask group is not an error: out is null and the status kKXNoError, so callers must check the
// image as well as the status. A returned image carries a reference that belongs to the caller.
int KXCoreStackBundleSky::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry,
                                           KXCoreImage*& out)
{
    out = nullptr;
    KXCoreStackMaskGroup* const group = mask();
    if (!group)
        return kKXNoError;
    // A brush already in the entry is reused with an additional reference, which leaves the
    // entry's own intact.
    if (entry && entry->brushImage()) {
        out = KXRetain(entry->brushImage()).detach();
        return kKXNoError;
    }
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KXSharedPtrCpp<KXCoreImage> maskImage;
    KX_TRY(group->createImage(params, maskImage.outRef()));
    // The sky group lies above the transform: its masks take the geometry without the transform bundle.
    const int weight = parent() ? parent()->weight() : PCModel::kGroupSkyWeight;
    // A bundle without a parent is treated as if it sat in the sky group.
    auto* const pc = dynamic_cast<PCStackCtrlr*>(ctrlr);
    KXSharedPtrCpp<KXCoreImage> brush;
    if (weight > PCModel::kGroupTransformWeight)
        KX_TRY(pc->createImageWithTransformAdjustmentRaw(params, maskImage, brush.outRef()));
    else
        KX_TRY(ctrlr->createImageWithTransform(params, maskImage, brush.outRef()));
    // This has to come before the detach, which leaves brush empty.
    if (entry)
        entry->setBrushImage(brush);
    out = brush.detach();
    return kKXNoError;
}

// The brush goes through the cache entry of this render ID. As in createBrushImage, the image may
// be null on success.
int KXCoreStackBundleSky::createSkyMask(KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    image = nullptr;
    KXCoreStackCacheEntry* const entry = stackCache()->makeEntry(params.renderID());
    return createBrushImage(params, entry, image);
}

// The canvas is placed before the base preparation and the image after it. If the base fails, the
// filter has the new canvas but still its earlier image placement.
int KXCoreStackBundleSky::prepareToCreateImageForFilter(KXCoreStackCreateImageParams& params, KXCoreFilter* filter)
{
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    const KXCoreStackCanvasPlacement placement(ctrlr);
    placement.placeCanvas(*filter);
    KX_TRY(KXCoreStackBundle::prepareToCreateImage(params));
    placement.placeImage(*filter, params);
    return kKXNoError;
}

int KXCoreStackBundleSky::prepareToCreateImage(KXCoreStackCreateImageParams& params)
{
    return prepareToCreateImageForFilter(params, skyFilter());
}
