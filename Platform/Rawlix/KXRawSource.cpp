/*
 * Serves a sensor's mosaic as blocks of sites, which may reach past the edges, and as rows of a
 * half-size RGB picture. Both find their rows through foldedRow(), which replaces a row outside
 * the mosaic by one with the same colours. Nothing changes after construction, so reads need no
 * order among themselves.
 */
#include "Platform/Rawlix/KXRawSource.h"

#include "Platform/Rawlix/KXRawMath.h"

using KXRawCFA::fold;
using KXRawMath::fromSample;

// period() reads mBayer, so mBayer must stay declared before mPhase: members are initialised in
// the order of their declaration.
KXRawSource::KXRawSource(KXImagePtr mosaic, bool bayer, _KXPoint phase)
    : mMosaic(std::move(mosaic))
    , mBayer(bayer)
    , mPhase {KXRawCFA::wrap(phase.x, period()), KXRawCFA::wrap(phase.y, period())}
{
}

const uint16_t* KXRawSource::foldedRow(int y) const
{
    return mMosaic->row<uint16_t>(mMosaic->bounds().y + fold(y, height(), period()));
}

void* KXRawSource::rect(int x, int y, int areaWidth, int areaHeight)
{
    Buffer<uint16_t> sites = makeBuffer<uint16_t>({x, y, areaWidth, areaHeight}, 1);
    // Columns from insideFrom up to insideTo lie on the sensor and are copied in one go; the rest
    // are folded. With x = -2, a Bayer width of 6 and areaWidth 10 these are 2 and 8, and columns
    // 8 and 9 repeat sites 4 and 5.
    const int insideFrom = std::clamp(-x, 0, areaWidth);
    const int insideTo = std::clamp(width() - x, insideFrom, areaWidth);
    for (int row = 0; row < areaHeight; ++row) {
        const uint16_t* from = foldedRow(y + row);
        uint16_t* to = &sites[size_t(row) * areaWidth];
        for (int column = 0; column < insideFrom; ++column)
            to[column] = from[fold(x + column, width(), period())];
        if (insideTo > insideFrom)
            std::copy_n(from + (x + insideFrom), insideTo - insideFrom, to + insideFrom);
        for (int column = insideTo; column < areaWidth; ++column)
            to[column] = from[fold(x + column, width(), period())];
    }
    return sites.release();
}

void KXRawSource::readHalfSizeRow(int y, std::span<KXRawVec3> colors) const
{
    const uint16_t* rows[] {foldedRow(2 * y), foldedRow(2 * y + 1), foldedRow(2 * y + 2)};
    const int lastSite = width() - 1;
    if (mBayer) {
        // Each two by two block holds one red, one blue and two green sites, wherever the pattern starts.
        const int redColumn = KXRawCFA::wrap(1 - mPhase.x, 2);
        // Red sits at (1, 1) of the Bayer pattern, so phase 0 puts it in the odd row and phase 1
        // in the even one.
        const int redRow = KXRawCFA::wrap(1 - mPhase.y, 2);
        const uint16_t* redSites = rows[redRow];
        const uint16_t* blueSites = rows[1 - redRow];
        for (int x = 0; x < int(colors.size()); ++x) {
            const int even = 2 * x;
            // An odd width leaves the last block one column; the site before it has the missing
            // colour.
            const int odd = even < lastSite ? even + 1 : even - 1;
            const int red = redColumn == 0 ? even : odd;
            const int blue = redColumn == 0 ? odd : even;
            colors[x] = {fromSample(redSites[red]), (fromSample(redSites[blue]) + fromSample(blueSites[red])) / 2,
                         fromSample(blueSites[blue])};
        }
        return;
    }

    // Any three by three sites of an X-Trans sensor hold five green ones and two each of red and blue.
    constexpr KXRawVec3 kShares {1.0f / 2, 1.0f / 5, 1.0f / 2};
    constexpr int kPeriod = KXRawCFA::kXTransPeriod;
    std::fill(colors.begin(), colors.end(), KXRawVec3 {});
    for (int row = 0; row < 3; ++row) {
        // Three output pixels span one period of six sites, so a column's colour is looked up once
        // and holds for the pixels three further on.
        for (int phase = 0; phase < kPeriod; phase += 2) {
            for (int column = phase; column < phase + 3; ++column) {
                const int color = KXRawCFA::colorAt(false, mPhase, column, 2 * y + row);
                for (int x = phase / 2, site = column; x < int(colors.size()); x += kPeriod / 2, site += kPeriod)
                    colors[x][color]
                        += kShares[color] * fromSample(rows[row][site <= lastSite ? site : site - kPeriod]);
            }
        }
    }
}
