/*
 * Adds masks to the current mask group, reuses them and removes them. Most makers build a bundle
 * and pass it to insertNewMask, which puts it at mTargetIndex, lets it change the base colour and
 * then gives it a composite op that suits that base. The base is the last child, so a count of 1
 * means a bare base and 2 means the base with its first mask; several rules hang on these counts.
 * Blur, chisel and refine tools go into a sub-group bundle, and a flatten mask goes to the very
 * top. Bundles handed back are borrowed, as the group holds them.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBlur.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBrush.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBug.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleChisel.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleDepthEstimation.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleFlatten.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleInvert.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLine.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLuminosity.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundlePixelBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRasterBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRefineV2.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleSubGroup.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleSubjectBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskDB.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroupLegacy.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingMaskState.h"
#include "Platform/Core/KXErrors.h"

KXCoreStackMaskCompositeOp KXCoreStackMaskGroup::defaultCompositeOp(const KXCoreStackCreateMaskParams& params) const
{
    if (params.compositeOp != kKXCoreStackMaskCompositeOpNone)
        return params.compositeOp;
    // A new mask adds to a black base and removes from a white one, unless the caller reverses it.
    const bool add = defaultMaskType() == kKXCoreStackDefaultMaskBlack;
    // The comparison works as an exclusive or: a black base gives add and, reversed, subtract;
    // every other base gives subtract and, reversed, add. An explicit op in the params has already
    // won above.
    return add != params.reverseDefaultOp ? kKXCoreStackMaskCompositeOpAdd : kKXCoreStackMaskCompositeOpSubtract;
}

// Tells in advance which base type the group would have once a mask of this kind is added, and
// changes nothing. applyBaseMaskTypeOverride makes the real change after the insertion, so the two
// have to agree. With masks already present the base stays as it is.
KXCoreStackDefaultMaskType KXCoreStackMaskGroup::computeOverrideMaskType(KXCoreStackMaskID maskID) const
{
    if (childCount() != 1)
        return defaultMaskType();
    switch (maskID) {
    case KXCoreStackMaskDB::kMaskIDSeparator:
    case KXCoreStackMaskDB::kMaskIDBrush:
    case KXCoreStackMaskDB::kMaskIDInvert:
    case KXCoreStackMaskDB::kMaskIDColor:
    case KXCoreStackMaskDB::kMaskIDPowerLines:
    case KXCoreStackMaskDB::kMaskIDDust:
    case KXCoreStackMaskDB::kMaskIDChisel:
    case KXCoreStackMaskDB::kMaskIDBlur:
    case KXCoreStackMaskDB::kMaskIDRefine:
    case KXCoreStackMaskDB::kMaskIDRefineV2:
    case KXCoreStackMaskDB::kMaskIDFlatten:
    case KXCoreStackMaskDB::kMaskIDLine:
    case KXCoreStackMaskDB::kMaskIDSubGroupBlur:
    case KXCoreStackMaskDB::kMaskIDSubGroupRefine:
    case KXCoreStackMaskDB::kMaskIDSubGroupChisel:
    case KXCoreStackMaskDB::kMaskIDLegacyGroup: return defaultMaskType();
    // Every ID not listed above gets a black base, so a new kind of mask that should leave the
    // base alone has to be added to the list.
    default: return kKXCoreStackDefaultMaskBlack;
    }
}

// Runs after the insertion, so a count of 2 means that the bundle is the first mask on the base.
// Later masks must not flip a base that others already build on. An equal type returns without
// throwing away cached images.
void KXCoreStackMaskGroup::applyBaseMaskTypeOverride(KXCoreStackMaskBundle* bundle)
{
    if (childCount() != 2 || !bundle)
        return;
    const KXCoreStackDefaultMaskType type = bundle->baseMaskTypeOverride();
    if (type != kKXCoreStackDefaultMaskNone && type != defaultMaskType()) {
        setDefaultMaskType(type);
        invalidate();
    }
}

// With `opFromParams` false the bundle keeps its own composite op, and `initialPaintMode` is then
// ignored. A failed insertion returns before base or bundle is touched.
int KXCoreStackMaskGroup::insertNewMask(KXCoreStackMaskBundle* bundle, bool opFromParams, bool initialPaintMode,
                                        const KXCoreStackCreateMaskParams& params)
{
    KX_TRY(insertNodeAtIndex(bundle, mTargetIndex));
    // Has to come before the op is chosen, as defaultCompositeOp reads the base type. On a white
    // base, a first mask that asks for black turns the base black and then gets add; in the other
    // order it would get subtract and remove from black.
    applyBaseMaskTypeOverride(bundle);
    if (opFromParams) {
        const KXCoreStackMaskCompositeOp op = defaultCompositeOp(params);
        bundle->setCompositeOp(op);
        // The paint mode is derived from the op just set, so the two start out in agreement.
        if (initialPaintMode)
            bundle->setInitialPaintMode(KXCoreStackMaskInitialPaintModeFromCompositeOp(op));
    }
    return kKXNoError;
}

int KXCoreStackMaskGroup::removeMaskBundle(KXCoreStackMaskBundle* bundle)
{
    KX_REQUIRE(bundle, kKXErrNoObject);
    // Accepts direct children only. A tool whose parent is a sub-group is refused here, even if
    // that sub-group belongs to this group.
    KX_REQUIRE(bundle->parent() == this, kKXErrNotFound);
    // A group left with no bundle at all can no longer be archived, so the next save would fail.
    KX_REQUIRE(bundle != lastChild() || childCount() > 1, kKXErrBadParam);
    invalidateBundle(bundle);
    KX_TRY(removeNode(bundle));
    // The list is now shorter and the target index may lie past its end, where the next insertion
    // would use it.
    ensureValidTargetIndex();
    // Back to the bare base, so a type set by applyBaseMaskTypeOverride is undone. If the
    // adjustment starts out white and its first mask turned the base black, removing that mask
    // makes it white again. A parent of another kind leaves the base alone.
    if (childCount() == 1) {
        if (auto* adjustment = dynamic_cast<KXCoreStackBundle*>(parent())) {
            const KXCoreStackDefaultMaskType type = adjustment->initialMaskType();
            if (type != defaultMaskType()) {
                setDefaultMaskType(type);
                invalidate();
            }
        }
    }
    return kKXNoError;
}

// A bare base counts as nothing to remove, which is a success and not an error.
int KXCoreStackMaskGroup::removeTopMask()
{
    if (childCount() < 2)
        return kKXNoError;
    return removeMaskBundle(topMask());
}

// Reads an old mask group from its archive and wraps it as one bundle of this group. `type` starts
// as white and takes the old group's base type once loading has succeeded; applying it is left to
// the caller.
int KXCoreStackMaskGroup::makeLegacyMask(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info,
                                         KXCoreStackDefaultMaskType& type)
{
    type = kKXCoreStackDefaultMaskWhite;
    auto bundle = KXMakeShared<KXCoreStackMaskBundleLegacyGroup>();
    auto group = KXMakeShared<KXCoreStackMaskGroupLegacy>();
    KX_TRY(insertNodeAtIndex(bundle, mTargetIndex));
    bundle->setGroup(group);
    KX_TRY(group->loadInfo(delegate, info));
    // An untouched legacy mask has no effect.
    if (group->isDefault())
        KX_TRY(removeNodeAtIndex(0));
    // The local shared pointer still holds the group even if its bundle has just been removed, so
    // the type can be read in both cases.
    type = group->defaultMaskType();
    return kKXNoError;
}

int KXCoreStackMaskGroup::makeColorRangeMask(const KXCoreStackCreateMaskParams& params,
                                             KXCoreStackMaskBundleColorRange*& bundle)
{
    auto made = KXMakeShared<KXCoreStackMaskBundleColorRange>();
    bundle = made.get();
    // Both flags are on: the op follows the base, and the paint mode follows the op.
    KX_TRY(insertNewMask(made, true, true, params));
    return kKXNoError;
}

int KXCoreStackMaskGroup::makeLuminosity(const KXCoreStackCreateMaskParams& params,
                                         KXCoreStackMaskBundleLuminosity*& bundle)
{
    auto made = KXMakeShared<KXCoreStackMaskBundleLuminosity>();
    bundle = made.get();
    KX_TRY(insertNewMask(made, true, true, params));
    return kKXNoError;
}

int KXCoreStackMaskGroup::makeInvertMask(KXCoreStackMaskBundleInvert*& bundle,
                                         const KXCoreStackCreateMaskParams& params)
{
    // Set again after the insertion has succeeded, so a failure leaves the caller with null.
    bundle = nullptr;
    auto made = KXMakeShared<KXCoreStackMaskBundleInvert>();
    KX_TRY(insertNewMask(made, true, false, params));
    bundle = made.get();
    return kKXNoError;
}

int KXCoreStackMaskGroup::makeSubject(bool background, const KXCoreStackCreateMaskParams& params,
                                      KXCoreStackMaskBundleSubjectBase*& bundle)
{
    bundle = nullptr;
    KXSharedPtrCpp<KXCoreStackMaskBundleSubjectBase> made;
    if (background)
        made = KXMakeShared<KXCoreStackMaskBundleBackground>();
    else
        made = KXMakeShared<KXCoreStackMaskBundleSubject>();
    // Both flags are off because the op is set below in a different order. The insertion still
    // comes first, so that defaultCompositeOp sees the base type as this mask may have changed it.
    KX_TRY(insertNewMask(made, false, false, params));
    // The subject kinds take their paint mode before their op.
    const KXCoreStackMaskCompositeOp op = defaultCompositeOp(params);
    made->setInitialPaintMode(KXCoreStackMaskInitialPaintModeFromCompositeOp(op));
    made->setCompositeOp(op);
    bundle = made.get();
    return kKXNoError;
}

// Adds a tool to the targeted sub-group when that is already of the right kind, and otherwise
// creates the sub-group first. Two blurs made while the same blur sub-group is the target end up
// side by side in it. Callers name the sub-group type; the tool type follows from the argument.
template <class SubGroup, class Tool>
int KXCoreStackMaskGroup::makeSubGroupMask(Tool*& bundle)
{
    bundle = nullptr;
    auto* subGroup = dynamic_cast<SubGroup*>(targetMaskBundle());
    KXSharedPtrCpp<SubGroup> made;
    if (!subGroup) {
        made = KXMakeShared<SubGroup>();
        KX_TRY(insertNodeAtIndex(made, mTargetIndex));
        // Called by hand because this path does not go through insertNewMask; no composite op is
        // set either.
        applyBaseMaskTypeOverride(made);
        subGroup = made.get();
    }
    auto tool = KXMakeShared<Tool>();
    bundle = tool.get();
    KX_TRY(subGroup->addMaskBundle(tool));
    return kKXNoError;
}

int KXCoreStackMaskGroup::makeBlurMask(KXCoreStackMaskBundleBlur*& bundle)
{
    return makeSubGroupMask<KXCoreStackMaskBundleSubGroupBlur>(bundle);
}

int KXCoreStackMaskGroup::makeChiselMask(KXCoreStackMaskBundleChisel*& bundle)
{
    return makeSubGroupMask<KXCoreStackMaskBundleSubGroupChisel>(bundle);
}

int KXCoreStackMaskGroup::makeRefineMask(KXCoreStackMaskBundleRefineV2*& bundle)
{
    return makeSubGroupMask<KXCoreStackMaskBundleSubGroupRefine>(bundle);
}

int KXCoreStackMaskGroup::makeFlattenMask(KXCoreStackMaskBundleFlatten*& bundle)
{
    bundle = nullptr;
    auto made = KXMakeShared<KXCoreStackMaskBundleFlatten>();
    // Index 0 and not the target index, so the flatten lies above every mask present, whichever
    // one is selected.
    KX_TRY(insertNodeAtIndex(made, 0));
    bundle = made.get();
    return kKXNoError;
}

// Fills a flatten mask with its finished pixels and makes the flatten masks beneath it redundant.
int KXCoreStackMaskGroup::updateFlattenMaskPixels(KXCoreStackMaskBundleFlatten* bundle, KXCorePixelPair* pixels)
{
    // A bundle that is no longer in the group is skipped, and the call still succeeds.
    const int index = indexOfNode(bundle);
    if (index < 0)
        return kKXNoError;
    bundle->setPixels(pixels);
    bundle->setTemporary(false);
    // Saved before the older flattens go, so a failed save returns with them still in place.
    KX_TRY(bundle->save());
    // Counting down keeps the remaining indices right while nodes are removed. With flatten,
    // brush, flatten, colour and the new one at 0, the loop visits 3, 2 and 1 and removes the one
    // at 2. Nothing at or above `index` is touched.
    for (int i = childCount() - 1; i > index; --i) {
        if (auto* other = dynamic_cast<KXCoreStackMaskBundleFlatten*>(maskAtIndex(i)))
            KX_TRY(removeNode(other));
    }
    invalidate();
    return kKXNoError;
}

// Continues on the targeted brush mask unless a new one is demanded. On reuse the params are
// ignored, so the existing mask keeps its composite op.
int KXCoreStackMaskGroup::makeBrushMask(KXCoreStackMaskBundleBrush*& bundle, bool alwaysNew,
                                        const KXCoreStackCreateMaskParams& params)
{
    if (!alwaysNew) {
        if (auto* target = dynamic_cast<KXCoreStackMaskBundleBrush*>(targetMaskBundle())) {
            bundle = target;
            return kKXNoError;
        }
    }
    auto made = KXMakeShared<KXCoreStackMaskBundleBrush>();
    bundle = made.get();
    KX_TRY(insertNewMask(made, true, false, params));
    return kKXNoError;
}

int KXCoreStackMaskGroup::makeBugMask(KXCoreStackMaskBundleBug*& bundle, __KXPreviewBugModel* model,
                                      const KXCoreStackCreateMaskParams& params)
{
    auto made = KXMakeShared<KXCoreStackMaskBundleBug>();
    // The model is set first, so the bundle is complete when it enters the group.
    made->setBugModel(model);
    bundle = made.get();
    KX_TRY(insertNewMask(made, true, false, params));
    return kKXNoError;
}

// Shared body of the makers that need no setup of their own. The insertion comes in as a member
// pointer formed inside the group's own methods, so this free function needs no access to the
// group's internals.
template <class Kind>
static int makeSimple(KXCoreStackMaskGroup& group, Kind*& bundle, bool opFromParams, bool paintMode,
                      const KXCoreStackCreateMaskParams& params,
                      int (KXCoreStackMaskGroup::*insert)(KXCoreStackMaskBundle*, bool, bool,
                                                          const KXCoreStackCreateMaskParams&))
{
    auto made = KXMakeShared<Kind>();
    bundle = made.get();
    KX_TRY((group.*insert)(made, opFromParams, paintMode, params));
    return kKXNoError;
}

// No op from the params and no paint mode: the bundle keeps what it was constructed with. The dust
// and power lines makers do the same.
int KXCoreStackMaskGroup::makeRasterMask(KXCoreStackMaskBundleRaster*& bundle)
{
    return makeSimple(*this, bundle, false, false, {}, &KXCoreStackMaskGroup::insertNewMask);
}

// Takes the op from the params but leaves the paint mode alone; the sky and depth makers below set
// both.
int KXCoreStackMaskGroup::makePortraitMask(const KXCoreStackCreateMaskParams& params,
                                           KXCoreStackMaskBundlePortrait*& bundle)
{
    return makeSimple(*this, bundle, true, false, params, &KXCoreStackMaskGroup::insertNewMask);
}

int KXCoreStackMaskGroup::makeSkyMask(const KXCoreStackCreateMaskParams& params, KXCoreStackMaskBundleSky*& bundle)
{
    return makeSimple(*this, bundle, true, true, params, &KXCoreStackMaskGroup::insertNewMask);
}

int KXCoreStackMaskGroup::makeDepthEstimation(const KXCoreStackCreateMaskParams& params,
                                              KXCoreStackMaskBundleDepthEstimation*& bundle)
{
    return makeSimple(*this, bundle, true, true, params, &KXCoreStackMaskGroup::insertNewMask);
}

int KXCoreStackMaskGroup::makeSkyMask2(const KXCoreStackCreateMaskParams& params, KXCoreStackMaskBundleSky2*& bundle)
{
    return makeSimple(*this, bundle, true, true, params, &KXCoreStackMaskGroup::insertNewMask);
}

int KXCoreStackMaskGroup::makeQuickMask(const KXCoreStackCreateMaskParams& params,
                                        KXCoreStackMaskBundleQuickMask*& bundle)
{
    return makeSimple(*this, bundle, true, false, params, &KXCoreStackMaskGroup::insertNewMask);
}

int KXCoreStackMaskGroup::makeQuickMaskAI(const KXCoreStackCreateMaskParams& params,
                                          KXCoreStackMaskBundleQuickMaskAI*& bundle)
{
    return makeSimple(*this, bundle, true, false, params, &KXCoreStackMaskGroup::insertNewMask);
}

int KXCoreStackMaskGroup::makeDustMask(KXCoreStackMaskBundleDust*& bundle)
{
    return makeSimple(*this, bundle, false, false, {}, &KXCoreStackMaskGroup::insertNewMask);
}

int KXCoreStackMaskGroup::makePowerLinesMask(KXCoreStackMaskBundlePowerLines*& bundle)
{
    return makeSimple(*this, bundle, false, false, {}, &KXCoreStackMaskGroup::insertNewMask);
}

int KXCoreStackMaskGroup::makeMaskAI2(const KXCoreStackCreateMaskParams& params, KXCoreStackMaskBundleMaskAI2*& bundle)
{
    KX_TRY(makeSimple(*this, bundle, true, false, params, &KXCoreStackMaskGroup::insertNewMask));
    // Reads the op that the insertion has just set, so it cannot move ahead of it. Paint-out is on
    // for a subtracting mask while the shared static switch is off; with the switch on it is off
    // for both ops.
    bundle->setPaintOut(!KXCoreStackMaskBundle::sMakeMaskInspectButtonsWorkTheSame
                        && bundle->compositeOp() == kKXCoreStackMaskCompositeOpSubtract);
    return kKXNoError;
}

int KXCoreStackMaskGroup::makeMaskAIWithCategories(const std::set<unsigned int>& categories,
                                                   KXCoreStackMaskBundleMaskAI*& bundle)
{
    // Looks at the top mask and not at the target, unlike the brush. Sets compare by content, so a
    // request for {3, 1} reuses a top mask with {1, 3}, while {1} makes a new one.
    if (auto* top = dynamic_cast<KXCoreStackMaskBundleMaskAI*>(topMask()); top && top->categories() == categories) {
        bundle = top;
        return kKXNoError;
    }
    auto made = KXMakeShared<KXCoreStackMaskBundleMaskAI>();
    made->setCategories(categories);
    bundle = made.get();
    KX_TRY(insertNewMask(made, false, false, {}));
    return kKXNoError;
}

// The caller builds the line mask and sets it up, so its composite op is left alone and just the
// base may change.
int KXCoreStackMaskGroup::makeLineMask(KXCoreStackMaskBundleLine* bundle)
{
    KX_TRY(insertNodeAtIndex(bundle, mTargetIndex));
    applyBaseMaskTypeOverride(bundle);
    return kKXNoError;
}

int KXCoreStackMaskGroup::makeSegmentAnythingMask(const KXCoreMLSegmentAnythingMaskState& state,
                                                  KXCoreStackMaskBundleSegmentAnything*& bundle)
{
    auto made = KXMakeShared<KXCoreStackMaskBundleSegmentAnything>();
    bundle = made.get();
    // The state goes in before the insertion, so if it is refused the group is unchanged. No
    // existing mask is looked for: each successful call adds a new one.
    KX_TRY(made->setSegmentAnythingMaskState(state));
    KX_TRY(insertNewMask(made.get(), false, false, {}));
    return kKXNoError;
}
