#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCurves.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterCrossProcess.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterVintage.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterToneEnhancer.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"
#include "Tests/Support/RenderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

template <class Bundle>
KXSharedPtrCpp<Bundle> make(const QString& classID, const QString& filter)
{
    auto bundle = KXDynamicCast<Bundle>(makeBundle(classID, {filter}));
    EXPECT_TRUE(bundle) << classID.toStdString();
    return bundle;
}

/// A controller whose automatic mip is a dark gradient, so that the automatic tone values brighten it.
class DarkMipCtrlr : public TestStackCtrlr {
public:
    int createGammaCorrectedAutoMip(__KXImage*& image) override
    {
        ++mips;
        pixels.assign(16 * 16 * 4, 255);
        for (size_t i = 0; i < pixels.size(); i += 4)
            pixels[i] = pixels[i + 1] = pixels[i + 2] = uint8_t(10 + (i / 4) % 60);
        return KXImageCreateMemory({0, 0, 16, 16}, 8, 4, kKXColorSpaceTypeRGB, 1, pixels.data(), &image);
    }
    int mips = 0;
    std::vector<uint8_t> pixels;
};

} // namespace

TEST(CurvesData, TablesAreTheCurvesRightWayUpResampledToTheTable)
{
    KXCoreStackBundleCurvesData::Table table;
    for (const int last : {1, 210, 255}) {
        KXBezierCurve identity(0, last, 11);
        KXCoreStackBundleCurvesData::getCurveData(&identity, table);
        for (const int i : {0, 64, 128, 255})
            EXPECT_NEAR(table[size_t(i)], i / 255.0f, 1e-3) << last;
    }
    // More samples than the table has entries don't fit the work buffer: the curve is refused, the table kept.
    for (const int last : {256, 1000}) {
        KXBezierCurve identity(0, last, 11);
        table.fill(-1);
        KXCoreStackBundleCurvesData::getCurveData(&identity, table);
        EXPECT_EQ(std::count(table.begin(), table.end(), -1.0f), 256) << last;
    }
    // A curve that lifts the master: combined with an identity channel it is the master.
    KXBezierCurve lifted(0, 210, 11), channel(0, 210, 11);
    ASSERT_EQ(lifted.setPoints({{0, 0.2f}, {1, 1}}), kKXNoError);
    KXCoreStackBundleCurvesData::Table3 combined;
    KXCoreStackBundleCurvesData::getCombinedCurvesData({&channel, &channel, &channel, &lifted}, combined);
    EXPECT_NEAR(combined[0][1], 0.2f, 1e-3);
    EXPECT_NEAR(combined[255][2], 1.0f, 1e-3);
    EXPECT_GT(combined[128][0], 0.5f);
    EXPECT_EQ(lifted.setPoints(std::vector<_KXPointF>(12, {0.5f, 0.5f})), kKXErrBadParam);
}

TEST(CrossProcessBundle, ArchivesFourCurvesAndLoadingReplacesTheCurveObjects)
{
    auto bundle = make<KXCoreStackBundleCrossProcess>("bundle_cross_process", "KXCoreFilterCrossProcess");
    CFMutableDictionaryPtr info;
    ASSERT_EQ(bundle->createInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(info->find<int32_t>(CFSTR("curves_channel")), 0);
    for (const CFStringRef key : KXCoreStackBundleCurvesData::kCurvesChannelKeys)
        EXPECT_TRUE(info->get<CFDictionaryRef>(key)) << key->toQString().toStdString();

    ASSERT_EQ(bundle->redCurve()->setPoints({{0, 0}, {0.5f, 0.7f}, {1, 1}}), kKXNoError);
    bundle->setChannel(1);
    ASSERT_EQ(bundle->createInfo(nullptr, info), kKXNoError);
    info->remove(CFSTR("curves_blue_channel"));
    auto loaded = make<KXCoreStackBundleCrossProcess>("bundle_cross_process", "KXCoreFilterCrossProcess");
    const KXBezierCurve* const before = loaded->redCurve();
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    EXPECT_NE(loaded->redCurve(), before);
    EXPECT_EQ(*loaded->redCurve(), *bundle->redCurve());
    ASSERT_TRUE(loaded->blueCurve()); // A default curve stands in for the missing one.
    EXPECT_EQ(loaded->channel(), 1);
    EXPECT_TRUE(*loaded == *bundle);

    loaded->setCurve(7, nullptr);
    EXPECT_TRUE(loaded->rgbCurve() && loaded->redCurve() && loaded->greenCurve() && loaded->blueCurve());
    auto vintage = make<KXCoreStackBundleVintage>("bundle_vintage", "KXCoreFilterVintage");
    EXPECT_FALSE(*loaded == *vintage);

    KXBezierCurve* const red = loaded->redCurve();
    ASSERT_EQ(loaded->reset(), kKXNoError);
    EXPECT_EQ(loaded->redCurve(), red);
    EXPECT_EQ(loaded->channel(), 0);
    EXPECT_FALSE(*loaded == *bundle);

    // A slot emptied by setCurve is passed over by the reset and left out of the archive.
    loaded->setCurve(0, nullptr);
    EXPECT_FALSE(loaded->rgbCurve());
    EXPECT_EQ(loaded->reset(), kKXNoError);
    CFMutableDictionaryPtr without;
    ASSERT_EQ(loaded->createInfo(nullptr, without), kKXNoError);
    EXPECT_FALSE(without->get<CFDictionaryRef>(CFSTR("curves_rgb_channel")));
    EXPECT_TRUE(without->get<CFDictionaryRef>(CFSTR("curves_red_channel")));
}

// Curves left as they are keep the look's own tone curves in its filter: a look archived and loaded again renders
// as it did when it was made, rather than with the straight table of its untouched curves.
template <class Bundle, class Filter>
void expectTheLookKeptThroughAnArchive(const QString& classID, const QString& filterClass)
{
    SCOPED_TRACE(classID.toStdString());
    const KXSharedPtrCpp<KXCoreImage> picture = makeTestImage({0, 0, 32, 16});
    const auto rendered = [&](const Bundle& bundle) {
        auto* const filter = bundle.template filterAtIndex<Filter>(0);
        filter->setInputImage(picture.get());
        return renderImage(filter->outputImage(), kOnCPU);
    };
    auto made = make<Bundle>(classID, filterClass);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(made->createInfo(nullptr, info), kKXNoError);
    auto loaded = make<Bundle>(classID, filterClass);
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    const KXImagePtr before = rendered(*made);
    const KXImagePtr after = rendered(*loaded);
    ASSERT_TRUE(before && after);
    EXPECT_LE(maxDifference(before.get(), after.get()), 1.0f / 255);
}

TEST(CurveLookBundles, UntouchedCurvesKeepTheLookThroughAnArchive)
{
    expectTheLookKeptThroughAnArchive<KXCoreStackBundleCrossProcess, KXCoreFilterCrossProcess>(
        "bundle_cross_process", "KXCoreFilterCrossProcess");
    expectTheLookKeptThroughAnArchive<KXCoreStackBundleVintage, KXCoreFilterVintage>("bundle_vintage",
                                                                                     "KXCoreFilterVintage");
}

TEST(ToneEnhancerBundle, AutoModeSavesAndRestoresTheManualValues)
{
    DarkMipCtrlr ctrlr;
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>();
    model.insertNodeAtIndex(group, -1);
    for (const char* classID : {"bundle_tone_enhancer", "bundle_curves", "bundle_tone"})
        EXPECT_TRUE(make<KXCoreStackBundleToneEnhancer>(classID, "KXCoreFilterToneEnhancer"));
    auto bundle = make<KXCoreStackBundleToneEnhancer>("bundle_tone_enhancer", "KXCoreFilterToneEnhancer");
    group->insertNodeAtIndex(bundle, -1);
    KXCoreStackItem* const item = bundle->stackItemAtIndex(0);
    item->setParamFloat(kKXToneEnhancerExposure, 0.1f);
    item->setParamFloat(kKXToneEnhancerBrightness, -0.2f);

    ASSERT_EQ(bundle->setAutoAdjust(true, true), kKXNoError);
    EXPECT_EQ(ctrlr.mips, 1);
    ASSERT_TRUE(bundle->autoAdjustValues());
    bundle->setBrightness(0.3f);
    EXPECT_NE(item->paramFloat(kKXToneEnhancerBrightness), 0.3f);
    ASSERT_EQ(bundle->setAutoAdjust(false, true), kKXNoError);
    EXPECT_FLOAT_EQ(item->paramFloat(kKXToneEnhancerExposure), 0.1f);
    EXPECT_FLOAT_EQ(item->paramFloat(kKXToneEnhancerBrightness), 0.3f);

    // In automatic mode only compression, detail, clarity, the blending options and the curves count.
    auto a = make<KXCoreStackBundleToneEnhancer>("bundle_curves", "KXCoreFilterToneEnhancer");
    auto b = make<KXCoreStackBundleToneEnhancer>("bundle_curves", "KXCoreFilterToneEnhancer");
    ASSERT_EQ(a->setAutoAdjust(true, false), kKXNoError);
    ASSERT_EQ(b->setAutoAdjust(true, false), kKXNoError);
    b->stackItemAtIndex(0)->setParamFloat(kKXToneEnhancerExposure, 0.6f);
    EXPECT_TRUE(*a == *b);
    b->stackItemAtIndex(0)->setParamFloat(kKXToneEnhancerClarity, 0.6f);
    EXPECT_FALSE(*a == *b);

    // An archive that says auto computes the values again at the next render.
    CFMutableDictionaryPtr info;
    ASSERT_EQ(bundle->setAutoAdjust(true, false), kKXNoError);
    ASSERT_EQ(bundle->createInfo(nullptr, info), kKXNoError);
    EXPECT_TRUE(info->get<bool>(CFSTR("auto_adjust")));
    ASSERT_EQ(bundle->loadInfo(nullptr, info), kKXNoError);
    EXPECT_FALSE(bundle->autoAdjustValues());
    const int mips = ctrlr.mips;
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(bundle->createImage(params, makeGreyImage().get(), out.outRef()), kKXNoError);
    EXPECT_EQ(ctrlr.mips, mips + 1);

    // A bundle that was never given its filter keeps no manual values and takes the automatic ones nowhere.
    auto bare = KXMakeShared<KXCoreStackBundleToneEnhancer>();
    group->insertNodeAtIndex(bare, -1);
    EXPECT_EQ(bare->setAutoAdjust(true, true), kKXNoError);
    EXPECT_TRUE(bare->autoAdjustValues());
    KXCoreStackCreateImageParams bareParams("bare");
    EXPECT_EQ(bare->createImage(bareParams, makeGreyImage().get(), out.outRef()), kKXNoError);
    EXPECT_EQ(bare->setAutoAdjust(false, true), kKXNoError);
    EXPECT_FALSE(bare->autoAdjust());

    // Outside a stack the automatic mode can be switched on; the first render, which would compute its values from the
    // photo, is refused for want of a controller.
    KXCoreStackCreateImageParams outside("outside");
    EXPECT_EQ(a->createImage(outside, makeGreyImage().get(), out.outRef()), kKXErrNoObject);
    EXPECT_FALSE(out);
}
