#include "Common/Config/KXConfig.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBrush.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBug.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLine.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLuminosity.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreCropParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterLineMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXLineMaskShape.h"
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Common/KXCoreEdit/Masks/MaskTestSupport.h"

#include <gtest/gtest.h>
#include <numbers>

namespace {

/// A linear gradient across the photo, from the middle of its height.
KXSharedPtrC<__KXPreviewBugModel*> linearModel()
{
    KXSharedPtrC<__KXPreviewBugModel*> model = KXAdoptC(KXPreviewBugModelCreate());
    KXPreviewBugModelSetBugShape(model, kKXBugShapeGradient);
    KXPreviewBugModelSetBugCenterRI(model, {0.5f, 0.5f});
    KXPreviewBugModelSetVertExtentPercent(model, 0.3f);
    KXPreviewBugModelSetFeatherAmountPercent(model, 0.5f);
    return model;
}

KXSharedPtrC<__KXPreviewBugModel*> radialModel(uint32_t shape)
{
    KXSharedPtrC<__KXPreviewBugModel*> model = KXAdoptC(KXPreviewBugModelCreate());
    KXPreviewBugModelSetBugShape(model, shape);
    KXPreviewBugModelSetBugCenterRI(model, {0.5f, 0.5f});
    KXPreviewBugModelSetHorzRadiusPercent(model, 0.25f);
    KXPreviewBugModelSetVertExtentPercent(model, 0.25f);
    KXPreviewBugModelSetFeatherAmountPercent(model, 0.2f);
    return model;
}

class MaskRender : public RenderTest {
protected:
    TestStackCtrlr ctrlr;
    KXSharedPtrCpp<TestStackRoot> root = KXMakeShared<TestStackRoot>(&ctrlr);

    /// A white base, a linear gradient (or a line) that adds, a stroke that subtracts and a colour range.
    KXSharedPtrCpp<KXCoreStackMaskGroup> fourMasks(bool line = false)
    {
        KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskWhite);
        if (line) {
            auto lineMask = KXMakeShared<KXCoreStackMaskBundleLine>();
            KXLineMaskShape shape;
            shape.moveTo({ctrlr.rect.width * 0.2f, ctrlr.rect.height * 0.5f});
            shape.lineTo({ctrlr.rect.width * 0.8f, ctrlr.rect.height * 0.4f});
            shape.lineTo({ctrlr.rect.width * 0.7f, ctrlr.rect.height * 0.9f});
            shape.close();
            lineMask->setShape(shape);
            lineMask->setFeather(20);
            lineMask->setCompositeOp(kKXCoreStackMaskCompositeOpAdd);
            EXPECT_EQ(group->makeLineMask(lineMask), kKXNoError);
        } else {
            KXCoreStackMaskBundleBug* gradient = nullptr;
            EXPECT_EQ(group->makeBugMask(gradient, linearModel().get(), {}), kKXNoError);
        }
        KXCoreStackMaskBundleBrush* brush = nullptr;
        EXPECT_EQ(group->makeBrushMask(brush, true, {.compositeOp = kKXCoreStackMaskCompositeOpSubtract}), kKXNoError);
        KXCoreFilterBrushMaskParams params;
        params.paintMode = kKXCorePaintModeErase;
        const float w = ctrlr.rect.width, h = ctrlr.rect.height;
        StrokeElement element {.center = {w * 0.1f, h * 0.3f}, .innerRadius = h * 0.05f, .outerRadius = h * 0.1f};
        EXPECT_EQ(brush->beginStroke(params, element), kKXNoError);
        for (float x = 0.1f; x <= 0.9f; x += 0.02f) {
            element.center = {w * x, h * 0.3f};
            EXPECT_EQ(brush->addToStroke(element), kKXNoError);
        }
        EXPECT_EQ(brush->endStroke(), kKXNoError);
        KXCoreStackMaskBundleColorRange* range = nullptr;
        EXPECT_EQ(group->makeColorRangeMask({.compositeOp = kKXCoreStackMaskCompositeOpAdd}, range), kKXNoError);
        return group;
    }
};

} // namespace

// The masks of one adjustment render on the GPU as on the CPU, at 2 megapixels.
TEST_F(MaskRender, GradientOrLineStrokeAndColorRangeOnTheGPUEqualTheCPU)
{
    ctrlr.rect = {0, 0, 1728, 1152};
    ctrlr.photo = makeTestPicture(KXRectFToKXRectISQ(ctrlr.rect));
    for (bool line : {false, true}) {
        KXSharedPtrCpp<KXCoreStackMaskGroup> group = fourMasks(line);
        ASSERT_EQ(group->childCount(), 4);
        const KXImagePtr cpu = renderGroup(*group, ctrlr, kOnCPU, 1, "cpu");
        const KXImagePtr gpu = renderGroup(*group, ctrlr, kOnGPU, 1, "gpu");
        ASSERT_TRUE(cpu && gpu);
        // A few pixels where the colour range's falloff is steepest may differ by a little more than a level; a
        // render in tiles rounds some of them to the neighbouring half float (see the test below).
        EXPECT_TRUE(picturesMatch(cpu, gpu, 1.0f / 255, 2e-5f)) << line << " " << maxDifference(cpu, gpu);
        EXPECT_LT(maxDifference(cpu, gpu), 2.0f / 255);
        // The stroke removed what the gradient or the line and the base left along its path.
        EXPECT_LT(sampleAt(cpu, 864, 345), sampleAt(cpu, 864, 700)) << line;
        root->removeNode(group);
    }
}

// On the GPU a picture larger than a tile is drawn tile by tile; each tile draws what the whole draws, to within the
// rounding of a half float, along the tiles' edges too.
TEST_F(MaskRender, TheMasksDrawnInTilesOnTheGPUEqualTheWhole)
{
    ctrlr.rect = {0, 0, 1000, 700};
    ctrlr.photo = makeTestPicture(KXRectFToKXRectISQ(ctrlr.rect));
    const auto renderWithTiles = [&](KXCoreStackMaskGroup& group, int tileSize) {
        KXConfig::sharedInstance()->setValueInt("core_context", "context_tile_size", tileSize);
        const int before = KXCoreContext::currentFrameNumber();
        KXImagePtr pixels = renderGroup(group, ctrlr, kOnGPU, 1, "gpu");
        KXConfig::sharedInstance()->setValueInt("core_context", "context_tile_size", 0);
        return std::pair {pixels, KXCoreContext::currentFrameNumber() - before};
    };
    for (bool line : {false, true}) {
        KXSharedPtrCpp<KXCoreStackMaskGroup> group = fourMasks(line);
        const auto [whole, wholeTiles] = renderWithTiles(*group, 4096);
        const auto [tiled, tiles] = renderWithTiles(*group, 100);
        ASSERT_TRUE(whole && tiled);
        EXPECT_GE(tiles, wholeTiles + 10 * 7 - 1) << line;
        EXPECT_TRUE(picturesMatch(tiled, whole, kHalfFloatTolerance)) << line;
        root->removeNode(group);
    }
}

TEST_F(MaskRender, RadialGradientsSettleTheirInversionByVersion)
{
    struct Case {
        uint32_t shape;
        int version;
        KXCoreStackMaskCompositeOp op;
        KXCoreStackDefaultMaskType type;
        bool centreWhite;
    };
    // The radial rule, read at the centre of the gradient alone (a single-layer request): a model that isn't inverted
    // acts outside its ellipse, an inverted one inside.
    for (const Case& c :
         {Case {kKXBugShapeRadial, 2, kKXCoreStackMaskCompositeOpSubtract, kKXCoreStackDefaultMaskWhite, true},
          Case {kKXBugShapeRadial, 1, kKXCoreStackMaskCompositeOpSubtract, kKXCoreStackDefaultMaskWhite, false},
          Case {kKXBugShapeRadialInverted, 2, kKXCoreStackMaskCompositeOpSubtract, kKXCoreStackDefaultMaskWhite, false},
          Case {kKXBugShapeRadial, 2, kKXCoreStackMaskCompositeOpAdd, kKXCoreStackDefaultMaskBlack, true}}) {
        auto bug = KXMakeShared<KXCoreStackMaskBundleBug>();
        bug->setBugModel(radialModel(c.shape).get());
        CFMutableDictionaryPtr info;
        ASSERT_EQ(bug->createInfo(nullptr, info), kKXNoError);
        info->set(CFSTR("version"), c.version);
        info->set(CFSTR("composite_op"), int(c.op));
        ASSERT_EQ(bug->loadInfo(nullptr, info), kKXNoError);
        ASSERT_EQ(root->insertNodeAtIndex(bug, -1), kKXNoError);
        KXCoreStackCreateImageParams params = maskRequest();
        params.setDefaultMaskType(c.type);
        params.setSingleLayerMask(true);
        KXSharedPtrCpp<KXCoreImage> out;
        ASSERT_EQ(bug->createBrushImage(params, nullptr, out), kKXNoError);
        const KXImagePtr pixels = renderImage(out, kOnCPU, ctrlr.rect);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(sampleAt(pixels, 32, 24) > 0.5f, c.centreWhite) << c.shape << " v" << c.version;
        // The stored model keeps its shape.
        EXPECT_EQ(KXPreviewBugModelGetBugShape(bug->bugModel()), c.shape);
        root->removeNode(bug);
    }
    auto fresh = KXMakeShared<KXCoreStackMaskBundleBug>();
    EXPECT_EQ(fresh->version(), 2);
    fresh->setBugModel(radialModel(kKXBugShapeRadial).get());
    EXPECT_EQ(fresh->displayName(), "Radial Gradient");
}

TEST_F(MaskRender, GradientFollowsRotationsAndCrops)
{
    auto bug = KXMakeShared<KXCoreStackMaskBundleBug>();
    bug->setBugModel(radialModel(kKXBugShapeRadial).get());
    ASSERT_EQ(root->insertNodeAtIndex(bug, -1), kKXNoError);
    KXCoreRotateParams params;
    params.initialize(kKXCoreRotate180, {0, 0, 64, 48});
    KXPreviewBugModelSetBugCenterRI(bug->bugModel(), {0.25f, 0.75f});
    ASSERT_EQ(bug->rotate(params), kKXNoError);
    EXPECT_NEAR(KXPreviewBugModelGetRotationAngle(bug->bugModel()), std::numbers::pi_v<float>, 1e-5f);
    EXPECT_NEAR(KXPreviewBugModelGetBugCenterRI(bug->bugModel()).x, 0.75f, 1e-5f);
    EXPECT_NEAR(KXPreviewBugModelGetBugCenterRI(bug->bugModel()).y, 0.25f, 1e-5f);

    KXPreviewBugModelSetBugCenterRI(bug->bugModel(), {0.5f, 0.5f});
    KXCoreCropParams crop {.previousCropRect = {0, 0, 64, 48}, .newCropRect = {16, 0, 32, 48}};
    ctrlr.version = 0;
    ASSERT_EQ(bug->crop(crop), kKXNoError);
    EXPECT_EQ(KXPreviewBugModelGetBugCenterRI(bug->bugModel()).x, 0.5f);
    ctrlr.version = 1;
    ASSERT_EQ(bug->crop(crop), kKXNoError);
    EXPECT_FLOAT_EQ(KXPreviewBugModelGetBugCenterRI(bug->bugModel()).x, 0.5f);
    EXPECT_FLOAT_EQ(KXPreviewBugModelGetHorzRadiusPercent(bug->bugModel()), 0.5f);
}

// The line mask hands out its filter's stored outline: a point added through it is drawn at the next render.
TEST_F(MaskRender, ALineMaskIsEditedThroughItsShape)
{
    auto lineMask = KXMakeShared<KXCoreStackMaskBundleLine>();
    KXLineMaskShape& shape = lineMask->shape();
    shape.moveTo({0, 0});
    shape.lineTo({ctrlr.rect.width, 0});
    shape.lineTo({ctrlr.rect.width, ctrlr.rect.height});
    EXPECT_EQ(lineMask->lineMaskFilter()->shape().elements().size(), 3u);
    EXPECT_EQ(&lineMask->lineMaskFilter()->shape(), &shape);
}
