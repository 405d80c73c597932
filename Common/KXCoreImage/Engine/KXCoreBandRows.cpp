#include "Common/KXCoreImage/Engine/KXCoreBandRows.h"

#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Core/KXErrors.h"

#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

struct KXCoreBandRows::Kept {
    std::mutex mutex;
    /// Handed on from the band before: its pixels of the image, the rows of them wholly inside the region that they
    /// were drawn for, and that region's columns.
    KXSharedPtrC<__KXImage> pixels;
    _KXRect rows {};
    float x = 0;
    float width = 0;
    /// This band's: the region asked of the image, and the pixels drawn for it.
    _KXRectF asked {};
    KXSharedPtrC<__KXImage> drawing;
    _KXRectF drawn {};

    /// Whether the rows handed on lead into `region`: over the same columns, and it starts within them.
    bool leadsInto(_KXRectF region) const
    {
        return pixels && x == region.x && width == region.width && region.y >= float(rows.y)
            && region.y < float(rows.bottom());
    }
};

namespace {

using Image = KXSharedPtrCpp<KXCoreImage>;

/// Hands on the rows of its input that the band before drew, and the rest of what it is asked for from its input,
/// which it asks only for those rows. It draws on the CPU only.
class KeptRowsFilter final : public KXCoreFilterOf<KeptRowsFilter> {
public:
    static inline const KXFilterDefinition kDefinition {.className = "KXCoreBandRowsFilter",
                                                        .displayName = "Kept Rows"};

    std::shared_ptr<KXCoreBandRows::Kept> kept;

    bool hasGPUPath() const override { return false; }

    void copy(const KXCoreFilter* from) override
    {
        if (const KeptRowsFilter* source = copyBase(from))
            kept = source->kept;
    }

    _KXRectF roiForRect(int, _KXRectF rect) const override
    {
        const std::lock_guard lock(kept->mutex);
        kept->asked = rect;
        if (!kept->leadsInto(rect))
            return rect;
        const float top = float(kept->rows.bottom());
        if (rect.y + rect.height <= top)
            return {};
        return {rect.x, top, rect.width, rect.y + rect.height - top};
    }

    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const override
    {
        const _KXRect band = KXRectFToKXRectISQ(rect);
        KXSharedPtrC<__KXImage> handed;
        _KXRect rows {};
        {
            const std::lock_guard lock(kept->mutex);
            if (!kept->drawing) {
                kept->drawing = KXRetainC(destination);
                kept->drawn = kept->asked;
            }
            if (kept->leadsInto(kept->drawn)) {
                handed = kept->pixels;
                rows = kept->rows;
            }
        }
        _KXRect rest = band;
        if (handed) {
            const _KXRect copied = KXRectIntersect(band, rows);
            if (!KXRectEmpty(copied)) {
                KX_TRY(KXImageBlit(handed, copied, destination, copied));
                rest = KXRectMakeWithBounds(band.x, copied.bottom(), band.right(), band.bottom());
            }
        }
        if (KXRectEmpty(rest))
            return kKXNoError;
        const __KXImage* input = inputPixels();
        KX_REQUIRE(input, kKXErrNoObject);
        return KXImageBlit(input, rest, destination, rest);
    }
};

_KXRectF clipped(_KXRectF rect, _KXRectF extent)
{
    const _KXRectF inside = KXRectFIntersect(rect, extent);
    return KXRectFEmpty(inside) ? _KXRectF {} : inside;
}

/// The images of `root` to keep the rows of, for `band` in the middle of the picture with bands `rows` high: the
/// regions are those of a node graph, but an image chosen draws only the rows that the bands move on by, at its scale,
/// and asks its inputs for no more.
std::set<KXCoreImage*> choose(KXCoreImage* root, _KXRectF band, int rows)
{
    const float rootHeight = root->extent().height;
    std::set<KXCoreImage*> chosen;
    std::unordered_map<KXCoreImage*, _KXRectF> regions {{root, clipped(band, root->extent())}};
    std::unordered_map<KXCoreImage*, _KXRectF> drawn;
    const auto drawnOf = [&](KXCoreImage* image) {
        const auto known = drawn.find(image);
        if (known != drawn.end())
            return known->second;
        const _KXRectF region = regions[image];
        const float moved = float(rows) * image->extent().height / rootHeight;
        _KXRectF draws = region;
        if (image != root && region.height - moved >= KXCoreBandRows::kMinRows) {
            chosen.insert(image);
            draws = {region.x, region.y + region.height - moved, region.width, moved};
        }
        return drawn[image] = draws;
    };
    // In this order, every consumer of an image has its region before the image is asked for its own.
    for (const EDGE& edge : KXCoreImageUtils::sortGraphTopological(KXCoreImageUtils::invertGraph(root->rootGraph()))) {
        KXCoreImage* consumer = edge.from;
        KXCoreImage* input = edge.to;
        if (!input || KXCoreImageUtils::isNullImage(input))
            continue;
        const KXCoreFilter* filter = consumer->rootFilter();
        const _KXRectF draws = drawnOf(consumer);
        _KXRectF& region = regions[input];
        for (int index = 0; filter && index < filter->inputImageCount(); ++index) {
            if (filter->inputImageAtIndex(index) == input)
                region = KXRectFSupersect(region, clipped(filter->roiForRect(index, draws), input->extent()));
        }
    }
    return chosen;
}

} // namespace

KXCoreBandRows::KXCoreBandRows(int rows)
    : mRows(rows)
{
}

KXCoreBandRows::~KXCoreBandRows() = default;

KXSharedPtrCpp<KXCoreImage> KXCoreBandRows::picture(const KXSharedPtrCpp<KXCoreImage>& image, _KXRect bounds)
{
    clear();
    if (!image || mRows <= 0 || bounds.height <= mRows || KXRectFEmpty(image->extent()))
        return image;
    const _KXRectF middle {float(bounds.x), float(bounds.y + (bounds.height - mRows) / 2), float(bounds.width),
                           float(mRows)};
    const std::set<KXCoreImage*> chosen = choose(image.get(), middle, mRows);
    if (chosen.empty())
        return image;

    // Each image is made again over what its inputs became; a chosen one is read through a filter of kept rows.
    std::map<const KXCoreImage*, Image> made;
    const std::function<Image(KXCoreImage*)> remake = [&](KXCoreImage* original) -> Image {
        if (const auto known = made.find(original); known != made.end())
            return known->second;
        Image result = KXRetain(original);
        const KXCoreFilter* filter = original->rootFilter();
        std::map<const KXCoreImage*, Image> inputs;
        for (int index = 0; filter && index < filter->inputImageCount(); ++index) {
            KXCoreImage* input = filter->inputImageAtIndex(index);
            if (!input || inputs.contains(input))
                continue;
            Image read = remake(input);
            if (read.get() != input)
                inputs[input] = std::move(read);
        }
        if (!inputs.empty())
            result = KXCoreImage::imageFromKXCoreFilter(filter->copyForPass(inputs).get(), original->extent());
        if (chosen.contains(original) && result) {
            KeptRowsFilter reader;
            reader.setInputImage(result);
            reader.kept = mKept.emplace_back(std::make_shared<Kept>());
            result = KXCoreImage::imageFromKXCoreFilter(&reader, result->extent());
        }
        return made[original] = result;
    };
    return remake(image.get());
}

void KXCoreBandRows::nextBand()
{
    for (const std::shared_ptr<Kept>& kept : mKept) {
        const std::lock_guard lock(kept->mutex);
        if (!kept->drawing)
            continue;
        const KXSharedPtrC<__KXImage> drawing = std::exchange(kept->drawing, nullptr);
        // Rows that the region covers only in part may have been drawn from less than they need.
        const _KXRect bounds = KXImageGetBounds(drawing);
        const int top = int(std::ceil(kept->drawn.y));
        const int bottom = int(std::floor(kept->drawn.y + kept->drawn.height));
        const _KXRect rows = KXRectIntersect(bounds, KXRectMakeWithBounds(bounds.x, top, bounds.right(), bottom));
        // A band at the picture's foot may ask for fewer rows than the band before handed on.
        if (KXRectEmpty(rows) || (kept->leadsInto(kept->drawn) && kept->rows.bottom() >= rows.bottom()))
            continue;
        kept->pixels = drawing;
        kept->rows = rows;
        kept->x = kept->drawn.x;
        kept->width = kept->drawn.width;
    }
}

void KXCoreBandRows::clear()
{
    for (const std::shared_ptr<Kept>& kept : mKept) {
        const std::lock_guard lock(kept->mutex);
        kept->pixels = nullptr;
        kept->drawing = nullptr;
    }
    mKept.clear();
}
