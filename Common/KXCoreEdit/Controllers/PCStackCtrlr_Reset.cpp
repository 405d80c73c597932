/*
 * Compares the groups of two stacks, switches the groups of a part on or off, and takes a part or
 * the auto develop settings back to their defaults. A reset goes from part to groups to bundles:
 * reset picks a treatment for each group, revertGroupReset walks the group's bundles, and
 * revertPermanentBundle restores those that stay. A change message travels along and collects what
 * happened; it may be null, and then the same work is done without a record. setPartEnabled and
 * resetAutoDevelop make that message themselves, only when the broadcaster has listeners, and send
 * it once the work is done.
 */
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleAdjustmentRaw.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChildAutoDevelop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundlePortrait.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackAutoDevelop.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBundleParams.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupPortrait.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Platform/Core/KXErrors.h"

// Which groups differ from another stack, turning parts of the settings on and off, and resetting them: permanent
// bundles go back to their defaults, every other bundle leaves its group.

QList<QString> PCStackCtrlr::changedGroups(PCStackCtrlr* other)
{
    // The other stack's groups in its model order: those this stack lacks, and those that differ.
    QList<QString> changed;
    // Without a stack to compare with, the answer is an empty list, the same as for no
    // differences.
    if (!other)
        return changed;
    // The comparison runs one way. If this stack has groups A and B, and the other has a different
    // A and a C, the result is A, C; B goes unreported.
    for (KXCoreStackNode* node : other->stackModel()->children()) {
        auto* theirs = dynamic_cast<KXCoreStackGroup*>(node);
        if (!theirs)
            continue;
        KXCoreStackGroup* mine = groupWithClassID(theirs->classID());
        if (!mine || !mine->isEqual(theirs, true))
            changed << theirs->classID();
    }
    return changed;
}

// Groups the stack doesn't have are skipped, not created. The first error returns before the
// message is sent.
int PCStackCtrlr::setPartEnabled(PCStackPart part, bool enabled)
{
    const KXSharedPtrCpp<KXCoreStackChangeMsg> message = broadcaster() && broadcaster()->hasListeners()
                                                           ? KXMakeShared<KXCoreStackChangeMsg>()
                                                           : KXSharedPtrCpp<KXCoreStackChangeMsg>();
    for (const QString& id : groupIDsForStackPart(part))
        if (KXCoreStackGroup* group = groupWithClassID(id))
            KX_TRY(group->setEnabledExt(enabled, message.get()));
    // The model is finalized before the message goes out, so listeners meet it in its finished
    // state.
    KX_TRY(finalizeModel(false));
    if (message)
        KX_TRY(broadcaster()->sendMessage(message.get()));
    return kKXNoError;
}

// For each group of the part, decides between reverting its bundles, rolling back pixels and
// removing the group. The order of the branches matters: the sky and fill cases are tested before
// the remove flag and therefore override it.
int PCStackCtrlr::reset(PCStackPart part, bool remove, KXCoreStackChangeMsg* message)
{
    // Taken before any group changes, to be compared with the state after the loop.
    const bool fillBefore = hasContentAwareFill();
    for (const QString& id : groupIDsForStackPart(part)) {
        KXCoreStackGroup* group = groupWithClassID(id);
        if (!group)
            continue;
        // A reset also ends a switched-off state, whichever branch follows.
        group->setEnabled(true);
        auto* retouch = dynamic_cast<KXCoreStackGroupRetouch*>(group);
        const bool hasFill = retouch && retouch->nodeWithClassID(QLatin1String(PCModel::kBundleRetouchFill));
        // Resetting just the sky part keeps its group even with remove set. A reset of all parts
        // with remove set doesn't come through here and removes the group below.
        if (part == kPCStackPartSky) {
            KX_TRY(revertGroupReset(group, false, message));
        } else if (part == kPCStackPartRetouching && hasFill) {
            // A content-aware fill stays: only the retouching is rolled back on the picture.
            if (KXCoreStackMips* mips = chromaMips(); mips && mips->pixelPair())
                KX_TRY(retouch->applyRetouch(KXCoreStackGroupRetouch::kRetouchBefore, mips->pixelPair(), message));
            // The maps are rebuilt only if the roll-back has marked the message as needing it.
            if (message && message->rebuildMaps())
                KX_TRY(invalidateRetouchImage(false));
        } else if (!remove) {
            // Only a reset of all parts passes true, which also resets the crop and lets go of sky
            // and fill bundles that aren't permanent.
            KX_TRY(revertGroupReset(group, part == kPCStackPartAll, message));
        } else if (cropBundle() && part == kPCStackPartDevelop) {
            // Removing the group would lose the crop along with the develop settings, so the group
            // is reverted and stays.
            KX_TRY(revertGroupReset(group, false, message));
        } else {
            // The extra reference keeps the group alive until removeGroup has returned.
            const KXSharedPtrCpp<KXCoreStackGroup> held = KXRetain(group);
            KX_TRY(removeGroup(group));
        }
    }
    // Runs only if the reset made a content-aware fill disappear or appear; otherwise the
    // segmentation is kept.
    if (fillBefore != hasContentAwareFill())
        clearAISegmentation();
    return kKXNoError;
}

// With all false, the sky and fill bundles are reset in place like permanent ones. With all true,
// only permanent bundles stay.
int PCStackCtrlr::revertGroupReset(KXCoreStackGroup* group, bool all, KXCoreStackChangeMsg* message)
{
    // Must come before the loop: applyRetouchBefore refreshes the picture only while the group
    // still has children.
    if (group->destructive())
        KX_TRY(applyRetouchBefore(group, message));
    // The index moves on only past nodes that stay, because a removal shifts the rest down. With
    // children P, A, B and only P permanent, index 0 is kept, then A and B are each removed at
    // index 1.
    for (int i = 0; i < group->childCount();) {
        auto* bundle = dynamic_cast<KXCoreStackBundle*>(group->nodeAtIndex(i));
        if (!bundle) {
            ++i;
            continue;
        }
        const bool kept = bundle->permanent()
                       || (!all
                           && (bundle->classID() == QLatin1String(PCModel::kBundleSky)
                               || bundle->classID() == QLatin1String(PCModel::kBundleRetouchFill)));
        if (kept) {
            KX_TRY(revertPermanentBundle(bundle, all, message));
            ++i;
            continue;
        }
        // Keeps the bundle alive through its removal; the change is recorded while it is still in
        // the group.
        const KXSharedPtrCpp<KXCoreStackBundle> held = KXRetain(bundle);
        if (message)
            (void)message->addChange(kKXCoreStackChangeDelete, group->classID(), bundle);
        KX_TRY(group->removeNodeAtIndex(i));
    }
    return kKXNoError;
}

int PCStackCtrlr::revertPermanentBundle(KXCoreStackBundle* bundle, bool all, KXCoreStackChangeMsg* message)
{
    const QString id = bundle->classID();
    // The crop survives a reset of a single part and goes back only when everything is reset.
    if (id == QLatin1String("bundle_crop") && !all)
        return kKXNoError;
    // The settings are captured before the reset, since they become the old info of the recorded
    // change.
    CFMutableDictionaryPtr old;
    KX_TRY(bundle->createInfo(nullptr, old));
    if (id == QLatin1String("bundle_color_tone") || id == QLatin1String("bundle_auto_develop")
        || id == QLatin1String("bundle_details") || id == QLatin1String("bundle_lens_correction")) {
        KXCoreStackResetNameParams params;
        params.setName(id);
        // A part reset asks for the current process version, a reset of everything doesn't.
        params.useCurrentProcessVersion = !all;
        params.changeMsg = message;
        // The enabled states below are set after this call, so they have the last word: auto
        // develop off, lens correction by its RAW default, details on.
        KX_TRY(bundle->resetName(params));
        if (id == QLatin1String("bundle_auto_develop"))
            setAutoDevelopEnabled(false, message);
        if (id == QLatin1String("bundle_lens_correction"))
            bundle->setEnabled(applyLensCorrectionRawDefault());
        if (id == QLatin1String("bundle_details"))
            bundle->setEnabled(true);
    } else if (id == QLatin1String(PCModel::kBundleDenoiseAI)) {
        // Read before the reset, which may change it: the base pixels need rebuilding only if
        // denoise was on.
        const bool wasEnabled = bundle->enabled();
        KX_TRY(bundle->reset());
        if (message)
            message->setNeedsToBuildBasePixels(wasEnabled);
    } else {
        KX_TRY(bundle->reset());
    }
    if (message) {
        // The old info is attached only if the change was accepted; otherwise lastChange() could
        // be a different bundle's change.
        if (message->addChange(kKXCoreStackChangeModify, bundle->parent()->classID(), bundle) == kKXNoError)
            if (KXCoreStackChange* change = message->lastChange())
                change->setOldInfo(old.get());
    }
    return kKXNoError;
}

// Resets the auto develop bundle, then its region layers, then the detected faces. It fails with
// kKXErrNoObject if the stack has no such bundle.
int PCStackCtrlr::resetAutoDevelop()
{
    auto* bundle = dynamic_cast<KXCoreStackBundleChildAutoDevelop*>(autoDevelopBundle());
    KX_REQUIRE(bundle, kKXErrNoObject);
    const KXSharedPtrCpp<KXCoreStackChangeMsg> message = broadcaster() && broadcaster()->hasListeners()
                                                           ? KXMakeShared<KXCoreStackChangeMsg>()
                                                           : KXSharedPtrCpp<KXCoreStackChangeMsg>();
    if (message)
        message->setAllowTargetChange(false);
    // Does nothing without a message. A null old info still records the change, just without an
    // earlier state, as for the faces below.
    const auto record = [&message](KXCoreStackBundle* changed, const QString& groupID, CFDictionaryRef old) {
        if (message && message->addChange(kKXCoreStackChangeModify, groupID, changed) == kKXNoError && old)
            if (KXCoreStackChange* change = message->lastChange())
                change->setOldInfo(old);
    };
    CFMutableDictionaryPtr old;
    KX_TRY(bundle->createInfo(nullptr, old));
    KXCoreStackResetNameParams params;
    params.setName(bundle->classID());
    params.changeMsg = message.get();
    KX_TRY(bundle->resetName(params));
    record(bundle, QStringLiteral("group_develop"), old.get());

    // The region layers go back to their presets; those of regions that are off or gone are removed.
    std::vector<std::set<uint32_t>> removed;
    for (const KXCoreStackAutoDevelopRegionInfo& region : KXCoreStackAutoDevelop::localAdjustmentRegionInfos()) {
        // Only the categories are noted here; the layers go after the loop has reset the remaining
        // ones.
        if (!region.defaultEnabled || !region.settings) {
            removed.push_back(region.categories);
            continue;
        }
        auto* layer = dynamic_cast<KXCoreStackBundleAdjustmentNew*>(autoDevelopLocalAdjustmentLayer(region.categories));
        if (!layer)
            continue;
        // Stays null without a message, as the copy would serve no one.
        CFMutableDictionaryPtr before;
        if (message)
            KX_TRY(layer->createInfo(nullptr, before));
        KX_TRY(layer->reloadInfo(region.settings.get()));
        // Name and categories are set again after the reload, so they hold whatever the preset
        // brought in.
        layer->setOptionalBundleName(
            QStringLiteral("%1 - %2").arg(QLatin1String(KXCoreStackAutoDevelop::kMarketingName), region.name));
        layer->setAutoAdjustmentCategories(region.categories);
        record(layer, QStringLiteral("group_adjustment"), before.get());
    }
    for (const std::set<uint32_t>& categories : removed)
        KX_TRY(removeAutoDevelopLocalAdjustmentLayer(categories, message.get()));

    auto* portrait = dynamic_cast<KXCoreStackGroupPortrait*>(portraitGroup());
    if (!portrait || !portrait->facesSearched()) {
        // The faces of a portrait group that never searched for them are found by the listener.
        if (message)
            message->setInsertFacetta(true);
    } else {
        // Read after the reset above, so the faces follow the restored defaults and not the user's
        // earlier choice.
        const bool on = bundle->enabled() && bundle->facettaEnabled();
        for (int i = 0; i < portrait->childCount(); ++i) {
            auto* face = dynamic_cast<KXCoreStackBundlePortrait*>(portrait->bundleAtIndex(i));
            if (!face || !face->autoDetected())
                continue;
            // Only automatically detected faces reach this line; other portrait bundles keep their
            // state and settings.
            face->setEnabled(on);
            if (on)
                KX_TRY(face->loadAutoDefault());
            record(face, QStringLiteral("group_portrait"), nullptr);
        }
    }
    if (message)
        KX_TRY(broadcaster()->sendMessage(message.get()));
    return kKXNoError;
}
