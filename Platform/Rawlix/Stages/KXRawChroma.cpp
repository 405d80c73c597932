/*
 * Fills in red and blue at the sites of a mosaic by following green. `createChain` links the
 * stages so that the filter it returns pulls from the others: its source delivers the finished
 * greens, and `mRawSource` the mosaic they came from. `rect` subtracts the first from the second,
 * averages those differences over the nearest sites of the wanted colour and adds the mean to the
 * local green. Bayer and X-Trans sensors differ only in how these neighbours are found.
 */
#include "Platform/Rawlix/Stages/KXRawChroma.h"

#include "Platform/Rawlix/KXRawProxyBuilder.h"
#include "Platform/Rawlix/Stages/KXRawFixHotPixel.h"
#include "Platform/Rawlix/Stages/KXRawGradientSmooth.h"
#include "Platform/Rawlix/Stages/KXRawSimpleDebayer.h"
#include "Platform/Rawlix/Stages/KXRawXTrans.h"

using namespace KXRawMath;

namespace {

/// The neighbours whose mean difference gives a colour; a site that has the colour is its own only neighbour.
struct Neighbors {
    // Unused entries stay at {0, 0}, the site itself, so reading them is harmless; their weight is
    // zero.
    _KXPoint sites[3];
    // One, not zero, for a site that has the colour, since the mean divides by it.
    int count;
};

/// For each place, red and then blue in the blocks where the two are not exchanged.
constexpr Neighbors kXTransNeighbors[KXRawXTrans::kPlaces][2] {
    {{{{-1, 1}, {0, -1}}, 2}, {{{-1, 0}, {1, -1}}, 2}}, {{{{1, 0}, {-1, -1}}, 2}, {{{1, 1}, {0, -1}}, 2}},
    {{{}, 1}, {{{0, 1}, {-1, -1}, {1, -1}}, 3}},        {{{{1, 1}, {-1, 0}}, 2}, {{{0, 1}, {-1, -1}}, 2}},
    {{{{0, 1}, {1, -1}}, 2}, {{{1, 0}, {-1, 1}}, 2}},   {{{{0, -1}, {-1, 1}, {1, 1}}, 3}, {{}, 1}},
    {{{{1, 0}, {-1, 1}, {-1, -1}}, 3}, {{}, 1}},        {{{}, 1}, {{{-1, 0}, {1, -1}, {1, 1}}, 3}},
    {{{{1, 0}, {-1, 0}}, 2}, {{{0, 1}, {0, -1}}, 2}},
};

KX_RAW_ROW_LOOP void subtractGreens(const float* greens, int count, float* __restrict sites)
{
    for (int x = 0; x < count; ++x)
        sites[x] -= greens[x];
}

/// Turns each site into the difference between its colour and green.
void toDifferences(KXRawPlane& sites, const KXRawPlane& greens)
{
    // Both planes must cover the same area, so `rect` pulls the sites over the area of the greens.
    const _KXRect area = sites.area();
    for (int y = area.y; y < area.bottom(); ++y)
        subtractGreens(greens.at(area.x, y), area.width, sites.at(area.x, y));
}

/// A row has one colour besides green; the rows next to it have the other. `phase` is 0 when it starts with its own.
KX_RAW_ROW_LOOP void rebuildBayerRow(const float* greens, const float* row, ptrdiff_t stride, int phase, bool isRedRow,
                                     int count, uint16_t* __restrict out)
{
    // Besides the rows above and below, the loop reads one site past either end of the row. This
    // is the margin of 1 that `rect` pulls.
    const float* above = row - stride;
    const float* below = row + stride;
    for (int x = 0; x < count; ++x) {
        // With phase 0, x = 0 has the row's own colour and x = 1 is green.
        const bool onGreen = (x + phase) & 1;
        const float here = row[x];
        const float beside = (row[x - 1] + row[x + 1]) / 2;
        const float across = (above[x] + below[x]) / 2;
        const float diagonal = (above[x - 1] + above[x + 1] + below[x - 1] + below[x + 1]) / 4;
        // On a site of its own colour, green plus the difference gives back the measured value. On
        // a green site with green 0.4, side differences of 0.1 and 0.3 give 0.4 + 0.2 = 0.6.
        const float own = greens[x] + (onGreen ? beside : here);
        // The other colour lies above and below a green site, but at the four corners of a
        // coloured one. The differences at green sites are thus never used.
        const float other = greens[x] + (onGreen ? across : diagonal);
        out[3 * x] = toSample(isRedRow ? own : other);
        out[3 * x + 1] = toSample(greens[x]);
        out[3 * x + 2] = toSample(isRedRow ? other : own);
    }
}

void rebuildXTransRow(const KXRawPlane& greens, const KXRawPlane& differences, int left, int y, int count,
                      _KXPoint phase, uint16_t* out)
{
    constexpr int kPeriod = KXRawCFA::kXTransPeriod;
    constexpr int kBlock = KXRawXTrans::kBlock;
    // Green needs no neighbours, so it is written for the whole row first; the loops below fill in
    // the other two channels.
    for (int x = 0; x < count; ++x)
        out[3 * x + 1] = toSample(*greens.at(left + x, y));

    KXRawXTrans::forEachPlace(left, y, phase, [&](int place, int firstOfPlace) {
        for (const int first : {firstOfPlace, firstOfPlace + kBlock}) {
            // Exchanged when just one of column and row lies in the second block of its period. It
            // is the same for columns a whole period apart, so it is settled once, outside the
            // pixel loop.
            const bool exchanged = (KXRawCFA::wrap(first + phase.x, kPeriod) >= kBlock)
                                != (KXRawCFA::wrap(y + phase.y, kPeriod) >= kBlock);
            for (const int color : {KXRawCFA::kRed, KXRawCFA::kBlue}) {
                // Exchanging red and blue means reading the other column of the table: red in an
                // exchanged block takes blue's neighbours.
                const Neighbors& neighbors = kXTransNeighbors[place][(color == KXRawCFA::kBlue) != exchanged];
                const auto offsets = KXRawXTrans::toOffsets(neighbors.sites, differences);
                const float share = 1 / float(neighbors.count);
                // Always three terms, so that the pixel loop has no branch: one neighbour gives 1,
                // 0, 0 and two give 0.5, 0.5, 0.
                const KXRawVec3 weights {share, neighbors.count > 1 ? share : 0, neighbors.count > 2 ? share : 0};
                for (int x = first; x < left + count; x += kPeriod) {
                    const float* site = differences.at(x, y);
                    const float difference
                        = site[offsets[0]] * weights[0] + site[offsets[1]] * weights[1] + site[offsets[2]] * weights[2];
                    out[3 * (x - left) + color] = toSample(*greens.at(x, y) + difference);
                }
            }
        }
    });
}

} // namespace

KXSharedPtrCpp<KXRawChroma> KXRawChroma::createChain(KXRawFilter* mosaic, const KXRawProxyBuilder& proxy,
                                                     const std::atomic<bool>* cancelFlag)
{
    // Null when the mosaic comes from some other filter; the stages are then not told a pattern
    // here.
    const auto* sensor = dynamic_cast<const KXRawSource*>(mosaic);
    KXSharedPtrCpp<KXRawFilter> last = KXRetain(mosaic);
    // Makes the stage read from the one appended before it, so the order of the calls is the order
    // of processing.
    const auto append = [&](const KXSharedPtrCpp<KXRawMosaicFilter>& stage) {
        stage->setupTransforms(proxy);
        if (sensor)
            stage->setPattern(sensor->isBayer(), sensor->phase());
        stage->setCancelPtr(cancelFlag);
        stage->setSource(last);
        last = stage;
    };

    auto chroma = KXMakeShared<KXRawChroma>();
    if (proxy.removeHotPixels())
        append(KXMakeShared<KXRawFixHotPixel>());
    // Must come after the hot pixel repair and before the debayer: `last` is still a mosaic here,
    // and the same one that the greens are made from. Unrepaired sites would bring the hot pixels
    // back as false colour.
    chroma->setRawSource(last);
    append(KXMakeShared<KXRawSimpleDebayer>());
    append(KXMakeShared<KXRawGradientSmooth>());
    append(chroma);
    return chroma;
}

void* KXRawChroma::rect(int x, int y, int width, int height)
{
    const _KXRect area {x, y, width, height};
    KXRawPlane greens;
    KXRawPlane differences;
    // The greens come first because their area sets that of the second pull. If either fails, the
    // result is null.
    if (!pullSites(source(), KXRectOutset(area, 1), greens) || !pullSites(mRawSource, greens.area(), differences))
        return nullptr;
    toDifferences(differences, greens);

    Buffer<uint16_t> pixels = makeBuffer<uint16_t>(area, 3);
    for (int row = y; row < area.bottom(); ++row) {
        uint16_t* out = &pixels[size_t(row - y) * width * 3];
        if (mBayer) {
            // Position in the sensor's pattern. Column and row of equal parity make a coloured
            // site, and an odd row is a red one.
            const int column = x + mPhase.x;
            const int place = row + mPhase.y;
            rebuildBayerRow(greens.at(x, row), differences.at(x, row), differences.stride(), (column ^ place) & 1,
                            place & 1, width, out);
        } else {
            rebuildXTransRow(greens, differences, x, row, width, mPhase, out);
        }
    }
    // The buffer passes to the caller.
    return pixels.release();
}
