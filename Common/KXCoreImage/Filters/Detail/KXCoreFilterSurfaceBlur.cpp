#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSurfaceBlur.h"

const KXFilterDefinition KXCoreFilterSurfaceBlur::kDefinition {
    .className = "KXCoreFilterSurfaceBlur",
    .displayName = "SurfaceBlur",
};

KXSharedPtrCpp<KXCoreImage> KXCoreFilterSurfaceBlur::outputImage()
{
    KX_NOT_BUILT("the surface blur");
    return nullptr;
}
