#pragma once

#include "Common/KXCoreEdit/Controllers/PCStackPart.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackPresetSetting.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Foundation/CFBase.h"

#include "Platform/Core/KXSharedPtr.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <vector>

class IKXHostConfig;
class KXCoreStackInstruction;
class PCStackCtrlr;

/// Which parts of a photo's settings take part in an operation: what a preset or a filtered archive carries, and
/// what the summary of a settings archive reports. As the create delegate of the stack's writers it decides node by
/// node what goes into an archive. Made on the stack for one operation, or kept by the host for a settings view;
/// used on one thread at a time. Its texts are translated in the context "PCStackSettings"; the labels of its parts
/// once, when it is made. It is a `QObject` for its translations only, so it is handed on by reference, never copied.
class PCStackSettings : public QObject, public IKXCoreStackCreateArchiveDelegate {
    Q_OBJECT

public:
    /// The part flags, in member order. Each has a bit in `settingsFlags` and a key in the summary where the table
    /// of `PCStackSettings.cpp` gives one.
    enum Part : int {
        kDevelop,
        kTransform,
        kEffects,
        kEffectsMask,
        kRetouch,
        kGradientMask,
        kAdjustableGradientTool,
        kLocalAdjustments,
        kLocalAdjustmentsMask,
        kLiquify,
        kPortrait,
        kPortraitMask,
        kSky,
        kCrop,
        kText,
        kHushlet,
        kLayerMask,
        kMobileSafe,
        kHDR,
        kUseMatchRef,
        kModelSettings,
        kAutoCrop,
        kAutoDevelopEnabled,
        kAutoDevelopLocalAdjustmentsEnabled,
        kPartCount,
    };

    /// All parts off, apart from mobile safe and the match reference; the context is 1 (photo settings).
    PCStackSettings();
    /// The parts of the groups in the list on: either retouch group turns retouch on, and "group_adjustment" both
    /// local-adjustment flags.
    explicit PCStackSettings(const QStringList& groupIDs);
    ~PCStackSettings() override;

    /// By node type and class ID: which groups, bundles and masks the selected parts carry.
    bool shouldCreateInfo(KXCoreStackNode* node) override;
    /// Drops a bundle's lone colour mask that changes nothing in this context, and adds to each develop bundle the
    /// instruction of what the settings model selects of it.
    void didCreateInfo(KXCoreStackNode* node, CFMutableDictionaryRef info) override;
    bool pruneMasks() override { return true; }
    bool modelSettings() override { return part(kModelSettings); }
    bool saveSegmentMap() override { return false; }
    KXCoreStackArchiveContext context() override { return KXCoreStackArchiveContext(mContext); }

    /// The plug-in modules that these settings belong to.
    QStringList pluginIDs() const;
    /// The white balance's name: "As Shot", "Auto" and so on; empty for an unknown value.
    static QString wbToText(int whiteBalance);
    /// The value times 100, rounded half away from zero.
    static QString floatToIntPercent(float value);
    /// Two decimals, at least four characters, padded with "0".
    static QString floatToDecimal(float value);
    static QString boolToOnOff(bool on);
    /// With Kelvin on, the value rounded half away from zero; otherwise its percent text.
    QString tempToText(float temperature) const;
    QString tintToText(float tint) const;
    /// In preset form the "Camera Profile" label; otherwise "Profile - NAME" where camera profiles are supported, an
    /// empty profile reading as the standard one, and empty where they are not.
    QString cameraProfileToText(bool presetForm) const;
    /// "PART - Enable" or "PART - Disable"; the part's label is empty for the parts that have none.
    static QString undoTextForStackPart(PCStackPart part, bool enable);
    /// The translation, made when these settings were, of one of the labels of the parts and their settings ("Crop and
    /// Level" to "Disable"); any other text is translated as it is asked for.
    QString label(const char* text) const;

    // The colour and tone values that a detailed fill reports, in the units of the colour and tone bundle.
    float exposure() const { return mExposure; }
    void setExposure(float value) { mExposure = value; }
    float contrast() const { return mContrast; }
    void setContrast(float value) { mContrast = value; }
    float highlights() const { return mHighlights; }
    void setHighlights(float value) { mHighlights = value; }
    float midtones() const { return mMidtones; }
    void setMidtones(float value) { mMidtones = value; }
    float shadows() const { return mShadows; }
    void setShadows(float value) { mShadows = value; }
    float whites() const { return mWhites; }
    void setWhites(float value) { mWhites = value; }
    float blacks() const { return mBlacks; }
    void setBlacks(float value) { mBlacks = value; }
    float structure() const { return mStructure; }
    void setStructure(float value) { mStructure = value; }
    float haze() const { return mHaze; }
    void setHaze(float value) { mHaze = value; }
    float saturation() const { return mSaturation; }
    /// Spelt so by its callers.
    void setSatuation(float value) { mSaturation = value; }
    float vibrance() const { return mVibrance; }
    void setVibrance(float value) { mVibrance = value; }
    float purityHighlights() const { return mPurityHighlights; }
    void setPurityHighlights(float value) { mPurityHighlights = value; }
    float purityShadows() const { return mPurityShadows; }
    void setPurityShadows(float value) { mPurityShadows = value; }
    float temperature() const { return mTemperature; }
    void setTemperature(float value) { mTemperature = value; }
    float tint() const { return mTint; }
    void setTint(float value) { mTint = value; }
    bool highlightRecoveryV2() const { return mHighlightRecoveryV2; }
    void setHighlightRecoveryV2(bool on) { mHighlightRecoveryV2 = on; }
    bool reduceVibranceOnSkin() const { return mReduceVibranceOnSkin; }
    void setReduceVibranceOnSkin(bool on) { mReduceVibranceOnSkin = on; }

    /// One bundle of a group, as the settings views list it.
    struct FilterInfo {
        QString key;
        QString label;
        int index = 0;
    };
    void addFilterInfo(const QString& groupID, const QString& key, const QString& label, int index);
    std::vector<FilterInfo> filterInfos(const QString& groupID) const;

    bool kelvin() const { return mKelvin; }
    void setKelvin(bool on) { mKelvin = on; }
    bool supportsCameraProfiles() const { return mSupportsCameraProfiles; }
    void setSupportsCameraProfiles(bool on) { mSupportsCameraProfiles = on; }
    bool supportsKelvin() const { return mSupportsKelvin; }
    void setSupportsKelvin(bool on) { mSupportsKelvin = on; }

    bool part(Part which) const { return mParts[which]; }
    void setPart(Part which, bool on) { mParts[which] = on; }

    bool develop() const { return part(kDevelop); }
    void setDevelop(bool on) { setPart(kDevelop, on); }
    bool transform() const { return part(kTransform); }
    void setTransform(bool on) { setPart(kTransform, on); }
    bool effects() const { return part(kEffects); }
    void setEffects(bool on) { setPart(kEffects, on); }
    bool effectsMask() const { return part(kEffectsMask); }
    void setEffectsMask(bool on) { setPart(kEffectsMask, on); }
    bool retouch() const { return part(kRetouch); }
    void setRetouch(bool on) { setPart(kRetouch, on); }
    bool gradientMask() const { return part(kGradientMask); }
    void setGradientMask(bool on) { setPart(kGradientMask, on); }
    bool adjustableGradientTool() const { return part(kAdjustableGradientTool); }
    void setAdjustableGradientTool(bool on) { setPart(kAdjustableGradientTool, on); }
    bool localAdjustments() const { return part(kLocalAdjustments); }
    void setLocalAdjustments(bool on) { setPart(kLocalAdjustments, on); }
    bool localAdjustmentsMask() const { return part(kLocalAdjustmentsMask); }
    void setLocalAdjustmentsMask(bool on) { setPart(kLocalAdjustmentsMask, on); }
    bool liquify() const { return part(kLiquify); }
    void setLiquify(bool on) { setPart(kLiquify, on); }
    bool portrait() const { return part(kPortrait); }
    void setPortrait(bool on) { setPart(kPortrait, on); }
    bool portraitMask() const { return part(kPortraitMask); }
    void setPortraitMask(bool on) { setPart(kPortraitMask, on); }
    bool sky() const { return part(kSky); }
    void setSky(bool on) { setPart(kSky, on); }
    bool crop() const { return part(kCrop); }
    void setCrop(bool on) { setPart(kCrop, on); }
    bool text() const { return part(kText); }
    void setText(bool on) { setPart(kText, on); }
    bool hushlet() const { return part(kHushlet); }
    void setHushlet(bool on) { setPart(kHushlet, on); }
    bool layerMask() const { return part(kLayerMask); }
    void setLayerMask(bool on) { setPart(kLayerMask, on); }
    bool mobileSafe() const { return part(kMobileSafe); }
    void setMobileSafe(bool on) { setPart(kMobileSafe, on); }
    bool hdr() const { return part(kHDR); }
    void setHDR(bool on) { setPart(kHDR, on); }
    bool useMatchRef() const { return part(kUseMatchRef); }
    void setUseMatchRef(bool on) { setPart(kUseMatchRef, on); }
    bool modelSettings() const { return part(kModelSettings); }
    void setModelSettings(bool on) { setPart(kModelSettings, on); }
    bool autoCrop() const { return part(kAutoCrop); }
    void setAutoCrop(bool on) { setPart(kAutoCrop, on); }
    bool autoDevelopEnabled() const { return part(kAutoDevelopEnabled); }
    void setAutoDevelopEnabled(bool on) { setPart(kAutoDevelopEnabled, on); }
    bool autoDevelopLocalAdjustmentsEnabled() const { return part(kAutoDevelopLocalAdjustmentsEnabled); }
    void setAutoDevelopLocalAdjustmentsEnabled(bool on) { setPart(kAutoDevelopLocalAdjustmentsEnabled, on); }

    /// Every part from develop to denoise AI on.
    void setAll();
    /// The bits of the parts that have one. The two gradient-mask bits are only read: they set their flags, and
    /// `settingsFlags` leaves them out.
    int settingsFlags() const;
    void setSettingsFlags(int flags);
    /// None of develop, effects, local adjustments, retouch, crop, portrait, sky, text, layer mask, denoise AI,
    /// liquify and automatic develop is on.
    bool hasDefaultSettings() const;

    void setContext(int context) { mContext = context; }

    const QString& autoDevelopMethod() const { return mAutoDevelopMethod; }
    void setAutoDevelopMethod(const QString& method) { mAutoDevelopMethod = method; }
    int autoDevelopDenoiseAIStyle() const { return mAutoDevelopDenoiseAIStyle; }
    void setAutoDevelopDenoiseAIStyle(int style) { mAutoDevelopDenoiseAIStyle = style; }
    bool autoDevelopFacettaEnabled() const { return mAutoDevelopFacettaEnabled; }
    void setAutoDevelopFacettaEnabled(bool on) { mAutoDevelopFacettaEnabled = on; }
    int whiteBalance() const { return mWhiteBalance; }
    void setWhiteBalance(int whiteBalance) { mWhiteBalance = whiteBalance; }
    const QString& cameraProfile() const { return mCameraProfile; }
    void setCameraProfile(const QString& profile) { mCameraProfile = profile; }
    const _KXRectF& filteredImageRectAt100() const { return mFilteredImageRectAt100; }
    void setFilteredImageRectAt100(const _KXRectF& rect) { mFilteredImageRectAt100 = rect; }
    /// The settings version that the last summary read carried.
    const QString& settingsVersion() const { return mSettingsVersion; }

    /// The version written into every summary, for the whole process.
    static void setCurrentNDESettingsVersion(const QByteArray& version);
    static QByteArray currentNDESettingsVersion();

    // The check-box tree of a settings view.
    /// A new tree of the parts, checked as these settings are; the caller owns it. Without a host nothing is hidden;
    /// otherwise the parts that the host doesn't offer are. The preset form offers "Apply Masks" under the groups
    /// with masks, the other form the filters of each group.
    KXCoreStackPresetSettingModel* createSettingsModel(const IKXHostConfig* host, bool presetForm) const;
    /// Replaces the held tree by a new one in preset form; borrowed.
    KXCoreStackPresetSettingModel* initSettingsModel(const IKXHostConfig* host);
    /// Holds the tree and reads its check states into the parts.
    void setSettingsModel(KXCoreStackPresetSettingModel* model);
    KXCoreStackPresetSettingModel* settingsModel() const { return mSettingsModel.get(); }
    /// Reads the held tree's check states back into the parts.
    void settingsModelChanged();
    /// A new tree, which the caller owns, of what the stack holds: the develop bundles, and each bundle of the
    /// effects, portrait and local-adjustment groups, checked when enabled.
    static KXCoreStackPresetSettingModel* createDisplaySettingsModel(PCStackCtrlr* stack, const IKXHostConfig* host);

    /// A new dictionary, which the caller owns, with the summary of these settings.
    int createSummaryInfo(CFMutableDictionaryRef& info) const;
    /// Reads a summary back: a flag that is missing reads false, a missing rectangle empty, and the other values
    /// are read only where present.
    int loadSummaryInfo(CFDictionaryRef info);

protected:
    void appendDevelopSettings(KXCoreStackPresetSetting* root, bool presetForm) const;
    /// The instruction of one develop bundle, or null when the bundle takes everything.
    KXSharedPtrCpp<KXCoreStackInstruction> instructionFor(const QString& classID) const;

private:
    /// The source texts of the labels, in the order of `mLabels`.
    static const std::array<const char*, 43> kLabelTexts;

    std::array<bool, kPartCount> mParts {};
    std::array<QString, 43> mLabels;
    KXSharedPtrCpp<KXCoreStackPresetSettingModel> mSettingsModel;
    /// The items of the held tree that the instructions are made from; null when the tree has none.
    KXSharedPtrCpp<KXCoreStackPresetSetting> mDevelopItem;
    KXSharedPtrCpp<KXCoreStackPresetSetting> mAutoDevelopItem;
    KXSharedPtrCpp<KXCoreStackPresetSetting> mColorToneItem;
    KXSharedPtrCpp<KXCoreStackPresetSetting> mDetailsItem;
    KXSharedPtrCpp<KXCoreStackPresetSetting> mLensCorrectionItem;
    KXSharedPtrCpp<KXCoreStackPresetSetting> mTransformItem;
    KXSharedPtrCpp<KXCoreStackPresetSetting> mDenoiseAIItem;
    QString mAutoDevelopMethod;
    int mAutoDevelopDenoiseAIStyle = 0;
    bool mAutoDevelopFacettaEnabled = false;
    int mWhiteBalance = 0;
    QString mCameraProfile;
    float mExposure = 0;
    float mContrast = 0;
    float mHighlights = 0;
    float mMidtones = 0;
    float mShadows = 0;
    float mWhites = 0;
    float mBlacks = 0;
    float mStructure = 0;
    float mHaze = 0;
    float mSaturation = 0;
    float mVibrance = 0;
    float mPurityHighlights = 0;
    float mPurityShadows = 0;
    float mTemperature = 0;
    float mTint = 0;
    bool mHighlightRecoveryV2 = false;
    bool mReduceVibranceOnSkin = false;
    std::map<QString, std::vector<FilterInfo>> mFilterInfos;
    bool mKelvin = false;
    bool mSupportsCameraProfiles = false;
    bool mSupportsKelvin = false;
    int mContext = 1;
    _KXRectF mFilteredImageRectAt100;
    QString mSettingsVersion;
};
