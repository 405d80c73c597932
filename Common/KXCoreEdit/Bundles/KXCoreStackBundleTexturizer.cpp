/*
 * Declares two canvas-placed bundles, one led by a texturizer filter and one by a sun flare
 * filter, and registers both. The texture queries and the fit switch go through
 * texturizerFilter(), which looks the filter up in item 0 on each call, so the bundle keeps no
 * copy of the texture's state. Without that filter the queries answer false or null and the fit
 * switch does nothing.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleTexturizer.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterTexturizer.h"

const KXCoreStackBundleKind KXCoreStackBundleTexturizer::kKind {
    .classIDs = {PCModel::kBundleTextures},
    .className = "KXCoreStackBundleTexturizer",
    .items = {{"KXCoreFilterTexturizer"}},
    .settings = {boolSetting(kAutoFitToCanvas, true, kKeepWhenAbsent)},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleTexturizer);

const KXCoreStackBundleKind KXCoreStackBundleSunFlare::kKind {
    .classIDs = {PCModel::kBundleSunFlare},
    .className = "KXCoreStackBundleSunFlare",
    .items = {{"KXCoreFilterSunFlare"}, {"KXCoreFilterSunshineDefaultNone"}},
    .settings = {boolSetting(kAutoFitToCanvas, true, kKeepWhenAbsent)},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleSunFlare);

bool KXCoreStackBundleTexturizer::operator==(const KXCoreStackBundle& other) const
{
    // The cast accepts subclasses too, so the type check alone doesn't tell a sun flare from a
    // plain texture; canvasPlacedEqual() decides the rest.
    const auto* const that = dynamic_cast<const KXCoreStackBundleTexturizer*>(&other);
    return that && canvasPlacedEqual(*that);
}

KXCoreFilterTexturizer* KXCoreStackBundleTexturizer::texturizerFilter() const
{
    return filterAtIndex<KXCoreFilterTexturizer>(0);
}

bool KXCoreStackBundleTexturizer::isUserTexture() const
{
    const KXCoreFilterTexturizer* const filter = texturizerFilter();
    return filter && filter->isUserTexture();
}

CFStringRef KXCoreStackBundleTexturizer::textureName() const
{
    const KXCoreFilterTexturizer* const filter = texturizerFilter();
    return filter ? filter->textureName() : nullptr;
}

CFStringRef KXCoreStackBundleTexturizer::categoryName() const
{
    const KXCoreFilterTexturizer* const filter = texturizerFilter();
    return filter ? filter->categoryName() : nullptr;
}

void KXCoreStackBundleTexturizer::setFitToCanvas(bool fit)
{
    // Unlike the const queries, this needs the filter writable.
    if (KXCoreFilterTexturizer* const filter = texturizerFilter())
        filter->setFitToCanvas(fit);
}
