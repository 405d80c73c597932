/*
 * Takes and restores snapshots of a document by joining one snapshot of the document stack with
 * snapshots of single layers, and optionally the canvas rectangle and the orientation. The create
 * functions pass the caller an owned reference, which callers here adopt before they look at the
 * status. Applying runs in a fixed order: orientation, canvas, layers, then the document stack. A
 * single-layer apply goes to the layer the caller names, while the apply for all layers uses the
 * index stored in each layer snapshot. An error ends the sequence at once, and the steps already
 * done are not rolled back.
 */
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocSnapShot.h"
#include "Common/KXCoreEdit/Controllers/PCStackSnapShot.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

// Snapshots of a document: its document stack, one layer or every layer with its properties, and the canvas and
// orientation, taken and put back on the stack snapshots of the layers.

namespace {

const QString kGroupRetouch = QStringLiteral("group_retouch");
const QString kGroupTextDoc = QStringLiteral("group_text_doc");
const QString kGroupCropDoc = QStringLiteral("group_crop_doc");

/// The layer's image stack, of the application kind; null otherwise.
PCStackCtrlr* applicationStackOf(KXCoreStackLayer* layer)
{
    return layer ? dynamic_cast<PCStackCtrlr*>(layer->imageStackCtrlr()) : nullptr;
}

} // namespace

// Fills ids with the groups of the layer's image stack and of the document stack. The ids are
// cleared first, so a failed call leaves none from an earlier use. A document without a document
// stack is no error: its part simply stays empty.
int PCStackDocCtrlr::getGroupIDs(int layerIndex, KXCoreStackDocGroupIDs& ids)
{
    ids.clear();
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadParam);
    PCStackCtrlr* stack = applicationStackOf(layerAtIndex(layerIndex));
    KX_REQUIRE(stack, kKXErrNotFound);
    ids.setImageStackGroupIDs(stack->getGroupIDs());
    if (PCStackCtrlrDoc* doc = localStackCtrlr())
        ids.setDocStackGroupIDs(doc->getGroupIDs());
    return kKXNoError;
}

// Takes the groups named in ids from one layer and from the document stack. The caller owns the
// returned snapshot even when an error comes back, since it is handed out before the checks; in
// that case it is still empty, because its contents are added after both stacks have succeeded.
int PCStackDocCtrlr::createSnapShot(int layerIndex, KXCoreStackDocGroupIDs& ids, PCStackDocSnapShot*& snapshot)
{
    const auto made = KXMakeShared<PCStackDocSnapShot>();
    // Both made and the caller's pointer refer to the same object, so what is added through made
    // further down reaches the caller.
    snapshot = KXRetain(made.get()).detach();
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadData);
    // A layer over a stack of another kind has no settings to take, as for applying.
    PCStackCtrlr* stack = applicationStackOf(layerAtIndex(layerIndex));
    KX_REQUIRE(stack, kKXErrNoObject);
    PCStackCtrlrDoc* doc = localStackCtrlr();
    PCStackSnapShot* raw = nullptr;
    const int imageStatus = stack->createSnapShot(ids.imageStackGroupIDs(), raw);
    // Adopting before the status is checked releases whatever the call returned, on the error path
    // as well.
    const KXSharedPtrCpp<PCStackSnapShot> image = KXAdopt(raw);
    KX_TRY(imageStatus);
    raw = nullptr;
    const int docStatus = doc->createSnapShot(ids.docStackGroupIDs(), raw);
    const KXSharedPtrCpp<PCStackSnapShot> docStack = KXAdopt(raw);
    KX_TRY(docStatus);
    const auto layer = KXMakeShared<PCStackLayerSnapShot>();
    layer->setLayerIndex(layerIndex);
    layer->setImageStackSnapShot(image.get());
    made->addStackLayerSnapShot(layer.get());
    made->setDocStackSnapShot(docStack.get());
    return kKXNoError;
}

// Takes what belongs to one part from the layer's image stack and from the document stack. Unlike
// createSnapShot, it hands the snapshot out at the very end, so a failed call leaves the caller
// with null and nothing to release.
int PCStackDocCtrlr::createSnapShotForPart(int layerIndex, PCStackPart part, PCStackDocSnapShot*& snapshot)
{
    snapshot = nullptr;
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadData);
    PCStackCtrlr* stack = applicationStackOf(layerAtIndex(layerIndex));
    KX_REQUIRE(stack, kKXErrNoObject);
    PCStackCtrlrDoc* doc = localStackCtrlr();
    PCStackSnapShot* raw = nullptr;
    const int imageStatus = stack->createSnapShotForPart(part, raw);
    const KXSharedPtrCpp<PCStackSnapShot> image = KXAdopt(raw);
    KX_TRY(imageStatus);
    const auto layer = KXMakeShared<PCStackLayerSnapShot>();
    layer->setLayerIndex(layerIndex);
    layer->setImageStackSnapShot(image.get());
    raw = nullptr;
    const int docStatus = doc->createSnapShotForPart(part, raw);
    const KXSharedPtrCpp<PCStackSnapShot> docStack = KXAdopt(raw);
    KX_TRY(docStatus);
    const auto made = KXMakeShared<PCStackDocSnapShot>();
    made->addStackLayerSnapShot(layer.get());
    made->setDocStackSnapShot(docStack.get());
    snapshot = KXRetain(made.get()).detach();
    return kKXNoError;
}

// Builds the snapshot of one layer, with its image stack when settings is set and its property
// dictionary when properties is set. With both false the result carries just the layer index. A
// request for settings needs a layer with an application stack. The result is handed out after
// both parts have succeeded, and is null otherwise.
int PCStackDocCtrlr::createLayerSnapShot(int layerIndex, bool settings, bool properties, PCStackLayerSnapShot*& out)
{
    out = nullptr;
    KXCoreStackLayer* layer = layerAtIndex(layerIndex);
    PCStackCtrlr* stack = applicationStackOf(layer);
    const auto made = KXMakeShared<PCStackLayerSnapShot>();
    made->setLayerIndex(layerIndex);
    if (settings) {
        PCStackSnapShot* raw = nullptr;
        // The stack is asked for its own group IDs, so the snapshot covers the groups it has now
        // and not a selection by the caller.
        const int status = stack->createSnapShot(stack->getGroupIDs(), raw);
        const KXSharedPtrCpp<PCStackSnapShot> image = KXAdopt(raw);
        KX_TRY(status);
        // Applying the snapshot to a layer clears that layer's retouching when this layer had none.
        const auto& groups = image->groups();
        if (std::none_of(groups.begin(), groups.end(),
                         [](const auto& group) { return group->classID() == kGroupRetouch; }))
            image->addEmptyGroup(kGroupRetouch);
        made->setImageStackSnapShot(image.get());
    }
    if (properties) {
        __CFDictionary* info = nullptr;
        const int status = createInfoLayerProperties(layer, info);
        const KXSharedPtrC<CFDictionaryRef> held = KXSharedPtrC<CFDictionaryRef>::adopt(info);
        KX_TRY(status);
        made->setLayerInfo(held.get());
    }
    out = KXRetain(made.get()).detach();
    return kKXNoError;
}

// Completes a document snapshot with the document-level parts that info asks for. A canvas or
// orientation that is not asked for is not written, and applySnapShotDocParts passes over an empty
// canvas and a value-initialized orientation. The document stack snapshot is changed in place:
// with applyText false and applyCrop true, for example, it loses its text group and keeps its crop
// group.
void PCStackDocCtrlr::finishDocSnapShot(const PCUserSnapshotApplyInfo& info, PCStackSnapShot* docStack,
                                        PCStackDocSnapShot& snapshot)
{
    if (info.applyCanvas)
        snapshot.setCanvasRect100(canvasRect100());
    if (info.applyOrientation)
        snapshot.setOrientation(orientation());
    if (docStack && !info.applyText)
        docStack->removeGroup(kGroupTextDoc);
    if (docStack && !info.applyCrop)
        docStack->removeGroup(kGroupCropDoc);
    snapshot.setDocStackSnapShot(docStack);
}

// Takes one layer in full, settings and properties alike, together with the document stack. Here
// info decides just the document-level parts, through finishDocSnapShot; its layer flags are not
// read. As in createSnapShot, the caller owns the snapshot even on failure.
int PCStackDocCtrlr::createSnapshotDocAndLayer(int layerIndex, const PCUserSnapshotApplyInfo& info,
                                               PCStackDocSnapShot*& snapshot)
{
    const auto made = KXMakeShared<PCStackDocSnapShot>();
    snapshot = KXRetain(made.get()).detach();
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadData);
    KXCoreStackDocGroupIDs ids;
    // This also fails when the layer has no application stack, so createLayerSnapShot below can
    // count on one.
    KX_TRY(getGroupIDs(layerIndex, ids));
    PCStackCtrlrDoc* doc = localStackCtrlr();
    PCStackLayerSnapShot* rawLayer = nullptr;
    const int layerStatus = createLayerSnapShot(layerIndex, true, true, rawLayer);
    const KXSharedPtrCpp<PCStackLayerSnapShot> layer = KXAdopt(rawLayer);
    KX_TRY(layerStatus);
    PCStackSnapShot* raw = nullptr;
    const int docStatus = doc->createSnapShot(ids.docStackGroupIDs(), raw);
    const KXSharedPtrCpp<PCStackSnapShot> docStack = KXAdopt(raw);
    KX_TRY(docStatus);
    made->addStackLayerSnapShot(layer.get());
    finishDocSnapShot(info, docStack.get(), *made);
    return kKXNoError;
}

// Takes the document stack and, if info asks for layer settings or properties, a snapshot of each
// layer in index order. With both flags off the loop is skipped and the result holds
// document-level parts alone. A layer that fails ends the call, and the caller then owns a
// snapshot with the layers gathered so far.
int PCStackDocCtrlr::createSnapshotDocAndLayers(const PCUserSnapshotApplyInfo& info, PCStackDocSnapShot*& snapshot)
{
    const auto made = KXMakeShared<PCStackDocSnapShot>();
    snapshot = KXRetain(made.get()).detach();
    PCStackCtrlrDoc* doc = localStackCtrlr();
    PCStackSnapShot* raw = nullptr;
    const int docStatus = doc->createSnapShot(doc->getGroupIDs(), raw);
    const KXSharedPtrCpp<PCStackSnapShot> docStack = KXAdopt(raw);
    KX_TRY(docStatus);
    if (info.applyLayerSettings || info.applyLayerProperties) {
        for (int index = 0; index < numLayers(); ++index) {
            PCStackLayerSnapShot* rawLayer = nullptr;
            const int status = createLayerSnapShot(index, info.applyLayerSettings, info.applyLayerProperties, rawLayer);
            const KXSharedPtrCpp<PCStackLayerSnapShot> layer = KXAdopt(rawLayer);
            KX_TRY(status);
            made->addStackLayerSnapShot(layer.get());
        }
    }
    finishDocSnapShot(info, docStack.get(), *made);
    return kKXNoError;
}

// Puts back the orientation and then the canvas. finishDocSnapShot reads both from the document in
// the same state, so a recorded canvas belongs to the recorded orientation and is applied after
// the rotation. Either one is left alone when the snapshot does not carry it.
int PCStackDocCtrlr::applySnapShotDocParts(PCStackDocSnapShot& snapshot)
{
    if (snapshot.orientation() != KXMetaDataOrientation {})
        KX_TRY(rotate(snapshot.orientation(), false, true));
    // The document keeps its present resolution and density units; the snapshot supplies just the
    // rectangle.
    if (!KXRectFEmpty(snapshot.canvaRect100()))
        KX_TRY(resizeCanvas(snapshot.canvaRect100(), false, docResolutionX(), docDensityUnits()));
    return kKXNoError;
}

// Puts a saved layer back on the given layer, first its image stack and then its properties, each
// if present. A null layer counts as success, so that applySnapShot can still restore the document
// parts when its layer index is not valid.
int PCStackDocCtrlr::applyLayerSnapShot(KXCoreStackLayer* layer, PCStackLayerSnapShot& saved)
{
    if (!layer)
        return kKXNoError;
    if (PCStackSnapShot* image = saved.imageStackSnapShot()) {
        PCStackCtrlr* stack = applicationStackOf(layer);
        KX_REQUIRE(stack, kKXErrNoObject);
        // In this mode the snapshot is inserted as an effects group at the position of the target
        // bundle instead of being applied to the stack. If the target is at index 2 of the effects
        // group, the insertion happens at 2. Without an effects group or a target inside it the
        // index is negative and nothing is inserted, but the properties below are still applied.
        if (stack->insertEffectsGroupAtTarget()) {
            KXCoreStackGroup* effects = stack->effectsGroup();
            const int index = effects ? effects->indexOfNode(stack->targetBundle()) : -1;
            if (index >= 0)
                KX_TRY(stack->insertEffectsGroupFromSnapShot(image, index));
        } else {
            KX_TRY(stack->applySnapShot(image));
        }
    }
    if (CFDictionaryRef info = saved.layerInfo())
        KX_TRY(reloadLayerProperties(layer, info));
    return kKXNoError;
}

// Applies the document stack snapshot, if there is one, and tells listeners about it. The message
// goes out before the status is checked, so listeners hear of it even when applying failed. A
// failure to send does not fail the call.
int PCStackDocCtrlr::applyDocStackSnapShot(PCStackDocSnapShot& snapshot)
{
    PCStackSnapShot* docStack = snapshot.docStackSnapShot();
    if (!docStack)
        return kKXNoError;
    const auto message = KXMakeShared<KXCoreStackChangeMsg>();
    message->setTargetReconciliation(kKXCoreStackTargetReconcileSnapShot, nullptr);
    const int status = localStackCtrlr()->applySnapShot(docStack, message.get());
    (void)KX_LOGGED(broadcaster()->sendMessage(message.get()));
    // A document stack that could not be put back is reported: the document is not what the snapshot holds.
    KX_TRY(status);
    return kKXNoError;
}

// Applies the first layer snapshot to layerIndex and ignores the index stored in it. This lets a
// snapshot taken from layer 0 of a one-layer document land on layer 3 here. The snapshot must not
// be null.
int PCStackDocCtrlr::applySnapShot(int layerIndex, PCStackDocSnapShot* snapshot)
{
    KX_TRY(applySnapShotDocParts(*snapshot));
    if (PCStackLayerSnapShot* saved = snapshot->layerSnapshotAtIndex(0))
        KX_TRY(applyLayerSnapShot(validLayerIndex(layerIndex) ? layerAtIndex(layerIndex) : nullptr, *saved));
    KX_TRY(applyDocStackSnapShot(*snapshot));
    return kKXNoError;
}

// Applies each layer snapshot to the layer at its recorded index. Indexes this document does not
// have are skipped without an error: three saved layers applied to a document of two restore 0 and
// 1 and pass over 2.
int PCStackDocCtrlr::applySnapShotDocAndLayers(PCStackDocSnapShot* snapshot)
{
    KX_TRY(applySnapShotDocParts(*snapshot));
    for (int index = 0; index < snapshot->layerSnapshotCount(); ++index) {
        PCStackLayerSnapShot* saved = snapshot->layerSnapshotAtIndex(index);
        const int layerIndex = saved->layerIndex();
        if (!validLayerIndex(layerIndex))
            continue;
        KX_TRY(applyLayerSnapShot(layerAtIndex(layerIndex), *saved));
    }
    KX_TRY(applyDocStackSnapShot(*snapshot));
    return kKXNoError;
}

// Inserts an adjustment group from the snapshot's first layer into the stack of layerIndex, at
// position index. The layer index stored in the snapshot plays no part, and a null snapshot or one
// without layers gives kKXErrNoObject.
int PCStackDocCtrlr::insertAdjustmentGroupFromSnapShot(int layerIndex, PCStackDocSnapShot* snapshot, int index)
{
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadData);
    PCStackCtrlr* stack = applicationStackOf(layerAtIndex(layerIndex));
    KX_REQUIRE(stack, kKXErrNoObject);
    PCStackLayerSnapShot* saved = snapshot ? snapshot->layerSnapshotAtIndex(0) : nullptr;
    KX_REQUIRE(saved, kKXErrNoObject);
    KX_TRY(stack->insertAdjustmentGroupFromSnapShot(saved->imageStackSnapShot(), index));
    return kKXNoError;
}

// Works like insertAdjustmentGroupFromSnapShot, with the effects group as the thing inserted.
int PCStackDocCtrlr::insertEffectsGroupFromSnapShot(int layerIndex, PCStackDocSnapShot* snapshot, int index)
{
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadData);
    PCStackCtrlr* stack = applicationStackOf(layerAtIndex(layerIndex));
    KX_REQUIRE(stack, kKXErrNoObject);
    PCStackLayerSnapShot* saved = snapshot ? snapshot->layerSnapshotAtIndex(0) : nullptr;
    KX_REQUIRE(saved, kKXErrNoObject);
    KX_TRY(stack->insertEffectsGroupFromSnapShot(saved->imageStackSnapShot(), index));
    return kKXNoError;
}
