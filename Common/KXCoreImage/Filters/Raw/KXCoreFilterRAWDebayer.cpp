/*
 * Estimates the green value at the sites of a sensor mosaic, on the GPU through a kernel or on the
 * CPU one site at a time through siteCPU(). The layout test isBayerLayout() picks the name, the
 * reach, the kernel and the CPU routine alike, so these four stay in step. Both CPU routines
 * return a measured green as it is. Elsewhere they derive one from the surrounding greens and the
 * sites of the centre's colour, then hold it between the nearest measured greens.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDebayer.h"

#include <algorithm>
#include <cmath>
#include <utility>

const KXFilterDefinition KXCoreFilterRAWDebayer::kDefinition {
    .className = "KXCoreFilterRAWDebayer",
    .displayName = "RAWDebayer",
    .title = "RAWDebayer",
    .fragment = KX_KERNEL(RawDebayerBayer_frag),
};

std::string KXCoreFilterRAWDebayer::name() const
{
    return isBayerLayout() ? "RAWDebayer" : "RAWDebayer-XTrans";
}

_KXRectF KXCoreFilterRAWDebayer::roiForRect(int, _KXRectF rect) const
{
    // What the kernel reads around a site of the stage before: three sites, one more to the right and below since a
    // mosaic begins a site above and to the left of the sensor. An X-Trans site folded back at the picture's edges may
    // lie a period of the pattern further.
    const float reach = isBayerLayout() ? 4 : 9;
    return KXRectFInset(rect, -reach, -reach);
}

const KXKernel* KXCoreFilterRAWDebayer::fragmentKernel() const
{
    return isBayerLayout() ? KX_KERNEL(RawDebayerBayer_frag) : KX_KERNEL(RawDebayerXTrans_frag);
}

namespace {

constexpr float kTiny = 0.00001f;
constexpr float kEpsilon = 0.0001f;

/// The green of one direction, and how uneven the direction is.
std::pair<float, float> estimate(float c0, float c1, float c2, float g0, float g1, float g2, float ratio)
{
    // The weights 1, 1 and 0.5 sum to 2.5, so the factor 0.4 makes this a mean; the weights of
    // plain sum to 2 and are halved. On a flat patch with colour 0.2 and green 0.4 the ratio is
    // 0.5, both variations are 0 and the estimate comes out at 0.4.
    const float color = (c0 + c1 + 0.5f * c2) * 0.4f;
    const float green = (g0 + g1) * 0.5f;
    const float expected = green * ratio;
    const float colorVariation = std::abs(expected - c0) + std::abs(expected - c1) + std::abs(expected - c2);
    const float greenVariation = std::abs(green - g0) + std::abs(green - g1) + std::abs(green - g2);
    const float plain = (0.25f * g0 + g1 + 0.75f * g2) * 0.5f;
    return {c0 * green / (color + kTiny) * 0.75f + plain * 0.25f, 3 * colorVariation + greenVariation};
}

std::pair<float, float> evener(std::pair<float, float> first, std::pair<float, float> second)
{
    // A tie keeps the first, so among equally even directions bayerGreen() prefers left to right
    // and horizontal to vertical.
    return second.second < first.second ? second : first;
}

float nearer(float first, float second, float target)
{
    return std::abs(second - target) < std::abs(first - target) ? second : first;
}

float bayerGreen(const KXRawSiteReader& at, int x, int y)
{
    const _KXPoint place = at.place(x, y);
    if (((place.x + place.y) & 1) == 1)
        return at(x, y);
    const float c = at(x, y);
    const float l1 = at(x - 1, y), l2 = at(x - 2, y), l3 = at(x - 3, y);
    const float r1 = at(x + 1, y), r2 = at(x + 2, y), r3 = at(x + 3, y);
    const float u1 = at(x, y - 1), u2 = at(x, y - 2), u3 = at(x, y - 3);
    const float d1 = at(x, y + 1), d2 = at(x, y + 2), d3 = at(x, y + 3);
    // Colour over green across the whole cross: odd distances hold green, even ones the centre's
    // colour. kTiny keeps a black neighbourhood from dividing by zero.
    const float ratio = (l2 + c + r2 + u2 + d2) * 0.2f / ((l1 + l3 + r1 + r3 + u1 + u3 + d1 + d3) / 8 + kTiny);
    const auto left = estimate(c, c, l2, r1, l1, l3, ratio);
    const auto right = estimate(c, c, r2, l1, r1, r3, ratio);
    const auto up = estimate(c, c, u2, d1, u1, u3, ratio);
    const auto below = estimate(c, d2, c, u1, d1, d3, ratio);
    const auto best = evener(evener(left, right), evener(up, below));
    const float worst = std::max(std::max(left.second, right.second), std::max(up.second, below.second));
    const float nearest = nearer(nearer(left.first, right.first, c), nearer(up.first, below.first, c), c);
    // Near 1 when the best direction is almost as uneven as the worst, near 0 when it stands out.
    // With best 0.1, worst 0.4 and nearest 0.05 away from c it is 0.1 / (0.4001 * 2), about 0.125,
    // and 0.016 once squared, so best.first prevails.
    float doubt = std::min(1.0f, best.second / ((worst + kEpsilon) * (1 + 20 * std::abs(nearest - c))));
    doubt *= doubt;
    float green = best.first + (nearest - best.first) * doubt;
    green = std::min(std::max(green, std::min(std::min(l1, r1), std::min(u1, d1))),
                     std::max(std::max(l1, r1), std::max(u1, d1)));
    return std::clamp(green, 0.0f, 1.0f);
}

/// For the X-Trans places 2, 5, 7 and 6: six greens, the first three of which bound the result, and five sites of the
/// centre's colour.
constexpr int kGreens[24][2]
    = {{0, -1}, {-1, 0}, {1, 0}, {-1, 1},  {1, 1},  {0, 2},  {0, 1},  {-1, 0}, {1, 0},  {-1, -1}, {1, -1}, {0, -2},
       {1, 0},  {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {-2, 0}, {-1, 0}, {0, 1},  {0, -1}, {1, 1},   {1, -1}, {2, 0}};
constexpr int kSameColor[20][2]
    = {{0, -2}, {-2, -1}, {2, -1}, {-1, 2},  {1, 2},  {0, 2},  {-2, 1}, {2, 1},   {-1, -2}, {1, -2},
       {2, 0},  {1, -2},  {1, 2},  {-2, -1}, {-2, 1}, {-2, 0}, {-1, 2}, {-1, -2}, {2, 1},   {2, -1}};

float xtransGreen(const KXRawSiteReader& at, int x, int y)
{
    // In C++ the remainder of a negative number is negative or zero, so 3 is added: -1 becomes 2.
    const auto wrap = [](int p) { return (p % 3 + 3) % 3; };
    const _KXPoint patterned = at.place(x, y);
    const int place = wrap(patterned.y) * 3 + wrap(patterned.x);
    // The groups follow the order of the blocks in the two tables. Pattern position (-1, 4) gives
    // column 2 and row 1, so place 5 and group 1, whose greens start at entry 6. The other five
    // places are green already.
    const int group = place == 2 ? 0 : place == 5 ? 1 : place == 7 ? 2 : place == 6 ? 3 : -1;
    const float c = at(x, y);
    if (group < 0)
        return c;
    float greens = 0;
    float low = 1e30f;
    float high = -1e30f;
    for (int i = 0; i < 6; ++i) {
        const int* offset = kGreens[group * 6 + i];
        const float g = at(x + offset[0], y + offset[1]);
        greens += g;
        if (i < 3) {
            low = std::min(low, g);
            high = std::max(high, g);
        }
    }
    float same = 0;
    for (int i = 0; i < 5; ++i) {
        const int* offset = kSameColor[group * 5 + i];
        same += at(x + offset[0], y + offset[1]);
    }
    // With c 0.3, a mean green of 0.4 and a mean same colour of 0.2 this gives 0.6, which the next
    // line lowers to 0.45 if that is the highest of the three bounding greens.
    const float green = c * (greens / 6) / (same / 5 + kTiny);
    return std::clamp(std::min(std::max(green, low), high), 0.0f, 1.0f);
}

} // namespace

// The twins of the two kernels.
_KXVec4F KXCoreFilterRAWDebayer::siteCPU(const KXRawSiteReader& site, int x, int y) const
{
    return {isBayerLayout() ? bayerGreen(site, x, y) : xtransGreen(site, x, y), 0, 0, 1};
}
