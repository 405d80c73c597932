/*
 * Cuts an image down to a rectangle by narrowing its extent, leaving each pixel at its own
 * coordinates. The stored rectangle is scaled and rounded in one place, which both the output and
 * the descriptions go through. The result is then intersected with the input's extent, so a crop
 * reaching past the picture can't enlarge it. Drawing needs just the vertex matrix.
 */
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Core/KXLog.h"

#include <cmath>

const KXFilterDefinition KXCoreFilterCrop::kDefinition {
    .className = "KXCoreFilterCrop",
    .displayName = "Crop",
    .name = "CropFilter",
    .title = "CROP",
    .params = {typedParam<_KXRectF>(kKXCropRect, "Crop Rect", "KXRectF",
                                    {.initial = kKXRectFInfinite,
                                     .identity = kKXRectFInfinite,
                                     .min = _KXRectF {0, 0, 0, 0},
                                     .max = kKXRectFInfinite})},
};

KX_REGISTER_FILTER(KXCoreFilterCrop);

_KXRectF KXCoreFilterCrop::cropRect() const
{
    const _KXRectF r = paramKXRectF(kKXCropRect);
    const float s = scaleFactor();
    const float x = r.x * s;
    const float y = r.y * s;
    // The edges are rounded inward, not the size. With x 10.3, width 20 and scale 0.5 the span
    // 5.15 to 15.15 becomes 6 to 15, so 9 wide; a width rounded by itself would give 10 and reach
    // 16, past the crop.
    const float left = std::ceil(x);
    const float top = std::ceil(y);
    const float right = std::floor(x + r.width * s);
    const float bottom = std::floor(y + r.height * s);
    return {left, top, right - left, bottom - top};
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterCrop::outputImage()
{
    const _KXRectF e = inputExtent();
    const _KXRectF r = KXRectFIntersect(e, cropRect());
    // A crop that removes nothing hands back the input itself, which spares a drawing pass.
    if (KXRectFEqual(r, e))
        return inputImageAtIndexShared(0);
    return KXCoreImage::imageFromKXCoreFilter(this, r);
}

std::string KXCoreFilterCrop::description() const
{
    const _KXRectF c = cropRect();
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("CROP filter<%p, rect:(l:%.2f t:%.2f w:%.2f h:%.2f), inputImage:<%p, extent:(l:%.2f t:%.2f "
                         "w:%.2f h:%.2f)>>",
                         this, c.x, c.y, c.width, c.height, inputImage(), e.x, e.y, e.width, e.height);
}

std::string KXCoreFilterCrop::graphvizInfo() const
{
    return "cropRect" + KXCoreImageUtils::extentStringFromRect(cropRect());
}

int KXCoreFilterCrop::updateShaderVariables(KXGPUShaderVariables* variables) const
{
    KX_REQUIRE(variables, kKXErrBadParam);
    KXFilterUniforms(*variables).vertexStage().set("mvpMatrix", mvpMatrix());
    return kKXNoError;
}
