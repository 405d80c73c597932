/*
 * Keeps a photo's straightening angle, crop rectangle and crop preset in step while the bundle is
 * edited, saved, loaded, turned or placed on a different image. Angle and rectangle live in two
 * filters and the preset in settings; cropInfo() and setCropAndPresetInfo() gather and spread
 * them. The resulting extent is worked out on demand and cached until resetExtent() clears it,
 * often through resetMapPoint(), which also notifies the stack controller. Saving and loading each
 * drop preset keys by their own conditions.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBundleParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackInstruction.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreCropParams.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterRotationTransform.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"

#include <QtMath>

namespace {

constexpr CFStringRef kCategory = CFSTR("preset_crop_category");
constexpr CFStringRef kName = CFSTR("preset_name_key");
constexpr CFStringRef kIndex = CFSTR("preset_crop_index");
constexpr CFStringRef kFlip = CFSTR("preset_flip_width_height");
constexpr CFStringRef kHorizontal = CFSTR("preset_horizontal");
constexpr CFStringRef kVertical = CFSTR("vertical_key");
constexpr CFStringRef kUnits = CFSTR("units_key");
constexpr CFStringRef kCropMode = CFSTR("crop_mode");
constexpr CFStringRef kAutoCropEnabled = CFSTR("crop_autocrop_enabled");
constexpr CFStringRef kImageId = CFSTR("autocrop_ai_image_id");

/// The preset keys that need a category, and those that need a name (and, to be written, a category too).
constexpr CFStringRef kCategoryKeys[] {kCategory, kIndex, kFlip};
// The automatic crop flag and the image id are in neither list, so they are saved and loaded
// whatever the preset holds.
constexpr CFStringRef kNameKeys[] {kName, kHorizontal, kVertical, kUnits, kCropMode};

constexpr int kCropModeKeepsAspect = 1;

} // namespace

// The order of the items fixes the indexes used elsewhere: 0 for rotation, 1 for crop. The
// defaults match those of KXCoreStackCropPresetInfo, so a reset preset equals one that was never
// set; change them together.
const KXCoreStackBundleKind KXCoreStackBundleCrop::kKind {
    .classIDs = {"bundle_crop", "bundle_crop_doc"},
    .className = "KXCoreStackBundleCrop",
    .items = {{"KXCoreFilterRotationTransform"}, {"KXCoreFilterCrop"}},
    .settings
    = {stringSetting(kCategory), stringSetting(kName), intSetting(kIndex, 0), boolSetting(kFlip, false),
       floatSetting(kHorizontal, -1), floatSetting(kVertical, -1), intSetting(kUnits, -1), intSetting(kCropMode, -1),
       boolSetting(kAutoCropEnabled, false), stringSetting(kImageId, {}, kKeepWhenAbsent)},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleCrop);

KXCoreFilterRotationTransform* KXCoreStackBundleCrop::rotationFilter() const
{
    return filterAtIndex<KXCoreFilterRotationTransform>(0);
}

KXCoreFilterCrop* KXCoreStackBundleCrop::cropFilter() const
{
    return filterAtIndex<KXCoreFilterCrop>(1);
}

KXCoreStackCropPresetInfo KXCoreStackBundleCrop::presetInfo() const
{
    // Filled by position, so this order must follow the fields of KXCoreStackCropPresetInfo.
    return {setting<QString>(kCategory), setting<QString>(kName),     setting<int32_t>(kIndex),
            setting<bool>(kFlip),        setting<float>(kHorizontal), setting<float>(kVertical),
            setting<int32_t>(kUnits),    setting<int32_t>(kCropMode), setting<bool>(kAutoCropEnabled)};
}

void KXCoreStackBundleCrop::setPresetInfo(const KXCoreStackCropPresetInfo& preset)
{
    setSetting(kCategory, preset.category);
    setSetting(kName, preset.name);
    setSetting(kIndex, preset.index);
    setSetting(kFlip, preset.flipWidthHeight);
    setSetting(kHorizontal, preset.horizontal);
    setSetting(kVertical, preset.vertical);
    setSetting(kUnits, preset.units);
    setSetting(kCropMode, preset.cropMode);
    setSetting(kAutoCropEnabled, preset.autoCropEnabled);
}

// Also turns automatic crop off, since that flag is part of the preset. The image id isn't, so
// reset() clears it separately.
void KXCoreStackBundleCrop::resetPresetInfo()
{
    setPresetInfo({});
}

QString KXCoreStackBundleCrop::imageId() const
{
    return setting<QString>(kImageId);
}

void KXCoreStackBundleCrop::setImageId(const QString& imageId)
{
    setSetting(kImageId, imageId);
}

bool KXCoreStackBundleCrop::autoCropEnabled() const
{
    return setting<bool>(kAutoCropEnabled);
}

void KXCoreStackBundleCrop::setAutoCropEnabled(bool enabled)
{
    setSetting(kAutoCropEnabled, enabled);
}

void KXCoreStackBundleCrop::resetMapPoint()
{
    if (IKXCoreStackCtrlr* const ctrlr = stackCtrlr()) {
        ctrlr->resetMapPoint();
        resetExtent();
    }
}

// A failure of the base class doesn't stop the rest: map points, preset and image id are reset
// anyway, and the error is logged and returned at the end.
int KXCoreStackBundleCrop::reset()
{
    const int status = KXCoreStackBundle::reset();
    resetMapPoint();
    resetPresetInfo();
    setImageId({});
    return status == kKXNoError ? kKXNoError : KX_LOGGED(status);
}

int KXCoreStackBundleCrop::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    // A preset is written only as far as it is named: its index and flip with a category, its numbers with a category
    // and a name.
    const KXCoreStackCropPresetInfo preset = presetInfo();
    // With a category but no name, category, index and flip stay and the five name keys go. With a
    // name but no category, both groups go, because the second test asks for the category as well.
    if (preset.category.isEmpty()) {
        for (const CFStringRef key : kCategoryKeys)
            info->remove(key);
    }
    if (preset.category.isEmpty() || preset.name.isEmpty()) {
        for (const CFStringRef key : kNameKeys)
            info->remove(key);
    }
    return kKXNoError;
}

// Runs after the base class has read the dictionary and undoes what shouldn't have been taken from
// it. It tests whether a key is present, not whether its text is empty, and unlike createInfo() it
// accepts a name without a category.
void KXCoreStackBundleCrop::readPresetConditions(CFDictionaryRef info)
{
    // The index and flip are read only with a category, the numbers only with a name.
    if (!info->contains(kCategory)) {
        for (const CFStringRef key : kCategoryKeys)
            setSetting(key, nullptr);
    }
    if (!info->contains(kName)) {
        for (const CFStringRef key : kNameKeys)
            setSetting(key, nullptr);
    }
}

int KXCoreStackBundleCrop::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    readPresetConditions(info);
    resetMapPoint();
    return kKXNoError;
}

// Which child or key changed makes no difference: angle and rectangle both alter the geometry, so
// the cached extent and the controller's mapped points are out of date either way.
void KXCoreStackBundleCrop::childChanged(KXCoreStackNode*, CFStringRef)
{
    invalidate(kInvalEntireImage, kInvalEntireImage);
    resetMapPoint();
}

// Returns early when nothing changes, which spares the controller a needless reset of its mapped
// points.
void KXCoreStackBundleCrop::setEnabled(bool enabled)
{
    if (enabled == this->enabled())
        return;
    KXCoreStackBundle::setEnabled(enabled);
    resetMapPoint();
}

int KXCoreStackBundleCrop::makeUnique(const QString& fromID, const QString& toID)
{
    KX_TRY(KXCoreStackBundle::makeUnique(fromID, toID));
    // The image id follows the renaming only if it named the old image; an id that belongs to
    // another image is left alone.
    if (imageId() == fromID)
        setImageId(toID);
    return kKXNoError;
}

KXCoreStackCropInfo KXCoreStackBundleCrop::cropInfo() const
{
    KXCoreStackCropInfo info;
    const KXCoreFilterRotationTransform* const rotation = rotationFilter();
    if (!rotation)
        return info;
    info.angle = rotation->angle();
    // Without the crop item the rectangle keeps its default, while angle and enabled state are
    // still filled in.
    if (const KXCoreStackItem* const item = cropStackItem())
        info.rect = item->paramKXRectF(kKXCropRect);
    info.enabled = enabled();
    return info;
}

void KXCoreStackBundleCrop::setCropAndPresetInfo(const KXCoreStackCropInfo& cropInfo,
                                                 const KXCoreStackCropPresetInfo& preset)
{
    setEnabled(cropInfo.enabled);
    if (KXCoreFilterRotationTransform* const rotation = rotationFilter())
        rotation->setAngle(cropInfo.angle);
    if (KXCoreFilterCrop* const crop = cropFilter())
        crop->setCropRect(cropInfo.rect);
    setPresetInfo(preset);
    // Comes after all the parts are set, so that whatever is rebuilt next sees the new angle,
    // rectangle and preset together.
    invalidate(kInvalEntireImage, kInvalEntireImage);
}

int KXCoreStackBundleCrop::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    KXCoreFilterRotationTransform* const rotation = rotationFilter();
    KXCoreFilterCrop* const crop = cropFilter();
    if (!rotation || !crop)
        return kKXNoError;
    const float angle = rotation->angle();
    // The crop is carried from r1 to r2, the centre crops of the old and new image at the same
    // angle. The rotation centre, further down, is mapped between the full rectangles instead.
    const _KXRectF r1 = KXCoreImageUtils::KXRectFRotatedCenterCrop(oldRect, angle);
    const _KXRectF r2 = KXCoreImageUtils::KXRectFRotatedCenterCrop(newRect, angle);
    // Nothing can be carried out of an empty rectangle: the crop and its centre stay where they are.
    if (KXRectFEmpty(oldRect) || KXRectFEmpty(r1))
        return kKXNoError;
    // Cuts the crop to the old area first, so a rectangle that reaches beyond it, or an infinite
    // one, becomes a finite part of r1.
    const _KXRectF inter = KXRectFIntersect(crop->cropRect100(), r1);
    if (setting<int32_t>(kCropMode) == kCropModeKeepsAspect) {
        float width = inter.width;
        float height = inter.height;
        // When the image goes from landscape to portrait or back, the crop turns with it: 200 by
        // 100 becomes 100 by 200. The comparisons are strict, so a square area on either side
        // causes no swap.
        if ((r1.width > r1.height && r2.height > r2.width) || (r1.height > r1.width && r2.width > r2.height))
            std::swap(width, height);
        const _KXRectF fit = KXRectFFitInRectProportional({inter.x, inter.y, width, height}, r2);
        // Only the size of the fitted rectangle is used; the crop is centred in the new area. A
        // width of 200 in an r2 that starts at 0 and is 300 wide gives x = (300 - 200) * 0.5 + 0 =
        // 50.
        crop->setCropRect(
            {(r2.width - fit.width) * 0.5f + r2.x, (r2.height - fit.height) * 0.5f + r2.y, fit.width, fit.height});
    } else {
        crop->setCropRect(KXRectFCreateMappedRectF(inter, r1, r2));
        // The mapping may stretch width and height differently, so the stored preset would no
        // longer describe the crop.
        resetPresetInfo();
    }
    if (rotation->hasCenter())
        rotation->setCenter(KXPointFCreateMappedPoint(rotation->center(), oldRect, newRect));
    return kKXNoError;
}

// Finds the extent by sending a plain colour image through the bundle's filters and reading the
// extent of the result, so the photo itself isn't needed. A missing controller or a failure gives
// a zero rectangle.
_KXRectF KXCoreStackBundleCrop::calcExtentRectAt100()
{
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    if (!ctrlr)
        return {0, 0, 0, 0};
    KXCoreStackCreateImageParams params;
    const KXSharedPtrCpp<KXCoreFilterSpotColor> spot = KXMakeShared<KXCoreFilterSpotColor>();
    // An infinite crop can't bound the result, so the source image has to bring the original
    // image's limits itself.
    if (KXRectFIsInfinite(cropInfo().rect))
        spot->setExtent(ctrlr->origImageRectAt100());
    const KXSharedPtrCpp<KXCoreImage> source = spot->outputImage();
    KXSharedPtrCpp<KXCoreImage> result;
    if (!source || KX_LOGGED(createFiltersImage(params, source, result.outRef())) != kKXNoError || !result)
        return {0, 0, 0, 0};
    return result->extent();
}

_KXRectF KXCoreStackBundleCrop::extentRectAt100()
{
    // An empty rectangle means not computed yet. After a failure the cache is therefore still
    // empty, and the next call tries again.
    if (KXRectFEmpty(mExtent))
        mExtent = calcExtentRectAt100();
    return mExtent;
}

int KXCoreStackBundleCrop::rotate(const KXCoreRotateParams& params)
{
    // Taken before the base class turns its content, so the matrix is applied to the rectangle as
    // it was before the turn.
    KXCoreStackCropInfo info = cropInfo();
    KXCoreFilterRotationTransform* const rotation = rotationFilter();
    KX_TRY(KXCoreStackBundle::rotate(params));
    if (rotation && rotation->hasCenter()) {
        const QPointF center = params.matrix.map(QPointF(rotation->center().x, rotation->center().y));
        rotation->setCenter({float(center.x()), float(center.y())});
    }
    // An infinite rectangle means no limit and is left as it is, since mapping it through the
    // matrix would give no useful numbers.
    if (!KXRectFIsInfinite(info.rect))
        info.rect
            = KXCoreImageUtils::QRectFToKXRectF(params.matrix.mapRect(KXCoreImageUtils::KXRectFToQRectF(info.rect)));
    // Goes through setCropAndPresetInfo() with the current preset, so turning the photo doesn't
    // lose the preset.
    setCropInfo(info);
    resetExtent();
    return kKXNoError;
}

int KXCoreStackBundleCrop::reloadInfo(CFDictionaryRef info)
{
    // Has to be read before the base class overwrites it, because the controller is told both the
    // old and the new crop.
    const KXCoreStackCropInfo before = cropInfo();
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KX_TRY(KXCoreStackBundle::reloadInfo(info));
    readPresetConditions(info);
    resetMapPoint();
    if (ctrlr) {
        // The crop parameters take radians; the crop's own angle is in degrees.
        const KXCoreStackCropInfo after = cropInfo();
        // An angle of 90 degrees is passed as about 1.5708.
        KXCoreCropParams change {before.rect, after.rect, float(qDegreesToRadians(before.angle)),
                                 float(qDegreesToRadians(after.angle))};
        ctrlr->cropBundles(change);
    }
    return kKXNoError;
}

// Loads the snapshot into a scratch bundle first, so an unreadable one changes nothing here. The
// real change is then made by reloadInfo(), which also reports the moved crop to the controller.
int KXCoreStackBundleCrop::reloadInfoSnapShot(CFDictionaryRef info, KXCoreStackReloadSnapShotParams& params)
{
    const KXSharedPtrCpp<KXCoreStackBundleCrop> loaded = KXMakeShared<KXCoreStackBundleCrop>();
    KX_TRY(loaded->loadInfo(nullptr, info));
    if (KXCoreStackInstruction* const instruction = loaded->instruction()) {
        // The flag becomes true if the instruction has the field and false if not, whatever the
        // snapshot had stored. createInfo() keeps this key even without a preset, so the value
        // reaches reloadInfo().
        loaded->setAutoCropEnabled(instruction->hasField(kAutoCropEnabled));
        CFMutableDictionaryPtr applied;
        KX_TRY(loaded->createInfo(nullptr, applied));
        KX_TRY(reloadInfo(applied));
        return kKXNoError;
    }
    if (!params.keepBilateralVersion) {
        KX_TRY(reloadInfo(info));
        return kKXNoError;
    }
    // Writing the scratch bundle out again applies createInfo()'s conditions, so preset keys
    // without a category or name are dropped before the reload.
    CFMutableDictionaryPtr normalized;
    loaded->createInfo(nullptr, normalized);
    KX_TRY(reloadInfo(normalized));
    return kKXNoError;
}

// A crop that differs from the stored defaults still counts as default if it removes nothing: no
// rotation, and a rectangle equal to the original image, such as 0, 0, 4000, 3000 on a 4000 by
// 3000 photo. That comparison needs the controller; without it only the base class's answer can be
// true.
bool KXCoreStackBundleCrop::isDefault()
{
    if (KXCoreStackBundle::isDefault())
        return true;
    const KXCoreFilterRotationTransform* const rotation = rotationFilter();
    const KXCoreFilterCrop* const crop = cropFilter();
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    return rotation && crop && ctrlr && rotation->isDefault()
        && KXRectFEqual(crop->cropRect100(), ctrlr->origImageRectAt100());
}
