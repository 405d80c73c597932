/*
 * Runs both refine brushes over a half-white mask, with the stroke either along the mask's hard
 * edge at x = 32 or wholly beside the photo. The bundles hang below a root that answers with the
 * controller, and createBrushImage() is called on them directly. The request's cache mode picks
 * the road: without caching the result is worked out live, while the build and store modes leave
 * the bundle holding pixels, which the store mode also writes to the photo settings cache. Samples
 * far to either side of the stroke show that the mask below survives there. The remaining tests
 * cover previews, single-layer requests and archives.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRefine.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRefineV2.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleSubGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Common/KXCoreEdit/Masks/MaskTestSupport.h"

#include <gtest/gtest.h>

namespace {

/// A stroke along a line of the photo at 100 %.
KXSharedPtrCpp<KXCoreFilterRadialGradientStroke> strokeAlong(_KXPointF from, _KXPointF to)
{
    auto stroke = KXMakeShared<KXCoreFilterRadialGradientStroke>();
    stroke->setStrokeMode(kKXCorePaintModePaint);
    stroke->setOpacity(1);
    // Both ends are included, which makes 21 dabs. From (32, 4) to (32, 44) they lie 2 apart,
    // closer than the inner radius of 4, so the stroke has no gaps.
    for (int i = 0; i <= 20; ++i) {
        const float t = i / 20.0f;
        stroke->addToStroke({.center = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t},
                             .innerRadius = 4,
                             .outerRadius = 8});
    }
    return stroke;
}

/// A hard half-white mask: the mask below the refine brush.
KXSharedPtrCpp<KXCoreImage> halfMask(_KXRectF photo)
{
    auto color = KXMakeShared<KXCoreFilterSpotColor>();
    color->setSingleChannelColor(1);
    // Half of the 64 wide photo puts the edge at x = 32, right under the vertical stroke that the
    // tests use.
    color->setExtent({photo.x, photo.y, photo.width / 2, photo.height});
    return color->outputImage();
}

class RefineMask : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        openPhotoSettingsCache();
        // The controller's named images come from this photo and fail without it.
        ctrlr.photo = makeTestPicture(KXRectFToKXRectISQ(ctrlr.rect));
    }

    template <class Kind = KXCoreStackMaskBundleRefineV2>
    KXSharedPtrCpp<Kind> refineWithStroke(_KXPointF from, _KXPointF to)
    {
        auto refine = KXMakeShared<Kind>();
        refine->setStrokeFilter(strokeAlong(from, to).get());
        // The bundle reaches the controller through its parent, so it has to be in the root before
        // an image is asked for.
        EXPECT_EQ(root->insertNodeAtIndex(refine, -1), kKXNoError);
        return refine;
    }

    TestStackCtrlr ctrlr;
    KXSharedPtrCpp<TestStackRoot> root = KXMakeShared<TestStackRoot>(&ctrlr);
};

} // namespace

TEST_F(RefineMask, PreviewsWithoutPixelsPassTheMaskThrough)
{
    auto refine = refineWithStroke({32, 4}, {32, 44});
    KXCoreStackCreateImageParams params = maskRequest();
    params.setPreview(true);
    const KXSharedPtrCpp<KXCoreImage> below = halfMask(ctrlr.rect);
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(refine->createBrushImage(params, below, out), kKXNoError);
    // Compared by address: the very image that came in goes out again, with no filter put around
    // it.
    EXPECT_EQ(out.get(), below.get());
}

// A stroke that lies wholly beside the photo refines nothing, on either road of either brush, instead of working on an
// empty area: refined all the same, the first brush's live road turns half of the mask on the photo white and its
// cached road a column of it, and the second brush's cache fails.
TEST_F(RefineMask, AStrokeBesideThePhotoLeavesTheMaskAlone)
{
    const auto check = [&]<class Kind>() {
        // With an outer radius of 8 the stroke begins at about x = 192, far beyond the photo's
        // right border at 64.
        auto refine = refineWithStroke<Kind>({200, 200}, {260, 240});
        const KXSharedPtrCpp<KXCoreImage> below = halfMask(ctrlr.rect);
        // None takes the live road and Build the cached one.
        for (auto mode : {kKXCoreStackCachePixelsNone, kKXCoreStackCachePixelsBuild}) {
            KXCoreStackCreateImageParams params = maskRequest();
            params.setCachePixels(mode);
            KXSharedPtrCpp<KXCoreImage> out;
            // A fatal failure returns from the lambda only, so the check of the other brush still
            // runs.
            ASSERT_EQ(refine->createBrushImage(params, below, out), kKXNoError) << mode;
            ASSERT_TRUE(out);
            const KXImagePtr pixels = renderImage(out, kOnCPU, ctrlr.rect);
            const KXImagePtr reference = renderImage(below, kOnCPU, ctrlr.rect);
            EXPECT_TRUE(picturesMatch(pixels, reference, 1e-3f)) << mode << " " << refine->classID().toStdString();
        }
    };
    // The lambda's type parameter appears in no argument and cannot be deduced, hence the explicit
    // call of its operator.
    check.template operator()<KXCoreStackMaskBundleRefine>();
    check.template operator()<KXCoreStackMaskBundleRefineV2>();
}

// The first brush refines along the whole stroke on both roads and keeps the mask below elsewhere; its cached pixels
// are stored under the request's photo ID, as the second brush's are.
TEST_F(RefineMask, TheFirstBrushRefinesAlongTheStrokeLiveAndCached)
{
    // The stroke covers x = 24 to 40 with its outer radius, so the samples at 4 and 60 lie 20
    // pixels outside it.
    auto refine = refineWithStroke<KXCoreStackMaskBundleRefine>({32, 4}, {32, 44});
    const KXSharedPtrCpp<KXCoreImage> below = halfMask(ctrlr.rect);
    for (auto mode : {kKXCoreStackCachePixelsNone, kKXCoreStackCachePixelsStore}) {
        // The second pass works on the same bundle, so each road gets its own render ID.
        KXCoreStackCreateImageParams params = maskRequest(1, mode == kKXCoreStackCachePixelsNone ? "lazy" : "cache");
        params.setCachePixels(mode);
        params.setPhotoID("first-brush-photo");
        KXSharedPtrCpp<KXCoreImage> out;
        ASSERT_EQ(refine->createBrushImage(params, below, out), kKXNoError) << mode;
        const KXImagePtr pixels = renderImage(out, kOnCPU, ctrlr.rect);
        ASSERT_TRUE(pixels) << mode;
        EXPECT_NEAR(sampleAt(pixels, 4, 24), 1, 1e-3) << mode;
        EXPECT_NEAR(sampleAt(pixels, 60, 24), 0, 1e-3) << mode;
    }
    EXPECT_TRUE(refine->hasPixels());
    ASSERT_TRUE(refine->cachedItem());
    EXPECT_TRUE(refine->cachedItem()->exists("first-brush-photo"));
    // A photo ID in the request takes the place of the model ID and is not an additional key.
    EXPECT_FALSE(refine->cachedItem()->exists(ctrlr.model));
}

// The refinement changes the mask along the stroke and nowhere else; cached pixels are stored under the request's
// photo ID and found again under the model's.
TEST_F(RefineMask, RefinesAlongTheStrokeAndCachesUnderTheRequestsPhotoID)
{
    auto refine = refineWithStroke({32, 4}, {32, 44});
    const KXSharedPtrCpp<KXCoreImage> below = halfMask(ctrlr.rect);
    const KXImagePtr reference = renderImage(below, kOnCPU, ctrlr.rect);

    // The live road comes first, while the bundle holds no pixels that could answer in its place.
    KXCoreStackCreateImageParams lazy = maskRequest(1, "lazy");
    KXSharedPtrCpp<KXCoreImage> lazyOut;
    ASSERT_EQ(refine->createBrushImage(lazy, below, lazyOut), kKXNoError);
    const KXImagePtr lazyPixels = renderImage(lazyOut, kOnCPU, ctrlr.rect);
    ASSERT_TRUE(lazyPixels);
    EXPECT_NEAR(sampleAt(lazyPixels, 4, 24), sampleAt(reference, 4, 24), 1e-3);
    EXPECT_NEAR(sampleAt(lazyPixels, 60, 24), sampleAt(reference, 60, 24), 1e-3);

    KXCoreStackCreateImageParams caching = maskRequest(1, "cache");
    caching.setCachePixels(kKXCoreStackCachePixelsStore);
    caching.setPhotoID("some-other-photo-id");
    KXSharedPtrCpp<KXCoreImage> cached;
    ASSERT_EQ(refine->createBrushImage(caching, below, cached), kKXNoError);
    EXPECT_TRUE(refine->hasPixels());
    ASSERT_TRUE(refine->cachedItem());
    EXPECT_TRUE(refine->cachedItem()->exists("some-other-photo-id"));
    EXPECT_FALSE(refine->cachedItem()->exists(ctrlr.model));
    const KXImagePtr cachedPixels = renderImage(cached, kOnCPU, ctrlr.rect);
    ASSERT_TRUE(cachedPixels);
    // These are the values of the mask below, 1 on the left and 0 on the right, so the cached road
    // must agree with the live one away from the stroke.
    EXPECT_NEAR(sampleAt(cachedPixels, 4, 24), 1, 1e-3);
    EXPECT_NEAR(sampleAt(cachedPixels, 60, 24), 0, 1e-3);

    // A new bundle of the same model, cached under the model's ID, finds the stored pixels instead of building them.
    caching.setPhotoID(ctrlr.model);
    // With its pixels dropped, the bundle has to get them again for this request, which leaves
    // them stored under the model ID as well.
    refine->setPixels(nullptr);
    ASSERT_EQ(refine->createBrushImage(caching, below, cached), kKXNoError);
    EXPECT_TRUE(refine->cachedItem()->exists(ctrlr.model));
    CFMutableDictionaryPtr info;
    ASSERT_EQ(refine->createInfo(nullptr, info), kKXNoError);
    // The new bundle knows the pixels only through what the archive says about the cached item; it
    // is given no pixels itself.
    auto again = KXMakeShared<KXCoreStackMaskBundleRefineV2>();
    ASSERT_EQ(again->loadInfo(nullptr, info), kKXNoError);
    ASSERT_EQ(root->insertNodeAtIndex(again, -1), kKXNoError);
    EXPECT_TRUE(*again == *refine);
    KXCoreStackCreateImageParams request = maskRequest(1, "again");
    // This request carries no photo ID, so the look-up goes by the model ID. That is why the
    // pixels had to be stored under it first.
    request.setCachePixels(kKXCoreStackCachePixelsBuild);
    KXSharedPtrCpp<KXCoreImage> restored;
    ASSERT_EQ(again->createBrushImage(request, below, restored), kKXNoError);
    EXPECT_TRUE(again->hasPixels());
}

TEST_F(RefineMask, RefineMasksLiveInTheRefineTool)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    KXCoreStackMaskBundleRefineV2* refine = nullptr;
    ASSERT_EQ(group->makeRefineMask(refine), kKXNoError);
    ASSERT_TRUE(refine);
    // The group wraps the new mask in a refine tool and puts that on top, so the top mask is the
    // tool and not the mask returned.
    auto* tool = dynamic_cast<KXCoreStackMaskBundleSubGroupRefine*>(group->topMask());
    ASSERT_TRUE(tool);
    EXPECT_FALSE(tool->supportedCompositeOps());
    EXPECT_FALSE(tool->supportsMaskLayerRefineOptions());
    // Changed after the mask went into the tool, so these settings reach the archive only by way
    // of the group and the tool.
    refine->setLocality(9);
    refine->setStrokeFilter(strokeAlong({10, 10}, {50, 30}).get());
    CFMutableDictionaryPtr info;
    ASSERT_EQ(group->createInfo(nullptr, info), kKXNoError);
    auto loaded = KXMakeShared<KXCoreStackMaskGroup>();
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    EXPECT_TRUE(*loaded == *group);
    CFMutableDictionaryPtr again;
    ASSERT_EQ(loaded->createInfo(nullptr, again), kKXNoError);
    EXPECT_TRUE(info->equals(*again));
}

// A mask shown alone shows the refine brush's stroke, at the request's scale.
TEST_F(RefineMask, ASingleLayerRequestShowsTheStroke)
{
    auto refine = refineWithStroke({32, 4}, {32, 44});
    KXCoreStackCreateImageParams params = maskRequest(0.5f, "single");
    params.setSingleLayerMask(true);
    const KXSharedPtrCpp<KXCoreImage> below = halfMask(ctrlr.rect);
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(refine->createBrushImage(params, below, out), kKXNoError);
    ASSERT_TRUE(out);
    const auto stroke = strokeAlong({32, 4}, {32, 44});
    // The stroke's points are in photo pixels, so the expected image needs the request's scale:
    // the dab at (32, 4) lands on (16, 2).
    stroke->setScaleFactor(0.5f);
    const KXSharedPtrCpp<KXCoreImage> expected = stroke->outputImage();
    // Rendering covers only the photo's rectangle, so a difference in extent beyond it would go
    // unseen without this check.
    EXPECT_EQ(out->extent(), expected->extent());
    const _KXRectF half = KXRectFScale(ctrlr.rect, 0.5f);
    const KXImagePtr shown = renderImage(out, kOnCPU, half);
    const KXImagePtr reference = renderImage(expected, kOnCPU, half);
    EXPECT_TRUE(picturesMatch(shown, reference, 1e-3f));
}
