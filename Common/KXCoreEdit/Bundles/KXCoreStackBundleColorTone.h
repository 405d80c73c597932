#pragma once

#include "Common/KXCoreEdit/Bundles/IKXCoreStackBundleTranform.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXRawDevelopKeys.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorEnhancer.h"
#include "Platform/Rawlix/KXRawTypes.h"

#include <list>
#include <vector>

class KXCoreFilterRAWDecodeStage2;
class KXCoreStackAutoDevelop;
struct KXCoreStackAutoDevelopMethod;
struct __KXDocRawData;
struct _KXRawlixLensData;

/// The version of the bilateral maps that a photo was developed with; as the RAW decoder numbers them.
using RawDecodeBilateralVersion = int;

/// The development of a photo: item 0 is the RAW decoder's develop stage (exposure, tone, white balance, detail, lens
/// correction, profile and process version), item 1 a colour enhancer for vibrance and colour purity. It keeps the
/// white balance's relative and Kelvin forms in line with its mode, reloads selectively from snapshots that carry an
/// instruction, and gives the decoder the stack's maps for each render. It can't be switched off.
///
/// It owns the photo's automatic development, which computes tone and colour values from the photo.
class KXCoreStackBundleColorTone : public KXCoreStackBundle, public IKXCoreStackBundleTranform {
public:
    static const KXCoreStackBundleKind kKind;

    KXCoreStackBundleColorTone();
    ~KXCoreStackBundleColorTone() override;

    int reset() override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    void childChanged(KXCoreStackNode* child, CFStringRef key) override;
    /// Settles the white balance once the stack is complete.
    int finalize(IKXCoreStackCtrlr* ctrlr, bool flag) override;
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    bool autoAdjust() override { return autoDevelopEnabled(); }
    int reloadInfo(CFDictionaryRef info) override;
    int resetName(KXCoreStackResetNameParams& params) override;
    bool isDefault() override;
    bool canDisable() const override { return false; }
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    void resetStackItemKey(KXCoreStackItem* item, CFStringRef key) override;
    int reloadInfoSnapShot(CFDictionaryRef info, KXCoreStackReloadSnapShotParams& params) override;
    using KXCoreStackBundle::reloadInfoSnapShot;
    KXCoreStackInstruction* createInstructionInstance() override;
    bool mobileSafe() override;
    int makeUnique(const QString& fromID, const QString& toID) override;
    int createTransformedImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    /// Builds a reference map and an edge map from the healed base image; the caller owns both; they stay as they
    /// were when the document has no healing group.
    int createMapAndEdgeMapDynamically(KXCoreStackCreateImageParams& params, KXCoreImage*& map, KXCoreImage*& edgeMap);

    /// Connects the bundle to the document's RAW data; a first one moves the process version to the proxy's.
    int configure(__KXDocRawData* rawData);
    /// Whether applying `info` would change the decode mode; false when it can't be loaded.
    bool negativeModeChanged(CFDictionaryRef info) const;

    KXCoreStackItem* rawStackItem() const { return stackItemAtIndex(0); }
    KXCoreStackItem* colorStackItem() const { return stackItemAtIndex(1); }
    KXCoreFilterRAWDecodeStage2* rawFilter() const;
    KXCoreFilterColorEnhancer* colorFilter() const;

    bool firstUse() const { return mFirstUse; }
    /// A setting of the kind, archived as "UseMatchRef".
    bool useMatchRef() const;
    void setUseMatchRef(bool use);
    bool downSampleMap() const { return mDownSampleMap; }
    bool createMapAndEdgeMapDynamically() const { return mCreateMapsDynamically; }
    void setCreateMapAndEdgeMapDynamically(bool create) { mCreateMapsDynamically = create; }

    // The values of the two items.
    float exposure() const { return itemParamFloat(0, kKXDevelopExposure); }
    void setExposure(float value) { setItemParamFloat(0, kKXDevelopExposure, value); }
    float contrast() const { return itemParamFloat(0, kKXDevelopContrast); }
    void setContrast(float value) { setItemParamFloat(0, kKXDevelopContrast, value); }
    float hilites() const { return itemParamFloat(0, kKXDevelopHilites); }
    void setHilites(float value) { setItemParamFloat(0, kKXDevelopHilites, value); }
    float midtones() const { return itemParamFloat(0, kKXDevelopMidtones); }
    void setMidtones(float value) { setItemParamFloat(0, kKXDevelopMidtones, value); }
    float shadows() const { return itemParamFloat(0, kKXDevelopShadows); }
    void setShadows(float value) { setItemParamFloat(0, kKXDevelopShadows, value); }
    float whites() const { return itemParamFloat(0, kKXDevelopWhites); }
    void setWhites(float value) { setItemParamFloat(0, kKXDevelopWhites, value); }
    float blacks() const { return itemParamFloat(0, kKXDevelopBlacks); }
    void setBlacks(float value) { setItemParamFloat(0, kKXDevelopBlacks, value); }
    float structure() const { return itemParamFloat(0, kKXDevelopStructure); }
    void setStructure(float value) { setItemParamFloat(0, kKXDevelopStructure, value); }
    float haze() const { return itemParamFloat(0, kKXDevelopDehaze); }
    void setHaze(float value) { setItemParamFloat(0, kKXDevelopDehaze, value); }
    /// On item 0, although the key names the colour enhancer.
    float saturation() const { return itemParamFloat(0, kKXDevelopSaturation); }
    void setSaturation(float value) { setItemParamFloat(0, kKXDevelopSaturation, value); }
    float vibrance() const { return itemParamFloat(1, kKXColorEnhancerVibrance); }
    void setVibrance(float value) { setItemParamFloat(1, kKXColorEnhancerVibrance, value); }
    bool reduceVibrancceOnSkin() const;
    void setReduceVibranceOnSkin(bool reduce);
    float purityHilites() const { return itemParamFloat(1, kKXColorEnhancerHilites); }
    void setPurityHilites(float value) { setItemParamFloat(1, kKXColorEnhancerHilites, value); }
    float purityShadows() const { return itemParamFloat(1, kKXColorEnhancerShadows); }
    void setPurityShadows(float value) { setItemParamFloat(1, kKXColorEnhancerShadows, value); }
    float sharpness() const { return itemParamFloat(0, kKXDevelopSharpness); }
    void setSharpness(float value) { setItemParamFloat(0, kKXDevelopSharpness, value); }
    float masking() const { return itemParamFloat(0, kKXDevelopMasking); }
    void setMasking(float value) { setItemParamFloat(0, kKXDevelopMasking, value); }
    float lumDenoise() const { return itemParamFloat(0, kKXDevelopDenoiseLuminance); }
    void setLumDenoise(float value) { setItemParamFloat(0, kKXDevelopDenoiseLuminance, value); }
    float lumDenoiseColor() const { return itemParamFloat(0, kKXDevelopDenoiseChroma); }
    void setLumDenoiseColor(float value) { setItemParamFloat(0, kKXDevelopDenoiseChroma, value); }
    float lumDenoiseDetail() const { return itemParamFloat(0, kKXDevelopDenoiseLumaRadius); }
    void setLumDenoiseDetail(float value) { setItemParamFloat(0, kKXDevelopDenoiseLumaRadius, value); }
    float lumDenoiseContrast() const { return itemParamFloat(0, kKXDevelopDenoiseChromaRadius); }
    void setlumDenoiseContrast(float value) { setItemParamFloat(0, kKXDevelopDenoiseChromaRadius, value); }
    float lensDistortion() const { return itemParamFloat(0, kKXDevelopDistortion); }
    void setLensDistortion(float value) { setItemParamFloat(0, kKXDevelopDistortion, value); }
    float lensVignette() const { return itemParamFloat(0, kKXDevelopVignette); }
    void setLensVignette(float value) { setItemParamFloat(0, kKXDevelopVignette, value); }
    float lensVignetteMidPt() const { return itemParamFloat(0, kKXDevelopVignetteMidPoint); }
    void setLensVignetteMidPt(float value) { setItemParamFloat(0, kKXDevelopVignetteMidPoint, value); }
    void setDefringePurple(float value) { setItemParamFloat(0, kKXDevelopDefringePurple, value); }
    void setDefringeGreen(float value) { setItemParamFloat(0, kKXDevelopDefringeGreen, value); }
    void setDefringeExStrength(float value) { setItemParamFloat(0, kKXDevelopDefringeExStrength, value); }

    bool highlightRecoveryV2() const;
    void setHighlightRecoveryV2(bool recover);
    RawDecodeMode decodeMode() const;
    void setDecodeMode(RawDecodeMode mode);
    CFStringRef cameraProfile() const;
    void setCameraProfile(CFStringRef name);
    bool customWB() const;
    void setCustomWB(bool custom);
    /// Switches the picked white balance on, with its colour.
    void setCustomWB(_KXVec3F color);
    void setCustomWBColor(_KXVec3F color);
    bool removeHotPixels() const;
    int whiteBalance() const;
    static CFStringRef whiteBalanceKey() { return kKXDevelopWhiteBalance; }
    bool autoDevelopEnabled() const;
    void setCameraMakeModel(CFStringRef make, CFStringRef model);
    /// Each answers false, changing nothing, when the item already holds the value.
    bool setShowChromaOnly(bool show);
    bool setShowEdgesOnly(bool show);
    bool setShowLumaOnly(bool show);

    // The RAW filter's own values.
    int processVersion() const;
    void setProcessVersion(int version);
    RawDecodeBilateralVersion bilateralVersion() const;
    void setBilateralVersion(RawDecodeBilateralVersion version);
    bool useKelvin() const;
    void setRawData(__KXDocRawData* rawData);
    bool isNonRaw() const;
    bool isRaw() const { return !isNonRaw(); }
    bool supportsKelvin() const;
    bool supportsCameraProfiles() const;

    // White balance.
    float temperature(bool kelvin) const;
    float tint(bool kelvin) const;
    float temperatureClamped(bool kelvin) const;
    float tintClamped(bool kelvin) const;
    void setTemperature(bool kelvin, float value);
    void setTint(bool kelvin, float value);
    void setUseKelvin(bool on);
    void setWhiteBalance(int mode);
    void updateTempTintKelvin();
    void setAutoDevelopEnabled(bool on);
    const std::vector<KXCoreStackAutoDevelopMethod>& supportedAutoDevelopMethods();
    /// The key whose slider the user drags, while automatic values follow it.
    void beginAutoDevelopTracking(CFStringRef key);
    void endAutoDevelopTracking(CFStringRef key);

    // Lens data.
    void setBaseLensData(const _KXRawlixLensData* lens);
    void setLensData(const _KXRawlixLensData* lens, bool automatic);
    void updateLensData(bool automatic);
    void updateLensDataForFilter(bool automatic, KXCoreFilterRAWDecodeStage2* target) const;
    bool usingMatchLens() const;
    bool hasBuiltInLensCorrectionSettings() const { return usingMatchLens(); }
    bool hasManualLensCorrectionSettings() const;

    /// The key lists of the kind, built once.
    static void initStatics();
    static const std::list<CFStringRef>& detailKeys();
    static const std::list<CFStringRef>& lensCorrectKeys();
    static const std::list<CFStringRef>& autoDevelopKeys();

    static QString tr(const char* source, const char* disambiguation = nullptr, int n = -1);

protected:
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;
    /// A copy made through the archive; the caller owns it even on failure.
    int createCopy(KXCoreStackBundleColorTone*& out) const;
    void updateWhiteBalance();
    /// Made on first use, for the two items. Borrowed.
    KXCoreStackAutoDevelop* autoDevelop();
    void updateAutoDevelop();
    void resetMapPoint();

private:
    bool mFirstUse = true;
    bool mDownSampleMap = true;
    bool mCreateMapsDynamically = false;
    KXSharedPtrCpp<KXCoreStackAutoDevelop> mAutoDevelop;
};
