/*
 * Checks a filter that draws a picture it holds itself instead of taking an input, and the blob in
 * which it archives those pixels. Helpers make a blob from pixels in a chosen coding and decode
 * one back through a filter, so tests can compare a round trip or damage the bytes in between. The
 * rest covers when the held pixels and blob are kept or dropped, how scale and extent follow the
 * container, and where the CPU and GPU paths differ.
 */
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterRasterImage.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

#include <QtEndian>

#include <random>

namespace {

constexpr _KXRect kBounds {37, -21, 96, 72};

// The extent is set apart from the image; here it equals the picture's bounds, so the pixels are
// drawn one to one.
void holdPicture(KXCoreFilterRasterImage& filter)
{
    filter.setImage(makeTestPicture(kBounds, {.translucent = true}).get());
    filter.setExtent(KXRectToKXRectF(kBounds));
}

// Scale and extent have to grow together: the 96 x 72 picture at scale 2 needs an extent of 192 x
// 144 to be shown whole.
void holdPictureTwiceAsLarge(KXCoreFilterRasterImage& filter)
{
    filter.setImage(makeTestPicture(kBounds, {.planes = 3, .variant = 1}).get());
    filter.setScale(2);
    filter.setExtent(KXRectFScale(KXRectToKXRectF(kBounds), 2));
}

/// The archive of a filter that holds the pixels, coded in a mode.
CFDataPtr blobOf(const KXImagePtr& pixels, KXCoreFilterRasterImageData::CompressionMode mode)
{
    KXCoreFilterRasterImage filter;
    filter.setImage(pixels);
    filter.setCompressionMode(mode);
    CFMutableDictionaryPtr info;
    EXPECT_OK(filter.createInfo(info));
    // Retained because the dictionary that holds the data goes away with this function.
    return CFDataPtr::retain(info->get<CFDataRef>(kKXRasterImageData));
}

KXImagePtr noisePicture(_KXRect bounds)
{
    const KXImagePtr pixels = KXImageMake(bounds, 8, 3);
    // The fixed seed gives the same noise on each run, so two calls with equal bounds yield equal
    // pictures.
    std::mt19937 random(5);
    for (int y = bounds.y; y < bounds.bottom(); ++y) {
        for (int x = bounds.x; x < bounds.right(); ++x)
            KXImageSetPixel(pixels, x, y, {float(random() % 256) / 255, float(random() % 256) / 255, 0.5f, 1});
    }
    return pixels;
}

/// What the filter decodes from a blob, or null.
__KXImage* decoded(KXCoreFilterRasterImage& filter, CFDataRef blob)
{
    filter.setData(blob);
    return filter.image();
}

} // namespace

INSTANTIATE_FILTER_TESTS(RasterImage,
                         filterCase<KXCoreFilterRasterImage>("HeldPicture", {}, {.inputs = 0}, holdPicture),
                         filterCase<KXCoreFilterRasterImage>("TwiceAsLarge", {},
                                                             {.inputs = 0, .tolerance = 0.01f, .margin = 2},
                                                             holdPictureTwiceAsLarge));

TEST(RasterImage, ArchivesItsPixelsInEachCoding)
{
    const KXImagePtr pixels = makeTestPicture({-3, 4, 61, 17}, {.depth = 16, .planes = 4, .translucent = true});
    for (const auto mode : {KXCoreFilterRasterImageData::kCompressionNone, KXCoreFilterRasterImageData::kCompressionRLE,
                            KXCoreFilterRasterImageData::kCompressionLZW}) {
        const CFDataPtr blob = blobOf(pixels, mode);
        ASSERT_TRUE(blob);
        // The blob begins with its coding as a 32-bit little-endian number.
        EXPECT_EQ(qFromLittleEndian<uint32_t>(blob->bytes()), uint32_t(mode));
        // A raw blob is a 40-byte header and the tightly packed pixels: 61 * 17 pixels of 4 planes
        // at 2 bytes make 8296, so 8336 in all.
        if (mode == KXCoreFilterRasterImageData::kCompressionNone)
            EXPECT_EQ(size_t(blob->length()), 40 + size_t(61 * 17 * 4 * 2));

        KXCoreFilterRasterImage reloaded;
        // Set to a fixed coding first, so that for the other two the mode found after loading must
        // come from the blob.
        reloaded.setCompressionMode(KXCoreFilterRasterImageData::kCompressionNone);
        const CFMutableDictionaryPtr archive = CFDictionary::make({{kKXRasterImageData, blob}});
        ASSERT_OK(reloaded.loadInfo(archive));
        ASSERT_TRUE(reloaded.image());
        EXPECT_EQ(reloaded.compressionMode(), mode);
        EXPECT_TRUE(picturesMatch(reloaded.image(), pixels));
    }
}

// Coding noise takes more room than the bytes, which must not overwrite what is still to be coded.
TEST(RasterImage, RunLengthCodingOfNoiseRoundTrips)
{
    // Neighbouring pixels seldom repeat in noise, which leaves a run-length coder almost nothing
    // to merge.
    const KXImagePtr noise = noisePicture({0, 0, 300, 200});
    KXCoreFilterRasterImage filter;
    const CFDataPtr blob = blobOf(noise, KXCoreFilterRasterImageData::kCompressionRLE);
    ASSERT_TRUE(decoded(filter, blob));
    EXPECT_TRUE(picturesMatch(filter.image(), noise));
}

TEST(RasterImage, RefusesBlobsWhoseHeadersDontFit)
{
    const CFDataPtr good = blobOf(noisePicture({0, 0, 20, 10}), KXCoreFilterRasterImageData::kCompressionRLE);
    // Each case changes bytes of its own, as the good blob must still decode at the end.
    const auto changed = [&](const std::function<void(QByteArray&)>& change) {
        QByteArray bytes = good->toQByteArray();
        change(bytes);
        return CFDataPtr(CFData::make(bytes));
    };
    // The offsets used below are those of the header's fields: coding at 0, width at 12, height at
    // 16 and depth at 20.
    const auto setInt = [](QByteArray& bytes, int offset, int32_t value) {
        qToLittleEndian(value, reinterpret_cast<uint8_t*>(bytes.data()) + offset);
    };
    // Each entry breaks one thing in an otherwise valid blob of 20 x 10 pixels. The raw case only
    // rewrites the coding to 0, so the run-length payload is then measured as plain pixels, and
    // the oversized case claims 2^40 pixels.
    const std::vector<std::pair<const char*, CFDataPtr>> bad {
        {"shorter than its header", CFData::make(good->bytes(), 20)},
        {"an unknown coding", changed([&](QByteArray& b) { setInt(b, 0, 7); })},
        {"raw of the wrong length", changed([&](QByteArray& b) { setInt(b, 0, 0); })},
        {"a negative width", changed([&](QByteArray& b) { setInt(b, 12, -20); })},
        {"a size that no payload can give", changed([&](QByteArray& b) {
             setInt(b, 12, 1 << 20);
             setInt(b, 16, 1 << 20);
         })},
        {"a cut payload", changed([&](QByteArray& b) { b.chop(5); })},
        {"an unknown depth", changed([&](QByteArray& b) { setInt(b, 20, 12); })},
    };
    // Pixels that can't be read are no success on the CPU either, rather than a black picture.
    const KXImagePtr destination = KXImageMake({0, 0, 20, 10}, 16, 4);
    for (const auto& [what, blob] : bad) {
        KXCoreFilterRasterImage filter;
        EXPECT_FALSE(decoded(filter, blob)) << what;
        // A refused blob is still held as the filter's data; only the picture is missing.
        EXPECT_EQ(filter.data(), blob.get()) << what;
        filter.setExtent({0, 0, 20, 10});
        // Filled with a half-transparent grey beforehand, so the check after the failed call shows
        // that the destination was left untouched.
        ASSERT_OK(KXImageFillColor(destination, {0.5f, 0.5f, 0.5f, 0.5f}, 0, 3));
        EXPECT_EQ(filter.applyToCPUImage(destination, {0, 0, 20, 10}, nullptr), kKXErrNoObject) << what;
        EXPECT_NEAR(KXImageGetPixel(destination, 3, 3).w, 0.5f, 1e-3f) << what;
    }
    // The unchanged blob decodes, which ties the refusals above to the changes made.
    KXCoreFilterRasterImage filter;
    EXPECT_TRUE(decoded(filter, good));
}

TEST(RasterImage, KeepsWhatItHoldsUntilItChanges)
{
    KXCoreFilterRasterImage filter;
    CFMutableDictionaryPtr info;
    ASSERT_OK(filter.createInfo(info));
    EXPECT_FALSE(info->contains(kKXRasterImageData));

    const KXImagePtr pixels = noisePicture({0, 0, 8, 8});
    filter.setImage(pixels);
    // An archive without pixel data leaves the held picture in place, down to the same pointer.
    ASSERT_OK(filter.loadInfo(CFDictionary::make().get()));
    EXPECT_EQ(filter.image(), pixels.get());

    const CFDataPtr rle = blobOf(pixels, KXCoreFilterRasterImageData::kCompressionRLE);
    filter.setData(rle);
    // Choosing another coding does not recode a blob already held: the archive gets the very same
    // data object.
    filter.setCompressionMode(KXCoreFilterRasterImageData::kCompressionLZW);
    ASSERT_OK(filter.createInfo(info));
    EXPECT_EQ(info->get<CFDataRef>(kKXRasterImageData), rle.get());
    // Setting the picture the filter already holds counts as no change, so the blob survives.
    filter.setImage(filter.image());
    EXPECT_EQ(filter.data(), rle.get());

    // setScale sets both directions, while setScaleH then changes the horizontal one and leaves
    // the vertical at 2.
    filter.setScale(2);
    EXPECT_EQ(filter.scaleH(), 2);
    filter.setScaleH(0.5f);
    EXPECT_EQ(filter.scaleH(), 0.5f);
    EXPECT_EQ(filter.scaleV(), 2);

    // The dictionary from the last createInfo is enough to build a working filter by its class
    // name. The cast is valid because that name asks for this class.
    KXSharedPtrCpp<KXCoreFilter> made;
    ASSERT_OK(KXCoreFilterMgr::sharedInstance()->createFilterWithParams(CFSTR("KXCoreFilterRasterImage"), info, made));
    ASSERT_TRUE(static_cast<KXCoreFilterRasterImage&>(*made).image());
}

TEST_F(RenderTest, RasterImageLeavesBlackOnTheCPUWhereItsPixelsDontReach)
{
    KXCoreFilterRasterImage filter;
    filter.setImage(makeTestPicture({0, 0, 10, 10}).get());
    // The extent is twice as wide as the 10 x 10 picture, so x from 10 to 19 has no pixels behind
    // it. There the CPU path gives opaque pixels and the GPU path transparent ones, while both
    // agree at (5, 5), inside the picture.
    filter.setExtent({0, 0, 20, 10});
    const KXSharedPtrCpp<KXCoreImage> image = filter.outputImage();
    const KXImagePtr cpu = renderImage(image, kOnCPU);
    const KXImagePtr gpu = renderImage(image, kOnGPU);
    ASSERT_TRUE(cpu && gpu);
    EXPECT_EQ(KXImageGetPixel(cpu, 15, 5).w, 1);
    EXPECT_EQ(KXImageGetPixel(gpu, 15, 5).w, 0);
    EXPECT_NEAR(KXImageGetPixel(cpu, 5, 5).x, KXImageGetPixel(gpu, 5, 5).x, 2e-3f);
}

TEST(RasterImage, TurnsWithItsContainerAndFollowsItsSize)
{
    KXCoreFilterRasterImage filter;
    const KXImagePtr pixels = noisePicture({0, 0, 40, 10});
    filter.setImage(pixels);
    filter.setExtent({0, 0, 40, 10});
    CFMutableDictionaryPtr info;
    // Archiving first makes the filter hold a blob, without which the later check that the
    // rotation drops it would prove nothing.
    ASSERT_OK(filter.createInfo(info));

    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CW, {0, 0, 40, 10});
    ASSERT_OK(filter.rotate(turn));
    ASSERT_TRUE(filter.image());
    EXPECT_EQ(KXImageGetBounds(filter.image()), (_KXRect {0, 0, 10, 40}));
    EXPECT_EQ(filter.extent(), KXRectFMake(0, 0, 10, 40));
    EXPECT_FALSE(filter.data()) << "the old blob is dropped";
    // The pixel at the top left is now at the top right.
    EXPECT_EQ(KXImageGetPixel(filter.image(), 9, 0).x, KXImageGetPixel(pixels, 0, 0).x);

    // The container doubles in both directions, from 10 x 40 to 20 x 80, so the scale goes from 1
    // to 2 and the extent grows by the same factor.
    ASSERT_OK(filter.containerRectChanged({0, 0, 10, 40}, {0, 0, 20, 80}));
    EXPECT_EQ(filter.scale(), 2);
    EXPECT_EQ(filter.extent(), KXRectFMake(0, 0, 20, 80));
}
