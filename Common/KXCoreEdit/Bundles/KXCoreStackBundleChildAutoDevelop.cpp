/*
 * Holds the auto develop switches, denoise choice and image IDs as settings of this bundle, while
 * the amount, method and overall switch live in the parent develop bundle's item. Each of the two
 * features, local adjustments and facetta, pairs a switch with the ID of the image it was last
 * brought up to date for. A difference between that ID and the current one is what asks for new
 * pixels. Turned-off layers and faces are kept in two sets beside the settings.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChildAutoDevelop.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackAutoDevelop.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"

namespace {

constexpr CFStringRef kLocalAdjustmentsImageID = CFSTR("local_adjustments_image_id");
constexpr CFStringRef kFacettaImageID = CFSTR("facetta_image_id");
constexpr CFStringRef kLocalAdjustmentsEnabled = CFSTR("local_adjustments_enabled");
constexpr CFStringRef kDenoiseAIStyle = CFSTR("denoise_ai_style");
constexpr CFStringRef kFacettaEnabled = CFSTR("facetta_enabled");

} // namespace

// The image IDs survive an archive that leaves them out; the switches read as off.
const KXCoreStackBundleKind KXCoreStackBundleChildAutoDevelop::kKind {
    .classIDs = {"bundle_auto_develop"},
    .className = "KXCoreStackBundleChildAutoDevelop",
    .settings = {stringSetting(kLocalAdjustmentsImageID, {}, kKeepWhenAbsent),
                 stringSetting(kFacettaImageID, {}, kKeepWhenAbsent),
                 boolSetting(kLocalAdjustmentsEnabled, true, kZeroWhenAbsent),
                 intSetting(kDenoiseAIStyle, KXCoreStackBundleChildAutoDevelop::kDenoiseAIByISO, kZeroWhenAbsent),
                 boolSetting(kFacettaEnabled, false, kZeroWhenAbsent)},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleChildAutoDevelop);

KXCoreStackBundleChildAutoDevelop::KXCoreStackBundleChildAutoDevelop()
    : KXCoreStackBundleChild(KXCoreStackBundleColorTone::autoDevelopKeys(), kKXDevelopEnableAutoDevelop)
{
}

// Replaces the base's version: the switch goes through the develop bundle's
// setAutoDevelopEnabled() instead of being written into the item here. Without a develop bundle as
// parent, only the node's state changes and the error is logged.
void KXCoreStackBundleChildAutoDevelop::setEnabled(bool enabled)
{
    KXCoreStackNode::setEnabled(enabled);
    KXCoreStackBundleColorTone* const develop = colorToneBundle();
    if (!develop) {
        KX_LOGGED(kKXErrNoObject);
        return;
    }
    develop->setAutoDevelopEnabled(enabled);
}

void KXCoreStackBundleChildAutoDevelop::setParentBundle(KXCoreStackBundle* parent)
{
    KXCoreStackBundleChild::setParentBundle(parent);
    if (parent) {
        const KXCoreStackItem* const item = parentStackItem();
        // The node's setter is called directly, since the virtual setEnabled() would send the
        // state just read back to the parent. A parent without the item reads as off; a null
        // parent leaves the state alone.
        KXCoreStackNode::setEnabled(item && item->paramBool(kKXDevelopEnableAutoDevelop));
    }
}

int KXCoreStackBundleChildAutoDevelop::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    // Settings are read first because the base load may call setEnabled(), and the develop bundle
    // should then meet the archive's switches. A null `info` is skipped here and turned into
    // kKXErrBadParam by the base.
    if (info)
        readSettings(info);
    KX_TRY(KXCoreStackBundleChild::loadInfo(delegate, info));
    return kKXNoError;
}

int KXCoreStackBundleChildAutoDevelop::reloadInfo(CFDictionaryRef info)
{
    if (info)
        readSettings(info);
    KX_TRY(KXCoreStackBundleChild::reloadInfo(info));
    return kKXNoError;
}

int KXCoreStackBundleChildAutoDevelop::makeUnique(const QString& fromID, const QString& toID)
{
    KX_TRY(KXCoreStackBundle::makeUnique(fromID, toID));
    // Only IDs that name the old image move. Going from A to B, a stored A becomes B and still
    // counts as up to date, while a stored C stays C and still differs.
    for (const CFStringRef key : {kLocalAdjustmentsImageID, kFacettaImageID}) {
        if (setting<QString>(key) == fromID)
            setSetting(key, toID);
    }
    return kKXNoError;
}

int KXCoreStackBundleChildAutoDevelop::resetName(KXCoreStackResetNameParams& params)
{
    // Empty IDs no longer match a photo's model ID, so a feature that is on after the reset counts
    // as out of date.
    setSetting(kLocalAdjustmentsImageID, QString());
    setSetting(kFacettaImageID, QString());
    // The two switches take their defaults from KXCoreStackAutoDevelop, which need not agree with
    // the defaults declared in kKind.
    setSetting(kLocalAdjustmentsEnabled, KXCoreStackAutoDevelop::defaultEnableLocalAdjustments());
    setSetting(kDenoiseAIStyle, int32_t(kDenoiseAIByISO));
    setSetting(kFacettaEnabled, KXCoreStackAutoDevelop::defaultFacettaEnabled());
    // An empty set means nothing is turned off, so every layer and face is enabled again.
    mDisabledLayers.clear();
    mDisabledFaces.clear();
    KX_TRY(KXCoreStackBundleChild::resetName(params));
    return kKXNoError;
}

// While enabled with a controller, the answer comes from the image IDs alone and the base isn't
// asked. For model ID B, a local adjustments ID of A gives true if that feature is on; if it is
// off, its ID doesn't matter.
bool KXCoreStackBundleChildAutoDevelop::needsToBuildPixels()
{
    if (IKXCoreStackCtrlr* const ctrlr = stackCtrlr(); ctrlr && enabled()) {
        const QString modelID = ctrlr->modelID();
        return (localAdjustmentsEnabled() && modelID != localAdjustmentsImageID())
            || (facettaEnabled() && modelID != facettaImageID());
    }
    return KXCoreStackBundle::needsToBuildPixels();
}

bool KXCoreStackBundleChildAutoDevelop::mobileSafe()
{
    if (!enabled())
        return true;
    // Safe only with both features off; the denoise style has no say. A bundle that is disabled as
    // a whole is safe whatever its switches hold.
    return localAdjustmentsEnabled() ? false : !facettaEnabled();
}

// Reads the parent's item directly, so there is no copy here to keep in step. Without the item the
// amount is 0, and setAmount() does nothing.
float KXCoreStackBundleChildAutoDevelop::amount() const
{
    const KXCoreStackItem* const item = parentStackItem();
    return item ? item->paramFloat(kKXDevelopAutoDevelopAmount) : 0;
}

void KXCoreStackBundleChildAutoDevelop::setAmount(float amount)
{
    if (KXCoreStackItem* const item = parentStackItem())
        item->setParamFloat(kKXDevelopAutoDevelopAmount, amount);
}

QString KXCoreStackBundleChildAutoDevelop::method() const
{
    const KXCoreStackItem* const item = parentStackItem();
    const CFStringRef value = item ? item->paramCFString(kKXDevelopAutoDevelopMethod) : nullptr;
    return value ? value->toQString() : QString();
}

void KXCoreStackBundleChildAutoDevelop::setMethod(const QString& method)
{
    if (KXCoreStackItem* const item = parentStackItem())
        item->setParamCFString(kKXDevelopAutoDevelopMethod, method);
}

// clang-format off
int KXCoreStackBundleChildAutoDevelop::denoiseAIStyle() const { return setting<int32_t>(kDenoiseAIStyle); }
void KXCoreStackBundleChildAutoDevelop::setDenoiseAIStyle(int style) { setSetting(kDenoiseAIStyle, int32_t(style)); }
bool KXCoreStackBundleChildAutoDevelop::localAdjustmentsEnabled() const { return setting<bool>(kLocalAdjustmentsEnabled); }
bool KXCoreStackBundleChildAutoDevelop::facettaEnabled() const { return setting<bool>(kFacettaEnabled); }
QString KXCoreStackBundleChildAutoDevelop::localAdjustmentsImageID() const { return setting<QString>(kLocalAdjustmentsImageID); }
QString KXCoreStackBundleChildAutoDevelop::facettaImageID() const { return setting<QString>(kFacettaImageID); }
// clang-format on

void KXCoreStackBundleChildAutoDevelop::setFeatureEnabled(CFStringRef enabledKey, CFStringRef imageIDKey, bool enabled)
{
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    // Switching without pixels forgets the image ID, so the feature is out of date the next time
    // it is checked while on. With pixels the ID stays: off and on again for the same image needs
    // no update. Setting the value it already has never clears the ID.
    if (setting<bool>(enabledKey) != enabled && !(ctrlr && ctrlr->hasPixels()))
        setSetting(imageIDKey, QString());
    setSetting(enabledKey, enabled);
}

void KXCoreStackBundleChildAutoDevelop::setLocalAdjustmentsEnabled(bool enabled)
{
    setFeatureEnabled(kLocalAdjustmentsEnabled, kLocalAdjustmentsImageID, enabled);
}

void KXCoreStackBundleChildAutoDevelop::setFacettaEnabled(bool enabled)
{
    setFeatureEnabled(kFacettaEnabled, kFacettaImageID, enabled);
}

bool KXCoreStackBundleChildAutoDevelop::featureNeedsUpdate(CFStringRef enabledKey, CFStringRef imageIDKey,
                                                           const QString& imageID)
{
    // A feature that is off never needs an update, and its ID is left as it was.
    if (!setting<bool>(enabledKey) || setting<QString>(imageIDKey) == imageID)
        return false;
    // Asking also records the ID, but only when the controller has pixels. With A stored and B
    // asked for, the first call returns true and stores B, and the second returns false. Without
    // pixels A stays, so each call returns true until pixels are there. Call it only when ready to
    // do the update.
    if (IKXCoreStackCtrlr* const ctrlr = stackCtrlr(); ctrlr && ctrlr->hasPixels())
        setSetting(imageIDKey, imageID);
    return true;
}

bool KXCoreStackBundleChildAutoDevelop::localAdjustmentsNeedUpdate(const QString& imageID)
{
    return featureNeedsUpdate(kLocalAdjustmentsEnabled, kLocalAdjustmentsImageID, imageID);
}

bool KXCoreStackBundleChildAutoDevelop::facettaNeedUpdate(const QString& imageID)
{
    return featureNeedsUpdate(kFacettaEnabled, kFacettaImageID, imageID);
}

bool KXCoreStackBundleChildAutoDevelop::localAdjustmentLayerDisabled(const std::set<unsigned int>& categories) const
{
    // The whole set of categories is the key: turning off {1, 2} leaves {1} and {2} enabled.
    return mDisabledLayers.contains(categories);
}

void KXCoreStackBundleChildAutoDevelop::setLocalAdjustmentLayerEnabled(const std::set<unsigned int>& categories,
                                                                       bool enabled)
{
    if (enabled)
        mDisabledLayers.erase(categories);
    else
        mDisabledLayers.insert(categories);
}

bool KXCoreStackBundleChildAutoDevelop::faceDisabled(const QString& faceID) const
{
    return mDisabledFaces.contains(faceID);
}

// The set holds only the disabled faces, so an ID it has never seen is enabled, and repeating a
// call changes nothing.
void KXCoreStackBundleChildAutoDevelop::setFaceEnabled(const QString& faceID, bool enabled)
{
    if (enabled)
        mDisabledFaces.erase(faceID);
    else
        mDisabledFaces.insert(faceID);
}

// The return value says whether there is a decision, and `apply` holds it. On false `apply` is
// left untouched, so the caller must check the result before reading it.
bool KXCoreStackBundleChildAutoDevelop::shouldApplyDenoiseAI(bool& apply)
{
    if (!enabled())
        return false;
    switch (denoiseAIStyle()) {
    case kDenoiseAIOff: apply = false; return true;
    case kDenoiseAIOn: apply = true; return true;
    case kDenoiseAIByISO: break;
    // A style outside the three known ones, which an archive could bring in, gives no decision.
    default: return false;
    }
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    // A threshold below 1 switches the choice by ISO off. The limit itself counts: with a
    // threshold of 800, ISO 800 applies the denoising and ISO 799 does not, yet both are decisions
    // and return true.
    const int threshold = KXCoreStackAutoDevelop::defaultDenoiseAIISO();
    if (!ctrlr || !ctrlr->rawData() || threshold < 1)
        return false;
    IKXRawlixData* data = nullptr; // Borrowed from the handle.
    if (KX_LOGGED(KXDocRawDataGetRawlixData(ctrlr->rawData(), &data)) != kKXNoError || !data)
        return false;
    // A photo without a RAW file has no ISO to go by.
    apply = !data->isChroma() && data->iso() >= float(threshold);
    return true;
}
