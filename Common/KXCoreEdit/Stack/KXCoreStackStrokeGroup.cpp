/*
 * Keeps the strokes of a painted mask as child bundles, the newest at index 0 and the oldest at
 * the end. Input goes to the bundle at index 0, and a long stroke is split over several bundles.
 * Rendering runs the other way, from the last index up to 0, handing each stroke the mask made so
 * far. Copies and conversions to and from a brush mask keep the child order, because paint and
 * erase strokes give another result when they change places.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackStrokeGroup.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackFallbackNodes.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackStrokeBundle.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Core/KXErrors.h"

namespace {

const KXCoreStackFallbackNode sFallback(kKXCoreStackNodeTypeStrokeGroup,
                                        [] { return static_cast<KXCoreStackNode*>(new KXCoreStackStrokeGroup); });

} // namespace

KXCoreStackStrokeGroup::KXCoreStackStrokeGroup()
    : KXCoreStackNode(kKXCoreStackNodeTypeStrokeGroup, kKXCoreStackKeyItems, kKXCoreStackNodeTypeStrokeBundle)
{
}

// Returns null outside the range, which is what ends the `for` loops below that have no count.
// bottomStroke depends on it too: in an empty group it asks for index -1 and gets null.
KXCoreStackStrokeBundle* KXCoreStackStrokeGroup::strokeAtIndex(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    return dynamic_cast<KXCoreStackStrokeBundle*>(children()[index]);
}

KXCoreStackStrokeBundle* KXCoreStackStrokeGroup::bottomStroke() const
{
    return strokeAtIndex(childCount() - 1);
}

int KXCoreStackStrokeGroup::beginStroke(KXCoreFilterBrushMaskParams& params, const StrokeElement& element)
{
    // Kept for addToStroke, which needs the same settings to open another bundle when this one is
    // full.
    mParams = params;
    // A connected stroke continues the bundle on top; with no strokes there is nothing to connect
    // to, so a new bundle is made even then.
    if (!params.connectToLast || !hasStrokes()) {
        auto bundle = KXMakeShared<KXCoreStackStrokeBundle>();
        KX_TRY(insertNodeAtIndex(bundle, 0));
    }
    return strokeAtIndex(0)->beginStroke(params, element);
}

int KXCoreStackStrokeGroup::addToStroke(const StrokeElement& element)
{
    KXCoreStackStrokeBundle* current = strokeAtIndex(0);
    KX_REQUIRE(current, kKXErrNoObject);
    KX_TRY(current->addToStroke(element));
    // Once the run reaches the limit it is closed and a new bundle opened with the same element.
    // That element is then the last of the old run and the first of the new one, so the stroke has
    // no gap at the seam.
    if (current->strokeElementCount() >= kMaxStrokeElements) {
        // This must come before beginStroke, which puts the new bundle at index 0, where endStroke
        // looks for the current one.
        KX_TRY(endStroke());
        KXCoreFilterBrushMaskParams params = mParams;
        // With the flag still set, beginStroke would go on filling the full bundle instead of
        // inserting a new one.
        params.connectToLast = false;
        KX_TRY(beginStroke(params, element));
        mParams.connectToLast = false;
    }
    return kKXNoError;
}

int KXCoreStackStrokeGroup::endStroke()
{
    KXCoreStackStrokeBundle* current = strokeAtIndex(0);
    return current ? current->endStroke() : kKXNoError;
}

int KXCoreStackStrokeGroup::walk(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& running,
                                 KXCoreImage* sourceImage)
{
    // Oldest first: with three strokes the order is 2, 1, 0, so a later erase cuts into earlier
    // paint and not the reverse.
    for (int i = childCount() - 1; i >= 0; --i) {
        KXCoreStackStrokeBundle* stroke = strokeAtIndex(i);
        if (!stroke)
            continue;
        // A cached image already includes the strokes below it, so it replaces the running mask
        // and is not blended with it.
        if (KXCoreImage* cached = stroke->outputImage(params.renderID())) {
            running = KXRetain(cached);
            continue;
        }
        KXCoreImage* image = nullptr;
        KX_TRY(stroke->createImage(params, running, sourceImage, image));
        // createImage hands over one reference; adopting it takes that one without adding another.
        running = KXAdopt(image);
    }
    return kKXNoError;
}

int KXCoreStackStrokeGroup::createGroupImage(KXCoreStackCreateImageParams& params, KXCoreImage* maskBelow,
                                             KXCoreImage* sourceImage, KXCoreImage*& image)
{
    image = nullptr;
    // The walk starts from the mask below, so a group without strokes returns that same mask with
    // a reference added.
    KXSharedPtrCpp<KXCoreImage> running = KXRetain(maskBelow);
    KX_TRY(walk(params, running, sourceImage));
    image = running.detach();
    return kKXNoError;
}

int KXCoreStackStrokeGroup::createGroupImageSingleLayer(KXCoreStackCreateImageParams& params, KXCoreImage* sourceImage,
                                                        KXCoreImage*& image)
{
    if (!hasStrokes())
        return kKXNoError;
    // Starting from null means the bottom stroke with a filter is rendered without a blend, and
    // the later ones are blended onto it.
    KXSharedPtrCpp<KXCoreImage> running;
    KX_TRY(walk(params, running, sourceImage));
    image = running.detach();
    return kKXNoError;
}

int KXCoreStackStrokeGroup::createGroupImageIntersect(KXCoreStackCreateImageParams& params, KXCoreImage* maskBelow,
                                                      KXCoreImage* sourceImage, KXCoreImage*& image)
{
    image = nullptr;
    // An empty group must leave the mask below as it is; going on would intersect it with a flat
    // mask, and a flat 0 would wipe it out.
    if (!hasStrokes()) {
        image = KXRetain(maskBelow).detach();
        return kKXNoError;
    }
    KXSharedPtrCpp<KXCoreImage> running;
    if (maskBelow) {
        auto flat = KXMakeShared<KXCoreFilterSpotColor>();
        // The strokes are painted on a flat mask of the same extent before the intersection. With
        // a white default it starts at 1 and erase strokes cut holes in it; otherwise it starts at
        // 0 and paint strokes open it up. setCompositeOp picks the matching paint mode.
        flat->setSingleChannelColor(params.defaultMaskType() == kKXCoreStackDefaultMaskWhite ? 1 : 0);
        flat->setExtent(maskBelow->extent());
        running = flat->outputImage();
    }
    KX_TRY(walk(params, running, sourceImage));
    // With nothing to intersect with, the strokes alone are the result.
    if (!maskBelow) {
        image = running.detach();
        return kKXNoError;
    }
    KX_TRY(KXCoreStackMaskCombineImages(maskBelow, running, kKXCoreStackMaskCompositeOpIntersect, 1,
                                        params.defaultMaskType(), image));
    return kKXNoError;
}

// Derived from the oldest stroke alone: a group that starts with paint reads as add even if later
// strokes erase, and so does an empty group. Intersect is never reported, so a caller that needs
// it has to remember it.
KXCoreStackMaskCompositeOp KXCoreStackStrokeGroup::compositeOp() const
{
    const KXCoreStackStrokeBundle* bottom = bottomStroke();
    return !bottom || bottom->paintMode() != kKXCorePaintModeErase ? kKXCoreStackMaskCompositeOpAdd
                                                                   : kKXCoreStackMaskCompositeOpSubtract;
}

void KXCoreStackStrokeGroup::setCompositeOp(KXCoreStackMaskCompositeOp op, KXCoreStackDefaultMaskType type)
{
    // Erase is the starting value and so covers subtract. For none and intersect the default mask
    // decides: white gives erase, since there is only something to remove, and otherwise paint.
    KXCorePaintMode mode = kKXCorePaintModeErase;
    if (op == kKXCoreStackMaskCompositeOpAdd)
        mode = kKXCorePaintModePaint;
    else if (op == kKXCoreStackMaskCompositeOpNone || op == kKXCoreStackMaskCompositeOpIntersect)
        mode = type == kKXCoreStackDefaultMaskWhite ? kKXCorePaintModeErase : kKXCorePaintModePaint;
    for (int i = 0; KXCoreStackStrokeBundle* stroke = strokeAtIndex(i); ++i) {
        // Each stroke's own mode is overwritten, so a mix of paint and erase strokes becomes
        // uniform. The cache must be reset afterwards because setPaintMode doesn't do it.
        stroke->setPaintMode(mode);
        stroke->invalidateEntireImage();
    }
}

void KXCoreStackStrokeGroup::toggleInvert()
{
    // The top stroke is blended last and inverts after its blend, so flipping its flag flips the
    // mask of the whole group.
    if (KXCoreStackStrokeBundle* top = strokeAtIndex(0)) {
        top->setInvert(!top->invert());
        return;
    }
    auto bundle = KXMakeShared<KXCoreStackStrokeBundle>();
    // An empty group gets a bundle with an empty filter to carry the flag; without a filter,
    // createImage would return the mask below before it reached the inversion.
    bundle->makeEmptyStrokeFilter();
    bundle->setInvert(true);
    (void)KX_LOGGED(insertNodeAtIndex(bundle, 0));
}

void KXCoreStackStrokeGroup::invalidateEntireImage()
{
    for (int i = 0; KXCoreStackStrokeBundle* stroke = strokeAtIndex(i); ++i)
        stroke->invalidateEntireImage();
}

void KXCoreStackStrokeGroup::invalidateKey(const QString& key)
{
    for (int i = 0; KXCoreStackStrokeBundle* stroke = strokeAtIndex(i); ++i)
        stroke->invalidateKey(key);
}

KXSharedPtrCpp<KXCoreFilterBrushMask> KXCoreStackStrokeGroup::createBrushMask(bool copy) const
{
    // An error is only logged, so the caller gets a mask object in any case, holding the strokes
    // added up to that point.
    auto mask = KXMakeShared<KXCoreFilterBrushMask>();
    (void)KX_LOGGED(updateBrushMask(mask, copy));
    return mask;
}

int KXCoreStackStrokeGroup::updateBrushMask(KXCoreFilterBrushMask* mask, bool copy) const
{
    KX_REQUIRE(mask, kKXErrBadParam);
    KX_TRY(mask->clearMask());
    for (int i = 0; KXCoreStackStrokeBundle* stroke = strokeAtIndex(i); ++i) {
        KX_TRY(mask->addStroke(stroke->strokeFilter(), copy));
    }
    return kKXNoError;
}

int KXCoreStackStrokeGroup::loadFromBrushMask(KXCoreFilterBrushMask* mask, bool)
{
    KX_REQUIRE(mask, kKXErrBadParam);
    // The old strokes go first, so after an error the group holds just the strokes loaded so far.
    KX_TRY(removeAllChildren());
    for (const KXSharedPtrCpp<KXCoreFilterRadialGradientStroke>& filter : *mask) {
        auto bundle = KXMakeShared<KXCoreStackStrokeBundle>();
        KX_REQUIRE(bundle, kKXErrMemory);
        // The bundle shares the mask's filter instead of copying it, so a change to the stroke
        // through one is seen through the other.
        bundle->setStrokeFilter(filter, false);
        // Index -1 appends, which keeps the mask's order; inserting at 0 would reverse the
        // strokes.
        KX_TRY(insertNodeAtIndex(bundle, -1));
    }
    return kKXNoError;
}

int KXCoreStackStrokeGroup::createCopy(KXCoreStackStrokeGroup*& copy) const
{
    copy = nullptr;
    auto group = KXMakeShared<KXCoreStackStrokeGroup>();
    for (int i = 0; KXCoreStackStrokeBundle* stroke = strokeAtIndex(i); ++i) {
        KXCoreStackStrokeBundle* made = nullptr;
        KX_TRY(stroke->createCopy(made));
        // Takes over the reference from createCopy, so the bundle is released if the insertion
        // fails. The new group is likewise held locally, and `copy` stays null until every stroke
        // is in.
        const KXSharedPtrCpp<KXCoreStackStrokeBundle> held = KXAdopt(made);
        KX_TRY(group->insertNodeAtIndex(held, -1));
    }
    copy = group.detach();
    return kKXNoError;
}

int KXCoreStackStrokeGroup::rotate(const KXCoreRotateParams& params)
{
    // Stops at the first stroke that fails; the ones before it have been turned by then.
    for (KXCoreStackNode* child : children())
        KX_TRY(child->rotate(params));
    return kKXNoError;
}

int KXCoreStackStrokeGroup::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    for (KXCoreStackNode* child : children())
        KX_TRY(child->containerRectChanged(oldRect, newRect));
    return kKXNoError;
}

void KXCoreStackStrokeGroup::visit(IKXCoreStackTraversalDelegate* delegate)
{
    if (delegate)
        delegate->willVisitStrokeGroup(this);
    // Children are visited from newest to oldest, the reverse of the rendering order, and between
    // the two group callbacks. A null delegate still walks the tree.
    for (KXCoreStackNode* child : children())
        child->visit(delegate);
    if (delegate)
        delegate->didVisitStrokeGroup(this);
}
