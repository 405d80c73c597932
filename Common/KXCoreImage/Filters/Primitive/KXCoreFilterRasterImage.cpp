/*
 * Places a held picture into an image graph at a scale and extent. outputImage() makes a 16-bit
 * input from the held pixels if none is set, then wraps this filter as an image. The GPU samples
 * that input through the uniforms, while the CPU path reads the held pixels directly. Archiving
 * saves and loads the filter's parameters first and the pixel blob second.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterRasterImage.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Effects/KXEffectsCopy.h"

const KXFilterDefinition KXCoreFilterRasterImage::kDefinition {
    .className = "KXCoreFilterRasterImage",
    .displayName = "Raster Image",
    .name = "RasterImage",
    .title = "RASTER IMAGE",
    .params = {
        typedParam<_KXRectF>(kKXRasterImageExtent, "Extent", "KXRectF",
                             {.initial = kKXRectFInfinite, .identity = kKXRectFInfinite, .min = _KXRectF {},
                              .max = kKXRectFInfinite}),
        floatParam(kKXRasterImageScale, "Scale", {}),
    },
    .vertex = KX_KERNEL(RasterImage_vert),
    .fragment = KX_KERNEL(Copy_frag),
};

KX_REGISTER_FILTER(KXCoreFilterRasterImage);

KXCoreFilterRasterImage::KXCoreFilterRasterImage()
{
    setScale(1);
    // Zero leaves both axes on the common scale, so setScale() alone scales the picture evenly.
    setScaleH(0);
    setScaleV(0);
    // With an empty extent, missingData() reports the filter as incomplete until a real rectangle
    // is set.
    setExtent({});
}

float KXCoreFilterRasterImage::scaleH() const
{
    const float scale = paramFloat(kKXRasterImageScaleH);
    return scale != 0 ? scale : this->scale();
}

float KXCoreFilterRasterImage::scaleV() const
{
    const float scale = paramFloat(kKXRasterImageScaleV);
    return scale != 0 ? scale : this->scale();
}

std::string KXCoreFilterRasterImage::description() const
{
    return describe(KXUtilsFormat("scale:%.2f", scale()));
}

_KXRectF KXCoreFilterRasterImage::roiForRect(int index, _KXRectF rect) const
{
    // The rectangle is in output coordinates, and scaling moves the pixels it needs, so the whole
    // input is asked for whatever part is drawn.
    return index == 0 ? inputExtent(0) : rect;
}

int KXCoreFilterRasterImage::createInfo(CFMutableDictionaryPtr& info) const
{
    // The data class stores only the blob and doesn't call up to KXCoreFilter, so the parameters
    // need this separate call. loadInfo() pairs the two in the same way.
    KX_TRY(KXCoreFilter::createInfo(info));
    return KXCoreFilterRasterImageData::createInfo(info);
}

int KXCoreFilterRasterImage::loadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreFilter::loadInfo(info));
    return KXCoreFilterRasterImageData::loadInfo(info);
}

void KXCoreFilterRasterImage::makeInputImage()
{
    // An input already there is reused. Replacing the pixels or the blob clears the inputs, and
    // that is what makes the conversion run again.
    if (inputImage())
        return;
    __KXImage* pixels = image();
    KXImagePtr converted;
    if (pixels && KXImageConvertToDepth(pixels, 16, converted.out()) == kKXNoError)
        KXCoreFilter::setInputImage(KXCoreImage::imageFromKXImage(converted).get());
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRasterImage::outputImage()
{
    makeInputImage();
    return KXCoreImage::imageFromKXCoreFilter(this, outputExtent());
}

const char* KXCoreFilterRasterImage::missingData() const
{
    if (KXRectFEmpty(extent()))
        return "the rectangle to place its picture in";
    return image() || inputImage() ? nullptr : "a picture";
}

int KXCoreFilterRasterImage::rotate(const KXCoreRotateParams& params)
{
    __KXImage* source = image();
    if (!source)
        return kKXNoError;
    const _KXRectF bounds = KXRectToKXRectF(KXImageGetBounds(source));
    __KXImage* turned = nullptr;
    KX_TRY(params.createRotatedImage(source, true, turned));
    const KXImagePtr rotated = KXImagePtr::adopt(turned);

    // The turned pixels keep their place in the turned container.
    const _KXRectF placed = KXRectFScale(params.mapRect(KXRectFScale(bounds, scale())), 1 / scale());
    // Image bounds are unscaled while the rotation maps container coordinates. At scale 2, bounds
    // 10, 0, 50, 40 are mapped as 20, 0, 100, 80, and the result is halved to give the new origin.
    KX_TRY(KXImageAdjustOrigin(rotated, KXPointFToKXPointISQ(placed.origin())));
    setExtent({0, 0, params.rotatedWidth, params.rotatedHeight});
    if (rotated.get() != source)
        setImage(rotated);
    return kKXNoError;
}

int KXCoreFilterRasterImage::containerRectChanged(_KXRectF oldRect, _KXRectF newRect)
{
    // The factor multiplies the current scale, so successive resizes add up: a factor of 2 takes
    // 0.5 to 1.
    setScale(scale() * KXRectFCalcScaleFactorNoClamp(oldRect, newRect));
    setExtent(newRect);
    return kKXNoError;
}

void KXCoreFilterRasterImage::setUniforms(KXFilterUniforms& uniforms) const
{
    const float sx = scaleH() * scaleFactor();
    const float sy = scaleV() * scaleFactor();
    const _KXRectF e = inputExtent(0);
    KXFilterUniforms vertex = uniforms.vertexStage();
    // With v a position as a fraction of the input's rectangle, (v + uOrigin) * uScale is the
    // fraction to read when scaling about 0, 0 and not about the input's corner. At scale 0.5 with
    // x 100 and width 200, uScale is 2 and uOrigin 0.25. An input that starts at 0 needs no shift.
    vertex.set("uScale", _KXVec2F {1 / sx, 1 / sy});
    vertex.set("uOrigin", _KXVec2F {(1 - sx) * e.x / e.width, (1 - sy) * e.y / e.height});
}

int KXCoreFilterRasterImage::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    // Clamping to the edge instead would smear the outermost pixels over the rest of the extent.
    sampler->setLinear(KXGPUSamplerDesc::AddressMode::ClampToBorder);
    sampler->borderColor = KXGPUSamplerDesc::BorderColor::TransparentBlack;
    return kKXNoError;
}

int KXCoreFilterRasterImage::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const float sx = scaleH() * scaleFactor();
    const float sy = scaleV() * scaleFactor();
    const __KXImage* source = image();
    KX_REQUIRE(source, kKXErrNoObject);
    const _KXRect bounds = KXImageGetBounds(source);
    const _KXRect target = KXRectFToKXRectISQ(rect);
    const _KXRect scaled = KXRectFToKXRectISQ({bounds.x * sx, bounds.y * sy, bounds.width * sx, bounds.height * sy});
    const _KXRect drawn = KXRectIntersect(target, scaled);

    // The transform below writes only to the drawn part, so the rest of the target gets its colour
    // here, even when the picture misses it altogether.
    KX_TRY(KXEffectsFillColor(destination, &target, {0, 0, 0, 1}));
    if (KXRectEmpty(drawn))
        return kKXNoError;

    // A mask shows as grey.
    KXImagePtr grey;
    if (KXImageGetNumPlanes(source) == 1 && KXImageGetNumPlanes(destination) != 1) {
        KX_TRY(
            KXImageCreateConverted(source, KXImageGetDepth(destination), KXImageGetNumPlanes(destination), grey.out()));
        // The converted copy belongs to grey, which is declared outside this branch so that source
        // stays valid for the transform.
        source = grey.get();
    } else {
        KX_REQUIRE(KXImageGetNumPlanes(source) == KXImageGetNumPlanes(destination), kKXErrBadFormat);
    }
    // Edges are replicated so that bilinear reads at the border don't mix in anything from outside
    // the picture.
    const KXAffineTransform scaling = KXAffineTransformMake(0, sx, sy, 0, 0, 0, 0);
    return KX_LOGGED(KXImageTransformImageWithMethodReplicatingEdges(source, destination, drawn, scaling,
                                                                     kKXImageTransformBilinear));
}
