/*
 * Applies a general matrix to the input, with a CPU path that works backwards from the
 * destination. applyToCPUImage() inverts the normalised matrix once, packs it with the input's
 * size, and has sourcePosition() called to find where a destination position comes from.
 * finishOnCPU() runs after the distortion has succeeded.
 */
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterTransform.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsGeometry.h"

namespace {

/// What the distortion needs to carry a destination position back to the source.
struct Distortion {
    QMatrix4x4 inverse; ///< Of the normalised transform.
    _KXSizeF size;
    _KXSizeF reciprocalSize;
};

_KXPointF sourcePosition(_KXPointF p, const void* context)
{
    const auto& d = *static_cast<const Distortion*>(context);
    // Positions are divided by the input's size because the matrix is normalised, and multiplied
    // back at the end. The matrix's third column is left out, as z is 0.
    const float nx = p.x * d.reciprocalSize.width;
    const float ny = p.y * d.reciprocalSize.height;
    const QMatrix4x4& c = d.inverse;
    const float x = c(0, 0) * nx + c(0, 1) * ny + c(0, 3);
    const float y = c(1, 0) * nx + c(1, 1) * ny + c(1, 3);
    const float w = c(3, 0) * nx + c(3, 1) * ny + c(3, 3);
    // Dividing by w makes the mapping projective. On a 200 by 100 input, (50, 50) becomes (0.25,
    // 0.5); an inverse that is the identity but for c(3, 0) = 1 gives w = 1.25, hence (0.2, 0.4)
    // and the source position (40, 40).
    return {x / w * d.size.width, y / w * d.size.height};
}

} // namespace

// A default-constructed QMatrix4x4 is the identity, so a new filter starts at its identity value.
const KXFilterDefinition KXCoreFilterTransform::kDefinition {
    .className = "KXCoreFilterTransform",
    .displayName = " Transform",
    .name = "Transform",
    .title = "TRANSFORM",
    .params = {
        typedParam<QMatrix4x4>(kKXTransformMatrix, "Transform Matrix", "QMatrix4x4",
                               {.initial = QMatrix4x4(), .identity = QMatrix4x4()}),
        hiddenParam(kKXTransformInPlace, false),
    },
};

KX_REGISTER_FILTER(KXCoreFilterTransform);

KXCoreFilterTransform::KXCoreFilterTransform()
    : KXCoreFilterOf(kKXTransformMatrix, kKXTransformInPlace, false)
{
}

int KXCoreFilterTransform::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    if (!source)
        return kKXNoError;

    // The matrix acts on absolute positions, as on the GPU, whatever the input's origin.
    const _KXRectF e = inputExtent();
    const Distortion distortion {
        .inverse = transformNorm().inverted(),
        .size = e.size(),
        .reciprocalSize = {1 / e.width, 1 / e.height},
    };
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    KX_TRY(KXEffectsDistortImage(source, destination, &integerRect, sourcePosition, &distortion, nullptr));
    return finishOnCPU(destination, integerRect);
}
