/*
 * Duplicates a layered document: whole, cut down to one layer, or with its current target selected
 * again in the copy. The document copies build on createCopy, where the inherited copy does the
 * bulk and this class adds its own two values; createCopyPC narrows the type for the variants
 * after it. They clear their out pointer first and fill it only when all steps have succeeded, so
 * a failure on the way releases the half-made copy and leaves the caller with null.
 */
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Platform/Core/KXErrors.h"

// Copies of an application document, which keep its smart-photo flag and its original size.

int PCStackDocCtrlr::createLayerCopy(KXCoreStackLayer* layer, const KXCoreStackCopyParams& params,
                                     KXCoreStackLayer*& copy)
{
    copy = nullptr;
    // A null layer, or one of another class, fails the cast and is left to the base
    // implementation.
    if (auto* application = dynamic_cast<PCStackLayer*>(layer))
        return application->createCopy(copy, params);
    return KXCoreStackDocCtrlr::createLayerCopy(layer, params, copy);
}

int PCStackDocCtrlr::createCopy(const KXCoreStackCopyParams& params, KXCoreStackDocCtrlr*& copy)
{
    copy = nullptr;
    KXCoreStackDocCtrlr* raw = nullptr;
    KX_TRY(KXCoreStackDocCtrlr::createCopy(params, raw));
    const KXSharedPtrCpp<KXCoreStackDocCtrlr> made = KXAdopt(raw);
    // The base copies through this class's own new instance.
    auto* doc = static_cast<PCStackDocCtrlr*>(made.get());
    doc->setSmartPhoto(smartPhoto());
    doc->setOriginalImageSize(originalImageSize());
    // The local owner gives up its reference when the method returns, so the caller needs one of
    // its own.
    copy = KXRetain(made.get()).detach();
    return kKXNoError;
}

int PCStackDocCtrlr::createCopyPC(const KXCoreStackCopyParams& params, PCStackDocCtrlr*& copy)
{
    copy = nullptr;
    KXCoreStackDocCtrlr* raw = nullptr;
    KX_TRY(createCopy(params, raw));
    const KXSharedPtrCpp<KXCoreStackDocCtrlr> made = KXAdopt(raw);
    // The base copies through this class's own new instance.
    auto* doc = static_cast<PCStackDocCtrlr*>(made.get());
    copy = KXRetain(doc).detach();
    return kKXNoError;
}

int PCStackDocCtrlr::createCopySingleLayer(int layerIndex, const KXCoreStackCopyParams& params, PCStackDocCtrlr*& copy)
{
    copy = nullptr;
    // Checked against this document first, so a bad index is refused before the whole document is
    // copied.
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadParam);
    PCStackDocCtrlr* raw = nullptr;
    KX_TRY(createCopyPC(params, raw));
    const KXSharedPtrCpp<PCStackDocCtrlr> made = KXAdopt(raw);
    KX_TRY(made->removeAllOtherLayers(layerIndex));
    copy = KXRetain(made.get()).detach();
    return kKXNoError;
}

// The target is found again in the copy by position: the layer by index, the group by class ID,
// the bundle by its index in that group. A part that can't be found is skipped and the copy is
// still handed out without an error.
int PCStackDocCtrlr::createCopyWithTargetInfo(PCStackDocCtrlr*& copy)
{
    copy = nullptr;
    const int layerIndex = targetLayerIndex();
    KXCoreStackBundle* bundle = targetBundle();
    KXCoreStackLayer* layer = targetLayer();
    KXCoreStackCtrlr* stack = layer ? layer->targetStackCtrlr() : nullptr;
    PCStackDocCtrlr* raw = nullptr;
    KX_TRY(createCopyPC(KXCoreStackCopyParams(), raw));
    const KXSharedPtrCpp<PCStackDocCtrlr> made = KXAdopt(raw);
    KXCoreStackLayer* copiedLayer = made->validLayerIndex(layerIndex) ? made->layerAtIndex(layerIndex) : nullptr;
    if (copiedLayer)
        made->setTargetLayer(copiedLayer);
    auto* group = bundle ? dynamic_cast<KXCoreStackGroup*>(bundle->parent()) : nullptr;
    if (copiedLayer && group) {
        // The copy is searched in the same kind of stack, layer or image, that holds the target in
        // this document.
        KXCoreStackCtrlr* searched = stack && stack->isLayerStack()
                                       ? static_cast<KXCoreStackCtrlr*>(copiedLayer->layerStackCtrlr())
                                       : copiedLayer->imageStackCtrlr();
        KXCoreStackGroup* copiedGroup = searched ? searched->groupWithClassID(group->classID()) : nullptr;
        if (KXCoreStackBundle* copiedBundle
            = copiedGroup ? copiedGroup->bundleAtIndex(group->indexOfNode(bundle)) : nullptr)
            made->setTargetBundle(copiedBundle, true);
    }
    copy = KXRetain(made.get()).detach();
    return kKXNoError;
}
