/*
 * Wraps six effects, each a single filter at item 0, as bundles a stack can hold. The vignette and
 * photo filter mostly pass their parameters through the stack item, while the dust view writes
 * straight to its filter. Before a render, the photo filter and the colour edit let the base
 * prepare first and then give their filter the current image rectangle. The dust view takes part
 * in renders of one image type and passes the image through in the others. Several bundles also
 * report whether they are mobile safe, which depends on the mask and, for the vignette, on its
 * settings too.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCanvasEffects.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterDynamicContrast.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterPhoto.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterVignette.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterEditColor.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"

#include <cmath>

namespace {

KXColor colorOf(_KXVec3F rgb)
{
    return {int32_t(rgb.x * 255 + 0.5f), int32_t(rgb.y * 255 + 0.5f), int32_t(rgb.z * 255 + 0.5f), 255};
}

// A bundle without a mask passes; hasMask is asked first so that mask() is not dereferenced when
// there is none.
bool maskMobileSafe(const KXCoreStackBundle& bundle)
{
    return !bundle.hasMask() || bundle.mask()->mobileSafe();
}

} // namespace

// Auto-fit is a setting of the bundle, while the fit flag written by setFitToCanvas is a parameter
// of the filter; the two are stored apart.
const KXCoreStackBundleKind KXCoreStackBundleVignette::kKind {
    .classIDs = {PCModel::kBundleVignette},
    .className = "KXCoreStackBundleVignette",
    .items = {{"KXCoreFilterVignette"}},
    .settings = {boolSetting(kAutoFitToCanvas, true, kKeepWhenAbsent)},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleVignette);

const KXCoreStackBundleKind KXCoreStackBundlePhotoFilter::kKind {
    .classIDs = {PCModel::kBundlePhotoFilter},
    .className = "KXCoreStackBundlePhotoFilter",
    .items = {{"KXCoreFilterPhoto"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundlePhotoFilter);

const KXCoreStackBundleKind KXCoreStackBundleEditColor::kKind {
    .classIDs = {"bundle_edit_color"},
    .className = "KXCoreStackBundleEditColor",
    .items = {{"KXCoreFilterEditColor"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleEditColor);

const KXCoreStackBundleKind KXCoreStackBundleDynamicContrast::kKind {
    .classIDs = {"bundle_dynamic_contrast"},
    .className = "KXCoreStackBundleDynamicContrast",
    .items = {{"KXCoreFilterDynamicContrast"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleDynamicContrast);

const KXCoreStackBundleKind KXCoreStackBundleGlow::kKind {
    .classIDs = {"bundle_glow"},
    .className = "KXCoreStackBundleGlow",
    .items = {{"KXCoreFilterGlow"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleGlow);

// Uses the same filter as the dynamic contrast bundle, under a class ID of its own.
const KXCoreStackBundleKind KXCoreStackBundleVisualizeDust::kKind {
    .classIDs = {"bundle_visualize_dust_doc"},
    .className = "KXCoreStackBundleVisualizeDust",
    .items = {{"KXCoreFilterDynamicContrast"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleVisualizeDust);

// Vignette.

int KXCoreStackBundleVignette::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    return kKXNoError;
}

int KXCoreStackBundleVignette::reloadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::reloadInfo(info));
    return kKXNoError;
}

// The cast guards the comparison: a bundle of another class is unequal, and canvasPlacedEqual is
// not called for it.
bool KXCoreStackBundleVignette::operator==(const KXCoreStackBundle& other) const
{
    const auto* const that = dynamic_cast<const KXCoreStackBundleVignette*>(&other);
    return that && canvasPlacedEqual(*that);
}

// Blend mode and highlights must still be at their defaults and auto-fit must be on, besides the
// mask's own condition. Changing one of them is enough to turn the answer to false, and so is a
// missing vignette item.
bool KXCoreStackBundleVignette::mobileSafe()
{
    const KXCoreStackItem* const item = vignetteStackItem();
    return item && item->isKeyDefault(kKXVignetteBlendMode) && item->isKeyDefault(kKXVignetteHighlights)
        && autoFitToCanvas() && maskMobileSafe(*this);
}

// Gives 0 without a vignette item, so 0 does not prove that the mode was stored.
int KXCoreStackBundleVignette::blendMode() const
{
    const KXCoreStackItem* const item = vignetteStackItem();
    return item ? item->paramInt(kKXVignetteBlendMode) : 0;
}

void KXCoreStackBundleVignette::setBlendMode(int mode)
{
    if (KXCoreStackItem* const item = vignetteStackItem())
        item->setParamInt(kKXVignetteBlendMode, mode);
}

float KXCoreStackBundleVignette::highlights() const
{
    return itemParamFloat(0, kKXVignetteHighlights);
}

void KXCoreStackBundleVignette::setHighlights(float value)
{
    setItemParamFloat(0, kKXVignetteHighlights, value);
}

void KXCoreStackBundleVignette::setBrightness(float value)
{
    setItemParamFloat(0, kKXVignetteBrightness, value);
}

// Without a vignette item the centre is dropped silently.
void KXCoreStackBundleVignette::setCenter(_KXPointF center)
{
    if (KXCoreStackItem* const item = vignetteStackItem())
        item->setParamKXPointF(kKXVignetteCenter, center);
}

void KXCoreStackBundleVignette::setFeather(float value)
{
    setItemParamFloat(0, kKXVignetteFeather, value);
}

void KXCoreStackBundleVignette::setMidpoint(float value)
{
    setItemParamFloat(0, kKXVignetteMidpoint, value);
}

void KXCoreStackBundleVignette::setRoundness(float value)
{
    setItemParamFloat(0, kKXVignetteRoundness, value);
}

void KXCoreStackBundleVignette::setFitToCanvas(bool fit)
{
    if (KXCoreStackItem* const item = vignetteStackItem())
        item->setParamBool(kKXVignetteFitToCanvas, fit);
}

// Photo filter.

bool KXCoreStackBundlePhotoFilter::operator==(const KXCoreStackBundle& other) const
{
    return dynamic_cast<const KXCoreStackBundlePhotoFilter*>(&other) && KXCoreStackBundle::operator==(other);
}

KXColor KXCoreStackBundlePhotoFilter::color1() const
{
    return colorOf(itemParamKXVec3F(0, kKXPhotoColor1));
}

KXColor KXCoreStackBundlePhotoFilter::color2() const
{
    return colorOf(itemParamKXVec3F(0, kKXPhotoColor2));
}

// Three components are stored, so the colour's alpha is lost and color1 reads it back as 255.
void KXCoreStackBundlePhotoFilter::setColor1(const KXColor& color)
{
    setItemParamKXVec3F(0, kKXPhotoColor1, color.rgbF());
}

void KXCoreStackBundlePhotoFilter::setColor2(const KXColor& color)
{
    setItemParamKXVec3F(0, kKXPhotoColor2, color.rgbF());
}

// No default colour is written down here: the reset is left to the item, which knows the key.
void KXCoreStackBundlePhotoFilter::resetColor1()
{
    if (KXCoreStackItem* const item = photoStackItem())
        item->resetKey(kKXPhotoColor1);
}

void KXCoreStackBundlePhotoFilter::resetColor2()
{
    if (KXCoreStackItem* const item = photoStackItem())
        item->resetKey(kKXPhotoColor2);
}

// The type is the gradient type parameter of the filter, or 0 when there is no photo item.
int KXCoreStackBundlePhotoFilter::getFilterType() const
{
    const KXCoreStackItem* const item = photoStackItem();
    return item ? item->paramInt(kKXPhotoGradientType) : 0;
}

// The stored angle is a float and the cast cuts it toward zero, so 89.9 reads as 89. Angles
// written by updatePosition are whole degrees and come back unchanged.
int KXCoreStackBundlePhotoFilter::rotationPosition() const
{
    return int(itemParamFloat(0, kKXPhotoRotationAngle));
}

float KXCoreStackBundlePhotoFilter::distancePosition() const
{
    return itemParamFloat(0, kKXPhotoDistance);
}

float KXCoreStackBundlePhotoFilter::transitionPosition() const
{
    return itemParamFloat(0, kKXPhotoTransitionAmount);
}

// Writes three separate parameters with no step that undoes the earlier ones, so a reader between
// two of the writes would see a mixed position.
void KXCoreStackBundlePhotoFilter::updatePosition(const int& rotation, const float& distance, const float& transition)
{
    setItemParamFloat(0, kKXPhotoRotationAngle, float(rotation));
    setItemParamFloat(0, kKXPhotoDistance, distance);
    setItemParamFloat(0, kKXPhotoTransitionAmount, transition);
}

int KXCoreStackBundlePhotoFilter::rotate(const KXCoreRotateParams& params)
{
    KXCoreFilterPhoto* const filter = filterAtIndex<KXCoreFilterPhoto>(0);
    // Read before the base rotates, so that the new angle is worked out from the old one, whatever
    // the base does to the parameter.
    const float before = filter ? filter->rotationAngle() : 0;
    KX_TRY(KXCoreStackBundle::rotate(params));
    if (filter) {
        const float angle = before + params.angle;
        // Wraps the angle into 0 up to but not including 360. With floor this works for negative
        // sums too: 350 + 20 = 370 becomes 10, and 10 - 90 = -80 has a floor of -1 and becomes
        // 280. If the base rotation fails, this line is not reached and no angle is written here.
        filter->setRotationAngle(angle - std::floor(angle / 360) * 360);
    }
    return kKXNoError;
}

int KXCoreStackBundlePhotoFilter::prepareToCreateImage(KXCoreStackCreateImageParams& params)
{
    KX_TRY(KXCoreStackBundle::prepareToCreateImage(params));
    KXCoreFilterPhoto* const filter = filterAtIndex<KXCoreFilterPhoto>(0);
    // Set on each call, since the controller's rectangle can differ from one render to the next. A
    // missing controller or filter skips the step and is no error.
    if (IKXCoreStackCtrlr* const ctrlr = stackCtrlr(); ctrlr && filter)
        filter->setFilteredImageRectAt100(ctrlr->filteredImageRectAt100());
    return kKXNoError;
}

// Small filter bundles.

int KXCoreStackBundleEditColor::prepareToCreateImage(KXCoreStackCreateImageParams& params)
{
    KX_TRY(KXCoreStackBundle::prepareToCreateImage(params));
    KXCoreFilterEditColor* const filter = editColorFilter();
    if (IKXCoreStackCtrlr* const ctrlr = stackCtrlr(); ctrlr && filter)
        filter->setFilteredImageRectAt100(ctrlr->filteredImageRectAt100());
    return kKXNoError;
}

KXCoreFilterEditColor* KXCoreStackBundleEditColor::editColorFilter() const
{
    return filterAtIndex<KXCoreFilterEditColor>(0);
}

// The filter's own values do not count here, in contrast to the vignette; the glow below answers
// the same way.
bool KXCoreStackBundleDynamicContrast::mobileSafe()
{
    return maskMobileSafe(*this);
}

bool KXCoreStackBundleGlow::mobileSafe()
{
    return maskMobileSafe(*this);
}

int KXCoreStackBundleVisualizeDust::createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                KXCoreImage*& out)
{
    // For other image types the input is returned with a reference for the caller, so that out can
    // be released in the same way on both paths.
    if (params.imageType() != QLatin1String("full_stack")) {
        out = KXRetain(input).detach();
        return kKXNoError;
    }
    KX_TRY(KXCoreStackBundle::createImage(params, input, out));
    return kKXNoError;
}

// The setters below all come through here. The value goes to the filter directly, not through the
// stack item, and is dropped when item 0 holds no dynamic contrast filter.
void KXCoreStackBundleVisualizeDust::set(CFStringRef key, float value)
{
    if (KXCoreFilterDynamicContrast* const filter = dynamicContrastFilter())
        filter->setParamFloat(key, value);
}

KXCoreFilterDynamicContrast* KXCoreStackBundleVisualizeDust::dynamicContrastFilter() const
{
    return filterAtIndex<KXCoreFilterDynamicContrast>(0);
}

void KXCoreStackBundleVisualizeDust::setBlacks(float value)
{
    set(kKXDynamicContrastBlacks, value);
}

void KXCoreStackBundleVisualizeDust::setHilites(float value)
{
    set(kKXDynamicContrastHilites, value);
}

void KXCoreStackBundleVisualizeDust::setLarge(float value)
{
    set(kKXDynamicContrastLarge, value);
}

void KXCoreStackBundleVisualizeDust::setMedium(float value)
{
    set(kKXDynamicContrastMedium, value);
}

void KXCoreStackBundleVisualizeDust::setShadows(float value)
{
    set(kKXDynamicContrastShadows, value);
}

void KXCoreStackBundleVisualizeDust::setSmall(float value)
{
    set(kKXDynamicContrastSmall, value);
}

void KXCoreStackBundleVisualizeDust::setVibrance(float value)
{
    set(kKXDynamicContrastVibrance, value);
}

void KXCoreStackBundleVisualizeDust::setWhites(float value)
{
    set(kKXDynamicContrastWhites, value);
}
