/*
 * Gives a picture the colours of a reference through a lookup table. Two functions make the
 * table's data: createMatchColorData leaves the matching to KXRawLutCUBE, while
 * createMatchColorRestore works it out here from the mean and spread of luma and chroma.
 * setColorData stores such data, and outputImage turns it into a table at first need, runs the
 * lookup and blends the result over the input twice, once for colour and once for luminosity.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterMatchColor.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Platform/Effects/KXEffectsColorMath.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsDriver.h"
#include "Platform/Rawlix/Color/KXRaw3DLut.h"

#include <vector>

namespace {

KXFilterParam toneParam(CFStringRef key, const char* displayName)
{
    return floatParam(key, displayName, {.initial = 0, .identity = 0, .min = -1, .max = 1});
}

KXFilterParam opacityParam(CFStringRef key, const char* displayName)
{
    return floatParam(key, displayName, {.initial = 0.5f, .identity = 0, .min = 0, .max = 1});
}

/// An 8-bit RGB copy of an image, without alpha, of the given bounds.
KXImagePtr eightBitCopy(const __KXImage* image, _KXRect bounds)
{
    KXImagePtr copy = KXImageMake(bounds, 8, 3);
    if (!copy)
        return nullptr;
    // The whole source is resampled onto the whole of the bounds, so a picture of other
    // proportions is stretched, not cropped.
    const _KXRectF source = KXRectToKXRectF(KXImageGetBounds(image));
    // A failed resample gives null, just as a failed allocation does, so callers have one check to
    // make.
    return KXEffectsResample(image, source, copy, &bounds) == kKXNoError ? copy : nullptr;
}

} // namespace

const KXFilterDefinition KXCoreFilterMatchColor::kDefinition {
    .className = "KXCoreFilterMatchColor",
    .displayName = "ColorTable",
    .name = "MatchColor",
    .title = "ColorTable",
    .params = {
        toneParam(kKXMatchColorContrast, "Contrast"),
        toneParam(kKXMatchColorSaturation, "Saturation"),
        opacityParam(kKXMatchColorColor, "Color"),
        opacityParam(kKXMatchColorLuminosity, "Luminosity"),
    },
    .fragment = KX_KERNEL(ColorLookup_frag),
};

KX_REGISTER_FILTER(KXCoreFilterMatchColor);

KXCoreFilterMatchColor::KXCoreFilterMatchColor() = default;
KXCoreFilterMatchColor::~KXCoreFilterMatchColor() = default;

void KXCoreFilterMatchColor::setColorData(CFDataRef data)
{
    mColorData = CFDataPtr::retain(data);
    // outputImage builds a table only when there is none, so without this the old data's table
    // would stay in use.
    clearTable();
}

void KXCoreFilterMatchColor::copy(const KXCoreFilter* from)
{
    // The data is taken along with the finished table, so the copy can rebuild it later. The two
    // blend filters aren't taken over; a copy makes its own.
    if (const auto* source = copyBase(from)) {
        mColorData = source->mColorData;
        mColorDataDim = source->mColorDataDim;
        copyTable(*source);
    }
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterMatchColor::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    if (mColorData && !hasColorTable())
        setTableData(mColorData.get(), mColorDataDim);
    noteMissing(hasColorTable() ? nullptr : "a colour table taken from a reference picture");
    // Without a table the picture passes through unchanged; a failure further down gives null
    // instead.
    if (!hasColorTable() || !input)
        return input;

    attachTable();
    const KXSharedPtrCpp<KXCoreImage> matched = KXCoreFilter::outputImage();
    if (!mColorBlend)
        mColorBlend = KXMakeShared<KXCoreFilterBlendingOptions>();
    if (!mLuminosityBlend)
        mLuminosityBlend = KXMakeShared<KXCoreFilterBlendingOptions>();
    if (!matched || !mColorBlend || !mLuminosityBlend)
        return nullptr;
    // First blend: the matched picture lies over the input and brings in its hue and saturation,
    // as far as color() allows.
    mColorBlend->setInputImageAtIndex(0, matched.get());
    mColorBlend->setBelowImage(input.get());
    mColorBlend->setBlendMode(kKXBlendModeColor);
    mColorBlend->setOpacity(color());
    const KXSharedPtrCpp<KXCoreImage> colored = mColorBlend->outputImage();
    if (!colored)
        return nullptr;
    // Second blend: the same matched picture lies over the first result and brings in its
    // brightness. With color 0 and luminosity 1, the input keeps its hues and takes the matched
    // brightness alone.
    mLuminosityBlend->setInputImageAtIndex(0, matched.get());
    mLuminosityBlend->setBelowImage(colored.get());
    mLuminosityBlend->setBlendMode(kKXBlendModeLuminosity);
    mLuminosityBlend->setOpacity(luminosity());
    return mLuminosityBlend->outputImage();
}

std::string KXCoreFilterMatchColor::description() const
{
    return describe();
}

int KXCoreFilterMatchColor::loadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreFilter::loadInfo(info));
    // The colour key stands for both opacities: if it is missing, luminosity is reset to 0.5 too,
    // even if the dictionary names one.
    if (!info->contains(kKXMatchColorColor)) {
        setColor(0.5f);
        setLuminosity(0.5f);
    }
    return kKXNoError;
}

int KXCoreFilterMatchColor::createMatchColorData(const __KXImage* image, const __KXImage* reference, CFDataPtr& data,
                                                 int& dimension)
{
    KX_REQUIRE(image && reference, kKXErrBadData);
    const _KXRect bounds = KXImageGetBounds(image);
    // The engine reads both pictures with one layout, so the reference is brought to the image's size.
    const KXImagePtr picture = eightBitCopy(image, bounds);
    const KXImagePtr model = eightBitCopy(reference, bounds);
    KX_REQUIRE(picture && model, kKXErrMemory);

    QByteArray cube;
    KX_TRY(KXRaw3DLut::loadDefaultCube(cube));
    KXRawLutCUBE table;
    KX_REQUIRE(table.setupProfile(cube), kKXErrBadData);
    // One row stride is passed for both pictures, which is why the two copies share bounds, depth
    // and channel count.
    KX_REQUIRE(table.setReference(std::as_const(*picture).row(bounds.y), bounds.width, bounds.height,
                                  KXImageGetRowBytes(picture), std::as_const(*model).row(bounds.y)),
               kKXErrBadData);
    KX_REQUIRE(table.matchColors(true, false), kKXErrBadData);
    dimension = table.dimension();
    // A table without entries leaves the data as it is.
    if (table.data() && table.byteCount() > 0)
        data = CFData::make(table.data(), CFIndex(table.byteCount()));
    return kKXNoError;
}

namespace {

/// Running mean and spread of one component, by Welford's method.
struct Statistics {
    float count = 0;
    float mean = 0;
    float m2 = 0;

    void add(float value)
    {
        count += 1;
        // The distance from the old mean is needed twice, so it is taken before the mean moves.
        // Adding 1 and then 3 gives d = 2, mean 2 and m2 = (3 - 2) * 2 = 2.
        const float d = value - mean;
        mean += d / count;
        m2 += (value - mean) * d;
    }
    // Divides by count - 1, the sample deviation: for 1 and 3 it is the root of 2 / 1, about 1.41.
    // Fewer than two values have no spread and give 0.
    float deviation() const { return count > 1 ? std::sqrt(m2 / (count - 1)) : 0.0f; }
};

glm::vec3 toYCbCr(glm::vec3 rgb)
{
    // Chroma is moved up by 0.5, so neutral grey lies at 0.5; the cast and the snapping in
    // createMatchColorRestore count on that. toRGB takes the offset off again.
    return KXColorMath::RGBtoYCbCr(rgb) + glm::vec3(0, 0.5f, 0.5f);
}

glm::vec3 toRGB(glm::vec3 ycc)
{
    return KXColorMath::YCbCrtoRGB(ycc - glm::vec3(0, 0.5f, 0.5f));
}

float smoothstep(float e0, float e1, float x)
{
    // The edges must differ, or this divides by zero. Halfway between them t is 0.5 and so is the
    // result.
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

} // namespace

// Moves the image's mean and spread of luma and chroma to those of the reference, and stores the
// mapping as a table. For a nearly grey or evenly tinted reference, chroma is pulled to the
// reference's mean instead of having its spread matched.
int KXCoreFilterMatchColor::createMatchColorRestore(const __KXImage* image, const __KXImage* reference, CFDataPtr& data,
                                                    int& dimension)
{
    KX_REQUIRE(image && reference, kKXErrBadParam);
    // Statistics come from the shared area alone, so that both readers stay within their bounds;
    // without one there is nothing to measure.
    const _KXRect overlap = KXRectIntersect(KXImageGetBounds(image), KXImageGetBounds(reference));
    KX_REQUIRE(!KXRectEmpty(overlap), kKXErrBadParam);

    std::array<Statistics, 3> source;
    std::array<Statistics, 3> target;
    const KXEffectsInput sourcePixels(image);
    const KXEffectsInput referencePixels(reference);
    std::vector<KXPixel> sourceRow(overlap.width);
    std::vector<KXPixel> referenceRow(overlap.width);
    for (int y = overlap.y; y < overlap.bottom(); ++y) {
        sourcePixels.readRow(overlap.x, y, sourceRow);
        referencePixels.readRow(overlap.x, y, referenceRow);
        for (int x = 0; x < overlap.width; ++x) {
            const glm::vec3 s = toYCbCr(glm::vec3(sourceRow[x]));
            const glm::vec3 r = toYCbCr(glm::vec3(referenceRow[x]));
            for (int c = 0; c < 3; ++c) {
                source[c].add(s[c]);
                target[c].add(r[c]);
            }
        }
    }

    // How far the reference is colourless or evenly tinted.
    const float spread = std::max(target[2].deviation(), target[1].deviation());
    // The cast is the larger distance of the two chroma means from neutral, just as the spread is
    // the larger of the two deviations.
    const float cast = std::max(std::abs(target[2].mean - 0.5f), std::abs(target[1].mean - 0.5f));
    // Three cases raise the strength: a clear tint with little spread, a stronger tint with
    // somewhat more spread, and almost no colour at all. For a cast of 0.08 and a spread of
    // 0.0375, a and c are 0 and b is 0.5, so the strength is 0.5.
    const float a = smoothstep(0.015f, 0.035f, cast) * (1 - smoothstep(0.015f, 0.03f, spread));
    const float b = smoothstep(0.04f, 0.07f, cast) * (1 - smoothstep(0.025f, 0.05f, spread));
    const float c = (1 - smoothstep(0.006f, 0.02f, spread)) * (1 - smoothstep(0.025f, 0.06f, cast));
    const float strength = std::max({a, b, c});

    const auto gain = [&](int component) {
        // Deviations of 0.1 in the source and 0.2 in the target give a gain of 2. The small floor
        // avoids division by zero for a flat source, and the clamp keeps the gain from 0.25 to 4.
        return std::clamp(target[component].deviation() / std::max(source[component].deviation(), 0.00001f), 0.25f,
                          4.0f);
    };
    // Luma keeps its full gain; the chroma gains shrink as the strength grows and are 0 at
    // strength 1.
    const glm::vec3 gains(gain(0), (1 - strength) * gain(1), (1 - strength) * gain(2));
    glm::vec2 chroma(target[1].mean, target[2].mean);
    if (strength > 0) {
        for (int i = 0; i < 2; ++i) {
            // A mean this close to neutral is taken as neutral, so 0.501 becomes 0.5 and a grey
            // reference doesn't leave a faint tint.
            if (std::abs(chroma[i] - 0.5f) <= 0.002f)
                chroma[i] = 0.5f;
        }
    }

    constexpr int kSize = 32;
    // Four floats per entry: 32 * 32 * 32 * 4 = 131072.
    std::vector<float> entries(size_t(kSize) * kSize * kSize * 4);
    for (int r = 0; r < kSize; ++r) {
        for (int g = 0; g < kSize; ++g) {
            for (int bl = 0; bl < kSize; ++bl) {
                // Dividing by 31, not 32, puts the last grid point at exactly 1.
                const glm::vec3 ycc = toYCbCr(glm::vec3(r, g, bl) / float(kSize - 1));
                // Each component is scaled about the source mean and set down at the target mean:
                // luma 0.45 with means 0.4 and 0.5 and a gain of 2 becomes 0.6.
                glm::vec3 moved((ycc.x - source[0].mean) * gains.x + target[0].mean,
                                (ycc.y - source[1].mean) * gains.y + chroma.x,
                                (ycc.z - source[2].mean) * gains.z + chroma.y);
                // The chroma gains were already cut by 1 - strength, so this second pull leaves
                // its square: at strength 0.5, a quarter of the matched distance from the target
                // chroma.
                if (strength > 0) {
                    moved.y = (1 - strength) * moved.y + strength * chroma.x;
                    moved.z = (1 - strength) * moved.z + strength * chroma.y;
                }
                // Clamped twice, because components within 0 to 1 can still convert to RGB outside
                // that range.
                const glm::vec3 rgb = glm::clamp(toRGB(glm::clamp(moved, 0.0f, 1.0f)), 0.0f, 1.0f);
                // Blue runs fastest and red slowest: r 1, g 0, bl 2 starts at (1024 + 2) * 4 =
                // 4104. A reader of the table must use the same order.
                float* entry = &entries[(size_t(r) * kSize * kSize + size_t(g) * kSize + bl) * 4];
                entry[0] = rgb.r;
                entry[1] = rgb.g;
                entry[2] = rgb.b;
                entry[3] = 1;
            }
        }
    }
    data = CFData::make(entries.data(), CFIndex(entries.size() * sizeof(float)));
    KX_REQUIRE(data, kKXErrMemory);
    // Set after the data is known to exist, so a failed allocation leaves the caller's dimension
    // as it was.
    dimension = kSize;
    return kKXNoError;
}
