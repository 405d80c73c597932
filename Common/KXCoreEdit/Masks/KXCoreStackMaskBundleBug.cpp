/*
 * Draws a gradient mask from a model held by the bundle's filter item and composites it with the
 * incoming mask. The model's centre and extents are fractions of a reference rectangle: the
 * filtered image for settings versions above 0, the original image for older ones. That choice
 * runs through the whole code: createBrushImage draws against it, crop converts the model only
 * when the rectangle follows the crop, and createInfo converts older models for the time of
 * writing. Rendering settles a radial gradient's inversion on a copy, so the stored model changes
 * only through edits, crops, rotation and archiving.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBug.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskToolStrokes.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreCropParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterMaskBug.h"
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QCoreApplication>

#include <numbers>

namespace {

constexpr CFStringRef kKeyVersion = CFSTR("version");

} // namespace

KXCoreStackMaskBundleBug::KXCoreStackMaskBundleBug()
{
    (void)KX_LOGGED(insertFilterWithClassNameAtIndex(CFSTR("KXCoreFilterMaskBug"), nullptr, -1));
    setClassID(kClassID);
    setDefaultName(QCoreApplication::translate("KXCoreStackMaskBundleBug", "Gradient"));
}

KXCoreFilterMaskBug* KXCoreStackMaskBundleBug::maskBugFilter() const
{
    return KXCoreStackMaskItemFilter<KXCoreFilterMaskBug>(*this, 0);
}

// The pointer belongs to the filter, so changes made through it act on the stored model directly.
// It is null when the filter item is missing or has no model yet, and callers must expect that.
__KXPreviewBugModel* KXCoreStackMaskBundleBug::bugModel() const
{
    const KXCoreFilterMaskBug* filter = maskBugFilter();
    return filter ? filter->bugModel() : nullptr;
}

void KXCoreStackMaskBundleBug::setBugModel(__KXPreviewBugModel* model)
{
    if (KXCoreFilterMaskBug* filter = maskBugFilter())
        filter->setBugModel(model);
}

bool KXCoreStackMaskBundleBug::isLinearGradient() const
{
    const __KXPreviewBugModel* model = bugModel();
    if (!model)
        return false;
    // Reflected gradients count as linear, and an inverted shape counts the same as its plain
    // form. Without a model, both this test and the radial one answer false.
    const uint32_t shape = KXPreviewBugModelGetBugShape(model);
    return shape == kKXBugShapeGradient || shape == kKXBugShapeGradientInverted || shape == kKXBugShapeReflected
        || shape == kKXBugShapeReflectedInverted;
}

bool KXCoreStackMaskBundleBug::isRadialGradient() const
{
    const __KXPreviewBugModel* model = bugModel();
    if (!model)
        return false;
    const uint32_t shape = KXPreviewBugModelGetBugShape(model);
    return shape == kKXBugShapeRadial || shape == kKXBugShapeRadialInverted;
}

bool KXCoreStackMaskBundleBug::selected() const
{
    const KXCoreFilterMaskBug* filter = maskBugFilter();
    return filter && filter->selected();
}

void KXCoreStackMaskBundleBug::setSelected(bool selected)
{
    if (KXCoreFilterMaskBug* filter = maskBugFilter())
        filter->setSelected(selected);
}

QString KXCoreStackMaskBundleBug::displayName() const
{
    // A name given by the user wins over the shape. A gradient that is neither radial nor linear,
    // such as one without a model, falls through to the base's name.
    if (!overrideName().isEmpty())
        return overrideName();
    if (isRadialGradient())
        return QCoreApplication::translate("KXCoreStackMaskBundleBug", "Radial Gradient");
    if (isLinearGradient())
        return QCoreApplication::translate("KXCoreStackMaskBundleBug", "Linear Gradient");
    return KXCoreStackMaskBundle::displayName();
}

// Decides whether a plain radial gradient has to be drawn inverted. On a black base every listed
// operation inverts and Subtract does not. On any other base Add inverts, Subtract inverts from
// version 2 on, and None and Intersect don't. So Subtract on a white base gives false for version
// 1 and true for version 2, which keeps the look of older documents.
bool KXCoreStackMaskBundleBug::calcRadialInvert(KXCoreStackMaskCompositeOp op, KXCoreStackDefaultMaskType type) const
{
    if (type == kKXCoreStackDefaultMaskBlack)
        return op == kKXCoreStackMaskCompositeOpNone || op == kKXCoreStackMaskCompositeOpAdd
            || op == kKXCoreStackMaskCompositeOpIntersect;
    if (op == kKXCoreStackMaskCompositeOpAdd)
        return true;
    return op == kKXCoreStackMaskCompositeOpSubtract && mVersion >= kRadialSubtractVersion;
}

int KXCoreStackMaskBundleBug::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                               KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    KXCoreFilterMaskBug* filter = maskBugFilter();
    // A gradient without a model draws nothing, and the GPU can't draw the filter without one: the composite below
    // passes through.
    if (!filter->bugModel()) {
        out = KXRetain(input);
        return kKXNoError;
    }
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    // This must be the same rectangle that the model's fractions refer to, or the gradient would
    // shift and stretch.
    const _KXRectF reference
        = ctrlr->settingsVersion() > 0 ? ctrlr->filteredImageRectAt100() : ctrlr->origImageRectAt100();
    filter->setExtent(reference);
    // Extent and scale are set before makeCopy below, because the copy is not given either of them
    // again.
    filter->setScaleFactor(params.completeScaleFactor());
    // Legacy masks are drawn straight over the input with the inversion as stored, without a
    // separate composite. The filter item stays alive, so its input is released afterwards.
    if (params.legacyMask()) {
        filter->setInputImage(input);
        out = filter->outputImage();
        filter->clearInputImages();
        return kKXNoError;
    }
    // Drawing over plain white yields the gradient on its own, which createCompositeImage can then
    // combine with the input.
    auto white = KXMakeShared<KXCoreFilterSpotColor>();
    white->setSingleChannelColor(1);
    white->setExtent(reference);
    const KXSharedPtrCpp<KXCoreImage> whiteImage = white->outputImage();
    // The copy holds its own model, so settling the inversion leaves the stored model alone.
    const KXSharedPtrCpp<KXCoreFilter> copy = filter->makeCopy();
    auto* bug = static_cast<KXCoreFilterMaskBug*>(copy.get());
    bug->setInputImage(whiteImage);
    // Version 0 gradients skip this block and keep the inversion they were stored with.
    if (__KXPreviewBugModel* model = bug->bugModel(); model && mVersion >= kRadialSettledVersion) {
        const KXCoreStackMaskCompositeOp op = KXCoreStackMaskBundle::compositeOp();
        const uint32_t shape = KXPreviewBugModelGetBugShape(model);
        if (shape == kKXBugShapeRadial) {
            KXPreviewBugModelSetInverted(model, calcRadialInvert(op, params.defaultMaskType()));
        } else if (shape == kKXBugShapeRadialInverted) {
            // The shape goes back to plain radial so that the flag alone carries the inversion,
            // and the negation accounts for the shape having been inverted. For Add on a black
            // base calcRadialInvert gives true, so a plain radial is drawn inverted and an
            // inverted one is not.
            KXPreviewBugModelSetBugShape(model, kKXBugShapeRadial);
            KXPreviewBugModelSetInverted(model, !calcRadialInvert(op, params.defaultMaskType()));
        }
    }
    const KXSharedPtrCpp<KXCoreImage> mask = bug->outputImage();
    return createCompositeImage(params, input, mask, 1, out);
}

int KXCoreStackMaskBundleBug::setCrop(const KXCoreCropParams& params)
{
    __KXPreviewBugModel* model = bugModel();
    if (!model)
        return kKXNoError;
    const _KXRectF before = params.previousCropRect;
    const _KXRectF after = params.newCropRect;
    // A rectangle without area can't hold the model.
    if (after.width <= 0 || after.height <= 0)
        return kKXNoError;
    const _KXPointF center = KXPreviewBugModelGetBugCenterRI(model);
    // Turns the centre into pixels of the old rectangle, shifts it to the new origin and divides
    // by the new size. With an old rectangle at x = 0, 1000 wide, and a new one at x = 250, 500
    // wide, a centre of 0.25 becomes (250 + 0 - 250) / 500 = 0.
    KXPreviewBugModelSetBugCenterRI(model, {(center.x * before.width + before.x - after.x) / after.width,
                                            (center.y * before.height + before.y - after.y) / after.height});
    // Sizes are fractions too, so they grow as the rectangle shrinks to cover the same pixels. If
    // the height goes from 800 to 400, sy is 2 and an extent of 10 percent becomes 20. Only the
    // horizontal radius is measured against the width.
    const float sy = before.height / after.height;
    const float sx = before.width / after.width;
    KXPreviewBugModelSetFeatherAmountPercent(model, KXPreviewBugModelGetFeatherAmountPercent(model) * sy);
    KXPreviewBugModelSetVertTopExtentPercent(model, KXPreviewBugModelGetVertTopExtentPercent(model) * sy);
    KXPreviewBugModelSetVertBotExtentPercent(model, KXPreviewBugModelGetVertBotExtentPercent(model) * sy);
    KXPreviewBugModelSetTopFeatherPercent(model, KXPreviewBugModelGetTopFeatherPercent(model) * sy);
    KXPreviewBugModelSetBotFeatherPercent(model, KXPreviewBugModelGetBotFeatherPercent(model) * sy);
    KXPreviewBugModelSetVertExtentPercent(model, KXPreviewBugModelGetVertExtentPercent(model) * sy);
    KXPreviewBugModelSetHorzRadiusPercent(model, KXPreviewBugModelGetHorzRadiusPercent(model) * sx);
    return kKXNoError;
}

int KXCoreStackMaskBundleBug::crop(const KXCoreCropParams& params)
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    // Older settings place the model in the original image, whose rectangle a crop doesn't alter,
    // so there is nothing to convert.
    if (ctrlr && ctrlr->settingsVersion() > 0)
        return setCrop(params);
    return kKXNoError;
}

int KXCoreStackMaskBundleBug::rotate(const KXCoreRotateParams& params)
{
    __KXPreviewBugModel* model = bugModel();
    // Centre and angle are read before the base rotates its items, so the new values below derive
    // from the state before the turn whatever the base does to the model.
    const _KXPointF center = model ? KXPreviewBugModelGetBugCenterRI(model) : _KXPointF {};
    const float angle = model ? KXPreviewBugModelGetRotationAngle(model) : 0;
    KX_TRY(KXCoreStackMaskBundle::rotate(params));
    if (!model)
        return kKXNoError;
    // The matrix works in pixels, so the centre is scaled up by the old size and divided by the
    // rotated size afterwards. For a half turn of a 400 by 300 image, (0.25, 0.5) becomes (100,
    // 150), maps to (300, 150) and ends as (0.75, 0.5).
    const _KXPointF mapped
        = KXCoreImageUtils::KXPointFMap(params.matrix, {center.x * params.width, center.y * params.height});
    KXPreviewBugModelSetBugCenterRI(model, {mapped.x / params.rotatedWidth, mapped.y / params.rotatedHeight});
    // The angle is in radians and is not wrapped, so repeated turns add up. Any other direction
    // moves the centre and keeps the angle.
    float newAngle = angle;
    switch (params.direction) {
    case kKXCoreRotate90CW: newAngle = angle - std::numbers::pi_v<float> / 2; break;
    case kKXCoreRotate90CCW: newAngle = angle + std::numbers::pi_v<float> / 2; break;
    case kKXCoreRotate180: newAngle = angle + std::numbers::pi_v<float>; break;
    default: break;
    }
    KXPreviewBugModelSetRotationAngle(model, newAngle);
    return kKXNoError;
}

int KXCoreStackMaskBundleBug::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    // Documents of the oldest settings store the gradient relative to the filtered image.
    const bool reexpress = ctrlr && ctrlr->settingsVersion() <= 0
                        && !KXRectFEqual(ctrlr->origImageRectAt100(), ctrlr->filteredImageRectAt100());
    // Calls setCrop directly, because crop does nothing for these settings versions. The live
    // model is changed for the duration of the base's write.
    if (reexpress)
        (void)setCrop({ctrlr->origImageRectAt100(), ctrlr->filteredImageRectAt100()});
    const int status = KXCoreStackMaskBundle::createInfo(delegate, info);
    // Must run before the status is checked: an early return would leave the live model expressed
    // in the filtered image.
    if (reexpress)
        (void)setCrop({ctrlr->filteredImageRectAt100(), ctrlr->origImageRectAt100()});
    KX_TRY(status);
    KXCoreStackMaskWriteSettings<KXCoreStackMaskBundleBug>(*this, kSettings, info);
    return kKXNoError;
}

int KXCoreStackMaskBundleBug::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackMaskBundle::loadInfo(delegate, info));
    KXCoreStackMaskReadSettings<KXCoreStackMaskBundleBug>(*this, kSettings, info);
    return kKXNoError;
}

// The 0 in this row lies below kRadialSettledVersion, so a bundle that ends up with it keeps its
// stored radial inversion. A newly made bundle starts at 2 instead.
const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleBug>, 1> KXCoreStackMaskBundleBug::kSettings {{
    {kKeyVersion, &KXCoreStackMaskBundleBug::mVersion, 0},
}};
