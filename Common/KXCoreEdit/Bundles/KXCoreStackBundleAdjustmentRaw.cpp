/*
 * Renders painted local adjustments from RAW-stage data in two variants that share their
 * parameters but differ in input and geometry. In the first, finalize gives the filter its RAW
 * data and parent filters, createFiltersImage then feeds it the chroma image and maps at render
 * time, and createBrushImage brings the mask into the matching geometry. The second derives from
 * it but runs the plain bundle chain over the image it is passed, uses the mask untransformed, and
 * archives a set of category numbers. Both store the brush image in the render's cache entry, if
 * there is one, so that a later call with that entry skips drawing the mask.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleAdjustmentRaw.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Rawlix/KXDocRawData.h"

namespace {

// Written by createInfo and looked up by readCategories; renaming it would lose the categories in
// archives already saved.
constexpr CFStringRef kCategories = CFSTR("auto_adjustment_categories");

} // namespace

const KXCoreStackBundleKind KXCoreStackBundleAdjustmentRaw::kKind {
    .classIDs = {"bundle_adjustment_raw"},
    .className = "KXCoreStackBundleAdjustmentRaw",
    .items = {{"KXCoreFilterAdjustmentRaw"}},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleAdjustmentRaw);

// The accessors inherited from the parent class address item 0 with the kKXAdjustmentRaw keys, so
// this filter has to stay first in the list.
const KXCoreStackBundleKind KXCoreStackBundleAdjustmentNew::kKind {
    .classIDs = {"bundle_adjustment_new"},
    .className = "KXCoreStackBundleAdjustmentNew",
    .items = {{"KXCoreFilterAdjustmentNew"}},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleAdjustmentNew);

KXColor KXCoreStackBundleAdjustmentRaw::paintColor() const
{
    const _KXVec3F stored = itemParamKXVec3F(0, kKXAdjustmentRawPaintColor);
    // The added half makes the cast round to the nearest step instead of down: a stored 1 gives
    // exactly kFull and a stored 0 gives 0. Nothing is clamped here, so a stored value above 1
    // gives a component above kFull.
    const auto component = [](float value) { return int32_t(value * KXColor::kFull + 0.5f); };
    return {component(stored.x), component(stored.y), component(stored.z), KXColor::kFull};
}

void KXCoreStackBundleAdjustmentRaw::setPaintColor(const KXColor& color)
{
    setItemParamKXVec3F(0, kKXAdjustmentRawPaintColor, {color.redF(), color.greenF(), color.blueF()});
}

// The filter receives its inputs before the node's own finalize runs, so that call already finds
// them in place. If copying the RAW data fails, the error is returned before the filter is
// touched.
int KXCoreStackBundleAdjustmentRaw::finalize(IKXCoreStackCtrlr* ctrlr, bool flag)
{
    // Only a photo document's controller holds a develop bundle; under any other there is none to follow.
    auto* const document = dynamic_cast<PCStackCtrlr*>(ctrlr);
    KXCoreStackBundleColorTone* const develop = document ? document->colorToneBundle() : nullptr;
    KXSharedPtrC<__KXDocRawData> rawData;
    // The filter is handed a copy, not the controller's own RAW data. rawData adopts the reference
    // the copy call returned and gives it up when this method ends. Without RAW data the filter is
    // handed null, which replaces what it was given before.
    if (ctrlr->rawData()) {
        __KXDocRawData* copy = nullptr;
        KX_TRY(KXDocRawDataCreateCopy(ctrlr->rawData(), &copy));
        rawData = KXAdoptC(copy);
    }
    KXCoreFilterAdjustmentRaw* const filter = adjustmentFilter();
    filter->setFilteredImageRectAt100(ctrlr->filteredImageRectAt100());
    filter->setRawData(rawData.get());
    // Without a develop bundle the filter's parent filters are left as they are, not cleared.
    if (develop) {
        filter->setParentRawFilter(develop->rawFilter());
        filter->setParentColorEnhancerFilter(develop->colorFilter());
    }
    KX_TRY(KXCoreStackNode::finalize(ctrlr, flag));
    return kKXNoError;
}

int KXCoreStackBundleAdjustmentRaw::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage*,
                                                       KXCoreImage*& out)
{
    out = nullptr;
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KXCoreStackMips* const chroma = ctrlr->chromaMips();
    KXCoreStackMips* const map = ctrlr->mapRefMips();
    KXCoreStackMips* const edge = ctrlr->edgeMapMips();
    const QString renderID = params.renderID();
    // The maps and the chroma image are all requested at this magnification, since the filter
    // reads them together; a different value for one of them would put the maps out of step with
    // the pixels.
    const float mag = ctrlr->calcMipMag(params.completeScaleFactor());
    bool changed = false;
    KXSharedPtrCpp<KXCoreImage> mapImage;
    KXSharedPtrCpp<KXCoreImage> edgeImage;
    KXSharedPtrCpp<KXCoreImage> hrImage;
    KXSharedPtrCpp<KXCoreImage> chromaImage;
    KX_TRY(map->imageForMagCopy(renderID, mag, mapImage, changed));
    KX_TRY(edge->imageForMagCopy(renderID, mag, edgeImage, changed));
    // The HR map is the one a controller may lack; the chroma, reference and edge mips are used
    // without a test and must exist whenever this is called.
    if (KXCoreStackMips* const hr = ctrlr->HRMapMips())
        KX_TRY(hr->imageForMagCopy(renderID, mag, hrImage, changed));
    KX_TRY(chroma->imageForMagCopy(renderID, ctrlr->calcMipMag(params.completeScaleFactor()), chromaImage, changed));
    KXCoreFilterAdjustmentRaw* const filter = adjustmentFilter();
    filter->setFilteredImageRectAt100(ctrlr->filteredImageRectAt100());
    filter->setMapImage(mapImage);
    filter->setEdgeMapImage(edgeImage);
    // Null when the controller keeps no HR map, so that a map of an earlier render is not used again.
    filter->setHRMapImage(hrImage);
    filter->setChromaImage(chromaImage);
    // The adjustment is computed from the chroma pixels; the mask and the blending place it over the image below.
    KX_TRY(KXCoreStackBundle::createFiltersImage(params, chromaImage, out));
    return kKXNoError;
}

void KXCoreStackBundleAdjustmentRaw::purgeSnapShotResources()
{
    KXCoreStackBundle::purgeSnapShotResources();
    if (KXCoreFilterAdjustmentRaw* const filter = adjustmentFilter())
        filter->purgeSnapShotRawResources();
}

int KXCoreStackBundleAdjustmentNew::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                               CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    // An empty set writes no key, and readCategories turns a missing key back into an empty set,
    // so the round trip holds.
    if (!mCategories.empty()) {
        const CFMutableArrayPtr categories = CFArray::make();
        // Categories are unsigned in memory but signed in the archive. The cast back in
        // readCategories restores the large ones: 4294967295 is stored as -1 and read as
        // 4294967295 again.
        for (const uint32_t category : mCategories)
            categories->append(int32_t(category));
        info->set(kCategories, categories);
    }
    return kKXNoError;
}

void KXCoreStackBundleAdjustmentNew::readCategories(CFDictionaryRef info)
{
    // Clearing first makes a reload replace the categories instead of adding to them.
    mCategories.clear();
    if (const CFArrayRef categories = CFDictionaryGet<CFArrayRef>(info, kCategories)) {
        // An entry that cannot be read as a 32-bit integer counts as category 0, and repeats
        // collapse in the set: 3, 3 and an unreadable entry give {0, 3}.
        for (CFIndex i = 0; i < categories->count(); ++i)
            mCategories.insert(uint32_t(CFRead<int32_t>(categories->at(i)).value_or(0)));
    }
}

// The categories are read after the base load has succeeded; if it fails, the earlier set stays.
int KXCoreStackBundleAdjustmentNew::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    readCategories(info);
    return kKXNoError;
}

int KXCoreStackBundleAdjustmentNew::reloadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::reloadInfo(info));
    readCategories(info);
    return kKXNoError;
}

// Naming KXCoreStackBundle skips the parent class's override, which would put the chroma image in
// place of the input.
int KXCoreStackBundleAdjustmentNew::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                       KXCoreImage*& out)
{
    KX_TRY(KXCoreStackBundle::createFiltersImage(params, input, out));
    return kKXNoError;
}

int KXCoreStackBundleAdjustmentRaw::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry,
                                                     KXCoreImage*& out)
{
    // The RAW stage's geometry is the application stack controller's.
    auto* const document = dynamic_cast<PCStackCtrlr*>(stackCtrlr());
    KXCoreStackMaskGroup* const group = mask();
    if (!group)
        return KXCoreStackBundle::createBrushImage(params, entry, out);
    out = nullptr;
    // A cached brush is returned before the document is required, so a hit succeeds under any
    // controller. The caller gets a reference of its own.
    if (entry && entry->brushImage()) {
        out = KXRetain(entry->brushImage()).detach();
        return kKXNoError;
    }
    // Outside a photo document there is no RAW stage to bring the mask into.
    KX_REQUIRE(document, kKXErrNoObject);
    KXSharedPtrCpp<KXCoreImage> maskImage;
    KX_TRY(group->createImage(params, maskImage.outRef()));
    KXSharedPtrCpp<KXCoreImage> brush;
    KX_TRY(document->createImageWithTransformAdjustmentRaw(params, maskImage, brush.outRef()));
    // The entry keeps the transformed brush, not the mask group's image, so a hit needs no second
    // transform.
    if (entry)
        entry->setBrushImage(brush);
    out = brush.detach();
    return kKXNoError;
}

// Without a mask the result is a null image and success, so a caller has to accept null. The
// parent class instead leaves that case to the base, and needs a photo document for an uncached
// mask, which this one does not.
int KXCoreStackBundleAdjustmentNew::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry,
                                                     KXCoreImage*& out)
{
    out = nullptr;
    if (!mask())
        return kKXNoError;
    if (entry && entry->brushImage()) {
        out = KXRetain(entry->brushImage()).detach();
        return kKXNoError;
    }
    KXSharedPtrCpp<KXCoreImage> image;
    KX_TRY(mask()->createImage(params, image.outRef()));
    if (entry)
        entry->setBrushImage(image);
    out = image.detach();
    return kKXNoError;
}

// Without a mask the answer is true; otherwise the mask alone decides, and the adjustment's values
// play no part.
bool KXCoreStackBundleAdjustmentNew::mobileSafe()
{
    return !mask() || mask()->mobileSafe();
}
