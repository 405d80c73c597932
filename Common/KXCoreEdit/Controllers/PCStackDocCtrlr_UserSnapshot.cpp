/*
 * Manages the user snapshots of each layer, stored as archives of a document reduced to that one
 * layer. Applying one loads its archive into a scratch document, takes a document snapshot from
 * its layer 0 and applies that to the chosen layer; a snapshot marked as original resets the
 * document and layer instead. Automatic snapshots work in pairs of calls:
 * saveAutoSnapshotReferences records a baseline, and saveAutoSnapshots later keeps a new snapshot
 * if its data differs, then drops the baseline. The resets at the end collect their changes in a
 * message and broadcast it after the stacks have been reset.
 */
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocSnapShot.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"
#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshot.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Platform/Core/KXErrors.h"

// The user snapshots of a document's layers: each is the settings archive of a one-layer copy of the document, made,
// applied (or, for the original, reset to), renamed, updated and deleted here, with a notification for every change.

namespace {

const QString kGroupTextDoc = QStringLiteral("group_text_doc");

/// The first bundle of the document's text group, or null.
KXCoreStackBundle* docTextBundle(PCStackDocCtrlr& doc)
{
    PCStackCtrlrDoc* stack = doc.localStackCtrlr();
    KXCoreStackGroup* group = stack ? stack->groupWithClassID(kGroupTextDoc) : nullptr;
    return group && group->childCount() > 0 ? group->bundleAtIndex(0) : nullptr;
}

// The document's crop bundle, or null when there is no document stack; preflightEqual treats null
// like a default bundle.
KXCoreStackBundle* docCropBundle(PCStackDocCtrlr& doc)
{
    PCStackCtrlrDoc* stack = doc.localStackCtrlr();
    return stack ? stack->cropBundle() : nullptr;
}

} // namespace

// Archives a copy of the document that is stripped to the given layer, so the document itself
// keeps all its layers. The kept layer ends up at index 0 of the copy: layer 2 of 4 is stored as
// layer 0, and applyUserSnapshot reads it from there. The caller owns the result, which is null on
// failure. The snapshot is not added to the layer here.
int PCStackDocCtrlr::createUserSnapshot(int layerIndex, const QString& name, PCStackUserSnapshot*& snapshot)
{
    snapshot = nullptr;
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadData);
    PCStackDocCtrlr* rawCopy = nullptr;
    const int copied = createCopyPC(KXCoreStackCopyParams {}, rawCopy);
    const KXSharedPtrCpp<PCStackDocCtrlr> copy = KXAdopt(rawCopy);
    KX_TRY(copied);
    KX_TRY(copy->removeAllOtherLayers(layerIndex));
    // Snapshots never hold snapshots.
    if (PCStackLayer* layer = copy->localLayerAtIndex(0))
        layer->setUserSnapshotMgr(nullptr);
    CFDataRef rawData = nullptr;
    const int archived = PCStackArchive().createUserSnapshotArchive(copy.get(), rawData);
    const KXSharedPtrC<CFDataRef> data = KXSharedPtrC<CFDataRef>::adopt(rawData);
    KX_TRY(archived);
    const auto made = KXMakeShared<PCStackUserSnapshot>();
    made->setData(data.get());
    made->setName(name);
    snapshot = KXRetain(made.get()).detach();
    return kKXNoError;
}

// Creates a snapshot, adds it to the layer and then notifies. The order matters to listeners, who
// find the snapshot already on the layer. An error from the notification is returned although the
// snapshot has been added.
int PCStackDocCtrlr::makeUserSnapshot(int layerIndex, const QString& name)
{
    PCStackUserSnapshot* raw = nullptr;
    const int status = createUserSnapshot(layerIndex, name, raw);
    const KXSharedPtrCpp<PCStackUserSnapshot> snapshot = KXAdopt(raw);
    KX_TRY(status);
    PCStackLayer* layer = localLayerAtIndex(layerIndex);
    KX_TRY(layer->addUserSnapshot(snapshot.get()));
    KX_TRY(broadcaster()->sendDidAddUserSnapshot(layer, snapshot.get()));
    return kKXNoError;
}

// Null stands for an invalid index as well as for a missing layer, so callers cannot tell these
// cases apart.
PCStackUserSnapshot* PCStackDocCtrlr::userSnapshotWithName(int layerIndex, const QString& name)
{
    PCStackLayer* layer = validLayerIndex(layerIndex) ? localLayerAtIndex(layerIndex) : nullptr;
    return layer ? layer->userSnapshotWithName(name) : nullptr;
}

// Looks up the layer and its snapshot manager together. The layer is written even when the manager
// is null, and both are null for an invalid index. The loops below use the null manager to skip a
// layer.
PCStackUserSnapshotMgr* PCStackDocCtrlr::userSnapshotMgrAt(int layerIndex, PCStackLayer*& layer)
{
    layer = validLayerIndex(layerIndex) ? localLayerAtIndex(layerIndex) : nullptr;
    return layer ? layer->userSnapshotMgr() : nullptr;
}

// The index is checked separately from the manager so that a bad index gives kKXErrBadData and a
// layer without a manager gives kKXErrNoObject. Listeners are told after the manager has accepted
// the name.
int PCStackDocCtrlr::renameUserSnapshot(int layerIndex, PCStackUserSnapshot* snapshot, const QString& name)
{
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadData);
    PCStackLayer* layer = nullptr;
    PCStackUserSnapshotMgr* manager = userSnapshotMgrAt(layerIndex, layer);
    KX_REQUIRE(manager, kKXErrNoObject);
    KX_TRY(manager->renameSnapshot(snapshot, name));
    KX_TRY(broadcaster()->sendDidChangeUserSnapshot(layer, snapshot));
    return kKXNoError;
}

// Brings an existing snapshot up to the layer's current state. A temporary snapshot is made the
// usual way and just its data is passed on, so the name Temp does not reach the manager. If making
// it fails, the existing snapshot is untouched.
int PCStackDocCtrlr::updateUserSnapshot(int layerIndex, PCStackUserSnapshot* snapshot)
{
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadData);
    PCStackLayer* layer = nullptr;
    PCStackUserSnapshotMgr* manager = userSnapshotMgrAt(layerIndex, layer);
    KX_REQUIRE(manager, kKXErrNoObject);
    PCStackUserSnapshot* raw = nullptr;
    const int status = createUserSnapshot(layerIndex, QStringLiteral("Temp"), raw);
    const KXSharedPtrCpp<PCStackUserSnapshot> fresh = KXAdopt(raw);
    KX_TRY(status);
    KX_TRY(manager->updateSnapshot(snapshot, fresh->data()));
    KX_TRY(broadcaster()->sendDidChangeUserSnapshot(layer, snapshot));
    return kKXNoError;
}

int PCStackDocCtrlr::deleteUserSnapshot(int layerIndex, PCStackUserSnapshot* snapshot)
{
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadData);
    // This reference keeps the snapshot alive after the manager has let it go, because the
    // notification below still passes it to listeners.
    const KXSharedPtrCpp<PCStackUserSnapshot> held = KXRetain(snapshot);
    PCStackLayer* layer = nullptr;
    PCStackUserSnapshotMgr* manager = userSnapshotMgrAt(layerIndex, layer);
    KX_REQUIRE(manager, kKXErrNoObject);
    KX_TRY(manager->deleteSnapshot(snapshot));
    KX_TRY(broadcaster()->sendDidDeleteUserSnapshot(layer, snapshot));
    return kKXNoError;
}

// Compares two bundles with a missing one counted as default. Null against a default bundle is
// equal, while null against a changed bundle is different. Past the first test at least one side
// is not default, so a null on either side settles the answer before the bundles are dereferenced.
bool PCStackDocCtrlr::preflightEqual(KXCoreStackBundle* a, KXCoreStackBundle* b)
{
    const bool aDefault = !a || a->isDefault();
    const bool bDefault = !b || b->isDefault();
    if (aDefault && bDefault)
        return true;
    if (!a || !b)
        return false;
    return *a == *b;
}

// Reports which document-level parts would change if the snapshot were applied, without changing
// anything. All four answers concern the whole document, which is why the layer index is not used.
// They start as false and stay so if the archive cannot be loaded.
int PCStackDocCtrlr::preflightApplyUserSnapshot(int layerIndex, PCStackUserSnapshot* snapshot, bool& orientationDiffers,
                                                bool& canvasDiffers, bool& cropDiffers, bool& textDiffers)
{
    (void)layerIndex;
    orientationDiffers = canvasDiffers = cropDiffers = textDiffers = false;
    if (snapshot->original()) {
        // Without a readable original size there is nothing to compare with, and canvasDiffers
        // stays false. With a size of 4000 by 3000 the canvas is compared with a rectangle of that
        // size at 0, 0.
        if (_KXSize size; getOriginalInfoFromPath(size))
            canvasDiffers = !KXRectFEqual2(canvasRect100(), {0, 0, float(size.width), float(size.height)}, 0.01f);
        orientationDiffers = orientation() != originalOrientation();
        KXCoreStackBundle* crop = docCropBundle(*this);
        // The original state has no crop or text of its own, so any bundle that is not default
        // counts as a difference.
        cropDiffers = crop && !crop->isDefault();
        KXCoreStackBundle* text = docTextBundle(*this);
        textDiffers = text && !text->isDefault();
        return kKXNoError;
    }
    const auto other = KXMakeShared<PCStackDocCtrlr>();
    KX_TRY(other->loadArchive(snapshot->data()));
    orientationDiffers = orientation() != other->orientation();
    canvasDiffers = !KXRectFEqual2(canvasRect100(), other->canvasRect100(), 0.001f);
    cropDiffers = !preflightEqual(docCropBundle(*this), docCropBundle(*other));
    textDiffers = !preflightEqual(docTextBundle(*this), docTextBundle(*other));
    return kKXNoError;
}

// Applies a user snapshot to one layer, with info choosing the document-level parts that come
// along. The layer's settings and properties are always included, because
// createSnapshotDocAndLayer takes both. This document is not touched until the archive has loaded
// and the snapshot has been taken from it.
int PCStackDocCtrlr::applyUserSnapshot(int layerIndex, const PCUserSnapshotApplyInfo& info,
                                       PCStackUserSnapshot* snapshot)
{
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadData);
    if (snapshot->original())
        return resetDocAndLayer(layerIndex, info);
    const auto other = KXMakeShared<PCStackDocCtrlr>();
    KX_TRY(other->loadArchive(snapshot->data()));
    PCStackDocSnapShot* raw = nullptr;
    // The scratch document comes from a one-layer archive, so its layer is at 0 whatever
    // layerIndex is here.
    const int status = other->createSnapshotDocAndLayer(0, info, raw);
    const KXSharedPtrCpp<PCStackDocSnapShot> saved = KXAdopt(raw);
    KX_TRY(status);
    KX_TRY(applySnapShot(layerIndex, saved.get()));
    return kKXNoError;
}

// Stands in for applying when the snapshot is the original one. Orientation, canvas, crop and text
// are reset if info asks for them, while the layer's image stack and properties are reset in every
// case. With applyCrop true and applyText false, for example, the document text is kept.
int PCStackDocCtrlr::resetDocAndLayer(int layerIndex, const PCUserSnapshotApplyInfo& info)
{
    if (info.applyOrientation && originalOrientation() != KXMetaDataOrientation {})
        KX_TRY(rotate(originalOrientation(), false, true));
    // An original size that cannot be read leaves the canvas as it is and is not an error.
    if (_KXSize size; info.applyCanvas && getOriginalInfoFromPath(size))
        KX_TRY(resizeCanvas({0, 0, float(size.width), float(size.height)}, false, docResolutionX(), docDensityUnits()));
    PCStackCtrlr* stack = localImageStackCtrlr(layerIndex);
    KX_REQUIRE(stack, kKXErrNoObject);
    // One message is passed through all the stack resets and sent once, so listeners get a single
    // document change instead of up to three.
    const auto message = KXMakeShared<KXCoreStackChangeMsg>();
    message->setTargetReconciliation(KXCoreStackTargetReconcileReason(1), nullptr);
    KX_TRY(stack->reset(kPCStackPartAll, false, message.get()));
    if (info.applyCrop)
        KX_TRY(localStackCtrlr()->reset(kPCStackPartCrop, false, message.get()));
    if (info.applyText)
        KX_TRY(localStackCtrlr()->reset(kPCStackPartText, false, message.get()));
    KX_TRY(broadcaster()->sendDocChangeMsg(message.get()));
    KX_TRY(resetLayerProperties(layerAtIndex(layerIndex)));
    return kKXNoError;
}

// Rewrites a snapshot's archive with its raw data and original orientations set to normal. This
// happens when the archived orientation equals this document's; a snapshot with another
// orientation, or the original one, is left alone. The new data is stored after archiving has
// succeeded, so a failure keeps the old data.
int PCStackDocCtrlr::fixUserSnapshotOrientation(PCStackUserSnapshot* snapshot)
{
    if (snapshot->original())
        return kKXNoError;
    const auto other = KXMakeShared<PCStackDocCtrlr>();
    KX_TRY(other->loadArchive(snapshot->data()));
    if (other->orientation() != orientation())
        return kKXNoError;
    other->setRawDataOrientation(kKXMetaDataOrientationNormal);
    other->setOriginalOrientation(kKXMetaDataOrientationNormal);
    CFDataRef rawData = nullptr;
    const int archived = PCStackArchive().createUserSnapshotArchive(other.get(), rawData);
    const KXSharedPtrC<CFDataRef> data = KXSharedPtrC<CFDataRef>::adopt(rawData);
    KX_TRY(archived);
    snapshot->setData(data.get());
    return kKXNoError;
}

// Goes through the snapshots of each layer and stops at the first failure, with the earlier ones
// already rewritten.
int PCStackDocCtrlr::fixUserSnapshotsOrientation()
{
    for (int index = 0; index < numLayers(); ++index) {
        PCStackLayer* layer = nullptr;
        PCStackUserSnapshotMgr* manager = userSnapshotMgrAt(index, layer);
        // A layer without a manager, as a snapshot's own document has, has no snapshots to go through.
        if (!manager)
            continue;
        for (int at = 0; at < manager->count(); ++at)
            KX_TRY(fixUserSnapshotOrientation(manager->snapshotAtIndex(at)));
        // The baseline is held apart from the list, so the loop above does not reach it. It needs
        // the same treatment because saveAutoSnapshots compares new data with it.
        if (PCStackUserSnapshot* reference = manager->autoSnapshotReference())
            KX_TRY(fixUserSnapshotOrientation(reference));
    }
    return kKXNoError;
}

// Records the present state of each layer as the baseline for saveAutoSnapshots. The baseline is
// set on the manager and not appended to its snapshots. Layers without a manager are skipped.
int PCStackDocCtrlr::saveAutoSnapshotReferences()
{
    for (int index = 0; index < numLayers(); ++index) {
        PCStackLayer* layer = nullptr;
        PCStackUserSnapshotMgr* manager = userSnapshotMgrAt(index, layer);
        if (!manager)
            continue;
        PCStackUserSnapshot* raw = nullptr;
        const int status = createUserSnapshot(index, QStringLiteral("AutoReference"), raw);
        const KXSharedPtrCpp<PCStackUserSnapshot> reference = KXAdopt(raw);
        KX_TRY(status);
        manager->setAutoSnapshotReference(reference.get());
    }
    return kKXNoError;
}

// Keeps an automatic snapshot of each layer whose data differs from its baseline. If layer 0 is
// unchanged and layer 1 was edited since saveAutoSnapshotReferences, just layer 1 gains a
// snapshot.
int PCStackDocCtrlr::saveAutoSnapshots()
{
    for (int index = 0; index < numLayers(); ++index) {
        PCStackLayer* layer = nullptr;
        PCStackUserSnapshotMgr* manager = userSnapshotMgrAt(index, layer);
        if (!manager)
            continue;
        const KXSharedPtrCpp<PCStackUserSnapshot> reference = KXRetain(manager->autoSnapshotReference());
        PCStackUserSnapshot* raw = nullptr;
        const int status = createUserSnapshot(index, manager->createUniqueAutoName(), raw);
        const KXSharedPtrCpp<PCStackUserSnapshot> snapshot = KXAdopt(raw);
        KX_TRY(status);
        snapshot->setAutoSave(true);
        if (!snapshot->dataEqual(reference.get()))
            KX_TRY(manager->appendSnapshot(snapshot.get()));
        // The baseline is dropped whether or not a snapshot was kept, so the next round needs a
        // new call to saveAutoSnapshotReferences.
        manager->setAutoSnapshotReference(nullptr);
    }
    return kKXNoError;
}

// Drops the baselines without comparing them, for when no automatic snapshots are to be kept.
int PCStackDocCtrlr::clearAutoSnapshotReferences()
{
    for (int index = 0; index < numLayers(); ++index) {
        PCStackLayer* layer = nullptr;
        if (PCStackUserSnapshotMgr* manager = userSnapshotMgrAt(index, layer))
            manager->setAutoSnapshotReference(nullptr);
    }
    return kKXNoError;
}

// Resets one part in both the layer's image stack and the document stack. They share a message,
// which is sent after both are done, so listeners see the two resets as one change.
int PCStackDocCtrlr::reset(int layerIndex, PCStackPart part, bool remove)
{
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadParam);
    PCStackCtrlr* stack = localImageStackCtrlr(layerIndex);
    KX_REQUIRE(stack, kKXErrNotFound);
    const auto message = KXMakeShared<KXCoreStackChangeMsg>();
    message->setTargetReconciliation(KXCoreStackTargetReconcileReason(1), nullptr);
    KX_TRY(stack->reset(part, remove, message.get()));
    KX_TRY(localStackCtrlr()->reset(part, remove, message.get()));
    KX_TRY(broadcaster()->sendDocChangeMsg(message.get()));
    return kKXNoError;
}

// Resets the image stack of each layer and then the document stack. Unlike resetDocAndLayer it
// leaves orientation, canvas size and layer properties to other calls. Each layer has its own
// message, sent before the next layer is reset, so a failure at layer 2 leaves layers 0 and 1
// reset and already announced.
int PCStackDocCtrlr::resetAll()
{
    for (int index = 0; index < numLayers(); ++index) {
        PCStackCtrlr* stack = localImageStackCtrlr(index);
        KX_REQUIRE(stack, kKXErrNotFound);
        const auto message = KXMakeShared<KXCoreStackChangeMsg>();
        message->setTargetReconciliation(KXCoreStackTargetReconcileReason(1), nullptr);
        KX_TRY(stack->reset(kPCStackPartAll, false, message.get()));
        KX_TRY(broadcaster()->sendDocChangeMsg(message.get()));
    }
    const auto message = KXMakeShared<KXCoreStackChangeMsg>();
    KX_TRY(localStackCtrlr()->reset(kPCStackPartAll, false, message.get()));
    // The document stack's reset is told too, so that a canvas shows it.
    KX_TRY(broadcaster()->sendDocChangeMsg(message.get()));
    return kKXNoError;
}

// Tests just for the presence of the key and does not look at its value. A null dictionary gives
// false.
bool PCStackDocCtrlr::hasPresetDocStack(CFDictionaryRef info)
{
    return info && CFDictionaryGetValue(info, CFSTR("preset_doc_stack")) != nullptr;
}
