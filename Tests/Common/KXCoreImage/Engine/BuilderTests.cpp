/*
 * Checks a builder that strings filters together, each call working towards one latest image, and
 * a set of helpers that derive an image or pixels from a given one. The builder hands out bare
 * pointers to its latest image, so the tests retain an image that must outlive the next call.
 * Structure is checked through extents and root filters, and pixels by passing a finished chain to
 * `renderImage`, in some tests on both the CPU and the GPU. The helpers return a status and
 * deliver their result through an output argument, so their tests look at both, including what a
 * failure leaves in that argument.
 */
#include "Common/KXCoreImage/Engine/KXCoreImageBuilder.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterAffineTransform.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterShape.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSourceOver.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreFilterTextDecal.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/RenderTest.h"

namespace {

// Both sides are even, so halving gives whole numbers: a scaled copy is 32 x 24, and the step in
// the sharpening test falls exactly between columns 31 and 32.
constexpr _KXRect kBounds {0, 0, 64, 48};

KXSharedPtrCpp<KXCoreImage> opaquePicture()
{
    return makeTestImage(kBounds);
}

} // namespace

using ImageBuilder = RenderTest;

// The order of the calls matters: every expected extent follows from the one before it.
TEST_F(ImageBuilder, ChainsGeometryOntoTheLatestImage)
{
    // The temporary picture's own reference ends with this statement, so everything below relies
    // on the builder holding the image itself.
    KXCoreImageBuilder builder(opaquePicture().get());
    QMatrix4x4 shift;
    shift.translate(10, 5);
    ASSERT_TRUE(builder.affineTransform(shift, false, true));
    EXPECT_EQ(builder.latestImage()->extent(), (_KXRectF {10, 5, 64, 48}));
    EXPECT_EQ(builder.latestImage()->rootFilter()->name(), "AffineTransformRAPM");

    // The extent stays at 10, 5 after this call, so the same matrix given again does not add up to
    // an offset of 20, 10.
    ASSERT_TRUE(builder.affineTransformClampToBorderTransparent(shift, true, false));
    EXPECT_EQ(builder.latestImage()->extent(), (_KXRectF {10, 5, 64, 48}));
    EXPECT_EQ(builder.latestImage()->rootFilter()->samplerAddressMode(), KXGPUSamplerDesc::AddressMode::ClampToBorder);

    // The image covers columns 10 to 74 and rows 5 to 53, so the crop lies wholly inside it and
    // the result is exactly the crop's rectangle.
    ASSERT_TRUE(builder.crop({20, 10, 30, 20}));
    EXPECT_EQ(builder.latestImage()->extent(), (_KXRectF {20, 10, 30, 20}));
    // Scaling moves the origin as well as the size: 20, 10, 30, 20 becomes 10, 5, 15, 10.
    ASSERT_TRUE(builder.scale(0.5f, true));
    EXPECT_EQ(builder.latestImage()->extent(), (_KXRectF {10, 5, 15, 10}));
    EXPECT_EQ(builder.latestImage()->rootFilter()->outputImageDesc().depth(), 16);
    // From here on the steps are only required to give an image; the render at the end shows that
    // the whole chain can be drawn.
    ASSERT_TRUE(builder.rotate(90));
    ASSERT_TRUE(builder.transform(shift, false, false));
    ASSERT_TRUE(builder.alphaPremultiply(false));
    ASSERT_TRUE(builder.setAlphaToOne());
    EXPECT_TRUE(renderImage(KXRetain(builder.latestImage()), kOnCPU));
}

TEST_F(ImageBuilder, DrawsShapesAndPointsOverTheLatestImage)
{
    const KXSharedPtrCpp<KXCoreImage> picture = opaquePicture();
    KXCoreImageBuilder builder(picture.get());
    // Retained because the next call makes another image the latest one, and `first` is still read
    // after that.
    const KXSharedPtrCpp<KXCoreImage> first = KXRetain(builder.fillRect({4, 4, 10, 10}, {1, 0, 0, 1}));
    const KXSharedPtrCpp<KXCoreImage> second = KXRetain(builder.strokeRect({30, 20, 20, 20}, {0, 0, 1, 1}, 2));
    ASSERT_TRUE(first && second);
    // One rectangle filter made both, and each image kept its own copy of it.
    EXPECT_EQ(first->rootFilter()->paramKXRectF(kKXRectangleRect), (_KXRectF {4, 4, 10, 10}));
    EXPECT_EQ(second->rootFilter()->paramKXRectF(kKXRectangleRect), (_KXRectF {30, 20, 20, 20}));
    ASSERT_TRUE(builder.fillEllipse({40, 2, 12, 8}, {0, 1, 0, 1}));
    ASSERT_TRUE(builder.strokeEllipse({2, 30, 12, 8}, {0, 1, 1, 1}, 1.5f));

    const std::vector<_KXPointF> points {{50, 40}, {55, 42}};
    ASSERT_TRUE(builder.setPointSet(&points, {1, 1, 0, 1}, 3, QMatrix4x4()));
    // The points are drawn by a filter of their own and then laid over the picture, so the root is
    // the compositing filter and not the one that draws points.
    EXPECT_TRUE(dynamic_cast<const KXCoreFilterSourceOver*>(builder.latestImage()->rootFilter()));

    // The picture without any shapes, as the reference for a pixel that no shape may change.
    const KXImagePtr expectedOutside = renderImage(picture, kOnCPU);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(KXRetain(builder.latestImage()), path);
        ASSERT_TRUE(result);
        // Pixel 8, 8 lies inside the filled rectangle, which covers 4 to 14 both ways. Its red is
        // opaque, so nothing of the picture may remain.
        const _KXVec4F red = KXImageGetPixel(result, 8, 8);
        EXPECT_NEAR(red.x, 1, 2e-3);
        EXPECT_NEAR(red.y, 0, 2e-3);
        // Pixel 20, 40 is clear of every shape: the stroked ellipse ends near column 15 and the
        // stroked rectangle begins near column 29.
        const _KXVec4F untouched = KXImageGetPixel(result, 20, 40);
        EXPECT_NEAR(untouched.x, KXImageGetPixel(expectedOutside, 20, 40).x, 2e-3);
    }
}

TEST_F(ImageBuilder, BlendsAndFillsWithoutALatestImageAndRefusesWhatIsntThere)
{
    KXCoreImageBuilder builder;
    EXPECT_FALSE(builder.latestImage());
    // Retained since the blends below take it as an input after it has stopped being the latest
    // image.
    const KXSharedPtrCpp<KXCoreImage> spot = KXRetain(builder.spotColor({0.2f, 0.4f, 0.6f, 1}, {0, 0, 64, 48}));
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->extent(), (_KXRectF {0, 0, 64, 48}));
    // Both inputs are passed in, so a blend doesn't depend on what the latest image happens to be.
    ASSERT_TRUE(builder.blend(opaquePicture().get(), spot.get(), nullptr, kKXBlendModeMultiply, 0.5f));
    ASSERT_TRUE(builder.blendCustomBorderColor(opaquePicture().get(), spot.get(), kKXBlendModeNormal, 1, {1, 0, 1, 1}));
    ASSERT_TRUE(builder.blendCheckerBoard({0, 0, 64, 48}, true));

    // The sharpening filters work at the builder's scale.
    builder.setScaleFactor(0.5f);
    // A bare pointer is enough here, as it is only compared by address to see that a new image
    // took its place.
    KXCoreImage* before = builder.latestImage();
    EXPECT_TRUE(builder.unsharpMask(1, 1.5f, 4));
    EXPECT_NE(builder.latestImage(), before);
    EXPECT_EQ(builder.latestImage()->rootFilter()->scaleFactor(), 0.5f);
    before = builder.latestImage();
    EXPECT_TRUE(builder.sharpenProgressive(1, 0.5f, 0.5f));
    EXPECT_NE(builder.latestImage(), before);
    EXPECT_EQ(builder.latestImage()->rootFilter()->scaleFactor(), 0.5f);
    before = builder.latestImage();
    EXPECT_TRUE(builder.setText({0, 0}, {8, 14}, "text", {1, 1, 1, 1}));
    EXPECT_NE(builder.latestImage(), before);
    // No text at all draws an empty decal, where reading it would read through a null pointer.
    ASSERT_TRUE(builder.setText({0, 0}, {8, 14}, nullptr, {1, 1, 1, 1}));
    const auto* decal = dynamic_cast<const KXCoreFilterTextDecal*>(builder.latestImage()->rootFilter());
    ASSERT_TRUE(decal);
    EXPECT_EQ(decal->text(), "");

    // Without a latest image an operation that takes one still gives its filter's image, over an empty input.
    KXCoreImageBuilder empty;
    const KXCoreImage* filled = empty.fillRect({0, 0, 8, 8}, {1, 0, 0, 1});
    ASSERT_TRUE(filled && filled->hasFilterChain());
    EXPECT_FALSE(filled->rootFilter()->inputImage());
}

using DerivedImages = RenderTest;

TEST_F(DerivedImages, ShowATranslucentImageOverACheckerboardAndScaleIt)
{
    const KXImagePtr clear = KXImageMake(kBounds, 16, 4);
    KXSharedPtrCpp<KXCoreImage> backed;
    ASSERT_OK(KXCoreImageUtils::createImageWithCheckerBoard({0, 0, 64, 48}, KXCoreImage::imageFromKXImage(clear).get(),
                                                            backed));
    ASSERT_TRUE(backed);
    const KXImagePtr pixels = renderImage(backed, kOnCPU);
    ASSERT_TRUE(pixels);
    EXPECT_NEAR(KXImageGetPixel(pixels, 1, 1).w, 1, 1e-3); // The opaque backdrop shows through.

    KXSharedPtrCpp<KXCoreImage> half;
    ASSERT_OK(KXCoreImageUtils::createScaledImage(opaquePicture().get(), 0.5f, half));
    EXPECT_EQ(half->extent(), (_KXRectF {0, 0, 32, 24}));
}

TEST_F(DerivedImages, ConvertThroughAColourCube)
{
    const KXSharedPtrCpp<KXCoreImage> picture = opaquePicture();
    // Starts out holding the picture, so that a failed call can be seen to leave its output
    // argument alone.
    KXSharedPtrCpp<KXCoreImage> untouched = picture;
    EXPECT_EQ(KXCoreImageUtils::createImageWithColorProfile(picture.get(), nullptr, untouched), kKXErrBadParam);
    EXPECT_EQ(untouched, picture);
    // A valid profile for which no colour cube has been made, which is a different failure from
    // having no profile.
    const KXColorProfilePtr bare = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    EXPECT_EQ(KXCoreImageUtils::createImageWithColorProfile(picture.get(), bare, untouched), kKXErrNoObject);

    const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    const KXColorProfilePtr display = KXColorProfileCreateDeviceNamed(kKXColorProfileDisplayNameSRGB);
    // The cube has to be made on the profile before the conversion; `bare`, which had none, was
    // refused with `kKXErrNoObject`.
    ASSERT_OK(KXColorProfileCreateRGBColorCube4(working, display, kKXRenderingIntentRelativeColorimetric));
    KXSharedPtrCpp<KXCoreImage> converted;
    ASSERT_OK(KXCoreImageUtils::createImageWithColorProfile(picture.get(), working, converted));
    const KXImagePtr source = renderImage(picture, kOnCPU);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(converted, path);
        ASSERT_TRUE(result);
        for (const auto& [x, y] : {std::pair {5, 5}, {30, 20}, {60, 40}}) {
            const _KXVec4F in = KXImageGetPixel(source, x, y);
            _KXVec3F expected {in.x, in.y, in.z};
            // Converts `expected` in place, directly between the profiles, which gives a reference
            // that doesn't pass through the cube. The tolerance of 0.01 leaves room for the cube's
            // interpolation.
            ASSERT_OK(KXColorProfileConvertColorKXVec3F(working, display, expected));
            const _KXVec4F out = KXImageGetPixel(result, x, y);
            EXPECT_NEAR(out.x, expected.x, 0.01) << x << ',' << y;
            EXPECT_NEAR(out.y, expected.y, 0.01) << x << ',' << y;
            EXPECT_NEAR(out.z, expected.z, 0.01) << x << ',' << y;
        }
    }
}

// Uses no `RenderTest` fixture, unlike the other tests here: the helper takes pixels and gives
// pixels.
TEST(DerivedImagesWithoutEngine, SharpenedProxiesOvershootAnEdge)
{
    // A step from a quarter to three quarters: sharpening darkens its dark side and brightens its bright side.
    const KXImagePtr source = KXImageMake(kBounds, 8, 3);
    for (int y = 0; y < kBounds.height; ++y)
        for (int x = 0; x < kBounds.width; ++x) {
            const float level = x < kBounds.width / 2 ? 0.25f : 0.75f;
            KXImageSetPixel(source, x, y, {level, level, level, 1});
        }
    KXImagePtr out;
    ASSERT_OK(KXCoreImageUtils::CreateSharpenedProxyPixels(source, 1, false, out.out()));
    ASSERT_TRUE(out);
    EXPECT_EQ(KXImageGetBounds(out), kBounds);
    const int edge = kBounds.width / 2;
    // Columns 31 and 32 are the last dark and the first bright one. The bounds are strict, so a
    // result that merely keeps the two levels is not enough.
    EXPECT_LT(KXImageGetPixel(out, edge - 1, 20).x, 0.25f);
    EXPECT_GT(KXImageGetPixel(out, edge, 20).x, 0.75f);
    // Column 2 is 30 columns from the step, where the picture is flat and must keep its level. The
    // margin is one and a half 8-bit steps, as 0.25 x 255 = 63.75 has no exact 8-bit value.
    EXPECT_NEAR(KXImageGetPixel(out, 2, 20).x, 0.25f, 1.5f / 255);

    // No picture is a failure, with nothing made.
    EXPECT_NE(KXCoreImageUtils::CreateSharpenedProxyPixels(nullptr, 1, false, out.out()), kKXNoError);
    // `out` held the sharpened picture from the first call, so finding it empty shows that no
    // stale result survives a failure.
    EXPECT_FALSE(out);
}

// An input of which the drawn region needs nothing is given one pixel far from everything: one of its whole extent
// could be larger than memory, where a document is large and the part drawn small.
TEST_F(DerivedImages, AnInputThatNothingNeedsCostsOnePixel)
{
    KXCoreFilterSpotColor far;
    // That is 160 billion pixels, far more than could be allocated, and none of them is near the 8
    // x 8 region drawn below.
    far.setExtent({1000000, 1000000, 400000, 400000});
    const KXSharedPtrCpp<KXCoreImage> background = far.outputImage();
    KXCoreFilterSourceOver over;
    const KXSharedPtrCpp<KXCoreImage> picture = makeTestImage({0, 0, 8, 8});
    over.setInputImageBelow(background.get());
    over.setInputImageAbove(picture.get());
    // The region is given explicitly so that the render asks for the small picture's corner and
    // not for the far background as well.
    const KXImagePtr drawn = renderImage(over.outputImage(), kOnCPU, {0, 0, 8, 8});
    ASSERT_TRUE(drawn);
    EXPECT_EQ(KXImageGetBounds(drawn), (_KXRect {0, 0, 8, 8}));
}
