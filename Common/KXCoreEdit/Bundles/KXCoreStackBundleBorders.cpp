/*
 * Prepares a border filter for rendering and works out where the border puts the photo for a
 * bundle being edited later in the stack. prepareToCreateImage loads the live filter with the
 * canvas, layer transform, image rectangle and crop, then derives the fit flag from values read
 * back from that filter, so the order of its steps counts. createTransformedImage works on a copy
 * of the filter and returns the input itself when the border does not concern the target. The
 * auto-fit setting steers the fit step and goes through reset, archiving and comparison beside the
 * base state.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleBorders.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBorders.h"
#include "Platform/Core/KXErrors.h"

const KXCoreStackBundleKind KXCoreStackBundleBorders::kKind {
    .classIDs = {"bundle_borders"},
    .className = "KXCoreStackBundleBorders",
    .items = {{"KXCoreFilterBorders"}},
    .settings = {boolSetting(kKXBordersAutoFitToCanvas, true, kKeepWhenAbsent)},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleBorders);

// Null when item 0 is missing or holds another filter; the readers below then answer null or
// false.
KXCoreFilterBorders* KXCoreStackBundleBorders::borderFilter() const
{
    return filterAtIndex<KXCoreFilterBorders>(0);
}

CFStringRef KXCoreStackBundleBorders::borderName() const
{
    const KXCoreFilterBorders* filter = borderFilter();
    return filter ? filter->borderName() : nullptr;
}

CFStringRef KXCoreStackBundleBorders::categoryName() const
{
    const KXCoreFilterBorders* filter = borderFilter();
    return filter ? filter->categoryName() : nullptr;
}

bool KXCoreStackBundleBorders::isUserBorder() const
{
    const KXCoreFilterBorders* filter = borderFilter();
    return filter && filter->isUserBorder();
}

// Auto-fit returns to true after the base reset has succeeded; on failure it keeps its value. A
// cancelled reset is returned without being logged, as it is no error to report.
int KXCoreStackBundleBorders::reset()
{
    const int status = KXCoreStackBundle::reset();
    if (status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    setAutoFitToCanvas(true);
    return kKXNoError;
}

int KXCoreStackBundleBorders::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    // The status is held back so that the flag can still be written after a failure. The
    // dictionary is tested because the base may fail before making one.
    const int status = KXCoreStackBundle::createInfo(delegate, info);
    if (info)
        info->set(kKXBordersAutoFitToCanvas, autoFitToCanvas());
    return status;
}

int KXCoreStackBundleBorders::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    const int status = KXCoreStackBundle::loadInfo(delegate, info);
    readAutoFit(info);
    return status;
}

int KXCoreStackBundleBorders::reloadInfo(CFDictionaryRef info)
{
    const int status = KXCoreStackBundle::reloadInfo(info);
    readAutoFit(info);
    return status;
}

// A null dictionary or an absent key leaves the current flag alone, so after a reload it can still
// be the value from before.
void KXCoreStackBundleBorders::readAutoFit(CFDictionaryRef info)
{
    if (const std::optional<bool> fit = info ? info->find<bool>(kKXBordersAutoFitToCanvas) : std::nullopt)
        setAutoFitToCanvas(*fit);
}

// The type is checked first, so a bundle of another class is unequal before settings are compared.
bool KXCoreStackBundleBorders::operator==(const KXCoreStackBundle& other) const
{
    return dynamic_cast<const KXCoreStackBundleBorders*>(&other) && settingsEqual(other)
        && KXCoreStackBundle::operator==(other);
}

int KXCoreStackBundleBorders::prepareToCreateImage(KXCoreStackCreateImageParams& params)
{
    auto* ctrlr = dynamic_cast<KXCoreStackCtrlr*>(stackCtrlr());
    KXCoreFilterBorders* filter = borderFilter();
    IKXCoreStackDocCtrlr* doc = ctrlr ? ctrlr->docCtrlr() : nullptr;
    if (filter && doc)
        filter->setCanvasRectAt100(doc->canvasRectAt100());
    if (filter) {
        // A controller whose document layer is of another class, or no controller at all, gives
        // the identity transform, whose scale does not stand in the way of the fit test below.
        const auto* layer = ctrlr ? dynamic_cast<const KXCoreStackLayer*>(ctrlr->docLayer()) : nullptr;
        filter->setLayerTransform(layer ? layer->transform() : KXOrientationIdentity());
    }
    if (const int status = KXCoreStackBundle::prepareToCreateImage(params); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    if (!filter || !ctrlr)
        return kKXNoError;

    filter->setFilteredImageRectAt100(ctrlr->filteredImageRectAt100());
    KXCoreStackCropInfo crop;
    if (!(doc && doc->cropInfo(crop)) && !params.ignoreCropAndCanvas())
        crop.enabled = false;
    filter->setCropInfo(crop);
    // The rectangles and transform are read back from the filter, so this has to follow the
    // setters above. Both scales must reach 1: a layer scaled 1.2 by 0.9 does not fit, whatever
    // the rectangles say. With auto-fit off, the filter's own fit value is left untouched.
    if (autoFitToCanvas()) {
        const KXOrientation transform = filter->layerTransform();
        const bool fit = KXRectFInRect(filter->canvasRectAt100(), filter->filteredImageRectAt100())
                      && transform.scale.x >= 1 && transform.scale.y >= 1;
        filter->setFitToCanvas(fit);
    }
    return kKXNoError;
}

int KXCoreStackBundleBorders::createTransformedImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                     KXCoreImage*& out)
{
    // The input, with a reference for the caller, is the answer for all the early returns below.
    out = KXRetain(input).detach();
    KXCoreFilterBorders* filter = borderFilter();
    const KXCoreViewMaskPreviewMode previewMode = params.maskPreview().mode();
    // During a preview the border's placement is applied in the two overlay modes and skipped in
    // the others.
    if (!filter
        || (params.preview() && previewMode != kKXCoreViewMaskPreviewOverlay
            && previewMode != kKXCoreViewMaskPreviewOverlayWhileInteracting))
        return kKXNoError;
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    KXCoreStackBundle* target = ctrlr ? ctrlr->targetBundle() : nullptr;
    const auto* group = dynamic_cast<const KXCoreStackGroup*>(parent());
    if (!target || !group || !group->enabled())
        return kKXNoError;

    // Only a target after this bundle sees the photo placed by the border.
    const KXCoreStackNode* targetGroup = target->parent();
    const KXCoreStackNode* model = group->parent();
    if (!targetGroup || !model)
        return kKXNoError;
    // Inside one group the positions of the two bundles decide: with the border at index 2, a
    // target at 1 or 2 gets the input and one at 3 gets the placed photo. In different groups, the
    // positions of the groups in the model decide.
    if (targetGroup == group) {
        if (group->indexOfNode(target) <= group->indexOfNode(this))
            return kKXNoError;
    } else if (model->indexOfNode(targetGroup) < model->indexOfNode(group)) {
        return kKXNoError;
    }

    // The zero opacity and the new input go to a copy, because on the live filter they would carry
    // over into the normal render.
    const KXSharedPtrCpp<KXCoreFilter> copy = filter->makeCopy();
    copy->setInputImage(input);
    copy->setParamFloat(kKXBordersOpacity, 0);
    copy->setScaleFactor(params.completeScaleFactor());
    // Takes over the reference to the input set at the top, so that it is released once out has
    // been replaced; without this it would leak.
    const auto previous = KXSharedPtrCpp<KXCoreImage>::adopt(out);
    out = copy->outputImage().detach();
    return kKXNoError;
}
