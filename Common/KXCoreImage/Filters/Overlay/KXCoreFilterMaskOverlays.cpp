/*
 * Draws masks over a canvas image, with a kernel named in each definition. The three filters that
 * take the mask as an image read the canvas from input 0 and the mask from input 1, and give their
 * CPU function the same colours, flags or extents that the kernel gets as uniforms, so a change to
 * one path needs the same change in the other. The line mask filter holds a shape instead: its
 * output is either a painted layer composited over the canvas or a kernel picture fed by a table
 * of segments.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterMaskOverlays.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSourceOver.h"
#include "Platform/Effects/KXEffectsOverlay.h"

#include <QPainter>

namespace {

// A filter without an input reports a zero rectangle instead of reading an extent through a null
// pointer.
std::string describeWithInput(const char* title, const KXCoreFilter& filter)
{
    const KXCoreImage* input = filter.inputImage();
    const _KXRectF e = input ? input->extent() : _KXRectF {};
    return KXUtilsFormat("%s filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", title,
                         static_cast<const void*>(&filter), static_cast<void*>(filter.inputImage()), e.x, e.y, e.width,
                         e.height);
}

} // namespace

// The keep and drop colours name a uniform and so reach the kernel; the border colour names none,
// and the CPU path doesn't pass it on either.
const KXFilterDefinition KXCoreFilterQuickMaskOverlay::kDefinition {
    .className = "KXCoreFilterQuickMaskOverlay",
    .displayName = "QuickMask Overlay",
    .name = "QuickMask Overlay",
    .title = "QUICKMASK OVERLAY",
    .params =
        {
            hiddenParam(kKXQuickMaskOverlayBorderColor, _KXVec4F {0, 0, 0, 0}),
            hiddenParam(kKXQuickMaskOverlayKeepColor, _KXVec4F {0, 1, 0, 0.5f}, "uKeepColor"),
            hiddenParam(kKXQuickMaskOverlayDropColor, _KXVec4F {1, 0, 0, 0.5f}, "uDropColor"),
        },
    .inputs = {"the canvas image", "the mask"},
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(QuickMaskOverlay_frag),
};

KX_REGISTER_FILTER(KXCoreFilterQuickMaskOverlay);

// A mask that reaches past the canvas widens the output: a canvas spanning 0 to 100 and a mask
// spanning 50 to 150 give 0 to 150.
_KXRectF KXCoreFilterQuickMaskOverlay::outputExtent() const
{
    return KXRectFSupersect(inputExtent(0), inputExtent(1));
}

int KXCoreFilterQuickMaskOverlay::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsQuickMaskOverlay(inputPixels(0), inputPixels(1), destination, &integerRect, progress,
                                               keepColor(), dropColor()));
}

std::string KXCoreFilterQuickMaskOverlay::description() const
{
    return describeWithInput("QUICKMASK OVERLAY", *this);
}

const KXFilterDefinition KXCoreFilterHDROverlay::kDefinition {
    .className = "KXCoreFilterHDROverlay",
    .displayName = "HDR Overlay",
    .name = "HDR Overlay",
    .title = "HDR Overlay",
    .inputs = {"the canvas image", "the mask"},
    .vertex = KX_KERNEL(TwoInputsAndPosition_vert),
    .fragment = KX_KERNEL(HDROverlay_frag),
};

KX_REGISTER_FILTER(KXCoreFilterHDROverlay);

KXSharedPtrCpp<KXCoreImage> KXCoreFilterHDROverlay::outputImage()
{
    return KXCoreImage::imageFromKXCoreFilter(this, outputExtent());
}

_KXRectF KXCoreFilterHDROverlay::outputExtent() const
{
    return KXRectFSupersect(inputExtent(0), inputExtent(1));
}

_KXRectF KXCoreFilterHDROverlay::roiForRect(int index, _KXRectF rect) const
{
    return KXCoreFilter::roiForRect(index, rect);
}

void KXCoreFilterHDROverlay::setUniforms(KXFilterUniforms& uniforms) const
{
    // The CPU path passes this same rectangle, so both judge the mask's end against one extent.
    uniforms.set("uMaskExtent", inputExtent(1));
}

int KXCoreFilterHDROverlay::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(
        KXEffectsHDROverlay(inputPixels(0), inputPixels(1), destination, &integerRect, progress, inputExtent(1)));
}

std::string KXCoreFilterHDROverlay::description() const
{
    return describeWithInput("HDR Overlay", *this);
}

// The tint's alpha works in opposite directions: at 0.2 the left-out part is veiled at 0.8, while
// inverted the selected part is tinted at up to 0.2.
const KXFilterDefinition KXCoreFilterTintedMaskOverlay::kDefinition {
    .className = "KXCoreFilterTintedMaskOverlay",
    .displayName = "TintedMaskOverlay",
    .name = "TintedMaskOverlay",
    .title = "TINTEDMASKOVERLAY",
    .params =
        {
            hiddenParam(kKXTintedMaskOverlayAmount, _KXVec4F {1, 0, 0, 0.5f}, "uTintColor"),
            hiddenParam(kKXTintedMaskOverlayInvert, false, "uInvert"),
        },
    .inputs = {"the canvas image", "the mask"},
    .fragment = KX_KERNEL(TintedMaskOverlay_frag),
};

KX_REGISTER_FILTER(KXCoreFilterTintedMaskOverlay);

int KXCoreFilterTintedMaskOverlay::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsTintedMaskOverlay(inputPixels(0), inputPixels(1), destination, &integerRect, progress,
                                                tintColor(), invert()));
}

const KXFilterDefinition KXCoreFilterLineMaskOverlay::kDefinition {
    .className = "KXCoreFilterLineMaskOverlay",
    .displayName = "Line Mask Overlay",
    .name = "FilterLineMaskOverlay",
    .title = "LINE MASK OVERLAY",
    .params = {boolParam(kKXLineMaskOverlayShowGrabber, "Show Grabber", {.initial = false})},
    .fragment = KX_KERNEL(LineMaskOverlay_frag),
};

KX_REGISTER_FILTER(KXCoreFilterLineMaskOverlay);

void KXCoreFilterLineMaskOverlay::setInputImage(KXCoreImage* image)
{
    // The canvas has to be set before the painter is switched on; outputImage() then keeps using
    // that input 0.
    if (!mUsePainter)
        setInputImageAtIndex(0, image);
}

void KXCoreFilterLineMaskOverlay::setShape(const KXLineMaskShape& shape)
{
    // Passing the filter its own shape() is a no-op, which spares assigning the shape to itself.
    if (&shape == &mShape)
        return;
    mShape = shape;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterLineMaskOverlay::outputImage()
{
    // This test has to come first. The layer built below copies mUsePainter as true, so without it
    // the layer would build a layer of its own, and so on without end.
    if (mIsLayer)
        return KXCoreImage::imageFromKXCoreFilter(this, mLayerExtent);
    KXCoreImage* canvas = inputImage();
    if (mUsePainter) {
        KXCoreFilterLineMaskOverlay layer;
        // copy() also overwrites the layer flag and extent, so both are set after it. The extent
        // comes from this filter, since the layer has just lost its inputs.
        layer.copy(this);
        layer.clearInputImages();
        layer.mIsLayer = true;
        layer.mLayerExtent = inputExtent();
        const KXSharedPtrCpp<KXCoreImage> painted = layer.outputImage();
        if (!painted)
            return nullptr;
        KXCoreFilterSourceOver over;
        over.setInputImageBelow(canvas);
        over.setInputImageAbove(painted.get());
        return over.outputImage();
    }
    // One row of two-channel 32-bit texels, three a segment.
    const CFDataPtr data = mShape.createDataForOverlay();
    // No data and empty data both count as length 0 and take the same way out.
    const CFIndex length = data ? data->length() : 0;
    // Without segments there is no outline to hand on: the canvas is the picture.
    if (length <= 0)
        return inputImageAtIndexShared(0);
    KXCoreImageDesc desc;
    desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 2, kKXImageDataTypeFloat));
    desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 2, kKXImageDataTypeFloat));
    // A texel is two 32-bit floats, 8 bytes, and a segment takes three: two segments are 48 bytes
    // and make a table 6 texels wide and 1 high.
    desc.setDataSize({int(length / 8), 1, 0});
    desc.setData(data.get());
    const KXSharedPtrCpp<KXCoreImage> table = KXCoreImage::imageFromDesc(&desc);
    if (!table) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    // The table becomes part of this filter's own inputs, so it has to be in place before the
    // picture is made from the filter. The extent passed on is still the canvas's.
    setInputImageAtIndex(1, table.get());
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
}

// The painter's output has a fixed 16-bit RGBA format. The kernel's follows the canvas image's
// root description, and falls back on the base class when there is no canvas or no description.
KXCoreImageDesc KXCoreFilterLineMaskOverlay::outputImageDesc() const
{
    if (!mUsePainter) {
        const KXCoreImage* canvas = inputImage();
        const KXSharedPtrCpp<KXCoreImageDesc> desc = canvas ? canvas->rootDescCopy() : nullptr;
        return desc ? *desc : KXCoreFilter::outputImageDesc();
    }
    KXCoreImageDesc desc;
    desc.setToRGBA16();
    return desc;
}

void KXCoreFilterLineMaskOverlay::drawQPainter(QPainter& painter, const QRect& rect) const
{
    const QPainterPath path = mShape.createPainterPath(1);
    QPen pen(Qt::cyan);
    painter.setRenderHints(QPainter::Antialiasing);
    // Moves the shape from canvas coordinates to the painted rectangle's own: with the rectangle
    // at (200, 100), a shape point at (210, 130) lands at (10, 30). The handles are painted after
    // this and shift along.
    painter.translate(-rect.x(), -rect.y());
    pen.setWidthF(mLineWidth);
    painter.strokePath(path, pen);
    if (showGrabber()) {
        const QBrush brush(Qt::cyan, Qt::SolidPattern);
        painter.setPen(pen);
        painter.setBrush(brush);
        mShape.paintGrippers(&painter, mGrabberSize);
    }
}

void KXCoreFilterLineMaskOverlay::copy(const KXCoreFilter* from)
{
    // A null result from copyBase() leaves the fields below untouched. The layer flag and extent
    // are carried along so that a copy of a layer still paints as one, without asking for an
    // input.
    if (const auto* source = copyBase(from)) {
        mDevicePixelRatio = source->mDevicePixelRatio;
        setShape(source->mShape);
        mUsePainter = source->mUsePainter;
        mGrabberSize = source->mGrabberSize;
        mLineWidth = source->mLineWidth;
        mIsLayer = source->mIsLayer;
        mLayerExtent = source->mLayerExtent;
    }
}

std::string KXCoreFilterLineMaskOverlay::description() const
{
    return describeWithInput("LINE MASK OVERLAY", *this);
}
