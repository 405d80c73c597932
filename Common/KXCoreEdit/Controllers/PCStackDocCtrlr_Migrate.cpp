/*
 * Brings a layer's stack into the current layout in a fixed order: crop, transform, develop
 * adjustments, and last the bundles to be removed. The steps share nothing but the stack, and the
 * first error ends the run while moves already made stay in place. A bundle on the move is kept
 * alive by a local reference, since between leaving its old place and reaching the new one it may
 * have no other owner.
 */
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Platform/Core/KXErrors.h"

#include <map>
#include <set>

// Settings of older versions placed some adjustments elsewhere: a crop in the layer's stack, the transform and the
// effect-type adjustments in the develop group, bundles that the host doesn't offer. Each step is triggered by what
// the stack holds, so a stack in the current layout comes out unchanged.

namespace {

// Maps the class ID found in the develop group to the one the bundle carries among the effects.
// Only the black and white adjustment changes its ID; the others keep theirs.
const std::map<QString, QString>& developToEffects()
{
    static const std::map<QString, QString> table {
        {"bundle_black_and_white", "bundle_effects_black_and_white"},
        {"bundle_color_adjustment", "bundle_color_adjustment"},
        {"bundle_curves", "bundle_curves"},
        {"bundle_glow", "bundle_glow"},
        {"bundle_skin_retouching", "bundle_skin_retouching"},
        {"bundle_split_tone", "bundle_split_tone"},
        {"bundle_vignette", "bundle_vignette"},
    };
    return table;
}

// These are deleted from the develop group and not moved anywhere.
const std::set<QString>& droppedDevelopBundles()
{
    static const std::set<QString> dropped {"bundle_sharpening", "bundle_noise_reduction"};
    return dropped;
}

} // namespace

int PCStackDocCtrlr::migrateSettings(PCStackCtrlr* stack)
{
    KX_TRY(migrateCrop(stack));
    KX_TRY(migrateTransform(stack));
    KX_TRY(migrateDevelopToEffects(stack));
    // Comes last because it also goes through the transform and effects groups that the earlier
    // steps fill, so a bundle that has just been moved is checked as well.
    KX_TRY(removeUnsupportedBundles(stack));
    return kKXNoError;
}

// Takes the crop out of the layer's stack and hands it to the document, which keeps its own crop
// bundle.
int PCStackDocCtrlr::migrateCrop(PCStackCtrlr* stack)
{
    KXCoreStackBundleCrop* crop = stack->cropBundle();
    if (!crop)
        return kKXNoError;
    const KXSharedPtrCpp<KXCoreStackBundleCrop> held = KXRetain(crop);
    KX_TRY(stack->removeBundle(crop, nullptr));
    KX_TRY(replaceCropBundle(held.get()));
    return kKXNoError;
}

int PCStackDocCtrlr::migrateTransform(PCStackCtrlr* stack)
{
    KXCoreStackGroup* develop = stack->developGroup();
    auto* transform = develop
                        ? dynamic_cast<KXCoreStackBundle*>(develop->nodeWithClassID(QStringLiteral("bundle_transform")))
                        : nullptr;
    if (!transform)
        return kKXNoError;
    const KXSharedPtrCpp<KXCoreStackBundle> held = KXRetain(transform);
    KX_TRY(stack->removeBundle(transform, nullptr));
    KXCoreStackGroup* group = nullptr;
    KX_TRY(stack->makeTransformGroup(group));
    // Whatever the transform group holds gives way, so the migrated transform ends up as its only
    // child.
    while (group->childCount() > 0)
        KX_TRY(group->removeNodeAtIndex(0));
    KX_TRY(group->insertNodeAtIndex(held.get(), -1));
    held->setPermanent(true);
    return kKXNoError;
}

// Example: the group holds bundle_curves, bundle_sharpening and a bundle in neither table. The
// first is moved and the second deleted, both at index 0; the third then stands at index 0, the
// index becomes 1, and the loop ends because one child is left.
int PCStackDocCtrlr::migrateDevelopToEffects(PCStackCtrlr* stack)
{
    KXCoreStackGroup* develop = stack->developGroup();
    if (!develop)
        return kKXNoError;
    KXCoreStackGroup* effects = nullptr;
    // A bundle that leaves the group brings the next one to its position.
    for (int index = 0; index < develop->childCount();) {
        auto* bundle = dynamic_cast<KXCoreStackBundle*>(develop->nodeAtIndex(index));
        KX_REQUIRE(bundle, kKXErrGeneric);
        const auto moved = developToEffects().find(bundle->classID());
        if (moved != developToEffects().end()) {
            // Made on the first move only, so a stack with nothing to move doesn't gain an effects
            // group.
            if (!effects)
                KX_TRY(stack->makeEffectsGroup(effects));
            KX_TRY(migrateDevelopToEffects(stack, develop, effects, bundle, moved->second));
        } else if (droppedDevelopBundles().count(bundle->classID()) > 0) {
            KX_TRY(develop->removeNode(bundle));
        } else {
            ++index;
        }
    }
    return kKXNoError;
}

int PCStackDocCtrlr::migrateDevelopToEffects(PCStackCtrlr* stack, KXCoreStackGroup* develop, KXCoreStackGroup* effects,
                                             KXCoreStackBundle* bundle, const QString& classID)
{
    KX_REQUIRE(stack && develop && effects && bundle, kKXErrNoObject);
    const KXSharedPtrCpp<KXCoreStackBundle> held = KXRetain(bundle);
    // Messages are off for the removal alone. They are switched on again before the status is
    // tested, so a failed removal doesn't leave the stack silent.
    stack->setSendMessages(false);
    const int removed = stack->removeBundle(bundle, nullptr);
    stack->setSendMessages(true);
    KX_TRY(removed);
    KX_TRY(stack->insertBundleAtIndex(effects, -1, bundle, static_cast<KXCoreStackChangeMsg*>(nullptr)));
    bundle->setWeight(0);
    bundle->setSortByWeight(false);
    // Set after the move, so removal and insertion still see the old class ID.
    bundle->setClassID(classID);
    return kKXNoError;
}

int PCStackDocCtrlr::removeUnsupportedBundles(PCStackCtrlr* stack)
{
    for (const char* id : {PCModel::kGroupDevelop, PCModel::kGroupTransform, PCModel::kGroupEffects, PCModel::kGroupSky,
                           PCModel::kGroupLiquify, PCModel::kGroupPortrait, PCModel::kGroupDenoiseAI})
        if (KXCoreStackGroup* group = stack->groupWithClassID(QLatin1String(id)))
            KX_TRY(removeUnsupportedBundlesFromGroup(group));
    return kKXNoError;
}

int PCStackDocCtrlr::removeUnsupportedBundlesFromGroup(KXCoreStackGroup* group)
{
    if (!group)
        return kKXNoError;
    const std::set<QString>& unsupported = PCModel::unsupportedBundles();
    // Runs backwards because a removal shifts only the positions behind it: deleting index 2 of 4
    // leaves 1 and 0, still to be visited, where they are.
    for (int index = group->childCount() - 1; index >= 0; --index) {
        auto* bundle = dynamic_cast<KXCoreStackBundle*>(group->nodeAtIndex(index));
        KX_REQUIRE(bundle, kKXErrGeneric);
        if (unsupported.count(bundle->classID()) > 0)
            KX_TRY(group->removeNodeAtIndex(index));
    }
    return kKXNoError;
}
