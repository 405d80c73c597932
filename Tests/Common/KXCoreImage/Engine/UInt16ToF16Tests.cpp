/*
 * Tests the filter that multiplies unsigned 16-bit integers by a conversion factor and places the
 * result at a given extent. integerImage wraps raw values as an undrawn image, which the tests
 * feed to the filter along with an extent and a conversion. The cases cover noise through the
 * shared filter tests, known values on the GPU and the CPU, the defaults around a reset, and CPU
 * inputs that hold too little data or no integers.
 */
#include "Common/KXCoreImage/Engine/KXCoreFilterUInt16ToF16.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

#include <random>

namespace {

/// A lazy image of unsigned 16-bit integers, `planes` to a texel, `width` texels to a row.
KXSharedPtrCpp<KXCoreImage> integerImage(const std::vector<uint16_t>& values, int width, int planes)
{
    KXCoreImageDesc desc;
    // One plane selects the single-channel format; another count is taken as four channels, so
    // callers pass 1 or 4.
    const KXGPUFormat format = planes == 1 ? KXGPUFormat::R16_UINT : KXGPUFormat::R16G16B16A16_UINT;
    desc.setPixelFormat(format);
    desc.setStorageFormat(format);
    // Derived by integer division: 8 values at width 2 with 4 planes make 1 row. Values that don't
    // fill a row aren't counted.
    const int height = int(values.size()) / (width * planes);
    desc.setDataSize({width, height, 1});
    desc.setData(CFData::make(values.data(), values.size() * sizeof(uint16_t)).get());
    return KXCoreImage::imageFromDesc(&desc);
}

/// Every integer value, at the size and origin of the other filters' test pictures.
void setNoise(KXCoreFilterUInt16ToF16& filter)
{
    const _KXRect bounds = FilterTestOptions().bounds;
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(5);
    std::vector<uint16_t> values(size_t(bounds.width) * bounds.height * 4);
    for (uint16_t& value : values)
        value = uint16_t(random());
    // The 4 must agree with the factor that sized values above, or the derived height would no
    // longer be that of bounds.
    filter.setInputImage(integerImage(values, bounds.width, 4).get());
    // The integer image is given a size but no origin, so the extent is what puts the result at
    // the place of bounds.
    filter.setExtent(KXRectToKXRectF(bounds));
}

} // namespace

// The factor 1 / 65535 brings the noise into the range 0 to 1.
INSTANTIATE_FILTER_TESTS(UInt16ToF16Filters,
                         filterCase<KXCoreFilterUInt16ToF16>("UInt16ToF16", {{kKXUInt16ToF16Conversion, 1.0f / 65535}},
                                                             {}, setNoise));

using UInt16ToF16 = RenderTest;

TEST_F(UInt16ToF16, ScalesIntegersIntoHalfFloatsAtItsExtentOnBothPaths)
{
    // Two texels of four channels: the first is 65535, 1000, 0, 65535 and the second 2049, 7,
    // 32768, 65535.
    const std::vector<uint16_t> values {65535, 1000, 0, 65535, 2049, 7, 32768, 65535};
    for (const auto path : {kOnGPU, kOnCPU}) {
        SCOPED_TRACE(path == kOnCPU ? "on the CPU" : "on the GPU");
        KXCoreFilterUInt16ToF16 filter;
        filter.setInputImage(integerImage(values, 2, 4).get());
        // The first texel lands at (10, 20) and the second at (11, 20), which the reads below rely
        // on.
        filter.setExtent({10, 20, 2, 1});
        filter.setConversion(1.0f / 65535);
        const KXImagePtr scaled = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(KXImageGetBounds(scaled), (_KXRect {10, 20, 2, 1}));
        const _KXVec4F first = KXImageGetPixel(scaled, 10, 20);
        // The tolerances leave room for half-float rounding: just below 1 neighbouring values lie
        // about 0.0005 apart, while near 1000 / 65535 they are much closer, so the next check can
        // be tighter.
        EXPECT_NEAR(first.x, 1, 1e-3);
        EXPECT_NEAR(first.y, 1000.0 / 65535, 1e-4);
        EXPECT_NEAR(first.z, 0, 1e-6);
        EXPECT_NEAR(KXImageGetPixel(scaled, 11, 20).z, 32768.0 / 65535, 1e-3);

        KXCoreFilterUInt16ToF16 single;
        single.setInputImage(integerImage({3, 4, 5, 6}, 4, 1).get());
        single.setExtent({0, 0, 4, 1});
        // A factor other than 1 / 65535 shows that the scale is the caller's: 6 becomes 0.6 and 3
        // becomes 0.3.
        single.setConversion(0.1f);
        // A single-channel input must give a single-channel output, not one widened to four.
        EXPECT_EQ(single.outputImageDesc().numPlanes(), 1);
        const KXImagePtr grey = renderImage(single.outputImage(), path);
        ASSERT_TRUE(grey);
        EXPECT_NEAR(KXImageGetPixel(grey, 3, 0).x, 0.6, 1e-3);
        EXPECT_NEAR(KXImageGetPixel(grey, 0, 0).x, 0.3, 1e-3);
    }
}

// A new filter has no extent; its listed default, which a reset sets, covers everything.
TEST(UInt16ToF16Extent, IsUnsetUntilAResetFillsItFromTheListedDefault)
{
    KXCoreFilterUInt16ToF16 filter;
    EXPECT_FALSE(filter.hasParam(kKXUInt16ToF16Extent));
    const CFMutableDictionaryPtr attributes = filter.attributes();
    const auto entries = attributes->get<std::vector<CFDictionaryRef>>(kKXFilterParams);
    // Only the extent is listed, not the conversion. This asserts because the lines below index
    // the first entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->get<QString>(kKXFilterParameterName), "UINt16ToF16Extent");
    EXPECT_EQ(entries[0]->find<_KXRectF>(kKXFilterParameterDefault), kKXRectFInfinite);
    EXPECT_EQ(entries[0]->find<_KXRectF>(kKXFilterParameterMinimum), (_KXRectF {0, 0, 0, 0}));
    EXPECT_OK(filter.resetParameters());
    EXPECT_EQ(filter.extent(), kKXRectFInfinite);
    // The conversion has no listed entry, yet reads 1 after the reset, which leaves integers
    // unscaled.
    EXPECT_EQ(filter.conversion(), 1.0f);
}

// On the CPU nothing is read outside the integers that the input holds.
TEST_F(UInt16ToF16, TheCPUReadsNothingPastItsInput)
{
    KXCoreImageDesc shortData;
    shortData.setPixelFormat(KXGPUFormat::R16G16B16A16_UINT);
    shortData.setStorageFormat(KXGPUFormat::R16G16B16A16_UINT);
    // The size promises 16 texels, or 128 bytes, while the data set below holds one texel of 8
    // bytes.
    shortData.setDataSize({4, 4, 1});
    const std::vector<uint16_t> oneTexel {100, 200, 300, 400};
    shortData.setData(CFData::make(oneTexel.data(), oneTexel.size() * sizeof(uint16_t)).get());

    const struct {
        const char* what;
        KXSharedPtrCpp<KXCoreImage> input;
        _KXRectF extent;
    } rows[] = {
        {"an extent larger than the input", integerImage({100, 200, 300, 400}, 1, 4), {0, 0, 3, 2}},
        {"data shorter than its size", KXCoreImage::imageFromDesc(&shortData), {0, 0, 4, 4}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        KXCoreFilterUInt16ToF16 filter;
        filter.setInputImage(row.input.get());
        filter.setExtent(row.extent);
        filter.setConversion(0.001f);
        const KXImagePtr pixels = renderImage(filter.outputImage(), kOnCPU);
        ASSERT_TRUE(pixels);
        // The one texel that exists is still converted: 200 times 0.001 is 0.2.
        EXPECT_NEAR(KXImageGetPixel(pixels, 0, 0).y, 0.2, 1e-3);
        // Pixel (2, 1) lies inside both extents but past the stored data: outside the 1 by 1 input
        // in the first row, and texel 6 of a buffer holding one in the second. It must come out as
        // zero.
        EXPECT_EQ(KXImageGetPixel(pixels, 2, 1).y, 0);
    }

    // This input is made from an ordinary image rather than from integer data, and the filter must
    // report an error for it instead of drawing.
    const KXImagePtr floats = KXImageMake({0, 0, 2, 2}, 16, 4);
    KXCoreFilterUInt16ToF16 noIntegers;
    noIntegers.setInputImage(KXCoreImage::imageFromKXImage(floats).get());
    noIntegers.setExtent({0, 0, 2, 2});
    // The job is run directly so that its status code can be compared.
    const auto job = KXMakeShared<KXCorePixelJob>(noIntegers.outputImage(), KXCorePixelJob::kRenderModeCPU);
    EXPECT_EQ(KXCorePixelCreator::sharedInstance()->renderJobSync(job), kKXErrNoObject);
}
