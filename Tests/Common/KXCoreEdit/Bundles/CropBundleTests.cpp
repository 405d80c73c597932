/*
 * Tests the crop bundle, which joins a rotation item and a crop item and remembers the preset
 * behind the crop. The tests set a crop or a preset, then archive and reload it, resize the
 * container or turn it by a quarter, and read the crop back. Bundles that lack one or both items
 * must accept the same calls without effect. The last test puts the crop in a model, since the
 * reset of map points and the photo's rectangle belong to the controller.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterRotationTransform.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXDictionary.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The rotation item comes first and the crop item second, and both are needed for the bundle to
// hold a crop.
KXSharedPtrCpp<KXCoreStackBundleCrop> makeCrop()
{
    auto crop = KXDynamicCast<KXCoreStackBundleCrop>(
        makeBundle("bundle_crop", {"KXCoreFilterRotationTransform", "KXCoreFilterCrop"}));
    EXPECT_TRUE(crop);
    return crop;
}

/// The keys that the crop adds to the base's.
QStringList ownKeys(KXCoreStackBundleCrop& crop)
{
    CFMutableDictionaryPtr info;
    EXPECT_EQ(crop.createInfo(nullptr, info), kKXNoError);
    QStringList keys;
    // Going through the crop's own settings table leaves out whatever else the archive holds.
    for (const KXCoreStackBundleSetting& setting : KXCoreStackBundleCrop::kKind.settings)
        if (info->contains(setting.key))
            keys << setting.key->toQString();
    // Sorted, so the expected lists do not depend on the order of the table.
    keys.sort();
    return keys;
}

} // namespace

TEST(CropBundle, WritesAPresetOnlyAsFarAsItIsNamed)
{
    auto crop = makeCrop();
    EXPECT_EQ(ownKeys(*crop), QStringList({"autocrop_ai_image_id", "crop_autocrop_enabled"}));
    KXCoreStackCropPresetInfo preset;
    preset.category = "Social";
    crop->setPresetInfo(preset);
    // A category alone brings in the category, index and flip keys, but none for the empty name.
    EXPECT_EQ(ownKeys(*crop), QStringList({"autocrop_ai_image_id", "crop_autocrop_enabled", "preset_crop_category",
                                           "preset_crop_index", "preset_flip_width_height"}));
    preset.category.clear();
    // A name without a category adds no key: the archive is back to the two keys it had without a
    // preset.
    preset.name = "4:5";
    crop->setPresetInfo(preset);
    EXPECT_EQ(ownKeys(*crop), QStringList({"autocrop_ai_image_id", "crop_autocrop_enabled"}));
}

TEST(CropBundle, ReadsTheNameWithoutACategoryAndKeepsAnAbsentImageID)
{
    auto source = makeCrop();
    KXCoreStackCropPresetInfo preset {"Social", "4:5", 3, true, 4, 5, 2, 1, true};
    source->setPresetInfo(preset);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(source->createInfo(nullptr, info), kKXNoError);
    // Of the preset, only index and flip depend on the category. The name, the ratio, the crop
    // mode and the automatic crop are still read without it.
    info->remove(CFSTR("preset_crop_category"));
    info->remove(CFSTR("autocrop_ai_image_id"));

    auto crop = makeCrop();
    // Set before loading, because only an ID already in the bundle can show that a missing key
    // leaves it alone.
    crop->setImageId("kept");
    ASSERT_EQ(crop->loadInfo(nullptr, info), kKXNoError);
    const KXCoreStackCropPresetInfo loaded = crop->presetInfo();
    EXPECT_EQ(loaded.name, "4:5");
    EXPECT_EQ(loaded.horizontal, 4);
    EXPECT_EQ(loaded.cropMode, 1);
    EXPECT_EQ(loaded.category, "");
    EXPECT_EQ(loaded.index, 0); // Read only with a category.
    EXPECT_FALSE(loaded.flipWidthHeight);
    EXPECT_TRUE(loaded.autoCropEnabled);
    EXPECT_EQ(crop->imageId(), "kept");

    // Unlike the load, the reset does clear the image ID along with the preset.
    ASSERT_EQ(crop->reset(), kKXNoError);
    EXPECT_EQ(crop->presetInfo(), KXCoreStackCropPresetInfo());
    EXPECT_EQ(crop->imageId(), "");
}

TEST(CropBundle, FollowsTheImageBeneathIt)
{
    auto crop = makeCrop();
    // The container doubles from 100 by 50 to 200 by 100, so every number of the rectangle
    // doubles: {10, 10, 40, 20} becomes {20, 20, 80, 40}.
    crop->setCropInfo({true, 0, {10, 10, 40, 20}});
    _KXRectF oldRect {0, 0, 100, 50};
    _KXRectF newRect {0, 0, 200, 100};
    ASSERT_EQ(crop->containerRectChanged(oldRect, newRect), kKXNoError);
    EXPECT_TRUE(KXRectFEqual(crop->cropInfo().rect, {20, 20, 80, 40}));

    // Crop mode 1 keeps the aspect, turned with the area, centred in the new area.
    KXCoreStackCropPresetInfo preset;
    preset.cropMode = 1;
    // The crop is 40 by 20, or 2:1, and turns to 1:2 with the area. The largest 1:2 rectangle in
    // 50 by 100 is the whole area, hence {0, 0, 50, 100}.
    crop->setCropAndPresetInfo({true, 0, {0, 0, 40, 20}}, preset);
    _KXRectF landscape {0, 0, 100, 50};
    _KXRectF portrait {0, 0, 50, 100};
    ASSERT_EQ(crop->containerRectChanged(landscape, portrait), kKXNoError);
    EXPECT_TRUE(KXRectFEqual(crop->cropInfo().rect, {0, 0, 50, 100}));
    EXPECT_EQ(crop->presetInfo().cropMode, 1);

    // Nothing maps out of an empty rectangle.
    crop->setCropInfo({true, 0, {5, 5, 10, 10}});
    // A scale from here would divide by a width of 0. The call still succeeds and the crop stays
    // as it was.
    _KXRectF empty {0, 0, 0, 0};
    ASSERT_EQ(crop->containerRectChanged(empty, newRect), kKXNoError);
    EXPECT_TRUE(KXRectFEqual(crop->cropInfo().rect, {5, 5, 10, 10}));
}

// A crop whose archive lost one of its two items, or both, has no angle or rectangle to read or carry: it answers the
// default crop, takes a new one without a change and follows no container.
TEST(CropBundle, WithoutItsItemsItTakesAndCarriesNoCrop)
{
    for (const QList<QString>& filters : {QList<QString> {}, QList<QString> {"KXCoreFilterRotationTransform"}}) {
        SCOPED_TRACE(filters.size());
        auto crop = KXDynamicCast<KXCoreStackBundleCrop>(makeBundle("bundle_crop", filters));
        ASSERT_TRUE(crop);
        crop->setCropAndPresetInfo({true, 5, {10, 10, 40, 20}}, KXCoreStackCropPresetInfo());
        // The rectangle stays empty in the second case too, where the rotation item exists: one
        // item is not enough to take a crop.
        EXPECT_TRUE(KXRectFEqual(crop->cropInfo().rect, {0, 0, 0, 0}));
        _KXRectF oldRect {0, 0, 100, 50};
        _KXRectF newRect {0, 0, 200, 100};
        EXPECT_EQ(crop->containerRectChanged(oldRect, newRect), kKXNoError);
    }
}

TEST(CropBundle, QuarterTurnsMapAFiniteCropAndKeepAnInfiniteOne)
{
    auto crop = makeCrop();
    KXCoreRotateParams params;
    params.initialize(kKXCoreRotate90CW, {0, 0, 100, 50});
    // An infinite rectangle has no corners to turn, so it has to come through unchanged, with its
    // angle of 3.
    crop->setCropInfo({true, 3, kKXRectFInfinite});
    ASSERT_EQ(crop->rotate(params), kKXNoError);
    EXPECT_TRUE(KXRectFIsInfinite(crop->cropInfo().rect));
    EXPECT_EQ(crop->cropInfo().angle, 3);

    // A quarter turn swaps the sides, so 20 by 10 becomes 10 by 20.
    crop->setCropInfo({true, 3, {10, 0, 20, 10}});
    ASSERT_EQ(crop->rotate(params), kKXNoError);
    const _KXRectF turned = crop->cropInfo().rect;
    EXPECT_EQ(turned.width, 10);
    EXPECT_EQ(turned.height, 20);
}

TEST(CropBundle, EnablingTwiceDoesNothingAndItsExtentIsCached)
{
    TestStackCtrlr ctrlr;
    auto model = KXMakeShared<TestModel>(&ctrlr);
    auto group = KXMakeShared<TestGroup>("group_develop");
    model->insertNodeAtIndex(group, -1);
    auto crop = makeCrop();
    group->insertNodeAtIndex(crop, -1);
    const int resets = ctrlr.mapPointResets;
    // The crop is already enabled, so this must not reach the controller as a change.
    crop->setEnabled(true);
    EXPECT_EQ(ctrlr.mapPointResets, resets);

    crop->setCropInfo({true, 0, {4, 6, 20, 10}});
    // This read also fills the cache that the next two steps rely on.
    EXPECT_TRUE(KXRectFEqual(crop->extentRectAt100(), {4, 6, 20, 10}));
    crop->cropFilter()->setCropRect({0, 0, 8, 8}); // Straight into the filter: nothing is told.
    EXPECT_TRUE(KXRectFEqual(crop->extentRectAt100(), {4, 6, 20, 10}));
    // A real switch drops the cached extent, so the next read finds the 8 by 8 rectangle that was
    // put into the filter.
    crop->setEnabled(false);
    EXPECT_TRUE(KXRectFEqual(crop->extentRectAt100(), {0, 0, 8, 8}));

    // A crop with angle 0 that covers the controller's whole rectangle cuts nothing away and
    // counts as the default.
    crop->setCropInfo({true, 0, ctrlr.rect});
    EXPECT_TRUE(crop->isDefault());
}
