/*
 * Runs the develop bundle: a raw decode filter as item 0, a colour enhancer as item 1, and a
 * lazily created helper for automatic development. Configure connects the raw data, finalize
 * settles whether white balance is kept in Kelvin, and later edits arrive through childChanged.
 * After a change that affects them, white balance is updated first and automatic development
 * second. mFirstUse separates a new edit from a loaded one: only a new edit takes over the proxy's
 * process version and switches to Kelvin by itself.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackAutoDevelop.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBundleParams.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackInstruction.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Effects/KXEffectsWhiteBalance.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"

#include <QCoreApplication>

#include <set>

namespace {

/// The marks of a Kelvin pair that is not set, far outside its ranges.
constexpr float kTempKelvinDef = kKXDevelopKelvinNotSet;
constexpr float kTintKelvinDef = kKXDevelopKelvinNotSet;

constexpr CFStringRef kUseMatchRef = CFSTR("UseMatchRef");

/// Orders keys as the CoreFoundation string comparison does.
struct KeyOrder {
    // Compares text and not addresses, so lensSet also finds a key that is held in another string
    // object with the same characters.
    bool operator()(CFStringRef a, CFStringRef b) const { return a->toQString() < b->toQString(); }
};

// Groups the parameter keys for isDefault, for the lens test in childChanged and for the lists
// that the class hands out.
struct KeyLists {
    std::list<CFStringRef> standard {
        kKXDevelopExposure,
        kKXDevelopContrast,
        kKXDevelopBrightness,
        kKXDevelopShadows,
        kKXDevelopHilites,
        kKXDevelopMidtones,
        kKXDevelopWhites,
        kKXDevelopBlacks,
        kKXDevelopHighlightRecoveryV2,
        kKXDevelopDehaze,
        kKXDevelopStructure,
        kKXDevelopSaturation,
        kKXDevelopPick,
        kKXDevelopPickColor,
        kKXDevelopCameraProfile,
        kUseMatchRef,
        kKXDevelopVibrance,
        kKXDevelopDecodeMode,
        kKXDevelopProcessVersion,
    };
    std::list<CFStringRef> color {kKXColorEnhancerVibrance, kKXColorEnhancerProtectSkin, kKXColorEnhancerHilites,
                                  kKXColorEnhancerShadows};
    std::list<CFStringRef> detail {kKXDevelopSharpness,      kKXDevelopMasking,           kKXDevelopDenoiseLuminance,
                                   kKXDevelopDenoiseChroma,  kKXDevelopDenoiseLumaRadius, kKXDevelopDenoiseChromaRadius,
                                   kKXDevelopRemoveHotPixels};
    std::list<CFStringRef> lensValues {kKXDevelopDistortion,     kKXDevelopVignette,      kKXDevelopVignetteMidPoint,
                                       kKXDevelopDefringePurple, kKXDevelopDefringeGreen, kKXDevelopDefringeExStrength};
    std::list<CFStringRef> lens;
    std::list<CFStringRef> autoDevelop {kKXDevelopWhiteBalance, kKXDevelopAutoDevelopMethod,
                                        kKXDevelopAutoDevelopAmount, kKXDevelopAutoDevelopToneAmount,
                                        kKXDevelopAutoDevelopColorAmount};
    std::set<CFStringRef, KeyOrder> lensSet;

    KeyLists()
    {
        // The full lens list is the six adjustable values plus the seven keys that describe camera
        // and lens, 13 in all. lensValues stays separate because isDefault must not compare the
        // descriptive keys with defaults.
        lens = lensValues;
        for (const CFStringRef key :
             {kKXDevelopCameraMaker, kKXDevelopCameraModel, kKXDevelopLensMaker, kKXDevelopLensModel,
              kKXDevelopLensAperture, kKXDevelopLensFocalLength, kKXDevelopLensFocalLengthIn35mm})
            lens.push_back(key);
        lensSet.insert(lens.begin(), lens.end());
    }
};

const KeyLists& keyLists()
{
    // Built on the first call and kept until the program ends, so the references returned by
    // detailKeys, lensCorrectKeys and autoDevelopKeys stay valid.
    static const KeyLists sLists;
    return sLists;
}

/// The keys that a named reset puts back on item 0, in order.
constexpr CFStringRef kNamedResetKeys[] {
    // The white balance mode is not in this list, and the Kelvin pair is missing too because
    // resetName treats it by a condition of its own.
    kKXDevelopExposure,
    kKXDevelopContrast,
    kKXDevelopBrightness,
    kKXDevelopShadows,
    kKXDevelopHilites,
    kKXDevelopMidtones,
    kKXDevelopWhites,
    kKXDevelopBlacks,
    kKXDevelopDehaze,
    kKXDevelopStructure,
    kKXDevelopTemp,
    kKXDevelopTint,
    kKXDevelopSaturation,
    kKXDevelopPick,
    kKXDevelopPickColor,
    kKXDevelopDistortion,
    kKXDevelopSharpness,
    kKXDevelopCameraProfile,
    kKXDevelopHighlightRecoveryV2,
    kKXDevelopDecodeMode,
};

// Used by a named reset that asks for the current version and by a reset of the process version
// key, so that both agree.
constexpr int kCurrentProcessVersion = 2;

} // namespace

// The order of the items is fixed: rawFilter reads index 0 and colorFilter index 1. Swapping them
// would make both return null.
const KXCoreStackBundleKind KXCoreStackBundleColorTone::kKind {
    .classIDs = {"bundle_color_tone"},
    .className = "KXCoreStackBundleColorTone",
    .items = {{"KXCoreFilterRAWDecodeStage2"}, {"KXCoreFilterColorEnhancer"}},
    .settings = {boolSetting(kUseMatchRef, true, kKeepWhenAbsent)},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleColorTone);

KXCoreStackBundleColorTone::KXCoreStackBundleColorTone() = default;

KXCoreStackBundleColorTone::~KXCoreStackBundleColorTone() = default;

void KXCoreStackBundleColorTone::initStatics()
{
    // Builds the key lists ahead of their first use; calling it again has no effect.
    keyLists();
}

const std::list<CFStringRef>& KXCoreStackBundleColorTone::detailKeys()
{
    return keyLists().detail;
}

const std::list<CFStringRef>& KXCoreStackBundleColorTone::lensCorrectKeys()
{
    return keyLists().lens;
}

const std::list<CFStringRef>& KXCoreStackBundleColorTone::autoDevelopKeys()
{
    return keyLists().autoDevelop;
}

QString KXCoreStackBundleColorTone::tr(const char* source, const char* disambiguation, int n)
{
    // The context is spelled out as a literal and must match the one in the translation
    // catalogues, or the source text is returned untranslated.
    return QCoreApplication::translate("KXCoreStackBundleColorTone", source, disambiguation, n);
}

KXCoreFilterRAWDecodeStage2* KXCoreStackBundleColorTone::rawFilter() const
{
    return filterAtIndex<KXCoreFilterRAWDecodeStage2>(0);
}

KXCoreFilterColorEnhancer* KXCoreStackBundleColorTone::colorFilter() const
{
    return filterAtIndex<KXCoreFilterColorEnhancer>(1);
}

bool KXCoreStackBundleColorTone::useMatchRef() const
{
    return setting<bool>(kUseMatchRef);
}

void KXCoreStackBundleColorTone::setUseMatchRef(bool use)
{
    setSetting(kUseMatchRef, use);
}

// clang-format off
bool KXCoreStackBundleColorTone::reduceVibrancceOnSkin() const { auto* i = colorStackItem(); return i && i->paramBool(kKXColorEnhancerProtectSkin); }
// The accessors from here to autoDevelopEnabled go through a stack item: the colour item for skin
// protection, the raw item for the rest. Without the item, reads give 0, false or null and writes
// are ignored.
void KXCoreStackBundleColorTone::setReduceVibranceOnSkin(bool v) { if (auto* i = colorStackItem()) i->setParamBool(kKXColorEnhancerProtectSkin, v); }
bool KXCoreStackBundleColorTone::highlightRecoveryV2() const { auto* i = rawStackItem(); return i && i->paramBool(kKXDevelopHighlightRecoveryV2); }
void KXCoreStackBundleColorTone::setHighlightRecoveryV2(bool v) { if (auto* i = rawStackItem()) i->setParamBool(kKXDevelopHighlightRecoveryV2, v); }
RawDecodeMode KXCoreStackBundleColorTone::decodeMode() const { auto* i = rawStackItem(); return RawDecodeMode(i ? i->paramInt(kKXDevelopDecodeMode) : 0); }
void KXCoreStackBundleColorTone::setDecodeMode(RawDecodeMode v) { if (auto* i = rawStackItem()) i->setParamInt(kKXDevelopDecodeMode, v); }
CFStringRef KXCoreStackBundleColorTone::cameraProfile() const { auto* i = rawStackItem(); return i ? i->paramCFString(kKXDevelopCameraProfile) : nullptr; }
void KXCoreStackBundleColorTone::setCameraProfile(CFStringRef v) { if (auto* i = rawStackItem()) i->setParamCFString(kKXDevelopCameraProfile, v); }
bool KXCoreStackBundleColorTone::customWB() const { auto* i = rawStackItem(); return i && i->paramBool(kKXDevelopPick); }
void KXCoreStackBundleColorTone::setCustomWB(bool v) { if (auto* i = rawStackItem()) i->setParamBool(kKXDevelopPick, v); }
void KXCoreStackBundleColorTone::setCustomWBColor(_KXVec3F v) { if (auto* i = rawStackItem()) i->setParamKXVec3F(kKXDevelopPickColor, v); }
bool KXCoreStackBundleColorTone::removeHotPixels() const { auto* i = rawStackItem(); return i && i->paramBool(kKXDevelopRemoveHotPixels); }
int KXCoreStackBundleColorTone::whiteBalance() const { auto* i = rawStackItem(); return i ? i->paramInt(kKXDevelopWhiteBalance) : 0; }
bool KXCoreStackBundleColorTone::autoDevelopEnabled() const { auto* i = rawStackItem(); return i && i->paramBool(kKXDevelopEnableAutoDevelop); }
// From here on the calls go to the raw filter itself and not to its stack item. A missing filter
// again reads as 0 or false.
int KXCoreStackBundleColorTone::processVersion() const { auto* f = rawFilter(); return f ? f->processVersion() : 0; }
void KXCoreStackBundleColorTone::setProcessVersion(int v) { if (auto* f = rawFilter()) f->setProcessVersion(v); }
RawDecodeBilateralVersion KXCoreStackBundleColorTone::bilateralVersion() const { auto* f = rawFilter(); return f ? f->bilateralVersion() : 0; }
void KXCoreStackBundleColorTone::setBilateralVersion(RawDecodeBilateralVersion v) { if (auto* f = rawFilter()) f->setBilateralVersion(v); }
bool KXCoreStackBundleColorTone::useKelvin() const { auto* f = rawFilter(); return f && f->useKelvin(); }
void KXCoreStackBundleColorTone::setRawData(__KXDocRawData* d) { if (auto* f = rawFilter()) f->setRawDataRef(d); }
bool KXCoreStackBundleColorTone::isNonRaw() const { auto* f = rawFilter(); return f && f->isNonRaw(); }
bool KXCoreStackBundleColorTone::supportsKelvin() const { auto* f = rawFilter(); return f && f->supportsKelvin(); }
bool KXCoreStackBundleColorTone::supportsCameraProfiles() const { auto* f = rawFilter(); return f && f->supportsCameraProfiles(); }
// clang-format on

void KXCoreStackBundleColorTone::setCustomWB(_KXVec3F color)
{
    // The flag and the picked colour are two separate keys; setting the flag alone would leave the
    // earlier colour in force.
    setCustomWB(true);
    setCustomWBColor(color);
}

void KXCoreStackBundleColorTone::setCameraMakeModel(CFStringRef make, CFStringRef model)
{
    if (KXCoreStackItem* const item = rawStackItem()) {
        item->setParamCFString(kKXDevelopCameraMaker, make);
        item->setParamCFString(kKXDevelopCameraModel, model);
    }
}

namespace {

bool setShow(KXCoreStackItem* item, KXCoreFilterRAWDecodeStage2* filter, CFStringRef key, bool show)
{
    // The item's value decides whether anything changes. True is returned only after a write, so
    // asking for a state that is already set gives false and touches nothing.
    if (!item || !filter || item->paramBool(key) == show)
        return false;
    // Item and filter are written together; writing only one of them could leave the two with
    // different states.
    item->setParamBool(key, show);
    filter->setParamBool(key, show);
    return true;
}

} // namespace

bool KXCoreStackBundleColorTone::setShowChromaOnly(bool show)
{
    return setShow(rawStackItem(), rawFilter(), kKXDevelopShowChromaOnly, show);
}

bool KXCoreStackBundleColorTone::setShowEdgesOnly(bool show)
{
    return setShow(rawStackItem(), rawFilter(), kKXDevelopShowEdgesOnly, show);
}

bool KXCoreStackBundleColorTone::setShowLumaOnly(bool show)
{
    return setShow(rawStackItem(), rawFilter(), kKXDevelopShowLumaOnly, show);
}

int KXCoreStackBundleColorTone::configure(__KXDocRawData* rawData)
{
    KXCoreFilterRAWDecodeStage2* const filter = rawFilter();
    // Must be taken before setRawDataRef below, since afterwards the filter has a handle and the
    // test would fail for a new edit too.
    const bool first = mFirstUse && filter && !filter->rawDataRef();
    // Having no raw data is not an error, and it is accepted even without a filter.
    if (!rawData)
        return kKXNoError;
    // An archive may bring the bundle without its decoder: there is nothing to connect.
    KX_REQUIRE(filter, kKXErrNoObject);
    IKXRawlixData* data = nullptr; // Borrowed from the handle.
    // Comes before the handle is stored, so a failure leaves the filter connected as it was.
    KX_TRY(KXDocRawDataGetRawlixData(rawData, &data));
    filter->setRawDataRef(rawData);
    // A new edit starts with the process version of the pixels that its proxy was made with.
    // The proxy reports base pixels when it was made from a photo's own pixels rather than a sensor's.
    if (first && data && data->rawProxy() && data->rawProxy()->isNonRaw()) {
        filter->setProcessVersion(data->rawProxy()->basePixelsProcessVersion());
        filter->resetDetails();
    }
    // The raw stage has temperature, tint and saturation keys of its own. The enhancer's three are
    // set to 0 at each connection, for loaded edits as well, so they are not applied a second
    // time.
    if (KXCoreFilterColorEnhancer* const color = colorFilter()) {
        color->setParamFloat(kKXColorEnhancerTemp, 0);
        color->setParamFloat(kKXColorEnhancerTint, 0);
        color->setParamFloat(kKXColorEnhancerSaturation, 0);
    }
    return kKXNoError;
}

int KXCoreStackBundleColorTone::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KXCoreFilterRAWDecodeStage2* const filter = rawFilter();
    // Needs a delegate, a proxy and Kelvin in use. createCopy passes no delegate and so leaves the
    // filter's relative pair alone.
    if (delegate && filter && filter->rawProxy() && filter->supportsKelvin() && filter->useKelvin()) {
        // The relative pair is archived in step with the Kelvin one.
        float temp = 0;
        float tint = 0;
        // If the conversion fails, the pair is archived as 0 and 0 and not as a half-computed
        // result.
        if (!filter->relativeTempTintFromKelvinTempTint(filter->tempKelvin(), filter->tintKelvin(), temp, tint))
            temp = tint = 0;
        filter->setTemp(temp);
        filter->setTint(tint);
    }
    // Follows the update above because it writes the filter values into the archive; the helper
    // then adds its part to the same dictionary.
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    KX_TRY(autoDevelop()->createInfo(info));
    return kKXNoError;
}

int KXCoreStackBundleColorTone::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(loadBaseInfo(delegate, info));
    // Runs after the base load, so a helper created by this call is given the items as they are
    // after loading.
    KX_TRY(autoDevelop()->loadInfo(info));
    readSettings(info);
    // Reached only on success. From now on configure keeps the loaded process version and finalize
    // no longer turns Kelvin on by itself.
    mFirstUse = false;
    return kKXNoError;
}

int KXCoreStackBundleColorTone::reloadInfo(CFDictionaryRef info)
{
    KX_TRY(reloadBaseInfo(info));
    KX_TRY(autoDevelop()->reloadInfo(info));
    readSettings(info);
    // Unlike loadInfo, a reload brings the computed values up to date itself and does not leave
    // that to finalize.
    updateWhiteBalance();
    updateAutoDevelop();
    mFirstUse = false;
    return kKXNoError;
}

int KXCoreStackBundleColorTone::createCopy(KXCoreStackBundleColorTone*& out) const
{
    // Assigned before anything can fail: on an error the caller still receives the new bundle and
    // has to dispose of it.
    out = new KXCoreStackBundleColorTone();
    CFMutableDictionaryPtr info;
    // The copy is made by archiving and loading, so it contains what createInfo writes; the raw
    // data handle has to be connected separately.
    KX_TRY(const_cast<KXCoreStackBundleColorTone*>(this)->createInfo(nullptr, info));
    KX_TRY(out->loadInfo(nullptr, info));
    return kKXNoError;
}

bool KXCoreStackBundleColorTone::negativeModeChanged(CFDictionaryRef info) const
{
    const KXSharedPtrCpp<KXCoreStackBundleColorTone> loaded = KXMakeShared<KXCoreStackBundleColorTone>();
    // The info is loaded into a scratch bundle, which leaves this one unchanged. An info that
    // cannot be loaded is logged and counts as "not changed".
    if (KX_LOGGED(loaded->loadInfo(nullptr, info)) != kKXNoError)
        return false;
    return loaded->decodeMode() != decodeMode();
}

void KXCoreStackBundleColorTone::resetMapPoint()
{
    if (IKXCoreStackCtrlr* const ctrlr = stackCtrlr())
        ctrlr->resetMapPoint();
}

void KXCoreStackBundleColorTone::childChanged(KXCoreStackNode* child, CFStringRef key)
{
    // Lens correction moves pixels, so everything from here up is drawn again.
    if (!key || keyLists().lensSet.contains(key)) {
        // A null key means that anything may have changed, so it is handled like a lens key. It
        // returns early because the comparisons below need a key.
        invalidate(kInvalEntireImage, kInvalEntireImage);
        resetMapPoint();
        if (!key)
            return;
    } else {
        // Other keys take the normal route: a change of exposure, for example, goes to the base
        // class and then to updateAutoDevelop, without a map point reset.
        KXCoreStackBundle::childChanged(child, key);
    }
    // The mode is worked out before automatic development is updated, so the latter sees the new
    // white balance.
    if (CFEqual(key, kKXDevelopWhiteBalance))
        updateWhiteBalance();
    updateAutoDevelop();
}

int KXCoreStackBundleColorTone::reset()
{
    KX_TRY(KXCoreStackBundle::reset());
    setSetting(kUseMatchRef, true);
    autoDevelop()->reset();
    // The mode has to be back at "as shot" before updateWhiteBalance runs, otherwise the old mode
    // would be computed again.
    if (KXCoreStackItem* const item = rawStackItem())
        item->setParamInt(kKXDevelopWhiteBalance, kKXEffectsWhiteBalanceAsShot);
    updateWhiteBalance();
    updateAutoDevelop();
    invalidateEffectImage();
    return kKXNoError;
}

int KXCoreStackBundleColorTone::resetName(KXCoreStackResetNameParams& params)
{
    KXCoreFilterRAWDecodeStage2* const filter = rawFilter();
    KXCoreStackItem* const item = rawStackItem();
    // Checked before the first write, so a bundle without its raw item or filter is left
    // untouched.
    KX_REQUIRE(filter && item, kKXErrNoObject);
    if (params.useCurrentProcessVersion) {
        filter->setProcessVersion(kCurrentProcessVersion);
        // Only a real change of the bilateral version asks for new maps; a filter that is already
        // current avoids the rebuild.
        if (filter->bilateralVersion() != kRawDecodeBilateralCurrent) {
            filter->setBilateralVersion(kRawDecodeBilateralCurrent);
            if (params.changeMsg)
                params.changeMsg->setRebuildMaps(true);
        }
    }
    for (const CFStringRef key : kNamedResetKeys)
        item->resetKey(key);
    // With a proxy that knows Kelvin, the white balance mode recomputes the Kelvin pair below.
    if (!(filter->rawProxy() && filter->supportsKelvin())) {
        item->resetKey(kKXDevelopTempKelvin);
        item->resetKey(kKXDevelopTintKelvin);
    }
    // An error here ends the reset early: the raw keys are already back, but automatic development
    // is not reset yet.
    if (KXCoreStackItem* const color = colorStackItem())
        KX_TRY(color->reset());
    autoDevelop()->reset();
    updateWhiteBalance();
    updateAutoDevelop();
    invalidateEffectImage();
    return kKXNoError;
}

void KXCoreStackBundleColorTone::resetStackItemKey(KXCoreStackItem* item, CFStringRef key)
{
    // Handles the keys whose reset value depends on the photo or is computed. Everything else,
    // including a Kelvin key without Kelvin support, goes to the base class.
    KXCoreFilterRAWDecodeStage2* const filter = rawFilter();
    const bool kelvinKey = CFEqual(key, kKXDevelopTempKelvin) || CFEqual(key, kKXDevelopTintKelvin);
    if (kelvinKey && filter && filter->supportsKelvin() && item) {
        float kelvin = 0;
        float kelvinTint = 0;
        // The neutral Kelvin value differs between photos, so it is derived from the relative pair
        // 0 and 0. Both halves are computed, but only the requested key is written.
        filter->relativeToKelvinTempertureTint(0, 0, kelvin, kelvinTint);
        item->setParamFloat(key, CFEqual(key, kKXDevelopTempKelvin) ? kelvin : kelvinTint);
        return;
    }
    if (CFEqual(key, kKXDevelopProcessVersion) && filter) {
        filter->setProcessVersion(kCurrentProcessVersion);
        return;
    }
    if (CFEqual(key, kKXDevelopAutoDevelopMethod) && item) {
        const auto& methods = supportedAutoDevelopMethods();
        // The first supported method is the default. With an empty list the key keeps its value,
        // and the base class is not asked either.
        if (!methods.empty())
            item->setParamCFString(key, methods.front().method);
        return;
    }
    if (CFEqual(key, kKXDevelopAutoDevelopAmount) && item) {
        item->setParamFloat(key, KXCoreStackAutoDevelop::defaultAmount());
        return;
    }
    KXCoreStackBundle::resetStackItemKey(item, key);
}

bool KXCoreStackBundleColorTone::isDefault()
{
    KXCoreStackItem* const raw = rawStackItem();
    KXCoreStackItem* const color = colorStackItem();
    KXCoreFilterRAWDecodeStage2* const filter = rawFilter();
    // Without both items and the raw filter the tests below cannot be made, so the general
    // comparison answers.
    if (!raw || !color || !filter)
        return KXCoreStackBundle::isDefault();
    const KeyLists& lists = keyLists();
    const bool standard = raw->paramInt(kKXDevelopWhiteBalance) == 0 && raw->isKeysDefault(lists.standard)
                       && color->isKeysDefault(lists.color);
    // Switched-off details have no effect on the picture, so changed sharpness or denoise values
    // still count as default.
    const bool detail = !filter->enableDetails() || raw->isKeysDefault(lists.detail);
    // An enabled lens correction is default while its six values are unchanged and the lens is not
    // fully described. Aperture 2.8 and focal length 50 with a 35 mm equivalent of 0 passes; with
    // 75 it does not.
    const bool lens
        = !filter->enableLensCorrect()
       || (raw->isKeysDefault(lists.lensValues)
           && (filter->lensAperture() == 0 || filter->lensFocalLength() == 0 || filter->lensFocalLengthIn35mm() == 0));
    return standard && detail && lens;
}

KXCoreStackInstruction* KXCoreStackBundleColorTone::createInstructionInstance()
{
    return new KXCoreStackInstructionColorTone();
}

int KXCoreStackBundleColorTone::finalize(IKXCoreStackCtrlr*, bool)
{
    KXCoreFilterRAWDecodeStage2* const filter = rawFilter();
    // Without a proxy the Kelvin questions cannot be settled, and automatic development is not
    // finalized either.
    if (!filter || !filter->rawProxy())
        return kKXNoError;
    // A loaded edit skips this and keeps the choice it was saved with.
    if (mFirstUse && filter->supportsKelvin())
        filter->setUseKelvin(true);
    if (filter->useKelvin() && filter->supportsKelvin()) {
        // Converts only when the pair is still unset; a Kelvin pair from an archive must not be
        // overwritten by a conversion of the relative one.
        if (!filter->tempTintKelvinSet())
            filter->convertToKelvin();
    } else {
        // Also reached when an edit saved with Kelvin meets a photo that does not support it.
        // Kelvin is turned off and both values get the "not set" mark, so no stale numbers remain.
        filter->setUseKelvin(false);
        filter->setTempKelvin(kTempKelvinDef);
        filter->setTintKelvin(kTintKelvinDef);
    }
    // Uses the bundle's own controller; the one passed as an argument is ignored.
    autoDevelop()->finalize(stackCtrlr());
    updateWhiteBalance();
    updateAutoDevelop();
    return kKXNoError;
}

KXCoreStackAutoDevelop* KXCoreStackBundleColorTone::autoDevelop()
{
    // Created by the first caller and given the two items of that moment. Later calls return the
    // same helper without configuring it again.
    if (!mAutoDevelop) {
        mAutoDevelop = KXMakeShared<KXCoreStackAutoDevelop>();
        mAutoDevelop->configure(rawStackItem(), colorStackItem());
    }
    return mAutoDevelop;
}

void KXCoreStackBundleColorTone::updateAutoDevelop()
{
    KXCoreStackAutoDevelop* const automatic = autoDevelop();
    automatic->update();
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    // The costly computation runs only when the feature is on, the controller has pixels and the
    // helper reports stale values. Before pixels exist, a later update has to do it.
    if (autoDevelopEnabled() && ctrlr && ctrlr->hasPixels() && automatic->dirty())
        automatic->compute(ctrlr, nullptr);
}

void KXCoreStackBundleColorTone::setAutoDevelopEnabled(bool on)
{
    // Setting the same state again must not cost a new render, so it ends before the invalidation.
    if (on == autoDevelopEnabled())
        return;
    autoDevelop()->setEnabled(on);
    updateWhiteBalance();
    updateAutoDevelop();
    invalidateEffectImage();
}

const std::vector<KXCoreStackAutoDevelopMethod>& KXCoreStackBundleColorTone::supportedAutoDevelopMethods()
{
    return autoDevelop()->supportedAutoDevelopMethods();
}

void KXCoreStackBundleColorTone::beginAutoDevelopTracking(CFStringRef key)
{
    // Tests the member directly, so that merely starting to track does not create a helper.
    if (mAutoDevelop)
        mAutoDevelop->setTrackingKey(key);
}

void KXCoreStackBundleColorTone::endAutoDevelopTracking(CFStringRef)
{
    if (mAutoDevelop)
        mAutoDevelop->setTrackingKey(nullptr);
}

bool KXCoreStackBundleColorTone::mobileSafe()
{
    // With the feature off the helper is not consulted, nor created for the question.
    return !autoDevelopEnabled() || autoDevelop()->mobileSafe();
}

int KXCoreStackBundleColorTone::makeUnique(const QString& fromID, const QString& toID)
{
    // The base class replaces the ID first; if that fails, the helper keeps the old one.
    KX_TRY(KXCoreStackBundle::makeUnique(fromID, toID));
    KX_TRY(autoDevelop()->makeUnique(fromID, toID));
    return kKXNoError;
}
