#include "Common/KXCoreImage/Engine/KXCoreBandPlan.h"

#include "Common/KXCoreImage/Engine/KXCoreImageNodeGraph.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

/// A band grows to at most this many times its rows.
constexpr int kMaxGrowth = 2;

/// A band is about a megapixel, or smaller, and never of fewer rows than this.
constexpr int64_t kBandPixels = 1 << 20;
constexpr int64_t kMinRows = 64;

/// The pixels of every image that a band of `rows` rows in the middle of `bounds` draws: its own and those of what it
/// draws from, each over what the band needs of it. -1 where the band's node graph can't be made.
double drawnPixels(KXCoreImage* image, _KXRect bounds, int rows)
{
    const KXSharedPtrCpp<KXCoreImageNodeGraph> graph = KXMakeShared<KXCoreImageNodeGraph>();
    const _KXRect band {bounds.x, bounds.y + (bounds.height - rows) / 2, bounds.width, rows};
    if (graph->initWithImage(image, KXRectToKXRectF(band)) != kKXNoError)
        return -1;
    double pixels = 0;
    std::set<KXCoreImage*> counted;
    for (const EDGE& edge : graph->rootGraph()) {
        for (KXCoreImage* node : {edge.from, edge.to}) {
            if (!node || KXCoreImageUtils::isNullImage(node) || !counted.insert(node).second)
                continue;
            const _KXRectF needed = graph->roiForImage(node);
            if (KXRectFIsValidPixelRect(needed))
                pixels += double(needed.width) * double(needed.height);
        }
    }
    return pixels;
}

} // namespace

int KXCoreBandPlan::bandRows(int width, int height)
{
    // A twelfth of the picture, between one megapixel and two: what the CPU keeps of each stage stays small beside
    // the picture, and a band is still wide enough to thread well. Each band waits for every thread at the end of each
    // of its passes, and on a loaded machine some thread keeps it waiting each time, so a large picture goes in fewer,
    // larger bands. A picture of six to twelve megapixels goes in bands of a twenty-fourth of it, a quarter to half a
    // megapixel, where what its bands hold beside the photo would otherwise weigh as much again as the photo's own
    // pixels.
    constexpr int64_t kMostBandPixels = 1 << 21;
    constexpr int64_t kBandsOfALargePicture = 12;
    constexpr int64_t kBandsOfAMiddlingPicture = 24;
    const int64_t picture = int64_t(std::max(width, 0)) * std::max(height, 0);
    const bool middling = picture >= 6 * kBandPixels && picture < kBandsOfALargePicture * kBandPixels;
    const int64_t pixels = middling ? picture / kBandsOfAMiddlingPicture
                                    : std::clamp(picture / kBandsOfALargePicture, kBandPixels, kMostBandPixels);
    return int(std::max(kMinRows, pixels / std::max(width, 1)));
}

int KXCoreBandPlan::streamedBandRows(int width, int height)
{
    const int64_t rows = std::max(kMinRows, kBandPixels / std::max(width, 1));
    return int(std::min<int64_t>(bandRows(width, height), rows));
}

bool KXCoreBandPlan::drawsFromWholeSource(KXCoreImage* image, KXCoreImage* source, _KXRect bounds) const
{
    if (!source || mRows >= bounds.height)
        return false;
    const KXSharedPtrCpp<KXCoreImageNodeGraph> graph = KXMakeShared<KXCoreImageNodeGraph>();
    if (graph->initWithImage(image, KXRectToKXRectF({bounds.x, bounds.y, bounds.width, mRows})) != kKXNoError)
        return true;
    const _KXRectF needed = graph->roiForImage(source);
    return !KXRectFIsAtInfinity(needed) && !KXRectFEmpty(needed) && needed.height >= source->extent().height;
}

int KXCoreBandPlan::reachingRows(KXCoreImage* image, _KXRect bounds, int rows)
{
    // What a band draws grows with its rows, as a band's own rows and the rows that its filters reach above and below
    // it, which every band draws again. Two bands of different heights tell the two apart.
    if (kMaxGrowth * rows > bounds.height)
        return rows;
    const double once = drawnPixels(image, bounds, rows);
    const double twice = drawnPixels(image, bounds, 2 * rows);
    const double perRow = (twice - once) / rows;
    if (once < 0 || twice < 0 || perRow <= 0)
        return rows;
    // Where each band would draw more of the rows beyond it than of its own, it grows until the two are even.
    const double beyond = once - perRow * rows;
    return int(std::clamp(std::ceil(beyond / perRow), double(rows), double(kMaxGrowth * rows)));
}

int KXCoreBandPlan::plan(KXCoreImage* image, KXCoreImage* source, _KXRect bounds, bool sourceRows)
{
    KX_REQUIRE(image, kKXErrBadParam);
    mBands.clear();
    mWidth = std::max(bounds.width, 0);
    mHeight = std::max(bounds.height, 0);
    mRows = sourceRows && source ? streamedBandRows(mWidth, mHeight) : bandRows(mWidth, mHeight);
    mWholeSource = drawsFromWholeSource(image, source, bounds);
    if (mWholeSource)
        mRows = mHeight;
    else
        mRows = reachingRows(image, bounds, mRows);

    for (int top = 0; top < mHeight; top += mRows) {
        Band band;
        band.rect = {0, top, mWidth, std::min(mRows, mHeight - top)};
        if (sourceRows && source) {
            const KXSharedPtrCpp<KXCoreImageNodeGraph> graph = KXMakeShared<KXCoreImageNodeGraph>();
            const _KXRect drawn {bounds.x, bounds.y + top, bounds.width, band.rect.height};
            KX_TRY(graph->initWithImage(image, KXRectToKXRectF(drawn)));
            const _KXRectF needed = graph->roiForImage(source);
            if (mWholeSource) {
                band.sourceBottom = kAllRows;
            } else if (!KXRectFIsAtInfinity(needed) && !KXRectFIsInfinite(needed) && !KXRectFEmpty(needed)) {
                const _KXRect pixels = KXRectFToKXRectISQ(needed);
                band.sourceTop = pixels.y;
                band.sourceBottom = pixels.bottom();
            }
        }
        mBands.push_back(band);
    }

    // A band needs what it and every band above it draw from: a reader goes from the top down. The rows that a later
    // band draws from stay; a band that draws from nothing keeps nothing.
    int needed = 0;
    for (size_t index = 0; index < mBands.size(); ++index) {
        Band& band = mBands[index];
        needed = std::max(needed, band.sourceBottom);
        band.needed = needed;
        band.ahead = index + 1 < mBands.size() ? std::max(needed, mBands[index + 1].sourceBottom) : needed;
        band.released = kAllRows;
        for (size_t later = index + 1; later < mBands.size(); ++later) {
            if (mBands[later].sourceBottom > 0)
                band.released = std::min(band.released, mBands[later].sourceTop);
        }
    }
    return kKXNoError;
}

const KXCoreBandPlan::Band* KXCoreBandPlan::bandAt(int top) const
{
    if (mRows <= 0 || top < 0 || top % mRows != 0 || size_t(top / mRows) >= mBands.size())
        return nullptr;
    return &mBands[size_t(top / mRows)];
}
