/*
 * Renders a bundle and keeps the results per render ID. `createImage` takes the input through the
 * enabled items, then the blending options, then the mask, and stores the brush and the effect
 * separately in the cache entry so that one can be dropped without the other. The invalidation
 * methods clear these entries, and `invalidate` also reaches neighbouring bundles and the parent.
 * Snapshot references decide when a bundle outside a stack gives up its cached pixels.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleIterator.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterModulate.h"

// The image road of a bundle, its render cache and its invalidation.

namespace {

/// Sets a flag of the request for as long as it lives, then puts the earlier value back.
class DisabledColorCorrection {
public:
    explicit DisabledColorCorrection(KXCoreStackCreateImageParams& params)
        : mParams(params)
        , mEarlier(params.disableColorCorrection())
    {
        params.setDisableColorCorrection(true);
    }
    ~DisabledColorCorrection() { mParams.setDisableColorCorrection(mEarlier); }

private:
    // A reference, so the request has to outlive the guard.
    KXCoreStackCreateImageParams& mParams;
    bool mEarlier;
};

} // namespace

int KXCoreStackBundle::createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out)
{
    out = nullptr;
    KX_REQUIRE(input, kKXErrBadParam);
    KXCoreStackCacheEntry* const entry = stackCache()->makeEntry(params.renderID());
    // A disabled bundle hands its input on, with a reference for the caller. The input is also
    // stored as the effect, so the effect has to be invalidated when the bundle is switched on
    // again; `reloadBaseInfo` does this right after setting the flag.
    if (!enabled()) {
        entry->reset(nullptr);
        entry->setOutputImage(input);
        entry->setEffectImage(input);
        out = KXRetain(input).detach();
        return kKXNoError;
    }

    KXSharedPtrCpp<KXCoreImage> brush;
    if (mMask && mMask->enabled()) {
        // The guard ends with this block: the mask is drawn without colour correction, while the
        // filters below see the caller's setting again.
        const DisabledColorCorrection disabled(params);
        KX_TRY(createBrushImage(params, entry, brush.outRef()));
    }

    // The cached effect is the filters' output before blending and masking. A change to either of
    // those therefore doesn't run the filters again.
    KXSharedPtrCpp<KXCoreImage> effect = KXRetain(entry->effectImage());
    if (!effect) {
        KX_TRY(createFiltersImage(params, input, effect.outRef()));
        entry->setEffectImage(effect);
    }

    if (mBlendingOptions && mBlendingOptions->enabled()) {
        // The filter is used without a check, which is why the loaders install a blending item
        // only after it has loaded.
        KXCoreFilter* const blending = mBlendingOptions->filter();
        blending->setInputImageAtIndex(0, effect);
        blending->setInputImageAtIndex(1, input);
        effect = blending->outputImage();
    }

    KXSharedPtrCpp<KXCoreImage> result = effect;
    // Mixes the input and the effect by the brush. When `applyBrush()` is false the effect goes
    // out unmasked, though the brush has been made and cached all the same.
    if (brush && applyBrush()) {
        const KXSharedPtrCpp<KXCoreFilterModulate> modulate = KXMakeShared<KXCoreFilterModulate>();
        modulate->setInputImage(input);
        modulate->setInputImage2(effect);
        modulate->setInputMaskImage(brush);
        modulate->setScaleFactor(params.completeScaleFactor());
        result = modulate->outputImage();
    }
    entry->setOutputImage(result);
    out = result.detach();
    return kKXNoError;
}

// Chains the enabled items, each fed by the one before. With items A on, B off and C on, A gets
// the input and C gets A's output.
int KXCoreStackBundle::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out)
{
    out = nullptr;
    KX_TRY(prepareToCreateImage(params));
    KX_REQUIRE(input, kKXErrBadParam);
    KXSharedPtrCpp<KXCoreImage> current;
    bool anyEnabled = false;
    for (int i = 0; i < childCount(); ++i) {
        KXCoreStackItem* const item = stackItemAtIndex(i);
        if (!item || !item->enabled())
            continue;
        anyEnabled = true;
        KXCoreFilter* const filter = item->filter();
        filter->setInputImage(current ? current.get() : input);
        filter->setScaleFactor(params.completeScaleFactor());
        current = filter->outputImage();
    }
    // Tested by the flag and not by a null `current`: with no item enabled the input is returned,
    // but a null result from the last enabled filter stays null.
    if (!anyEnabled)
        current = KXRetain(input);
    out = current.detach();
    return kKXNoError;
}

// Gives the mask as the render needs it, from the entry if it is there. A bundle without a mask
// succeeds with a null image.
int KXCoreStackBundle::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry,
                                        KXCoreImage*& out)
{
    out = nullptr;
    if (!mMask)
        return kKXNoError;
    if (entry && entry->brushImage()) {
        out = KXRetain(entry->brushImage()).detach();
        return kKXNoError;
    }
    // The mask lies in the stack's geometry; only the controller knows the render's.
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KX_REQUIRE(ctrlr, kKXErrNoObject);
    KXSharedPtrCpp<KXCoreImage> maskImage;
    KX_TRY(mMask->createImage(params, maskImage.outRef()));
    KXSharedPtrCpp<KXCoreImage> brush;
    KX_TRY(ctrlr->createImageWithTransform(params, maskImage, brush.outRef()));
    if (entry)
        entry->setBrushImage(brush);
    out = brush.detach();
    return kKXNoError;
}

// The mask in the stack's own geometry, without the controller's transform and without the entry's
// brush cache. Here a missing mask is an error.
int KXCoreStackBundle::createMaskImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out)
{
    out = nullptr;
    KX_REQUIRE(mMask, kKXErrNoObject);
    KX_TRY(mMask->createImage(params, out));
    return kKXNoError;
}

void KXCoreStackBundle::invalidateImpl(InvalType type)
{
    switch (type) {
    case kInvalEffectImage: stackCache()->resetEffectImage(); break;
    case kInvalBrushImage: stackCache()->resetBrushImage(); break;
    case kInvalEntireImage: stackCache()->reset(); break;
    }
}

// This bundle loses what `self` names, and the bundles reached by `previous()` lose what `above`
// names. If the iterator can't start, the parent is still told.
void KXCoreStackBundle::invalidate(InvalType self, InvalType above)
{
    invalidateImpl(self);
    KXCoreStackBundleIterator iterator;
    if (iterator.initializeFromBundle(this) == kKXNoError) {
        while (KXCoreStackBundle* const bundle = iterator.previous())
            bundle->invalidateImpl(above);
    }
    if (parent())
        parent()->childChanged(this, nullptr);
}

// Stays within this bundle and its mask: neither other bundles nor the parent hear of it.
void KXCoreStackBundle::invalidateEntireImageNoAbove()
{
    stackCache()->reset();
    if (mMask)
        mMask->invalidate();
}

void KXCoreStackBundle::invalidateKey(const QString& key)
{
    stackCache()->resetKey(key);
    if (mMask)
        mMask->invalidateKey(key);
}

void KXCoreStackBundle::purgeSnapShotResources()
{
    stackCache()->reset();
    if (mMask)
        mMask->unloadCachedPixels();
}

// Only a bundle without a parent is purged; one still in a stack keeps its cache for rendering.
void KXCoreStackBundle::addSnapShotReference()
{
    ++mSnapShotReferences;
    if (mSnapShotReferences >= 1 && !parent())
        purgeSnapShotResources();
}

// Stops at zero, so an extra call can't make the count negative.
void KXCoreStackBundle::removeSnapShotReference()
{
    if (mSnapShotReferences > 0)
        --mSnapShotReferences;
}

// Covers a bundle that was still in a stack when the reference was added and has lost its parent
// since.
void KXCoreStackBundle::purgeSnapShotResourcesIfNeeded()
{
    if (mSnapShotReferences > 0 && !parent())
        purgeSnapShotResources();
}

int KXCoreStackBundle::addCachedItems(KXCoreStackCachedItemGroup& items) const
{
    if (cachedItem())
        items.add(cachedItem());
    if (mMask)
        mMask->addCachedItems(items);
    return kKXNoError;
}
