/*
 * Runs an RGB look table over a picture held in YCbCr. outputImage fills input 1 from the proxy's
 * look table when nothing is set there, and notes the table's edge length, which goes to the
 * kernel as a uniform. The CPU path takes the edge length from input 1 itself, so it needs that
 * input but not mDimension. Pixel by pixel it undoes the Cb and Cr offset, goes to RGB, looks the
 * colour up, and returns to the same 16-bit encoding.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWLookLut.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Filters/Raw/RawYCbCr.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Rawlix/Color/KXRaw3DLut.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawMath.h"

#include <algorithm>
#include <vector>

const KXFilterDefinition KXCoreFilterRAWLookLut::kDefinition {
    .className = "KXCoreFilterRAWLookLut",
    .displayName = "RAWLookLut",
    .title = "RAWLookLut",
    .fragment = KX_KERNEL(RawLookLut_frag),
};

void KXCoreFilterRAWLookLut::copy(const KXCoreFilter* from)
{
    // The edge length travels with the copy because outputImage sets it only when it builds the
    // table itself. A copy that already holds input 1 would otherwise keep its own old value.
    if (const auto* source = copyBase(from))
        mDimension = source->mDimension;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWLookLut::outputImage()
{
    // The extent comes from input 0 alone, so the table's size has no bearing on the picture's.
    const _KXRectF extent = inputExtent(0);
    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    const KXRaw3DLut* look = proxy ? proxy->lookTable() : nullptr;
    // A table set beforehand wins over the photo's, and mDimension is then left alone: whoever
    // calls setLookLut must call setDimension to match.
    if (look && !inputImageAtIndex(1)) {
        const KXSharedPtrCpp<KXCoreImage> table = createLutFromKXRaw3DLut(look);
        setLookLut(table);
        mDimension = look->dimension();
    }
    return KXCoreImage::imageFromKXCoreFilter(this, extent);
}

KXCoreImageDesc KXCoreFilterRAWLookLut::outputImageDesc() const
{
    const KXCoreImage* input = inputImage();
    const KXCoreImageDesc* desc = input ? input->rootDesc() : nullptr;
    // Without an input, or with one that has no root description, the base class's default
    // description stands in.
    return desc ? KXCoreImageDesc(*desc) : KXCoreFilter::outputImageDesc();
}

int KXCoreFilterRAWLookLut::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    if (index == 0)
        return KXCoreFilterRAWBase2::setSamplerAttributesForIndex(index, sampler);
    // Linear filtering blends neighbouring entries of the table, and clamping on all three axes
    // makes a colour at the border of the cube repeat its last entry rather than wrap to the
    // opposite side. Indices above 1 leave the sampler untouched and still report success.
    if (index == 1) {
        sampler->magFilter = KXGPUSamplerDesc::Filter::Linear;
        sampler->minFilter = KXGPUSamplerDesc::Filter::Linear;
        sampler->addressModeU = KXGPUSamplerDesc::AddressMode::ClampToEdge;
        sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
        sampler->addressModeW = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    }
    return kKXNoError;
}

int KXCoreFilterRAWLookLut::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    using namespace KXRawMath;
    const __KXImage* source = inputPixels();
    KX_REQUIRE(source && destination && source->depth() == 16 && destination->depth() == 16, kKXErrBadFormat);
    KX_REQUIRE(source->planes() >= 3 && destination->planes() >= 3, kKXErrBadFormat);
    _KXVec3 size {};
    int length = 0;
    const float* texels = getLutPtr(inputImageAtIndex(1), size, length);
    // The table must be a cube, since wrap is given a single edge length, and needs two entries an
    // edge to have an interval to interpolate in.
    KX_REQUIRE(texels && size.x >= 2 && size.x == size.y && size.x == size.z, kKXErrNoObject);
    KXRaw3DLut table;
    const int count = size.x * size.y * size.z;
    // The layout is worked out from the byte length: a table of 33 a side has 35937 entries, so
    // 431244 bytes are 107811 floats, or 3 a texel.
    const int floatsPerTexel = length / int(sizeof(float)) / count;
    KX_REQUIRE(floatsPerTexel == 3 || floatsPerTexel == KXRaw3DLut::kFloatsPerEntry, kKXErrBadFormat);
    // The kernel samples a table of three floats a texel as well; it is widened to the table's own layout here.
    std::vector<float> widened;
    if (floatsPerTexel == 3) {
        // resize fills with zeros, so floats after the third of an entry stay 0. The vector is
        // declared outside this block because texels points into it once the block has ended.
        widened.resize(size_t(count) * KXRaw3DLut::kFloatsPerEntry);
        for (int i = 0; i < count; ++i)
            std::copy_n(texels + 3 * i, 3, widened.begin() + KXRaw3DLut::kFloatsPerEntry * i);
        texels = widened.data();
    }
    table.wrap(texels, size.x);

    // YCbCr in the float16 encoding, with 0.5 added to Cb and Cr, as the gamma stages write it.
    const float scaleIn = kFloat16Range / 65535;
    // Rounds to the nearest sample by adding a half and truncating. The negated comparison sends
    // NaN to 0 along with small and negative values, and both limits are tested before the cast
    // because converting a float outside the range of uint16_t is undefined.
    const auto encode = [scaleOut = 65535 / kFloat16Range](float value) {
        const float scaled = value * scaleOut + 0.5f;
        return !(scaled >= 1) ? uint16_t(0) : scaled >= 65535 ? uint16_t(65535) : uint16_t(scaled);
    };
    // Only the destination limits the area. Where it reaches past the source, the clamped
    // coordinates below repeat the source's edge pixels.
    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    for (int y = area.y; y < area.bottom(); ++y) {
        uint16_t* out = destination->pixel<uint16_t>(area.x, y);
        for (int x = area.x; x < area.right(); ++x, out += destination->planes()) {
            const uint16_t* in
                = source->pixel<uint16_t>(std::clamp(x, source->bounds().x, source->bounds().right() - 1),
                                          std::clamp(y, source->bounds().y, source->bounds().bottom() - 1));
            // The 0.5 has to come off Cb and Cr before the matrix, which expects them centred on
            // zero; it goes back on only after the reverse matrix.
            const float read[3] {in[0] * scaleIn, in[1] * scaleIn - 0.5f, in[2] * scaleIn - 0.5f};
            float rgb[3];
            KXRawApply3x3(kKXRawYCbCrToRGB, read, rgb);
            const Color c = table.map(
                {std::clamp(rgb[0], 0.0f, 1.0f), std::clamp(rgb[1], 0.0f, 1.0f), std::clamp(rgb[2], 0.0f, 1.0f)});
            float written[3];
            KXRawApply3x3(kKXRawRGBToYCbCr, {c.r, c.g, c.b}, written);
            out[0] = encode(written[0]);
            out[1] = encode(written[1] + 0.5f);
            out[2] = encode(written[2] + 0.5f);
            // A source without transparency gives an opaque pixel, 65535 being the largest 16-bit
            // sample.
            if (destination->hasAlpha())
                out[3] = source->hasAlpha() ? in[3] : 65535;
        }
    }
    return kKXNoError;
}
