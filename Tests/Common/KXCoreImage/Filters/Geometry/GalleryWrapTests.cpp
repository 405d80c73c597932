/*
 * Checks the gallery wrap filters: one that grows a picture by mirrored wings around its edges,
 * and one that draws fold lines over the wrapped area. Two wings cases and one overlay case go
 * through the shared filter tests, and the tests below them read single pixels out of rendered
 * results. The wings test uses a picture whose colours encode positions, so a rendered pixel tells
 * which source pixel it was sampled from.
 */
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterGalleryWrapWings.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterGalleryWrapOverlay.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

/// A picture whose red is x / 100 and green y / 80: each pixel says where it lies.
KXImagePtr placedPicture()
{
    const KXImagePtr picture = KXImageMake({0, 0, 100, 80}, 32, 4);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            KXImageSetPixel(picture, x, y, {float(x) / 100, float(y) / 80, 0.5f, 1});
    return picture;
}

} // namespace

// The second wings case differs from the first by the stretch switch alone, so a failure in just
// one of them points at the stretched or the mirrored sampling.
INSTANTIATE_FILTER_TESTS(
    GalleryWrap,
    filterCase<KXCoreFilterGalleryWrapWings>("Wings", {{kKXGalleryWrapSize, 12.0f}},
                                             {.inertParams = {kKXGalleryWrapSoft, kKXGalleryWrapColorR}}),
    filterCase<KXCoreFilterGalleryWrapWings>("WingsStretched",
                                             {{kKXGalleryWrapSize, 12.0f}, {kKXGalleryWrapStretch, true}}),
    filterCase<KXCoreFilterGalleryWrapOverlay>("Overlay",
                                               {{kKXGalleryWrapOverlayWrappedRect, _KXRectF {37, -21, 96, 72}}}, {},
                                               [](KXCoreFilterGalleryWrapOverlay& overlay) {
                                                   // This rectangle lies 10 px inside the wrapped one
                                                   // on each side: 37 + 10 = 47, -21 + 10 = -11, 96 -
                                                   // 20 = 76 and 72 - 20 = 52. It comes through a
                                                   // setter, while the wrapped rectangle comes from the
                                                   // parameter table.
                                                   overlay.setOrignalImageRect({47, -11, 76, 52});
                                               }));

using GalleryWrap = RenderTest;

TEST_F(GalleryWrap, WingsMirrorThePicturesEdgeStripsOneToOneOrStretched)
{
    KXCoreFilterGalleryWrapWings wings;
    // Both temporaries end with this statement, so the renders below rely on the filter holding on
    // to the image and the image to its pixels.
    wings.setInputImage(KXCoreImage::imageFromKXImage(placedPicture().get()).get());
    // Until a size is set there are no wings, and the extent is the picture's own.
    EXPECT_EQ(wings.outputImage()->extent(), (_KXRectF {0, 0, 100, 80}));
    wings.setGalleryWrapSizePixels(10);
    // The wing size is given at full scale: 10 px at a scale of 0.5 makes wings of 5 px, so 100 by
    // 80 grows to 110 by 90.
    wings.setScaleFactor(0.5f);
    const KXSharedPtrCpp<KXCoreImage> wrapped = wings.outputImage();
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->extent(), (_KXRectF {-5, -5, 110, 90}));
    for (const bool stretched : {false, true}) {
        wings.setWrapStretched(stretched);
        for (const auto mode : {kOnGPU, kOnCPU}) {
            // Rendering a copy also checks that size, scale and the stretch switch come across
            // with it.
            const KXImagePtr out = renderImage(wings.makeCopy()->outputImage(), mode);
            ASSERT_TRUE(out);
            // Undoes the colour coding: red times 100 and green times 80, rounded, give the source
            // column and row.
            const auto at = [&](int x, int y) {
                const _KXVec4F p = KXImageGetPixel(out, x, y);
                return std::pair {int(std::lround(p.x * 100)), int(std::lround(p.y * 80))};
            };
            EXPECT_EQ(at(50, 40), (std::pair {50, 40}));
            // Pixel -3 (centre -2.5) mirrors to 2, or a quarter of that stretched; 102 (102.5) to 97 or 99.
            EXPECT_EQ(at(-3, 30), (std::pair {stretched ? 0 : 2, 30}));
            EXPECT_EQ(at(102, 79), (std::pair {stretched ? 99 : 97, 79}));
            // In the corner both axes mirror at once. Pixel (104, 84) has its centre 4.5 px past
            // both edges, which gives (95, 75), or 1.125 px inside them when stretched, which
            // rounds to (98, 78).
            EXPECT_EQ(at(104, 84), (std::pair {stretched ? 98 : 95, stretched ? 78 : 75}));
            EXPECT_EQ(KXImageGetPixel(out, -5, -5).w, 1);
        }
    }
    // Wider wings than the picture stay inside it.
    wings.setGalleryWrapSizePixels(500);
    // The loop ends with stretching on. A quarter of the distance would bring pixel -200 to about
    // 49.9, inside the picture, and the clamp at the far edge would go untested.
    wings.setWrapStretched(false);
    const KXImagePtr wide = renderImage(wings.outputImage(), kOnGPU);
    ASSERT_TRUE(wide);
    // The wings are now 250 px wide. Pixel -200 mirrors to 199.5, past the picture's 100 columns,
    // so it takes the last one, whose red is 0.99.
    EXPECT_NEAR(KXImageGetPixel(wide, -200, 40).x, 0.99f, 1e-3);

    KXCoreFilterGalleryWrapWings empty;
    empty.setInputImage(KXCoreImage::imageFromKXImage(KXImageMake({0, 0, 0, 0}, 16, 4).get()).get());
    // An input without area yields a null image instead of wings made from nothing.
    EXPECT_FALSE(empty.outputImage());
}

TEST_F(GalleryWrap, TheOverlayDrawsTheFoldLinesAcrossTheWrappedArea)
{
    const KXImagePtr grey = KXImageMake({-10, -10, 120, 100}, 16, 4);
    ASSERT_OK(KXImageFillColor(grey, {0.5f, 0.5f, 0.5f, 1}, 0, 3));
    KXCoreFilterGalleryWrapOverlay overlay;
    overlay.setInputImage(KXCoreImage::imageFromKXImage(grey.get()).get());
    overlay.setOrignalImageRect({0, 0, 100, 80});
    overlay.setWrappedImageRect({-10, -10, 120, 100});
    const KXImagePtr drawn = renderImage(overlay.outputImage(), kOnGPU);
    // The rows lie in the upper wing, in the picture and in the lower wing, so a fold line that
    // stopped at the picture's edge would fail at -8 or 85.
    ASSERT_TRUE(drawn);
    // The fold at x = 0 runs from the wrapped rectangle's top to its bottom: cyan on it, black just beside it.
    for (const int y : {-8, 40, 85}) {
        EXPECT_NEAR(KXImageGetPixel(drawn, 0, y).y, 1, 0.01f) << y;
        EXPECT_NEAR(KXImageGetPixel(drawn, 0, y).x, 0, 0.01f) << y;
    }
    EXPECT_NEAR(KXImageGetPixel(drawn, 1, 40).y, 0, 0.01f);
    // Away from the folds the grey input shows through unchanged.
    EXPECT_NEAR(KXImageGetPixel(drawn, 50, 40).y, 0.5f, 0.01f);
}
