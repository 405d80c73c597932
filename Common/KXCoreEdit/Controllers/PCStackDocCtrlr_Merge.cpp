/*
 * Carries edit settings from one document or archive into a layer of another. An archive is first
 * loaded into a temporary document, whose portrait and sky groups are adapted to the destination;
 * a snapshot of its first layer is then applied to the destination layer. The filtered and
 * synchronising merges reduce their temporary document to a preset archive first and send that
 * down the same path. Replacing and inserting effects bypass the merge and deal with the effects
 * group alone.
 */
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleSky.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocSnapShot.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupPortrait.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupSky.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXCoreML/Features/KXSkyMask.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Platform/Core/KXErrors.h"

// Merging the settings of another document or an archive into one layer of a document, with the snapshots that undo
// and redo the merge, and fitting a preset's portrait and sky settings to the photo they are merged into.

namespace {

const QString kGroupEffects = QStringLiteral("group_effects");
const QString kGroupPortrait = QStringLiteral("group_portrait");
const QString kGroupSky = QStringLiteral("group_sky");

// Gives the caller a reference of its own; a caller that passed no out pointer gets nothing and
// owes no release.
void handOut(const KXSharedPtrCpp<PCStackDocSnapShot>& snapshot, PCStackDocSnapShot** out)
{
    if (out)
        *out = KXRetain(snapshot.get()).detach();
}

/// A document holding the archive, or the reason it could not be loaded.
int loadTemporary(CFDataRef data, IKXCoreStackLoadArchiveDelete* delegate, KXSharedPtrCpp<PCStackDocCtrlr>& doc)
{
    KX_REQUIRE(data, kKXErrBadParam);
    doc = KXMakeShared<PCStackDocCtrlr>();
    // By now doc already holds the new document, even if loading fails, so callers have to go by
    // the status and not by the pointer.
    if (const int status = doc->loadArchiveParts(data, kPCStackArchivePartAll, delegate); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

// Differs from loadTemporary in that the preset's usage selects the reader: a style is read as a
// filter archive, everything else as a full one.
int loadTemporaryWithUsage(KXNDPresetWrapper* preset, KXSharedPtrCpp<PCStackDocCtrlr>& doc)
{
    KX_REQUIRE(preset && preset->data(), kKXErrBadParam);
    doc = KXMakeShared<PCStackDocCtrlr>();
    if (const int status = doc->loadArchiveWithUsage(preset->data(), preset->usage()); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

/// The info of a node written with the delegate (none for a plain copy); null on failure.
int infoOf(KXCoreStackNode* node, IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(node->createInfo(delegate, info));
    return kKXNoError;
}

} // namespace

// Both snapshots cover the same groups, those found in the source's first layer, so the earlier
// state is saved for just the groups the merge brings in. The source doesn't come out unchanged:
// the portrait and sky steps write into its groups.
int PCStackDocCtrlr::mergeArchiveImpl(int layerIndex, PCStackDocCtrlr* source, PCStackSettings* settings,
                                      PCStackDocSnapShot** before, PCStackDocSnapShot** after)
{
    if (before)
        *before = nullptr;
    if (after)
        *after = nullptr;
    KX_REQUIRE(source, kKXErrBadParam);
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadParam);
    // The two adaptations have to come before the group IDs and the snapshot are taken from the
    // source. Run later, their results would be missing from what is applied to the destination.
    KX_TRY(mergePortraitSettings(source, layerIndex));
    KX_TRY(mergeSkySettings(source, layerIndex));
    // Read after the adaptations, so the caller is told about the groups as they are merged, not
    // as they were loaded.
    if (settings)
        KX_TRY(source->availableSettings2(false, 0, *settings));

    KXCoreStackDocGroupIDs ids;
    KX_TRY(source->getGroupIDs(0, ids));
    PCStackDocSnapShot* raw = nullptr;
    const int taken = source->createSnapShot(0, ids, raw);
    // Adopted before the status is tested, so that a snapshot handed back together with an error
    // is released too.
    const KXSharedPtrCpp<PCStackDocSnapShot> merged = KXAdopt(raw);
    KX_TRY(taken);

    KXSharedPtrCpp<PCStackDocSnapShot> previous;
    if (before) {
        // The old pointer already belongs to merged. If it stayed here and createSnapShot failed
        // without writing to it, it would be adopted a second time and released twice.
        raw = nullptr;
        const int saved = createSnapShot(layerIndex, ids, raw);
        previous = KXAdopt(raw);
        KX_TRY(saved);
    }
    // Only the incoming snapshot is marked, and the same object is handed out as the state after
    // the merge.
    merged->setMerge(true);
    KX_TRY(applySnapShot(layerIndex, merged.get()));
    // Reached only once the merge has been applied, so after an error both out pointers are still
    // null. The previous snapshot is empty when the caller didn't ask for it, and handOut then
    // leaves it alone.
    handOut(previous, before);
    handOut(merged, after);
    return kKXNoError;
}

int PCStackDocCtrlr::mergeArchive(int layerIndex, PCStackDocCtrlr* source, PCStackDocSnapShot** before,
                                  PCStackDocSnapShot** after)
{
    KX_TRY(mergeArchiveImpl(layerIndex, source, nullptr, before, after));
    return kKXNoError;
}

int PCStackDocCtrlr::mergeArchive(int layerIndex, CFDataRef data, PCStackDocSnapShot** before,
                                  PCStackDocSnapShot** after, IKXCoreStackLoadArchiveDelete* delegate)
{
    KXSharedPtrCpp<PCStackDocCtrlr> source;
    KX_TRY(loadTemporary(data, delegate, source));
    KX_TRY(mergeArchiveImpl(layerIndex, source.get(), nullptr, before, after));
    return kKXNoError;
}

// Tells the caller through settings what was merged; no earlier state is captured, as no snapshots
// are requested.
int PCStackDocCtrlr::mergeArchive(int layerIndex, CFDataRef data, PCStackSettings& settings)
{
    KXSharedPtrCpp<PCStackDocCtrlr> source;
    KX_TRY(loadTemporary(data, nullptr, source));
    KX_TRY(mergeArchiveImpl(layerIndex, source.get(), &settings, nullptr, nullptr));
    return kKXNoError;
}

int PCStackDocCtrlr::mergeArchive(int layerIndex, CFDataRef data, IKXCoreStackLoadArchiveDelete* delegate)
{
    KXSharedPtrCpp<PCStackDocCtrlr> source;
    KX_TRY(loadTemporary(data, delegate, source));
    KX_TRY(mergeArchiveImpl(layerIndex, source.get(), nullptr, nullptr, nullptr));
    return kKXNoError;
}

namespace {

/// The filtered or synchronising merge: the parts that the settings select, written as a preset of the archive's
/// first layer and merged.
int mergeSelected(PCStackDocCtrlr& doc, int layerIndex, CFDataRef data, bool sync, int flags)
{
    KXSharedPtrCpp<PCStackDocCtrlr> source;
    KX_TRY(loadTemporary(data, nullptr, source));
    PCStackCtrlr* stack = source->localImageStackCtrlr(0);
    PCStackCtrlrDoc* docStack = source->localStackCtrlr();
    // A missing stack counts as one without groups. The archive is refused only if neither the
    // layer nor the document stack has any.
    const bool noGroups
        = (!stack || stack->getGroupIDs().isEmpty()) && (!docStack || docStack->getGroupIDs().isEmpty());
    KX_REQUIRE(!noGroups, kKXErrNotFound);
    if (sync) {
        // Groups of the document alone leave no layer stack to make the synchronised groups in.
        KX_REQUIRE(stack, kKXErrNotFound);
        // Synchronising wants an effects and a develop group in the source before the preset is
        // written from it. The variable only receives the out value and isn't read.
        KXCoreStackGroup* group = nullptr;
        KX_TRY(stack->makeEffectsGroup(group));
        KX_TRY(stack->makeDevelopGroup(group));
    }
    PCStackSettings settings;
    // The flags count for the filtered merge alone; syncArchive passes 0, which is not looked at
    // here.
    if (sync)
        settings.setAll();
    else
        settings.setSettingsFlags(flags);
    const __CFData* raw = nullptr;
    const int written = source->createPresetArchive(0, settings, raw);
    const CFDataPtr preset = CFDataPtr::adopt(raw);
    if (written != kKXNoError)
        return KX_LOGGED(written);
    // The typed null selects the overload with a load delegate, which takes no snapshots. It loads
    // the preset into a second temporary document, so the first one is never merged itself.
    KX_TRY(doc.mergeArchive(layerIndex, preset.get(), static_cast<IKXCoreStackLoadArchiveDelete*>(nullptr)));
    return kKXNoError;
}

} // namespace

int PCStackDocCtrlr::mergeArchiveFiltered(int layerIndex, int flags, CFDataRef data)
{
    KX_TRY(mergeSelected(*this, layerIndex, data, false, flags));
    return kKXNoError;
}

int PCStackDocCtrlr::syncArchive(int layerIndex, CFDataRef data)
{
    KX_TRY(mergeSelected(*this, layerIndex, data, true, 0));
    return kKXNoError;
}

// Works directly on the layer's own stack, with no temporary document. The effects group is
// captured on either side of the load, whether or not the caller asked for the snapshots.
int PCStackDocCtrlr::replaceFilterArchive(int layerIndex, CFDataRef data, PCStackDocSnapShot** before,
                                          PCStackDocSnapShot** after, IKXCoreStackLoadArchiveDelete* delegate)
{
    if (before)
        *before = nullptr;
    if (after)
        *after = nullptr;
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadParam);
    PCStackCtrlr* stack = localImageStackCtrlr(layerIndex);
    KX_REQUIRE(stack, kKXErrNotFound);
    KXCoreStackDocGroupIDs ids;
    ids.setImageStackGroupIDs({kGroupEffects});
    PCStackDocSnapShot* raw = nullptr;
    int status = createSnapShot(layerIndex, ids, raw);
    const KXSharedPtrCpp<PCStackDocSnapShot> previous = KXAdopt(raw);
    KX_TRY(status);
    KX_TRY(stack->loadFilterArchive(data, delegate));
    // Cleared for the second round, because previous owns the pointer from the first.
    raw = nullptr;
    status = createSnapShot(layerIndex, ids, raw);
    const KXSharedPtrCpp<PCStackDocSnapShot> next = KXAdopt(raw);
    KX_TRY(status);
    handOut(previous, before);
    handOut(next, after);
    return kKXNoError;
}

// The snapshot handed out holds the effects taken from the preset, not the state of the layer
// before the insertion.
int PCStackDocCtrlr::insertEffectsGroupFromArchive(int layerIndex, KXNDPresetWrapper* preset, int index,
                                                   PCStackDocSnapShot** snapshot)
{
    if (snapshot)
        *snapshot = nullptr;
    KXSharedPtrCpp<PCStackDocCtrlr> source;
    KX_TRY(loadTemporaryWithUsage(preset, source));
    KXCoreStackDocGroupIDs ids;
    ids.setImageStackGroupIDs({kGroupEffects});
    PCStackDocSnapShot* raw = nullptr;
    const int taken = source->createSnapShot(0, ids, raw);
    const KXSharedPtrCpp<PCStackDocSnapShot> effects = KXAdopt(raw);
    KX_TRY(taken);
    KX_TRY(insertEffectsGroupFromSnapShot(layerIndex, effects.get(), index));
    handOut(effects, snapshot);
    return kKXNoError;
}

// Decides whether a preset can go in as effects at the current target, and may move the target to
// make that possible. It answers false for a preset that can't be loaded, for one without effects,
// and for a layer that has no effects yet.
bool PCStackDocCtrlr::prepareEffectsPresetInsert(int layerIndex, KXNDPresetWrapper* preset)
{
    KXSharedPtrCpp<PCStackDocCtrlr> source;
    if (loadTemporaryWithUsage(preset, source) != kKXNoError)
        return false;
    PCStackSettings settings;
    if (KX_LOGGED(source->availableSettings2(true, 0, settings)) != kKXNoError)
        return false;
    // A single setting of another kind rules the preset out: one with effects and a crop is
    // refused just like one with a crop alone.
    const bool others = settings.develop() || settings.localAdjustments() || settings.localAdjustmentsMask()
                     || settings.retouch() || settings.crop() || settings.portrait() || settings.portraitMask()
                     || settings.sky() || settings.text() || settings.layerMask() || settings.hushlet()
                     || settings.liquify() || settings.autoDevelopEnabled()
                     || settings.autoDevelopLocalAdjustmentsEnabled() || settings.autoDevelopFacettaEnabled();
    if (!settings.effects() || others || !validLayerIndex(layerIndex))
        return false;
    PCStackCtrlr* stack = localImageStackCtrlr(layerIndex);
    KXCoreStackGroup* effects = stack ? stack->effectsGroup() : nullptr;
    if (!effects || effects->childCount() == 0)
        return false;
    // Three cases: a target inside the effects group is kept; with no target, or with the overall
    // settings as target, the first effect becomes the target; a target elsewhere, such as in the
    // develop group, is left as it is and the answer is false.
    KXCoreStackBundle* target = stack->targetBundle();
    if (target && effects->containsNode(target))
        return true;
    if (!target || target == stack->overallSettingsBundle()) {
        stack->setTargetBundle(effects->bundleAtIndex(0));
        return true;
    }
    return false;
}

// Rewrites the source's portrait group so that it holds the destination's faces with the preset's
// face settings. A working group is made from the destination's group or from scratch, faces are
// searched for if it has none, the preset's settings are loaded into one face, and the outcome is
// written back into the source for the merge to pick up.
int PCStackDocCtrlr::mergePortraitSettings(PCStackDocCtrlr* source, int layerIndex)
{
    // A source without a target layer has no group to merge from.
    KXCoreStackLayer* sourceLayer = source->targetLayer();
    auto* sourceStack = sourceLayer ? dynamic_cast<PCStackCtrlr*>(sourceLayer->imageStackCtrlr()) : nullptr;
    PCStackCtrlr* stack = localImageStackCtrlr(layerIndex);
    auto* from = sourceStack ? dynamic_cast<KXCoreStackGroupPortrait*>(sourceStack->portraitGroup()) : nullptr;
    auto* to = stack ? dynamic_cast<KXCoreStackGroupPortrait*>(stack->portraitGroup()) : nullptr;

    // With the Photoshop conduit the source's faces go straight into the destination's group, and
    // the matching below is skipped.
    if (photoshopConduit()) {
        if (from && to)
            for (int i = 0; i < from->faceCount(); ++i)
                to->insertFaceAtIndex(-1, from->faceAtIndex(i));
        return kKXNoError;
    }
    // An unloaded photo without faces of its own gets the preset's faces once its image has loaded.
    if ((!stack || !stack->imageLoaded()) && (!to || to->numFaces() == 0)) {
        if (from)
            from->setIsPreset(true);
        return kKXNoError;
    }
    // Only the source's targeted face supplies settings. Without one there is nothing to adapt,
    // and the source stays as it was loaded.
    KXCoreStackBundle* face = from ? from->targetBundle() : nullptr;
    if (!face)
        return kKXNoError;

    // The settings object serves as the write delegate here: limited to the portrait group, and
    // including gradient masks only if the face has some.
    PCStackSettings settings(QStringList {from->classID()});
    settings.setGradientMask(face->mask() && face->mask()->hasGradientMasks());
    settings.setContext(kKXCoreStackArchiveContextStyle);
    CFMutableDictionaryPtr faceInfo;
    KX_TRY(infoOf(face, &settings, faceInfo));

    KXCoreStackNode* rawNode = nullptr;
    int index = -1;
    if (to) {
        // Writing the destination's group out and reading it back gives a separate working group,
        // so the preset's settings aren't loaded into the destination's own faces.
        CFMutableDictionaryPtr destination;
        KX_TRY(infoOf(to, nullptr, destination));
        const int made = KXCoreStackNode::createNodeWithInfo(kKXCoreStackNodeTypeGroup, nullptr, destination, rawNode);
        const KXSharedPtrCpp<KXCoreStackNode> held = KXAdopt(rawNode);
        KX_TRY(made);
        // held releases the node when creation fails. The extra reference is for the adoption
        // after the branch, which takes over the node from either path.
        rawNode = KXRetain(held.get()).detach();
        // Remembers which face is targeted in the destination, so that the same position in the
        // working group gets the settings. A destination group can only have come from a stack, so
        // the stack isn't null here.
        index = to->indexOfNode(stack->targetBundle());
    } else {
        rawNode = KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeGroup, kGroupPortrait);
    }
    const KXSharedPtrCpp<KXCoreStackNode> node = KXAdopt(rawNode);
    auto* made = dynamic_cast<KXCoreStackGroupPortrait*>(node.get());
    KX_REQUIRE(made, kKXErrMemory);
    made->setClassID(kGroupPortrait);
    if (to)
        made->setParent(to->parent());

    // Detected faces arrive in the group's face list. The first is moved from there to the group's
    // children, where the settings are loaded further down; the others go to the destination's
    // face list if it has a portrait group, and otherwise stay in the working group.
    if (made->numFaces() == 0) {
        made->removeAllFaces();
        KX_TRY(made->findFaces(stack, static_cast<const KXCoreStackGroupPortrait::Progress*>(nullptr)));
        if (made->faceCount() > 0) {
            // Retained before the removal, which may drop the last other reference to the face.
            const KXSharedPtrCpp<KXCoreStackBundle> first = KXRetain(made->faceAtIndex(0));
            made->removeFaceAtIndex(0);
            KX_TRY(made->insertNodeAtIndex(first.get(), 0));
            if (to)
                while (made->faceCount() > 0) {
                    // Each pass takes the face at position 0, so of three detected faces two are
                    // left for this loop and it runs twice.
                    const KXSharedPtrCpp<KXCoreStackBundle> other = KXRetain(made->faceAtIndex(0));
                    made->removeFaceAtIndex(0);
                    to->insertFaceAtIndex(-1, other.get());
                }
        }
    }
    // The index is still -1 when the destination has no portrait group, and it can also lie past
    // the children: 3 with only two children becomes 0. The first child is used in both cases.
    if (index < 0 || index >= made->childCount())
        index = 0;
    if (KXCoreStackBundle* target = made->bundleAtIndex(index))
        KX_TRY(target->reloadInfo(faceInfo.get()));
    CFMutableDictionaryPtr result;
    KX_TRY(infoOf(made, nullptr, result));
    // The result goes into the source because the merge takes its snapshot from there afterwards.
    // The source group can't be null at this point, since the face came out of it.
    KX_TRY(from->loadInfo(nullptr, result.get()));
    return kKXNoError;
}

// Follows the portrait step, with two differences: a sky that is missing or masked by another
// method is created anew, and the settings go into each bundle of the group. It does nothing with
// the Photoshop conduit, nor for an unloaded image unless the destination already has a sky.
int PCStackDocCtrlr::mergeSkySettings(PCStackDocCtrlr* source, int layerIndex)
{
    if (photoshopConduit())
        return kKXNoError;
    // A source without a target layer has no group to merge from.
    KXCoreStackLayer* sourceLayer = source->targetLayer();
    auto* sourceStack = sourceLayer ? dynamic_cast<PCStackCtrlr*>(sourceLayer->imageStackCtrlr()) : nullptr;
    PCStackCtrlr* stack = localImageStackCtrlr(layerIndex);
    auto* from = sourceStack ? dynamic_cast<KXCoreStackGroupSky*>(sourceStack->skyGroup()) : nullptr;
    auto* to = stack ? dynamic_cast<KXCoreStackGroupSky*>(stack->skyGroup()) : nullptr;
    const bool loaded = stack && stack->imageLoaded();
    if (!loaded && (!to || !to->hasSky()))
        return kKXNoError;
    KXCoreStackBundle* last = from ? from->lastBundle() : nullptr;
    if (!last)
        return kKXNoError;

    PCStackSettings settings(QStringList {from->classID()});
    settings.setGradientMask(last->mask() && last->mask()->hasGradientMasks());
    settings.setContext(kKXCoreStackArchiveContextPreset);
    CFMutableDictionaryPtr presetInfo;
    KX_TRY(infoOf(last, &settings, presetInfo));
    // Writing can succeed without producing anything; the source's sky is then merged as it was
    // loaded.
    if (!presetInfo)
        return kKXNoError;

    KXCoreStackNode* rawNode = nullptr;
    if (to) {
        CFMutableDictionaryPtr destination;
        KX_TRY(infoOf(to, nullptr, destination));
        const int made = KXCoreStackNode::createNodeWithInfo(kKXCoreStackNodeTypeGroup, nullptr, destination, rawNode);
        const KXSharedPtrCpp<KXCoreStackNode> held = KXAdopt(rawNode);
        KX_TRY(made);
        rawNode = KXRetain(held.get()).detach();
    } else {
        rawNode = KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeGroup, kGroupSky);
    }
    const KXSharedPtrCpp<KXCoreStackNode> node = KXAdopt(rawNode);
    auto* made = dynamic_cast<KXCoreStackGroupSky*>(node.get());
    KX_REQUIRE(made, kKXErrMemory);
    made->setClassID(kGroupSky);
    if (to)
        made->setParent(to->parent());

    auto* presetSky = dynamic_cast<KXCoreStackBundleSky*>(last);
    // If the preset's last bundle isn't a sky bundle it names no mask method, and 1 is used for a
    // sky created below.
    const SkyMaskMethod method = presetSky ? presetSky->maskMethod() : SkyMaskMethod(1);
    // A sky masked by another method than the preset's can't simply take over its settings. With
    // method 2 in the destination and 1 in the preset it is removed, and if that leaves the group
    // without a sky, the next step creates one with method 1.
    if (auto* sky = dynamic_cast<KXCoreStackBundleSky*>(made->lastBundle());
        sky && presetSky && sky->maskMethod() != presetSky->maskMethod())
        KX_TRY(made->removeNode(sky));
    // Also covers a destination that had no sky to begin with. The image has to be loaded, because
    // the new bundle is built from the layer's stack.
    if (!made->hasSky() && loaded) {
        KXCoreStackBundle* raw = nullptr;
        KX_TRY(KXSkyMask::createReplaceSkyBundle(stack, method, nullptr, raw));
        const KXSharedPtrCpp<KXCoreStackBundle> replacement = KXAdopt(raw);
        KX_TRY(made->insertNodeAtIndex(replacement.get(), 0));
    }
    // Unlike the portrait step, which fills one face, this loads the preset's settings into each
    // bundle of the group.
    for (int i = 0; i < made->childCount(); ++i)
        if (KXCoreStackBundle* bundle = made->bundleAtIndex(i))
            KX_TRY(bundle->reloadInfo(presetInfo.get()));
    CFMutableDictionaryPtr result;
    KX_TRY(infoOf(made, nullptr, result));
    KX_TRY(from->loadInfo(nullptr, result.get()));
    return kKXNoError;
}
