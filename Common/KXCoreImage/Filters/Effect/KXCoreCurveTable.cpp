/*
 * Checks and copies a curve table, then wraps the copy as an image for the GPU.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreCurveTable.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFData.h"

int KXCoreCurveTable::set(std::span<const float> table)
{
    // A table of another length would be read past its end, or cut short.
    KX_REQUIRE(table.size() == kFloats, kKXErrBadParam);
    auto copy = std::make_shared<Table>();
    std::copy(table.begin(), table.end(), copy->begin());
    KXCoreImageDesc desc;
    desc.setPixelFormat(KXGPUFormat::R32G32B32_SFLOAT);
    desc.setStorageFormat(KXGPUFormat::R32G32B32A32_SFLOAT);
    // 256 entries of three floats make up the 768; the texture stores them with four channels.
    desc.setDataSize({256, 0, 0});
    desc.setData(CFData::make(copy->data(), CFIndex(copy->size() * sizeof(float))).get());
    KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromDesc(&desc);
    KX_REQUIRE(image, kKXErrMemory);
    // Both members change after the last check that can fail, so a failed call leaves the earlier
    // table and image paired.
    mTable = std::move(copy);
    mImage = std::move(image);
    return kKXNoError;
}
