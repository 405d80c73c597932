#include "Common/KXCoreImage/Engine/KXCoreBandPlan.h"

#include "Common/KXCoreImage/Engine/KXCoreImageNodeGraph.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

int KXCoreBandPlan::bandRows(int width)
{
    // About a megapixel: what the CPU keeps of each stage stays small, and a band is still wide enough to thread well.
    constexpr int kBandPixels = 1 << 20;
    constexpr int kMinRows = 64;
    return std::max(kMinRows, kBandPixels / std::max(width, 1));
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

int KXCoreBandPlan::plan(KXCoreImage* image, KXCoreImage* source, _KXRect bounds, bool sourceRows)
{
    KX_REQUIRE(image, kKXErrBadParam);
    mBands.clear();
    mWidth = std::max(bounds.width, 0);
    mHeight = std::max(bounds.height, 0);
    mRows = bandRows(mWidth);
    mWholeSource = drawsFromWholeSource(image, source, bounds);
    if (mWholeSource)
        mRows = mHeight;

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
