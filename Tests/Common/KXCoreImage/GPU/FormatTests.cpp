/*
 * Checks that the pixel format helpers agree with the Vulkan enumeration and with the formats' own
 * names, that values without a clear counterpart get a fixed answer, and that a texture
 * description keeps its pixel format apart from its storage format.
 */
#include "Common/KXCoreImage/GPU/KXGPUFormat.h"
#include "Common/KXCoreImage/GPU/KXGPULayout.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureDesc.h"
#include "Tests/Support/TestSupport.h"

#include <vulkan/vulkan_core.h>

namespace {

// Builds both enumerators and the string from one token, so a row cannot pair a format with the
// wrong Vulkan value or name.
#define FORMAT(name) std::tuple(KXGPUFormat::name, VK_FORMAT_##name, QString(#name))

TEST(Formats, EveryRowAgreesWithItsNameAndWithVulkan)
{
    for (const auto& [format, vkFormat, name] :
         {FORMAT(R8_UINT), FORMAT(R16_SFLOAT), FORMAT(R16_UINT), FORMAT(R16G16_SFLOAT), FORMAT(R16G16B16_SFLOAT),
          FORMAT(R16G16B16A16_SFLOAT), FORMAT(R32_SFLOAT), FORMAT(R32G32_SFLOAT), FORMAT(R32G32B32_SFLOAT),
          FORMAT(R32G32B32A32_SFLOAT), FORMAT(R8G8B8A8_UNORM), FORMAT(R16G16B16A16_UINT), FORMAT(R16G16B16_UINT),
          FORMAT(R8G8B8A8_UINT), FORMAT(R8G8_UINT), FORMAT(R8G8B8_UINT), FORMAT(R16G16_UINT), FORMAT(R32_SINT),
          FORMAT(R32G32B32A32_SINT)}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(KXGPUFormatName(format), "KXGPUFormat::" + name);
        EXPECT_EQ(KXGPUFormatToVkFormat(format), uint32_t(vkFormat));
        EXPECT_EQ(KXGPUFormatFromVkFormat(vkFormat), format);
        // The name repeats the bit width once per component, so counting it gives the expected
        // number: "16" occurs twice in R16G16_SFLOAT.
        EXPECT_EQ(KXGPUFormatComponentCount(format), name.count(QString::number(KXGPUFormatBitsPerComponent(format))));
        EXPECT_EQ(KXGPUFormatComponentType(format) == kKXImageDataTypeFloat, name.endsWith("SFLOAT"));
        // A format with three components must be swapped for one that has a different count before
        // it is used for a texture.
        EXPECT_NE(KXGPUFormatComponentCount(KXGPUValidTextureFormat(format)), 3);
    }
}

TEST(Formats, AmbiguousAndUnknownValuesHaveTheirAnswers)
{
    EXPECT_EQ(KXGPUFormatFromComponents(8, 4, kKXImageDataTypeUnsigned), KXGPUFormat::R8G8B8A8_UINT);
    // No unsigned format of this width is substituted by a signed or float one.
    EXPECT_EQ(KXGPUFormatFromComponents(32, 4, kKXImageDataTypeUnsigned), KXGPUFormat::Unknown);
    EXPECT_EQ(KXGPUFormatFromDXGIFormat(0), KXGPUFormat::Unknown);
    EXPECT_STREQ(KXGPUFormatName(KXGPUFormat(25)), "KXGPUFormat::Unknown");
    EXPECT_EQ(KXGPULayoutFromD3D12ResourceState(0), KXGPULayout::IMAGE_LAYOUT_GENERAL);
    EXPECT_EQ(KXGPULayoutFromD3D12ResourceState(0x20), KXGPULayout::IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    EXPECT_EQ(KXGPULayoutFromVkImageLayout(8), KXGPULayout::IMAGE_LAYOUT_UNDEFINED);
}

TEST(TextureDesc, DescribesItsPixelsButCountsItsStorage)
{
    KXGPUTextureDesc desc;
    EXPECT_TRUE(desc.isEmpty());
    // Three 8-bit components are stored as four 16-bit ones, so the memory is 100 * 50 * 8 = 40000
    // bytes, not the 15000 of the pixels.
    desc.initialize(8, 3, {100, 50}, true);
    EXPECT_EQ(desc.depth(), 8);
    EXPECT_EQ(desc.transparency(), 0);
    EXPECT_EQ(desc.dumpBrief(),
              "mDataSize:(100,50,0) pixel:KXGPUFormat::R8G8B8_UINT storage:KXGPUFormat::R16G16B16A16_SFLOAT "
              "vram:40000 (0.038 MB)");

    // Without a pixel format the answers come from the storage format, hence 16 bits and an alpha
    // channel.
    desc.setPixelFormat(KXGPUFormat::Unknown);
    EXPECT_EQ(desc.depth(), 16);
    EXPECT_EQ(desc.transparency(), 1);
}

} // namespace
