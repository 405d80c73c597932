/*
 * Turns hue, strength and luminance settings for three tonal ranges into the matrix that does the
 * balancing. The settings are stored as the user's values, and prepareSettings derives the working
 * matrix afresh for both the GPU uniform and the CPU effect, so the two paths share one
 * conversion. Identity is judged on the stored settings, not on the derived matrix.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorBalance.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsColor.h"

#include <array>

namespace {

// The zeros are spelled out because a default QMatrix4x4 is the identity matrix, which would hold
// settings of 1.
const QMatrix4x4 kNoSettings(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

/// How far a strength or luminance of 1 moves its range.
constexpr float kSettingScale = 0.2f;

} // namespace

const KXFilterDefinition KXCoreFilterColorBalance::kDefinition {
    .className = "KXCoreFilterColorBalance",
    .displayName = "ColorBalance",
    .name = "ColorBalance",
    .title = "ColorBalance",
    .params = {
        intParam(kKXColorBalanceRange, "Range", {.initial = 0, .identity = 0, .min = 0, .max = 2}),
        typedParam<QMatrix4x4>(kKXColorBalanceSettings, "Settings", "QMatrix4x4",
                               {.initial = kNoSettings, .identity = kNoSettings}),
    },
    .fragment = KX_KERNEL(ColorBalance_frag),
    .inputAtIdentity = true,
};

KX_REGISTER_FILTER(KXCoreFilterColorBalance);

bool KXCoreFilterColorBalance::setSetting(int row, int column, float value)
{
    QMatrix4x4 matrix = settings();
    if (row < 0 || row > 3 || column < 0 || column > 3 || matrix(row, column) == value)
        return false;
    matrix(row, column) = value;
    setParamQMatrix4x4(kKXColorBalanceSettings, matrix);
    return true;
}

bool KXCoreFilterColorBalance::isIdentity() const
{
    // The comparison covers the whole matrix, so a hue with a strength of 0 already counts as a
    // change.
    return settings() == kNoSettings;
}

QMatrix4x4 KXCoreFilterColorBalance::prepareSettings() const
{
    const QMatrix4x4 s = settings();
    // Starts as the identity matrix; the loop sets every element but (3, 3), which stays 1.
    QMatrix4x4 prepared;
    for (int range = 0; range < 3; ++range) {
        prepared(3, range) = s(range, 1) * kSettingScale;
        // A luminance of 0 gives a luma factor of 1, and -1 gives 0.8.
        prepared(range, 3) = s(range, 2) * kSettingScale + 1;
        // Wraps the hue into one turn: -0.25 becomes 0.75, and 1.25 becomes 0.25.
        const float hue = s(range, 0) - std::floor(s(range, 0));
        _KXVec4F rgb;
        _KXVec4F yuv;
        KXEffectsConvertColorMode({hue, 1, 1, 0}, rgb, kKXEffectsColorModeHSBToRGB);
        KXEffectsConvertColorMode(rgb, yuv, kKXEffectsColorModeRGBToYUV);
        prepared(0, range) = yuv.x;
        // The conversion centres chroma on 0.5; taking that off makes the targets signed, with 0
        // for no colour.
        prepared(1, range) = yuv.y - 0.5f;
        prepared(2, range) = yuv.z - 0.5f;
    }
    return prepared;
}

std::string KXCoreFilterColorBalance::description() const
{
    const QMatrix4x4 s = settings();
    return describe(KXUtilsFormat("R:%.2f:%.2f:%.2f, G:%.2f:%.2f:%.2f, B:%.2f:%.2f:%.2f", s(0, 0), s(0, 1), s(0, 2),
                                  s(1, 0), s(1, 1), s(1, 2), s(2, 0), s(2, 1), s(2, 2)));
}

void KXCoreFilterColorBalance::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uSettings", prepareSettings());
}

int KXCoreFilterColorBalance::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Without an input or its pixels there is nothing to balance: success, with nothing written.
    if (!inputPixels())
        return kKXNoError;
    const QMatrix4x4 prepared = prepareSettings();
    // Copied element by element because QMatrix4x4 keeps its data by column and the effect is
    // given rows.
    std::array<float, 16> rows;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            rows[row * 4 + column] = prepared(row, column);
    }
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsColorBalance(inputPixels(), destination, &integerRect, rows));
}
