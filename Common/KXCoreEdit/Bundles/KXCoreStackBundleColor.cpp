/*
 * Computes white balance and automatic colour values for one colour enhancer and keeps each result
 * in a dictionary of its own. An empty dictionary pointer means "compute before the next render":
 * reloadInfo clears the pointers and prepareToCreateImage fills them again. setAutoAdjust and
 * setWhiteBalance compute at once and drop the effect image. Comparison leaves out what automatic
 * correction computes, so two automatic bundles can be equal although their photos gave different
 * values.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColor.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorEnhancer.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Effects/KXEffectsWhiteBalance.h"

namespace {

/// Neither less nor greater: a NaN on either side is unequal.
bool same(float a, float b)
{
    // With a NaN both comparisons are false, so the first half alone would report equality; the
    // isnan tests prevent that. There is no tolerance: 0.30 and 0.31 differ.
    return !(a < b) && !(a > b) && !std::isnan(a) && !std::isnan(b);
}

} // namespace

const KXCoreStackBundleKind KXCoreStackBundleColor::kKind {
    .classIDs = {"bundle_color_enhancer", "bundle_color"},
    .className = "KXCoreStackBundleColor",
    .items = {{"KXCoreFilterColorEnhancer"}},
    .settings = {intSetting(kWhiteBalanceKey, 0, kZeroWhenAbsent), boolSetting(kAutoAdjustKey, false, kZeroWhenAbsent)},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleColor);

KXCoreFilterColorEnhancer* KXCoreStackBundleColor::colorFilter() const
{
    return filterAtIndex<KXCoreFilterColorEnhancer>(0);
}

void KXCoreStackBundleColor::updateWhiteBalanceValues()
{
    KXCoreStackItem* const item = colorStackItem();
    if (!item)
        return;
    // The current values are the input of the calculation as well as its output; both are passed
    // by address. Without a controller the colour profile is null.
    float temperature = item->paramFloat(kKXColorEnhancerTemp);
    float tint = item->paramFloat(kKXColorEnhancerTint);
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KXEffectsWhiteBalanceTemperatureAndTint(ctrlr ? ctrlr->colorProfile() : nullptr, whiteBalance(), &temperature,
                                            &tint);
    item->setParamFloat(kKXColorEnhancerTemp, temperature);
    item->setParamFloat(kKXColorEnhancerTint, tint);
    // The temporary dictionary ends with this statement; the setter retains it, which keeps it
    // alive.
    setWhiteBalanceValues(
        CFDictionary::make({{kKXColorEnhancerTemp, temperature}, {kKXColorEnhancerTint, tint}}).get());
}

void KXCoreStackBundleColor::setWhiteBalance(int mode)
{
    setSetting(kWhiteBalanceKey, int32_t(mode));
    updateWhiteBalanceValues();
    invalidateEffectImage();
}

int KXCoreStackBundleColor::updateAutoAdjustValues()
{
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    if (!ctrlr)
        return KX_LOGGED(kKXErrNoObject);
    __KXImage* mip = nullptr;
    if (const int status = ctrlr->createGammaCorrectedAutoMip(mip); status != kKXNoError)
        return KX_LOGGED(status);
    // Takes over the created image, so it is released on return. The values are only stored here;
    // applying them is left to the caller.
    const KXImagePtr image = KXAdoptC(mip);
    CFMutableDictionaryPtr values;
    KXCoreFilterColorEnhancer::createAutoColorValues(image.get(), values);
    setAutoAdjustValues(values.get());
    return kKXNoError;
}

void KXCoreStackBundleColor::applySettings(CFDictionaryRef settings)
{
    if (KXCoreStackItem* const item = colorStackItem(); item && settings)
        item->applyInfo(settings);
}

int KXCoreStackBundleColor::setAutoAdjust(bool on)
{
    if (on == autoAdjust())
        return kKXNoError;
    if (on) {
        // Values from an earlier switch are used again, so turning the mode off and on does not
        // analyse the photo twice.
        if (!mAutoAdjustValues) {
            if (const int status = updateAutoAdjustValues(); status != kKXNoError)
                return status;
        }
        applySettings(mAutoAdjustValues.get());
        setSetting(kWhiteBalanceKey, 1);
        // Runs after applySettings, so temperature and tint start from the applied values and the
        // white balance has the last word on them.
        updateWhiteBalanceValues();
        invalidateEffectImage();
    }
    // Written last: an error above returns before it and leaves the mode off.
    setSetting(kAutoAdjustKey, on);
    return kKXNoError;
}

int KXCoreStackBundleColor::reset()
{
    if (const int status = KXCoreStackBundle::reset(); status != kKXNoError)
        return KX_LOGGED(status);
    // The setting is written before the update, which reads the mode back through whiteBalance().
    // Stored automatic values survive a reset.
    setSetting(kWhiteBalanceKey, 0);
    updateWhiteBalanceValues();
    setSetting(kAutoAdjustKey, false);
    return kKXNoError;
}

int KXCoreStackBundleColor::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    if (const int status = KXCoreStackBundle::loadInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXCoreStackBundleColor::reloadInfo(CFDictionaryRef info)
{
    if (const int status = KXCoreStackBundle::reloadInfo(info); status != kKXNoError)
        return KX_LOGGED(status);
    if (autoAdjust())
        mAutoAdjustValues.reset();
    // With mode 0 an existing result is kept, so the next render does not compute over the
    // temperature and tint that the reload brought.
    if (whiteBalance() != 0)
        mWhiteBalanceValues.reset();
    return kKXNoError;
}

int KXCoreStackBundleColor::prepareToCreateImage(KXCoreStackCreateImageParams&)
{
    // With automatic correction on, only its own values are checked; a missing white balance
    // result is not computed here.
    if (!autoAdjust()) {
        if (!mWhiteBalanceValues)
            updateWhiteBalanceValues();
        return kKXNoError;
    }
    if (!mAutoAdjustValues) {
        KX_TRY(updateAutoAdjustValues());
        applySettings(mAutoAdjustValues.get());
    }
    return kKXNoError;
}

bool KXCoreStackBundleColor::areNonAutoAdjustValuesEqual(KXCoreStackItem* a, KXCoreStackItem* b) const
{
    const auto* const mine = a ? dynamic_cast<const KXCoreFilterColorEnhancer*>(a->filter()) : nullptr;
    const auto* const theirs = b ? dynamic_cast<const KXCoreFilterColorEnhancer*>(b->filter()) : nullptr;
    // Two missing filters are equal, one missing filter is not. Temperature and tint take no part
    // in the comparison below.
    if (!mine || !theirs)
        return !mine && !theirs;
    return same(mine->saturation(), theirs->saturation()) && same(mine->vibrance(), theirs->vibrance())
        && mine->protectSkin() == theirs->protectSkin() && same(mine->hilites(), theirs->hilites())
        && same(mine->shadows(), theirs->shadows()) && mine->colorIndex() == theirs->colorIndex()
        && same(mine->range(), theirs->range()) && same(mine->hue(), theirs->hue()) && same(mine->sat(), theirs->sat())
        && same(mine->brightness(), theirs->brightness());
}

bool KXCoreStackBundleColor::operator==(const KXCoreStackBundle& other) const
{
    const auto* const that = dynamic_cast<const KXCoreStackBundleColor*>(&other);
    if (!that)
        return false;
    const bool automatic = setting<bool>(kAutoAdjustKey);
    if (automatic != that->setting<bool>(kAutoAdjustKey))
        return false;
    if (!automatic)
        return KXCoreStackBundle::operator==(other);
    return areNonAutoAdjustValuesEqual(colorStackItem(), that->colorStackItem())
        && areBlendingOptionsEqual(blendingOptionsItem(), that->blendingOptionsItem());
}
