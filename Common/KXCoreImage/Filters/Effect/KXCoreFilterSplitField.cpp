/*
 * Builds a split-field picture by passing the photo through three short-lived filters: a transform
 * that enlarges it, a Gaussian blur, and a blend that lays the sharp photo over the result. The
 * gradient in input 1 is the blend's mask and decides where each of the two shows. Scale, centre,
 * distance and angle shape the enlargement's matrix, and the blur amount sets the radius.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSplitField.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterTransform.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"

#include <cmath>
#include <numbers>

// The centre is in fractions of the photo's size, so {0.5, 0.5} shifts nothing. The scale is a
// percentage on top of full size: 25 enlarges 1.25 times and 0 keeps the size.
const KXFilterDefinition KXCoreFilterSplitField::kDefinition {
    .className = "KXCoreFilterSplitField",
    .displayName = "Split Field",
    .name = "KXCoreFilterSplitField",
    .params =
        {
            typedParam<_KXPointF>(kKXSplitFieldCenter, "Center", "KXPointF",
                                  {.initial = _KXPointF {0.5f, 0.5f}, .identity = _KXPointF {0.5f, 0.5f},
                                   .min = _KXPointF {-10, -10}, .max = _KXPointF {10, 10}}),
            floatParam(kKXSplitFieldScale, "Scale", {.initial = 25, .identity = 0, .min = 0, .max = 100}),
            floatParam(kKXSplitFieldBlur, "Blur", {.initial = 0, .identity = 0, .min = 0, .max = 100}),
            floatParam(kKXSplitFieldDistance, "Distance", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXSplitFieldAngle, "Angle", {.initial = -90, .identity = 0, .min = -180, .max = 180}),
            floatParam(kKXSplitFieldTransition, "Transition", {.initial = 0.05f, .identity = 0, .min = 0, .max = 1}),
        },
};

KX_REGISTER_FILTER(KXCoreFilterSplitField);

KXCoreFilterSplitField::KXCoreFilterSplitField(float cpuScale)
    : mCpuScale(cpuScale)
{
}

KXSharedPtrCpp<KXCoreFilter> KXCoreFilterSplitField::makeCopy() const
{
    // The CPU scale has to go through the constructor, because `copy` doesn't carry it over.
    auto duplicate = KXMakeShared<KXCoreFilterSplitField>(mCpuScale);
    duplicate->copy(this);
    return duplicate;
}

QMatrix4x4 KXCoreFilterSplitField::enlargement() const
{
    const _KXRectF e = inputExtent();
    const double w = e.width;
    const double h = e.height;
    const double s = double(scale()) / 100 + 1;
    const double a = double(angle()) * (std::numbers::pi / 180);
    const double d = distance();
    // The pivot that stays put while scaling: the photo's middle, moved along the angle by half
    // the distance. At -90 degrees a distance of 1 puts it at y = 0, and at distance 0 the angle
    // has no effect.
    const float px = float(std::cos(a) * (d * 0.5) * w + w * 0.5);
    const float py = float(std::sin(a) * (d * 0.5) * h + h * 0.5);
    // Each call multiplies on the right, so a point meets them in reverse: the centre's shift
    // first, then the scaling about the pivot. The shift is therefore enlarged too: 100 pixels at
    // a scale of 25 become 125.
    QMatrix4x4 m;
    m.translate(px, py);
    m.scale(float(s), float(s));
    m.translate(-px, -py);
    m.translate(float(center().x * w - w * 0.5), float(center().y * h - h * 0.5));
    return m;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterSplitField::outputImage()
{
    KXCoreImage* photo = inputImage();
    if (!photo) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    const _KXRectF e = photo->extent();
    KXCoreFilterTransform transform;
    transform.setScaleFactor(scaleFactor());
    transform.setInputImage(photo);
    transform.setParamBool(kKXTransformInPlace, false);
    transform.setTransform(enlargement());
    const KXSharedPtrCpp<KXCoreImage> enlarged = transform.outputImage();
    if (!enlarged)
        return nullptr;

    // An amount of 100 blurs by 1 % of the shorter side. The local `blur` hides the getter of that
    // name, hence `this->blur()` below.
    KXCoreFilterGaussianBlur blur(false);
    blur.setScaleFactor(scaleFactor());
    // The radius is at the render scale; the blur multiplies by the scale itself.
    blur.setRadius(std::min(e.width, e.height) * (this->blur() / 100) / 100 / scaleFactor());
    blur.setInputImage(enlarged.get());
    const KXSharedPtrCpp<KXCoreImage> blurred = blur.outputImage();

    KXCoreFilterBlend blend;
    blend.setScaleFactor(scaleFactor());
    blend.setInputAboveImage(photo);
    if (blurred)
        blend.setInputBelowImage(blurred.get());
    // The gradient divides the sharp field from the blurred one; without it the blend refuses the empty mask, the photo
    // comes back sharp throughout, and the filter says why.
    KXCoreImage* gradient = inputImageAtIndex(1);
    noteMissing(gradient ? nullptr : "the gradient that divides the field (input 1)");
    blend.setMaskImage(gradient);
    return blend.outputImage();
}

std::string KXCoreFilterSplitField::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("SPLIT FIELD filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                         static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}
