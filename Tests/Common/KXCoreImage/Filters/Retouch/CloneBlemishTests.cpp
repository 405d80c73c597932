#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterClone.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterExposure.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

KXSharedPtrCpp<KXCoreImage> lazy(const KXImagePtr& pixels)
{
    return KXCoreImage::imageFromKXImage(pixels.get());
}

/// A mask of the test picture's 64 by 48 that is whole in a square of the side at (30, 20) and empty elsewhere.
KXImagePtr squareMask(int side)
{
    const KXImagePtr mask = KXImageMake({0, 0, 64, 48}, 8, 1);
    KXImageFill(mask.get(), 0);
    KXImageFillRect(mask.get(), {30, 20, side, side}, {1, 1, 1, 1});
    return mask;
}

/// A soft disc in the middle of the input's extent.
template <class Filter>
void prepareMask(Filter& filter)
{
    const _KXRect bounds = KXRectFToKXRectISQ(filter.inputImage()->extent());
    const KXImagePtr mask = KXImageMake(bounds, 8, 1);
    const float cx = bounds.x + bounds.width * 0.5f;
    const float cy = bounds.y + bounds.height * 0.5f;
    for (int y = bounds.y; y < bounds.bottom(); ++y)
        for (int x = bounds.x; x < bounds.right(); ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            const float v = std::clamp((18 - d) / 6, 0.0f, 1.0f);
            KXImageSetPixel(mask, x, y, {v, v, v, v});
        }
    filter.setMaskImage(lazy(mask).get());
}

} // namespace

INSTANTIATE_FILTER_TESTS(Retouch,
                         filterCase<KXCoreFilterClone>("Clone", {{kKXCloneFilterOffset, _KXPointF {-20, 5}}},
                                                       {.gpu = false}, prepareMask<KXCoreFilterClone>),
                         filterCase<KXCoreFilterBlemish>("Blemish", {{kKXBlemishFilterTextureSize, 12}}, {.gpu = false},
                                                         prepareMask<KXCoreFilterBlemish>));

TEST(CloneFilter, TheOffsetFollowsTheContainerAndTransforms)
{
    KXCoreFilterClone clone;
    clone.setOffset({40, 10});
    clone.containerRectChanged({0, 0, 1000, 500}, {0, 0, 500, 500});
    EXPECT_EQ(clone.offset().x, 20.0f);
    EXPECT_EQ(clone.offset().y, 10.0f);
    QMatrix4x4 move;
    move.translate(5, -3);
    ASSERT_OK(clone.applyTransform(move));
    EXPECT_EQ(clone.offset().x, 25.0f);
    EXPECT_EQ(clone.offset().y, 7.0f);
    EXPECT_EQ(clone.description().rfind("CLONE filter<", 0), 0u);
    EXPECT_EQ(KXCoreFilterBlemish().description().rfind("BLEMISH filter<", 0), 0u);
}

using CloneRender = RenderTest;

TEST_F(CloneRender, CopiesThePixelsFromTheOffsetUnderTheMask)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 64, 48}, {.depth = 8, .planes = 4});
    const KXImagePtr mask = squareMask(8);
    KXCoreFilterClone clone;
    clone.setInputImage(lazy(picture).get());
    clone.setMaskImage(lazy(mask).get());
    clone.setOffset({-20, 4});
    const KXImagePtr out = renderImage(clone.outputImage(), kOnCPU);
    ASSERT_TRUE(out);
    EXPECT_EQ(KXImageGetPixel(out, 33, 22).x, KXImageGetPixel(picture, 13, 26).x);
    EXPECT_EQ(KXImageGetPixel(out, 5, 5).y, KXImageGetPixel(picture, 5, 5).y);
}

// Drawn in tiles over a picture that an earlier filter makes, the clone and the blemish brush still reach the pixels
// they copy from beyond the tile, so the tiles make the same picture as the whole.
TEST_F(CloneRender, TilesOverAnEarlierFilterEqualTheWhole)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 64, 48}, {.depth = 8, .planes = 4});
    const KXImagePtr mask = squareMask(12);
    KXCoreFilterExposure earlier;
    earlier.setInputImage(lazy(picture).get());
    earlier.setAmount(0.3f);
    const KXSharedPtrCpp<KXCoreImage> brighter = earlier.outputImage();
    KXCoreFilterClone clone;
    clone.setInputImage(brighter.get());
    clone.setMaskImage(lazy(mask).get());
    clone.setOffset({-24, 6});
    KXCoreFilterBlemish blemish;
    blemish.setInputImage(brighter.get());
    blemish.setMaskImage(lazy(mask).get());
    blemish.setTextureSize(12);
    for (KXCoreFilter* filter : {static_cast<KXCoreFilter*>(&clone), static_cast<KXCoreFilter*>(&blemish)}) {
        SCOPED_TRACE(filter->name());
        const KXImagePtr whole = renderImage(filter->outputImage(), kOnCPU);
        ASSERT_TRUE(whole);
        EXPECT_TRUE(picturesMatch(renderInTiles(filter->outputImage(), kOnCPU, {9, 7}).get(), whole, 1.0f / 255));
    }
}

// A blemish filter drawn before its settings are given brushes at its declared size and opacity, where a texture of
// no size would fail the brush.
TEST_F(CloneRender, AFreshBlemishBrushesAtItsDeclaredSettings)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 64, 48}, {.depth = 8, .planes = 4});
    const KXImagePtr mask = squareMask(8);
    KXCoreFilterBlemish fresh;
    EXPECT_EQ(fresh.textureSize(), 10);
    fresh.setInputImage(lazy(picture).get());
    fresh.setMaskImage(lazy(mask).get());
    const KXImagePtr brushed = renderImage(fresh.outputImage(), kOnCPU);
    ASSERT_TRUE(brushed);
    KXCoreFilterBlemish given;
    given.setInputImage(lazy(picture).get());
    given.setMaskImage(lazy(mask).get());
    given.setTextureSize(10);
    given.setOpacity(1);
    const KXImagePtr expected = renderImage(given.outputImage(), kOnCPU);
    ASSERT_TRUE(expected);
    EXPECT_TRUE(picturesMatch(brushed.get(), expected, 0));
}
