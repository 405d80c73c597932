/*
 * Saves groups of a layer stack in a snapshot and puts them back, either in place of the current
 * bundles or inserted beside them. A snapshot keeps its groups' items, the pixel rectangle they
 * were made for, the quick mask and, where it applies, the target bundle. Applying one empties
 * most existing groups, reloads or inserts the saved items, finalizes the model and then sends a
 * single change message, so listeners hear of a finished stack. The message exists only while
 * someone listens, so the code tests it before recording a change.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBundleParams.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackSnapShot.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QMutexLocker>

#include <algorithm>

namespace {

/// The saved item's bundle, or one built from its saved state; one reference for the caller.
int bundleOfItem(const PCStackSnapShotItem& item, KXSharedPtrCpp<KXCoreStackBundle>& bundle)
{
    // A bundle held by the item is shared, not copied, so the very same object goes back into the
    // stack.
    if (item.bundle()) {
        bundle = KXRetain(item.bundle());
        return kKXNoError;
    }
    KXCoreStackNode* node = nullptr;
    const int status
        = KXCoreStackNode::createNodeWithInfo(kKXCoreStackNodeTypeBundle, nullptr, item.info()->info(), node);
    // Adopted before the status is checked, so a node handed back along with an error is still
    // released.
    const KXSharedPtrCpp<KXCoreStackNode> held = KXAdopt(node);
    KX_TRY(status);
    // The cast relies on the bundle node type asked for above. This reference is the caller's;
    // held gives up its own on return.
    bundle = KXRetain(static_cast<KXCoreStackBundle*>(node));
    return kKXNoError;
}

KXSharedPtrCpp<KXCoreStackChangeMsg> messageFor(KXCoreStackCtrlr& ctrlr, const char* context)
{
    KXCoreStackBroadcaster* broadcaster = ctrlr.broadcaster();
    // Null tells the callers that nobody is listening, which spares them from collecting changes.
    if (!broadcaster || !broadcaster->hasListeners())
        return nullptr;
    auto message = KXMakeShared<KXCoreStackChangeMsg>();
    message->setContextMsg(QLatin1String(context));
    return message;
}

} // namespace

int PCStackCtrlr::createSnapShot(const QList<QString>& groupIDs, PCStackSnapShot*& snapshot)
{
    const auto made = KXMakeShared<PCStackSnapShot>();
    // The caller's reference is handed out before the groups are saved, so it is set, and must be
    // released, even when a later step returns an error.
    snapshot = PCStackSnapShotPtr(made).detach();
    made->setOriginalRect100(origImageRectAt100());
    made->setLoadedPixelsRect100(loadedPixelsRectAt100());
    {
        const QMutexLocker lock(&mAIMutex);
        made->setAIQuickMask(mAIQuickMask.get());
    }
    for (const QString& id : groupIDs) {
        // A group that does not exist is created, so taking a snapshot can add empty groups to the
        // stack. createSnapShotForPart avoids this by passing only the groups that are present.
        KXCoreStackGroup* group = groupWithClassID(id);
        if (!group)
            KX_TRY(makeGroup(id, group));
        const auto saved = KXMakeShared<PCStackSnapShotGroup>();
        KX_TRY(saved->load(group));
        made->addGroup(saved.get());
    }
    // The target is remembered only if its group is among the saved ones; otherwise applying the
    // snapshot could select a bundle it does not contain.
    if (KXCoreStackBundle* target = targetBundle())
        if (KXCoreStackGroup* group = KXCoreStackGroupFromBundle(target); group && groupIDs.contains(group->classID()))
            made->setTargetBundle(target);
    return kKXNoError;
}

int PCStackCtrlr::createSnapShotForPart(PCStackPart part, PCStackSnapShot*& snapshot)
{
    QList<QString> present;
    for (const QString& id : groupIDsForStackPart(part))
        if (groupWithClassID(id))
            present << id;
    return KX_LOGGED(createSnapShot(present, snapshot));
}

int PCStackCtrlr::revertGroup(KXCoreStackGroup* group, bool, KXCoreStackChangeMsg* message)
{
    KX_REQUIRE(group, kKXErrNoObject);
    // Destructive groups need this step while their bundles are still in place; applySnapShot
    // calls the matching applyRetouchAfter once the saved items are back.
    if (group->destructive())
        KX_TRY(applyRetouchBefore(group, message));
    // The index moves on only past nodes that stay. With a permanent bundle P followed by A and B,
    // P is reset and i becomes 1; removing A moves B to 1, and removing B leaves a count of 1,
    // which ends the loop.
    for (int i = 0; i < group->childCount();) {
        auto* bundle = dynamic_cast<KXCoreStackBundle*>(group->nodeAtIndex(i));
        if (!bundle) {
            ++i;
            continue;
        }
        if (bundle->permanent()) {
            KX_TRY(revertPermanentBundle(bundle, false, message));
            ++i;
            continue;
        }
        // Keeps the bundle alive until the end of this pass, even if the group held the last other
        // reference.
        const KXSharedPtrCpp<KXCoreStackBundle> held = KXRetain(bundle);
        if (message)
            message->addChange(kKXCoreStackChangeDelete, group->classID(), bundle);
        KX_TRY(group->removeNodeAtIndex(i));
    }
    return kKXNoError;
}

// An error on the way returns at once: groups handled before it keep their new state, and no
// message is sent.
int PCStackCtrlr::applySnapShot(PCStackSnapShot* snapshot)
{
    KX_REQUIRE(snapshot, kKXErrBadParam);
    const _KXRectF saved = snapshot->loadedPixelsRect100();
    const _KXRectF current = loadedPixelsRectAt100();
    const bool sameRect = saved == current;
    const KXSharedPtrCpp<KXCoreStackChangeMsg> message = messageFor(*this, "PCStackCtrlr::applySnapShot");
    if (message)
        message->setTargetReconciliation(KXCoreStackTargetReconcileReason(2), snapshot->targetBundle());
    KXCoreStackReloadSnapShotParams reload;
    reload.changeMsg = message.get();
    reload.keepBilateralVersion = snapshot->merge();
    reload.reset = snapshot->reset();
    // A quick mask made for other pixels no longer fits once the snapshot has changed them.
    const _KXRect mipBounds = hasPixels() && chromaMips() ? chromaMips()->bounds() : _KXRect {};
    bool buildBasePixels = false;
    bool buildPixels = false;

    for (const KXSharedPtrCpp<PCStackSnapShotGroup>& savedGroup : snapshot->groups()) {
        const QString& id = savedGroup->classID();
        if (!groupSupported(id))
            continue;
        KXCoreStackGroup* group = groupWithClassID(id);
        if (!group) {
            KX_TRY(makeGroup(id, group));
        } else {
            group->setEnabled(savedGroup->enabled());
            // These two groups are not emptied first; their permanent items are reloaded in place
            // further down.
            if (id != QLatin1String("group_develop") && id != QLatin1String("group_denoise_ai"))
                KX_TRY(revertGroup(group, false, message.get()));
        }
        std::vector<PCStackSnapShotItem>& items = savedGroup->items();
        // Moves auto develop behind the other items without changing their order: auto, crop,
        // colour becomes crop, colour, auto. It is therefore reloaded after the bundles it shares
        // the group with. The snapshot's own list is reordered, and applying it again changes
        // nothing more.
        if (id == QLatin1String("group_develop"))
            std::stable_partition(items.begin(), items.end(), [](const PCStackSnapShotItem& item) {
                return item.classID() != QLatin1String("bundle_auto_develop");
            });
        // Each item on a copy of its own, so that the bundle it holds is held while it moves.
        const std::vector<PCStackSnapShotItem> copies = items;
        for (const PCStackSnapShotItem& itemCopy : copies) {
            KXSharedPtrCpp<KXCoreStackBundle> bundle;
            if (itemCopy.permanent()) {
                bundle = KXRetain(dynamic_cast<KXCoreStackBundle*>(group->nodeWithClassID(itemCopy.classID())));
                // A permanent item is never inserted, so the group must already have its bundle.
                KX_REQUIRE(bundle, kKXErrNotFound);
                CFMutableDictionaryPtr oldInfo;
                // The state has to be read before the reload overwrites it; the recorded change
                // carries it as the old info.
                KX_TRY(bundle->createInfo(nullptr, oldInfo));
                KX_TRY(bundle->reloadInfoSnapShot(itemCopy.info(), reload));
                if (message) {
                    KX_TRY(message->addChange(kKXCoreStackChangeModify, id, bundle.get()));
                    if (KXCoreStackChange* change = message->lastChange())
                        change->setOldInfo(oldInfo.get());
                }
            } else {
                KX_TRY(bundleOfItem(itemCopy, bundle));
                // The bundle joins its group at the saved index before its state is reloaded, and
                // it is finalized last.
                KX_TRY(group->insertNodeAtIndex(bundle.get(), itemCopy.index()));
                KX_TRY(bundle->reloadInfoSnapShot(itemCopy.info(), reload));
                KX_TRY(bundle->finalize(this, false));
                if (message)
                    KX_TRY(message->addChange(kKXCoreStackChangeInsert, id, bundle.get()));
            }
            if (!sameRect) {
                // Each bundle gets copies of its own, so the rectangles read at the start stay as
                // they were. If the snapshot was made at a width of 4000 and 2000 is loaded now,
                // the bundle is told to go from the first to the second.
                _KXRectF from = saved;
                _KXRectF to = current;
                KX_TRY(bundle->containerRectChanged(from, to));
            }
            // Both build flags add up over the groups: one matching bundle is enough. They travel
            // only in the message, so they have no effect without listeners.
            if (bundle->classID() == QLatin1String("bundle_denoise_ai") && bundle->enabled())
                buildBasePixels = true;
            if (bundle->needsToBuildPixels())
                buildPixels = true;
            if (snapshot->merge() && id == QLatin1String("group_retouch"))
                if (KXCoreStackGroupRetouch* retouch = retouchGroup(); retouch && retouch->cachedItem())
                    retouch->cachedItem()->reset();
        }
        if (group->destructive())
            KX_TRY(applyRetouchAfter(group, message.get()));
    }
    resortModelIfNeeded();
    if (KXCoreStackGroup* develop = developGroup())
        if (auto* last = dynamic_cast<KXCoreStackBundle*>(develop->lastChild()))
            last->invalidateEffectImage();
    bool holdsQuickMask = false;
    {
        // The lock covers just the test. The clearing below runs after it is released.
        const QMutexLocker lock(&mAIMutex);
        holdsQuickMask = mAIQuickMask;
    }
    // The comparison is skipped if there were no mips at the start. Bounds of 512 by 384 that are
    // now 512 by 340 clear both the quick mask and the segment-anything objects; so does the loss
    // of the mips.
    if (holdsQuickMask && !KXRectEmpty(mipBounds)) {
        const _KXRect now = chromaMips() ? chromaMips()->bounds() : _KXRect {};
        if (!KXRectEqual(now, mipBounds)) {
            KX_TRY(clearAIQuickMask());
            KX_TRY(clearSegmentAnything());
        }
    }
    KX_TRY(finalizeModel(false));
    if (KXCoreStackBundle* target = snapshot->targetBundle())
        setTargetBundle(target);
    if (message) {
        message->setNeedsToBuildBasePixels(buildBasePixels);
        message->setNeedsToBuildPixels(buildPixels);
        KX_TRY(broadcaster()->sendMessage(message.get()));
    }
    return kKXNoError;
}

int PCStackCtrlr::insertGroupFromSnapShot(PCStackSnapShot* snapshot, const QString& groupID, int index)
{
    KX_REQUIRE(snapshot, kKXErrNoObject);
    KXCoreStackGroup* group = groupWithClassID(groupID);
    // Unlike applySnapShot, this neither creates the group nor empties it: the group must exist,
    // and its bundles stay.
    KX_REQUIRE(group, kKXErrNotFound);
    const KXSharedPtrCpp<KXCoreStackChangeMsg> message = messageFor(*this, "PCStackCtrlr::insertGroupFromSnapShot");
    KXCoreStackReloadSnapShotParams reload;
    reload.changeMsg = message.get();
    reload.keepBilateralVersion = snapshot->merge();
    reload.reset = snapshot->reset();
    KXCoreStackBundle* first = nullptr;
    // If the snapshot lacks this group, nothing is inserted and the call still succeeds.
    if (PCStackSnapShotGroup* saved = snapshot->groupWithID(groupID)) {
        for (const PCStackSnapShotItem& item : saved->items()) {
            KXSharedPtrCpp<KXCoreStackBundle> bundle;
            KX_TRY(bundleOfItem(item, bundle));
            // Positions run on from the index passed in, and the saved ones are ignored: three
            // items inserted at 2 land at 2, 3 and 4.
            KX_TRY(group->insertNodeAtIndex(bundle.get(), index++));
            KX_TRY(bundle->reloadInfoSnapShot(item.info(), reload));
            if (message)
                KX_TRY(message->addChange(kKXCoreStackChangeInsert, groupID, bundle.get()));
            // A borrowed pointer that outlives the loop's own reference, so it relies on the group
            // keeping the inserted bundle.
            if (!first)
                first = bundle.get();
        }
    }
    // Sorting and finalizing happen here only for adjustments; a call for the effects group goes
    // straight to the message.
    if (groupID == QLatin1String("group_adjustment")) {
        resortModelIfNeeded();
        KX_TRY(finalizeModel(false));
        if (auto* last = dynamic_cast<KXCoreStackBundle*>(group->lastChild()))
            last->invalidateEffectImage();
    }
    if (message)
        KX_TRY(broadcaster()->sendMessage(message.get()));
    // The target moves to the first inserted bundle after the message has gone out. When nothing
    // was inserted, the old target stays.
    if (first)
        setTargetBundle(first);
    return kKXNoError;
}

int PCStackCtrlr::insertAdjustmentGroupFromSnapShot(PCStackSnapShot* snapshot, int index)
{
    return insertGroupFromSnapShot(snapshot, QStringLiteral("group_adjustment"), index);
}

int PCStackCtrlr::insertEffectsGroupFromSnapShot(PCStackSnapShot* snapshot, int index)
{
    return insertGroupFromSnapShot(snapshot, QStringLiteral("group_effects"), index);
}
