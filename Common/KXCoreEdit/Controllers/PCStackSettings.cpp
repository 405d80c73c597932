/*
 * Keeps a set of selected parts of an edit's settings and converts it to and from group IDs, a bit
 * mask and a summary dictionary. One table, kParts, drives these conversions, and its rows index
 * the flags in mParts. The same flags decide in shouldCreateInfo which stack nodes are written out
 * and in pluginIDs which plug-ins apply. Other methods turn setting values into translated display
 * text and keep filter entries by group. The current settings version is shared by the whole
 * process behind a mutex, while the other state belongs to each object.
 */
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleAdjustmentRaw.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QCoreApplication>
#include <QMutex>
#include <cstring>

#include <cmath>

namespace {

/// One row for each part: its bit in the settings flags (0 for none), whether `settingsFlags` reports that bit, its
/// summary key (null for none) and the group that selects it in a list of group IDs (null for none).
struct PartInfo {
    // Used as the index into mParts, so the order of the rows has no effect on the conversions.
    PCStackSettings::Part part;
    // No two rows share a nonzero bit; a new part needs a free one, or 0 to stay out of the flags.
    int bit;
    // False in two rows that do have a bit, 0x8 and 0x10: those are accepted from incoming flags
    // but left out of outgoing ones.
    bool reported;
    // The same key is used for writing and reading, so changing its spelling would leave summaries
    // already written unmatched.
    CFStringRef summaryKey;
    // Several rows may name one group: "group_adjustment" selects both the adjustable gradient
    // tool and the local adjustments.
    const char* group;
};

// clang-format off
const PartInfo kParts[] = {
    {PCStackSettings::kDevelop,                             0x2,     true,  CFSTR("develop"),                                "group_develop"},
    {PCStackSettings::kTransform,                           0x20000, true,  nullptr,                                     "group_transform"},
    {PCStackSettings::kEffects,                             0x4,     true,  CFSTR("effects"),                                "group_effects"},
    {PCStackSettings::kEffectsMask,                         0x800,   true,  CFSTR("effects_mask"),                           nullptr},
    {PCStackSettings::kRetouch,                             0x100,   true,  CFSTR("retouch"),                                "group_retouch"},
    {PCStackSettings::kGradientMask,                        0x8,     false, CFSTR("gradient_mask"),                          nullptr},
    {PCStackSettings::kAdjustableGradientTool,              0x10,    false, CFSTR("adustable_gradient_tool"),                "group_adjustment"},
    {PCStackSettings::kLocalAdjustments,                    0x400,   true,  CFSTR("local_adjustments"),                      "group_adjustment"},
    {PCStackSettings::kLocalAdjustmentsMask,                0x1000,  true,  CFSTR("local_adjustments_mask"),                 nullptr},
    {PCStackSettings::kLiquify,                             0x10000, true,  CFSTR("liquify"),                                "group_liquify"},
    {PCStackSettings::kPortrait,                            0x200,   true,  CFSTR("portrait"),                               "group_portrait"},
    {PCStackSettings::kPortraitMask,                        0x2000,  true,  CFSTR("portrait_mask"),                          nullptr},
    {PCStackSettings::kSky,                                 0x8000,  true,  CFSTR("sky"),                                    "group_sky"},
    {PCStackSettings::kCrop,                                0x40,    true,  CFSTR("crop"),                                   "group_crop_doc"},
    {PCStackSettings::kText,                                0x20,    true,  CFSTR("text"),                                   "group_text_doc"},
    {PCStackSettings::kHushlet,                             0x4000,  true,  CFSTR("hushlet"),                                "group_denoise_ai"},
    {PCStackSettings::kLayerMask,                           0,       false, nullptr,                                     nullptr},
    {PCStackSettings::kMobileSafe,                          0,       false, nullptr,                                     nullptr},
    {PCStackSettings::kHDR,                                 0,       false, CFSTR("hdr"),                                    nullptr},
    {PCStackSettings::kUseMatchRef,                         0,       false, CFSTR("use_match_ref"),                          nullptr},
    {PCStackSettings::kModelSettings,                       0,       false, nullptr,                                     nullptr},
    {PCStackSettings::kAutoCrop,                            0x80000, true,  nullptr,                                     nullptr},
    {PCStackSettings::kAutoDevelopEnabled,                  0x40000, true,  nullptr,                                     nullptr},
    {PCStackSettings::kAutoDevelopLocalAdjustmentsEnabled,  0,       false, nullptr,                                     nullptr},
};
// clang-format on

constexpr CFStringRef kSummaryRect = CFSTR("filtered_image_rect_100");
constexpr CFStringRef kSummaryWhiteBalance = CFSTR("white_balance");
// This key and the next belong to parts whose table rows have no summary key; they are written and
// read separately, outside the table loops.
constexpr CFStringRef kSummaryAutoDevelopEnabled = CFSTR("auto_develop_enabled");
constexpr CFStringRef kSummaryAutoDevelopLocal = CFSTR("auto_develop_local_adjustments_enabled");
constexpr CFStringRef kSummaryAutoDevelopMethod = CFSTR("auto_develop_method");
constexpr CFStringRef kSummaryAutoDevelopStyle = CFSTR("auto_develop_denoise_ai_style");
constexpr CFStringRef kSummaryAutoDevelopFacetta = CFSTR("auto_develop_facetta_enabled");
constexpr CFStringRef kSummaryVersion = CFSTR("nde_settings_version");

/// The process-wide settings version, set at start-up and read by every summary writer.
QMutex gVersionMutex;
QByteArray gCurrentVersion; // guarded by gVersionMutex

} // namespace

// QT_TR_NOOP only marks the texts for extraction; the constructor does the translating. The array
// size must equal the number of entries, because a larger size would leave null pointers at the
// end that label() hands to strcmp.
const std::array<const char*, 43> PCStackSettings::kLabelTexts {
    QT_TR_NOOP("Crop and Level"),
    QT_TR_NOOP("Auto"),
    QT_TR_NOOP("Retouching"),
    QT_TR_NOOP("Text"),
    QT_TR_NOOP("Hushlet AI"),
    QT_TR_NOOP("Develop"),
    QT_TR_NOOP("Color & Tone"),
    QT_TR_NOOP("Auto Tone"),
    QT_TR_NOOP("Camera Profile"),
    QT_TR_NOOP("Tone"),
    QT_TR_NOOP("Exposure"),
    QT_TR_NOOP("Contrast"),
    QT_TR_NOOP("Highlights"),
    QT_TR_NOOP("Midtones"),
    QT_TR_NOOP("Shadows"),
    QT_TR_NOOP("Whites"),
    QT_TR_NOOP("Blacks"),
    QT_TR_NOOP("Recover Highlight Hue"),
    QT_TR_NOOP("Mode"),
    QT_TR_NOOP("Structure"),
    QT_TR_NOOP("Haze"),
    QT_TR_NOOP("Color"),
    QT_TR_NOOP("Auto Color"),
    QT_TR_NOOP("White Balance"),
    QT_TR_NOOP("Temperature"),
    QT_TR_NOOP("Tint"),
    QT_TR_NOOP("Saturation"),
    QT_TR_NOOP("Vibrance"),
    QT_TR_NOOP("Reduce Vibrance on Skin"),
    QT_TR_NOOP("Purity"),
    QT_TR_NOOP("Noise & Sharpening"),
    QT_TR_NOOP("Lens Correction"),
    QT_TR_NOOP("Transform"),
    QT_TR_NOOP("Liquify"),
    QT_TR_NOOP("Facetta"),
    QT_TR_NOOP("Sky"),
    QT_TR_NOOP("Effects"),
    QT_TR_NOOP("Local Adjustments"),
    QT_TR_NOOP("Apply Masks"),
    QT_TR_NOOP("Settings Applied"),
    QT_TR_NOOP("Kelvin"),
    QT_TR_NOOP("Enable"),
    QT_TR_NOOP("Disable"),
};

PCStackSettings::PCStackSettings()
{
    // These two parts start out selected, which is why hasDefaultSettings doesn't look at them: a
    // new object would otherwise not count as default.
    mParts[kMobileSafe] = true;
    mParts[kUseMatchRef] = true;
    for (size_t i = 0; i < kLabelTexts.size(); ++i)
        mLabels[i] = tr(kLabelTexts[i]);
}

QString PCStackSettings::label(const char* text) const
{
    // Compares the characters and not the pointers, so a caller's own literal finds its entry. The
    // text must not be null.
    for (size_t i = 0; i < kLabelTexts.size(); ++i)
        if (std::strcmp(kLabelTexts[i], text) == 0)
            return mLabels[i];
    // A text outside the table is translated at the time of the call.
    return tr(text);
}

// Starts from the defaults and only adds parts; group IDs that no row names are ignored, and
// duplicates have no further effect.
PCStackSettings::PCStackSettings(const QStringList& groupIDs)
    : PCStackSettings()
{
    for (const PartInfo& info : kParts)
        if (info.group && groupIDs.contains(QLatin1String(info.group)))
            mParts[info.part] = true;
    // A table row holds one group, and the retouch row already names "group_retouch", so the
    // second group for that part is handled here.
    if (groupIDs.contains(QLatin1String("group_healing_brush")))
        mParts[kRetouch] = true;
}

void PCStackSettings::setAll()
{
    // Relies on the order of the enum: parts numbered outside kDevelop to kHushlet keep their
    // values, and a part inserted between them is selected too.
    for (int part = kDevelop; part <= kHushlet; ++part)
        mParts[part] = true;
}

int PCStackSettings::settingsFlags() const
{
    int flags = 0;
    // Develop and effects together give 0x2 | 0x4 = 0x6.
    for (const PartInfo& info : kParts)
        if (info.reported && mParts[info.part])
            flags |= info.bit;
    return flags;
}

void PCStackSettings::setSettingsFlags(int flags)
{
    // Replaces the value of each part that has a bit, so 0x6 selects develop and effects and
    // clears the others with bits. Parts without a bit, such as kHDR, stay as they were. Passing
    // in the result of settingsFlags clears the gradient mask and the adjustable gradient tool,
    // whose bits it doesn't report.
    for (const PartInfo& info : kParts)
        if (info.bit)
            mParts[info.part] = (flags & info.bit) != 0;
}

bool PCStackSettings::hasDefaultSettings() const
{
    // Only these parts count. A selected mask part such as kEffectsMask, or kTransform, doesn't by
    // itself make the settings differ from the default.
    for (const Part part : {kDevelop, kEffects, kLocalAdjustments, kRetouch, kCrop, kPortrait, kSky, kText, kLayerMask,
                            kHushlet, kLiquify, kAutoDevelopEnabled})
        if (mParts[part])
            return false;
    return true;
}

void PCStackSettings::setCurrentNDESettingsVersion(const QByteArray& version)
{
    const QMutexLocker lock(&gVersionMutex);
    gCurrentVersion = version;
}

QByteArray PCStackSettings::currentNDESettingsVersion()
{
    // The copy to return is made while the lock is held, so a version set at the same time by
    // another thread can't disturb it.
    const QMutexLocker lock(&gVersionMutex);
    return gCurrentVersion;
}

int PCStackSettings::createSummaryInfo(CFMutableDictionaryRef& info) const
{
    // Cleared first and set again only once the summary is complete.
    info = nullptr;
    CFMutableDictionaryPtr summary = CFDictionary::make();
    for (const PartInfo& part : kParts)
        if (part.summaryKey)
            summary->set(part.summaryKey, mParts[part.part]);
    summary->set(kSummaryRect, mFilteredImageRectAt100);
    summary->set(kSummaryWhiteBalance, mWhiteBalance);
    summary->set(kSummaryAutoDevelopEnabled, autoDevelopEnabled());
    summary->set(kSummaryAutoDevelopLocal, autoDevelopLocalAdjustmentsEnabled());
    // Tests for a null string, not an empty one: an empty method that was set is still written,
    // while an unset one leaves the key out.
    if (!mAutoDevelopMethod.isNull())
        summary->set(kSummaryAutoDevelopMethod, KXQtStringUtils::createCFStringSharedFromQString(mAutoDevelopMethod));
    summary->set(kSummaryAutoDevelopStyle, mAutoDevelopDenoiseAIStyle);
    summary->set(kSummaryAutoDevelopFacetta, mAutoDevelopFacettaEnabled);
    // Writes the version of the running process, not the mSettingsVersion that loadSummaryInfo
    // read, so a summary loaded and saved again carries the current version.
    summary->set(kSummaryVersion, CFString::fromUTF8(currentNDESettingsVersion().toStdString()));
    // Hands the reference over to the caller, who must release it.
    info = summary.detach();
    return kKXNoError;
}

int PCStackSettings::loadSummaryInfo(CFDictionaryRef info)
{
    // Parts without a summary key, such as kTransform and kAutoCrop, aren't touched by this loop.
    for (const PartInfo& part : kParts)
        if (part.summaryKey)
            mParts[part.part] = KXUtilsCFDictionaryGetValueBool(info, part.summaryKey);
    mFilteredImageRectAt100 = KXUtilsCFDictionaryGetValueKXRectF(info, kSummaryRect);
    KXUtilsCFDictionaryGetValueBoolIfPresent(info, kSummaryAutoDevelopEnabled, &mParts[kAutoDevelopEnabled]);
    KXUtilsCFDictionaryGetValueBoolIfPresent(info, kSummaryAutoDevelopLocal,
                                             &mParts[kAutoDevelopLocalAdjustmentsEnabled]);
    // Without this key the method already held stays in place, so loading into a used object can
    // keep its earlier method.
    if (const CFStringRef method = KXUtilsCFDictionaryGetValueCFStringRef(info, kSummaryAutoDevelopMethod))
        mAutoDevelopMethod = KXQtStringUtils::createQStringFromCFStringRef(method);
    KXUtilsCFDictionaryGetValueIntIfPresent(info, kSummaryAutoDevelopStyle, &mAutoDevelopDenoiseAIStyle);
    KXUtilsCFDictionaryGetValueBoolIfPresent(info, kSummaryAutoDevelopFacetta, &mAutoDevelopFacettaEnabled);
    KXUtilsCFDictionaryGetValueIntIfPresent(info, kSummaryWhiteBalance, &mWhiteBalance);
    if (const CFStringRef version = KXUtilsCFDictionaryGetValueCFStringRef(info, kSummaryVersion))
        mSettingsVersion = KXQtStringUtils::createQStringFromCFStringRef(version);
    return kKXNoError;
}

namespace {

QString translated(const char* text)
{
    // Names the class as the translation context, so free functions and static methods find the
    // same translations as the class.
    return QCoreApplication::translate("PCStackSettings", text);
}

/// The group that holds a mask's bundle; a portrait bundle outside a group counts as in the portrait group.
QString groupOfMask(const KXCoreStackNode* mask)
{
    // Starts at the parent and climbs to the nearest bundle, so a mask nested inside other nodes
    // is still matched to its bundle. Without a bundle above it the result is empty.
    const KXCoreStackNode* node = mask->parent();
    while (node && node->type() != kKXCoreStackNodeTypeBundle)
        node = node->parent();
    if (!node)
        return {};
    if (const KXCoreStackNode* group = node->parent(); group && group->type() == kKXCoreStackNodeTypeGroup)
        return group->classID();
    return node->classID() == QLatin1String("bundle_portrait") ? QStringLiteral("group_portrait") : QString();
}

} // namespace

// Decides by node type and class ID whether a node goes into the written settings. Groups, bundles
// and masks are judged separately, and groups and bundles without a rule are included, as are
// other node types. The node must not be null.
bool PCStackSettings::shouldCreateInfo(KXCoreStackNode* node)
{
    const QString& id = node->classID();
    switch (node->type()) {
    case kKXCoreStackNodeTypeGroup: {
        // Develops a class ID into the part that switches it; two IDs can share a part, as
        // "group_effects" and "group_overall_settings" do.
        static const std::pair<const char*, Part> kGroups[] = {
            {"group_develop", kDevelop},       {"group_denoise_ai", kHushlet},
            {"group_transform", kTransform},   {"group_liquify", kLiquify},
            {"group_effects", kEffects},       {"group_overall_settings", kEffects},
            {"group_healing_brush", kRetouch}, {"group_adjustment", kLocalAdjustments},
            {"group_portrait", kPortrait},     {"group_sky", kSky},
            {"group_text_doc", kText},         {"group_crop_doc", kCrop},
        };
        // This group holds content of two parts, so it is needed when either is selected; its
        // bundles are then sorted out one by one below.
        if (id == QLatin1String("group_retouch"))
            return retouch() || crop();
        for (const auto& [group, selected] : kGroups)
            if (id == QLatin1String(group))
                return part(selected);
        return true;
    }
    case kKXCoreStackNodeTypeBundle: {
        if (id == QLatin1String("bundle_crop"))
            return false;
        // A local adjustment that the automatic development made goes only with the model's settings while the
        // automatic development is off; the user's own ones always go.
        if (id == QLatin1String("bundle_adjustment_new") && !autoDevelopEnabled() && !modelSettings())
            if (const auto* adjustment = dynamic_cast<const KXCoreStackBundleAdjustmentNew*>(node))
                return adjustment->autoAdjustmentCategories().empty();
        const KXCoreStackNode* group = node->parent();
        if (group && group->classID() == QLatin1String("group_retouch"))
            return id == QLatin1String("bundle_retouch_fill") ? crop() : retouch();
        return true;
    }
    case kKXCoreStackNodeTypeMaskBundle: {
        if (id == QLatin1String("mask_bundle_id_color"))
            return true;
        const QString group = groupOfMask(node);
        const bool local = group == QLatin1String("group_adjustment");
        // Tested before the group rules below, so these three kinds follow the gradient or effects
        // mask parts even inside a portrait, sky or liquify group.
        if (id == QLatin1String("mask_bundle_id_bug") || id == QLatin1String("mask_bundle_id_invert")
            || id == QLatin1String("mask_bundle_id_luminosity"))
            return local ? adjustableGradientTool() || localAdjustmentsMask() : gradientMask() || effectsMask();
        if (local)
            return localAdjustmentsMask();
        if (group == QLatin1String("group_portrait"))
            return id == QLatin1String("mask_bundle_id_raster") || portraitMask();
        if (group == QLatin1String("group_sky"))
            return false;
        if (group == QLatin1String("group_liquify"))
            return liquify();
        // Also decides for masks whose group is empty or has no rule of its own.
        return effectsMask();
    }
    default: return true;
    }
}

QStringList PCStackSettings::pluginIDs() const
{
    // Develop alone gives just the develop plug-in. Effects alone gives effects and portrait. Both
    // or neither gives all three, since a selection that doesn't tell them apart excludes none.
    QStringList ids;
    if (develop() || !effects())
        ids << QLatin1String(kKXVeskPluginIDDevelop);
    if (effects() || !develop())
        ids << QLatin1String(kKXVeskPluginIDPriskEffects);
    if (!(develop() && !effects()))
        ids << QLatin1String(kKXVeskPluginIDPriskPortrait);
    return ids;
}

QString PCStackSettings::wbToText(int whiteBalance)
{
    static const char* const kNames[]
        = {"As Shot", "Auto", "Daylight", "Cloudy", "Shade", "Tungsten", "Flourescent", "Flash", "Custom"};
    // The value is an index into the names: 2 gives "Daylight", and -1 or 9 gives an empty string.
    if (whiteBalance < 0 || whiteBalance >= int(std::size(kNames)))
        return {};
    return translated(kNames[whiteBalance]);
}

QString PCStackSettings::floatToIntPercent(float value)
{
    // Rounds to the nearest whole number, halves away from zero, and adds no percent sign: 0.256
    // gives "26".
    return QStringLiteral("%1").arg(std::lround(double(value) * 100));
}

QString PCStackSettings::floatToDecimal(float value)
{
    // Gives two decimals, so 0.5 becomes "0.50". Four is the least width, and longer results
    // aren't cut.
    return QStringLiteral("%1").arg(double(value), 4, 'f', 2, QChar(u'0'));
}

QString PCStackSettings::boolToOnOff(bool on)
{
    return on ? translated("On") : translated("Off");
}

QString PCStackSettings::tempToText(float temperature) const
{
    // In Kelvin mode the value is shown as it is, so 5500.4 gives "5500"; otherwise it is taken as
    // a fraction, and 0.25 gives "25".
    return mKelvin ? QStringLiteral("%1").arg(std::lround(double(temperature))) : floatToIntPercent(temperature);
}

QString PCStackSettings::tintToText(float tint) const
{
    return mKelvin ? QStringLiteral("%1").arg(std::lround(double(tint))) : floatToIntPercent(tint);
}

QString PCStackSettings::cameraProfileToText(bool presetForm) const
{
    // The preset form comes first, so it gives the plain label even when camera profiles aren't
    // supported.
    if (presetForm)
        return label("Camera Profile");
    if (!mSupportsCameraProfiles)
        return {};
    const QString profile = mCameraProfile.isEmpty() ? translated("Vyn Standard") : mCameraProfile;
    // Both values go in with one arg call, so a profile name that contains "%1" or "%2" isn't
    // itself filled in. A profile called "Neutral" gives "Profile - Neutral".
    return translated("%1 - %2").arg(translated("Profile"), profile);
}

QString PCStackSettings::undoTextForStackPart(PCStackPart part, bool enable)
{
    const char* label = nullptr;
    switch (part) {
    case kPCStackPartEffects: label = "Effects"; break;
    case kPCStackPartDevelop: label = "Develop"; break;
    case kPCStackPartRetouching: label = "Retouching"; break;
    case kPCStackPartLocalAdjustments: label = "Local Adjustments"; break;
    case kPCStackPartFacetta: label = "Facetta"; break;
    case kPCStackPartSky: label = "Sky"; break;
    case kPCStackPartLiquify: label = "Liquify"; break;
    default: break;
    }
    // The sky part with enable false gives "Sky - Disable". Label and state are translated
    // separately, and the pattern is too, so a translation can change their order.
    return translated("%1 - %2").arg(label ? translated(label) : QString(),
                                     enable ? translated("Enable") : translated("Disable"));
}

void PCStackSettings::addFilterInfo(const QString& groupID, const QString& key, const QString& label, int index)
{
    // The first entry of a group creates its list. Entries keep the order in which they were
    // added, and repeated keys are kept as separate entries.
    mFilterInfos[groupID].push_back({key, label, index});
}

std::vector<PCStackSettings::FilterInfo> PCStackSettings::filterInfos(const QString& groupID) const
{
    // Uses find because the subscript operator would add an empty list, which a const method can't
    // do. The caller gets a copy that later additions don't change.
    const auto found = mFilterInfos.find(groupID);
    return found == mFilterInfos.end() ? std::vector<FilterInfo>() : found->second;
}
