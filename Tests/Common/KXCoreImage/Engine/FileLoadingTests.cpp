/*
 * Checks how files become data, streams, pixels and images, and how a stack of layers is flattened
 * into one picture. The loading tests write a small PNG into a temporary folder and read it back
 * through the different loaders, then ask for a file that isn't there. The flattening test builds
 * layers in memory and reuses one output handle from call to call, so it also shows when a call
 * must empty that handle.
 */
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXDoc.h"
#include "Tests/Support/RenderTest.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

namespace {

/// A small PNG of a red and a blue half.
QString writePicture(const QTemporaryDir& folder)
{
    // Columns 0 to 3 are red and 4 to 7 blue. The unequal sides show up swapped axes, and PNG
    // keeps the colours exactly.
    QImage picture(8, 4, QImage::Format_RGB888);
    picture.fill(Qt::red);
    for (int y = 0; y < 4; ++y) {
        for (int x = 4; x < 8; ++x)
            picture.setPixelColor(x, y, Qt::blue);
    }
    const QString path = folder.filePath("halves.png");
    EXPECT_TRUE(picture.save(path));
    return path;
}

KXLayerPtr makeLayer(_KXRect bounds, _KXVec4F color)
{
    KXLayerPtr layer = KXLayerCreateWithParams(CFSTR("layer"), kKXColorSpaceTypeRGB, 16, bounds, true);
    // The pixels start at the origin wherever the layer lies, and the layer's bounds place them.
    // Flattening has to bring the two together, and the end of the layer test checks that the
    // origins are still 0, 0 afterwards.
    const KXImagePtr image = KXImageMake({0, 0, bounds.width, bounds.height}, 16, 4);
    // A function that returns a value can't use the ASSERT form, which returns nothing.
    EXPECT_OK(KXImageFillColor(image, color, 0, 3));
    KXLayerSetImage(layer, image);
    return layer;
}

} // namespace

TEST(FileLoading, ReadsFilesWholeOrNotAtAll)
{
    QTemporaryDir folder;
    const QString path = writePicture(folder);
    KXSharedPtrC<const CFData> data;
    ASSERT_OK(KXCoreImageUtils::createDataFromResource(path, data));
    EXPECT_EQ(CFDataGetLength(data), QFileInfo(path).size());

    // The handle still holds the first file's bytes here, so the next check shows that a failed
    // read clears it rather than leaving old data behind.
    EXPECT_NE(KXCoreImageUtils::createDataFromResource(folder.filePath("missing.png"), data), kKXNoError);
    EXPECT_FALSE(data);

    KXSharedPtrC<__KXStream> stream;
    ASSERT_OK(KXCoreImageUtils::createStreamFromResource(path, stream));
    EXPECT_TRUE(stream);
}

TEST(FileLoading, OpensAPictureAsAnImage)
{
    QTemporaryDir folder;
    const KXQtPath path(writePicture(folder));
    KXSharedPtrC<__KXImage> image;
    KXSharedPtrC<__KXColorProfile> profile;
    ASSERT_OK(KXCoreImageUtils::createImageFromFile(path, true, true, image, profile));
    ASSERT_TRUE(image);
    EXPECT_EQ(KXImageGetBounds(image), (_KXRect {0, 0, 8, 4}));
    // The file has three channels of 8 bits, while the loaded picture has four of 16.
    EXPECT_EQ(KXImageGetDepth(image), 16);
    EXPECT_EQ(KXImageGetNumPlanes(image), 4);
    EXPECT_NEAR(KXImageGetPixel(image, 1, 1).x, 1, 1e-3);
    EXPECT_NEAR(KXImageGetPixel(image, 6, 1).z, 1, 1e-3);

    KXSharedPtrCpp<KXCoreImage> lazy;
    ASSERT_OK(KXCoreImageUtils::createKXCoreImageFromFile(path, false, false, lazy));
    ASSERT_TRUE(lazy);
    EXPECT_EQ(lazy->extent(), (_KXRectF {0, 0, 8, 4}));
    // As with the raw data, the image from the successful load must be gone after the failed one.
    EXPECT_NE(KXCoreImageUtils::createKXCoreImageFromFile(KXQtPath(folder.filePath("none.png")), false, false, lazy),
              kKXNoError);
    EXPECT_FALSE(lazy);

    KXQtPath pictures;
    // Only a path is asked for: the call succeeds though the test has made no such picture.
    ASSERT_OK(KXCoreImageUtils::picturePath("shot.jpg", pictures));
    EXPECT_TRUE(pictures.toString().endsWith("/shot.jpg"));
}

TEST(FileLoading, FlattensLayersWithTheirOpacitiesAndMasks)
{
    KXSharedPtrC<__KXImage> out;
    // Nothing to flatten is a success without a picture, so a caller must test the handle as well
    // as the error.
    ASSERT_OK(
        KXCoreImageUtils::createCompositePixels(std::vector<__KXLayer*> {}, {0, 0, 10, 10}, 0, false, nullptr, out));
    EXPECT_FALSE(out);

    const KXLayerPtr whole = makeLayer({0, 0, 10, 10}, {1, 0, 0, 1});
    ASSERT_OK(KXCoreImageUtils::createCompositePixels(std::vector<__KXLayer*> {whole.get()}, {0, 0, 10, 10}, 0, false,
                                                      nullptr, out));
    // One opaque layer that fills the bounds needs no blending, and its own image comes back, the
    // same object. Writing into such a result would change the layer.
    EXPECT_EQ(out.get(), KXLayerGetImage(whole));

    // A half-opaque top layer, shown only through the left half of its mask, over an opaque one.
    const KXLayerPtr part = makeLayer({4, 3, 5, 5}, {0, 0, 1, 1});
    KXLayerSetOpacity(part, 128);
    const KXMaskPtr mask = KXMaskCreate({4, 3, 5, 5}, 8);
    const KXImagePtr maskPixels = KXImageMake({0, 0, 5, 5}, 8, 1);
    // The mask's pixels have their own origin too. Columns 0 and 1 are the document's 4 and 5, so
    // the layer shows at x = 5 and is hidden at x = 8.
    ASSERT_OK(KXImageFillRect(maskPixels, {0, 0, 2, 5}, {1, 1, 1, 1}));
    KXMaskSetImage(mask, maskPixels);
    KXLayerAddMask(part, mask);
    ASSERT_OK(KXCoreImageUtils::createCompositePixels(std::vector<__KXLayer*> {whole.get(), part.get()}, {0, 0, 10, 10},
                                                      0, false, nullptr, out));
    ASSERT_TRUE(out);
    // An opacity of 128 out of 255 is 0.502, which leaves 0.498 of the red below.
    const float half = 128.0f / 255;
    const _KXVec4F mixed = KXImageGetPixel(out, 5, 5);
    EXPECT_NEAR(mixed.x, 1 - half, 4e-3);
    EXPECT_NEAR(mixed.z, half, 4e-3);
    const _KXVec4F masked = KXImageGetPixel(out, 8, 5);
    EXPECT_NEAR(masked.x, 1, 4e-3);
    EXPECT_NEAR(masked.z, 0, 4e-3);
    EXPECT_NEAR(KXImageGetPixel(out, 1, 1).x, 1, 4e-3);
    // A layer alone that doesn't cover the bounds is put over the base like any other.
    ASSERT_OK(KXCoreImageUtils::createCompositePixels(std::vector<__KXLayer*> {part.get()}, {0, 0, 10, 10}, 0, false,
                                                      nullptr, out));
    ASSERT_TRUE(out);
    EXPECT_EQ(KXImageGetBounds(out), (_KXRect {0, 0, 10, 10}));
    EXPECT_GT(KXImageGetPixel(out, 5, 5).z, 0.25f);
    EXPECT_NEAR(KXImageGetPixel(out, 8, 5).z, 0, 4e-3);
    // A layer without pixels has nothing to blend: the render of the flattened graph fails.
    const KXLayerPtr empty = KXLayerCreateWithParams(CFSTR("empty"), kKXColorSpaceTypeRGB, 16, {0, 0, 10, 10}, true);
    KXLayerSetImage(empty, nullptr);
    EXPECT_NE(KXCoreImageUtils::createCompositePixels(std::vector<__KXLayer*> {whole.get(), empty.get()},
                                                      {0, 0, 10, 10}, 0, false, nullptr, out),
              kKXNoError);
    EXPECT_FALSE(out);
    // The document's images are where they were found.
    EXPECT_EQ(KXImageGetBounds(KXLayerGetImage(part)).origin(), (_KXPoint {0, 0}));
    EXPECT_EQ(KXImageGetBounds(maskPixels).origin(), (_KXPoint {0, 0}));

    const KXDocPtr hidden
        = KXDocCreateWithParams({0, 0, 10, 10}, kKXColorSpaceTypeRGB, 16, 4, kKXDensityUnitsPerInch, 72, 72);
    // A hidden layer counts as none: the only layer is switched off, so the document gives success
    // and no picture, like the empty list.
    KXLayerSetVisible(whole, false);
    ASSERT_OK(KXDocAddLayer(hidden, whole));
    ASSERT_OK(KXCoreImageUtils::createCompositePixels(hidden.get(), 0, false, nullptr, out));
    EXPECT_FALSE(out);
}
