/*
 * Joins two stack controllers into one document layer: the image stack makes the layer's pixels,
 * and the layer stack holds the bundle that places and blends them. Settings such as name, opacity
 * and origin are kept in that layer bundle, so the accessors here pass through to it and fall back
 * to neutral values when it is absent. To render, the image stack's result, or a cached one, is
 * handed to the layer bundle, which composes it over the input. A third pointer, the target,
 * refers to whichever stack is being edited and has to be moved along whenever a controller is
 * replaced.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"

#include "Common/KXCoreEdit/Bundles/IKXCoreStackBundleTranform.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLayer.h"
#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackFlattenInfo.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Effects/KXEffectsBlendMode.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QTextStream>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>

namespace {

// Atomic because the constructor and destructor test it before they take `sLiveMutex`.
std::atomic<bool> sLogObjectUse = false;
std::mutex sLiveMutex;
// Holds only layers constructed while logging was on. The pointers are used as identities for
// counting and are not dereferenced.
std::set<const KXCoreStackLayer*> sLive; // Guarded by `sLiveMutex`.

} // namespace

// The layer starts with a layer stack as its target and without an image stack. That one arrives
// later through `setImageStackCtrlr`, which is why so many methods test `mImageStackCtrlr` first.
KXCoreStackLayer::KXCoreStackLayer()
    : KXCoreStackNode(kKXCoreStackNodeTypeBundle)
{
    setClassID(QStringLiteral("layer"));
    // The shared pointer is a temporary that dies at the end of this statement, so the node has to
    // take its own reference during the call.
    setStackCache(KXMakeShared<KXCoreStackCache>().get());
    mLayerStackCtrlr = KXMakeShared<KXCoreStackCtrlrLayer>();
    mLayerStackCtrlr->makeLayerGroup();
    mTargetStackCtrlr = mLayerStackCtrlr;
    if (sLogObjectUse) {
        std::lock_guard lock(sLiveMutex);
        sLive.insert(this);
        KXLogUTF8("KXCoreStackLayer count is: %d", int(sLive.size()));
    }
}

// The layer controller is told to forget the image stack before it is released, because it may
// live on if something else still holds a reference to it.
KXCoreStackLayer::~KXCoreStackLayer()
{
    mImageStackCtrlr.reset();
    if (mLayerStackCtrlr)
        mLayerStackCtrlr->setImageStackCtrlr(nullptr);
    mLayerStackCtrlr.reset();
    mTargetStackCtrlr = nullptr;
    mDocCtrlr = nullptr;
    if (sLogObjectUse) {
        std::lock_guard lock(sLiveMutex);
        sLive.erase(this);
        KXLogUTF8("KXCoreStackLayer count is: %d\n", int(sLive.size()));
    }
}

void KXCoreStackLayer::setLogObjectUse(bool enabled)
{
    sLogObjectUse = enabled;
}

// Counts the layers registered in `sLive`, so a layer built while logging was off is not included.
int KXCoreStackLayer::liveObjectCount()
{
    std::lock_guard lock(sLiveMutex);
    return int(sLive.size());
}

KXCoreStackBundle* KXCoreStackLayer::layerBundle() const
{
    return mLayerStackCtrlr ? mLayerStackCtrlr->layerBundle() : nullptr;
}

// Null when there is no layer controller or when its bundle is of another class. A non-null result
// therefore also proves that `mLayerStackCtrlr` is set, and the accessors further down rely on
// this when they use the controller without testing it.
KXCoreStackBundleLayer* KXCoreStackLayer::bundleLayer() const
{
    return dynamic_cast<KXCoreStackBundleLayer*>(layerBundle());
}

// Archives the node's own values, then nests one dictionary per controller under its own key. Both
// controllers must exist, so a layer that has not been given an image stack can't be archived.
int KXCoreStackLayer::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    if (const int status = KXCoreStackNode::createInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    KX_REQUIRE(mImageStackCtrlr && mLayerStackCtrlr, kKXErrBadData);
    for (const auto& [key, ctrlr] :
         {std::pair {kKXCoreStackKeyImageStack, static_cast<KXCoreStackCtrlr*>(mImageStackCtrlr.get())},
          std::pair {kKXCoreStackKeyLayerStack, static_cast<KXCoreStackCtrlr*>(mLayerStackCtrlr.get())}}) {
        CFMutableDictionaryPtr stack;
        if (const int status = ctrlr->createInfo(delegate, stack.outRef()); status != kKXNoError)
            return KX_LOGGED(status);
        info->set(key, stack.get());
    }
    return kKXNoError;
}

// Loads into the controllers the layer already has and creates none, so the image stack must be
// set before this is called. An entry that is missing or is not a dictionary gives `kKXErrBadData`
// before either controller is touched.
int KXCoreStackLayer::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrNoObject);
    if (const int status = KXCoreStackNode::loadInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    const CFDictionaryRef image = CFCast<CFDictionary>(info->value(kKXCoreStackKeyImageStack));
    const CFDictionaryRef layer = CFCast<CFDictionary>(info->value(kKXCoreStackKeyLayerStack));
    KX_REQUIRE(image && layer && mImageStackCtrlr && mLayerStackCtrlr, kKXErrBadData);
    if (const int status = mImageStackCtrlr->loadInfo(delegate, image); status != kKXNoError)
        return KX_LOGGED(status);
    if (const int status = mLayerStackCtrlr->loadInfo(delegate, layer); status != kKXNoError)
        return KX_LOGGED(status);
    // The bundle is looked up after the load, so the back pointer goes to the bundle the layer
    // stack holds now and not to one fetched earlier.
    if (KXCoreStackBundleLayer* bundle = bundleLayer())
        bundle->setLayer(this);
    // A loaded layer has its layer bundle as target, whatever was the target before. The variant
    // without a message is used, so loading does not announce a change of target.
    mTargetStackCtrlr = mLayerStackCtrlr;
    mLayerStackCtrlr->setTargetBundleNoMessage(layerBundle());
    return kKXNoError;
}

// Changes reported by child nodes stop here and are not passed to a parent. The overload that
// takes a render ID does the actual invalidation.
void KXCoreStackLayer::childChanged(KXCoreStackNode*, CFStringRef) {}

// The layer bundle's flag wins over the node's own, which counts only while there is no bundle.
// `setEnabled` picks the place to write by the same test, so a value set is read back from where
// it was stored.
bool KXCoreStackLayer::enabled() const
{
    const KXCoreStackBundle* bundle = layerBundle();
    return bundle ? bundle->enabled() : KXCoreStackNode::enabled();
}

void KXCoreStackLayer::setEnabled(bool enabled)
{
    if (KXCoreStackBundle* bundle = layerBundle())
        bundle->setEnabled(enabled);
    else
        KXCoreStackNode::setEnabled(enabled);
}

bool KXCoreStackLayer::cachedItemDirty() const
{
    return (mImageStackCtrlr && mImageStackCtrlr->cachedItemDirty())
        || (mLayerStackCtrlr && mLayerStackCtrlr->cachedItemDirty());
}

void KXCoreStackLayer::resourceInfo(KXCoreResourceInfo& info) const
{
    KXCoreStackNode::resourceInfo(info);
    if (mImageStackCtrlr)
        mImageStackCtrlr->resourceInfo(info);
    if (mLayerStackCtrlr)
        mLayerStackCtrlr->resourceInfo(info);
}

void KXCoreStackLayer::removeUnusedCPUPixels()
{
    KXCoreStackNode::removeUnusedCPUPixels();
    if (mImageStackCtrlr)
        mImageStackCtrlr->removeUnusedCPUPixels();
    if (mLayerStackCtrlr)
        mLayerStackCtrlr->removeUnusedCPUPixels();
}

// Only the image stack is asked; assets of the layer stack are not collected.
void KXCoreStackLayer::requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const
{
    if (mImageStackCtrlr)
        mImageStackCtrlr->requiredAssets(assets);
}

void KXCoreStackLayer::requiredAssets(std::vector<t_KXCoreStackAsset>& assets)
{
    // The cast selects the const overload. Without it the call would resolve to this same method
    // and recurse without end.
    std::as_const(*this).requiredAssets(assets);
}

// The delegate must not be null. It sees the layer first, then the child nodes, the layer stack
// and the image stack, and the layer again at the end, so the two calls bracket everything inside
// the layer.
void KXCoreStackLayer::visit(IKXCoreStackTraversalDelegate* delegate)
{
    delegate->willVisitLayer(this);
    for (KXCoreStackNode* child : children())
        child->visit(delegate);
    if (mLayerStackCtrlr)
        mLayerStackCtrlr->visit(delegate);
    if (mImageStackCtrlr)
        mImageStackCtrlr->visit(delegate);
    delegate->didVisitLayer(this);
}

void KXCoreStackLayer::invalidateRenderID(const QString& renderID)
{
    if (KXCoreStackBundle* bundle = layerBundle())
        bundle->invalidateKey(renderID);
}

// Leaves the placing to the layer bundle, provided that it implements the transform interface. A
// cast from a null bundle also gives null, so a missing bundle and an unsuitable one both end in
// `kKXErrNotFound`.
int KXCoreStackLayer::createImageWithTransform(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                               KXCoreImage*& output)
{
    output = nullptr;
    // The layer bundle places the image by the image stack's rectangle, which a layer without one doesn't have.
    KX_REQUIRE(mImageStackCtrlr, kKXErrNoObject);
    auto* transform = dynamic_cast<IKXCoreStackBundleTranform*>(layerBundle());
    KX_REQUIRE(transform, kKXErrNotFound);
    if (const int status = transform->createTransformedImage(params, input, output); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

// Tells the document controller first, if there is one, and then drops effect images in the layer
// bundle. A layer outside a document still does the second part.
void KXCoreStackLayer::childChanged(const QString& renderID)
{
    if (mDocCtrlr) {
        mDocCtrlr->childChanged(renderID);
        mDocCtrlr->resetMapPoint();
    }
    if (KXCoreStackBundle* bundle = layerBundle())
        bundle->invalidateEffectImageNoAbove();
}

// Without a layer bundle the origin is not stored anywhere, but the map points of both stacks are
// reset all the same.
void KXCoreStackLayer::setOrigin(_KXPointF origin)
{
    if (bundleLayer())
        mLayerStackCtrlr->setOrigin(origin);
    resetMapPoint();
}

// The colour is remembered in every case, and `saveToDoc` writes it to the document layer. The
// base pixels are repainted only if `apply` is set and there is an image stack; otherwise the call
// still succeeds.
int KXCoreStackLayer::setFillColor(const QColor& color, bool apply)
{
    mFillColor = color;
    if (!apply || !mImageStackCtrlr)
        return kKXNoError;
    // A local copy is passed, so `mFillColor` keeps the requested colour whatever the call does
    // with its argument.
    QColor fill = color;
    KX_TRY(mImageStackCtrlr->fillBasePixelsWithColor(fill));
    // Must follow the fill, so that whoever reacts to the change finds the new pixels.
    mImageStackCtrlr->stackChanged(false);
    return kKXNoError;
}

void KXCoreStackLayer::setFillColor(const _KXVec4& color, bool apply)
{
    (void)setFillColor(QColor(color.x, color.y, color.z, color.w), apply);
}

bool KXCoreStackLayer::useBasePixelTextures() const
{
    return mLayerStackCtrlr && mLayerStackCtrlr->useBasePixelTextures();
}

void KXCoreStackLayer::setName(const QString& name)
{
    if (KXCoreStackBundle* bundle = layerBundle())
        bundle->setOptionalBundleName(name);
}

// The larger bias of the two stacks, where a missing stack counts as 0. With -2 from the image
// stack and no layer stack the result is 0; with -2 and -1 it is -1.
int KXCoreStackLayer::inferencePriorityBias() const
{
    return std::max(mImageStackCtrlr ? mImageStackCtrlr->inferencePriorityBias() : 0,
                    mLayerStackCtrlr ? mLayerStackCtrlr->inferencePriorityBias() : 0);
}

int KXCoreStackLayer::createCopy(KXCoreStackLayer*& copy, const KXCoreStackCopyParams&)
{
    copy = nullptr;
    return kKXErrNotImplemented;
}

int KXCoreStackLayer::createDuplicate(KXCoreStackLayer*& duplicate)
{
    duplicate = nullptr;
    return kKXErrNotImplemented;
}

// Turns this existing layer into a copy of `source`. Both controllers are copied before either is
// installed here, so a failed copy leaves this layer's own controllers in place.
int KXCoreStackLayer::copy(KXCoreStackLayer* source, const KXCoreStackCopyParams& params)
{
    KX_REQUIRE(source, kKXErrNoObject);
    setEnabled(source->KXCoreStackNode::enabled());
    KX_REQUIRE(source->mImageStackCtrlr && source->mLayerStackCtrlr, kKXErrBadData);
    KXSharedPtrCpp<KXCoreStackCtrlr> image;
    if (const int status = source->mImageStackCtrlr->createCopy(image.outRef(), params); status != kKXNoError)
        return KX_LOGGED(status);
    KXSharedPtrCpp<KXCoreStackCtrlr> layer;
    if (const int status = source->mLayerStackCtrlr->createCopy(layer.outRef(), params); status != kKXNoError)
        return KX_LOGGED(status);
    // `createCopy` hands back the base type, while the layer stack has to be a
    // `KXCoreStackCtrlrLayer`.
    auto* layerCtrlr = dynamic_cast<KXCoreStackCtrlrLayer*>(layer.get());
    KX_REQUIRE(layerCtrlr, kKXErrBadData);
    if (params.unique()) {
        KXCoreStackBundle* copiedBundle = layerCtrlr->layerBundle();
        const QString from = mImageStackCtrlr ? mImageStackCtrlr->modelID() : QString();
        if (copiedBundle)
            if (const int status = copiedBundle->makeUnique(from, image->modelID()); status != kKXNoError)
                return KX_LOGGED(status);
    }
    const QString name = source->name();
    setImageStackCtrlr(image);
    // `setImageStackCtrlr` has just linked the new image stack to the old layer controller, and
    // `setLayerStackCtrlr` makes no such link. The new layer controller must therefore be given
    // the image stack explicitly.
    layerCtrlr->setImageStackCtrlr(image);
    setLayerStackCtrlr(layerCtrlr);
    // The name lives in the layer bundle, so it can be set only once the new layer stack is
    // installed. It was read through `name()`, which means the source's display name becomes the
    // optional name here.
    setName(name);
    // Makes the copied layer stack the target, even if the image stack was the target before.
    setTargetBundle(layerBundle());
    mContent = source->mContent;
    mFillColor = source->mFillColor;
    mMigrated = source->mMigrated;
    return kKXNoError;
}

// Resets the layer bundle and its mask but leaves the image stack's edits alone. A layer without a
// bundle has nothing to reset and still reports success, unlike `reloadLayerProperties`, which
// then fails.
int KXCoreStackLayer::resetLayerProperties()
{
    if (KXCoreStackBundle* bundle = layerBundle()) {
        KX_TRY(bundle->reset());
        KX_TRY(bundle->resetMask(nullptr));
    }
    resetMapPoint();
    return kKXNoError;
}

int KXCoreStackLayer::reloadLayerProperties(CFDictionaryRef info)
{
    KXCoreStackBundle* bundle = layerBundle();
    KX_REQUIRE(bundle, kKXErrNoObject);
    KX_TRY(bundle->reloadInfo(info));
    resetMapPoint();
    return kKXNoError;
}

// Gives the image stack a new identity and then has the layer bundle replace the old ID with the
// new one.
int KXCoreStackLayer::makeUnique()
{
    KX_REQUIRE(mImageStackCtrlr, kKXErrNoObject);
    // Read before the image stack changes its ID, since the bundle needs the old value to find
    // what refers to it.
    const QString from = mImageStackCtrlr->modelID();
    if (const int status = mImageStackCtrlr->makeUnique(); status != kKXNoError)
        return KX_LOGGED(status);
    if (KXCoreStackBundle* bundle = layerBundle())
        if (const int status = bundle->makeUnique(from, mImageStackCtrlr->modelID()); status != kKXNoError)
            return KX_LOGGED(status);
    return kKXNoError;
}

// Fills in an ID only where none exists. An ID that is already set is kept, because other objects
// may refer to it.
void KXCoreStackLayer::updateModelID()
{
    if (mImageStackCtrlr && mImageStackCtrlr->modelID().isEmpty())
        mImageStackCtrlr->setModelID(KXQtStringUtils::createUniqueID());
}

// The full archive, made without a delegate, minus the `mask2` entry at its top level.
int KXCoreStackLayer::createInfoUndo(CFMutableDictionaryPtr& info)
{
    KX_TRY(createInfo(nullptr, info));
    info->remove(CFSTR("mask2"));
    return kKXNoError;
}

// Archives only the layer bundle. `reloadLayerProperties` takes a dictionary for the same bundle,
// so the two work as a pair to store and restore the layer's settings without touching the image
// stack.
int KXCoreStackLayer::createInfoLayerProperties(CFMutableDictionaryPtr& info)
{
    KXCoreStackBundle* bundle = layerBundle();
    KX_REQUIRE(bundle, kKXErrNoObject);
    KX_TRY(bundle->createInfo(nullptr, info));
    return kKXNoError;
}

// Replaces the image stack and passes it on to the layer controller, which keeps its own link. The
// document controller is not passed on here, so `setDocCtrlr` has to be called again if the new
// stack should know it.
void KXCoreStackLayer::setImageStackCtrlr(KXCoreStackCtrlr* ctrlr)
{
    // Compared before the member is overwritten, as the old pointer could not be recognised
    // afterwards. The null test keeps an empty target from matching an empty image stack, which
    // would silently make the new stack the target.
    const bool wasTarget = mTargetStackCtrlr && mTargetStackCtrlr == mImageStackCtrlr.get();
    mImageStackCtrlr = KXRetain(ctrlr);
    if (wasTarget)
        mTargetStackCtrlr = mImageStackCtrlr;
    if (mLayerStackCtrlr)
        mLayerStackCtrlr->setImageStackCtrlr(ctrlr);
}

// Moves the target along like `setImageStackCtrlr`, but does not link the new controller to the
// image stack; the caller has to do that.
void KXCoreStackLayer::setLayerStackCtrlr(KXCoreStackCtrlrLayer* ctrlr)
{
    const bool wasTarget = mTargetStackCtrlr && mTargetStackCtrlr == mLayerStackCtrlr.get();
    mLayerStackCtrlr = KXRetain(ctrlr);
    if (wasTarget)
        mTargetStackCtrlr = mLayerStackCtrlr;
}

// Reaches only the controllers present at the time of the call, and also makes this layer their
// document layer.
void KXCoreStackLayer::setDocCtrlr(IKXCoreStackDocCtrlr* docCtrlr)
{
    mDocCtrlr = docCtrlr;
    for (KXCoreStackCtrlr* ctrlr : {static_cast<KXCoreStackCtrlr*>(mImageStackCtrlr.get()),
                                    static_cast<KXCoreStackCtrlr*>(mLayerStackCtrlr.get())})
        if (ctrlr) {
            ctrlr->setDocCtrlr(docCtrlr);
            ctrlr->setDocLayer(this);
        }
}

KXCoreStackBundle* KXCoreStackLayer::targetBundle() const
{
    return mTargetStackCtrlr ? mTargetStackCtrlr->targetBundle() : nullptr;
}

// The null test matters: without it a layer with neither a target nor a layer bundle would compare
// null with null and count as targeted.
bool KXCoreStackLayer::isTargetLayerStack() const
{
    const KXCoreStackBundle* target = targetBundle();
    return target && target == layerBundle();
}

bool KXCoreStackLayer::isTarget() const
{
    return mDocCtrlr && mDocCtrlr->isTarget(const_cast<KXCoreStackLayer*>(this));
}

// Returns whether the target really moved. The layer bundle selects the layer stack; any other
// bundle, null included, selects the image stack and becomes its target. For example, going from
// the layer bundle to a bundle that the image stack already targets returns true, because the
// stack changed, and a second identical call returns false.
bool KXCoreStackLayer::setTargetBundle(KXCoreStackBundle* bundle)
{
    if (bundle && bundle == layerBundle()) {
        const bool changed = mTargetStackCtrlr != mLayerStackCtrlr.get();
        mTargetStackCtrlr = mLayerStackCtrlr;
        return changed;
    }
    const bool changed = mTargetStackCtrlr != mImageStackCtrlr.get();
    mTargetStackCtrlr = mImageStackCtrlr;
    if (mImageStackCtrlr && mImageStackCtrlr->targetBundle() != bundle) {
        mImageStackCtrlr->setTargetBundle(bundle);
        return true;
    }
    return changed;
}

QString KXCoreStackLayer::name() const
{
    const KXCoreStackBundle* bundle = layerBundle();
    return bundle ? bundle->displayName() : QString();
}

QString KXCoreStackLayer::displayName() const
{
    return name();
}

KXCoreStackMaskGroup* KXCoreStackLayer::layerMask2() const
{
    const KXCoreStackBundle* bundle = layerBundle();
    return bundle ? bundle->mask() : nullptr;
}

int KXCoreStackLayer::invalidateAll()
{
    if (cachedItem())
        cachedItem()->reset();
    if (mImageStackCtrlr)
        mImageStackCtrlr->invalidateAll();
    if (mLayerStackCtrlr)
        mLayerStackCtrlr->invalidateAll();
    return kKXNoError;
}

void KXCoreStackLayer::invalidateOnLayerTransform()
{
    if (mImageStackCtrlr)
        mImageStackCtrlr->invalidateOnLayerTransform();
    if (mLayerStackCtrlr)
        mLayerStackCtrlr->invalidateOnLayerTransform();
}

// Called after changes of origin, transform or layer properties, since mapped points depend on
// where the layer lies.
void KXCoreStackLayer::resetMapPoint()
{
    if (mLayerStackCtrlr)
        mLayerStackCtrlr->resetMapPoint();
    if (mImageStackCtrlr)
        mImageStackCtrlr->resetMapPoint();
}

// Pastes `call` once per existing controller, image stack first, so an argument with side effects
// would be evaluated twice. The `do`/`while` makes the expansion a single statement, and the macro
// is undefined again after its last use.
#define KX_LAYER_TO_BOTH(call)                                                                                         \
    do {                                                                                                               \
        if (mImageStackCtrlr)                                                                                          \
            mImageStackCtrlr->call;                                                                                    \
        if (mLayerStackCtrlr)                                                                                          \
            mLayerStackCtrlr->call;                                                                                    \
    } while (false)

void KXCoreStackLayer::setBroadcaster(KXCoreStackBroadcaster* broadcaster)
{
    KX_LAYER_TO_BOTH(setBroadcaster(broadcaster));
}

void KXCoreStackLayer::setCachePixels(bool cache)
{
    KX_LAYER_TO_BOTH(setCachePixels(cache));
}

void KXCoreStackLayer::setEdit(bool edit)
{
    KX_LAYER_TO_BOTH(setEdit(edit));
}

void KXCoreStackLayer::setMaxCPUs(int count)
{
    KX_LAYER_TO_BOTH(setMaxCPUs(count));
}

void KXCoreStackLayer::setUseGPU(bool use)
{
    KX_LAYER_TO_BOTH(setPreferGPU(use));
}

void KXCoreStackLayer::unloadCachedPixels()
{
    KX_LAYER_TO_BOTH(unloadCachedPixels());
}

#undef KX_LAYER_TO_BOTH

void KXCoreStackLayer::setDisableNoiseAndSharpen(bool disable)
{
    if (mImageStackCtrlr)
        mImageStackCtrlr->setDisableNoiseAndSharpen(disable);
}

// The layer stack follows what the image stack reports after the call, not what was asked for. If
// `use` is true but the image stack still answers false, the layer stack is given false too.
// Without an image stack it gets `use` itself.
void KXCoreStackLayer::setUseBasePixelTextures(bool use)
{
    if (mImageStackCtrlr)
        mImageStackCtrlr->setUseBasePixelTextures(use);
    if (mLayerStackCtrlr)
        mLayerStackCtrlr->setUseBasePixelTextures(mImageStackCtrlr ? mImageStackCtrlr->useBasePixelTextures() : use);
}

int KXCoreStackLayer::updateCachedGroup(KXCoreStackCachedItemGroup& group)
{
    if (mImageStackCtrlr)
        if (const int status = mImageStackCtrlr->updateCachedGroup(group); status != kKXNoError)
            return KX_LOGGED(status);
    if (mLayerStackCtrlr)
        if (const int status = mLayerStackCtrlr->updateCachedGroup(group); status != kKXNoError)
            return KX_LOGGED(status);
    return kKXNoError;
}

void KXCoreStackLayer::shouldFlatten(KXCoreStackFlattenInfo& info)
{
    if (mLayerStackCtrlr)
        mLayerStackCtrlr->shouldFlatten(info);
    if (mImageStackCtrlr)
        mImageStackCtrlr->shouldFlatten(info);
}

_KXRectF KXCoreStackLayer::filteredImageRectAt100() const
{
    return mImageStackCtrlr ? mImageStackCtrlr->filteredImageRectAt100() : _KXRectF {};
}

// Before pixels are loaded the size comes from the settings, placed at the origin: a settings size
// of 4000 by 3000 gives {0, 0, 4000, 3000}. Layout and cropping thus have a rectangle to work with
// early on.
_KXRectF KXCoreStackLayer::origImageRectAt100() const
{
    if (!mImageStackCtrlr)
        return {};
    if (mImageStackCtrlr->hasPixels())
        return mImageStackCtrlr->origImageRectAt100();
    const _KXSize size = mImageStackCtrlr->settingsDimension();
    return {0, 0, float(size.width), float(size.height)};
}

bool KXCoreStackLayer::imageLoaded() const
{
    return mImageStackCtrlr && mImageStackCtrlr->imageLoaded();
}

// The layer is identified by its image stack. The layer stack has an ID of its own, which only
// `createDescription` prints.
QString KXCoreStackLayer::modelID() const
{
    return mImageStackCtrlr ? mImageStackCtrlr->modelID() : QString();
}

uint64_t KXCoreStackLayer::calcUncompressedSize() const
{
    return mImageStackCtrlr ? mImageStackCtrlr->calcUncompressedSize() : 0;
}

// Lines that need the image stack are left out when there is none, while the rectangle and the
// origin are then printed as zeros.
void KXCoreStackLayer::createDescription(QTextStream& out) const
{
    out << QStringLiteral("Name: %1\n").arg(name());
    if (mImageStackCtrlr) {
        out << QStringLiteral("Orientation: %1\n").arg(int(mImageStackCtrlr->orientation()));
        out << QStringLiteral("Original Orientation: %1\n").arg(int(mImageStackCtrlr->originalOrientation()));
    }
    const _KXRectF rect = origImageRectAt100();
    out << QStringLiteral("OrigImageRect100: %1 %2 %3 %4\n").arg(rect.x).arg(rect.y).arg(rect.width).arg(rect.height);
    if (mImageStackCtrlr) {
        const _KXSize size = mImageStackCtrlr->settingsDimension();
        out << QStringLiteral("Dimensions: (width: %1 height: %2)\n").arg(size.width).arg(size.height);
    }
    const _KXPointF at = origin();
    out << QStringLiteral("Origin: (left: %1 top: %2)\n").arg(at.x).arg(at.y);
    if (mLayerStackCtrlr) {
        out << QStringLiteral("Layer Stack modelID: %1\n").arg(mLayerStackCtrlr->modelID());
        mLayerStackCtrlr->createDescription(out);
    }
    if (mImageStackCtrlr) {
        out << QStringLiteral("Image Stack modelID: %1\n").arg(mImageStackCtrlr->modelID());
        mImageStackCtrlr->createDescription(out);
    }
}

// Runs the image stack only if the cache entry for this render ID has no effect image yet, then
// lets the layer bundle combine the result with `input`. So a change of the image must invalidate
// the entry, or the old picture is composed again.
int KXCoreStackLayer::createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, bool first,
                                  KXCoreImage*& output)
{
    output = nullptr;
    KX_REQUIRE(mImageStackCtrlr, kKXErrNoObject);
    KXCoreStackBundleLayer* bundle = bundleLayer();
    KX_REQUIRE(bundle, kKXErrNoObject);
    KXCoreStackCacheEntry* entry = stackCache()->makeEntry(params.renderID());
    KXSharedPtrCpp<KXCoreImage> image = KXRetain(entry->effectImage());
    if (!image) {
        int status = kKXNoError;
        // Another layer than the target shows its whole stack where the original is asked for.
        if (params.imageType() == QLatin1String("original_image") && !isTarget()) {
            // A copy is altered, so the caller's `params` still say "original_image" when they
            // reach the layer bundle below.
            KXCoreStackCreateImageParams full = params;
            full.setImageType(QStringLiteral("full_stack"));
            status = mImageStackCtrlr->createImage(full, image.outRef());
        } else {
            status = mImageStackCtrlr->createImage(params, image.outRef());
        }
        if (status != kKXNoError)
            return KX_LOGGED(status);
    }
    if (const int status = bundle->createImageLayer(params, image, input, first, output); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

// The layer alone, without any image beneath it: rendered by the image stack, cropped to the
// original image rectangle at the requested scale, then placed by the layer bundle.
int KXCoreStackLayer::createLayerImage(KXCoreStackCreateImageParams& params, KXCoreImage*& output)
{
    output = nullptr;
    KX_REQUIRE(mImageStackCtrlr, kKXErrNoObject);
    KXSharedPtrCpp<KXCoreImage> image;
    if (const int status = mImageStackCtrlr->createImage(params, image.outRef()); status != kKXNoError)
        return KX_LOGGED(status);
    auto crop = KXMakeShared<KXCoreFilterCrop>();
    crop->setScaleFactor(params.completeScaleFactor());
    crop->setCropRect(origImageRectAt100());
    crop->setInputImage(image);
    const KXSharedPtrCpp<KXCoreImage> cropped = crop->outputImage();
    return createImageWithTransform(params, cropped, output);
}

int KXCoreStackLayer::createLayerMaskImage(KXCoreStackCreateImageParams& params, KXCoreImage*& output)
{
    output = nullptr;
    KXCoreStackMaskGroup* mask = layerMask2();
    KX_REQUIRE(mask && mImageStackCtrlr, kKXErrBadData);
    KXSharedPtrCpp<KXCoreImage> image;
    if (const int status = mask->createImage(params, image.outRef()); status != kKXNoError)
        return KX_LOGGED(status);
    auto crop = KXMakeShared<KXCoreFilterCrop>();
    crop->setCropRect(origImageRectAt100());
    crop->setInputImage(image);
    const KXSharedPtrCpp<KXCoreImage> cropped = crop->outputImage();
    return createImageWithTransform(params, cropped, output);
}

// Renders whichever stack is the target and places the result without cropping it. The image stack
// is still needed, even if the layer stack is the target, because `createImageWithTransform`
// insists on it.
int KXCoreStackLayer::createTargetGrayImage(KXCoreStackCreateImageParams& params, KXCoreImage*& output)
{
    output = nullptr;
    KX_REQUIRE(mTargetStackCtrlr, kKXErrBadData);
    KXSharedPtrCpp<KXCoreImage> image;
    if (const int status = mTargetStackCtrlr->createImage(params, image.outRef()); status != kKXNoError)
        return KX_LOGGED(status);
    return createImageWithTransform(params, image, output);
}

// Turns the layer bundle and the image stack together. The parameters are taken from the image
// stack before it rotates, so the bundle gets values that describe the step from the old state.
int KXCoreStackLayer::rotate(KXMetaDataOrientation orientation, bool flagA, bool flagB, KXCoreStackChangeMsg* msg)
{
    KX_REQUIRE(mImageStackCtrlr, kKXErrNoObject);
    KXCoreRotateParams params;
    if (const int status = mImageStackCtrlr->fillRotateParams(orientation, params); status != kKXNoError)
        return KX_LOGGED(status);
    if (KXCoreStackBundle* bundle = layerBundle())
        if (const int status = bundle->rotate(params); status != kKXNoError)
            return KX_LOGGED(status);
    if (const int status = mImageStackCtrlr->rotate(orientation, flagA, flagB, msg); status != kKXNoError)
        return KX_LOGGED(status);
    // `msg` is optional. If given, it also records the layer bundle as modified, filed under the
    // class ID of the bundle's parent or an empty string if it has none.
    if (msg)
        if (KXCoreStackBundle* bundle = layerBundle())
            if (const int status = msg->addChange(kKXCoreStackChangeModify,
                                                  bundle->parent() ? bundle->parent()->classID() : QString(), bundle);
                status != kKXNoError)
                return KX_LOGGED(status);
    return kKXNoError;
}

// Adds this layer to `doc` with its rendered pixels, settings and mask. Failures before the layer
// is added are returned; once it is in the document, trouble with the mask is only logged and the
// layer stays without one.
int KXCoreStackLayer::saveToDoc(bool flag, __KXDoc* doc)
{
    KX_REQUIRE(doc && mImageStackCtrlr, kKXErrNoObject);
    KXSharedPtrCpp<KXCorePixelPair> chroma;
    if (const int status = mImageStackCtrlr->createCleanChromaPixels(flag, chroma.outRef()); status != kKXNoError)
        return KX_LOGGED(status);
    KX_REQUIRE(chroma, kKXErrFailed);
    // The pixels may exist only on the GPU, so they must be downloaded before `cpuPixels` is read.
    if (const int status = chroma->downloadPixels(); status != kKXNoError)
        return KX_LOGGED(status);
    __KXImage* pixels = chroma->cpuPixels();
    KX_REQUIRE(pixels, kKXErrFailed);
    const CFStringPtr layerName = KXQtStringUtils::createCFStringSharedFromQString(name());
    // The pixels lie at the origin of their own stack; the layer stack holds where the layer lies on the canvas.
    _KXRect bounds = chroma->bounds();
    const _KXPointF place = origin();
    // Rounds to the nearest pixel, with halves going away from zero: an origin of 10.6 moves the
    // bounds by 11, and one of -2.5 by -3. A plain cast would pull both towards zero.
    bounds.x += int(std::lround(place.x));
    bounds.y += int(std::lround(place.y));
    __KXLayer* layer = KXDocAddLayerParams(doc, layerName.get(), bounds, KXImageGetTransparency(pixels) != 0);
    KX_REQUIRE(layer, kKXErrMemory);
    KXLayerSetImage(layer, pixels);
    KXLayerSetLinearImageInfo(layer, mImageStackCtrlr->linearImageInfo());
    KXLayerSetCFAImageInfo(layer, mImageStackCtrlr->cfaImageInfo());
    KXLayerSetRawData(layer, mImageStackCtrlr->rawData());
    KXLayerSetVisible(layer, enabled());
    KXLayerSetBlend(layer, uint32_t(blendMode()));
    // Maps 0 to 1 onto 0 to 255 and cuts off the fraction, so 0.5 gives 127 and 1.0 gives 255.
    KXLayerSetOpacity(layer, int(opacity() * 255));
    KXLayerSetContent(layer, mContent);
    KXLayerSetFillColor(layer, {mFillColor.red(), mFillColor.green(), mFillColor.blue(), mFillColor.alpha()});
    // The mask's pixels come from the last bundle of the group. With no mask, no bundle or no
    // pixels, the layer is simply saved unmasked.
    if (KXCoreStackMaskGroup* mask = layerMask2())
        if (KXCorePixelPair* maskPixels = mask->lastBundle() ? mask->lastBundle()->pixels() : nullptr) {
            if (const int status = maskPixels->downloadPixels(); status != kKXNoError) {
                KX_LOGGED(status);
                return kKXNoError;
            }
            KXImagePtr maskImage;
            if (const int status = KXImageCreateMaskImageFromImage(maskPixels->cpuPixels(), maskImage.out());
                status != kKXNoError) {
                KX_LOGGED(status);
                return kKXNoError;
            }
            // Uses the bounds already moved by the layer's origin, so the mask lies exactly over
            // the layer on the canvas.
            KXMaskPtr docMask = KXMaskCreate(bounds, KXImageGetDepth(maskImage));
            if (!docMask) {
                KX_LOGGED(kKXErrMemory);
                return kKXNoError;
            }
            KXMaskSetImage(docMask, maskImage);
            KXMaskSetMaskType(docMask, KXMaskType(1));
            KXLayerAddMask(layer, docMask);
        }
    return kKXNoError;
}

bool KXCoreStackLayer::allowsTransparency() const
{
    return bundleLayer() && mLayerStackCtrlr->allowsTransparency();
}

bool KXCoreStackLayer::isTransformed() const
{
    return bundleLayer() && mLayerStackCtrlr->isTransformed();
}

KXBlendMode KXCoreStackLayer::blendMode() const
{
    return bundleLayer() ? mLayerStackCtrlr->blendMode() : kKXBlendModeNormal;
}

void KXCoreStackLayer::setBlendMode(KXBlendMode mode)
{
    if (bundleLayer())
        mLayerStackCtrlr->setBlendMode(mode);
}

// Without a layer bundle the layer counts as fully opaque, just as `blendMode` falls back to
// normal.
float KXCoreStackLayer::opacity() const
{
    return bundleLayer() ? mLayerStackCtrlr->opacity() : 1.0f;
}

void KXCoreStackLayer::setOpacity(float opacity)
{
    if (bundleLayer())
        mLayerStackCtrlr->setOpacity(opacity);
}

_KXPointF KXCoreStackLayer::origin() const
{
    return bundleLayer() ? mLayerStackCtrlr->origin() : _KXPointF {};
}

KXOrientation KXCoreStackLayer::transform() const
{
    return bundleLayer() ? mLayerStackCtrlr->transform() : KXOrientation {};
}

// The map points are reset after the transform is stored, so that they are worked out again from
// the new value.
void KXCoreStackLayer::setTransform(const KXOrientation& transform)
{
    if (bundleLayer())
        mLayerStackCtrlr->setTransform(transform);
    resetMapPoint();
}

// Falls back to the identity matrix, which is what a default `QMatrix4x4` is, so callers can
// multiply by the result without testing for a bundle.
QMatrix4x4 KXCoreStackLayer::createTransformMatrix(float scale, bool withRotation, bool keepMirroring) const
{
    return bundleLayer() ? mLayerStackCtrlr->createTransformMatrix(scale, withRotation, keepMirroring) : QMatrix4x4();
}

bool KXCoreStackLayer::settingsExpanded() const
{
    const KXCoreStackBundleLayer* bundle = bundleLayer();
    return bundle && bundle->settingsExpanded();
}

void KXCoreStackLayer::setSettingsExpanded(bool expanded)
{
    if (KXCoreStackBundleLayer* bundle = bundleLayer())
        bundle->setSettingsExpanded(expanded);
}

// Asks the layer stack, whereas `origImageRectAt100` asks the image stack; the two are not
// interchangeable.
_KXRectF KXCoreStackLayer::origBoundsAt100() const
{
    return mLayerStackCtrlr ? mLayerStackCtrlr->origImageRectAt100() : _KXRectF {};
}

void KXCoreStackLayer::setLayerMask2(KXCoreStackMaskGroup* mask)
{
    if (KXCoreStackBundle* bundle = layerBundle())
        bundle->setMask(mask);
}

// A null mask is passed on as null pixels, which clears the bundle's base mask pixels.
void KXCoreStackLayer::setLayerMask(__KXMask* mask)
{
    setLayerMaskPixels(mask ? KXMaskGetImage(mask) : nullptr);
}

void KXCoreStackLayer::setLayerMaskPixels(__KXImage* pixels)
{
    KXCoreStackBundle* bundle = layerBundle();
    if (!bundle)
        return;
    // The pixel pair is held by a temporary that ends with this statement, so the bundle must
    // retain it during the call.
    bundle->setBaseMaskPixels(pixels ? KXMakeShared<KXCorePixelPair>(pixels, nullptr).get() : nullptr);
}
