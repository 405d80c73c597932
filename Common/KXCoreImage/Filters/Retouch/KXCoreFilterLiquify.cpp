#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterLiquify.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsLiquify.h"

const KXFilterDefinition KXCoreFilterLiquify::kDefinition {
    .className = "KXCoreFilterLiquify",
    .displayName = "Liquify",
    .name = "Liquify",
    .title = "Liquify",
    .params = {},
    .fragment = KX_KERNEL(Liquify_frag),
};

KX_REGISTER_FILTER(KXCoreFilterLiquify);

KXCoreFilterLiquify::KXCoreFilterLiquify() = default;

void KXCoreFilterLiquify::copy(const KXCoreFilter* from)
{
    KXCoreFilter::copy(from);
    if (const auto* source = dynamic_cast<const KXCoreFilterLiquify*>(from))
        mMapBase = source->mMapBase;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterLiquify::outputImage()
{
    KXCoreImage* source = inputImageAtIndex(0);
    if (!inputImageAtIndex(1))
        return KXRetain(source);
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent(0));
}

std::string KXCoreFilterLiquify::description() const
{
    const _KXRectF e = inputExtent(0);
    return KXUtilsFormat("Liquify filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                         static_cast<const void*>(inputImageAtIndex(0)), e.x, e.y, e.width, e.height);
}

_KXRectF KXCoreFilterLiquify::roiForRect(int, _KXRectF rect) const
{
    // One texture coordinate addresses the same pixel of source and map. The map is a chain of composites whose
    // input 1 is one stroke's map: the region takes in every stroke that reaches into the rectangle.
    _KXRectF region = rect;
    const KXCoreImage* node = inputImageAtIndex(1);
    // A map that is one stroke's own reaches as far as that stroke.
    if (node && node->rootFilter() && !node->rootFilter()->inputImageAtIndex(1)
        && !KXRectFEmpty(KXRectFIntersect(node->extent(), rect)))
        region = KXRectFSupersect(region, node->extent());
    while (node && node->rootFilter()) {
        const KXCoreFilter* filter = node->rootFilter();
        if (const KXCoreImage* top = filter->inputImageAtIndex(1)) {
            if (!KXRectFEmpty(KXRectFIntersect(top->extent(), rect)))
                region = KXRectFSupersect(region, top->extent());
        }
        node = filter->inputImageAtIndex(0);
    }
    return KXRectFIntersect(region, inputExtent(0));
}

int KXCoreFilterLiquify::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const float k = scaleFactor() / mMapBase;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsLiquifyWarp(destination, &integerRect, inputPixels(0), inputPixels(1), k));
}

void KXCoreFilterLiquify::setUniforms(KXFilterUniforms& uniforms) const
{
    const float s = scaleFactor();
    const KXCoreImage* source = inputImageAtIndex(0);
    const _KXRectF t = source ? source->textureExtent() : _KXRectF {0, 0, 1, 1};
    uniforms.set("uPixelStep", _KXVec2F {s / t.width, s / t.height});
    // The map's texture covers only the map's own region: the kernel finds the same pixel in it.
    const KXCoreImage* map = inputImageAtIndex(1);
    const _KXRectF m = map ? map->textureExtent() : t;
    uniforms.set("uMapScale", _KXVec2F {t.width / m.width, t.height / m.height});
    uniforms.set("uMapOrigin", _KXVec2F {(t.x - m.x) / m.width, (t.y - m.y) / m.height});
}
