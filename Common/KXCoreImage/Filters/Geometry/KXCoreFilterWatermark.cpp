/*
 * Composes a watermarked photo from other filters. createWatermarkR() works out where the
 * watermark goes, and outputImage() maps the watermark onto that rectangle, blends it over the
 * photo and crops the result to the photo's extent. Where there is nothing to place, the photo is
 * returned before any of that chain is built.
 */
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterWatermark.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterAffineTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"

#include <algorithm>
#include <cmath>

const KXFilterDefinition KXCoreFilterWatermark::kDefinition {
    .className = "KXCoreFilterWatermark",
    .displayName = "Watermark",
    .title = "Watermark",
    .params = {
        floatParam(kKXWatermarkOpacity, "Opacity", {.initial = 1, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXWatermarkSize, "Size", {.initial = 0.5f, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXWatermarkInset, "Inset", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        intParam(kKXWatermarkPosition, "Position", {.initial = kCenter, .identity = 0, .min = 0, .max = 8}),
    },
};

KX_REGISTER_FILTER(KXCoreFilterWatermark);

_KXRectF KXCoreFilterWatermark::createWatermarkR(Position position, float inset, float size, const _KXRectF& a,
                                                 const _KXRectF& b)
{
    // The smaller ratio wins, so the watermark keeps its proportions and fits both limits. On a
    // 1000 by 800 photo at size 0.5, a 400 by 100 watermark has the ratios 1.25 and 4, and becomes
    // 500 by 125.
    const float s = std::min(b.width * size / a.width, b.height * size / a.height);
    // A watermark of no width and no height, or one of no width at size 0, has no scale (an infinite one, or 0 / 0):
    // its rectangle would be made of not-a-numbers, which place it nowhere on the photo.
    if (!std::isfinite(s))
        return {b.x, b.y, 0, 0};
    const float w = a.width * s;
    const float h = a.height * s;
    const float ix = b.width * inset;
    const float iy = b.height * inset;
    const float centreX = (b.width - w) * 0.5f;
    const float centreY = (b.height - h) * 0.5f;
    // With the example above and an inset of 0.1, ix is 100 and iy is 80, so the bottom right
    // anchor lies at (400, 595). Nothing limits the inset here: at 0.8, `right` is -300 and the
    // watermark sticks out on the left, where the crop in outputImage() cuts it.
    const float right = b.width - w - ix;
    const float bottom = b.height - h - iy;
    float x = 0;
    float y = 0;
    switch (position) {
    case kTopLeft: x = ix, y = iy; break;
    case kTopCenter: x = centreX, y = iy; break;
    case kTopRight: x = right, y = iy; break;
    case kMiddleLeft: x = ix, y = centreY; break;
    case kCenter: x = centreX, y = centreY; break;
    case kMiddleRight: x = right, y = centreY; break;
    case kBottomLeft: x = ix, y = bottom; break;
    case kBottomCenter: x = centreX, y = bottom; break;
    case kBottomRight: x = right, y = bottom; break;
    }
    // The anchors are relative to the photo, so its origin is added before rounding; a photo need
    // not start at (0, 0).
    return KXRectFToKXRectFISQ({b.x + x, b.y + y, w, h});
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterWatermark::outputImage()
{
    KXCoreImage* photo = inputImageAtIndex(imageIndex);
    KXCoreImage* watermark = inputImageAtIndex(watermarkIndex);
    if (!photo) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    noteMissing(watermark ? nullptr : "a watermark picture (input 1)");
    // The caller receives a reference of its own, hence the retain on the borrowed pointer.
    if (!watermark)
        return KXRetain(photo);
    const _KXRectF placed = createWatermarkR(position(), inset(), size(), watermark->extent(), photo->extent());
    // A watermark of no size covers nothing. Mapping it onto an empty rectangle has no transform, and without one it
    // would be drawn at its own size in the photo's corner.
    if (placed.width <= 0 || placed.height <= 0)
        return KXRetain(photo);

    KXCoreFilterAffineTransform transform;
    transform.setInputImage(watermark);
    // The matrix is taken from the rounded rectangle, so the watermark fills whole pixels exactly,
    // and its two scales may differ slightly from the uniform one.
    transform.setTransform(
        KXCoreImageUtils::calcTransformFromQuadToQuad(KXRectFToKXQuad(watermark->extent()), KXRectFToKXQuad(placed)));
    const KXSharedPtrCpp<KXCoreImage> moved = transform.outputImage();

    KXCoreFilterBlend blend;
    blend.setInputAboveImage(moved.get());
    blend.setInputBelowImage(photo);
    blend.setBlendMode(kKXBlendModeNormal);
    blend.setAmount(opacity());
    // Beyond the watermark's edges the blend reads transparent black, which leaves the photo
    // showing there.
    blend.setHasCustomBorderColor(true);
    blend.setCustomBorderColor({0, 0, 0, 0});
    const KXSharedPtrCpp<KXCoreImage> blended = blend.outputImage();

    KXCoreFilterCrop crop;
    crop.setInputImage(blended.get());
    // The crop keeps the output at the photo's extent even where the watermark reaches past it.
    crop.setCropRect(photo->extent());
    return crop.outputImage();
}

std::string KXCoreFilterWatermark::description() const
{
    const _KXRectF e = inputExtent(imageIndex);
    return KXUtilsFormat("Watermark filter<%p, opacity:%.2f, size:%.2f, inset:%.2f position:%d, inputImage:<%p, "
                         "extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         this, opacity(), size(), inset(), int(position()), static_cast<void*>(inputImage()), e.x, e.y,
                         e.width, e.height);
}
