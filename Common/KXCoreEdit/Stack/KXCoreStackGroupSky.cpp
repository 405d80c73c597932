/*
 * Draws the group's sky bundle and replaces a preset sky with one made for the loaded photo.
 * finalize runs that replacement before the base class finalizes, so the base sees the new bundle.
 * createGroupImage prepares the sky filter, runs a foreground pass over the input when the filter
 * needs one, and hands the result to the base group to render. The state queries scan the children
 * for sky bundles, while rendering and replacement use the last bundle alone.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupSky.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleSky.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSky.h"
#include "Common/KXCoreML/Features/KXSkyMask.h"

// Null when the last bundle is of another type; callers test for it.
KXCoreStackBundleSky* KXCoreStackGroupSky::skyBundle() const
{
    return dynamic_cast<KXCoreStackBundleSky*>(lastBundle());
}

// A sky bundle whose mask group holds no raster masks does not count, so applySkyPreset still
// replaces it.
bool KXCoreStackGroupSky::hasSky() const
{
    for (int i = 0; i < childCount(); ++i) {
        const auto* const sky = dynamic_cast<const KXCoreStackBundleSky*>(children()[size_t(i)]);
        if (sky && sky->mask() && sky->mask()->hasRasterMasks())
            return true;
    }
    return false;
}

bool KXCoreStackGroupSky::isPreset() const
{
    for (int i = 0; i < childCount(); ++i) {
        const auto* const sky = dynamic_cast<const KXCoreStackBundleSky*>(children()[size_t(i)]);
        if (sky && sky->isPreset())
            return true;
    }
    return false;
}

void KXCoreStackGroupSky::setIsPreset(bool preset)
{
    for (int i = 0; i < childCount(); ++i) {
        if (auto* const sky = dynamic_cast<KXCoreStackBundleSky*>(children()[size_t(i)]))
            sky->setIsPreset(preset);
    }
}

// While the image is not loaded the preset stays as it is, and a later call can still convert it.
int KXCoreStackGroupSky::finalize(IKXCoreStackCtrlr* ctrlr, bool flag)
{
    if (auto* const pc = dynamic_cast<PCStackCtrlr*>(ctrlr); pc && pc->imageLoaded() && isPreset())
        KX_TRY(applySkyPreset());
    return KXCoreStackGroup::finalize(ctrlr, flag);
}

int KXCoreStackGroupSky::applySkyPreset()
{
    if (hasSky())
        return kKXNoError;
    KXCoreStackBundleSky* const old = skyBundle();
    auto* const ctrlr = dynamic_cast<PCStackCtrlr*>(stackCtrlr());
    KX_REQUIRE(old && ctrlr, kKXErrNoObject);
    // The old bundle's settings and mask method are read now, because removing the children may
    // release the bundle.
    const auto settings = KXMakeShared<PCStackSettings>(QStringList {QLatin1String(kClassID)});
    settings->setContext(kKXCoreStackArchiveContextPreset);
    CFMutableDictionaryPtr info;
    KX_TRY(old->createInfo(settings.get(), info));

    // The preset sky goes before its replacement is made; a failure from here leaves the group empty.
    const SkyMaskMethod method = old->maskMethod();
    KX_TRY(removeAllChildren());
    KXCoreStackBundle* made = nullptr;
    KX_TRY(KXSkyMask::createReplaceSkyBundle(ctrlr, method, nullptr, made));
    const KXSharedPtrCpp<KXCoreStackBundle> replacement = KXAdopt(made);
    // The settings go in before the insertion, so the bundle enters the group with the preset's
    // values.
    KX_TRY(replacement->reloadInfo(info.get()));
    KX_TRY(ctrlr->insertBundleAtIndex(this, 0, replacement.get(), static_cast<KXCoreStackChangeMsg*>(nullptr)));
    return kKXNoError;
}

int KXCoreStackGroupSky::createGroupImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out)
{
    KXCoreStackBundleSky* const bundle = skyBundle();
    KXCoreFilterSky* const sky = bundle && bundle->enabled() ? bundle->skyFilter() : nullptr;
    if (!sky)
        return KXCoreStackGroup::createGroupImage(params, input, out);
    sky->updateTextureImage();
    // Drops the texture an earlier foreground pass left, which would otherwise be reused when this
    // render needs no such pass.
    sky->setSkyImage(nullptr);
    sky->applyLayerTransform(params, stackCtrlr());
    if (!sky->needsForeground())
        return KXCoreStackGroup::createGroupImage(params, input, out);

    // The foreground role, input and mask are set on a copy, so the group's own filter keeps its
    // sky role for the base render.
    const KXSharedPtrCpp<KXCoreFilter> copy = sky->makeCopy();
    auto* const foreground = static_cast<KXCoreFilterSky*>(copy.get());
    foreground->setForeground(true);
    KX_TRY(bundle->prepareToCreateImageForFilter(params, foreground));
    foreground->setScaleFactor(params.completeScaleFactor());
    foreground->setInputImage(input);
    KXSharedPtrCpp<KXCoreImage> skyMask;
    KX_TRY(bundle->createSkyMask(params, skyMask.outRef()));
    foreground->setSkyMask(skyMask.get());
    foreground->applyLayerTransform(params, stackCtrlr());
    const KXSharedPtrCpp<KXCoreImage> lit = foreground->outputImage();
    // The texture is blurred and levelled once: the sky role takes the one the foreground prepared.
    sky->setSkyImage(foreground->textureImage());
    return KXCoreStackGroup::createGroupImage(params, lit.get(), out);
}
