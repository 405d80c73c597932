/*
 * Renders a user's outline as a one-channel mask with a painter instead of a kernel. extent sizes
 * the image, drawQPainter fills it, and outputImage adds the blur when there is a feather. The
 * outline lives outside the parameters, so copy, createInfo and loadInfo each carry it in a step
 * of their own beside the base class's work.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterLineMask.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterStage.h"

#include <QPainter>

const KXFilterDefinition KXCoreFilterLineMask::kDefinition {
    .className = "KXCoreFilterLineMaskClassName",
    .displayName = "Line Mask",
    .name = "Line Mask",
    .params =
        {
            intParam(kKXLineMaskPaintMode, "Paint Mode", {.initial = 0, .min = 0, .max = 2}),
            floatParam(kKXLineMaskOpacity, "Opacity", {.initial = 1, .min = 0, .max = 1}),
            floatParam(kKXLineMaskFeather, "Feather", {.initial = 1, .min = 0, .max = 1}),
            boolParam(kKXLineMaskInvert, "Invert", {.initial = false, .min = false, .max = true}),
            hiddenParam(kKXLineMaskExtentOverride, _KXRectF {}),
        },
};

// The name given here is the definition's className, which differs from the name of the C++ class.
KX_REGISTER_FILTER_AS(KXCoreFilterLineMask, "KXCoreFilterLineMaskClassName");

KXCoreFilterLineMask::KXCoreFilterLineMask()
{
    // A new filter is unfeathered; the attributes' default, which a reset restores, is feathered.
    setFeather(0);
}

void KXCoreFilterLineMask::setShape(const KXLineMaskShape& shape)
{
    // shape() hands out a reference to the member, so a caller may pass the filter's own outline
    // back in.
    if (&shape != &mShape)
        mShape = shape;
}

int KXCoreFilterLineMask::containerRectChanged(_KXRectF oldRect, _KXRectF newRect)
{
    mShape.containerRectChanged(oldRect, newRect);
    return kKXNoError;
}

int KXCoreFilterLineMask::applyTransform(const QMatrix4x4& matrix)
{
    mShape.applyTransform(matrix);
    return kKXNoError;
}

_KXRectF KXCoreFilterLineMask::extent() const
{
    // The path is built at the same scale as in drawQPainter, so the bounds fit what is drawn.
    const QRectF bounds = mShape.createPainterPath(scaleFactor()).boundingRect();
    const _KXRectF outline
        = KXRectFToKXRectFISQ({float(bounds.x()), float(bounds.y()), float(bounds.width()), float(bounds.height())});
    const _KXRectF override = extentOverride();
    // Two rectangles are joined only when neither is empty; otherwise the one with an area stands
    // alone. When both are empty the result is empty too, which missingData reports.
    if (KXRectFEmpty(outline))
        return override;
    return KXRectFEmpty(override) ? outline : KXRectFSupersect(outline, override);
}

void KXCoreFilterLineMask::copy(const KXCoreFilter* from)
{
    // The base part is copied even from a filter of another class; this filter then keeps its own
    // outline and the mismatch is logged.
    KXCoreFilter::copy(from);
    if (const auto* source = dynamic_cast<const KXCoreFilterLineMask*>(from))
        setShape(source->mShape);
    else
        KX_LOGGED(kKXErrUnexpected);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterLineMask::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromKXCoreFilter(this, extent());
    const float radius = feather();
    // Written as a negated comparison so that a NaN feather also returns the sharp image.
    if (!(radius > 0) || !image)
        return image;
    KXCoreFilterGaussianBlur* blur = KXHeldStage(mBlur, false);
    if (!blur) {
        KX_LOGGED(kKXErrUnexpected);
        return image;
    }
    blur->setInputImage(image.get());
    blur->setRadius(radius);
    blur->setScaleFactor(scaleFactor());
    blur->setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToBorder);
    // Beyond the extent the blur reads this border. Without invert it equals the background, white
    // when erasing and black otherwise, so the feather does not pull a foreign tone in along the
    // image's edges.
    blur->setSamplerBorderColor(isPaintOut() ? _KXVec4F {1, 1, 1, 1} : _KXVec4F {0, 0, 0, 0});
    KXCoreImageDesc desc;
    desc.setToOneChannel16();
    blur->setOutputImageDesc(desc);
    return blur->outputImage();
}

std::string KXCoreFilterLineMask::description() const
{
    KX_LOGGED(kKXErrUnexpected);
    return {};
}

KXCoreImageDesc KXCoreFilterLineMask::outputImageDesc() const
{
    KXCoreImageDesc desc;
    desc.setToOneChannel16();
    return desc;
}

int KXCoreFilterLineMask::createInfo(CFMutableDictionaryPtr& info) const
{
    KX_TRY(KXCoreFilter::createInfo(info));
    CFDataPtr data;
    // The outline is stored as one data value beside the parameters; when the shape yields no
    // data, the key is left out.
    KX_TRY(mShape.createData(data));
    if (data)
        info->set(kKXLineMaskData, data.get());
    return kKXNoError;
}

int KXCoreFilterLineMask::loadInfo(CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    // A dictionary without outline data leaves the present outline as it was.
    if (const CFDataRef data = CFCast<CFData>(info->value(kKXLineMaskData)))
        KX_TRY(mShape.loadData(data));
    // The outline's key is taken out of a copy, so the base class sees the parameters without it
    // and the caller's dictionary stays unchanged.
    const CFMutableDictionaryPtr parameters = info->copy();
    parameters->remove(kKXLineMaskData);
    return KX_LOGGED(KXCoreFilter::loadInfo(parameters.get()));
}

void KXCoreFilterLineMask::drawQPainter(QPainter& painter, const QRect& rect) const
{
    const float o = opacity();
    const auto grey = [](float level) { return QColor::fromRgbF(level, level, level); };
    const QColor white = grey(1);
    const QColor black = grey(0);
    QColor background;
    QColor fill;
    // With an opacity of 0.25, painting gives a background of 0 and an inside of 0.25, and erasing
    // gives 1 and 0.75. Invert swaps the two tones.
    if (!invert()) {
        background = isPaintOut() ? white : black;
        fill = isPaintOut() ? grey(1 - o) : grey(o);
    } else {
        background = isPaintOut() ? grey(1 - o) : grey(o);
        fill = isPaintOut() ? white : black;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Makes the painter's logical coordinates those of the rectangle, so the path, which is in the
    // extent's coordinates, lands in the right place even when the rectangle does not start at the
    // origin.
    painter.setWindow(rect);
    painter.setPen(Qt::NoPen);
    painter.fillRect(rect, background);
    painter.setBrush(fill);
    painter.drawPath(mShape.createPainterPath(scaleFactor()));
}
