#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWGradientSmooth.h"

#include <algorithm>
#include <cmath>
#include <utility>

const KXFilterDefinition KXCoreFilterRAWGradientSmooth::kDefinition {
    .className = "KXCoreFilterRAWGradientSmooth",
    .displayName = "RAWGradientSmooth",
    .title = "RAWGradientSmooth",
    .fragment = KX_KERNEL(RawGradientSmoothBayer_frag),
};

std::string KXCoreFilterRAWGradientSmooth::name() const
{
    return isBayerLayout() ? "RAWGradientSmooth" : "RAWGradientSmooth-XTrans";
}

_KXRectF KXCoreFilterRAWGradientSmooth::roiForRect(int, _KXRectF rect) const
{
    // What the kernel reads around a site of the stage before: its eight neighbours. An X-Trans site folded back at the
    // picture's edges may lie a period of the pattern further.
    const float reach = isBayerLayout() ? 1 : 7;
    return KXRectFInset(rect, -reach, -reach);
}

const KXKernel* KXCoreFilterRAWGradientSmooth::fragmentKernel() const
{
    return isBayerLayout() ? KX_KERNEL(RawGradientSmoothBayer_frag) : KX_KERNEL(RawGradientSmoothXTrans_frag);
}

namespace {

/// The squared deviation at which a Bayer area counts as half flat and half textured.
constexpr float kTextureThreshold = 0.00005f;

/// The unevenness of a line through the centre, and its value.
std::pair<float, float> lineThrough(float p, float center, float q)
{
    return {std::abs(p - q) + std::abs(p - center) + std::abs(q - center), (p + q + 2 * center) / 4};
}

std::pair<float, float> flatter(std::pair<float, float> first, std::pair<float, float> second)
{
    return second.first < first.first ? second : first;
}

} // namespace

// The twins of the two kernels: for Bayer, the block's mean where it is flat and an average leaning on the site where
// it is textured; for X-Trans, the flattest of the four lines through the site.
_KXVec4F KXCoreFilterRAWGradientSmooth::siteCPU(const KXRawSiteReader& site, int x, int y) const
{
    float s[9];
    for (int i = 0; i < 9; ++i)
        s[i] = site(x + i % 3 - 1, y + i / 3 - 1);
    float smoothed = 0;
    if (isBayerLayout()) {
        const float cross = s[3] + s[5] + s[1] + s[7];
        const float mean = (cross + s[4] + s[0] + s[2] + s[6] + s[8]) * (1.0f / 9.0f);
        float deviation = 0;
        for (const float v : s)
            deviation += std::abs(v - mean);
        deviation *= 1.0f / 9.0f;
        deviation *= deviation;
        const float t = deviation / (deviation + kTextureThreshold);
        smoothed = mean + ((cross + 4 * s[4]) / 8 - mean) * t;
    } else {
        const auto diagonal = flatter(lineThrough(s[0], s[4], s[8]), lineThrough(s[2], s[4], s[6]));
        const auto straight = flatter(lineThrough(s[1], s[4], s[7]), lineThrough(s[3], s[4], s[5]));
        smoothed = flatter(diagonal, straight).second;
    }
    return {std::clamp(smoothed, 0.0f, 1.0f), 0, 0, 1};
}
