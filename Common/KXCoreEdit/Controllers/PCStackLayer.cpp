/*
 * Ties a document layer's image stack, layer mask and user snapshots together. Most calls are
 * forwarded to the image stack's controller or the layer bundle, and a missing object gives an
 * error, false or null, depending on the return type. Rebuilding a model mask goes through the
 * image stack first and the layer bundle second. Copying goes through copy(), which createCopy and
 * createDuplicate call on a newly made layer before they hand it to the caller.
 */
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleText.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpMask.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleFlatten.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Platform/Core/KXErrors.h"

PCStackLayer::PCStackLayer()
{
    setClassID(QLatin1String(kClassID));
    const auto ctrlr = KXMakeShared<PCStackCtrlr>();
    // The local reference ends with the constructor, so the layer relies on setImageStackCtrlr
    // holding one of its own.
    setImageStackCtrlr(ctrlr.get());
    mUserSnapshotMgr = KXMakeShared<PCStackUserSnapshotMgr>();
}

PCStackLayer::~PCStackLayer() = default;

int PCStackLayer::addUserSnapshot(PCStackUserSnapshot* snapshot)
{
    KX_REQUIRE(mUserSnapshotMgr, kKXErrNoObject);
    return KX_LOGGED(mUserSnapshotMgr->appendSnapshot(snapshot));
}

int PCStackLayer::makeUserSnapshot(CFDataRef data, const QString& name, PCStackUserSnapshot*& snapshot)
{
    snapshot = nullptr;
    KX_REQUIRE(mUserSnapshotMgr, kKXErrNoObject);
    return KX_LOGGED(mUserSnapshotMgr->makeSnapshot(data, name, snapshot));
}

PCStackUserSnapshot* PCStackLayer::userSnapshotWithName(const QString& name) const
{
    return mUserSnapshotMgr ? mUserSnapshotMgr->snapshotWithName(name) : nullptr;
}

PCStackCtrlr* PCStackLayer::pcStackCtrlr() const
{
    // The cast gives null both for a missing stack and for a controller of another type, so
    // callers need only one check.
    return dynamic_cast<PCStackCtrlr*>(imageStackCtrlr());
}

KXCoreStackBundleText* PCStackLayer::layerTextBundle() const
{
    PCStackCtrlr* ctrlr = pcStackCtrlr();
    return ctrlr ? dynamic_cast<KXCoreStackBundleText*>(ctrlr->layerTextBundle()) : nullptr;
}

bool PCStackLayer::needsEditConfiguration()
{
    KXCoreStackBundle* bundle = layerBundle();
    KXCoreStackMaskGroup* mask = bundle ? bundle->mask() : nullptr;
    if (!mask)
        return false;
    if (mask->shouldFlatten()) {
        KXCoreStackMaskBundleFlatten* flatten = nullptr;
        // A failed flattening is logged and doesn't stop the answer; a cancelled one isn't even
        // logged.
        if (const int status = mask->makeFlattenMask(flatten); status != kKXNoError && status != kKXErrCancelled)
            KX_LOGGED(status);
    }
    // Asked after the flattening, so the answer describes the mask as that step left it.
    return mask->usesPixels();
}

int PCStackLayer::configureForEditing(KXCoreStackConfig& config, float scale)
{
    // Scale and cache are set before the mask operation is added and the run starts. Without an
    // image stack the cache is off.
    config.setScaleFactor(scale);
    config.setCache(imageStackCtrlr() && imageStackCtrlr()->cachePixels());
    KXCoreStackBundle* bundle = layerBundle();
    if (KXCoreStackMaskGroup* mask = bundle ? bundle->mask() : nullptr; mask && mask->usesPixels()) {
        // The operation works on the layer's own stack controller, which holds the mask, and not
        // on the image stack controller.
        const auto op = KXMakeShared<PCStackConfigOpMask>();
        op->init(layerStackCtrlr(), mask);
        KX_TRY(config.addOp(op.get()));
    }
    // The run takes place even when no mask operation was added, so whatever the caller put into
    // the configuration is still carried out.
    KX_TRY(config.apply());
    return kKXNoError;
}

int PCStackLayer::flushRetouchCache(KXCoreStackConfig& config)
{
    PCStackCtrlr* ctrlr = pcStackCtrlr();
    KX_REQUIRE(ctrlr, kKXErrNoObject);
    KX_TRY(ctrlr->flushRetouchCache(config));
    return kKXNoError;
}

bool PCStackLayer::usesAIQuickMask() const
{
    // The image stack is asked first; the layer bundle counts only when the stack says no or isn't
    // an application stack.
    if (PCStackCtrlr* ctrlr = pcStackCtrlr(); ctrlr && ctrlr->usesAIQuickMask())
        return true;
    const KXCoreStackBundle* bundle = layerBundle();
    return bundle && bundle->usesAIQuickMask();
}

bool PCStackLayer::usesSegmentAnything() const
{
    if (PCStackCtrlr* ctrlr = pcStackCtrlr(); ctrlr && ctrlr->usesSegmentAnything())
        return true;
    const KXCoreStackBundle* bundle = layerBundle();
    return bundle && bundle->usesSegmentAnything();
}

int PCStackLayer::rebuildAIQuickMask()
{
    KXCoreStackCtrlr* ctrlr = imageStackCtrlr();
    KX_REQUIRE(ctrlr, kKXErrNoObject);
    KX_TRY(ctrlr->rebuildAIQuickMask());
    if (KXCoreStackBundle* bundle = layerBundle())
        KX_TRY(bundle->rebuildAIQuickMask());
    // Reached only when both rebuilds succeeded; an earlier failure returns without invalidating
    // anything.
    ctrlr->invalidateAll();
    return kKXNoError;
}

int PCStackLayer::rebuildSegmentAnything()
{
    KXCoreStackCtrlr* ctrlr = imageStackCtrlr();
    KX_REQUIRE(ctrlr, kKXErrNoObject);
    KX_TRY(ctrlr->rebuildSegmentAnything());
    if (KXCoreStackBundle* bundle = layerBundle())
        KX_TRY(bundle->rebuildSegmentAnything());
    ctrlr->invalidateAll();
    return kKXNoError;
}

int PCStackLayer::copy(KXCoreStackLayer* source, const KXCoreStackCopyParams& params)
{
    auto* layer = dynamic_cast<PCStackLayer*>(source);
    KX_REQUIRE(layer, kKXErrBadData);
    // The base part is copied first, so a failure while copying the snapshots leaves this layer
    // with the new base content and its old snapshot manager.
    KX_TRY(KXCoreStackLayer::copy(source, params));
    PCStackUserSnapshotMgrPtr snapshots;
    if (layer->mUserSnapshotMgr) {
        PCStackUserSnapshotMgr* raw = nullptr;
        KX_TRY(layer->mUserSnapshotMgr->createCopy(raw));
        snapshots = KXAdopt(raw);
    }
    // A source without a manager leaves this layer without one too, and addUserSnapshot then fails
    // with kKXErrNoObject.
    mUserSnapshotMgr = std::move(snapshots);
    return kKXNoError;
}

int PCStackLayer::createCopy(KXCoreStackLayer*& copy, const KXCoreStackCopyParams& params)
{
    copy = nullptr;
    const auto made = KXMakeShared<PCStackLayer>();
    KX_TRY(made->copy(this, params));
    // The temporary pointer takes a second reference and detach passes it to the caller, while
    // made drops its own on return.
    copy = KXSharedPtrCpp<PCStackLayer>(made).detach();
    return kKXNoError;
}

int PCStackLayer::createDuplicate(KXCoreStackLayer*& duplicate)
{
    duplicate = nullptr;
    const auto made = KXMakeShared<PCStackLayer>();
    const auto snapshots = KXMakeShared<PCStackUserSnapshotMgr>();
    KX_TRY(made->copy(this, KXCoreStackCopyParams::makeCreateNewPixelsUnique()));
    // Must follow copy(), which puts copies of the source's snapshots in place and would replace a
    // manager set earlier.
    made->setUserSnapshotMgr(snapshots.get());
    duplicate = KXSharedPtrCpp<PCStackLayer>(made).detach();
    return kKXNoError;
}
