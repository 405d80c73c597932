/*
 * Drives two bundles that turn a colour picture into black and white and can compute some of their
 * filter values from the picture itself. Both work alike: a flag says that a mode is automatic, a
 * kept dictionary holds the values computed for it, and switching the mode on or preparing a
 * render fills the dictionary and applies it to the matching filter. Loading an archive with the
 * flag on empties the dictionary, so the filter gets fresh values at the next render. The
 * computation needs the stack controller, which supplies the mip. Comparisons leave out the values
 * that an automatic mode computes.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleEffectsBlackAndWhite.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhite.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhiteChannelMixer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhiteColorResponse.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterToneEnhancer.h"
#include "Platform/Core/KXImage.h"

namespace {

// The first two flags belong to the four-filter bundle and are kept as bundle settings. The third
// belongs to the two-filter bundle, which keeps it in a member and reads and writes the key
// itself.
constexpr CFStringRef kAutoColorResponse = CFSTR("auto_color_response");
constexpr CFStringRef kAutoTone = CFSTR("auto_tone");
constexpr CFStringRef kAutoAdjust = CFSTR("auto_adjust");

// These names serve both to look items up and to insert missing ones, so they must match the class
// names listed in the kinds below. A mismatch would make completeItems insert a second filter
// beside the one that is already there.
const QString kColorResponseClass = QStringLiteral("KXCoreFilterBlackAndWhiteColorResponse");
const QString kChannelMixerClass = QStringLiteral("KXCoreFilterBlackAndWhiteChannelMixer");
const QString kBlackAndWhiteClass = QStringLiteral("KXCoreFilterBlackAndWhite");
const QString kFilmGrainClass = QStringLiteral("KXCoreFilterFilmGrain");

/// The tone enhancer's automatic values, under the black and white conversion's keys.
constexpr std::pair<CFStringRef, CFStringRef> kToneKeys[] {
    {kKXBlackAndWhiteBlacks, kKXToneEnhancerBlacks},         {kKXBlackAndWhiteWhites, kKXToneEnhancerWhites},
    {kKXBlackAndWhiteBrightness, kKXToneEnhancerBrightness}, {kKXBlackAndWhiteContrast, kKXToneEnhancerContrast},
    {kKXBlackAndWhiteShadows, kKXToneEnhancerShadows},       {kKXBlackAndWhiteHilites, kKXToneEnhancerHilites},
};

// Gives null for a missing item as well as for a filter of another class, so callers need a single
// test for both cases.
template <class Filter>
Filter* filterOf(KXCoreStackItem* item)
{
    return item ? dynamic_cast<Filter*>(item->filter()) : nullptr;
}

/// The colour response computed from the controller's gamma-corrected mip.
int computeColorResponse(IKXCoreStackCtrlr* ctrlr, CFMutableDictionaryPtr& values)
{
    // Both bundles rely on this test for the error they return when they have no controller.
    if (!ctrlr)
        return kKXErrNoObject;
    __KXImage* mip = nullptr;
    if (const int status = ctrlr->createGammaCorrectedAutoMip(mip); status != kKXNoError)
        return status;
    // Takes over the reference that the controller handed out, so the mip is released when the
    // function returns.
    const KXImagePtr image = KXAdoptC(mip);
    KXCoreFilterBlackAndWhiteColorResponse::createAutoColorResponseValues(image.get(), values);
    return kKXNoError;
}

// Rounds each channel to the nearest of 256 steps by adding a half before the cast cuts off the
// fraction: 0.5 gives 127.5 + 0.5 = 128. This holds for channels from zero up. Nothing is clamped
// here, so 1.2 would give 306. Alpha is fixed at 255.
KXColor colorOf(_KXVec3F rgb)
{
    return {int32_t(rgb.x * 255 + 0.5f), int32_t(rgb.y * 255 + 0.5f), int32_t(rgb.z * 255 + 0.5f), 255};
}

} // namespace

// The order of the items is the order that completeItems restores for the shorter layout. This
// definition must stay above kDevelopKind, which takes its settings from here: objects in one
// source file are initialised in the order of their definitions.
const KXCoreStackBundleKind KXCoreStackBundleEffectsBlackAndWhite::kKind {
    .classIDs = {"bundle_effects_black_and_white"},
    .className = "KXCoreStackBundleEffectsBlackAndWhite",
    .items = {{"KXCoreFilterBlackAndWhiteColorResponse"},
              {"KXCoreFilterBlackAndWhiteChannelMixer"},
              {"KXCoreFilterBlackAndWhite"},
              {"KXCoreFilterFilmGrain"}},
    .settings
    = {boolSetting(kAutoColorResponse, false, kZeroWhenAbsent), boolSetting(kAutoTone, false, kZeroWhenAbsent)},
};

// Registers the class under kKind; the second kind needs a registration of its own further down.
KX_REGISTER_BUNDLE(KXCoreStackBundleEffectsBlackAndWhite);

/// The develop catalogue's black and white lists the colour response and the film grain; the same class makes it and
/// completes it to four items.
const KXCoreStackBundleKind KXCoreStackBundleEffectsBlackAndWhite::kDevelopKind {
    .classIDs = {"bundle_black_and_white"},
    .className = "KXCoreStackBundleEffectsBlackAndWhite",
    .items = {{"KXCoreFilterBlackAndWhiteColorResponse"}, {"KXCoreFilterFilmGrain"}},
    .settings = kKind.settings,
};

// Ties the second class ID to the same class by hand. It must follow the definition of
// kDevelopKind, which it hands to the registry during static initialisation.
static const KXCoreStackBundleKinds::Registration
    sDevelopRegistration(KXCoreStackBundleEffectsBlackAndWhite::kDevelopKind,
                         &KXCoreStackBundleKinds::create<KXCoreStackBundleEffectsBlackAndWhite>);

// Like the three lookups after it, this may find nothing, for instance before completeItems has
// run on a two-filter layout. Callers therefore test the item before they use it.
KXCoreStackItem* KXCoreStackBundleEffectsBlackAndWhite::colorResponseStackItem() const
{
    return stackItemWithClassID(kColorResponseClass);
}

KXCoreStackItem* KXCoreStackBundleEffectsBlackAndWhite::channelMixerStackItem() const
{
    return stackItemWithClassID(kChannelMixerClass);
}

KXCoreStackItem* KXCoreStackBundleEffectsBlackAndWhite::blackAndWhiteStackItem() const
{
    return stackItemWithClassID(kBlackAndWhiteClass);
}

KXCoreStackItem* KXCoreStackBundleEffectsBlackAndWhite::filmGrainStackItem() const
{
    return stackItemWithClassID(kFilmGrainClass);
}

// The flag lives in the bundle's settings and not in a member, so whatever reads or resets the
// settings changes the mode too.
bool KXCoreStackBundleEffectsBlackAndWhite::autoColorResponse() const
{
    return setting<bool>(kAutoColorResponse);
}

bool KXCoreStackBundleEffectsBlackAndWhite::autoTone() const
{
    return setting<bool>(kAutoTone);
}

// Retains the dictionary, because the update method passes one that it releases on return. The
// values are only kept here; applying them to the filter is a separate step for the caller.
void KXCoreStackBundleEffectsBlackAndWhite::setAutoColorResponseValues(CFDictionaryRef values)
{
    mAutoColorResponseValues = KXRetainC(values);
}

void KXCoreStackBundleEffectsBlackAndWhite::setAutoToneValues(CFDictionaryRef values)
{
    mAutoToneValues = KXRetainC(values);
}

// Safe to call on a complete bundle, where both tests find their item and nothing is inserted. An
// error from either insertion is passed on, and an item inserted before it stays.
int KXCoreStackBundleEffectsBlackAndWhite::completeItems()
{
    // The mixer has to go in first. From response, grain the first insertion makes response,
    // mixer, grain, and the second makes response, mixer, conversion, grain. The other way round,
    // the conversion would land at index 2 behind the grain and stay there.
    if (!channelMixerStackItem()) {
        if (const int status = insertFilterWithClassNameAtIndex(kChannelMixerClass, nullptr, 1); status != kKXNoError)
            return KX_LOGGED(status);
    }
    if (!blackAndWhiteStackItem()) {
        if (const int status = insertFilterWithClassNameAtIndex(kBlackAndWhiteClass, nullptr, 2); status != kKXNoError)
            return KX_LOGGED(status);
    }
    return kKXNoError;
}

// Runs after completeItems, since an item that is still missing would simply be skipped. The
// colour response and the channel mixer are two ways to do the same mixing, so one starts on and
// the other off.
void KXCoreStackBundleEffectsBlackAndWhite::initDefaults()
{
    setColorResponseEnabled(true);
    setChannelMixerEnabled(false);
    if (KXCoreStackItem* const item = blackAndWhiteStackItem())
        item->setEnabled(true);
    if (KXCoreStackItem* const item = filmGrainStackItem())
        item->setEnabled(true);
    setGrainName({});
}

// Tests the current flags, so the settings must have been read before this is called. Values of a
// mode that is off are kept. An emptied dictionary is what makes prepareToCreateImage compute
// again.
void KXCoreStackBundleEffectsBlackAndWhite::dropValuesOfFlagsOn()
{
    if (autoColorResponse())
        mAutoColorResponseValues.reset();
    if (autoTone())
        mAutoToneValues.reset();
}

// The base class builds the items from the definition first; only then can the missing ones be
// found and the defaults be set on all four.
int KXCoreStackBundleEffectsBlackAndWhite::initWithBundleInfo(KXCoreStackBundleInfo* info)
{
    if (const int status = KXCoreStackBundle::initWithBundleInfo(info); status != kKXNoError)
        return KX_LOGGED(status);
    // A definition of the two-filter layout gets the four items that an archive of it would get on loading.
    if (const int status = completeItems(); status != kKXNoError)
        return status;
    initDefaults();
    return kKXNoError;
}

// Lets the base class reset first and then puts back the choice of the colour response over the
// mixer, so that the bundle's own defaults win over what the base class leaves.
int KXCoreStackBundleEffectsBlackAndWhite::reset()
{
    if (const int status = KXCoreStackBundle::reset(); status != kKXNoError)
        return KX_LOGGED(status);
    setColorResponseEnabled(true);
    setChannelMixerEnabled(false);
    // The flags only: the values computed for them stay, for when a mode is switched on again.
    setSetting(kAutoColorResponse, false);
    // Set directly and not through setAutoTone, as switching off needs no computing or applying.
    setSetting(kAutoTone, false);
    setGrainName({});
    return kKXNoError;
}

// The steps depend on each other: the base info supplies the items, completeItems fills the gaps
// among them, and the settings must be read before dropValuesOfFlagsOn can test the flags.
int KXCoreStackBundleEffectsBlackAndWhite::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    if (const int status = loadBaseInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    if (const int status = completeItems(); status != kKXNoError)
        return status;
    readSettings(info);
    dropValuesOfFlagsOn();
    return kKXNoError;
}

// The flags are tested after the base class has taken in the new info. Unlike loadInfo, this does
// not complete the items, so it counts on a bundle that has been set up already.
int KXCoreStackBundleEffectsBlackAndWhite::reloadInfo(CFDictionaryRef info)
{
    if (const int status = KXCoreStackBundle::reloadInfo(info); status != kKXNoError)
        return KX_LOGGED(status);
    dropValuesOfFlagsOn();
    return kKXNoError;
}

// An automatic mode counts as a change even while the filters still hold their default values,
// because the next render may replace them.
bool KXCoreStackBundleEffectsBlackAndWhite::isDefault()
{
    return KXCoreStackBundle::isDefault() && !autoColorResponse() && !autoTone();
}

// Computes and keeps the values but does not touch the filter; setAutoColorResponse and
// prepareToCreateImage apply them afterwards. On failure the values kept earlier stay as they
// were.
int KXCoreStackBundleEffectsBlackAndWhite::updateAutoColorResponseValues()
{
    CFMutableDictionaryPtr values;
    if (const int status = computeColorResponse(stackCtrlr(), values); status != kKXNoError)
        return KX_LOGGED(status);
    setAutoColorResponseValues(values.get());
    return kKXNoError;
}

// Borrows the tone enhancer's automatic computation and stores its results under the conversion's
// own keys, so that the dictionary can be applied to the conversion item. As with the colour
// response, applying is left to the caller.
int KXCoreStackBundleEffectsBlackAndWhite::updateAutoToneValues()
{
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    if (!ctrlr)
        return KX_LOGGED(kKXErrNoObject);
    __KXImage* mip = nullptr;
    if (const int status = ctrlr->createGammaCorrectedAutoMip(mip); status != kKXNoError)
        return KX_LOGGED(status);
    const KXImagePtr image = KXAdoptC(mip);
    CFMutableDictionaryPtr tone;
    KXCoreFilterToneEnhancer::createAutoToneValues(image.get(), tone);
    const CFMutableDictionaryPtr values = CFDictionary::make();
    // All six keys are written in any case. Without a result from the tone enhancer each one
    // becomes 0, so applying the dictionary still overwrites the six tones instead of leaving old
    // ones behind.
    for (const auto& [mine, theirs] : kToneKeys)
        values->set(mine, tone ? tone->get<float>(theirs) : 0.0f);
    setAutoToneValues(values.get());
    return kKXNoError;
}

// Switching off changes just the flag: the filter keeps the computed values as a starting point
// for manual work, and the dictionary stays for the next time.
int KXCoreStackBundleEffectsBlackAndWhite::setAutoColorResponse(bool on)
{
    if (on == autoColorResponse())
        return kKXNoError;
    if (on) {
        // Kept values are used again without a new computation. Switching off, editing the filter
        // and switching on again therefore brings back the computed values over the edits.
        if (!mAutoColorResponseValues && stackCtrlr()) {
            if (const int status = updateAutoColorResponseValues(); status != kKXNoError)
                return status;
        }
        if (mAutoColorResponseValues) {
            if (KXCoreStackItem* const item = colorResponseStackItem())
                item->applyInfo(mAutoColorResponseValues.get());
        }
    }
    // Set last, so that the early return above leaves the flag untouched. With neither kept values
    // nor a controller the flag still goes on, and prepareToCreateImage does the computing and
    // applying later.
    setSetting(kAutoColorResponse, on);
    return kKXNoError;
}

// Follows the same steps as setAutoColorResponse, but the values go to the conversion item, since
// that is where the six tones live.
int KXCoreStackBundleEffectsBlackAndWhite::setAutoTone(bool on)
{
    if (on == autoTone())
        return kKXNoError;
    if (on) {
        if (!mAutoToneValues && stackCtrlr()) {
            if (const int status = updateAutoToneValues(); status != kKXNoError)
                return status;
        }
        if (mAutoToneValues) {
            if (KXCoreStackItem* const item = blackAndWhiteStackItem())
                item->applyInfo(mAutoToneValues.get());
        }
    }
    setSetting(kAutoTone, on);
    return kKXNoError;
}

// Catches up on work that could not be done earlier: a mode switched on without a controller, or a
// loaded archive whose values were dropped. Kept values skip the branch, so manual changes to the
// filter are not overwritten at each render.
int KXCoreStackBundleEffectsBlackAndWhite::prepareToCreateImage(KXCoreStackCreateImageParams&)
{
    if (autoColorResponse() && !mAutoColorResponseValues) {
        KX_TRY(updateAutoColorResponseValues());
        if (KXCoreStackItem* const item = colorResponseStackItem())
            item->applyInfo(mAutoColorResponseValues.get());
    }
    // Handled apart from the colour response, as either mode can be on alone. An error in the
    // first computation returns before this one is tried.
    if (autoTone() && !mAutoToneValues) {
        KX_TRY(updateAutoToneValues());
        if (KXCoreStackItem* const item = blackAndWhiteStackItem())
            item->applyInfo(mAutoToneValues.get());
    }
    return kKXNoError;
}

// A missing item reads as disabled, which lets operator== pass over it without a test of its own.
bool KXCoreStackBundleEffectsBlackAndWhite::isColorResponseEnabled() const
{
    const KXCoreStackItem* const item = colorResponseStackItem();
    return item && item->enabled();
}

void KXCoreStackBundleEffectsBlackAndWhite::setColorResponseEnabled(bool enabled)
{
    if (KXCoreStackItem* const item = colorResponseStackItem())
        item->setEnabled(enabled);
}

bool KXCoreStackBundleEffectsBlackAndWhite::isChannelMixerEnabled() const
{
    const KXCoreStackItem* const item = channelMixerStackItem();
    return item && item->enabled();
}

void KXCoreStackBundleEffectsBlackAndWhite::setChannelMixerEnabled(bool enabled)
{
    if (KXCoreStackItem* const item = channelMixerStackItem())
        item->setEnabled(enabled);
}

// Does nothing when the grain item is missing or holds another filter.
void KXCoreStackBundleEffectsBlackAndWhite::setGrainName(const QString& name)
{
    if (KXCoreFilterFilmGrain* const grain = filterOf<KXCoreFilterFilmGrain>(filmGrainStackItem()))
        grain->setGrainName(CFString::make(name).get());
}

// Reads the stored float colour and rounds it to 8 bits per channel, so reading a colour and
// setting it again may shift it slightly. Without a conversion item the result is a default
// KXColor.
KXColor KXCoreStackBundleEffectsBlackAndWhite::tonerHiliteColor() const
{
    const KXCoreStackItem* const item = blackAndWhiteStackItem();
    return item ? colorOf(item->paramKXVec3F(kKXBlackAndWhiteHiliteColor)) : KXColor {};
}

KXColor KXCoreStackBundleEffectsBlackAndWhite::tonerShadowColor() const
{
    const KXCoreStackItem* const item = blackAndWhiteStackItem();
    return item ? colorOf(item->paramKXVec3F(kKXBlackAndWhiteShadowColor)) : KXColor {};
}

void KXCoreStackBundleEffectsBlackAndWhite::setTonerHiliteColor(const KXColor& color)
{
    if (KXCoreStackItem* const item = blackAndWhiteStackItem())
        item->setParamKXVec3F(kKXBlackAndWhiteHiliteColor, color.rgbF());
}

void KXCoreStackBundleEffectsBlackAndWhite::setTonerShadowColor(const KXColor& color)
{
    if (KXCoreStackItem* const item = blackAndWhiteStackItem())
        item->setParamKXVec3F(kKXBlackAndWhiteShadowColor, color.rgbF());
}

// Puts back this one key; the hilite amount and the toner balance keep their values.
void KXCoreStackBundleEffectsBlackAndWhite::resetTonerHiliteColor()
{
    if (KXCoreStackItem* const item = blackAndWhiteStackItem())
        item->resetKey(kKXBlackAndWhiteHiliteColor);
}

void KXCoreStackBundleEffectsBlackAndWhite::resetTonerShadowColor()
{
    if (KXCoreStackItem* const item = blackAndWhiteStackItem())
        item->resetKey(kKXBlackAndWhiteShadowColor);
}

// Writes all three outputs in either case, with 0 for each when there is no conversion item, so
// the caller need not set them beforehand.
void KXCoreStackBundleEffectsBlackAndWhite::getTonerType(float& balance, float& hiliteAmount, float& shadowAmount) const
{
    const KXCoreStackItem* const item = blackAndWhiteStackItem();
    balance = item ? item->paramFloat(kKXBlackAndWhiteTonerBalance) : 0;
    hiliteAmount = item ? item->paramFloat(kKXBlackAndWhiteHiliteAmount) : 0;
    shadowAmount = item ? item->paramFloat(kKXBlackAndWhiteShadowAmount) : 0;
}

void KXCoreStackBundleEffectsBlackAndWhite::updateTonerType(const float& balance, const float& hiliteAmount,
                                                            const float& shadowAmount)
{
    if (KXCoreStackItem* const item = blackAndWhiteStackItem()) {
        item->setParamFloat(kKXBlackAndWhiteTonerBalance, balance);
        item->setParamFloat(kKXBlackAndWhiteHiliteAmount, hiliteAmount);
        item->setParamFloat(kKXBlackAndWhiteShadowAmount, shadowAmount);
    }
}

// Two missing filters are equal, and one missing filter makes a difference even in automatic mode.
// With both present, automatic mode skips the values, since they are computed from the picture and
// not chosen by the user.
bool KXCoreStackBundleEffectsBlackAndWhite::areColorResponseValuesEqual(bool automatic, KXCoreStackItem* a,
                                                                        KXCoreStackItem* b) const
{
    const auto* const mine = filterOf<KXCoreFilterBlackAndWhiteColorResponse>(a);
    const auto* const theirs = filterOf<KXCoreFilterBlackAndWhiteColorResponse>(b);
    if (!mine || !theirs)
        return !mine && !theirs;
    return automatic || *mine == *theirs;
}

// A mixer filter on this side has to be matched by one with equal values on the other side. There
// is no automatic case, because neither mode computes mixer values.
bool KXCoreStackBundleEffectsBlackAndWhite::areChannelMixerValuesEqual(KXCoreStackItem* a, KXCoreStackItem* b) const
{
    const auto* const mine = filterOf<KXCoreFilterBlackAndWhiteChannelMixer>(a);
    const auto* const theirs = filterOf<KXCoreFilterBlackAndWhiteChannelMixer>(b);
    if (!mine)
        return true;
    return theirs && *mine == *theirs;
}

// With the mode off, the filters' own comparison decides. With it on, colours are compared after
// rounding to 8 bits, so tiny float differences do not count: 0.5 and 0.501 both become 128 and
// are equal. Amounts and balance are compared exactly.
bool KXCoreStackBundleEffectsBlackAndWhite::areBlackAndWhiteValuesEqual(bool automatic, KXCoreStackItem* a,
                                                                        KXCoreStackItem* b) const
{
    const auto* const mine = filterOf<KXCoreFilterBlackAndWhite>(a);
    const auto* const theirs = filterOf<KXCoreFilterBlackAndWhite>(b);
    if (!mine || !theirs)
        return !mine && !theirs;
    if (!automatic)
        return *mine == *theirs;
    // The automatic mode sets the tones; what it leaves to the user is compared.
    return mine->detail() == theirs->detail() && colorOf(mine->hiliteColor()) == colorOf(theirs->hiliteColor())
        && mine->hiliteAmount() == theirs->hiliteAmount() && mine->tonerBalance() == theirs->tonerBalance()
        && colorOf(mine->shadowColor()) == colorOf(theirs->shadowColor())
        && mine->shadowAmount() == theirs->shadowAmount() && mine->tonePreserve() == theirs->tonePreserve();
}

bool KXCoreStackBundleEffectsBlackAndWhite::areFilmGrainAdjustValuesEqual(KXCoreStackItem* a, KXCoreStackItem* b) const
{
    const auto* const mine = filterOf<KXCoreFilterFilmGrain>(a);
    const auto* const theirs = filterOf<KXCoreFilterFilmGrain>(b);
    if (!mine || !theirs)
        return !mine && !theirs;
    return *mine == *theirs;
}

// Bundles with different flags are unequal whatever their filters hold. With both modes off
// nothing is computed, so the base comparison is enough.
bool KXCoreStackBundleEffectsBlackAndWhite::operator==(const KXCoreStackBundle& other) const
{
    const auto* const that = dynamic_cast<const KXCoreStackBundleEffectsBlackAndWhite*>(&other);
    if (!that || autoTone() != that->autoTone() || autoColorResponse() != that->autoColorResponse())
        return false;
    if (!autoTone() && !autoColorResponse())
        return KXCoreStackBundle::operator==(other);
    // Only the mixing that is in use here is compared. The colour response goes first if both
    // items are enabled, and with both disabled their values play no part.
    if (isColorResponseEnabled()) {
        if (!areColorResponseValuesEqual(autoColorResponse(), colorResponseStackItem(), that->colorResponseStackItem()))
            return false;
    } else if (isChannelMixerEnabled()) {
        if (!areChannelMixerValuesEqual(channelMixerStackItem(), that->channelMixerStackItem()))
            return false;
    }
    return areBlackAndWhiteValuesEqual(autoTone(), blackAndWhiteStackItem(), that->blackAndWhiteStackItem())
        && areFilmGrainAdjustValuesEqual(filmGrainStackItem(), that->filmGrainStackItem())
        && areBlendingOptionsEqual(blendingOptionsItem(), that->blendingOptionsItem());
}

// Each test looks for one feature that rules the bundle out: a changed channel mixer, a conversion
// beyond what its own mobile check accepts, an automatic mode, or a named grain. A missing item
// never rules it out. If none applies, the mask decides, and a bundle without a mask passes.
bool KXCoreStackBundleEffectsBlackAndWhite::mobileSafe()
{
    const KXCoreStackItem* const mixer = channelMixerStackItem();
    if (mixer && !mixer->isDefault())
        return false;
    const auto* const conversion = filterOf<KXCoreFilterBlackAndWhite>(blackAndWhiteStackItem());
    if (conversion && !conversion->isDefaultMobileSafe())
        return false;
    if (autoColorResponse() || autoTone())
        return false;
    // Null is tested before the length is read. A null name and a name of length zero both pass.
    if (const auto* const grain = filterOf<KXCoreFilterFilmGrain>(filmGrainStackItem())) {
        if (grain->grainName() && CFStringGetLength(grain->grainName()) > 0)
            return false;
    }
    return hasMask() ? mask()->mobileSafe() : true;
}

// The two-filter bundle.

void KXCoreStackBundleBlackAndWhite::setAutoAdjustValues(CFDictionaryRef values)
{
    mAutoAdjustValues = KXRetainC(values);
}

// Shared by loadInfo and reloadInfo. With the flag on, the kept values go, and
// prepareToCreateImage computes them anew; with it off they stay for a later setAutoAdjust.
void KXCoreStackBundleBlackAndWhite::readFlag(CFDictionaryRef info)
{
    mAutoAdjust = info->get<bool>(kAutoAdjust);
    if (mAutoAdjust)
        mAutoAdjustValues.reset();
}

// Clears the flag but keeps the computed values, so that switching on again needs no new
// computation.
int KXCoreStackBundleBlackAndWhite::reset()
{
    if (const int status = KXCoreStackBundle::reset(); status != kKXNoError)
        return KX_LOGGED(status);
    mAutoAdjust = false;
    return kKXNoError;
}

// Adds the flag alone to the base info. The computed values are not added here, which fits
// readFlag: a loaded bundle with the mode on computes them again.
int KXCoreStackBundleBlackAndWhite::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                               CFMutableDictionaryPtr& info)
{
    if (const int status = KXCoreStackBundle::createInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    info->set(kAutoAdjust, mAutoAdjust);
    return kKXNoError;
}

int KXCoreStackBundleBlackAndWhite::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    if (const int status = KXCoreStackBundle::loadInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    readFlag(info);
    return kKXNoError;
}

int KXCoreStackBundleBlackAndWhite::reloadInfo(CFDictionaryRef info)
{
    if (const int status = KXCoreStackBundle::reloadInfo(info); status != kKXNoError)
        return KX_LOGGED(status);
    readFlag(info);
    return kKXNoError;
}

// Keeps the values without applying them; both callers apply them to the first item themselves.
int KXCoreStackBundleBlackAndWhite::updateAutoAdjustValues()
{
    CFMutableDictionaryPtr values;
    if (const int status = computeColorResponse(stackCtrlr(), values); status != kKXNoError)
        return KX_LOGGED(status);
    setAutoAdjustValues(values.get());
    return kKXNoError;
}

// Unlike setAutoColorResponse, this does not look for a controller first. Without one and without
// kept values the computation fails, the error is returned and the mode stays off.
int KXCoreStackBundleBlackAndWhite::setAutoAdjust(bool on)
{
    if (on == mAutoAdjust)
        return kKXNoError;
    if (on) {
        if (!mAutoAdjustValues)
            KX_TRY(updateAutoAdjustValues());
        // Items are taken by index in this bundle: 0 is the colour response and 1 the film grain.
        // The layout must therefore keep this order.
        if (KXCoreStackItem* const item = stackItemAtIndex(0))
            item->applyInfo(mAutoAdjustValues.get());
    }
    mAutoAdjust = on;
    return kKXNoError;
}

// Computes and applies once, as long as the values are kept. This serves archives loaded with the
// mode on, whose values readFlag dropped.
int KXCoreStackBundleBlackAndWhite::prepareToCreateImage(KXCoreStackCreateImageParams&)
{
    if (mAutoAdjust && !mAutoAdjustValues) {
        KX_TRY(updateAutoAdjustValues());
        if (KXCoreStackItem* const item = stackItemAtIndex(0))
            item->applyInfo(mAutoAdjustValues.get());
    }
    return kKXNoError;
}

// Compares the grain by amount, size and name alone. Two missing filters are equal, and a single
// missing one is a difference.
bool KXCoreStackBundleBlackAndWhite::areNonAutoAdjustValuesEqual(KXCoreStackItem* a, KXCoreStackItem* b) const
{
    const auto* const mine = filterOf<KXCoreFilterFilmGrain>(a);
    const auto* const theirs = filterOf<KXCoreFilterFilmGrain>(b);
    if (!mine || !theirs)
        return !mine && !theirs;
    return mine->paramFloat(kKXFilmGrainAmount) == theirs->paramFloat(kKXFilmGrainAmount)
        && mine->paramFloat(kKXFilmGrainSize) == theirs->paramFloat(kKXFilmGrainSize)
        && CFStringCompare(mine->grainName(), theirs->grainName()) == kCFCompareEqualTo;
}

// With the mode on, the item at index 0 is left out of the comparison, because its values come
// from the picture. The grain and the blending options remain to be compared.
bool KXCoreStackBundleBlackAndWhite::operator==(const KXCoreStackBundle& other) const
{
    const auto* const that = dynamic_cast<const KXCoreStackBundleBlackAndWhite*>(&other);
    if (!that || mAutoAdjust != that->mAutoAdjust)
        return false;
    if (!mAutoAdjust)
        return KXCoreStackBundle::operator==(other);
    return areNonAutoAdjustValuesEqual(stackItemAtIndex(1), that->stackItemAtIndex(1))
        && areBlendingOptionsEqual(blendingOptionsItem(), that->blendingOptionsItem());
}
