/*
 * Gives the ellipse and the rectangle their kernels and CPU runs, while parameters, style and
 * extent come from the shared template. Both CPU runs hand their effect whole-pixel bounds, the
 * shape's rectangle and one style value; the GPU gets the same parameters as uniforms.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterShape.h"

const KXFilterDefinition KXCoreFilterEllipse::kDefinition {
    .className = "KXCoreFilterEllipse",
    .displayName = "Ellipse",
    .title = "Ellipse",
    .params = shapeParams("Draw Ellipse"),
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(Ellipse_frag),
};

int KXCoreFilterEllipse::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    // A shape may stand without an input, when outputExtent() is the drawn rectangle alone, so
    // missing pixels aren't refused here.
    return KX_LOGGED(KXEffectsEllipse(inputPixels(), destination, &integerRect, drawRect(), style()));
}

const KXFilterDefinition KXCoreFilterRectangle::kDefinition {
    .className = "KXCoreFilterRectangle",
    .displayName = "Rectangle",
    .title = "RECTANGLE",
    .params = shapeParams("Draw Rectangle"),
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(Rectangle_frag),
};

int KXCoreFilterRectangle::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsRectangle(inputPixels(), destination, &integerRect, drawRect(), style()));
}
