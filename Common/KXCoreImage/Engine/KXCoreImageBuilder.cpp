/*
 * Builds a chain of filters, one call at a time, around a current image, mLatest. A typical step
 * sets up a filter, gives it mLatest as input through setInput(), and makes its output the new
 * mLatest through takeOutput(), so the order of calls is the order of the effects. The steps only
 * extend a lazy graph, and no pixels are computed here. The returned pointer is the one held in
 * mLatest, so a caller that needs the image after further steps should retain it.
 */
#include "Common/KXCoreImage/Engine/KXCoreImageBuilder.h"

#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSharpenProgressive.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterUnsharpMask.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterAffineTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterRotationTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterTransform.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterAlphaPremultiply.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterPointSet.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSetAlphaTo1.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterShape.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSourceOver.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSourceOverCheckerboard.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreFilterTextDecal.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"

namespace {

constexpr _KXVec4F kTransparent {0, 0, 0, 0};

KXCoreImageDesc rgba16()
{
    KXCoreImageDesc desc;
    desc.setToRGBA16();
    return desc;
}

// A template, because it only needs both transform filters to have setters of the same names.
template <class Transform>
void setUpTransform(Transform& filter, const QMatrix4x4& matrix, bool inPlace, bool removeAlphaPremultiply,
                    bool clampToBorderTransparent)
{
    filter.setTransform(matrix);
    filter.setInPlaceTransformEnabled(inPlace);
    filter.setRemoveAlphaPremultiply(removeAlphaPremultiply);
    // The address mode and border colour go together: samples outside the input then read as
    // transparent. Without the flag the filter keeps its own settings for both.
    if (clampToBorderTransparent) {
        filter.setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToBorder);
        filter.setCustomBorderColor(kTransparent);
    }
}

} // namespace

// The chain starts empty, so a step that uses setInput() passes on a null image until
// setLatestImagePixels() or a step with its own source has set mLatest.
KXCoreImageBuilder::KXCoreImageBuilder()
    : mRectangle(KXMakeShared<KXCoreFilterRectangle>())
{
}

// Retains the image, so the caller may let go of its own reference.
KXCoreImageBuilder::KXCoreImageBuilder(KXCoreImage* latest)
    : mLatest(KXRetain(latest))
    , mRectangle(KXMakeShared<KXCoreFilterRectangle>())
{
}

KXCoreImageBuilder::~KXCoreImageBuilder() = default;

void KXCoreImageBuilder::setLatestImagePixels(__KXImage* pixels)
{
    // Starts a new chain from these pixels; the steps so far no longer lead to mLatest.
    mLatest = KXCoreImage::imageFromKXImage(pixels);
}

KXCoreImage* KXCoreImageBuilder::takeOutput(KXCoreFilter& filter)
{
    // This ends a step, and the filter must be fully set up by now: an image made by
    // imageFromKXCoreFilter() holds a copy, which later setters don't reach. The earlier image
    // stays in the graph only if it was given to the filter as an input.
    mLatest = filter.outputImage();
    return mLatest;
}

void KXCoreImageBuilder::setInput(KXCoreFilter& filter) const
{
    filter.setInputImage(mLatest);
}

KXCoreImage* KXCoreImageBuilder::affineTransform(const QMatrix4x4& matrix, bool inPlace, bool removeAlphaPremultiply)
{
    KXCoreFilterAffineTransform filter;
    setInput(filter);
    setUpTransform(filter, matrix, inPlace, removeAlphaPremultiply, false);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::affineTransformClampToBorderTransparent(const QMatrix4x4& matrix, bool inPlace,
                                                                         bool removeAlphaPremultiply)
{
    KXCoreFilterAffineTransform filter;
    setInput(filter);
    // The last argument is the only difference from affineTransform(): what lies outside the input
    // comes out transparent.
    setUpTransform(filter, matrix, inPlace, removeAlphaPremultiply, true);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::transform(const QMatrix4x4& matrix, bool inPlace, bool removeAlphaPremultiply)
{
    KXCoreFilterTransform filter;
    setInput(filter);
    setUpTransform(filter, matrix, inPlace, removeAlphaPremultiply, false);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::transformClampToBorderTransparent(const QMatrix4x4& matrix, bool inPlace,
                                                                   bool removeAlphaPremultiply)
{
    KXCoreFilterTransform filter;
    setInput(filter);
    setUpTransform(filter, matrix, inPlace, removeAlphaPremultiply, true);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::alphaPremultiply(bool inverse)
{
    KXCoreFilterAlphaPremultiply filter;
    filter.setInverse(inverse);
    setInput(filter);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::setAlphaToOne()
{
    KXCoreFilterSetAlphaTo1 filter;
    setInput(filter);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::blend(KXCoreImage* above, KXCoreImage* below, KXCoreImage* mask, KXBlendMode mode,
                                       float amount)
{
    // mLatest isn't read here. To blend the chain so far, pass the latest image as one of the two;
    // otherwise the result replaces it.
    KXCoreFilterBlend filter;
    filter.setInputAboveImage(above);
    filter.setInputBelowImage(below);
    // Without a mask the slot is left untouched, not set to null.
    if (mask)
        filter.setMaskImage(mask);
    filter.setAmount(amount);
    filter.setBlendMode(mode);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::blendCustomBorderColor(KXCoreImage* above, KXCoreImage* below, KXBlendMode mode,
                                                        float amount, _KXVec4F color)
{
    KXCoreFilterBlend filter;
    filter.setInputAboveImage(above);
    filter.setInputBelowImage(below);
    filter.setAmount(amount);
    filter.setBlendMode(mode);
    filter.setCustomBorderColor(color);
    // The colour and the flag that there is one are separate settings. This form sets both,
    // blend() neither.
    filter.setHasCustomBorderColor(true);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::blendCheckerBoard(_KXRectF, bool sixteenBit)
{
    KXCoreFilterSourceOverCheckerboard filter;
    // Only a request for 16 bits overrides the output description; otherwise the filter decides on
    // its own format.
    if (sixteenBit)
        filter.setOutputImageDesc(rgba16());
    // The chain goes in as the image above, so the board shows through wherever it is transparent.
    filter.setInputAboveImage(mLatest);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::crop(_KXRectF rect)
{
    KXCoreFilterCrop filter;
    setInput(filter);
    filter.setCropRect(rect);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::rotate(float degrees)
{
    KXCoreFilterRotationTransform filter;
    setInput(filter);
    filter.setAngle(degrees);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::scale(float factor, bool sixteenBit)
{
    KXCoreFilterBilinearScaleTransform filter;
    // As in blendCheckerBoard(), false doesn't force a lower depth but leaves the filter's own
    // output description in place.
    if (sixteenBit)
        filter.setOutputImageDesc(rgba16());
    setInput(filter);
    filter.setScale(factor);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::fillEllipse(_KXRectF bounds, _KXVec4F color)
{
    KXCoreFilterEllipse filter;
    setInput(filter);
    filter.setParamKXRectF(kKXEllipseBounds, bounds);
    filter.setParamKXVec4F(kKXShapeFillColor, color);
    // Fill and stroke are separate switches on one shape filter. Both are written, so the result
    // doesn't depend on the filter's defaults.
    filter.setParamBool(kKXShapeFillEnabled, true);
    filter.setParamBool(kKXShapeStrokeEnabled, false);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::strokeEllipse(_KXRectF bounds, _KXVec4F color, float width)
{
    KXCoreFilterEllipse filter;
    setInput(filter);
    filter.setParamKXRectF(kKXEllipseBounds, bounds);
    filter.setParamKXVec4F(kKXShapeStrokeColor, color);
    filter.setParamFloat(kKXShapeStrokeWidth, width);
    filter.setParamBool(kKXShapeStrokeEnabled, true);
    filter.setParamBool(kKXShapeFillEnabled, false);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::fillRect(_KXRectF rect, _KXVec4F color)
{
    // Unlike the other filters here, this one lives as long as the builder and keeps its
    // parameters between calls. Images already made aren't affected, provided that they hold a
    // copy of the filter, as those from imageFromKXCoreFilter() do.
    KXCoreFilterRectangle& filter = *mRectangle;
    setInput(filter);
    filter.setParamKXRectF(kKXRectangleRect, rect);
    filter.setParamKXVec4F(kKXShapeFillColor, color);
    filter.setParamBool(kKXShapeFillEnabled, true);
    // Needed because of the reuse: after a strokeRect() the stroke would otherwise still be on,
    // and the fill would get an outline in the old colour and width.
    filter.setParamBool(kKXShapeStrokeEnabled, false);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::strokeRect(_KXRectF rect, _KXVec4F color, float width)
{
    KXCoreFilterRectangle& filter = *mRectangle;
    setInput(filter);
    filter.setParamKXRectF(kKXRectangleRect, rect);
    filter.setParamKXVec4F(kKXShapeStrokeColor, color);
    filter.setParamFloat(kKXShapeStrokeWidth, width);
    filter.setParamBool(kKXShapeStrokeEnabled, true);
    // The colour of an earlier fillRect() is still in the filter, and only this switch keeps it
    // from being drawn.
    filter.setParamBool(kKXShapeFillEnabled, false);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::setPointSet(const std::vector<_KXPointF>* points, _KXVec4F color, float size,
                                             const QMatrix4x4& transform)
{
    // Two filters make up this step: the first draws the points as an image of their own, the
    // second lays that image over the chain.
    KXCoreFilterPointSet pointSet;
    pointSet.setPoints(points);
    pointSet.setParamKXVec4F(kKXPointSetColor, color);
    pointSet.setParamFloat(kKXPointSetSize, size);
    pointSet.setParamQMatrix4x4(kKXPointSetTransform, transform);
    // Kept in a local instead of going through takeOutput(), which would overwrite mLatest while
    // it is still needed as the image below.
    const KXSharedPtrCpp<KXCoreImage> drawn = pointSet.outputImage();

    KXCoreFilterSourceOver over;
    over.setInputImageBelow(mLatest);
    over.setInputImageAbove(drawn);
    return takeOutput(over);
}

KXCoreImage* KXCoreImageBuilder::setText(_KXPointF topLeft, _KXPointF characterSize, const char* text, _KXVec4F)
{
    // The decal's glyphs are white whatever the colour.
    KXCoreFilterTextDecal decal;
    setInput(decal);
    // A null text is treated as an empty one, so the decal isn't handed a null pointer.
    decal.setText(text ? text : "");
    decal.setTopLeft(topLeft);
    decal.setCharacterSize(characterSize);
    return takeOutput(decal);
}

KXCoreImage* KXCoreImageBuilder::sharpenProgressive(float amount, float detail, float smoothing)
{
    KXCoreFilterSharpenProgressive filter;
    setInput(filter);
    filter.setAmount(amount);
    filter.setDetail(detail);
    filter.setSmoothing(smoothing);
    // The scale factor belongs to the builder, not to the call. It is read when the step is added,
    // so a later change affects only the sharpening steps that follow.
    filter.setScaleFactor(mScaleFactor);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::unsharpMask(float radius, float strength, float threshold)
{
    KXCoreFilterUnsharpMask filter;
    setInput(filter);
    filter.setRadius(radius);
    filter.setStrength(strength);
    filter.setThreshold(threshold);
    // Passed along with the radius, as in sharpenProgressive(), so both sharpening steps work from
    // the same builder-wide factor.
    filter.setScaleFactor(mScaleFactor);
    return takeOutput(filter);
}

KXCoreImage* KXCoreImageBuilder::spotColor(_KXVec4F color, _KXRectF extent)
{
    // The colour needs no input, so this begins a new chain and the former mLatest is no part of
    // it. With no input to take an extent from, the caller has to give one.
    KXCoreFilterSpotColor filter;
    filter.setColor(color);
    filter.setExtent(extent);
    return takeOutput(filter);
}
