/*
 * Edits the masks of bundles and tells listeners about each finished change. Most methods follow
 * one path: check the arguments, let the bundle do the work, then call announceModify, so a failed
 * edit is not announced. The bundle comes from the caller, from the parents of a mask bundle, or
 * from targetBundle() for strokes, bugs, color ranges and line masks. A stroke runs through
 * beginStroke, addToStroke and endStroke, and only its end is announced.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLine.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreStrokeElement.h"
#include "Platform/Core/KXErrors.h"

void KXCoreStackCtrlr::announceModify(KXCoreStackBundle* bundle)
{
    sendModify(bundle, nullptr, false, false);
}

// Returns the bundle's mask, making one if needed. An existing mask comes back without an
// announcement, because nothing has changed; only a new one is announced.
int KXCoreStackCtrlr::makeMask(KXCoreStackBundle* bundle, KXCoreStackMaskGroup*& mask)
{
    mask = nullptr;
    KX_REQUIRE(bundle, kKXErrBadParam);
    if ((mask = bundle->mask()))
        return kKXNoError;
    KX_TRY(bundle->makeMask(mask));
    announceModify(bundle);
    return kKXNoError;
}

int KXCoreStackCtrlr::invertMask(KXCoreStackBundle* bundle)
{
    KX_REQUIRE(bundle, kKXErrBadParam);
    // The bundle itself is a valid argument here but has no mask to work on, hence kKXErrBadData
    // rather than the kKXErrBadParam given for a null bundle.
    KX_REQUIRE(bundle->mask(), kKXErrBadData);
    KX_TRY(bundle->invertMask());
    announceModify(bundle);
    return kKXNoError;
}

int KXCoreStackCtrlr::setMaskEnabled(KXCoreStackBundle* bundle, bool enabled)
{
    KX_REQUIRE(bundle, kKXErrBadParam);
    KX_REQUIRE(bundle->mask(), kKXErrBadData);
    KX_TRY(bundle->setMaskEnabled(enabled));
    announceModify(bundle);
    return kKXNoError;
}

// Leaves the bundle as it was, so nothing is announced. On a failed check mask is null.
int KXCoreStackCtrlr::copyMask(KXCoreStackBundle* bundle, KXCoreStackMaskGroup*& mask)
{
    mask = nullptr;
    KX_REQUIRE(bundle, kKXErrBadParam);
    KX_REQUIRE(bundle->mask(), kKXErrBadData);
    KX_TRY(bundle->copyMask(mask));
    return kKXNoError;
}

// The bundle need not have a mask beforehand, unlike for copyMask; only the two pointers are
// checked.
int KXCoreStackCtrlr::pasteMask(KXCoreStackBundle* bundle, KXCoreStackMaskGroup* mask)
{
    KX_REQUIRE(bundle && mask, kKXErrBadParam);
    KX_TRY(bundle->pasteMask(mask));
    announceModify(bundle);
    return kKXNoError;
}

int KXCoreStackCtrlr::resetMask(KXCoreStackBundle* bundle)
{
    KX_REQUIRE(bundle, kKXErrBadParam);
    KX_REQUIRE(bundle->mask(), kKXErrBadData);
    KX_TRY(bundle->resetMask(this));
    announceModify(bundle);
    return kKXNoError;
}

// Takes more than one child in the mask group: a group with one child gives false, one with two
// gives true. A null bundle or a missing mask also gives false, so this can be asked without
// checks. resetMask does not apply this test itself.
bool KXCoreStackCtrlr::canResetMask(KXCoreStackBundle* bundle)
{
    return bundle && bundle->mask() && bundle->mask()->childCount() > 1;
}

// For callers that have already changed the mask's contents. The brush image is invalidated before
// the announcement, so listeners that redraw in response do not use the old one.
int KXCoreStackCtrlr::maskUpdated(KXCoreStackBundle* bundle)
{
    KX_REQUIRE(bundle, kKXErrBadParam);
    KX_REQUIRE(bundle->mask(), kKXErrBadData);
    bundle->invalidateBrushImage();
    announceModify(bundle);
    return kKXNoError;
}

// Replaces the bundle's mask with a copy of the given one, so that later edits to the caller's
// group do not reach the bundle. A null mask is allowed and is passed on to reloadMask as null.
int KXCoreStackCtrlr::reloadBundleMask(KXCoreStackBundle* bundle, KXCoreStackMaskGroup* mask)
{
    KX_REQUIRE(bundle, kKXErrBadParam);
    KXSharedPtrCpp<KXCoreStackMaskGroup> copy;
    if (mask)
        KX_TRY(mask->createCopy(copy.outRef()));
    KX_TRY(bundle->reloadMask(copy.get()));
    announceModify(bundle);
    return kKXNoError;
}

namespace {

/// The bundle whose mask holds the mask bundle: the parent of its mask group.
int owningBundle(KXCoreStackMaskBundle* maskBundle, KXCoreStackBundle*& bundle)
{
    bundle = nullptr;
    KX_REQUIRE(maskBundle, kKXErrBadParam);
    KXCoreStackNode* group = maskBundle->parent();
    // A mask bundle that is not in a group, or whose group has no parent, has no owner to update
    // and gives kKXErrBadData.
    KX_REQUIRE(group && group->parent(), kKXErrBadData);
    // The parent is known only as a node, so the cast checks that it really is a bundle.
    bundle = dynamic_cast<KXCoreStackBundle*>(group->parent());
    KX_REQUIRE(bundle, kKXErrBadData);
    return kKXNoError;
}

} // namespace

// Brings the owning bundle up to date after a change to one of its mask bundles. With notify false
// the update still happens but stays silent, which lets a caller make several changes and announce
// them once.
int KXCoreStackCtrlr::updateMaskBundle(KXCoreStackMaskBundle* maskBundle, bool notify)
{
    KXCoreStackBundle* bundle = nullptr;
    KX_TRY(owningBundle(maskBundle, bundle));
    KX_TRY(bundle->updateMaskBundle(maskBundle));
    if (notify)
        announceModify(bundle);
    return kKXNoError;
}

int KXCoreStackCtrlr::removeMaskBundle(KXCoreStackMaskBundle* maskBundle)
{
    KXCoreStackBundle* bundle = nullptr;
    // The owner is found while the mask bundle is still in its group, since the search goes
    // through parent pointers; the same owner is then used for the removal and the announcement.
    KX_TRY(owningBundle(maskBundle, bundle));
    KX_TRY(bundle->removeMaskBundle(maskBundle));
    announceModify(bundle);
    return kKXNoError;
}

int KXCoreStackCtrlr::toggleMaskBundleInvert(KXCoreStackMaskBundle* maskBundle)
{
    KX_REQUIRE(maskBundle, kKXErrBadParam);
    // The flag changes first, because the update must see the new value. If no owner is found, the
    // mask bundle keeps the new flag and the call returns the error. The three setters below work
    // in the same order.
    maskBundle->toggleInvert();
    KX_TRY(updateMaskBundle(maskBundle, true));
    return kKXNoError;
}

int KXCoreStackCtrlr::setMaskBundleInvert(KXCoreStackMaskBundle* maskBundle, bool invert)
{
    KX_REQUIRE(maskBundle, kKXErrBadParam);
    maskBundle->setInvert(invert);
    KX_TRY(updateMaskBundle(maskBundle, true));
    return kKXNoError;
}

int KXCoreStackCtrlr::setMaskBundleEnabled(KXCoreStackMaskBundle* maskBundle, bool enabled)
{
    KX_REQUIRE(maskBundle, kKXErrBadParam);
    maskBundle->setEnabled(enabled);
    KX_TRY(updateMaskBundle(maskBundle, true));
    return kKXNoError;
}

int KXCoreStackCtrlr::setMaskBundleCompositeOp(KXCoreStackMaskBundle* maskBundle, KXCoreStackMaskCompositeOp op)
{
    KX_REQUIRE(maskBundle, kKXErrBadParam);
    maskBundle->setCompositeOp(op);
    KX_TRY(updateMaskBundle(maskBundle, true));
    return kKXNoError;
}

// Adds a color range to the target bundle's mask.
int KXCoreStackCtrlr::addColorRange(const KXCoreStackCreateMaskParams& params)
{
    KXCoreStackBundle* target = targetBundle();
    KX_REQUIRE(target, kKXErrBadData);
    KXCoreStackMaskGroup* mask = target->mask();
    // Made on the bundle directly and not through this class's makeMask, which would send an
    // announcement of its own; this way a new mask and its color range are announced once,
    // together.
    if (!mask)
        KX_TRY(target->makeMask(mask));
    KXCoreStackMaskBundleColorRange* range = nullptr;
    KX_TRY(mask->makeColorRangeMask(params, range));
    // The mask group was changed directly, so the bundle has to be told that its brush image is
    // out of date before anyone redraws.
    target->invalidateBrushImage();
    announceModify(target);
    return kKXNoError;
}

int KXCoreStackCtrlr::makeLuminosityMask(KXCoreStackBundle* bundle, bool useTransparency,
                                         const KXCoreStackCreateMaskParams& params)
{
    KX_REQUIRE(bundle, kKXErrBadParam);
    KX_TRY(bundle->makeLuminosityMask(useTransparency, params));
    announceModify(bundle);
    return kKXNoError;
}

// Adds the line to the target bundle and makes it the target within the mask group.
int KXCoreStackCtrlr::addLineMask(KXCoreStackMaskBundleLine* line)
{
    KX_REQUIRE(line, kKXErrBadParam);
    KXCoreStackBundle* target = targetBundle();
    KX_REQUIRE(target, kKXErrBadData);
    KX_TRY(target->addLineMask(line));
    // The mask is read only after addLineMask, when the line has its place in the group and
    // indexOfNode can find it.
    if (KXCoreStackMaskGroup* mask = target->mask())
        mask->setTargetIndex(mask->indexOfNode(line));
    announceModify(target);
    return kKXNoError;
}

// Opens a stroke on the target bundle. Needs both a target and the chroma mips, and fills in
// mipMagnification in the caller's brush.
int KXCoreStackCtrlr::beginStroke(KXCoreFilterBrushMaskParams& brush, const StrokeElement& element)
{
    KXCoreStackBundle* target = targetBundle();
    KX_REQUIRE(target, kKXErrBadData);
    KX_REQUIRE(chromaMips(), kKXErrBadData);
    // Stays 0 when the mips do not hold the brush's key; that is not an error, and the stroke
    // begins with a magnification of 0.
    float mag = 0;
    if (chromaMips()->holdsKey(brush.mipKey))
        KX_TRY(chromaMips()->magForKey(brush.mipKey, mag));
    brush.mipMagnification = mag;
    KX_TRY(target->beginStroke(brush, element));
    return kKXNoError;
}

// Sends no announcement, so a long stroke does not notify listeners for each element; endStroke
// does so once. The target is looked up anew on each call, so it should not change while a stroke
// is open.
int KXCoreStackCtrlr::addToStroke(const StrokeElement& element)
{
    KXCoreStackBundle* target = targetBundle();
    KX_REQUIRE(target, kKXErrBadData);
    KX_TRY(target->addToStroke(element));
    return kKXNoError;
}

// A missing target is passed on as null and turned into kKXErrBadData by the overload below.
int KXCoreStackCtrlr::endStroke()
{
    KX_TRY(endStroke(targetBundle()));
    return kKXNoError;
}

int KXCoreStackCtrlr::endStroke(KXCoreStackBundle* bundle)
{
    KX_REQUIRE(bundle, kKXErrBadData);
    KX_TRY(bundle->endStroke());
    announceModify(bundle);
    return kKXNoError;
}

// The target is checked before the model, so with both missing the result is kKXErrBadData.
int KXCoreStackCtrlr::addBug(__KXPreviewBugModel* model, const KXCoreStackCreateMaskParams& params)
{
    KXCoreStackBundle* target = targetBundle();
    KX_REQUIRE(target, kKXErrBadData);
    KX_REQUIRE(model, kKXErrBadParam);
    KX_TRY(target->addBug(model, params));
    announceModify(target);
    return kKXNoError;
}

int KXCoreStackCtrlr::deleteBug(__KXPreviewBugModel* model)
{
    KXCoreStackBundle* target = targetBundle();
    KX_REQUIRE(target, kKXErrBadData);
    KX_REQUIRE(model, kKXErrBadParam);
    KX_TRY(target->deleteBug(model));
    announceModify(target);
    return kKXNoError;
}

// As in updateMaskBundle, notify false does the work without an announcement.
int KXCoreStackCtrlr::invalidateBug(__KXPreviewBugModel* model, bool notify)
{
    KXCoreStackBundle* target = targetBundle();
    KX_REQUIRE(target, kKXErrBadData);
    KX_REQUIRE(model, kKXErrBadParam);
    KX_TRY(target->invalidateBug(model));
    if (notify)
        announceModify(target);
    return kKXNoError;
}

// Neither startBug nor endBug announces a change; addBug and deleteBug do. Without a target this
// returns kKXErrNoObject, while endBug returns kKXErrGeneric, so callers cannot test both for one
// code.
int KXCoreStackCtrlr::startBug()
{
    KXCoreStackBundle* target = targetBundle();
    KX_REQUIRE(target, kKXErrNoObject);
    KX_TRY(target->startBug());
    return kKXNoError;
}

int KXCoreStackCtrlr::endBug()
{
    KXCoreStackBundle* target = targetBundle();
    if (!target)
        return kKXErrGeneric;
    KX_TRY(target->endBug());
    return kKXNoError;
}

// The bug queries treat a missing target as an empty list: the count is 0, an index is -1 and a
// model is null.
int KXCoreStackCtrlr::bugCount()
{
    KXCoreStackBundle* target = targetBundle();
    return target ? target->bugCount() : 0;
}

__KXPreviewBugModel* KXCoreStackCtrlr::bugModelAtIndex(int index)
{
    KXCoreStackBundle* target = targetBundle();
    return target ? target->bugModelAtIndex(index) : nullptr;
}

int KXCoreStackCtrlr::indexOfBug(__KXPreviewBugModel* model)
{
    KXCoreStackBundle* target = targetBundle();
    return target ? target->indexOfBug(model) : -1;
}

__KXPreviewBugModel* KXCoreStackCtrlr::selectedBug()
{
    KXCoreStackBundle* target = targetBundle();
    return target ? target->selectedBug() : nullptr;
}

// Does nothing without a target, and changes the selection without announcing a modification.
void KXCoreStackCtrlr::setSelectedBug(__KXPreviewBugModel* model)
{
    if (KXCoreStackBundle* target = targetBundle())
        target->setSelectedBug(model);
}
