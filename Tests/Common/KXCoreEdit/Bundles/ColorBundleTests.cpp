/*
 * Tests the colour bundles: the one with automatic adjustment and white balance, the colour mixer
 * and the colour table. Bundles are placed in a group of a model whose controller supplies a
 * synthetic photo; the tests then change modes, archive, reload and render, and read the results
 * back through the bundle or its filter. The controller counts its mips, so that count tells when
 * automatic values were really computed. Bundles made outside the model show what happens without
 * a controller, and those made from an empty filter list what happens without a filter item.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColor.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorAdjustment.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorEnhancer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorTable.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

/// A controller that hands out a reddish mip and counts how often.
class AutoMipCtrlr : public TestStackCtrlr {
public:
    int createGammaCorrectedAutoMip(__KXImage*& image) override
    {
        ++mips;
        // The pixels live in a member, so the memory handed to KXImageCreateMemory is still there
        // after this method returns.
        pixels.assign(16 * 16 * 4, 0);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = 200;
            // i moves in steps of 4, so i % 50 gives even numbers from 0 to 48 and green runs from
            // 40 to 88; at i = 52 it is 42. Red at 200 stays far above green and blue in every
            // pixel, which gives the analysis a cast to find.
            pixels[i + 1] = uint8_t(40 + i % 50);
            pixels[i + 2] = 60;
            pixels[i + 3] = 255;
        }
        return KXImageCreateMemory({0, 0, 16, 16}, 8, 4, kKXColorSpaceTypeRGB, 1, pixels.data(), &image);
    }
    _KXRectF filteredImageRectAt100() override { return filtered; }
    int mips = 0;
    _KXRectF filtered {0, 0, 640, 480};
    std::vector<uint8_t> pixels;
};

// Members are built in the order they are declared: the controller has to come before the model,
// which takes its address, and for the same reason it is destroyed after it.
struct Placed {
    AutoMipCtrlr ctrlr;
    TestModel model {&ctrlr};
    KXSharedPtrCpp<TestGroup> group = KXMakeShared<TestGroup>();
    Placed() { model.insertNodeAtIndex(group, -1); }

    // Makes a bundle and inserts it in the group, which is how it comes by the controller. A
    // failed cast is recorded without ending the test, so the insertion is guarded and the caller
    // then gets null.
    template <class Bundle>
    KXSharedPtrCpp<Bundle> add(const QString& classID, const QList<QString>& filters)
    {
        auto bundle = KXDynamicCast<Bundle>(makeBundle(classID, filters));
        EXPECT_TRUE(bundle) << classID.toStdString();
        if (bundle)
            group->insertNodeAtIndex(bundle, -1);
        return bundle;
    }
};

} // namespace

TEST(ColorBundle, AutoAdjustIsComputedOnceSwitchesTheWhiteBalanceToAutoAndArchives)
{
    Placed placed;
    for (const char* classID : {"bundle_color_enhancer", "bundle_color"})
        EXPECT_TRUE(placed.add<KXCoreStackBundleColor>(classID, {"KXCoreFilterColorEnhancer"}));
    auto bundle = placed.add<KXCoreStackBundleColor>("bundle_color_enhancer", {"KXCoreFilterColorEnhancer"});
    CFMutableDictionaryPtr info;
    ASSERT_EQ(bundle->createInfo(nullptr, info), kKXNoError);
    // The fallback of -1 tells a missing key from a stored 0.
    EXPECT_EQ(info->get<int32_t>(CFSTR("white_balance"), -1), 0);
    EXPECT_EQ(info->find<bool>(CFSTR("auto_adjust")), false);

    ASSERT_EQ(bundle->setAutoAdjust(true), kKXNoError);
    // Switching on a mode that is already on must not analyse the photo again: the mip count stays
    // at 1.
    ASSERT_EQ(bundle->setAutoAdjust(true), kKXNoError);
    EXPECT_EQ(placed.ctrlr.mips, 1);
    EXPECT_EQ(bundle->whiteBalance(), 1);
    ASSERT_TRUE(bundle->whiteBalanceValues());
    // Read while the mode is on. Switching it off keeps the computed saturation and white balance
    // mode 1; nothing goes back to the values from before.
    const float saturation = bundle->colorFilter()->saturation();
    ASSERT_EQ(bundle->setAutoAdjust(false), kKXNoError);
    EXPECT_EQ(bundle->whiteBalance(), 1);
    EXPECT_EQ(bundle->colorFilter()->saturation(), saturation);

    // A reload that says auto drops the values; the next render computes them once.
    ASSERT_EQ(bundle->createInfo(nullptr, info), kKXNoError);
    // The archive was written with the mode off, so the flag is turned on by hand to get one that
    // says auto.
    info->set(CFSTR("auto_adjust"), true);
    ASSERT_EQ(bundle->reloadInfo(info), kKXNoError);
    EXPECT_TRUE(bundle->autoAdjust());
    EXPECT_FALSE(bundle->autoAdjustValues());
    EXPECT_FALSE(bundle->whiteBalanceValues());
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(bundle->createImage(params, makeGreyImage().get(), out.outRef()), kKXNoError);
    // One mip came from setAutoAdjust and the second from this render; the reload itself asked for
    // none.
    EXPECT_EQ(placed.ctrlr.mips, 2);
    EXPECT_TRUE(bundle->autoAdjustValues());
    ASSERT_EQ(bundle->reset(), kKXNoError);
    EXPECT_EQ(bundle->whiteBalance(), 0);
    EXPECT_FALSE(bundle->autoAdjust());

    // Without a stack controller there is no photo to analyse.
    auto lone = KXDynamicCast<KXCoreStackBundleColor>(makeBundle("bundle_color", {"KXCoreFilterColorEnhancer"}));
    // The refused switch must also leave the mode off, or the bundle would claim automatic values
    // it never got.
    EXPECT_EQ(lone->setAutoAdjust(true), kKXErrNoObject);
    EXPECT_FALSE(lone->autoAdjust());
}

// An archive may bring a colour bundle without its filter item: its white balance and automatic values have no filter
// to read from or go to, and the modes are still kept.
TEST(ColorBundle, WithoutItsFilterItemItKeepsItsModesAndSetsNoValue)
{
    Placed placed;
    auto bare = placed.add<KXCoreStackBundleColor>("bundle_color_enhancer", {});
    ASSERT_TRUE(bare && !bare->colorStackItem());
    // The mode belongs to the bundle and is kept, while the values that go with it need the filter
    // and stay absent.
    bare->setWhiteBalance(3);
    EXPECT_EQ(bare->whiteBalance(), 3);
    EXPECT_FALSE(bare->whiteBalanceValues());
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    EXPECT_EQ(bare->createImage(params, makeGreyImage().get(), out.outRef()), kKXNoError);
    // Unlike a bundle without a controller, this one can analyse the photo, so the switch succeeds
    // and moves the white balance from 3 to 1 although no filter takes the result.
    ASSERT_EQ(bare->setAutoAdjust(true), kKXNoError);
    EXPECT_TRUE(bare->autoAdjust());
    EXPECT_EQ(bare->whiteBalance(), 1);
    EXPECT_EQ(bare->reset(), kKXNoError);
    EXPECT_EQ(bare->whiteBalance(), 0);
}

TEST(ColorBundle, InAutoModeOnlyTheValuesLeftToTheUserAreCompared)
{
    Placed placed;
    auto a = placed.add<KXCoreStackBundleColor>("bundle_color_enhancer", {"KXCoreFilterColorEnhancer"});
    auto b = placed.add<KXCoreStackBundleColor>("bundle_color_enhancer", {"KXCoreFilterColorEnhancer"});
    b->colorStackItem()->setParamFloat(kKXColorEnhancerTemp, 0.4f);
    EXPECT_FALSE(*a == *b);
    ASSERT_EQ(a->setAutoAdjust(true), kKXNoError);
    ASSERT_EQ(b->setAutoAdjust(true), kKXNoError);
    // Moved again after the mode was switched on, so the bundles are not equal merely because the
    // computation overwrote the earlier 0.4: temperature is left out of the comparison.
    b->colorStackItem()->setParamFloat(kKXColorEnhancerTemp, 0.2f);
    EXPECT_TRUE(*a == *b);
    // Vibrance stays with the user in automatic mode, so a difference in it still counts.
    b->colorFilter()->setVibrance(0.33f);
    EXPECT_FALSE(*a == *b);
    // NaN is not equal to itself, so two bundles given the same NaN still compare as different.
    a->colorFilter()->setVibrance(std::nanf(""));
    b->colorFilter()->setVibrance(std::nanf(""));
    EXPECT_FALSE(*a == *b);
}

TEST(ColorMixerBundle, LoadsWithBlendingOptionsSetsColoursQuietlyAndIsMobileSafe)
{
    Placed placed;
    auto mixer = placed.add<KXCoreStackBundleColorAdjustment>("bundle_color_adjustment", {"KXCoreFilterColorEnhancer"});
    CFMutableDictionaryPtr info;
    ASSERT_EQ(mixer->createInfo(nullptr, info), kKXNoError);
    // With the key gone, the loaded bundle has to come by its blending options without the
    // archive's help.
    info->remove(kKXCoreStackKeyBlendingOptions);
    KXCoreStackNode* node = nullptr;
    ASSERT_EQ(KXCoreStackNode::createNodeWithInfo(kKXCoreStackNodeTypeBundle, nullptr, info, node), kKXNoError);
    const auto loaded = KXDynamicCast<KXCoreStackBundleColorAdjustment>(KXAdopt(node));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->hasBlendingOptions());

    // The group's change count is taken first: setHue has to store the value without telling the
    // group.
    const int changes = placed.group->changes;
    mixer->setHue(3, 0.25f);
    EXPECT_FLOAT_EQ(mixer->hue(3), 0.25f);
    EXPECT_EQ(placed.group->changes, changes);
    EXPECT_TRUE(mixer->enabled());
    EXPECT_TRUE(mixer->mobileSafe());
}

// A colour mixer or table that lost its filter item answers no values and takes none.
TEST(ColorMixerBundle, WithoutItsFilterItTakesNoValue)
{
    auto mixer = KXDynamicCast<KXCoreStackBundleColorAdjustment>(makeBundle("bundle_color_adjustment", {}));
    ASSERT_TRUE(mixer);
    mixer->setHue(1, 0.5f);
    mixer->setSat(1, 0.5f);
    mixer->setBrightness(1, 0.5f);
    mixer->setRange(1, 0.5f);
    // Each setter was given 0.5, so a single value that got through would already make the sum
    // 0.5.
    EXPECT_EQ(mixer->hue(1) + mixer->sat(1) + mixer->brightness(1) + mixer->range(1), 0);
    auto table = KXDynamicCast<KXCoreStackBundleColorTable>(makeBundle("bundle_color_table", {}));
    ASSERT_TRUE(table);
    EXPECT_FALSE(table->tableName() || table->categoryName());
}

// Outside a stack there is no controller to take the photo's rectangle from: the table renders with the one its filter
// has. A table that lost its filter item passes the image through.
TEST(ColorTableBundle, WithoutAControllerOrItsFilterItRendersWithWhatItHas)
{
    const struct {
        const char* name;
        QList<QString> filters;
    } rows[] = {
        {"no stack controller", {"KXCoreFilterColorTable"}},
        {"no filter item", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto table = KXDynamicCast<KXCoreStackBundleColorTable>(makeBundle("bundle_color_table", row.filters));
        ASSERT_TRUE(table);
        ASSERT_FALSE(table->stackCtrlr());
        // Null in the row without items, and that decides below which of the two outcomes is
        // expected.
        auto* filter = table->stackItemAtIndex(0)
                         ? dynamic_cast<KXCoreFilterColorTable*>(table->stackItemAtIndex(0)->filter())
                         : nullptr;
        // Planted before the render, so that finding the same rectangle afterwards shows that the
        // render did not replace it.
        if (filter)
            filter->setFilteredImageRectAt100({0, 0, 300, 200});
        const KXSharedPtrCpp<KXCoreImage> input = makeGreyImage();
        KXCoreStackCreateImageParams params("render");
        KXSharedPtrCpp<KXCoreImage> out;
        ASSERT_EQ(table->createImage(params, input.get(), out.outRef()), kKXNoError);
        ASSERT_TRUE(out);
        // Passing through means the very same image object, not a copy with equal pixels.
        if (filter)
            EXPECT_EQ(filter->filteredImageRectAt100(), (_KXRectF {0, 0, 300, 200}));
        else
            EXPECT_EQ(out.get(), input.get());
    }
}

TEST(ColorTableBundle, RendersWithTheControllersRectangleOfTheMoment)
{
    Placed placed;
    auto table = placed.add<KXCoreStackBundleColorTable>("bundle_color_table", {"KXCoreFilterColorTable"});
    // Changed after the bundle was inserted, when the controller still said 640 by 480, so 1200 by
    // 900 in the filter can only have been fetched later than the insertion.
    placed.ctrlr.filtered = {0, 0, 1200, 900};
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(table->createImage(params, makeGreyImage().get(), out.outRef()), kKXNoError);
    const auto* filter = dynamic_cast<KXCoreFilterColorTable*>(table->stackItemAtIndex(0)->filter());
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->filteredImageRectAt100(), (_KXRectF {0, 0, 1200, 900}));
    EXPECT_FALSE(table->isUserTable());
}
