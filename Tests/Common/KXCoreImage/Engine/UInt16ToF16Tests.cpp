#include "Common/KXCoreImage/Engine/KXCoreFilterUInt16ToF16.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/RenderTest.h"

namespace {

/// A lazy image of unsigned 16-bit integers, `planes` to a texel, `width` texels to a row.
KXSharedPtrCpp<KXCoreImage> integerImage(const std::vector<uint16_t>& values, int width, int planes)
{
    KXCoreImageDesc desc;
    const KXGPUFormat format = planes == 1 ? KXGPUFormat::R16_UINT : KXGPUFormat::R16G16B16A16_UINT;
    desc.setPixelFormat(format);
    desc.setStorageFormat(format);
    const int height = int(values.size()) / (width * planes);
    desc.setDataSize({width, height, 1});
    desc.setData(CFData::make(values.data(), values.size() * sizeof(uint16_t)).get());
    return KXCoreImage::imageFromDesc(&desc);
}

} // namespace

using UInt16ToF16 = RenderTest;

TEST_F(UInt16ToF16, ScalesIntegersIntoHalfFloatsAtItsExtent)
{
    const std::vector<uint16_t> values {65535, 1000, 0, 65535, 2049, 7, 32768, 65535};
    KXCoreFilterUInt16ToF16 filter;
    filter.setInputImage(integerImage(values, 2, 4).get());
    filter.setExtent({10, 20, 2, 1});
    filter.setConversion(1.0f / 65535);
    const KXImagePtr scaled = renderImage(filter.outputImage(), kOnGPU);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(KXImageGetBounds(scaled), (_KXRect {10, 20, 2, 1}));
    const _KXVec4F first = KXImageGetPixel(scaled, 10, 20);
    EXPECT_NEAR(first.x, 1, 1e-3);
    EXPECT_NEAR(first.y, 1000.0 / 65535, 1e-4);
    EXPECT_NEAR(first.z, 0, 1e-6);
    EXPECT_NEAR(KXImageGetPixel(scaled, 11, 20).z, 32768.0 / 65535, 1e-3);

    KXCoreFilterUInt16ToF16 single;
    single.setInputImage(integerImage({3, 4, 5, 6}, 4, 1).get());
    single.setExtent({0, 0, 4, 1});
    single.setConversion(0.1f);
    EXPECT_EQ(single.outputImageDesc().numPlanes(), 1);
    const KXImagePtr grey = renderImage(single.outputImage(), kOnGPU);
    ASSERT_TRUE(grey);
    EXPECT_NEAR(KXImageGetPixel(grey, 3, 0).x, 0.6, 1e-3);
    EXPECT_NEAR(KXImageGetPixel(grey, 0, 0).x, 0.3, 1e-3);
}

TEST_F(UInt16ToF16, HasNoCPUPath)
{
    KXCoreFilterUInt16ToF16 filter;
    filter.setInputImage(integerImage({1, 2, 3, 4}, 1, 4).get());
    filter.setExtent({0, 0, 1, 1});
    const auto job = KXMakeShared<KXCorePixelJob>(filter.outputImage(), KXCorePixelJob::kRenderModeCPU);
    EXPECT_EQ(KXCorePixelCreator::sharedInstance()->renderJobSync(job), kKXErrNotImplemented);
}

// A new filter has no extent; its listed default, which a reset sets, covers everything.
TEST(UInt16ToF16Extent, IsUnsetUntilAResetFillsItFromTheListedDefault)
{
    KXCoreFilterUInt16ToF16 filter;
    EXPECT_FALSE(filter.hasParam(kKXUInt16ToF16Extent));
    const CFMutableDictionaryPtr attributes = filter.attributes();
    const auto entries = attributes->get<std::vector<CFDictionaryRef>>(kKXFilterParams);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->get<QString>(kKXFilterParameterName), "UINt16ToF16Extent");
    EXPECT_EQ(entries[0]->find<_KXRectF>(kKXFilterParameterDefault), kKXRectFInfinite);
    EXPECT_EQ(entries[0]->find<_KXRectF>(kKXFilterParameterMinimum), (_KXRectF {0, 0, 0, 0}));
    EXPECT_OK(filter.resetParameters());
    EXPECT_EQ(filter.extent(), kKXRectFInfinite);
    EXPECT_EQ(filter.conversion(), 1.0f);
}
