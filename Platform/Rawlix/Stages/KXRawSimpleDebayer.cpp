/*
 * Gives each site of a mosaic a green value: green sites keep theirs, and red and blue sites get
 * one from the sites around them. Each row is first narrowed to 16 bits as it stands, and then the
 * interpolated greens overwrite the red and blue sites. Bayer rows weigh four directions by how
 * even they are, while X-Trans rows scale the site by the ratio of nearby greens to nearby sites
 * of its own colour. Both limit the result to the range of nearby greens, which prevents
 * overshoot.
 */
#include "Platform/Rawlix/Stages/KXRawSimpleDebayer.h"

#include "Platform/Rawlix/KXRawMath.h"
#include "Platform/Rawlix/Stages/KXRawXTrans.h"

using namespace KXRawMath;

namespace {

// The Bayer estimates read three sites away in each direction; the X-Trans table reaches two.
constexpr int kReach = 3;
constexpr float kTiny = 0.00001f;

/// The green that one direction suggests for a red or blue site, and how uneven that direction is.
struct Estimate {
    float green;
    float variation;
};

/// `c` are sites of the centre's colour and `g` green ones; `ratio` is that of the two colours around the centre.
KX_RAW_INLINE Estimate estimate(float c0, float c1, float c2, float g0, float g1, float g2, float ratio)
{
    const float color = (c0 + c1 + 0.5f * c2) * 0.4f;
    const float green = (g0 + g1) * 0.5f;
    const float expected = green * ratio;
    const float colorVariation = std::abs(expected - c0) + std::abs(expected - c1) + std::abs(expected - c2);
    const float greenVariation = std::abs(green - g0) + std::abs(green - g1) + std::abs(green - g2);
    const float plain = (0.25f * g0 + g1 + 0.75f * g2) * 0.5f;
    // Three quarters come from the green mean scaled by how the site compares with its own colour
    // nearby, which carries the site's detail into the green; the rest is a plain mean. Colour
    // differences weigh three times as much as green ones.
    return {c0 * green / (color + kTiny) * 0.75f + plain * 0.25f, 3 * colorVariation + greenVariation};
}

KX_RAW_INLINE Estimate evener(Estimate first, Estimate second)
{
    return {second.variation < first.variation ? second.green : first.green, lesser(second.variation, first.variation)};
}

KX_RAW_INLINE float nearer(float first, float second, float target)
{
    return std::abs(second - target) < std::abs(first - target) ? second : first;
}

/// Interpolates `count` red or blue sites, which lie two apart from `row` on.
KX_RAW_ROW_LOOP void interpolateBayerGreens(const float* row, ptrdiff_t down, int count, float* __restrict greens)
{
    for (ptrdiff_t index = 0; index < count; ++index) {
        const float* site = row + 2 * index;
        const float c = site[0];
        const float l1 = site[-1], l2 = site[-2], l3 = site[-3];
        const float r1 = site[1], r2 = site[2], r3 = site[3];
        const float u1 = site[-down], u2 = site[-2 * down], u3 = site[-3 * down];
        const float d1 = site[down], d2 = site[2 * down], d3 = site[3 * down];
        // Five sites of the centre's colour against eight greens; `kTiny` avoids a division by
        // zero in black areas.
        const float ratio = (l2 + c + r2 + u2 + d2) * 0.2f / ((l1 + l3 + r1 + r3 + u1 + u3 + d1 + d3) / 8 + kTiny);

        const Estimate left = estimate(c, c, l2, r1, l1, l3, ratio);
        const Estimate right = estimate(c, c, r2, l1, r1, r3, ratio);
        const Estimate up = estimate(c, c, u2, d1, u1, u3, ratio);
        const Estimate below = estimate(c, d2, c, u1, d1, d3, ratio);
        const Estimate best = evener(evener(left, right), evener(up, below));
        const float worst = greater(greater(left.variation, right.variation), greater(up.variation, below.variation));
        const float nearest = nearer(nearer(left.green, right.green, c), nearer(up.green, below.green, c), c);

        // Near 1 when no direction stands out, which favours the green closest to the site's own
        // value. With a best variation of 0.1, a worst of 0.2 and `nearest` equal to `c`, the
        // quotient is 0.5 and the doubt 0.25; with `nearest` 0.05 away from `c`, the divisor
        // doubles and the doubt drops to about 0.06.
        const float doubt = square(lesser(1, best.variation / ((worst + kEpsilon) * (1 + 20 * std::abs(nearest - c)))));
        greens[index] = limit(mix(best.green, nearest, doubt), lesser(lesser(l1, r1), lesser(u1, d1)),
                              greater(greater(l1, r1), greater(u1, d1)));
    }
}

KX_RAW_ROW_LOOP void narrowGreens(const float* greens, int count, uint16_t* __restrict out)
{
    for (int x = 0; x < count; ++x)
        out[x] = toSample(greens[x]);
}

struct XTransNeighbors {
    int place;
    _KXPoint greens[6]; ///< The first three bound the result.
    _KXPoint sameColor[5];
};

// Places 2, 5, 6 and 7 hold red or blue; the other five are green and need no entry. The same
// offsets serve both colours, as the exchange between blocks swaps a site and its neighbours of
// the same colour alike.
constexpr XTransNeighbors kXTransNeighbors[] {
    {2, {{0, -1}, {-1, 0}, {1, 0}, {-1, 1}, {1, 1}, {0, 2}}, {{0, -2}, {-2, -1}, {2, -1}, {-1, 2}, {1, 2}}},
    {5, {{0, 1}, {-1, 0}, {1, 0}, {-1, -1}, {1, -1}, {0, -2}}, {{0, 2}, {-2, 1}, {2, 1}, {-1, -2}, {1, -2}}},
    {7, {{1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {-2, 0}}, {{2, 0}, {1, -2}, {1, 2}, {-2, -1}, {-2, 1}}},
    {6, {{-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {2, 0}}, {{-2, 0}, {-1, 2}, {-1, -2}, {2, 1}, {2, -1}}},
};

template <size_t Count>
float meanAt(const float* site, const std::array<ptrdiff_t, Count>& offsets)
{
    float sum = 0;
    for (const ptrdiff_t offset : offsets)
        sum += site[offset];
    return sum * (1.0f / Count);
}

void interpolateXTransRow(const KXRawPlane& sites, int left, int y, int count, _KXPoint phase, uint16_t* out)
{
    KXRawXTrans::forEachPlace(left, y, phase, [&](int place, int first) {
        const XTransNeighbors* neighbors
            = std::find_if(std::begin(kXTransNeighbors), std::end(kXTransNeighbors),
                           [&](const XTransNeighbors& entry) { return entry.place == place; });
        // A green site already has its value from `narrowGreens`.
        if (neighbors == std::end(kXTransNeighbors))
            return;
        const auto greens = KXRawXTrans::toOffsets(neighbors->greens, sites);
        const auto sameColor = KXRawXTrans::toOffsets(neighbors->sameColor, sites);
        for (int x = first; x < left + count; x += KXRawXTrans::kBlock) {
            const float* site = sites.at(x, y);
            const Color nearest {site[greens[0]], site[greens[1]], site[greens[2]]};
            // A site of 0.2 with greens averaging 0.5 and its own colour averaging 0.25 gives 0.4.
            const float green = *site * meanAt(site, greens) / (meanAt(site, sameColor) + kTiny);
            out[x - left] = toSample(limit(green, smallest(nearest), largest(nearest)));
        }
    });
}

} // namespace

void* KXRawSimpleDebayer::rect(int x, int y, int width, int height)
{
    const _KXRect area {x, y, width, height};
    KXRawPlane sites;
    if (!pullSites(source(), KXRectOutset(area, kReach), sites))
        return nullptr;

    Buffer<uint16_t> greens = makeBuffer<uint16_t>(area, 1);
    // Enough for an odd width that starts on a red or blue site: a width of 5 has three of them.
    std::vector<float> interpolated(size_t(width) / 2 + 1);
    for (int row = y; row < area.bottom(); ++row) {
        uint16_t* out = &greens[size_t(row - y) * width];
        narrowGreens(sites.at(x, row), width, out);
        if (!mBayer) {
            interpolateXTransRow(sites, x, row, width, mPhase, out);
            continue;
        }
        // Red and blue sites are those whose column and row, with the phase added, have the same
        // parity. With no phase, column 10 of row 3 is green, so the first is column 11.
        const int first = ((x + mPhase.x) ^ (row + mPhase.y)) & 1;
        const int count = (width - first + 1) / 2;
        interpolateBayerGreens(sites.at(x + first, row), sites.stride(), count, interpolated.data());
        for (int index = 0; index < count; ++index)
            out[first + 2 * index] = toSample(interpolated[index]);
    }
    return greens.release();
}
