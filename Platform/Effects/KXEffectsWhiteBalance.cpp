#include "Platform/Effects/KXEffectsWhiteBalance.h"

#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsColorMath.h"

#include <glm/glm.hpp>

#include <array>
#include <cmath>

namespace {

/// The light that the controls take as neutral: a photo is balanced for daylight.
constexpr float kReferenceKelvin = 5500;

struct Preset {
    int mode;
    float kelvin;
    float tint; ///< Duv × 1000, positive towards green.
};

constexpr std::array<Preset, 6> kPresets {{
    {kKXEffectsWhiteBalanceDaylight, 5500, 0},
    {kKXEffectsWhiteBalanceCloudy, 6500, 0},
    {kKXEffectsWhiteBalanceShade, 7500, 0},
    {kKXEffectsWhiteBalanceTungsten, 2850, 0},
    {kKXEffectsWhiteBalanceFluorescent, 3800, 6},
    {kKXEffectsWhiteBalanceFlash, 5500, 0},
}};

/// The chromaticity of a black body (the cubic fits of the Planckian locus, 1667 K to 25000 K), moved by `duv`
/// across the locus in the CIE 1960 diagram.
glm::dvec2 planckianXY(double kelvin, double duv)
{
    const double t = std::clamp(kelvin, 1667.0, 25000.0);
    const double x = t <= 4000 ? -0.2661239e9 / (t * t * t) - 0.2343589e6 / (t * t) + 0.8776956e3 / t + 0.179910
                               : -3.0258469e9 / (t * t * t) + 2.1070379e6 / (t * t) + 0.2226347e3 / t + 0.240390;
    const double y = t <= 2222 ? -1.1063814 * x * x * x - 1.34811020 * x * x + 2.18555832 * x - 0.20219683
                   : t <= 4000 ? -0.9549476 * x * x * x - 1.37418593 * x * x + 2.09137015 * x - 0.16748867
                               : 3.0817580 * x * x * x - 5.87338670 * x * x + 3.75112997 * x - 0.37001483;
    if (duv == 0)
        return {x, y};
    // The normal of the locus, from two neighbouring temperatures.
    const auto uv = [](glm::dvec2 xy) {
        const double d = -2 * xy.x + 12 * xy.y + 3;
        return glm::dvec2(4 * xy.x / d, 6 * xy.y / d);
    };
    const glm::dvec2 a = uv(planckianXY(t - 10, 0));
    const glm::dvec2 b = uv(planckianXY(t + 10, 0));
    const glm::dvec2 tangent = glm::normalize(b - a);
    const glm::dvec2 normal(tangent.y, -tangent.x); // Above the locus, towards green.
    const glm::dvec2 moved = uv({x, y}) + normal * duv;
    const double d = 2 * moved.x - 8 * moved.y + 4;
    return {3 * moved.x / d, 2 * moved.y / d};
}

/// The linear ProPhoto colour of a light of luminance 1.
glm::dvec3 lightInProPhoto(double kelvin, double duv)
{
    const glm::dvec2 xy = planckianXY(kelvin, duv);
    const glm::dvec3 xyz(xy.x / xy.y, 1, (1 - xy.x - xy.y) / xy.y);
    // XYZ to linear ProPhoto (ROMM) RGB, rows.
    const glm::dmat3 toRGB(1.3459433, -0.5445989, 0.0, -0.2556075, 1.5081673, 0.0, -0.0511118, 0.0205351, 1.2118128);
    return toRGB * xyz;
}

float encode(double linear)
{
    return float(std::pow(std::max(linear, 0.0), 1 / 2.2));
}

/// How far the hue of mid grey moved by the controls at (t, u) is from the hue of `target`. The controls also
/// lighten, so only the proportions of the channels count.
float distance(float t, float u, glm::vec3 target)
{
    const glm::vec3 grey(encode(0.18));
    const glm::vec3 moved = KXColorMath::TempAndTint(grey, t, u);
    const float dr = moved.r / moved.g - target.r / target.g;
    const float db = moved.b / moved.g - target.b / target.g;
    return dr * dr + db * db;
}

} // namespace

bool KXEffectsWhiteBalancePreset(int mode, float* kelvin, float* tint)
{
    for (const Preset& preset : kPresets)
        if (preset.mode == mode) {
            if (kelvin)
                *kelvin = preset.kelvin;
            if (tint)
                *tint = preset.tint;
            return true;
        }
    return false;
}

int KXEffectsWhiteBalanceTemperatureAndTint(__KXColorProfile* profile, int mode, float* temperature, float* tint)
{
    KX_REQUIRE(temperature && tint, kKXErrBadParam);
    if (mode == kKXEffectsWhiteBalanceAsShot) {
        *temperature = 0;
        *tint = 0;
        return kKXNoError;
    }
    float kelvin = 0;
    float duv = 0;
    if (!KXEffectsWhiteBalancePreset(mode, &kelvin, &duv))
        return mode == kKXEffectsWhiteBalanceAuto || mode == kKXEffectsWhiteBalanceCustom ? kKXNoError
                                                                                          : KX_LOGGED(kKXErrBadParam);

    // A camera balanced for the mode's light makes daylight neutrals take on the colour of daylight divided by that
    // light; mid grey is shifted by that ratio, kept at its luminance.
    const glm::dvec3 reference = lightInProPhoto(kReferenceKelvin, 0);
    const glm::dvec3 light = lightInProPhoto(kelvin, duv / 1000.0);
    glm::dvec3 ratio = reference / light;
    const double luminance = 0.2880402 * ratio.r + 0.7118741 * ratio.g + 0.0000857 * ratio.b;
    ratio /= luminance;
    _KXVec3F target {encode(0.18 * ratio.r), encode(0.18 * ratio.g), encode(0.18 * ratio.b)};
    if (profile) {
        const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
        KX_TRY(KXColorProfileConvertColorKXVec3F(working.get(), profile, target));
        const glm::vec3 grey(encode(0.18));
        _KXVec3F greyInProfile {grey.r, grey.g, grey.b};
        KX_TRY(KXColorProfileConvertColorKXVec3F(working.get(), profile, greyInProfile));
        // The controls act on the profile's values; keep the shift relative to its grey.
        target = {target.x - greyInProfile.x + grey.r, target.y - greyInProfile.y + grey.g,
                  target.z - greyInProfile.z + grey.b};
    }
    const glm::vec3 goal(target.x, target.y, target.z);

    // The controls are smooth and monotonic in each direction: a coarse grid, then a finer one around the best.
    float bestT = 0;
    float bestU = 0;
    float best = distance(0, 0, goal);
    for (float step : {0.1f, 0.01f, 0.001f}) {
        const float t0 = bestT;
        const float u0 = bestU;
        const int reach = step == 0.1f ? 40 : 10;
        for (int i = -reach; i <= reach; ++i)
            for (int j = -reach; j <= reach; ++j) {
                const float t = std::clamp(t0 + float(i) * step, -4.0f, 4.0f);
                const float u = std::clamp(u0 + float(j) * step, -4.0f, 4.0f);
                const float d = distance(t, u, goal);
                if (d < best) {
                    best = d;
                    bestT = t;
                    bestU = u;
                }
            }
    }
    *temperature = bestT;
    *tint = bestU;
    return kKXNoError;
}
