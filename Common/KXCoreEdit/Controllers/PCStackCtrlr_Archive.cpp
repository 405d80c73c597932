/*
 * Loads archives into the stack or into a temporary second stack, whose groups then reach this one
 * through a snapshot. Whole presets and merges take that detour, so data is read completely before
 * this stack's groups are touched; filtered merges also write the temporary stack out again
 * through the settings. Single filters become bundles that are inserted directly, made the target
 * and followed by marking everything dirty. The comparison methods at the end decide from changed
 * groups, targets and masks whether earlier results still hold.
 */
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Controllers/PCStackSnapShot.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFPropertyList.h"

// The archive side of a layer stack: presets and photo settings applied on top of the edits, archives merged group by
// group, single filters inserted into the effects, and the questions whether a preset or a filter must be applied
// again.

namespace {

/// A bundle made from a filter archive, owned by the caller.
int createBundleFromData(CFDataRef data, IKXCoreStackLoadArchiveDelete* delegate,
                         KXSharedPtrCpp<KXCoreStackBundle>& out)
{
    // The node is adopted before the status check so that it is released on failure too. The cast
    // below relies on having asked for a node of the bundle type.
    KXCoreStackNode* node = nullptr;
    const int status = delegate ? KXCoreStackNode::createNodeWithData(kKXCoreStackNodeTypeBundle, delegate, data, node)
                                : KXCoreStackNode::createNodeWithData(kKXCoreStackNodeTypeBundle, data, node);
    const KXSharedPtrCpp<KXCoreStackNode> held = KXAdopt(node);
    KX_TRY(status);
    out = KXRetain(static_cast<KXCoreStackBundle*>(node));
    return kKXNoError;
}

} // namespace

// Photo settings get the compare context, not the plain one; the plain photo settings context is
// what every usage not listed falls back to.
KXCoreStackArchiveContext PCStackCtrlr::archiveContextOfUsage(KXNDUsage usage)
{
    switch (usage) {
    case kKXNDUsagePhotoSettings: return kKXCoreStackArchiveContextPhotoSettingsCompare;
    case kKXNDUsagePreset: return kKXCoreStackArchiveContextPreset;
    case kKXNDUsageStyle: return kKXCoreStackArchiveContextStyle;
    default: return kKXCoreStackArchiveContextPhotoSettings;
    }
}

int PCStackCtrlr::loadArchiveWithUsage(CFDataRef data, KXNDUsage usage)
{
    KX_REQUIRE(data, kKXErrBadParam);
    KXCoreStackLoadArchiveContextDelegate delegate(archiveContextOfUsage(usage));
    // A style holds a single filter, so it replaces or joins a bundle in the effects instead of
    // being loaded as a whole stack.
    if (usage == kKXNDUsageStyle)
        KX_TRY(loadFilterArchive(data, &delegate));
    else
        KX_TRY(KXCoreStackCtrlr::loadArchive(&delegate, data));
    return kKXNoError;
}

int PCStackCtrlr::applyArchive(CFDataRef data, KXNDUsage usage)
{
    // A style acts on this stack's target bundle, which a temporary stack would not have, so it is
    // loaded here directly.
    if (usage == kKXNDUsageStyle)
        return loadArchiveWithUsage(data, usage);
    const auto source = KXMakeShared<PCStackCtrlr>();
    // A load failure ends the call while this stack is still unchanged.
    KX_TRY(source->loadArchiveWithUsage(data, usage));
    PCStackSnapShot* raw = nullptr;
    const int taken = source->createSnapShot(source->getGroupIDs(), raw);
    const KXSharedPtrCpp<PCStackSnapShot> snapshot = KXAdopt(raw);
    KX_TRY(taken);
    // In this mode the effects go in at the target's position among the existing ones; otherwise
    // the snapshot is applied as a whole.
    if (insertEffectsGroupAtTarget()) {
        KX_TRY(insertEffectsGroupFromSnapShot(snapshot.get(), effectsGroup()->indexOfNode(targetBundle())));
    } else {
        KX_TRY(applySnapShot(snapshot.get()));
    }
    return kKXNoError;
}

// At least one wrapper must be given, since without a photo the preset is read unchecked. With
// both, the photo settings are loaded first as the base and the preset is applied on top; the
// reverse order would let the photo settings overlay the preset.
int PCStackCtrlr::loadWrappers(KXNDPresetWrapper* preset, KXNDPresetWrapper* photo)
{
    if (photo) {
        KX_REQUIRE(photo->data(), kKXErrBadParam);
        KXCoreStackLoadArchiveContextDelegate delegate(kKXCoreStackArchiveContextPhotoSettingsCompare);
        KX_TRY(KXCoreStackCtrlr::loadArchive(&delegate, photo->data()));
        if (preset)
            KX_TRY(applyArchive(preset->data(), preset->usage()));
        return kKXNoError;
    }
    KX_TRY(loadArchiveWithUsage(preset->data(), preset->usage()));
    return kKXNoError;
}

// Unlike applyArchive, this loads without a usage context and always applies the snapshot,
// whatever the insert-at-target setting.
int PCStackCtrlr::mergeArchive(CFDataRef data)
{
    const auto source = KXMakeShared<PCStackCtrlr>();
    KX_TRY(source->loadArchive(data));
    PCStackSnapShot* raw = nullptr;
    const int taken = source->createSnapShot(source->getGroupIDs(), raw);
    const KXSharedPtrCpp<PCStackSnapShot> snapshot = KXAdopt(raw);
    KX_TRY(taken);
    KX_TRY(applySnapShot(snapshot.get()));
    return kKXNoError;
}

// The filtering happens in writing: the settings act as delegate while the source is archived, and
// what they let through is merged here. The caller's settings object is left in the preset
// context.
int PCStackCtrlr::mergeFiltered(PCStackCtrlr& source, PCStackSettings& settings)
{
    settings.setContext(kKXCoreStackArchiveContextPreset);
    const __CFData* raw = nullptr;
    const int written = source.createArchive(&settings, raw);
    const KXSharedPtrC<CFDataRef> filtered = KXSharedPtrC<CFDataRef>::adopt(raw);
    KX_TRY(written);
    KX_TRY(mergeArchive(filtered.get()));
    return kKXNoError;
}

int PCStackCtrlr::mergeArchiveFiltered(int flags, CFDataRef data)
{
    const auto source = KXMakeShared<PCStackCtrlr>();
    KX_TRY(source->loadArchive(data));
    // An archive without groups is reported as not found instead of passing as an empty merge.
    KX_REQUIRE(!source->getGroupIDs().isEmpty(), kKXErrNotFound);
    PCStackSettings settings;
    settings.setSettingsFlags(flags);
    KX_TRY(mergeFiltered(*source, settings));
    return kKXNoError;
}

int PCStackCtrlr::syncArchive(CFDataRef data)
{
    const auto source = KXMakeShared<PCStackCtrlr>();
    KX_TRY(source->loadArchive(data));
    // This test has to come before the two groups are made, because afterwards even an empty
    // archive would seem to have content.
    KX_REQUIRE(!source->getGroupIDs().isEmpty(), kKXErrNotFound);
    // The merge replaces both groups even when the archive lacks them.
    KXCoreStackGroup* group = nullptr;
    KX_TRY(source->makeEffectsGroup(group));
    KX_TRY(source->makeDevelopGroup(group));
    PCStackSettings settings;
    settings.setAll();
    KX_TRY(mergeFiltered(*source, settings));
    return kKXNoError;
}

// The effects' target decides what happens. A target of the same class takes over the new
// settings, a target of another class is replaced in its place, and with no target in the effects
// the new bundle goes in at index 0.
int PCStackCtrlr::loadFilterArchive(CFDataRef data, IKXCoreStackLoadArchiveDelete* delegate)
{
    if (!data)
        return kKXErrBadParam;
    KXCoreStackGroup* effects = nullptr;
    KX_TRY(makeEffectsGroup(effects));
    KXSharedPtrCpp<KXCoreStackBundle> bundle;
    KX_TRY(createBundleFromData(data, delegate, bundle));
    KXCoreStackBundle* target = targetBundle();
    if (target && effects->containsNode(target)) {
        if (bundle->classID() == target->classID()) {
            // The new bundle serves only as a carrier of settings here; the existing target stays
            // in the group and remains the target.
            CFMutableDictionaryPtr info;
            KX_TRY(bundle->createInfo(nullptr, info));
            KX_TRY(reloadBundle(target, info.get()));
        } else {
            const int index = effects->indexOfNode(target);
            // The reference keeps the old bundle alive through the insertion and its own removal.
            // With the target at index 2, the new bundle goes in at 2, the old one moves to 3 and
            // is then removed, so the position is kept.
            const KXSharedPtrCpp<KXCoreStackBundle> old = KXRetain(target);
            KX_TRY(insertBundleAtIndex(effects, index, bundle.get(), static_cast<KXCoreStackChangeMsg*>(nullptr)));
            KX_TRY(removeBundle(old.get(), nullptr));
            setTargetBundle(bundle.get());
        }
    } else {
        KX_TRY(insertBundleAtIndex(effects, 0, bundle.get(), static_cast<KXCoreStackChangeMsg*>(nullptr)));
        setTargetBundle(bundle.get());
    }
    KX_TRY(markAllDirty(true));
    return kKXNoError;
}

int PCStackCtrlr::insertFilterArchive(CFDataRef data, int index, IKXCoreStackLoadArchiveDelete* delegate)
{
    KXCoreStackBundle* bundle = nullptr;
    KX_TRY(insertFilterArchiveImpl(data, index, delegate, bundle));
    return kKXNoError;
}

int PCStackCtrlr::insertFilterArchiveAtIndex(CFDataRef data, int index, KXCoreStackBundle*& bundle)
{
    return insertFilterArchiveImpl(data, index, nullptr, bundle);
}

// Always inserts, even when the target has the same class. The bundle handed out carries its own
// reference for the caller and is set only once everything has succeeded; until then it is null.
int PCStackCtrlr::insertFilterArchiveImpl(CFDataRef data, int index, IKXCoreStackLoadArchiveDelete* delegate,
                                          KXCoreStackBundle*& out)
{
    out = nullptr;
    KX_REQUIRE(data, kKXErrBadParam);
    KXCoreStackGroup* effects = nullptr;
    KX_TRY(makeEffectsGroup(effects));
    KXSharedPtrCpp<KXCoreStackBundle> bundle;
    KX_TRY(createBundleFromData(data, delegate, bundle));
    KX_TRY(insertBundleAtIndex(effects, index, bundle.get(), static_cast<KXCoreStackChangeMsg*>(nullptr)));
    setTargetBundle(bundle.get());
    KX_TRY(markAllDirty(true));
    out = KXRetain(bundle.get()).detach();
    return kKXNoError;
}

int PCStackCtrlr::insertFilter(const QString& groupID, const QString& bundleID, int index, KXCoreStackBundle*& out)
{
    out = nullptr;
    KX_REQUIRE(!groupID.isEmpty() && !bundleID.isEmpty(), kKXErrBadParam);
    // The class info is looked up by group and bundle ID together, and the group is made when the
    // stack does not have it yet.
    KXCoreStackBundleInfo* info = bundleInfoWithClassID(groupID, bundleID);
    KXCoreStackGroup* group = nullptr;
    KX_TRY(makeGroup(groupID, group));
    KXCoreStackBundle* raw = nullptr;
    const int made = createBundleInstance(info, raw);
    // Adopted ahead of the status check; the group takes part only after creation succeeded.
    const KXSharedPtrCpp<KXCoreStackBundle> bundle = KXAdopt(raw);
    KX_TRY(made);
    KX_TRY(insertBundleAtIndex(group, index, bundle.get(), static_cast<KXCoreStackChangeMsg*>(nullptr)));
    setTargetBundle(bundle.get());
    KX_TRY(markAllDirty(true));
    out = KXRetain(bundle.get()).detach();
    return kKXNoError;
}

// The data is a plain property list of settings, not a bundle archive, so an empty adjustment
// bundle is created by class and the list is loaded into it.
int PCStackCtrlr::insertAdjustmentFilterArchive(CFDataRef data, int index)
{
    KX_REQUIRE(data, kKXErrBadParam);
    KXCoreStackGroup* group = nullptr;
    KX_TRY(makeAdjustmentGroup(group));
    KXCoreStackBundle* raw = nullptr;
    const int made = createBundleInstance(
        bundleInfoWithClassID(QStringLiteral("group_adjustment"), QStringLiteral("bundle_adjustment_new")), raw);
    const KXSharedPtrCpp<KXCoreStackBundle> bundle = KXAdopt(raw);
    KX_TRY(made);
    const CFTypePtr list = KXAdoptC(CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListMutableContainers));
    const CFDictionary* settings = CFCast<CFDictionary>(list.get());
    // Data that cannot be parsed, or whose root is not a dictionary, stops here, before any bundle
    // is inserted.
    KX_REQUIRE(settings, kKXErrMemory);
    KX_TRY(bundle->reloadInfo(settings));
    KX_TRY(insertBundleAtIndex(group, index, bundle.get(), static_cast<KXCoreStackChangeMsg*>(nullptr)));
    setTargetBundle(bundle.get());
    KX_TRY(markAllDirty(true));
    return kKXNoError;
}

// The work is done on a temporary stack, so this stack's own nodes are not changed by makeUnique.
// The archive belongs to the caller.
int PCStackCtrlr::createUniqueArchive(CFDataRef data, const __CFData*& archive)
{
    archive = nullptr;
    const auto stack = KXMakeShared<PCStackCtrlr>();
    KX_TRY(stack->loadArchive(data));
    KX_TRY(stack->makeUnique());
    KX_TRY(stack->createArchive(nullptr, archive));
    return kKXNoError;
}

int PCStackCtrlr::createPresetArchive(PCStackSettings& settings, const __CFData*& archive)
{
    // The context is written into the caller's settings and stays set after the call.
    settings.setContext(kKXCoreStackArchiveContextPreset);
    KX_TRY(createArchive(&settings, archive));
    return kKXNoError;
}

int PCStackCtrlr::createPresetInfo(PCStackSettings& settings, __CFDictionary*& info)
{
    KX_TRY(createInfo(&settings, info));
    return kKXNoError;
}

// A true result is final and leaves the list empty. A false result is only provisional: the caller
// still has to judge the changed groups in the list.
bool PCStackCtrlr::presetRequiresUpdateStage1(PCStackCtrlr* other, QList<QString>& changed)
{
    changed.clear();
    if (insertEffectsGroupAtTarget() != other->insertEffectsGroupAtTarget() || cropChanged(other)
        || retouchChanged(other))
        return true;
    changed = changedGroups(other);
    return false;
}

// Changed groups are harmless only where the preset brings the same group itself. If group_effects
// changed and the preset contains it, the result is false; if group_adjustment changed as well and
// the preset lacks it, the result is true. Without a preset, any changed group requires the
// update.
bool PCStackCtrlr::presetRequiresUpdate(PCStackCtrlr* other, PCStackCtrlr* preset)
{
    QList<QString> changed;
    if (presetRequiresUpdateStage1(other, changed))
        return true;
    const QList<QString> presetGroups = preset ? preset->getGroupIDs() : QList<QString>();
    for (const QString& id : changed)
        if (!presetGroups.contains(id))
            return true;
    return false;
}

// Returns false in two cases only: the sole difference is the target bundle within the effects, or
// no group changed and both stacks target the same position with equal masks.
bool PCStackCtrlr::filterRequiresUpdate(PCStackCtrlr* other)
{
    KXCoreStackGroup* mine = effectsGroup();
    KXCoreStackGroup* theirs = other->effectsGroup();
    const QList<QString> changed = changedGroups(other);
    if (!changed.isEmpty()) {
        // Positions can be compared one to one only if nothing but the effects changed and both
        // sides hold the same non-zero number of bundles.
        if (!mine || !theirs || changed != QList<QString> {QStringLiteral("group_effects")}
            || mine->childCount() != theirs->childCount() || mine->childCount() == 0)
            return true;
        int differing = -1;
        for (int index = 0; index < mine->childCount(); ++index) {
            KXCoreStackBundle* a = mine->bundleAtIndex(index);
            KXCoreStackBundle* b = theirs->bundleAtIndex(index);
            if (a && b && *a == *b)
                continue;
            // A second difference cannot be covered by the one target. With three bundles, a
            // difference at index 1 alone gives false if bundle 1 is the target; differences at 1
            // and 2 give true.
            if (differing >= 0)
                return true;
            differing = index;
        }
        // If the groups count as changed but no bundle differs, the change lies elsewhere and the
        // update is needed.
        return differing < 0 || mine->bundleAtIndex(differing) != targetBundle();
    }
    KXCoreStackBundle* myTarget = targetBundle();
    KXCoreStackBundle* theirTarget = other->targetBundle();
    if (!myTarget || !theirTarget || !mine || !theirs)
        return true;
    // Targets outside the effects sit at no index of them.
    const int myIndex = mine->indexOfNode(myTarget);
    if (myIndex < 0 || myIndex != theirs->indexOfNode(theirTarget))
        return true;
    // Two missing masks count as equal, while a mask on one side only counts as a difference.
    KXCoreStackMaskGroup* myMask = myTarget->mask();
    KXCoreStackMaskGroup* theirMask = theirTarget->mask();
    if (!myMask && !theirMask)
        return false;
    return !(myMask && theirMask && *myMask == *theirMask);
}

_KXRectF PCStackCtrlr::getFilteredImageRectAt100InSettings(_KXRectF rect, KXNDPresetWrapper* settings)
{
    if (!settings || KXRectFEmpty(rect))
        return {};
    const auto stack = KXMakeShared<PCStackCtrlr>();
    // The original rectangle has to be in place before the filtered one is asked for, since the
    // temporary stack has no image of its own. A missing wrapper, an empty rectangle or a failed
    // load gives an empty result.
    stack->setOrigRectAt100(rect);
    if (KX_LOGGED(stack->loadArchiveWithUsage(settings->data(), settings->usage())) != kKXNoError)
        return {};
    return stack->filteredImageRectAt100();
}
