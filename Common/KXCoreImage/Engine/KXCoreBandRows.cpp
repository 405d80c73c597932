#include "Common/KXCoreImage/Engine/KXCoreBandRows.h"

#include "Common/KXCoreImage/Engine/KXCoreImageNodeGraph.h"
#include "Platform/Core/KXErrors.h"

#include <cmath>

int KXCoreBandRows::plan(KXCoreImage* root, _KXRectF band)
{
    KX_REQUIRE(root, kKXErrBadParam);
    const float rootHeight = root->extent().height;
    std::unordered_set<KXCoreImage*> chosen;
    // Once the rows of an image are kept, a band draws of it only the rows that the bands move on by, at its scale.
    const auto moving = [&](KXCoreImage* image, _KXRectF region) {
        if (image == root || rootHeight <= 0)
            return region;
        const float moved = float(mRows) * image->extent().height / rootHeight;
        // Rows already kept stay so, as the region shrinks at the picture's foot.
        if (region.height - moved < kMinRows && !mKept.contains(image))
            return region;
        chosen.insert(image);
        return _KXRectF {region.x, region.y + region.height - moved, region.width, moved};
    };
    const auto graph = KXMakeShared<KXCoreImageNodeGraph>();
    KX_TRY(graph->initWithImage(root, band, moving));
    mChosen = std::move(chosen);
    return kKXNoError;
}

const KXCoreBandRows::Kept* KXCoreBandRows::keptFor(KXCoreImage* image, _KXRectF region) const
{
    const auto found = mKept.find(image);
    if (found == mKept.end())
        return nullptr;
    const Kept& kept = found->second;
    const bool sameColumns = kept.x == region.x && kept.width == region.width;
    const bool startsWithin = region.y >= float(kept.rows.y) && region.y < float(kept.rows.bottom());
    return sameColumns && startsWithin ? &kept : nullptr;
}

_KXRectF KXCoreBandRows::toDraw(KXCoreImage* image, _KXRectF region) const
{
    const Kept* kept = keptFor(image, region);
    if (!kept)
        return region;
    const float top = float(kept->rows.bottom());
    if (region.y + region.height <= top)
        return {};
    return {region.x, top, region.width, region.y + region.height - top};
}

int KXCoreBandRows::drawKept(KXCoreImage* image, _KXRectF region, __KXImage* pixels, _KXRect& rest) const
{
    rest = KXImageGetBounds(pixels);
    const Kept* kept = keptFor(image, region);
    if (!kept)
        return kKXNoError;
    const _KXRect copied = KXRectIntersect(rest, kept->rows);
    if (KXRectEmpty(copied))
        return kKXNoError;
    KX_TRY(KXImageBlit(kept->pixels, copied, pixels, copied));
    rest = KXRectMakeWithBounds(rest.x, copied.bottom(), rest.right(), rest.bottom());
    return kKXNoError;
}

void KXCoreBandRows::keep(KXCoreImage* image, _KXRectF region, __KXImage* pixels)
{
    if (!mChosen.contains(image))
        return;
    // Rows that the region covers only in part may have been drawn from less than they need.
    const _KXRect bounds = KXImageGetBounds(pixels);
    const int top = int(std::ceil(region.y));
    const int bottom = int(std::floor(region.y + region.height));
    const _KXRect rows = KXRectIntersect(bounds, KXRectMakeWithBounds(bounds.x, top, bounds.right(), bottom));
    if (KXRectEmpty(rows)) {
        mKept.erase(image);
        return;
    }
    // A band at the picture's foot may need fewer rows of an image than the band before kept.
    if (const Kept* before = keptFor(image, region); before && before->rows.bottom() >= rows.bottom())
        return;
    mKept[image] = {KXRetainC(pixels), rows, region.x, region.width};
}

void KXCoreBandRows::clear()
{
    mChosen.clear();
    mKept.clear();
}
