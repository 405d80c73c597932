/*
 * Answers requests for the segment map from the first source that has it: the held mask, then the
 * stack model's compressed copy, then the quick-mask manager, whose result is stored in both of
 * the earlier places. Clearing runs the other way and empties held mask, model and manager, so a
 * rebuild clears first and then asks again. Bundles that depend on the map are reached by a walk
 * from the last bundle backwards, which also answers whether the map or the segment-anything data
 * is in use. The original pixels for mask refinement are kept per kind beside the map and dropped
 * whenever it is cleared or its bundles are rebuilt.
 */
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleIterator.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMaskMgr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Platform/Core/KXErrors.h"

#include <QMutexLocker>

// The segment map of a layer stack: held by the controller, kept compressed in the stack model so that it travels
// with the settings, and made by the quick-mask manager when neither has it. The held mask and the model's compressed
// map are only touched under the controller's own lock, whichever thread asks.

namespace {

/// Locks the caller's recursive mutex, when one is given, for the scope.
class OptionalLock {
public:
    // A null mutex turns both the lock and the unlock into no-ops.
    explicit OptionalLock(QRecursiveMutex* mutex)
        : mMutex(mutex)
    {
        if (mMutex)
            mMutex->lock();
    }
    ~OptionalLock()
    {
        if (mMutex)
            mMutex->unlock();
    }
    // A copy would unlock the same mutex a second time.
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    QRecursiveMutex* mMutex;
};

} // namespace

// Making and clearing must go through the same key, or the clear would miss the manager's entry.
// The explore GUID wins; the model ID serves only when that GUID is empty.
QString PCStackCtrlr::aiQuickMaskKey()
{
    const QString guid = exploreGuid();
    return guid.isEmpty() ? KXAIQuickMaskMgr::createModelIDKey(modelID()) : guid;
}

int PCStackCtrlr::makeAIQuickMask(__KXProgress* progress, KXAIQuickMask*& mask)
{
    return makeAIQuickMaskThreadSafe(progress, nullptr, nullptr, mask);
}

// On success the mask carries a reference that the caller must release; on failure it stays null.
int PCStackCtrlr::makeAIQuickMaskThreadSafe(__KXProgress* progress, KXCoreImage* optimalImage, QRecursiveMutex* mutex,
                                            KXAIQuickMask*& mask)
{
    mask = nullptr;
    // The caller's mutex is taken before the controller's own and, being declared first, released
    // after it. Code that takes both elsewhere must keep this order to avoid a deadlock.
    const OptionalLock callerLock(mutex);
    const QMutexLocker lock(&mAIMutex);
    if (mAIQuickMask) {
        mask = KXRetain(mAIQuickMask.get()).detach();
        return kKXNoError;
    }
    if (CFDataRef compressed = stackModel()->compressedSegmentMap()) {
        const auto loaded = KXMakeShared<KXAIQuickMask>();
        // The mask is held only after decompression succeeds, so a failure leaves no half-loaded
        // mask behind for the next call.
        KX_TRY(loaded->initializeFromCompressedData(compressed));
        mAIQuickMask = loaded;
        mask = KXRetain(loaded.get()).detach();
        return kKXNoError;
    }
    KXAIQuickMaskCreateParams params;
    params.setKey(aiQuickMaskKey());
    params.setProgress(progress);
    if (optimalImage)
        params.setOptimalImage(optimalImage);
    // With content-aware fill in the stack, the manager is told not to add the mask to its recents
    // or save it.
    params.setAddToRecentsAndSave(!hasContentAwareFill());
    params.setCreateOptimalImageCB(
        [this](KXCoreImage*& image) { return KXAIQuickMask::createOptimalImage(this, image); });
    params.setText(supportsLayerText());
    params.setInferencePriorityBias(inferencePriorityBias());
    KXAIQuickMask* raw = nullptr;
    const int status = KXAIQuickMaskMgr::sharedInstance()->aiQuickMaskCopy(params, raw);
    // Adopted before the status is looked at, so that a mask handed out along with an error is
    // still released.
    const KXSharedPtrCpp<KXAIQuickMask> made = KXAdopt(raw);
    // Cancelling is an ordinary outcome and goes back unlogged.
    if (status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    const __CFData* compressedMap = nullptr;
    // Compression comes before either store is written: if it fails, neither the model nor the
    // controller keeps the new mask.
    KX_TRY(made->createCompressedData(compressedMap));
    const KXSharedPtrC<CFDataRef> heldMap = KXSharedPtrC<CFDataRef>::adopt(compressedMap);
    stackModel()->setCompresedSegmentMap(heldMap.get());
    mAIQuickMask = made;
    mask = KXRetain(made.get()).detach();
    return kKXNoError;
}

void PCStackCtrlr::setAIQuickMask(KXAIQuickMask* mask)
{
    const QMutexLocker lock(&mAIMutex);
    mAIQuickMask = KXRetain(mask);
}

bool PCStackCtrlr::hasAIQuickMask()
{
    const QMutexLocker lock(&mAIMutex);
    return mAIQuickMask || stackModel()->compressedSegmentMap();
}

int PCStackCtrlr::clearAIQuickMask()
{
    {
        // The block ends the lock before the manager is called and the cached pixels are unloaded;
        // only the two guarded stores need it.
        const QMutexLocker lock(&mAIMutex);
        mAIQuickMask.reset();
        stackModel()->setCompresedSegmentMap(nullptr);
    }
    KX_TRY(KXAIQuickMaskMgr::sharedInstance()->clearQuickMask(aiQuickMaskKey()));
    mRefineMaskOriginalPixels.clear();
    unloadCachedPixels();
    return kKXNoError;
}

int PCStackCtrlr::rebuildAIQuickMask()
{
    // Without the clear, the make below would just return the held mask or the model's old map.
    KX_TRY(clearAIQuickMask());
    KXAIQuickMask* raw = nullptr;
    const int status = makeAIQuickMask(nullptr, raw);
    // Only the extra reference from the call is dropped here; the controller keeps its own.
    const KXSharedPtrCpp<KXAIQuickMask> made = KXAdopt(raw);
    KX_TRY(status);
    KX_TRY(rebuildAIQuickMaskBundles(nullptr));
    return kKXNoError;
}

int PCStackCtrlr::walkBundlesFromLast(const std::function<int(KXCoreStackBundle*)>& visit)
{
    KXCoreStackBundle* last = stackModel()->lastBundle();
    if (!last)
        return kKXNoError;
    KXCoreStackBundleIterator iterator;
    KX_TRY(iterator.initializeFromBundle(last));
    // The iterator starts at the last bundle and previous() moves off it, so that one is visited
    // by hand. With bundles A, B, C the order is C, B, A, and the first failing visit ends the
    // walk.
    KX_TRY(visit(last));
    while (KXCoreStackBundle* bundle = iterator.previous())
        KX_TRY(visit(bundle));
    return kKXNoError;
}

int PCStackCtrlr::rebuildAIQuickMaskBundles(KXCoreStackChangeMsg* message)
{
    mRefineMaskOriginalPixels.clear();
    return walkBundlesFromLast([message](KXCoreStackBundle* bundle) {
        if (!bundle->usesAIQuickMask())
            return int(kKXNoError);
        KX_TRY(bundle->rebuildAIQuickMask());
        if (message) {
            KX_TRY(message->addChange(kKXCoreStackChangeModify, bundle->parent()->classID(), bundle));
        }
        return int(kKXNoError);
    });
}

bool PCStackCtrlr::usesAIQuickMask()
{
    bool uses = false;
    (void)walkBundlesFromLast([&uses](KXCoreStackBundle* bundle) {
        // The walk has no early stop without an error, so it runs on after a hit, but the short
        // circuit asks no further bundle.
        uses = uses || bundle->usesAIQuickMask();
        return int(kKXNoError);
    });
    return uses;
}

bool PCStackCtrlr::usesSegmentAnything()
{
    bool uses = false;
    (void)walkBundlesFromLast([&uses](KXCoreStackBundle* bundle) {
        uses = uses || bundle->usesSegmentAnything();
        return int(kKXNoError);
    });
    return uses;
}

// Both parts are cleared independently: a failure of the first does not keep the second from
// running.
void PCStackCtrlr::clearAISegmentation()
{
    (void)KX_LOGGED(clearAIQuickMask());
    (void)clearSegmentAnything();
}

__KXImage* PCStackCtrlr::refineMaskOriginalImagePixels(int kind) const
{
    const auto found = mRefineMaskOriginalPixels.find(kind);
    return found == mRefineMaskOriginalPixels.end() ? nullptr : found->second.get();
}

void PCStackCtrlr::setRefineMaskOriginalImagePixels(int kind, __KXImage* pixels)
{
    // Null pixels remove the entry for the kind, so the getter returns null for it again.
    if (pixels)
        mRefineMaskOriginalPixels[kind] = KXRetainC(pixels);
    else
        mRefineMaskOriginalPixels.erase(kind);
}
