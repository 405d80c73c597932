/*
 * Applies a power curve to RGB, with a colour matrix before and after it and a clamp ahead of the
 * power. On the CPU, input that needs no conversion from YCbCr goes through a table of 65536
 * results, shared between filters behind a mutex. Common pixel layouts then take a row loop made
 * for vector code, and everything else a general loop that works pixel by pixel. The GPU path gets
 * the same exponent, clamp and matrices as uniforms, without the CPU's sample scales and offsets.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWGamma.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Filters/Raw/RawYCbCr.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Rawlix/KXRawMath.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

const KXFilterDefinition KXCoreFilterRAWGamma::kDefinition {
    .className = "KXCoreFilterRAWGamma",
    .displayName = "RAWScaleLut",
    .name = "RAWGamma",
    .title = "LUT",
    .fragment = KX_KERNEL(RawGamma_frag),
};

namespace {

/// std::pow(std::clamp(v * scale, 0, limit), exponent) for each 16-bit value v: the same function of the same
/// inputs as a pixel's own, once for all pixels. The tables of the last few settings are kept.
/// A sample of `value` times `scale`, rounded, kept within 16 bits.
KX_RAW_INLINE uint16_t encodeSample(float value, float scale)
{
    // Adding 0.5 makes the cut to an integer round to nearest: 0.5 at scale 65535 gives 32768.
    const float scaled = value * scale + 0.5f;
    // Written as a negated comparison so that NaN, for which >= is false, ends as 0 along with
    // negatives. The limits are tested before the cast, as casting a float outside the integer's
    // range is undefined.
    return !(scaled >= 1) ? uint16_t(0) : scaled >= 65535 ? uint16_t(65535) : uint16_t(scaled);
}

/// One row of pixels where each channel's power comes from the table: what the general loop does for each pixel, in a
/// loop of its own that the compiler makes vector code of. `in` steps `S` samples a pixel and `out` `D`; with `opaque`
/// the fourth sample written is full. `m` is the matrix after the power, column by column.
template <int S, int D, bool opaque>
KX_RAW_INLINE void applyPowerTable(const uint16_t* __restrict in, uint16_t* __restrict out, int count,
                                   const float* __restrict table, const float* __restrict m, float scaleOut,
                                   float offsetOut)
{
    // The table look-ups are gathers, which the compiler's costs alone would leave scalar.
#pragma clang loop vectorize(enable)
    for (int x = 0; x < count; ++x) {
        const float r = table[in[S * x]];
        const float g = table[in[S * x + 1]];
        const float b = table[in[S * x + 2]];
        // With the matrix stored by columns, m[0], m[3] and m[6] form its first row. The first
        // result gets no offset because only Cb and Cr are stored around 0.5.
        out[D * x] = encodeSample(m[0] * r + m[3] * g + m[6] * b, scaleOut);
        out[D * x + 1] = encodeSample(m[1] * r + m[4] * g + m[7] * b + offsetOut, scaleOut);
        out[D * x + 2] = encodeSample(m[2] * r + m[5] * g + m[8] * b + offsetOut, scaleOut);
        if constexpr (opaque)
            out[D * x + 3] = 65535;
    }
}

// The step sizes and the alpha choice are fixed per function, which gives the compiler constant
// strides and lets a plain function pointer pick the layout once per render.
KX_RAW_ROW_LOOP void applyPowerTableRowRGBA(const uint16_t* __restrict in, uint16_t* __restrict out, int count,
                                            const float* __restrict table, const float* __restrict m, float scaleOut,
                                            float offsetOut)
{
    applyPowerTable<4, 4, true>(in, out, count, table, m, scaleOut, offsetOut);
}

KX_RAW_ROW_LOOP void applyPowerTableRowRGB(const uint16_t* __restrict in, uint16_t* __restrict out, int count,
                                           const float* __restrict table, const float* __restrict m, float scaleOut,
                                           float offsetOut)
{
    applyPowerTable<3, 3, false>(in, out, count, table, m, scaleOut, offsetOut);
}

KX_RAW_ROW_LOOP void applyPowerTableRowRGBAToRGB(const uint16_t* __restrict in, uint16_t* __restrict out, int count,
                                                 const float* __restrict table, const float* __restrict m,
                                                 float scaleOut, float offsetOut)
{
    applyPowerTable<4, 3, false>(in, out, count, table, m, scaleOut, offsetOut);
}

KX_RAW_ROW_LOOP void applyPowerTableRowRGBToRGBA(const uint16_t* __restrict in, uint16_t* __restrict out, int count,
                                                 const float* __restrict table, const float* __restrict m,
                                                 float scaleOut, float offsetOut)
{
    applyPowerTable<3, 4, true>(in, out, count, table, m, scaleOut, offsetOut);
}

using PowerTableRow = void (*)(const uint16_t*, uint16_t*, int, const float*, const float*, float, float);

/// The table's row for the source's and destination's layouts, or null where the general loop draws them.
PowerTableRow powerTableRow(const __KXImage& source, const __KXImage& destination)
{
    const int in = source.planes();
    // Four planes without alpha are left to the general loop, which doesn't write the fourth
    // sample; the row loops would fill it.
    if (destination.planes() == 4 && destination.hasAlpha())
        return in == 4 ? applyPowerTableRowRGBA : in == 3 ? applyPowerTableRowRGBToRGBA : nullptr;
    if (destination.planes() == 3 && !destination.hasAlpha())
        return in == 4 ? applyPowerTableRowRGBAToRGB : in == 3 ? applyPowerTableRowRGB : nullptr;
    return nullptr;
}

std::shared_ptr<const std::vector<float>> powerTable(float scale, float limit, float exponent)
{
    struct Entry {
        float scale, limit, exponent;
        std::shared_ptr<const std::vector<float>> table;
    };
    constexpr size_t kKeptTables = 8;
    static std::mutex mutex;
    static std::deque<Entry> entries;
    {
        const std::lock_guard lock(mutex);
        for (const Entry& entry : entries) {
            if (entry.scale == scale && entry.limit == limit && entry.exponent == exponent)
                return entry.table;
        }
    }
    // The lock is released while the table is worked out, so other threads aren't held up by 65536
    // powers. Two threads that miss at once each build the same table, which costs time and a slot
    // but not correctness.
    auto table = std::make_shared<std::vector<float>>(65536);
    // With scale 1 / 65535 and exponent 0.4545, value 16384 becomes about 0.25 and is stored as
    // about 0.53.
    for (int value = 0; value < 65536; ++value)
        (*table)[value] = std::pow(std::clamp(value * scale, 0.0f, limit), exponent);
    const std::lock_guard lock(mutex);
    entries.push_front({scale, limit, exponent, table});
    // The oldest insertion goes, as a hit doesn't move its entry. A render still using a dropped
    // table keeps it alive through its own pointer.
    if (entries.size() > kKeptTables)
        entries.pop_back();
    return table;
}

} // namespace

void KXCoreFilterRAWGamma::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        mGamma = source->mGamma;
        mClampValue = source->mClampValue;
        mIsReverse = source->mIsReverse;
        mFromYCbCr = source->mFromYCbCr;
        mToYCbCr = source->mToYCbCr;
        mFloat16 = source->mFloat16;
    }
}

_KXVec3F KXCoreFilterRAWGamma::reverseColor(_KXVec3F color) const
{
    // gamma() already accounts for the reverse flag, so this undoes the filter's power in either
    // direction. Negatives are raised to 0 first, as a fractional power of one would be NaN.
    const float inverse = 1 / gamma();
    return {std::pow(std::max(color.x, 0.0f), inverse), std::pow(std::max(color.y, 0.0f), inverse),
            std::pow(std::max(color.z, 0.0f), inverse)};
}

std::string KXCoreFilterRAWGamma::description() const
{
    return describe(KXUtilsFormat("gamma:%.2f", mGamma));
}

std::string KXCoreFilterRAWGamma::graphvizInfo() const
{
    return KXUtilsFormat("%s:%f%s%s", mIsReverse ? "reverse" : "forward", gamma(), mFromYCbCr ? " from YCbCr" : "",
                         mToYCbCr ? " to YCbCr" : "");
}

KXCoreImageDesc KXCoreFilterRAWGamma::outputImageDesc() const
{
    const KXCoreImage* input = inputImage();
    const KXCoreImageDesc* desc = input ? input->rootDesc() : nullptr;
    // The output keeps the input's description; the base class's serves only when there is none to
    // take over.
    return desc ? KXCoreImageDesc(*desc) : KXCoreFilter::outputImageDesc();
}

int KXCoreFilterRAWGamma::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    if (index == 0)
        return KXCoreFilter::setSamplerAttributesForIndex(index, sampler);
    if (index == 1) {
        sampler->magFilter = KXGPUSamplerDesc::Filter::Linear;
        sampler->minFilter = KXGPUSamplerDesc::Filter::Linear;
        sampler->addressModeU = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    }
    return kKXNoError;
}

void KXCoreFilterRAWGamma::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uGamma", gamma());
    uniforms.set("uClampValue", mClampValue);
    uniforms.set("uConvertFrom", mFromYCbCr ? kKXRawYCbCrToRGB : kKXRawIdentity3x3);
    uniforms.set("uConvertTo", mToYCbCr ? kKXRawRGBToYCbCr : kKXRawIdentity3x3);
}

int KXCoreFilterRAWGamma::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    KX_REQUIRE(source && destination && source->depth() == 16 && destination->depth() == 16, kKXErrBadParam);
    KX_REQUIRE(source->planes() >= 3 && destination->planes() >= 3, kKXErrBadParam);
    // The two scales are reciprocals: a full sample reads as 1 in the uint16 encoding and as
    // kFloat16Range in the float16 one, and is written back the same way.
    const float scaleIn = mFloat16 ? kFloat16Range / 65535 : 1.0f / 65535;
    const float scaleOut = mFloat16 ? 65535.0f / kFloat16Range : 65535.0f;
    const float offsetIn = mFromYCbCr ? 0.5f : 0;
    const float offsetOut = mToYCbCr ? 0.5f : 0;
    const _KXMatrix3x3F& from = mFromYCbCr ? kKXRawYCbCrToRGB : kKXRawIdentity3x3;
    const _KXMatrix3x3F& to = mToYCbCr ? kKXRawRGBToYCbCr : kKXRawIdentity3x3;
    const float exponent = gamma();
    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    const auto encode = [&](float value) {
        const float scaled = value * scaleOut + 0.5f;
        return !(scaled >= 1) ? uint16_t(0) : scaled >= 65535 ? uint16_t(65535) : uint16_t(scaled);
    };
    // Without a conversion from YCbCr each channel's power depends on its own 16-bit value alone: a table of them.
    const std::shared_ptr<const std::vector<float>> table
        = mFromYCbCr ? nullptr : powerTable(scaleIn, mClampValue, exponent);
    const _KXRect inside = source->bounds();
    const PowerTableRow tableRow = table ? powerTableRow(*source, *destination) : nullptr;
    // A row loop reads straight along the source, so every column has to exist there. An area that
    // starts at x = -2 on a source starting at 0 goes to the general loop, which repeats column 0
    // for the missing two.
    if (tableRow && area.x >= inside.x && area.right() <= inside.right()) {
        for (int y = area.y; y < area.bottom(); ++y) {
            // Rows above or below the source repeat its nearest row, which is settled here once
            // per row.
            const int sourceY = std::clamp(y, inside.y, inside.bottom() - 1);
            tableRow(source->pixel<uint16_t>(area.x, sourceY), destination->pixel<uint16_t>(area.x, y), area.width,
                     table->data(), to.m, scaleOut, offsetOut);
        }
        return kKXNoError;
    }
    for (int y = area.y; y < area.bottom(); ++y) {
        const int sourceY = std::clamp(y, source->bounds().y, source->bounds().bottom() - 1);
        uint16_t* out = destination->pixel<uint16_t>(area.x, y);
        for (int x = area.x; x < area.right(); ++x, out += destination->planes()) {
            const int sourceX = std::clamp(x, source->bounds().x, source->bounds().right() - 1);
            const uint16_t* in = source->pixel<uint16_t>(sourceX, sourceY);
            float rgb[3];
            if (table) {
                for (int c = 0; c < 3; ++c)
                    rgb[c] = (*table)[in[c]];
            } else {
                // The offset comes off after scaling. In the uint16 encoding, sample 32768 scales
                // to just over 0.5 and so gives a Cb or Cr of about 0.
                const float read[3] {in[0] * scaleIn, in[1] * scaleIn - offsetIn, in[2] * scaleIn - offsetIn};
                KXRawApply3x3(from, read, rgb);
                // YCbCr can describe colours outside RGB, so the matrix may yield negatives;
                // without the clamp their fractional power would be NaN.
                for (float& channel : rgb)
                    channel = std::pow(std::clamp(channel, 0.0f, mClampValue), exponent);
            }
            float written[3];
            KXRawApply3x3(to, rgb, written);
            out[0] = encode(written[0]);
            out[1] = encode(written[1] + offsetOut);
            out[2] = encode(written[2] + offsetOut);
            // The source's own transparency isn't carried over: the pixel is written opaque.
            if (destination->hasAlpha())
                out[3] = 65535;
        }
    }
    return kKXNoError;
}
