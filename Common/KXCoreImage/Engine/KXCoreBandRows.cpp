#include "Common/KXCoreImage/Engine/KXCoreBandRows.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Core/KXErrors.h"

bool KXCoreBandRows::keepsRowsOf(const KXCoreImage* image)
{
    // A filter that asks for one thread may draw from what it is given as a whole; one that paints draws whole.
    const KXCoreFilter* filter = image ? image->rootFilter() : nullptr;
    return filter && !filter->useQPainter() && filter->maxCPUThreads() != 1;
}

const KXCoreBandRows::Rows* KXCoreBandRows::rowsOf(const KXCoreImage* image) const
{
    const auto entry = mRows.find(image);
    return entry == mRows.end() ? nullptr : &entry->second.rows;
}

std::unordered_map<KXCoreImage*, _KXRect> KXCoreBandRows::keptRects() const
{
    std::unordered_map<KXCoreImage*, _KXRect> rects;
    for (const auto& [image, entry] : mRows)
        rects[entry.image.get()] = entry.rows.rect;
    return rects;
}

int KXCoreBandRows::keep(KXCoreImage* image, const __KXImage* pixels, _KXRect rect)
{
    KX_REQUIRE(image && pixels && !KXRectEmpty(rect), kKXErrBadParam);
    KXSharedPtrC<__KXImage> rows;
    KX_TRY(KXImageCreateSubImageFromImage(pixels, rect, rows.out()));
    mRows[image] = {KXRetain(image), {std::move(rows), rect}};
    return kKXNoError;
}

void KXCoreBandRows::drop(const KXCoreImage* image)
{
    mRows.erase(image);
}
