/*
 * Manages a stack of edit groups, chiefly crop and text, and moves its state in and out as
 * settings, info dictionaries and snapshots. Groups are found by class ID, and makeGroup creates
 * one when the lookup fails. Snapshots are the central path: createSnapShot saves groups along
 * with the image rectangle, and applySnapShot empties the matching groups, refills them and
 * adjusts bundles if the rectangle differs. applyInfo takes the same route by loading the
 * dictionary into a temporary controller first. Methods return a status code, and objects handed
 * out by the create methods carry a reference that the caller must release.
 */
#include "Common/KXCoreEdit/Controllers/PCStackCtrlrDoc.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleText.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBundleParams.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Controllers/PCStackSnapShot.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"

PCStackCtrlrDoc::PCStackCtrlrDoc()
{
    setCtrlrClassID(QLatin1String(kStackCtrlrClassID));
}

PCStackCtrlrDoc::~PCStackCtrlrDoc() = default;

// Sets up the crop bundle alone; no text group is created at this point, so lookups for it can
// return null.
int PCStackCtrlrDoc::makeGroups()
{
    KXCoreStackBundleCrop* crop = nullptr;
    if (const int status = makeCropBundle(crop); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

// An unrecognized part gives an empty list, which makes reset a successful no-op and
// createSnapShotForPart produce a snapshot without groups.
QList<QString> PCStackCtrlrDoc::groupIDsForStackPart(PCStackPart part)
{
    switch (part) {
    case kPCStackPartAll:
        return {QLatin1String(KXCoreStackSchema::kGroupCrop), QLatin1String(KXCoreStackSchema::kGroupText)};
    case kPCStackPartCrop: return {QLatin1String(KXCoreStackSchema::kGroupCrop)};
    case kPCStackPartText: return {QLatin1String(KXCoreStackSchema::kGroupText)};
    default: return {};
    }
}

bool PCStackCtrlrDoc::groupSupported(const QString& classID)
{
    return classID != QLatin1String(KXCoreStackSchema::kGroupText);
}

// The crop and text flags are only ever turned on here, so a flag already set in the passed
// settings stays set. A group counts when it has a child and its bundle differs from the default;
// an untouched crop bundle is therefore not reported.
int PCStackCtrlrDoc::availableSettings(PCStackSettings& settings)
{
    if (KXCoreStackGroup* crop = groupWithClassID(QLatin1String(KXCoreStackSchema::kGroupCrop));
        crop && crop->childCount() > 0)
        if (KXCoreStackBundleCrop* bundle = cropBundle(); bundle && !bundle->isDefault()) {
            settings.setCrop(true);
            settings.setAutoCrop(bundle->autoCropEnabled());
        }
    // Only the first child of the text group decides the flag, and the child count is checked
    // first because front() on an empty list is undefined.
    if (KXCoreStackGroup* text = groupWithClassID(QLatin1String(KXCoreStackSchema::kGroupText));
        text && text->childCount() > 0)
        if (auto* bundle = dynamic_cast<KXCoreStackBundle*>(text->children().front()); bundle && !bundle->isDefault())
            settings.setText(true);
    settings.setFilteredImageRectAt100(filteredImageRectAt100());
    return kKXNoError;
}

int PCStackCtrlrDoc::createPresetInfo(PCStackSettings& settings, CFMutableDictionaryRef& info)
{
    info = nullptr;
    __CFDictionary* made = nullptr;
    const int status = createInfo(&settings, made);
    // Adopted before the status check, so a dictionary returned alongside an error is still
    // released.
    const CFMutableDictionaryPtr held = CFMutableDictionaryPtr::adopt(made);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    // Detaching a copy of the holder leaves the caller with its own reference after the local one
    // ends.
    info = CFMutableDictionaryPtr(held).detach();
    return kKXNoError;
}

int PCStackCtrlrDoc::applyInfo(CFDictionaryRef info, int)
{
    // The groups of the info replace this stack's through a snapshot of a stack loaded from it.
    const auto loaded = KXMakeShared<PCStackCtrlrDoc>();
    if (const int status = loaded->loadInfo(info); status != kKXNoError)
        return KX_LOGGED(status);
    QList<QString> groupIDs;
    // The IDs come from the loaded stack, so a group this stack has but the info lacks is not in
    // the snapshot and keeps its contents.
    for (KXCoreStackNode* node : loaded->stackModel()->children())
        groupIDs << node->classID();
    PCStackSnapShot* raw = nullptr;
    const int status = loaded->createSnapShot(groupIDs, raw);
    // createSnapShot sets its output before it can fail, so the result is adopted ahead of the
    // status check.
    const PCStackSnapShotPtr snapshot = KXAdopt(raw);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    return KX_LOGGED(applySnapShot(snapshot.get(), nullptr));
}

// Returns the existing group if there is one, so repeated calls with the same ID don't add
// duplicates. The pointer handed back is borrowed, not a reference for the caller to release.
int PCStackCtrlrDoc::makeGroup(const QString& classID, KXCoreStackGroup*& group)
{
    group = groupWithClassID(classID);
    if (group)
        return kKXNoError;
    if (classID == QLatin1String(KXCoreStackSchema::kGroupCrop)) {
        KXCoreStackBundleCrop* crop = nullptr;
        KX_TRY(makeCropBundle(crop));
        // makeCropBundle yields the bundle rather than its group, so the group is looked up again.
        group = groupWithClassID(classID);
        return kKXNoError;
    }
    KXSharedPtrCpp<KXCoreStackGroup> made = KXAdopt(
        dynamic_cast<KXCoreStackGroup*>(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeGroup, classID)));
    KX_REQUIRE(made, kKXErrMemory);
    made->setClassID(classID);
    KX_TRY(insertGroupAtIndex(made.get(), -1));
    group = made.get();
    return kKXNoError;
}

int PCStackCtrlrDoc::createSnapShot(const QList<QString>& groupIDs, PCStackSnapShot*& snapshot)
{
    const auto made = KXMakeShared<PCStackSnapShot>();
    // The caller owns this reference even if a later step fails, while the local pointer keeps
    // filling the same object.
    snapshot = PCStackSnapShotPtr(made).detach();
    for (const QString& id : groupIDs) {
        KXCoreStackGroup* group = nullptr;
        // An ID with no group gets one created, so taking a snapshot can change the stack.
        KX_TRY(makeGroup(id, group));
        const auto saved = KXMakeShared<PCStackSnapShotGroup>();
        KX_TRY(saved->load(group));
        made->addGroup(saved.get());
    }
    // The target is recorded only when its group is among those saved, so the snapshot never
    // points at a bundle from a group it leaves out.
    if (KXCoreStackBundle* target = targetBundle())
        if (KXCoreStackGroup* group = KXCoreStackGroupFromBundle(target); group && groupIDs.contains(group->classID()))
            made->setTargetBundle(target);
    made->setOriginalRect100(origImageRectAt100());
    made->setOrientation(orientation());
    return kKXNoError;
}

// Filters out absent groups first, because createSnapShot would otherwise add them to the stack.
// With only a crop group present, asking for all parts saves just crop.
int PCStackCtrlrDoc::createSnapShotForPart(PCStackPart part, PCStackSnapShot*& snapshot)
{
    QList<QString> present;
    for (const QString& id : groupIDsForStackPart(part))
        if (groupWithClassID(id))
            present << id;
    return KX_LOGGED(createSnapShot(present, snapshot));
}

// Works group by group and stops at the first failure, leaving the changes made up to then in
// place. A null message is allowed and means no changes are recorded.
int PCStackCtrlrDoc::applySnapShot(PCStackSnapShot* snapshot, KXCoreStackChangeMsg* message)
{
    KX_REQUIRE(snapshot, kKXErrBadParam);
    const _KXRectF saved = snapshot->originalRect100();
    const _KXRectF current = origImageRectAt100();
    const bool sameRect = saved == current;
    KXCoreStackReloadSnapShotParams reload;
    reload.changeMsg = message;
    reload.keepBilateralVersion = snapshot->merge();
    reload.reset = snapshot->reset();
    for (const KXSharedPtrCpp<PCStackSnapShotGroup>& savedGroup : snapshot->groups()) {
        const QString& id = savedGroup->classID();
        // A saved text group is passed over, so this stack's own text group is neither emptied nor
        // refilled.
        if (id == QLatin1String(KXCoreStackSchema::kGroupText))
            continue;
        KXCoreStackGroup* group = groupWithClassID(id);
        if (group) {
            while (group->childCount() > 0) {
                // Retained so the node outlives its removal from the group; index 0 is read each
                // time because the remaining nodes move down.
                const KXSharedPtrCpp<KXCoreStackNode> node = KXRetain(group->nodeAtIndex(0));
                if (message)
                    message->addChange(kKXCoreStackChangeDelete, id, dynamic_cast<KXCoreStackBundle*>(node.get()));
                KX_TRY(group->removeNode(node.get()));
            }
        } else {
            KX_TRY(makeGroup(id, group));
            // A crop group is made with its bundle, which the saved one replaces.
            while (group->childCount() > 0)
                KX_TRY(group->removeNodeAtIndex(0));
        }
        for (const PCStackSnapShotItem& item : savedGroup->items()) {
            KXSharedPtrCpp<KXCoreStackBundle> bundle = KXRetain(item.bundle());
            // An item without a live bundle has one built from its saved info.
            if (!bundle) {
                KXCoreStackNode* node = nullptr;
                const int status = KXCoreStackNode::createNodeWithInfo(kKXCoreStackNodeTypeBundle, nullptr,
                                                                       item.info()->info(), node);
                const KXSharedPtrCpp<KXCoreStackNode> held = KXAdopt(node);
                KX_TRY(status);
                bundle = KXRetain(static_cast<KXCoreStackBundle*>(node));
            }
            KX_TRY(group->insertNodeAtIndex(bundle.get(), item.index()));
            KX_TRY(bundle->reloadInfoSnapShot(item.info(), reload));
            // If the snapshot was taken at 400 by 300 and the image is now 800 by 600, each bundle
            // is told of the change from the first rectangle to the second. The per-bundle copies
            // keep both originals intact for the next item.
            if (!sameRect) {
                _KXRectF from = saved;
                _KXRectF to = current;
                KX_TRY(bundle->containerRectChanged(from, to));
            }
            if (!snapshot->reset() && item.classID() == QLatin1String(KXCoreStackSchema::kBundleText))
                if (auto* text = dynamic_cast<KXCoreStackBundleText*>(bundle.get())) {
                    _KXRectF from = saved;
                    _KXRectF to = current;
                    KX_TRY(text->updateRectForPresetChanged(from, to));
                }
            if (message)
                KX_TRY(message->addChange(kKXCoreStackChangeInsert, id, bundle.get()));
        }
    }
    return kKXNoError;
}

// With remove set the group itself goes; otherwise it stays in the stack but is emptied. Absent
// groups are skipped without error.
int PCStackCtrlrDoc::reset(PCStackPart part, bool remove, KXCoreStackChangeMsg* message)
{
    for (const QString& id : groupIDsForStackPart(part)) {
        KXCoreStackGroup* group = groupWithClassID(id);
        if (!group)
            continue;
        const int status = remove ? removeGroup(group) : revertGroup(group, part == kPCStackPartAll, message);
        if (status != kKXNoError)
            return KX_LOGGED(status);
    }
    return kKXNoError;
}

int PCStackCtrlrDoc::revertGroup(KXCoreStackGroup* group, bool, KXCoreStackChangeMsg* message)
{
    while (group->childCount() > 0) {
        const KXSharedPtrCpp<KXCoreStackNode> node = KXRetain(group->nodeAtIndex(0));
        // Recorded before the removal, while the node is still in its group.
        if (message)
            message->addChange(kKXCoreStackChangeDelete, group->classID(),
                               dynamic_cast<KXCoreStackBundle*>(node.get()));
        if (const int status = group->removeNodeAtIndex(0); status != kKXNoError)
            return KX_LOGGED(status);
    }
    return kKXNoError;
}

// The output stays null on failure, and the half-made copy is released with its local pointer.
int PCStackCtrlrDoc::createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams& params)
{
    copy = nullptr;
    const auto made = KXMakeShared<PCStackCtrlrDoc>();
    if (const int status = made->copy(this, params); status != kKXNoError)
        return KX_LOGGED(status);
    copy = KXSharedPtrCpp<PCStackCtrlrDoc>(made).detach();
    return kKXNoError;
}
