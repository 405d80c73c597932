/*
 * Converts pixels between two process versions by looking their values up in a one-dimensional
 * table. setProcessVersions builds a float table for the kernel, stores it as input 1 and
 * remembers the version pair. The CPU path doesn't read that image: it makes its own 16-bit table
 * from the remembered pair. createConvertedImage sets up a filter for one image and falls back to
 * the source when there is nothing to convert.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBasePixelConvert.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Rawlix/KXRawlix.h"

const KXFilterDefinition KXCoreFilterRAWBasePixelConvert::kDefinition {
    .className = "KXCoreFilterRAWBasePixelConvert",
    .displayName = "RAWBasePixelConvert",
    .title = "RAWBasePixelConvert",
    .fragment = KX_KERNEL(RawBasePixelConvert_frag),
};

namespace {

constexpr int kTableLength = 8192;

} // namespace

void KXCoreFilterRAWBasePixelConvert::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        mFrom = source->mFrom;
        mTo = source->mTo;
    }
}

bool KXCoreFilterRAWBasePixelConvert::setProcessVersions(int from, int to)
{
    if (from == to)
        return false;
    std::vector<float> table(kTableLength);
    // The table and its image are made before any member changes, so a failure in either leaves
    // the previous input 1 and version pair in use.
    if (KXRawlixCreateChromaConversionLUTFloat(from, to, kTableLength, table.data()) != kKXNoError)
        return false;
    KXCoreImageDesc desc;
    desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 1, kKXImageDataTypeFloat));
    desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 1, kKXImageDataTypeFloat));
    desc.setDataSize({kTableLength, 0, 0});
    desc.setData(CFData::make(table.data(), CFIndex(table.size() * sizeof(float))).get());
    const KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromDesc(&desc);
    if (!image)
        return false;
    // Input 1 and the pair must change together: the kernel samples the image, while the CPU path
    // rebuilds its table from mFrom and mTo.
    setInputImageAtIndex(1, image);
    mFrom = from;
    mTo = to;
    return true;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWBasePixelConvert::createConvertedImage(KXCoreImage* image, bool convert,
                                                                                  int from, int to)
{
    if (!image)
        return nullptr;
    if (!convert || from == to)
        return KXRetain(image);
    const auto filter = KXMakeShared<KXCoreFilterRAWBasePixelConvert>();
    filter->setInputImage(image);
    // A refused table yields the source image itself, so a caller can't take the result to be a
    // new object.
    if (!filter->setProcessVersions(from, to))
        return KXRetain(image);
    return KXCoreImage::imageFromKXCoreFilter(filter, image->extent());
}

KXCoreImageDesc KXCoreFilterRAWBasePixelConvert::outputImageDesc() const
{
    const KXCoreImage* input = inputImage();
    const KXCoreImageDesc* desc = input ? input->rootDesc() : nullptr;
    return desc ? KXCoreImageDesc(*desc) : KXCoreFilter::outputImageDesc();
}

_KXRectF KXCoreFilterRAWBasePixelConvert::roiForRect(int index, _KXRectF rect) const
{
    // Input 0 is read pixel for pixel, so the request is only clipped to it. The table is needed
    // whole, since a pixel's value, not its position, picks the entry.
    return index == 0 ? KXRectFIntersect(rect, inputExtent(0)) : inputExtent(index);
}

int KXCoreFilterRAWBasePixelConvert::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    if (index != 1)
        return KXCoreFilter::setSamplerAttributesForIndex(index, sampler);
    // Linear filtering blends neighbouring entries for values that fall between two of them, and
    // clamping keeps the lookup from wrapping round at the ends.
    sampler->magFilter = KXGPUSamplerDesc::Filter::Linear;
    sampler->minFilter = KXGPUSamplerDesc::Filter::Linear;
    sampler->addressModeU = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    return kKXNoError;
}

int KXCoreFilterRAWBasePixelConvert::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    KX_REQUIRE(source && destination && source->depth() == 16 && destination->depth() == 16, kKXErrBadParam);
    KX_REQUIRE(source->planes() == destination->planes() && destination->planes() >= 3, kKXErrBadParam);
    // One entry for every 16-bit value, so with the depth checked above, a sample from 0 to 65535
    // indexes the table without a range check.
    std::vector<uint16_t> table(65536);
    if (const int status = KXRawlixCreateChromaConversionLUTU16(mFrom, mTo, int(table.size()), table.data()))
        return status;
    const _KXRect area
        = KXRectIntersect(KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds()), source->bounds());
    const int planes = destination->planes();
    for (int y = area.y; y < area.bottom(); ++y) {
        const uint16_t* in = source->pixel<uint16_t>(area.x, y);
        uint16_t* out = destination->pixel<uint16_t>(area.x, y);
        for (int x = 0; x < area.width; ++x, in += planes, out += planes) {
            for (int c = 0; c < 3; ++c)
                out[c] = table[in[c]];
            // Further channels pass through unconverted: with four planes one value is copied,
            // with three the source range is empty.
            std::copy(in + 3, in + planes, out + 3);
        }
    }
    return kKXNoError;
}
