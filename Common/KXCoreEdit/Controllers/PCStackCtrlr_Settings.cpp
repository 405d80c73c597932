/*
 * Summarises what a layer stack contains as a set of flags and values in a settings object, and
 * relinks some develop bundles after a stack is loaded. The public entry points lead to
 * availableSettings2, either on this controller or on a temporary one filled from an archive. That
 * method goes through the develop bundles first, then the optional groups, and last works out
 * whether the result is safe for mobile from flags set earlier, so the order of its parts matters.
 * Its detailed mode adds slider values and a list of filters.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChild.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChildAutoDevelop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfo.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLiquify.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/Utilities/KXQtStringUtils.h"

KXCoreStackBundleCrop* PCStackCtrlr::cropBundle()
{
    // Null when the develop group is missing, when it has no such node, or when the node is of
    // another type.
    KXCoreStackGroup* develop = developGroup();
    return develop ? dynamic_cast<KXCoreStackBundleCrop*>(develop->nodeWithClassID(QStringLiteral("bundle_crop")))
                   : nullptr;
}

void PCStackCtrlr::availableSettingsFilters(KXCoreStackGroup* group, PCStackSettings& settings)
{
    if (!group)
        return;
    // Counts bundles, not children: a bundle, a node of another type and a second bundle give the
    // indexes 0 and 1, not 0 and 2.
    int index = 0;
    for (KXCoreStackNode* node : group->children()) {
        auto* bundle = dynamic_cast<KXCoreStackBundle*>(node);
        if (!bundle)
            continue;
        QString label = bundle->displayName();
        // The registered info supplies a name only when the bundle has none to display; if there
        // is no info either, the filter is added with an empty label.
        if (label.isEmpty())
            if (KXCoreStackBundleInfo* info = bundleInfoWithClassID(group->classID(), bundle->classID()))
                label = info->bundleName();
        settings.addFilterInfo(group->classID(), bundle->classID(), label, index++);
    }
}

int PCStackCtrlr::availableSettings(PCStackSettings& settings)
{
    return availableSettings2(false, settings);
}

int PCStackCtrlr::availableSettings(CFDataRef data, const _KXRectF& canvasRect100, PCStackSettings& settings)
{
    KX_REQUIRE(data, kKXErrBadParam);
    // The archive is loaded into a controller of its own, so reading its settings leaves the stack
    // of this one unchanged.
    const auto stack = KXMakeShared<PCStackCtrlr>();
    KX_REQUIRE(stack, kKXErrMemory);
    stack->setOrigRectAt100(canvasRect100);
    // The conversion to int drops the fraction, so a width of 4000.7 becomes 4000. Both the
    // rectangle and the dimensions are in place before the archive is loaded.
    stack->stackModel()->setDimensions(int(canvasRect100.width), int(canvasRect100.height));
    KXCoreStackLoadArchiveContextDelegate delegate(kKXCoreStackArchiveContextPhotoSettingsCompare);
    KX_TRY(stack->loadArchive(&delegate, data));
    return stack->availableSettings2(false, settings);
}

int PCStackCtrlr::availableSettings2(bool detailed, PCStackSettings& settings)
{
    KXCoreStackGroup* develop = developGroup();
    auto* autoDevelop = dynamic_cast<KXCoreStackBundleChildAutoDevelop*>(autoDevelopBundle());
    auto* colorTone = dynamic_cast<KXCoreStackBundleColorTone*>(colorBundle());
    KXCoreStackBundleCrop* crop = cropBundle();
    KXCoreStackBundle* transform = transformBundle();
    KXCoreStackBundle* denoise = denoiseAIBundle();
    // Reset first because the tests below ask whether develop is still false. Flags such as
    // effects, portrait, sky and liquify are only ever raised here, so the caller should pass a
    // fresh settings object.
    settings.setDevelop(false);

    if (develop) {
        if (crop) {
            settings.setCrop(!crop->isDefault());
            settings.setAutoCrop(crop->autoCropEnabled());
        }
        // Develop is decided by a chain that stops at the first yes: a changed colour and tone
        // bundle, a changed transform, a bundle that is not permanent, then enabled auto develop.
        // With the first two at their defaults, one added bundle is enough to make it true.
        settings.setDevelop(colorTone && !colorTone->isDefault());
        settings.setUseMatchRef(colorTone && colorTone->useMatchRef());
        if (!settings.develop())
            settings.setDevelop(transform && !transform->isDefault());
        // Permanent bundles are left out because their presence shows no edit: revertGroup resets
        // them but keeps them in the group.
        if (!settings.develop())
            for (KXCoreStackNode* node : develop->children())
                if (auto* bundle = dynamic_cast<KXCoreStackBundle*>(node); bundle && !bundle->permanent()) {
                    settings.setDevelop(true);
                    break;
                }
        if (autoDevelop) {
            if (!settings.develop())
                settings.setDevelop(autoDevelop->enabled());
            // Reported apart from develop, so a reader can tell auto develop from edits made by
            // hand.
            settings.setAutoDevelopEnabled(autoDevelop->enabled());
            settings.setAutoDevelopLocalAdjustmentsEnabled(autoDevelop->localAdjustmentsEnabled());
            settings.setAutoDevelopMethod(autoDevelop->method());
            settings.setAutoDevelopDenoiseAIStyle(autoDevelop->denoiseAIStyle());
            settings.setAutoDevelopFacettaEnabled(autoDevelop->facettaEnabled());
        }
        if (colorTone)
            settings.setWhiteBalance(colorTone->whiteBalance());
        if (detailed && colorTone) {
            // Read once, so that the temperature and tint below are clamped for the same scale
            // that is reported in the settings.
            const bool kelvin = colorTone->useKelvin();
            settings.setKelvin(kelvin);
            settings.setExposure(colorTone->exposure());
            settings.setContrast(colorTone->contrast());
            settings.setHighlights(colorTone->hilites());
            settings.setMidtones(colorTone->midtones());
            settings.setShadows(colorTone->shadows());
            settings.setWhites(colorTone->whites());
            settings.setBlacks(colorTone->blacks());
            settings.setHighlightRecoveryV2(colorTone->highlightRecoveryV2());
            settings.setStructure(colorTone->structure());
            settings.setHaze(colorTone->haze());
            settings.setWhiteBalance(colorTone->whiteBalance());
            settings.setTemperature(colorTone->temperatureClamped(kelvin));
            settings.setTint(colorTone->tintClamped(kelvin));
            settings.setSatuation(colorTone->saturation());
            settings.setVibrance(colorTone->vibrance());
            const KXCoreStackItem* color = colorTone->stackItemAtIndex(1);
            // The parameter is a float used as a switch: anything but 0 counts as on, and a
            // missing item counts as off.
            settings.setReduceVibranceOnSkin(color && color->paramFloat(CFSTR("ColorEnhancerProtectSkin")) != 0);
            settings.setPurityShadows(colorTone->purityShadows());
            settings.setPurityHighlights(colorTone->purityHilites());
            settings.setCameraProfile(KXQtStringUtils::createQStringFromCFStringRef(colorTone->cameraProfile()));
            // One test decides both camera profiles and Kelvin support; without a model both are
            // reported as unsupported.
            const bool raw = stackModel() && stackModel()->photosettingRawData();
            settings.setSupportsCameraProfiles(raw);
            settings.setSupportsKelvin(raw);
        }
    }

    // An empty group counts as absent, since makeGroup can leave a group in the stack with nothing
    // in it.
    const auto withBundles = [](KXCoreStackGroup* group) { return group && group->childCount() > 0; };
    if (KXCoreStackGroup* effects = effectsGroup(); withBundles(effects)) {
        settings.setEffects(true);
        settings.setEffectsMask(effects->hasMasks());
        if (effects->nodeWithClassID(QStringLiteral("bundle_hdr_look")))
            settings.setHDR(true);
        if (detailed)
            availableSettingsFilters(effects, settings);
    }
    if (KXCoreStackGroup* adjustment = adjustmentGroup(); withBundles(adjustment)) {
        settings.setLocalAdjustments(true);
        settings.setLocalAdjustmentsMask(adjustment->hasMasks());
        if (detailed)
            availableSettingsFilters(adjustment, settings);
    }
    if (KXCoreStackGroup* portrait = portraitGroup(); withBundles(portrait)) {
        settings.setPortrait(true);
        settings.setPortraitMask(portrait->hasMasks());
        if (detailed)
            availableSettingsFilters(portrait, settings);
    }
    if (KXCoreStackGroup* sky = skyGroup(); withBundles(sky)) {
        settings.setSky(true);
        if (detailed)
            availableSettingsFilters(sky, settings);
    }
    KXCoreStackGroup* retouch = groupWithClassID(QStringLiteral("group_retouch"));
    if (withBundles(retouch)) {
        // Fills alone do not count as retouching. Three children of which three are fills give 3 >
        // 3, so the flag stays as it was; with two fills, 3 > 2 sets it.
        int fills = 0;
        for (KXCoreStackNode* node : retouch->children())
            if (node->classID() == QLatin1String("bundle_retouch_fill"))
                ++fills;
        if (retouch->childCount() > fills)
            settings.setRetouch(true);
    }
    // The healing brush shares the retouch flag and needs no more than one child in its group.
    if (withBundles(groupWithClassID(QStringLiteral("group_healing_brush"))))
        settings.setRetouch(true);
    // A liquify bundle counts once it has strokes.
    if (KXCoreStackGroup* liquify = liquifyGroup(); withBundles(liquify))
        if (auto* last = dynamic_cast<KXCoreStackBundleLiquify*>(liquify->nodeAtIndex(liquify->childCount() - 1));
            last && last->strokeCount() > 0)
            settings.setLiquify(true);

    settings.setFilteredImageRectAt100(filteredImageRectAt100());
    // Denoise is judged by being enabled, while transform is judged by differing from its default.
    // Both are set outside the develop block, so they are reported even without a develop group.
    settings.setHushlet(denoise && denoise->enabled());
    settings.setTransform(transform && !transform->isDefault());

    // Mobile safety is only ever lowered. The retouch group is tested directly and not through its
    // flag, so a stack with nothing but retouch fills is marked unsafe although retouch may still
    // be false.
    if (settings.transform() || settings.portrait() || withBundles(retouch) || settings.hushlet() || settings.sky()
        || settings.liquify())
        settings.setMobileSafe(false);
    // The walk over the groups is needed only while nothing has ruled mobile out, and the first
    // unsafe group ends it.
    if (settings.mobileSafe())
        for (KXCoreStackNode* node : stackModel()->children())
            if (auto* group = dynamic_cast<KXCoreStackGroup*>(node); group && !isGroupMobileSafe(group)) {
                settings.setMobileSafe(false);
                break;
            }
    return kKXNoError;
}

bool PCStackCtrlr::insertEffectsGroupAtTarget()
{
    // True needs the member flag, an effects group and a target bundle inside that group; a target
    // in another group gives false.
    KXCoreStackGroup* effects = effectsGroup();
    return mInsertEffectsGroupAtTarget && effects && targetBundle() && effects->containsNode(targetBundle());
}

int PCStackCtrlr::configureInfo(IKXCoreStackLoadArchiveDelete* delegate, const __CFDictionary* info)
{
    // The base class must run first, because the bundles looked up below are the ones it leaves in
    // the stack.
    KX_TRY(KXCoreStackCtrlr::configureInfo(delegate, info));
    // The develop group's children take their settings from the colour and tone bundle, which a loaded stack links
    // anew.
    KXCoreStackBundle* colorTone = colorBundle();
    // With no colour and tone bundle there is nothing to link to, which is not an error; bundles
    // missing from the list below are skipped as well.
    if (!colorTone)
        return kKXNoError;
    for (KXCoreStackBundleChild* linked :
         std::initializer_list<KXCoreStackBundleChild*> {autoDevelopBundle(), detailsBundle(), lensCorrectionBundle()})
        if (linked)
            linked->setParentBundle(colorTone);
    return kKXNoError;
}
