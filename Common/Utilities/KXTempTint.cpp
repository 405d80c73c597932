#include "Common/Utilities/KXTempTint.h"

#include <cmath>
#include <iterator>

namespace {

/// A line of equal colour temperature: where it crosses the black-body curve in the CIE 1960 UCS, and its slope.
struct IsotemperatureLine {
    double mired;
    double u;
    double v;
    double slope;
};

/// Robertson's table, after Wyszecki and Stiles, whose misprint of u at 325 mired (0.24702) is corrected.
constexpr IsotemperatureLine kLines[] = {
    {0, 0.18006, 0.26352, -0.24341},   {10, 0.18066, 0.26589, -0.25479},  {20, 0.18133, 0.26846, -0.26876},
    {30, 0.18208, 0.27119, -0.28539},  {40, 0.18293, 0.27407, -0.30470},  {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},  {70, 0.18611, 0.28342, -0.37915},  {80, 0.18740, 0.28668, -0.40955},
    {90, 0.18880, 0.28997, -0.44278},  {100, 0.19032, 0.29326, -0.47888}, {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471}, {175, 0.20525, 0.31647, -0.84901}, {200, 0.21142, 0.32312, -1.0182},
    {225, 0.21807, 0.32909, -1.2168},  {250, 0.22511, 0.33439, -1.4512},  {275, 0.23247, 0.33904, -1.7298},
    {300, 0.24010, 0.34308, -2.0637},  {325, 0.24792, 0.34655, -2.4681},  {350, 0.25591, 0.34951, -2.9641},
    {375, 0.26400, 0.35200, -3.5814},  {400, 0.27218, 0.35407, -4.3633},  {425, 0.28039, 0.35577, -5.3762},
    {450, 0.28863, 0.35714, -6.7262},  {475, 0.29685, 0.35823, -8.5955},  {500, 0.30505, 0.35907, -11.324},
    {525, 0.31320, 0.35968, -15.628},  {550, 0.32129, 0.36011, -23.325},  {575, 0.32931, 0.36038, -40.770},
    {600, 0.33724, 0.36051, -116.45},
};

/// How far one unit of tint moves along an isotemperature line.
constexpr double kTintScale = -1.0 / 3000.0;

} // namespace

void KXTempTintToXYZ(double temperature, double tint, double xyz[3])
{
    const IsotemperatureLine* const last = std::end(kLines) - 1;
    // A temperature of 0 has no reciprocal; it is taken as the reddest line rather than giving no colour at all.
    const double mired = temperature != 0 ? 1e6 / temperature : last->mired;
    const IsotemperatureLine* upper = kLines + 1;
    while (upper != last && upper->mired <= mired) {
        ++upper;
    }
    const IsotemperatureLine* lower = upper - 1;
    const double weight = (upper->mired - mired) / (upper->mired - lower->mired);
    const auto blend = [weight](double atLower, double atUpper) { return weight * atLower + (1 - weight) * atUpper; };

    const double lowerLength = std::hypot(1.0, lower->slope);
    const double upperLength = std::hypot(1.0, upper->slope);
    const double du = blend(1 / lowerLength, 1 / upperLength);
    const double dv = blend(lower->slope / lowerLength, upper->slope / upperLength);
    const double offset = tint * kTintScale / std::hypot(du, dv);
    const double u = blend(lower->u, upper->u) + du * offset;
    const double v = blend(lower->v, upper->v) + dv * offset;

    const double x = 1.5 * u / (u - 4 * v + 2);
    const double y = v / (u - 4 * v + 2);
    xyz[0] = x / y;
    xyz[1] = 1;
    xyz[2] = (1 - x - y) / y;
}
