/*
 * Builds an independent document by making a new controller, copying the stack controller into it,
 * then copying the layers one by one and finally the metadata and plain fields. The copy params
 * are handed down to the stack and layer copies. The result reaches the caller only when every
 * step has succeeded; until then a local owner holds it, so an early return frees the half-built
 * copy. Giving nodes new identities is a separate step, makeUnique, which createCopy does not run.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayerGroup.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXMetaData.h"

// Copies of a document and new identities for its nodes.

int KXCoreStackDocCtrlr::createLayerCopy(KXCoreStackLayer* layer, const KXCoreStackCopyParams& params,
                                         KXCoreStackLayer*& copy)
{
    // On success the caller takes over the reference in `copy`; on failure it stays null.
    copy = nullptr;
    KX_REQUIRE(layer, kKXErrNoObject);
    KXSharedPtrCpp<KXCoreStackLayer> made = KXAdopt(makeNewLayer());
    KX_REQUIRE(made, kKXErrMemory);
    if (const int status = made->copy(layer, params); status != kKXNoError)
        return KX_LOGGED(status);
    copy = made.detach();
    return kKXNoError;
}

int KXCoreStackDocCtrlr::createCopy(const KXCoreStackCopyParams& params, KXCoreStackDocCtrlr*& copy)
{
    copy = nullptr;
    KXSharedPtrCpp<KXCoreStackDocCtrlr> made = KXAdopt(makeNewInstance());
    const int count = numLayers();

    KXCoreStackCtrlr* rawStack = nullptr;
    if (const int status = mDocStackCtrlr->createCopy(rawStack, params); status != kKXNoError)
        return KX_LOGGED(status);
    const KXSharedPtrCpp<KXCoreStackCtrlr> stackCopy = KXAdopt(rawStack);
    // The cast is unchecked: it relies on the stack controller's copy being a KXCoreStackCtrlrDoc.
    auto* docStack = static_cast<KXCoreStackCtrlrDoc*>(stackCopy.get());

    // Both texture and GPU settings go to three places, the new controller, its stack and its root
    // group, and are in place before the first layer is inserted.
    made->mUseGPU = mUseGPU;
    docStack->setUseGPU(mUseGPU);
    made->rootLayerGroup()->setUseGPU(mUseGPU);
    made->mUseBasePixelTextures = mUseBasePixelTextures;
    docStack->setUseBasePixelTextures(mUseBasePixelTextures);
    made->rootLayerGroup()->setUseBasePixelTextures(mUseBasePixelTextures);
    made->setStackCtrlr(docStack);

    // Ascending order matters: layer n goes in at index n, which is the current end of the new
    // document.
    for (int index = 0; index < count; ++index) {
        KXCoreStackLayer* layer = layerAtIndex(index);
        KXCoreStackLayer* rawLayer = nullptr;
        if (const int status = createLayerCopy(layer, params, rawLayer); status != kKXNoError)
            return KX_LOGGED(status);
        const KXSharedPtrCpp<KXCoreStackLayer> layerCopy = KXAdopt(rawLayer);
        KX_REQUIRE(layerCopy, kKXErrNoObject);
        KX_TRY(made->insertLayerAtIndex(layerCopy.get(), index));
        // Matched by pointer, so the new document targets its own copy and not the source's layer.
        // With layers 0, 1, 2 and layer 1 as target, the copy's layer 1 is chosen.
        if (layer == targetLayer())
            made->setTargetLayer(layerCopy.get());
    }
    if (mDocMetaData) {
        __KXMetaData* rawMetadata = nullptr;
        if (const int status = KXMetaDataCreateCopy(mDocMetaData.get(), &rawMetadata); status != kKXNoError)
            return KX_LOGGED(status);
        made->mDocMetaData = KXAdoptC(rawMetadata);
    }
    // The key, path and name are carried over unchanged, so the copy still refers to the same
    // document as the source.
    made->mDocKey = mDocKey;
    made->mDocPath = mDocPath;
    made->mDocName = mDocName;
    made->mEdit = mEdit;
    made->mCachePixels = mCachePixels;
    made->mScaledProxy = mScaledProxy;
    made->mDocResolutionX = mDocResolutionX;
    made->mDocResolutionY = mDocResolutionY;
    made->mDocDensityUnits = mDocDensityUnits;
    // Lets getBrushImage find the embedded brushes through the copy as well, and so lets the copy
    // archive them.
    made->mBrushes = mBrushes;
    copy = made.detach();
    return kKXNoError;
}

// Covers the stack first, then the layer tree through its root group. If the second call fails,
// the stack's change is not undone.
int KXCoreStackDocCtrlr::makeUnique()
{
    KX_REQUIRE(mDocStackCtrlr, kKXErrNoObject);
    if (const int status = mDocStackCtrlr->makeUnique(); status != kKXNoError)
        return KX_LOGGED(status);
    if (const int status = rootLayerGroup()->makeUnique(); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}
