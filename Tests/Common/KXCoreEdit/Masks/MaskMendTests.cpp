#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBlur.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBug.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLuminosity.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundlePixelBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroupLegacy.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreCropParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Common/KXCoreEdit/Masks/MaskTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace {

class MaskMends : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        ctrlr.photo = makeTestPicture(KXRectFToKXRectISQ(ctrlr.rect));
    }

    TestStackCtrlr ctrlr;
    KXSharedPtrCpp<TestStackRoot> root = KXMakeShared<TestStackRoot>(&ctrlr);
};

} // namespace

// A crop to a rectangle without area would divide the model by zero: the model stays as it was.
// A quick mask is made without brushes and gets them with its strokes: turned or moved before, it has none to turn.
TEST_F(MaskMends, AQuickMaskWithoutBrushesTurnsAndMoves)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    const auto quick = KXMakeShared<KXCoreStackMaskBundleQuickMask>();
    ASSERT_EQ(group->insertNodeAtIndex(quick, 0), kKXNoError);
    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CW, ctrlr.rect);
    EXPECT_EQ(quick->rotate(turn), kKXNoError);
    _KXRectF from = ctrlr.rect;
    _KXRectF to = KXRectFScale(ctrlr.rect, 2);
    EXPECT_EQ(quick->containerRectChanged(from, to), kKXNoError);
}

// A colour mask gets its brushes only from the host's strokes; the colour base of every group has none.
TEST_F(MaskMends, AColourMaskWithoutBrushesTurnsAndMoves)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    const auto color = KXMakeShared<KXCoreStackMaskBundleColor>();
    ASSERT_EQ(group->insertNodeAtIndex(color, 0), kKXNoError);
    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CW, ctrlr.rect);
    EXPECT_EQ(color->rotate(turn), kKXNoError);
    _KXRectF from = ctrlr.rect;
    _KXRectF to = KXRectFScale(ctrlr.rect, 2);
    EXPECT_EQ(color->containerRectChanged(from, to), kKXNoError);
}

TEST_F(MaskMends, GradientCropToAnEmptyRectangleKeepsTheModel)
{
    auto bug = KXMakeShared<KXCoreStackMaskBundleBug>();
    KXSharedPtrC<__KXPreviewBugModel*> model = KXAdoptC(KXPreviewBugModelCreate());
    KXPreviewBugModelSetBugCenterRI(model, {0.5f, 0.5f});
    KXPreviewBugModelSetHorzRadiusPercent(model, 0.3f);
    bug->setBugModel(model.get());
    ASSERT_EQ(root->insertNodeAtIndex(bug, -1), kKXNoError);
    ASSERT_EQ(bug->crop({.previousCropRect = {0, 0, 64, 48}, .newCropRect = {10, 10, 0, 0}}), kKXNoError);
    EXPECT_EQ(KXPreviewBugModelGetBugCenterRI(bug->bugModel()), (_KXPointF {0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(KXPreviewBugModelGetHorzRadiusPercent(bug->bugModel()), 0.3f);
}

// A gradient without a model, which the written form would read through: it draws nothing, so the mask below passes
// through, and a turn turns only its node.
TEST_F(MaskMends, AGradientWithoutAModelPassesTheMaskBelowOn)
{
    auto bug = KXMakeShared<KXCoreStackMaskBundleBug>();
    ASSERT_EQ(root->insertNodeAtIndex(bug, -1), kKXNoError);
    ASSERT_FALSE(bug->bugModel());
    const KXSharedPtrCpp<KXCoreImage> below = KXCoreImage::imageFromKXImage(KXImageMake({0, 0, 8, 8}, 16, 1).get());
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    EXPECT_EQ(bug->createBrushImage(params, below.get(), out), kKXNoError);
    EXPECT_EQ(out.get(), below.get());
    KXCoreRotateParams turn;
    turn.angle = 90;
    turn.width = turn.rotatedHeight = 64;
    turn.height = turn.rotatedWidth = 48;
    EXPECT_EQ(bug->rotate(turn), kKXNoError);
    EXPECT_FALSE(bug->bugModel());
}

// A new text makes the pixels of the old one go, instead of showing the old text's mask.
TEST_F(MaskMends, LuminosityDropsThePixelsOfAnOldText)
{
    auto luminosity = KXMakeShared<KXCoreStackMaskBundleLuminosity>();
    auto firstText = KXMakeShared<KXCoreFilterSpotColor>();
    luminosity->setTextDocumentFilter(firstText);
    KXImagePtr pixels = KXImageMake({0, 0, 8, 8}, 16, 1);
    const auto pair = KXMakeShared<KXCorePixelPair>(pixels, nullptr);
    luminosity->setPixels(pair.get());
    ASSERT_TRUE(luminosity->hasPixels());
    luminosity->setTextDocumentFilter(firstText);
    EXPECT_TRUE(luminosity->hasPixels());
    auto secondText = KXMakeShared<KXCoreFilterSpotColor>();
    luminosity->setTextDocumentFilter(secondText);
    EXPECT_FALSE(luminosity->hasPixels());
}

// The colour range asks for the photo under its own render ID at the scale of each request.
TEST_F(MaskMends, ColorRangeAsksForThePhotoAtTheScaleOfEachRequest)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    KXCoreStackMaskBundleColorRange* range = nullptr;
    ASSERT_EQ(group->makeColorRangeMask({}, range), kKXNoError);
    for (float scale : {1.0f, 0.5f}) {
        KXCoreStackCreateImageParams params = maskRequest(scale, "view");
        KXSharedPtrCpp<KXCoreImage> out;
        ASSERT_EQ(range->createBrushImage(params, nullptr, out), kKXNoError);
        ASSERT_TRUE(out);
        EXPECT_FLOAT_EQ(out->extent().width, ctrlr.rect.width * scale);
    }
    EXPECT_EQ(ctrlr.namedImageRenderIDs, std::set<QString> {"KXCoreStackMaskGroup"});
}

// The colour range's white fill covers the photo, so that a shift's blur takes a bounded radius.
TEST_F(MaskMends, LegacyColorRangeFillIsBoundedByThePhoto)
{
    KXCoreStackMaskGroupLegacy* made = nullptr;
    ASSERT_EQ(KXCoreStackMaskGroupLegacy::createMaskGroup(kKXCoreStackDefaultMaskBlack, made), kKXNoError);
    KXSharedPtrCpp<KXCoreStackMaskGroupLegacy> legacy = KXAdopt(made);
    ASSERT_EQ(root->insertNodeAtIndex(legacy, -1), kKXNoError);
    auto mask = KXMakeShared<CountingMask>();
    ASSERT_EQ(legacy->insertNodeAtIndex(mask, 0), kKXNoError);
    KXCoreStackMaskGroupLegacy::Color color;
    KXCoreStackMaskGroupLegacy::setMaskColorRangeColorValid(color, true);
    legacy->setMaskColorRangeColor(color);
    legacy->setMaskShift(50);
    KXCoreStackCreateImageParams params = maskRequest();
    KXCoreImage* image = nullptr;
    ASSERT_EQ(legacy->createImage(params, image), kKXNoError);
    const KXSharedPtrCpp<KXCoreImage> held = KXAdopt(image);
    ASSERT_TRUE(held);
    EXPECT_TRUE(std::isfinite(held->extent().width));
    EXPECT_LE(held->extent().width, ctrlr.rect.width + 64);
    EXPECT_TRUE(renderImage(held, kOnCPU, ctrlr.rect));
    EXPECT_EQ(ctrlr.namedImageRenderIDs, std::set<QString> {"KXCoreStackMaskGroupLegacy"});
}

// The legacy colour range keeps its colour in 0 to 255: a colour picked from the photo selects the pixel it came from.
TEST_F(MaskMends, ALegacyColorRangeSelectsTheColourPickedFromThePhoto)
{
    KXCoreStackMaskGroupLegacy* made = nullptr;
    ASSERT_EQ(KXCoreStackMaskGroupLegacy::createMaskGroup(kKXCoreStackDefaultMaskBlack, made), kKXNoError);
    KXSharedPtrCpp<KXCoreStackMaskGroupLegacy> legacy = KXAdopt(made);
    ASSERT_EQ(root->insertNodeAtIndex(legacy, -1), kKXNoError);
    const _KXVec4F picked = KXImageGetPixel(ctrlr.photo.get(), 20, 20);
    KXCoreStackMaskGroupLegacy::Color color;
    color.red = int(std::lround(picked.x * 255));
    color.green = int(std::lround(picked.y * 255));
    color.blue = int(std::lround(picked.z * 255));
    KXCoreStackMaskGroupLegacy::setMaskColorRangeColorValid(color, true);
    legacy->setMaskColorRangeColor(color);
    KXCoreStackCreateImageParams params = maskRequest();
    KXCoreImage* image = nullptr;
    ASSERT_EQ(legacy->createImage(params, image), kKXNoError);
    const KXSharedPtrCpp<KXCoreImage> held = KXAdopt(image);
    ASSERT_TRUE(held);
    const KXImagePtr pixels = renderImage(held, kOnCPU, ctrlr.rect);
    ASSERT_TRUE(pixels);
    EXPECT_GT(sampleAt(pixels, 20, 20), 0.9f) << "the picked colour is in the range";
}

// A legacy colour range asks for the photo under its own render ID at the scale of each request.
TEST_F(MaskMends, ALegacyColorRangeGetsThePhotoAtEachScale)
{
    KXCoreStackMaskGroupLegacy* made = nullptr;
    ASSERT_EQ(KXCoreStackMaskGroupLegacy::createMaskGroup(kKXCoreStackDefaultMaskBlack, made), kKXNoError);
    KXSharedPtrCpp<KXCoreStackMaskGroupLegacy> legacy = KXAdopt(made);
    ASSERT_EQ(root->insertNodeAtIndex(legacy, -1), kKXNoError);
    KXCoreStackMaskGroupLegacy::Color color;
    KXCoreStackMaskGroupLegacy::setMaskColorRangeColorValid(color, true);
    legacy->setMaskColorRangeColor(color);
    for (const float scale : {1.0f, 0.5f}) {
        KXCoreStackCreateImageParams params = maskRequest(scale, "view");
        KXCoreImage* image = nullptr;
        ASSERT_EQ(legacy->createImage(params, image), kKXNoError);
        const KXSharedPtrCpp<KXCoreImage> held = KXAdopt(image);
        ASSERT_TRUE(held);
        EXPECT_FLOAT_EQ(held->extent().width, ctrlr.rect.width * scale) << scale;
    }
    EXPECT_EQ(ctrlr.namedImageRenderIDs, std::set<QString> {"KXCoreStackMaskGroupLegacy"});
}

// Loading expects both item dictionaries: an archive without one fails with the item's code, and the items that the
// bundle had stay.
TEST_F(MaskMends, PixelCompositeArchiveWithoutAnItemFailsToLoad)
{
    for (CFStringRef missing : {CFSTR("blending_options"), CFSTR("mask_expand")}) {
        auto dust = KXMakeShared<KXCoreStackMaskBundleDust>();
        CFMutableDictionaryPtr info;
        ASSERT_EQ(dust->createInfo(nullptr, info), kKXNoError);
        info->remove(missing);
        auto loaded = KXMakeShared<KXCoreStackMaskBundleDust>();
        auto* const blend = loaded->blendFilter();
        auto* const expand = loaded->expandFilter();
        EXPECT_EQ(loaded->loadInfo(nullptr, info), kKXErrBadData);
        EXPECT_EQ(loaded->expandFilter(), expand);
        if (CFEqual(missing, CFSTR("blending_options")))
            EXPECT_EQ(loaded->blendFilter(), blend);
    }
}

// The blur filter scales its radius by its own scale factor: the tool hands it the radius at 100 %, so that a radius
// of 10 at half scale blurs by 5, as the same blur of the photo at that scale does (not by 2.5).
TEST_F(MaskMends, ABlurToolBlursByItsRadiusAtTheScaleOfTheRequest)
{
    auto blur = KXMakeShared<KXCoreStackMaskBundleBlur>();
    ASSERT_EQ(root->insertNodeAtIndex(blur, -1), kKXNoError);
    // No strokes: the whole photo; mode 2: the blurred mask itself.
    ASSERT_EQ(blur->blurEntireImage(10, KXCorePaintMode(2)), kKXNoError);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(ctrlr.photo.get());
    KXCoreStackCreateImageParams params = maskRequest(0.5f, "blur");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(blur->createBrushImage(params, input.get(), out), kKXNoError);
    ASSERT_TRUE(out);
    const KXImagePtr blurred = renderImage(out, kOnCPU, ctrlr.rect);

    auto reference = KXMakeShared<KXCoreFilterGaussianBlur>();
    reference->setRadius(5);
    reference->setInputImage(input);
    const KXImagePtr expected = renderImage(reference->outputImage(), kOnCPU, ctrlr.rect);
    ASSERT_TRUE(blurred && expected);
    EXPECT_LT(maxDifference(blurred.get(), expected.get()), 0.01f);
    reference->setRadius(2.5f);
    const KXImagePtr tooLittle = renderImage(reference->outputImage(), kOnCPU, ctrlr.rect);
    EXPECT_GT(maxDifference(blurred.get(), tooLittle.get()), 0.01f) << "the picture tells the two radii apart";
}

namespace {

/// A tonal mask that builds nothing, as one whose filter gives no output: the steps after it get no image.
class NothingMask final : public KXCoreStackMaskBundle {
public:
    NothingMask() { setClassID("mask_bundle_id_luminosity"); }
    int createImage(KXCoreStackCreateImageParams&, KXCoreImage*, KXCoreImage*& out) override
    {
        out = nullptr;
        return kKXNoError;
    }
};

} // namespace

// The steps that the legacy composition inserts read the image they are given (its root filter, its extent): after a
// mask that built nothing, each passes the nothing on instead, and the composition answers it. The colour range
// selects from the photo alone.
TEST_F(MaskMends, RefusesWhatItCannotTake)
{
    using Legacy = KXCoreStackMaskGroupLegacy;
    const struct {
        const char* step;
        std::function<void(Legacy&)> set;
        bool givesImage = false;
    } rows[] = {
        {"colour range",
         [](Legacy& legacy) {
             Legacy::Color color;
             Legacy::setMaskColorRangeColorValid(color, true);
             legacy.setMaskColorRangeColor(color);
         },
         true},
        {"window", [](Legacy& legacy) { legacy.setMaskWindowBlack(10); }},
        {"levels", [](Legacy& legacy) { legacy.setMaskLevelsBlack(10); }},
        {"density", [](Legacy& legacy) { legacy.setMaskDensity(50); }},
        {"feather", [](Legacy& legacy) { legacy.setMaskFeather(10); }},
        {"shift", [](Legacy& legacy) { legacy.setMaskShift(50); }},
        {"fade", [](Legacy& legacy) { legacy.setMaskFade(50); }},
    };
    for (const auto& row : rows) {
        Legacy* made = nullptr;
        ASSERT_EQ(Legacy::createMaskGroup(kKXCoreStackDefaultMaskBlack, made), kKXNoError);
        const KXSharedPtrCpp<Legacy> legacy = KXAdopt(made);
        ASSERT_EQ(root->insertNodeAtIndex(legacy, -1), kKXNoError);
        const auto nothing = KXMakeShared<NothingMask>();
        ASSERT_EQ(legacy->insertNodeAtIndex(nothing, 0), kKXNoError);
        row.set(*legacy);
        KXCoreStackCreateImageParams params = maskRequest();
        KXCoreImage* image = reinterpret_cast<KXCoreImage*>(0x1);
        EXPECT_EQ(legacy->createImage(params, image), kKXNoError) << row.step;
        const KXSharedPtrCpp<KXCoreImage> held = KXAdopt(image);
        EXPECT_EQ(held != nullptr, row.givesImage) << row.step;
        ASSERT_EQ(root->removeNode(legacy), kKXNoError);
    }

    // A child that is no mask, as a damaged archive may bring, is passed over: the base still gives the image.
    Legacy* made = nullptr;
    ASSERT_EQ(Legacy::createMaskGroup(kKXCoreStackDefaultMaskBlack, made), kKXNoError);
    const KXSharedPtrCpp<Legacy> legacy = KXAdopt(made);
    ASSERT_EQ(root->insertNodeAtIndex(legacy, -1), kKXNoError);
    const auto stranger = KXMakeShared<KXCoreStackGroup>();
    ASSERT_EQ(legacy->insertNodeAtIndex(stranger, 0), kKXNoError);
    KXCoreStackCreateImageParams params = maskRequest();
    KXCoreImage* image = nullptr;
    EXPECT_EQ(legacy->createImage(params, image), kKXNoError) << "a child that is no mask";
    const KXSharedPtrCpp<KXCoreImage> held = KXAdopt(image);
    EXPECT_TRUE(held) << "a child that is no mask";
}
