/*
 * Sets up the texturizer for sun flares and adjusts which part of the texture a render asks for.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSunFlare.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"

const KXFilterDefinition KXCoreFilterSunFlare::kDefinition {
    .className = "KXCoreFilterSunFlare",
    .displayName = "Sun Flare",
    .name = "SunFlare",
    .title = "Texturizer",
    .params = parameterTable(2, "Sun Flare", "Sun-Flare-01.jpg"),
    .vertex = KX_KERNEL(Texturizer_vert),
};

KX_REGISTER_FILTER(KXCoreFilterSunFlare);

_KXRectF KXCoreFilterSunFlare::roiForRect(int index, _KXRectF rect) const
{
    // Where the texturizer needs nothing of the texture (input 1), the whole texture is requested
    // instead, so its region is empty only if the texture's own extent is.
    const _KXRectF region = KXCoreFilterTexturizer::roiForRect(index, rect);
    return index == 1 && KXRectFEmpty(region) ? inputExtent(1) : region;
}
