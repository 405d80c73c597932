/*
 * Archives, loads and renders sky bundles to check what survives each step. The archive tests
 * write one sky to a dictionary, sometimes damage it, and load it into a second sky, so that
 * whatever the second one knows came from the dictionary. The render tests put the texture files
 * in place first, then nest a sky in a sky group in a model tied to a stack controller, and read
 * pixels from the image that the group composes. The last test calls the same methods with one
 * piece of that chain left out at a time.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleSky.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupSky.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSky.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterRasterImage.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterExposure.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"
#include "Tests/Support/EffectTextures.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Answers with one fixed context, so that a test can archive the same sky once as a preset and
// once as a style. Tests pass its address from their own stack frame, so it has to outlive the
// createInfo call.
class ContextDelegate final : public IKXCoreStackCreateArchiveDelegate {
public:
    explicit ContextDelegate(KXCoreStackArchiveContext context)
        : mContext(context)
    {
    }
    KXCoreStackArchiveContext context() override { return mContext; }

private:
    KXCoreStackArchiveContext mContext;
};

// A failed cast is recorded but does not stop the test: gtest's ASSERT macros return without a
// value, which a function with a result cannot do. The null then reaches the caller, which has to
// check before it reads the sky.
KXSharedPtrCpp<KXCoreStackBundleSky> makeSky()
{
    auto sky = KXDynamicCast<KXCoreStackBundleSky>(makeBundle("bundle_sky", {"KXCoreFilterSky"}));
    EXPECT_TRUE(sky && sky->skyFilter());
    return sky;
}

// Looks only at the first item, which is the sky filter in bundles from makeSky. Gives null when
// the items or that item are absent. The result is not retained here, so info must stay alive
// while it is used.
CFDictionaryRef filterParams(CFDictionaryRef info)
{
    const CFArrayRef items = info->get<CFArrayRef>(kKXCoreStackKeyItems);
    const CFDictionaryRef item = items ? items->get<CFDictionaryRef>(0) : nullptr;
    return item ? item->get<CFDictionaryRef>(kKXCoreStackKeyFilterParams) : nullptr;
}

/// A flat white sky of the sky components, small and full size.
bool installWhiteSky(CFStringRef name)
{
    const KXImagePtr white = KXImageMake({0, 0, 32, 16}, 8, 3);
    KXImageFillColor(white, {1, 1, 1, 1}, 0, 2);
    CFDataRef encoded = nullptr;
    if (KXImageFormatSaveImageToData(white, kKXImageFormatPNG, &encoded) != kKXNoError)
        return false;
    // Takes over the reference handed out by the encoder, so the early returns below release it
    // too.
    const CFDataPtr bytes = CFDataPtr::adopt(encoded);
    // A flat colour has no detail to lose by scaling, so the same encoded bytes serve as the full
    // and the small texture, and the render comes out white whichever of them it reads.
    for (const KXProductSupportType type : {kKXProductSupportSky, kKXProductSupportSkySmall}) {
        CFURLRef url = nullptr;
        if (KXProductGetSupportFileUrlCopy(KXProductGetProduct(kKXProductPriskEffects), false, type, CFSTR("Clouds"),
                                           name, true, &url)
            != kKXNoError)
            return false;
        const CFURLPtr file = CFURLPtr::adopt(url);
        QFile out(file->path());
        // A short write counts as a failure too, since a truncated PNG would only show up later as
        // a puzzling render.
        if (!out.open(QIODevice::WriteOnly)
            || out.write(reinterpret_cast<const char*>(bytes->bytes()), bytes->length()) != bytes->length())
            return false;
    }
    return true;
}

} // namespace

TEST(SkyBundle, LeavesThePhotosMaskOutOfPresetsAndStylesButKeepsTheEdgeShiftAndFade)
{
    auto sky = makeSky();
    ASSERT_TRUE(sky);
    // The test never sets the method, so the key found in the preset below stands for this initial
    // value.
    EXPECT_EQ(int(sky->maskMethod()), 1);
    // Set explicitly, so that its absence from the preset means it was left out and not that it
    // was never given.
    sky->setHorizon(0.4f);
    KXCoreStackMaskGroup* group = nullptr;
    ASSERT_OK(sky->makeMask(group));
    ASSERT_TRUE(sky->mask());
    // Two different values, so that a mix-up of shift and fade between saving and loading would
    // show.
    sky->mask()->setMaskShiftEdgeSky(7);
    sky->mask()->setMaskFade(3);

    ContextDelegate preset(kKXCoreStackArchiveContextPreset);
    CFMutableDictionaryPtr info;
    ASSERT_OK(sky->createInfo(&preset, info));
    EXPECT_FALSE(info->contains(kKXCoreStackBundleKeyMask));
    EXPECT_EQ(info->find<int>(CFSTR("maskShift")), 7);
    EXPECT_EQ(info->find<int>(CFSTR("maskFade")), 3);
    EXPECT_EQ(info->find<bool>(CFSTR("SkyIsPreset")), true);
    ASSERT_TRUE(filterParams(info.get()));
    EXPECT_FALSE(filterParams(info.get())->contains(kKXSkyHorizon));
    EXPECT_TRUE(filterParams(info.get())->contains(kKXSkyMaskMethod));

    // The same sky under the other context: the preset flag is now false, and the mask method,
    // which the preset kept, is dropped.
    ContextDelegate style(kKXCoreStackArchiveContextStyle);
    CFMutableDictionaryPtr styleInfo;
    ASSERT_OK(sky->createInfo(&style, styleInfo));
    EXPECT_EQ(styleInfo->find<bool>(CFSTR("SkyIsPreset")), false);
    EXPECT_FALSE(filterParams(styleInfo.get())->contains(kKXSkyMaskMethod));

    // The preset holds no mask, so loading has to create a mask group of its own to carry the 7
    // and the 3.
    auto loaded = makeSky();
    ASSERT_OK(loaded->loadInfo(nullptr, info));
    ASSERT_TRUE(loaded->mask());
    EXPECT_EQ(loaded->mask()->maskShiftEdgeSky(), 7);
    EXPECT_EQ(loaded->mask()->maskFade(), 3);
    EXPECT_TRUE(loaded->isPreset());
    // One of the rects is empty, so no usable scale leads from one to the other; the call must
    // still succeed.
    _KXRectF a {}, b {0, 0, 10, 10};
    EXPECT_OK(loaded->containerRectChanged(a, b));
}

// A damaged archive is reported, though the sky keeps the mask group and the edge values it could read.
TEST(SkyBundle, ADamagedArchiveIsReportedAndStillGivesTheMaskGroup)
{
    auto sky = makeSky();
    CFMutableDictionaryPtr info;
    ASSERT_OK(sky->createInfo(nullptr, info));
    // Written by hand, as no mask group was made for this sky. The missing class ID below is the
    // damage, and the 5 must still get through although loadInfo returns an error.
    info->set(CFSTR("maskShift"), 5);
    info->remove(kKXCoreStackKeyClassID);
    auto loaded = makeSky();
    EXPECT_NE(loaded->loadInfo(nullptr, info), kKXNoError);
    ASSERT_TRUE(loaded->mask());
    EXPECT_EQ(loaded->mask()->maskShiftEdgeSky(), 5);
}

// Adds nothing to RenderTest; it gives the group's tests a suite name of their own on top of the
// inherited set-up.
class SkyGroup : public RenderTest {};

TEST_F(SkyGroup, LightsTheForegroundBeforeTheSkyCoversIt)
{
    ASSERT_TRUE(installWhiteSky(CFSTR("White.png")));
    TestStackCtrlr ctrlr;
    TestModel model(&ctrlr);
    const auto group = KXMakeShared<KXCoreStackGroupSky>();
    group->setClassID(KXCoreStackGroupSky::kClassID);
    model.insertNodeAtIndex(group, -1);
    auto sky = makeSky();
    ASSERT_TRUE(sky);
    group->insertNodeAtIndex(sky, -1);
    KXCoreFilterSky* filter = sky->skyFilter();
    filter->setTextureName(CFSTR("White.png"));
    filter->setHorizon(0.5f);
    // Black lighting on a mid-grey photo under a white sky gives each outcome its own value: 1 for
    // sky, 0.5 for untouched photo, and less than 0.5 where the lighting reaches.
    filter->setLightingMode(0);
    filter->setLightingColor({0, 0, 0});
    filter->setOpacity(1);
    ASSERT_TRUE(filter->needsForeground());

    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_OK(group->createImage(params, makeGreyImage({0, 0, 64, 48}, 0.5f).get(), out.outRef()));
    ASSERT_TRUE(out);
    auto job = KXMakeShared<KXCorePixelJob>(out, KXCorePixelJob::kRenderModeCPU);
    ASSERT_OK(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
    // Above the line the white sky covers the photo; far below it the photo shows, darkened by none of the
    // lighting, which fades out within a quarter of the horizon's height.
    EXPECT_NEAR(KXImageGetPixel(job->pixels(), 30, 5).x, 1, 0.01f);
    // With a height of 48 the horizon of 0.5 lies at row 24, and a quarter of that is 6 rows, so
    // the lighting ends near row 30. Row 45 is well clear of it, as row 5 is of the line on the
    // other side.
    EXPECT_NEAR(KXImageGetPixel(job->pixels(), 30, 45).x, 0.5f, 0.01f);
    EXPECT_TRUE(filter->textureImage()) << "the sky role takes the texture that the foreground prepared";
    EXPECT_FALSE(group->hasSky()) << "no sky mask yet";
}

// Through the group, the sky and the lit foreground are drawn alike on both paths over a photo deeper than the 8-bit
// texture: the CPU keeps the photo's depth, as the GPU's half floats do, so that a brightening after the sky shows no
// 8-bit banding on the CPU alone.
TEST_F(SkyGroup, DrawsTheSameSkyAndForegroundOnBothPaths)
{
    constexpr CFStringRef kName = CFSTR("Group Gradient.png");
    ASSERT_TRUE(writeEffectTexture(kKXProductSupportSky, CFSTR("Clouds"), kName, makeSkyPicture(160, 90).get()));
    ASSERT_TRUE(writeEffectTexture(kKXProductSupportSkySmall, CFSTR("Clouds"), kName, makeSkyPicture(80, 45).get()));
    const struct {
        int depth;
        int planes;
    } photos[] = {{16, 3}, {16, 4}};
    for (const auto& [depth, planes] : photos) {
        SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(planes) + " planes");
        // Built afresh for each photo: both passes use the render ID "render", under which bundles
        // cache their output.
        TestStackCtrlr ctrlr;
        TestModel model(&ctrlr);
        const auto group = KXMakeShared<KXCoreStackGroupSky>();
        group->setClassID(KXCoreStackGroupSky::kClassID);
        model.insertNodeAtIndex(group, -1);
        auto sky = makeSky();
        ASSERT_TRUE(sky);
        group->insertNodeAtIndex(sky, -1);
        KXCoreFilterSky* filter = sky->skyFilter();
        filter->setTextureName(kName);
        filter->setHorizon(0.5f);
        ASSERT_TRUE(filter->needsForeground());

        const KXImagePtr pixels = makeTestPicture({0, 0, 96, 64}, {.depth = depth, .planes = planes});
        KXCoreStackCreateImageParams params("render");
        KXSharedPtrCpp<KXCoreImage> out;
        ASSERT_OK(group->createImage(params, KXCoreImage::imageFromKXImage(pixels.get()).get(), out.outRef()));
        ASSERT_TRUE(out);
        const KXImagePtr cpu = renderImage(out, kOnCPU);
        ASSERT_TRUE(cpu);
        // The 8-bit texture must not pull the result down to its own depth.
        EXPECT_EQ(KXImageGetDepth(cpu), depth);
        const auto brightened = KXMakeShared<KXCoreFilterExposure>();
        // The exposure takes the composed image as its input, so both paths render one and the
        // same chain. Brightening also enlarges their rounding differences, hence the doubled
        // tolerance below.
        brightened->setInputImage(out.get());
        brightened->setAmount(2);
        const KXSharedPtrCpp<KXCoreImage> stretched = brightened->outputImage();
        const KXImagePtr stretchedOnCPU = renderImage(stretched, kOnCPU);
        const KXImagePtr stretchedOnGPU = renderImage(stretched, kOnGPU);
        ASSERT_TRUE(stretchedOnCPU && stretchedOnGPU);
        EXPECT_TRUE(picturesMatch(stretchedOnCPU, stretchedOnGPU, 2 * kHalfFloatTolerance));
    }
}

// What the sky's steps would read through a null: no archive to load, a preset step without its sky bundle or outside
// a photo's stack controller.
TEST(SkyBundle, RefusesToReadWhatIsNotThere)
{
    auto sky = KXMakeShared<KXCoreStackBundleSky>();
    EXPECT_EQ(sky->loadInfo(nullptr, nullptr), kKXErrBadParam);
    EXPECT_EQ(sky->reloadInfo(nullptr), kKXErrBadParam);

    auto empty = KXMakeShared<KXCoreStackGroupSky>();
    EXPECT_EQ(empty->applySkyPreset(), kKXErrNoObject) << "no sky bundle";
    // This group does have a sky but is never put into a model, so the same error code now has a
    // different cause.
    auto outside = KXMakeShared<KXCoreStackGroupSky>();
    const auto sky2 = KXMakeShared<KXCoreStackBundleSky>();
    ASSERT_EQ(outside->insertNodeAtIndex(sky2.get(), -1), kKXNoError);
    EXPECT_EQ(outside->applySkyPreset(), kKXErrNoObject) << "no stack controller of a photo";

    // A controller without a document (nor its layer) has no canvas or crop to give: the filter keeps its own.
    TestStackCtrlr ctrlr;
    TestModel model(&ctrlr);
    const auto group = KXMakeShared<KXCoreStackGroupSky>();
    model.insertNodeAtIndex(group, -1);
    const auto placed = makeSky();
    ASSERT_TRUE(placed);
    group->insertNodeAtIndex(placed, -1);
    // Noted before the render, to show afterwards that the missing document did not overwrite it.
    const _KXRectF canvas = placed->skyFilter()->canvasRectAt100();
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    EXPECT_EQ(placed->createImage(params, makeGreyImage({0, 0, 16, 12}, 0.5f).get(), out.outRef()), kKXNoError)
        << "no document controller";
    EXPECT_EQ(placed->skyFilter()->canvasRectAt100(), canvas);

    // A sky whose archive lost its filter item names no sky and keeps no reflection.
    auto bare = KXDynamicCast<KXCoreStackBundleSky>(makeBundle("bundle_sky", {}));
    ASSERT_TRUE(bare);
    // Without a filter item there is nowhere to store either value, so both setters must pass
    // quietly and the getters below must answer null or false.
    bare->setMaskMethod(SkyMaskMethod(2));
    bare->setReflectionMask(KXMakeShared<KXCoreFilterRasterImage>().get());
    EXPECT_FALSE(bare->skyName() || bare->categoryName() || bare->isUserSky() || bare->reflectionMask());
}
