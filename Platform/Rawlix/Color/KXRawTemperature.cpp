/*
 * Converts between a light's temperature and tint and its CIE 1931 chromaticity, by way of the CIE
 * 1960 diagram. Both directions rest on the same interpolated table lookup: one steps off the
 * black-body line by the tint, the other bisects for the isotherm that passes through the given
 * point. The float functions at the end wrap the two for callers that hold separate values.
 */
#include "Platform/Rawlix/Color/KXRawTemperature.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

/// A line of equal temperature in the CIE 1960 diagram, through the point (u, v) of the black-body line.
struct Isotherm {
    // Reciprocal temperature, 1e6 / kelvin. The lookup needs it to rise through the table.
    double mired;
    double u;
    double v;
    double slope;
};

/// Robertson's table (1968).
constexpr Isotherm kIsotherms[] {
    {10, 0.18066, 0.26589, -0.25479},  {20, 0.18133, 0.26846, -0.26876},  {30, 0.18208, 0.27119, -0.28539},
    {40, 0.18293, 0.27407, -0.30470},  {50, 0.18388, 0.27709, -0.32675},  {60, 0.18494, 0.28021, -0.35156},
    {70, 0.18611, 0.28342, -0.37915},  {80, 0.18740, 0.28668, -0.40955},  {90, 0.18880, 0.28997, -0.44278},
    {100, 0.19032, 0.29326, -0.47888}, {125, 0.19462, 0.30141, -0.58204}, {150, 0.19962, 0.30921, -0.70471},
    {175, 0.20525, 0.31647, -0.84901}, {200, 0.21142, 0.32312, -1.0182},  {225, 0.21807, 0.32909, -1.2168},
    {250, 0.22511, 0.33439, -1.4512},  {275, 0.23247, 0.33904, -1.7298},  {300, 0.24010, 0.34308, -2.0637},
    {325, 0.24792, 0.34655, -2.4681},  {350, 0.25591, 0.34951, -2.9641},  {375, 0.26400, 0.35200, -3.5814},
    {400, 0.27218, 0.35407, -4.3633},  {425, 0.28039, 0.35577, -5.3762},  {450, 0.28863, 0.35714, -6.7262},
    {475, 0.29685, 0.35823, -8.5955},  {500, 0.30505, 0.35907, -11.324},  {525, 0.31320, 0.35968, -15.628},
    {550, 0.32129, 0.36011, -23.325},  {575, 0.32931, 0.36038, -40.770},  {600, 0.33724, 0.36051, -116.45},
};
constexpr double kLowestMired = std::begin(kIsotherms)->mired;
constexpr double kHighestMired = (std::end(kIsotherms) - 1)->mired;
constexpr double kMiredKelvins = 1e6;
// A tint of 30 lies 0.01 off the line.
constexpr double kTintPerUV = 3000;

/// A point of the black-body line, and the unit vector from it towards green.
struct LocusPoint {
    double u;
    double v;
    double greenU;
    double greenV;
};

LocusPoint locusAt(double mired)
{
    // Leaving out the first and last entries keeps both neighbours inside the table. For 160 mired
    // they are 150 and 175, and t is 0.4.
    const Isotherm* above = std::find_if(std::begin(kIsotherms) + 1, std::end(kIsotherms) - 1,
                                         [&](const Isotherm& line) { return line.mired >= mired; });
    const Isotherm* below = above - 1;
    const double t = (mired - below->mired) / (above->mired - below->mired);
    // Angles are blended because the slopes run away towards vertical, from -0.25 to -116. As they
    // are negative, the negated cosine and sine point to smaller u and larger v, which is green.
    const double angle = std::lerp(std::atan(below->slope), std::atan(above->slope), t);
    return {std::lerp(below->u, above->u, t), std::lerp(below->v, above->v, t), -std::cos(angle), -std::sin(angle)};
}

} // namespace

KXRawChromaticity KXRawTemperature::toChromaticity() const
{
    // Zero or negative kelvin takes the reddest end, about 1667 K.
    const double mired = kelvin > 0 ? kMiredKelvins / kelvin : kHighestMired;
    const LocusPoint locus = locusAt(std::clamp(mired, kLowestMired, kHighestMired));
    const double u = locus.u + locus.greenU * tint / kTintPerUV;
    const double v = locus.v + locus.greenV * tint / kTintPerUV;
    return {1.5 * u / (u - 4 * v + 2), v / (u - 4 * v + 2)};
}

KXRawTemperature KXRawTemperature::fromChromaticity(KXRawChromaticity white)
{
    const double u = 2 * white.x / (1.5 - white.x + 6 * white.y);
    const double v = 3 * white.y / (1.5 - white.x + 6 * white.y);

    constexpr int kBisections = 40;
    double bluer = kLowestMired;
    double redder = kHighestMired;
    LocusPoint locus {};
    for (int step = 0; step < kBisections; ++step) {
        const double middle = (bluer + redder) / 2;
        locus = locusAt(middle);
        // Cross product of the offset and the green direction: positive when the point is on the
        // red side of this isotherm, whatever its tint, so the search goes on at higher mireds.
        const double towardsRed = (u - locus.u) * locus.greenV - (v - locus.v) * locus.greenU;
        (towardsRed > 0 ? bluer : redder) = middle;
    }
    // Forty halvings shrink the 590-mired span below 1e-9, so the last locus fits the returned
    // temperature. The tint is the offset's projection on the green direction.
    return {kMiredKelvins / bluer, ((u - locus.u) * locus.greenU + (v - locus.v) * locus.greenV) * kTintPerUV};
}

void KXRawlixTempTintToXY(float temperature, float tint, float& x, float& y)
{
    const KXRawChromaticity white = KXRawTemperature {temperature, tint}.toChromaticity();
    x = float(white.x);
    y = float(white.y);
}

void KXRawlixTempTintFromXY(float x, float y, float& temperature, float& tint)
{
    const KXRawTemperature light = KXRawTemperature::fromChromaticity({x, y});
    temperature = float(light.kelvin);
    tint = float(light.tint);
}
