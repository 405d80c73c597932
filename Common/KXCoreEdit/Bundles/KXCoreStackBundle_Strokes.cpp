/*
 * Adds strokes, gradients, and luminosity, depth, sky and portrait masks to the bundle's mask
 * group. Each of these edits first gets the group from `makeMask`, lets the group make the right
 * kind of mask bundle, and then invalidates the cached brush. `beginStroke` also copies the group
 * beforehand, and `endStroke` keeps the state after it. Gradients are found by the model they
 * carry or by their place among the gradients, which isn't their place in the group.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBlur.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBrush.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBug.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleChisel.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleDepthEstimation.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleInvert.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLuminosity.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRasterBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreImage/Engine/KXCoreStackMaskTypes.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreStrokeElement.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterRasterImage.h"

// Painting a bundle's mask with strokes, its gradients and its made masks; the mask before and after an edit is kept
// for undo.

namespace {

/// The gradients of a group, in child order.
std::vector<KXCoreStackMaskBundleBug*> gradients(const KXCoreStackMaskGroup* group)
{
    // Only gradients are counted: in a group with a brush followed by two gradients, the last one
    // has index 1 here but is child 2 of the group.
    std::vector<KXCoreStackMaskBundleBug*> found;
    if (group) {
        for (KXCoreStackNode* child : group->children()) {
            if (auto* bug = dynamic_cast<KXCoreStackMaskBundleBug*>(child))
                found.push_back(bug);
        }
    }
    return found;
}

KXCoreStackMaskBundleBug* gradientWithModel(const KXCoreStackMaskGroup* group, const __KXPreviewBugModel* model)
{
    for (KXCoreStackMaskBundleBug* bug : gradients(group)) {
        // Compared by address: an equal model at another address doesn't match.
        if (bug->bugModel() == model)
            return bug;
    }
    return nullptr;
}

} // namespace

int KXCoreStackBundle::beginStroke(KXCoreFilterBrushMaskParams& brush, const StrokeElement& element)
{
    KXCoreStackMaskGroup* group = nullptr;
    KX_TRY(makeMask(group));
    // The copy is taken before the switch adds a mask bundle for the stroke, so going back to it
    // also removes that bundle.
    mStrokeBefore.reset();
    KXSharedPtrCpp<KXCoreStackMaskGroup> before;
    KX_TRY(group->createCopy(before.outRef()));
    mStrokeBefore = before;

    KXCoreStackMaskBundle* target = nullptr;
    switch (brush.tool) {
    // Tools 0 and 3 paint into the same kind of mask bundle; the whole parameter set is passed to
    // `beginStroke` below, so the bundle can still tell them apart.
    case 0:
    case 3: {
        KXCoreStackMaskBundleBrush* made = nullptr;
        KX_TRY(group->makeBrushMask(made, false, KXCoreStackCreateMaskParams()));
        target = made;
        break;
    }
    case 1: {
        KXCoreStackMaskBundleChisel* made = nullptr;
        KX_TRY(group->makeChiselMask(made));
        target = made;
        break;
    }
    case 2: {
        KXCoreStackMaskBundleBlur* made = nullptr;
        KX_TRY(group->makeBlurMask(made));
        target = made;
        break;
    }
    // Another tool starts no stroke, yet succeeds, and the copy in `mStrokeBefore` is already
    // replaced.
    default: invalidateBrushImage(); return kKXNoError;
    }
    KX_TRY(target->beginStroke(brush, element));
    invalidateBrushImage();
    return kKXNoError;
}

int KXCoreStackBundle::addBug(__KXPreviewBugModel* model, const KXCoreStackCreateMaskParams& params)
{
    KXCoreStackMaskGroup* group = nullptr;
    KX_TRY(makeMask(group));
    // An inverted white base is only a black one: the gradient replaces the inversion.
    if (group->childCount() == 2 && dynamic_cast<KXCoreStackMaskBundleInvert*>(group->topMask())) {
        // The last child is the base. With exactly two children nothing lies between it and the
        // inversion, so only the base is being inverted. A base that uses pixels isn't plain
        // white, and its inversion stays.
        const auto* base = dynamic_cast<const KXCoreStackMaskBundleColor*>(group->lastChild());
        if (base && base->isColorWhite() && !base->usesPixels())
            KX_TRY(group->removeTopMask());
    }
    KXCoreStackMaskBundleBug* bug = nullptr;
    KX_TRY(group->makeBugMask(bug, model, params));
    // The new gradient becomes the target and the only one selected. The target index is the place
    // among all children, so it comes from `indexOfNode` and not from `indexOfBug`.
    group->setTargetIndex(group->indexOfNode(bug));
    setSelectedBug(bug->bugModel());
    invalidateBrushImage();
    return kKXNoError;
}

// A model that no gradient carries is not an error: nothing is removed and the cached brush stays.
int KXCoreStackBundle::deleteBug(__KXPreviewBugModel* model)
{
    KXCoreStackMaskBundleBug* const bug = gradientWithModel(mMask, model);
    if (!bug)
        return kKXNoError;
    KX_TRY(mMask->removeMaskBundle(bug));
    invalidateBrushImage();
    return kKXNoError;
}

// The brush is dropped even when no gradient carries the model.
int KXCoreStackBundle::invalidateBug(__KXPreviewBugModel* model)
{
    if (KXCoreStackMaskBundleBug* const bug = gradientWithModel(mMask, model))
        mMask->invalidateBundle(bug);
    invalidateBrushImage();
    return kKXNoError;
}

int KXCoreStackBundle::bugCount() const
{
    return int(gradients(mMask).size());
}

__KXPreviewBugModel* KXCoreStackBundle::bugModelAtIndex(int index) const
{
    const std::vector<KXCoreStackMaskBundleBug*> bugs = gradients(mMask);
    // The sign is tested before the conversion, as a negative index would become a huge `size_t`.
    // Out of range gives null.
    return index >= 0 && size_t(index) < bugs.size() ? bugs[size_t(index)]->bugModel() : nullptr;
}

int KXCoreStackBundle::indexOfBug(__KXPreviewBugModel* model) const
{
    const std::vector<KXCoreStackMaskBundleBug*> bugs = gradients(mMask);
    for (size_t i = 0; i < bugs.size(); ++i) {
        if (bugs[i]->bugModel() == model)
            return int(i);
    }
    return -1;
}

// Searches from the end, so the last of several selected gradients wins. With none selected the
// last gradient counts as selected: of three unselected ones, the third is returned. Without
// gradients the answer is null.
__KXPreviewBugModel* KXCoreStackBundle::selectedBug() const
{
    const std::vector<KXCoreStackMaskBundleBug*> bugs = gradients(mMask);
    for (auto bug = bugs.rbegin(); bug != bugs.rend(); ++bug) {
        if ((*bug)->selected())
            return (*bug)->bugModel();
    }
    return bugs.empty() ? nullptr : bugs.back()->bugModel();
}

// Selects one and deselects the others in a single pass. A model that no gradient carries
// deselects them all, after which `selectedBug` falls back to the last one.
void KXCoreStackBundle::setSelectedBug(__KXPreviewBugModel* model)
{
    for (KXCoreStackMaskBundleBug* bug : gradients(mMask))
        bug->setSelected(bug->bugModel() == model);
}

// Asks the group for a luminosity mask on each call, with no check for one on top as in
// `makeDepthEstimationMask`.
int KXCoreStackBundle::makeLuminosityMask(bool useTransparency, const KXCoreStackCreateMaskParams& params)
{
    KXCoreStackMaskGroup* group = nullptr;
    KX_TRY(makeMask(group));
    KXCoreStackMaskBundleLuminosity* luminosity = nullptr;
    KX_TRY(group->makeLuminosity(params, luminosity));
    luminosity->setUseTransparency(useTransparency);
    invalidateBrushImage();
    return kKXNoError;
}

int KXCoreStackBundle::makeDepthEstimationMask(const KXCoreStackCreateMaskParams& params)
{
    KXCoreStackMaskGroup* group = nullptr;
    KX_TRY(makeMask(group));
    // A depth mask already on top is kept and `params` goes unused, so repeated calls don't pile
    // up. One lying under another mask isn't seen, and a new one is made.
    if (!dynamic_cast<KXCoreStackMaskBundleDepthEstimation*>(group->topMask())) {
        KXCoreStackMaskBundleDepthEstimation* depth = nullptr;
        KX_TRY(group->makeDepthEstimation(params, depth));
    }
    invalidateBrushImage();
    return kKXNoError;
}

namespace {

/// Gives a new raster mask its picture, scale and compression.
void fillRaster(KXCoreStackMaskBundleRasterBase* raster, __KXImage* image, float scale, uint32_t compression)
{
    raster->setImage(image);
    raster->setScale(scale);
    // Without a filter the compression is skipped, while the picture and the scale are set all the
    // same.
    if (KXCoreFilterRasterImage* const filter = raster->filter())
        filter->setCompressionMode(KXCoreFilterRasterImageData::CompressionMode(compression));
}

} // namespace

// The caller chooses the compression; its number is cast to the filter's mode unchecked, so it has
// to be one of the enum's values.
int KXCoreStackBundle::addMaskWithCompressionModeSky(__KXImage* image, float scale, uint32_t compression,
                                                     const KXCoreStackCreateMaskParams& params)
{
    KXCoreStackMaskGroup* group = nullptr;
    KX_TRY(makeMask(group));
    KXCoreStackMaskBundleSky* sky = nullptr;
    KX_TRY(group->makeSkyMask(params, sky));
    fillRaster(sky, image, scale, compression);
    invalidateBrushImage();
    return kKXNoError;
}

int KXCoreStackBundle::addPortraitMask(__KXImage* image, float scale, const KXCoreStackCreateMaskParams& params)
{
    KXCoreStackMaskGroup* group = nullptr;
    KX_TRY(makeMask(group));
    KXCoreStackMaskBundlePortrait* portrait = nullptr;
    KX_TRY(group->makePortraitMask(params, portrait));
    // Portrait masks take no choice of compression from the caller: they use RLE.
    fillRaster(portrait, image, scale, KXCoreFilterRasterImageData::kCompressionRLE);
    invalidateBrushImage();
    return kKXNoError;
}
