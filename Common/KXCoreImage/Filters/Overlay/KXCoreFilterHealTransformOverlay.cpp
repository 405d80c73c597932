/*
 * Paints a heal shape with QPainter and lays it over the canvas. One class plays two parts: the
 * filter a caller sets up, and a temporary copy of it, marked as a layer, that does the painting
 * without an input. outputImage builds that copy and blends its picture over the canvas.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterHealTransformOverlay.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSourceOver.h"

#include <QPainter>

const KXFilterDefinition KXCoreFilterHealTransformOverlay::kDefinition {
    .className = "KXCoreFilterHealTransformOverlay",
    .displayName = "Heal Transform Overlay",
    .name = "FilterHealTransformOverlay",
    .title = "HEAL TRANSFORM OVERLAY",
};

KX_REGISTER_FILTER(KXCoreFilterHealTransformOverlay);

KXSharedPtrCpp<KXCoreImage> KXCoreFilterHealTransformOverlay::outputImage()
{
    // Ends the recursion: the copy made below comes back through this method and stops here.
    if (mIsLayer)
        return KXCoreImage::imageFromKXCoreFilter(this, mLayerExtent);
    KXCoreImage* canvas = inputImage();
    // Without a canvas the overlay covers its input's empty extent, and starts empty.
    if (!canvas)
        return KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
    KXCoreFilterHealTransformOverlay layer;
    // The copy must come first, since it overwrites the layer flag and extent set below. The
    // extent is asked of this filter, because the layer has no input left to measure.
    layer.copy(this);
    layer.clearInputImages();
    layer.mIsLayer = true;
    layer.mLayerExtent = inputExtent();
    const KXSharedPtrCpp<KXCoreImage> painted = layer.outputImage();
    KXCoreFilterSourceOver over;
    over.setInputImageBelow(canvas);
    over.setInputImageAbove(painted.get());
    return over.outputImage();
}

KXCoreImageDesc KXCoreFilterHealTransformOverlay::outputImageDesc() const
{
    KXCoreImageDesc desc;
    desc.setToRGBA16();
    return desc;
}

void KXCoreFilterHealTransformOverlay::drawQPainter(QPainter& painter, const QRect& rect) const
{
    // The surface begins at the rectangle's corner; the shape is in the canvas image's coordinates.
    painter.translate(-rect.x(), -rect.y());
    mShape.paint(painter, mMouseDown, mGripper);
}

void KXCoreFilterHealTransformOverlay::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        mShape = source->mShape;
        mMouseDown = source->mMouseDown;
        mGripper = source->mGripper;
        // A copy of a layer must remain a layer, or it would look for an input it lacks.
        mIsLayer = source->mIsLayer;
        mLayerExtent = source->mLayerExtent;
    }
}

std::string KXCoreFilterHealTransformOverlay::description() const
{
    return describeOverlay("HEAL TRANSFORM OVERLAY");
}
