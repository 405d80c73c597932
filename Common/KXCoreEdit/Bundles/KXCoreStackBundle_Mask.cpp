/*
 * Manages the bundle's mask group, which may not exist yet. Edits that need one, such as inverting
 * or adding a line mask, go through `makeMask`, while queries give a neutral answer when there is
 * none. Changes such as `setMaskEnabled` end by invalidating the brush, because `createImage`
 * would otherwise go on using the cached one. Strokes and gradient edits leave copies of the group
 * in `mStrokeBefore` and `mStrokeAfter`.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"

// The bundle's side of its mask group: making sure there is one, and the host's whole-mask edits.

int KXCoreStackBundle::makeMask(KXCoreStackMaskGroup*& mask)
{
    mask = nullptr;
    if (mMask) {
        // A group that exists is kept; it is only asked to have its base bundle.
        KX_TRY(mMask->makeBaseGroupBundle(initialMaskType()));
    } else {
        // Built in a local first, so a failure leaves the bundle without a mask and not with half
        // of one.
        KXSharedPtrCpp<KXCoreStackMaskGroup> made;
        KX_TRY(KXCoreStackMaskGroup::createMaskGroup(initialMaskType(), made.outRef()));
        mMask = made;
        mMask->setParent(this);
    }
    // Borrowed: no reference is added, and the pointer is good only as long as `mMask` holds this
    // group.
    mask = mMask;
    return kKXNoError;
}

// Takes the given group itself, not a copy, so it mustn't go on serving another bundle;
// `pasteMask` copies first for that reason. Null removes the mask.
int KXCoreStackBundle::reloadMask(KXCoreStackMaskGroup* mask)
{
    mMask = KXRetain(mask);
    if (mMask) {
        mMask->setParent(this);
        invalidateBrushImage();
        mMask->setParent(this);
        IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
        // The group follows the controller's choice of textures; without a controller they are
        // off.
        mMask->setUseTextures(ctrlr && ctrlr->useBasePixelTextures());
    } else {
        invalidateBrushImage();
    }
    invalidateBrushImage();
    return kKXNoError;
}

int KXCoreStackBundle::resetMask(IKXCoreStackCtrlr*)
{
    if (!mMask)
        return kKXNoError;
    // Set first, so that `reset()` already runs with this bundle's initial type.
    mMask->setDefaultMaskType(initialMaskType());
    KX_TRY(mMask->reset());
    invalidateBrushImage();
    return kKXNoError;
}

// Without a mask this succeeds and leaves `mask` as the caller passed it, so the caller should set
// it to null beforehand.
int KXCoreStackBundle::copyMask(KXCoreStackMaskGroup*& mask)
{
    if (mMask)
        KX_TRY(mMask->createCopy(mask));
    return kKXNoError;
}

// The copy gets this bundle as its parent, and later edits here don't reach the source.
int KXCoreStackBundle::pasteMask(KXCoreStackMaskGroup* mask)
{
    KX_REQUIRE(mask, kKXErrBadParam);
    KXSharedPtrCpp<KXCoreStackMaskGroup> copy;
    KX_TRY(mask->createCopy(copy.outRef()));
    KX_TRY(reloadMask(copy));
    return kKXNoError;
}

// Only the group's invert flag is toggled. A bundle without a mask gets its initial one first, so
// there is something to invert.
int KXCoreStackBundle::invertMask()
{
    KXCoreStackMaskGroup* group = nullptr;
    KX_TRY(makeMask(group));
    group->toggleInvert();
    return kKXNoError;
}

int KXCoreStackBundle::setMaskEnabled(bool enabled)
{
    KXCoreStackMaskGroup* group = nullptr;
    KX_TRY(makeMask(group));
    group->setEnabled(enabled);
    invalidateBrushImage();
    return kKXNoError;
}

// A missing mask counts as enabled, so the answer doesn't mean that a mask exists.
bool KXCoreStackBundle::maskEnabled() const
{
    return !mMask || mMask->enabled();
}

// The base as it appears once the inversion is counted in: white with the invert flag set reads as
// black, and black as white. Other types have no opposite and are returned unchanged.
KXCoreStackDefaultMaskType KXCoreStackBundle::defaultMaskTypeWithInvert()
{
    if (!mMask)
        return initialMaskType();
    const KXCoreStackDefaultMaskType type = mMask->defaultMaskType();
    if (!mMask->invert())
        return type;
    if (type == kKXCoreStackDefaultMaskWhite)
        return kKXCoreStackDefaultMaskBlack;
    if (type == kKXCoreStackDefaultMaskBlack)
        return kKXCoreStackDefaultMaskWhite;
    return type;
}

bool KXCoreStackBundle::allowsTransparency() const
{
    return mMask && mMask->allowsTransparency();
}

bool KXCoreStackBundle::hasBaseMaskPixels() const
{
    return mMask && mMask->basePixels();
}

// Setting pixels creates the mask if needed, but clearing them doesn't make a group just to empty
// it. There is no status to return, so a failure is logged.
void KXCoreStackBundle::setBaseMaskPixels(KXCorePixelPair* pixels)
{
    if (pixels) {
        KXCoreStackMaskGroup* group = nullptr;
        if (KX_LOGGED(makeMask(group)) == kKXNoError)
            group->setBasePixels(pixels);
    } else if (mMask) {
        mMask->setBasePixels(nullptr);
    }
}

bool KXCoreStackBundle::shouldFlattenMask()
{
    return mMask && mMask->shouldFlatten();
}

void KXCoreStackBundle::unloadCachedPixels()
{
    if (mMask)
        mMask->unloadCachedPixels();
}

bool KXCoreStackBundle::needsToBuildPixels()
{
    return mMask && mMask->needsToBuildPixels();
}

bool KXCoreStackBundle::usesAIQuickMask() const
{
    return mMask && mMask->usesAIQuickMask();
}

bool KXCoreStackBundle::usesSegmentAnything() const
{
    return mMask && mMask->usesSegmentAnything();
}

int KXCoreStackBundle::rebuildAIQuickMask()
{
    if (mMask)
        KX_TRY(mMask->rebuildAIQuickMask());
    return kKXNoError;
}

int KXCoreStackBundle::rebuildSegmentAnything()
{
    if (mMask)
        KX_TRY(mMask->rebuildSegmentAnything());
    return kKXNoError;
}

int KXCoreStackBundle::createSingleMaskImage(KXCoreStackCreateImageParams& params, int index, KXCoreImage*& out)
{
    out = nullptr;
    if (mMask)
        KX_TRY(mMask->createSingleMaskImage(params, index, out));
    return kKXNoError;
}

int KXCoreStackBundle::indexOfMaskBundle(KXCoreStackMaskBundle* maskBundle) const
{
    return mMask ? mMask->indexOfNode(maskBundle) : -1;
}

// An empty ID is refused before the search, so it can't match a node that has none. The cast turns
// a node of another kind into null.
KXCoreStackMaskBundle* KXCoreStackBundle::maskBundleWithUniqueID(const QString& uniqueID) const
{
    if (uniqueID.isEmpty() || !mMask)
        return nullptr;
    return dynamic_cast<KXCoreStackMaskBundle*>(mMask->nodeWithUniqueID(uniqueID));
}

int KXCoreStackBundle::removeMaskBundle(KXCoreStackMaskBundle* maskBundle)
{
    if (!mMask)
        return kKXNoError;
    KX_TRY(mMask->removeMaskBundle(maskBundle));
    invalidateBrushImage();
    return kKXNoError;
}

int KXCoreStackBundle::updateMaskBundle(KXCoreStackMaskBundle* maskBundle)
{
    if (!mMask)
        return kKXNoError;
    // Two caches depend on the mask bundle: the group's own, and the brush drawn from the group.
    // Both have to go.
    mMask->invalidateBundle(maskBundle);
    invalidateBrushImage();
    return kKXNoError;
}

// Continues a stroke on the group's target. Unlike `beginStroke` it doesn't create a mask; without
// a mask or a target it fails.
int KXCoreStackBundle::addToStroke(const StrokeElement& element)
{
    KX_REQUIRE(mMask, kKXErrNoObject);
    KXCoreStackMaskBundle* const target = mMask->targetMaskBundle();
    KX_REQUIRE(target, kKXErrNoObject);
    KX_TRY(target->addToStroke(element));
    invalidateBrushImage();
    return kKXNoError;
}

int KXCoreStackBundle::endStroke()
{
    KX_REQUIRE(mMask, kKXErrNoObject);
    KXCoreStackMaskBundle* const target = mMask->targetMaskBundle();
    KX_REQUIRE(target, kKXErrNoObject);
    // The stroke is closed before the copy is taken, so the copy for undo holds the finished
    // stroke.
    KX_TRY(target->endStroke());
    KXSharedPtrCpp<KXCoreStackMaskGroup> after;
    KX_TRY(mMask->createCopy(after.outRef()));
    mStrokeAfter = after;
    return kKXNoError;
}

int KXCoreStackBundle::startBug()
{
    // Cleared first: if a later step fails, no state from an earlier edit is left to be mistaken
    // for this one's. The mask is made before the copy, so even a first edit has a state to go
    // back to.
    mStrokeBefore.reset();
    KXCoreStackMaskGroup* group = nullptr;
    KX_TRY(makeMask(group));
    KXSharedPtrCpp<KXCoreStackMaskGroup> before;
    KX_TRY(group->createCopy(before.outRef()));
    mStrokeBefore = before;
    return kKXNoError;
}

int KXCoreStackBundle::endBug()
{
    if (!mMask)
        return kKXNoError;
    KXSharedPtrCpp<KXCoreStackMaskGroup> after;
    KX_TRY(mMask->createCopy(after.outRef()));
    mStrokeAfter = after;
    return kKXNoError;
}

// Does nothing without a mask. The brush is invalidated even when the update fails and is logged.
void KXCoreStackBundle::setFlattenMaskPixels(KXCoreStackMaskBundleFlatten* flatten, KXCorePixelPair* pixels)
{
    if (!mMask)
        return;
    KX_LOGGED(mMask->updateFlattenMaskPixels(flatten, pixels));
    invalidateBrushImage();
}

int KXCoreStackBundle::makeFlattenMask(KXCoreStackMaskBundleFlatten*& flatten)
{
    // Null together with success means that the bundle has no mask to flatten.
    flatten = nullptr;
    if (mMask)
        KX_TRY(mMask->makeFlattenMask(flatten));
    return kKXNoError;
}

int KXCoreStackBundle::addLineMask(KXCoreStackMaskBundleLine* line)
{
    KXCoreStackMaskGroup* group = nullptr;
    KX_TRY(makeMask(group));
    KX_TRY(group->makeLineMask(line));
    invalidateBrushImage();
    return kKXNoError;
}
