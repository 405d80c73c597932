/*
 * Draws an image through a matrix on the CPU and registers the filter with its matrix and in-place
 * parameters. The matrix base class is given both parameter keys and supplies the transform, the
 * address mode and the finishing step used here.
 */
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterAffineTransform.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"

const KXFilterDefinition KXCoreFilterAffineTransform::kDefinition {
    .className = "KXCoreFilterAffineTransform",
    .displayName = "Affine Transform",
    .name = "AffineTransform",
    .title = "AFFINE TRANSFORM",
    .params = {
        typedParam<QMatrix4x4>(kKXAffineTransformMatrix, "Transform Matrix", "QMatrix4x4",
                               {.initial = QMatrix4x4(), .identity = QMatrix4x4()}),
        hiddenParam(kKXAffineTransformInPlace, false),
    },
};

KX_REGISTER_FILTER(KXCoreFilterAffineTransform);

KXCoreFilterAffineTransform::KXCoreFilterAffineTransform()
    : KXCoreFilterOf(kKXAffineTransformMatrix, kKXAffineTransformInPlace, true)
{
}

int KXCoreFilterAffineTransform::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    if (!source)
        return kKXErrGeneric;
    const QMatrix4x4 m = transform();
    // Elements are read as (row, column), so the translation sits in column 3: a move by (10, 20)
    // gives {1, 0, 0, 1, 10, 20}. Depth and perspective terms are dropped.
    const KXAffineTransform affine {m(0, 0), m(0, 1), m(1, 0), m(1, 1), m(0, 3), m(1, 3)};
    const _KXRect destinationRect = KXRectFToKXRectISQ(rect);
    // Clamping repeats the border pixels outside the source; any other mode fills there with
    // transparent black.
    if (samplerAddressMode() == KXGPUSamplerDesc::AddressMode::ClampToEdge) {
        KX_TRY(KXImageTransformImageWithMethodReplicatingEdges(source, destination, destinationRect, affine,
                                                               kKXImageTransformBilinear));
    } else {
        KX_TRY(KXImageTransformImageWithMethod(source, destination, destinationRect, affine, kKXImageTransformBilinear,
                                               {0, 0, 0, 0}));
    }
    return finishOnCPU(destination, destinationRect);
}
