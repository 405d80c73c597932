/*
 * Gives a group of effect bundles typed access to the parameters of their filters and adds the
 * rules in which they differ from the base bundle. Most calls go to item 0, either through the
 * base class's parameter helpers, through the stack item, or, for film grain, through the filter
 * itself. Resets run the base class first and then put their own values on top. The overall
 * settings and the quick-mask colour also make their own image, and hand it to the caller as an
 * owned reference.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleEffects.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterHDRLook.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterReplaceColor.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSplitTone.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

namespace {

// Adding 0.5 before the truncating cast rounds to the nearest step: 0.5 becomes 127.5, then 128,
// and 1.0 becomes 255.5, then 255. Nothing is clamped, so components are expected between 0 and 1.
// Alpha is fixed at 255.
KXColor colorOf(_KXVec3F rgb)
{
    return {int32_t(rgb.x * 255 + 0.5f), int32_t(rgb.y * 255 + 0.5f), int32_t(rgb.z * 255 + 0.5f), 255};
}

// Keeps more precision than colorOf, since QColor stores 16 bits for each channel instead of
// rounding to 8.
QColor qcolorOf(_KXVec3F rgb)
{
    return QColor::fromRgbF(rgb.x, rgb.y, rgb.z, 1.0f);
}

// Alpha is dropped, so a half-transparent colour stored this way comes back from qcolorOf as
// opaque.
_KXVec3F rgbOf(const QColor& color)
{
    return {float(color.redF()), float(color.greenF()), float(color.blueF())};
}

// A bundle without a mask passes; otherwise the mask decides. The effects combine this with the
// conditions on their own parameters.
bool maskMobileSafe(const KXCoreStackBundle& bundle)
{
    return !bundle.hasMask() || bundle.mask()->mobileSafe();
}

} // namespace

// The filter has to remain the first item, because filmGrainFilter looks at index 0 only.
const KXCoreStackBundleKind KXCoreStackBundleFilmGrain::kKind {
    .classIDs = {PCModel::kBundleFilmGrain},
    .className = "KXCoreStackBundleFilmGrain",
    .items = {{"KXCoreFilterFilmGrain"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleFilmGrain);

const KXCoreStackBundleKind KXCoreStackBundleHDRLook::kKind {
    .classIDs = {PCModel::kBundleHDRLook},
    .className = "KXCoreStackBundleHDRLook",
    .items = {{"KXCoreFilterHDRLook"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleHDRLook);

// These let the header's inline accessors name the filter's keys without including the filter's
// header.
const CFStringRef KXCoreStackBundleHDRLook::kCompressionKey = kKXHDRLookCompression;
const CFStringRef KXCoreStackBundleHDRLook::kDetailKey = kKXHDRLookDetail;

const KXCoreStackBundleKind KXCoreStackBundleSplitTone::kKind {
    .classIDs = {PCModel::kBundleSplitTone},
    .className = "KXCoreStackBundleSplitTone",
    .items = {{"KXCoreFilterSplitTone"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleSplitTone);

// Item 0 is the blending options filter: the blend mode, opacity and apply colour are all stored
// there, and createFiltersImage renders through it.
const KXCoreStackBundleKind KXCoreStackBundleOverallSettings::kKind {
    .classIDs = {PCModel::kBundleOverallSettings},
    .className = "KXCoreStackBundleOverallSettings",
    .items = {{"KXCoreFilterBlendingOptions"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleOverallSettings);

const KXCoreStackBundleKind KXCoreStackBundleReplaceColor::kKind {
    .classIDs = {"bundle_replace_color"},
    .className = "KXCoreStackBundleReplaceColor",
    .items = {{"KXCoreFilterReplaceColor"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleReplaceColor);

// Film grain.

KXCoreFilterFilmGrain* KXCoreStackBundleFilmGrain::filmGrainFilter() const
{
    return filterAtIndex<KXCoreFilterFilmGrain>(0);
}

// The amount and the size are the filter's own parameters, read and written through it rather than through the item.
float KXCoreStackBundleFilmGrain::grainAmount() const
{
    const KXCoreFilterFilmGrain* const filter = filmGrainFilter();
    // Without a film grain filter the amount reads as 0, and the setter below does nothing, so a
    // caller can't tell a missing filter from an amount of zero.
    return filter ? filter->paramFloat(kKXFilmGrainAmount) : 0;
}

void KXCoreStackBundleFilmGrain::setGrainAmount(float amount)
{
    if (KXCoreFilterFilmGrain* const filter = filmGrainFilter())
        filter->setParamFloat(kKXFilmGrainAmount, amount);
}

float KXCoreStackBundleFilmGrain::grainSize() const
{
    const KXCoreFilterFilmGrain* const filter = filmGrainFilter();
    return filter ? filter->paramFloat(kKXFilmGrainSize) : 0;
}

void KXCoreStackBundleFilmGrain::setGrainSize(float size)
{
    if (KXCoreFilterFilmGrain* const filter = filmGrainFilter())
        filter->setParamFloat(kKXFilmGrainSize, size);
}

// Null means there is no film grain filter; otherwise the filter's answer is passed on unchanged.
CFStringRef KXCoreStackBundleFilmGrain::grainName() const
{
    const KXCoreFilterFilmGrain* const filter = filmGrainFilter();
    return filter ? filter->grainName() : nullptr;
}

void KXCoreStackBundleFilmGrain::setGrainName(CFStringRef name)
{
    if (KXCoreFilterFilmGrain* const filter = filmGrainFilter())
        filter->setGrainName(name);
}

bool KXCoreStackBundleFilmGrain::mobileSafe()
{
    // The name is tested on the stack item, not on the filter, because the item knows whether a
    // key still has its default. A missing item sets no grain name, so only the mask counts then.
    const KXCoreStackItem* const item = stackItemAtIndex(0);
    return (!item || item->isKeyDefault(kKXFilmGrainName)) && maskMobileSafe(*this);
}

// HDR look.

int KXCoreStackBundleHDRLook::reset()
{
    KX_TRY(KXCoreStackBundle::reset());
    if (hdr()) {
        // Must follow the base reset, which would otherwise put the ordinary defaults back over
        // these zeros.
        for (const CFStringRef key : {kKXHDRLookCompression, kKXHDRLookDetail, kKXHDRLookVibrance})
            setItemParamFloat(0, key, 0);
    }
    return kKXNoError;
}

// Single-key counterpart of reset: the three keys tested here must stay the same as the ones
// zeroed there, or resetting one slider and resetting the bundle would give different values. In
// HDR the detail key goes to 0; any other key, or the detail key outside HDR, goes to the item's
// default.
void KXCoreStackBundleHDRLook::resetStackItemKey(KXCoreStackItem* item, CFStringRef key)
{
    if (!item)
        return;
    const bool zeroed
        = hdr()
       && (CFEqual(key, kKXHDRLookCompression) || CFEqual(key, kKXHDRLookDetail) || CFEqual(key, kKXHDRLookVibrance));
    if (zeroed)
        item->setParamFloat(key, 0);
    else
        item->resetKey(key);
}

// None of the look's own parameters matters here, so only the mask can make the bundle unsafe for
// mobile.
bool KXCoreStackBundleHDRLook::mobileSafe()
{
    return maskMobileSafe(*this);
}

// Split tone.

bool KXCoreStackBundleSplitTone::operator==(const KXCoreStackBundle& other) const
{
    // The cast turns away a bundle of another kind before the base class compares the contents.
    return dynamic_cast<const KXCoreStackBundleSplitTone*>(&other) && KXCoreStackBundle::operator==(other);
}

// As with film grain, the item is asked whether the key is at its default, and a missing item
// leaves the decision to the mask.
bool KXCoreStackBundleSplitTone::mobileSafe()
{
    const KXCoreStackItem* const item = splitToneStackItem();
    return (!item || item->isKeyDefault(kKXSplitToneBlendStyle)) && maskMobileSafe(*this);
}

float KXCoreStackBundleSplitTone::balance() const
{
    return itemParamFloat(0, kKXSplitToneBalance);
}

void KXCoreStackBundleSplitTone::setBalance(float value)
{
    setItemParamFloat(0, kKXSplitToneBalance, value);
}

// Returns 0 when there is no item, which does not show whether a style of 0 was ever set.
int KXCoreStackBundleSplitTone::blendStyle() const
{
    const KXCoreStackItem* const item = splitToneStackItem();
    return item ? item->paramInt(kKXSplitToneBlendStyle) : 0;
}

void KXCoreStackBundleSplitTone::setBlendStyle(int style)
{
    if (KXCoreStackItem* const item = splitToneStackItem())
        item->setParamInt(kKXSplitToneBlendStyle, style);
}

float KXCoreStackBundleSplitTone::hiliteAmount() const
{
    return itemParamFloat(0, kKXSplitToneHiliteAmount);
}

void KXCoreStackBundleSplitTone::setHiliteAmount(float value)
{
    setItemParamFloat(0, kKXSplitToneHiliteAmount, value);
}

float KXCoreStackBundleSplitTone::shadowAmount() const
{
    return itemParamFloat(0, kKXSplitToneShadowAmount);
}

void KXCoreStackBundleSplitTone::setShadowAmount(float value)
{
    setItemParamFloat(0, kKXSplitToneShadowAmount, value);
}

// The item holds three floats, which are rounded to 8 bits here, so the result can differ slightly
// from the stored colour.
KXColor KXCoreStackBundleSplitTone::hiliteColor() const
{
    return colorOf(itemParamKXVec3F(0, kKXSplitToneHiliteColor));
}

// Only red, green and blue are stored; whatever alpha is passed in, hiliteColor returns 255.
void KXCoreStackBundleSplitTone::setHiliteColor(const KXColor& color)
{
    setItemParamKXVec3F(0, kKXSplitToneHiliteColor, color.rgbF());
}

// Goes through the item so that the key returns to its own default rather than to black. The
// amount and the other colour stay as they are.
void KXCoreStackBundleSplitTone::resetHiliteColor()
{
    if (KXCoreStackItem* const item = splitToneStackItem())
        item->resetKey(kKXSplitToneHiliteColor);
}

KXColor KXCoreStackBundleSplitTone::shadowColor() const
{
    return colorOf(itemParamKXVec3F(0, kKXSplitToneShadowColor));
}

// Same conversion as for the highlights: alpha is not kept, and shadowColor reads back opaque.
void KXCoreStackBundleSplitTone::setShadowColor(const KXColor& color)
{
    setItemParamKXVec3F(0, kKXSplitToneShadowColor, color.rgbF());
}

void KXCoreStackBundleSplitTone::resetShadowColor()
{
    if (KXCoreStackItem* const item = splitToneStackItem())
        item->resetKey(kKXSplitToneShadowColor);
}

// Overall settings.

void KXCoreStackBundleOverallSettings::setNormalBlendMode()
{
    // Does nothing while item 0 is missing, so callers run it after the base class has done its
    // part.
    if (KXCoreStackItem* const item = stackItemBlendFilter())
        item->setParamInt(kKXBlendingOptionsBlendMode, int(kKXBlendModeNormal));
}

// The base reset comes first, so that the normal blend mode set last stands whatever the item's
// default is. If resetting the mask fails, the blend mode is not reached.
int KXCoreStackBundleOverallSettings::reset()
{
    KX_TRY(KXCoreStackBundle::reset());
    KX_TRY(resetMask(nullptr));
    setNormalBlendMode();
    return kKXNoError;
}

int KXCoreStackBundleOverallSettings::initWithBundleInfo(KXCoreStackBundleInfo* info)
{
    KX_TRY(KXCoreStackBundle::initWithBundleInfo(info));
    // Set after the base class has read the info, so a new bundle starts in normal mode whatever
    // mode the info carried.
    setNormalBlendMode();
    return kKXNoError;
}

// createFiltersImage feeds the brush image into the blending filter, and applyBrush is false, so
// the mask is already part of the effect image. A changed mask therefore has to drop that image as
// well.
void KXCoreStackBundleOverallSettings::invalidateBrushImage()
{
    KXCoreStackBundle::invalidateBrushImage();
    invalidateEffectImage();
}

KXCoreStackItem* KXCoreStackBundleOverallSettings::stackItemWithClassID(const QString& classID) const
{
    if (classID == QLatin1String("blending_options"))
        return stackItemAtIndex(0);
    // Other class IDs go to the general node search; a node that is found but is not a stack item
    // gives null.
    return dynamic_cast<KXCoreStackItem*>(nodeWithClassID(classID));
}

float KXCoreStackBundleOverallSettings::blendingOptionsOpacity() const
{
    return itemParamFloat(0, kKXBlendingOptionsOpacity);
}

void KXCoreStackBundleOverallSettings::setBlendingOptionsOpacity(float opacity)
{
    setItemParamFloat(0, kKXBlendingOptionsOpacity, opacity);
}

// The two keys belong together: writing the colour alone would leave the apply type at its former
// value, which need not be the colour one.
void KXCoreStackBundleOverallSettings::setBlendingOptionsApplyColor(const KXColor& color)
{
    if (KXCoreStackItem* const item = stackItemBlendFilter()) {
        item->setParamKXVec3F(kKXBlendingOptionsApplyColor, color.rgbF());
        item->setParamInt(kKXBlendingOptionsApplyType, KXCoreFilterBlendingOptions::kApplyColor);
    }
}

// Sets up the blend as input 0 for the effects, 1 for the image below and 2 for the mask if the
// cache entry has one. The output parameter is cleared first, so a caller that gets an error finds
// null rather than a stale pointer.
int KXCoreStackBundleOverallSettings::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                         KXCoreImage*& out)
{
    out = nullptr;
    KXCoreFilterBlendingOptions* const filter = filterAtIndex<KXCoreFilterBlendingOptions>(0);
    KXCoreStackCacheEntry* const entry = stackCache()->entryWithKey(params.renderID());
    auto* const ctrlr = dynamic_cast<PCStackCtrlr*>(stackCtrlr());
    // A stack controller of another type has no such image, which ends in the same error as a
    // missing cache entry, filter or input.
    KXCoreImage* const below = ctrlr ? ctrlr->overallSettingsBelowImage(params) : nullptr;
    if (!below || !entry || !filter || !input)
        return KX_LOGGED(kKXErrNotFound);
    filter->setInputImageAtIndex(1, below);
    filter->setInputImageAtIndex(0, input);
    if (KXCoreImage* const brush = entry->brushImage())
        filter->setInputImageAtIndex(2, brush);
    // detach gives up the local reference without releasing it, so the caller owns the image and
    // must release it.
    out = filter->outputImage().detach();
    return kKXNoError;
}

// Quick-mask colour.

KXCoreStackBundleQuickMaskColor::KXCoreStackBundleQuickMaskColor()
{
    // This bundle has no kind that lists its items, so the constructor inserts the filter itself.
    // A failure is only logged, which is why the methods below check for a null filter.
    KX_LOGGED(insertFilterWithClassNameAtIndex(CFSTR("KXCoreFilterSpotColor"), nullptr, -1));
}

KXCoreFilterSpotColor* KXCoreStackBundleQuickMaskColor::colorFilter() const
{
    return filterAtIndex<KXCoreFilterSpotColor>(0);
}

_KXVec4F KXCoreStackBundleQuickMaskColor::color() const
{
    const KXCoreFilterSpotColor* const filter = colorFilter();
    return filter ? filter->color() : _KXVec4F {0, 0, 0, 0};
}

// Without the colour filter the call has no effect, and color goes on returning transparent black.
void KXCoreStackBundleQuickMaskColor::setColor(_KXVec4F color)
{
    if (KXCoreFilterSpotColor* const filter = colorFilter())
        filter->setColor(color);
}

int KXCoreStackBundleQuickMaskColor::createFiltersImage(KXCoreStackCreateImageParams&, KXCoreImage* input,
                                                        KXCoreImage*& out)
{
    out = nullptr;
    // One item of another kind (an archive that lost the spot colour) has no colour to give: the input passes.
    KXCoreFilterSpotColor* const filter = childCount() == 1 ? colorFilter() : nullptr;
    // Two items, or one that is not a spot colour, both arrive here with a null filter.
    if (!filter) {
        // The extra reference gives the caller an owned image on this path as on the other, so it
        // can release the result without knowing which was taken.
        out = KXRetain(input).detach();
        return kKXNoError;
    }
    // The filter is not given the input: a flat colour does not depend on the pixels beneath it.
    out = filter->outputImage().detach();
    return kKXNoError;
}

// Replace colour.

bool KXCoreStackBundleReplaceColor::operator==(const KXCoreStackBundle& other) const
{
    // Both the kind and the base class's contents must match; the kind is tested first.
    return dynamic_cast<const KXCoreStackBundleReplaceColor*>(&other) && KXCoreStackBundle::operator==(other);
}

QColor KXCoreStackBundleReplaceColor::sourceColor() const
{
    return qcolorOf(itemParamKXVec3F(0, kKXReplaceColorSourceColor));
}

// Alpha is discarded, so setting a colour with alpha 0.5 and reading it back gives the same red,
// green and blue with alpha 1.
void KXCoreStackBundleReplaceColor::setSourceColor(const QColor& color)
{
    setItemParamKXVec3F(0, kKXReplaceColorSourceColor, rgbOf(color));
}

// Resets just this key, leaving the destination colour alone, and does nothing without an item.
void KXCoreStackBundleReplaceColor::resetSourceColor()
{
    if (KXCoreStackItem* const item = replaceColorStackItem())
        item->resetKey(kKXReplaceColorSourceColor);
}

QColor KXCoreStackBundleReplaceColor::destColor() const
{
    return qcolorOf(itemParamKXVec3F(0, kKXReplaceColorDestinationColor));
}

void KXCoreStackBundleReplaceColor::setDestColor(const QColor& color)
{
    setItemParamKXVec3F(0, kKXReplaceColorDestinationColor, rgbOf(color));
}

void KXCoreStackBundleReplaceColor::resetDestColor()
{
    if (KXCoreStackItem* const item = replaceColorStackItem())
        item->resetKey(kKXReplaceColorDestinationColor);
}

// Static, and taken from the filter class, so the default can be shown without a bundle at hand.
QColor KXCoreStackBundleReplaceColor::defaultDestColor()
{
    return qcolorOf(KXCoreFilterReplaceColor::defaultDestColor());
}
