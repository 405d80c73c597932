#pragma once

#include "Common/KXCoreImage/Filters/Raw/Develop/KXRawDevelopKeys.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase.h"
#include "Platform/Rawlix/KXRawTypes.h"

#include <QList>
#include <QMutex>

class KXCoreFilterColorCorrection;
class KXCoreFilterRAWColorAdv;
class KXCoreFilterRAWDefringe;
class KXCoreFilterRAWDistortion;
class KXCoreFilterRAWGamma;
class KXCoreFilterRAWLumNoise;
class KXCoreFilterRAWLut;
class KXCoreFilterRAWNoise;
class KXCoreFilterRAWOutput;
class KXCoreFilterRAWSharpen;
class KXQtPath;
struct __KXColorProfile;
struct __KXProduct;
struct _KXRawlixLensData;

/// How the sensor's data is read: a scene or a film negative. The values are those of `RawDecodeMode`.
using RawDecodeBilateralVersion = int;
inline constexpr RawDecodeBilateralVersion kRawDecodeBilateralOld = 0;
inline constexpr RawDecodeBilateralVersion kRawDecodeBilateralCurrent = 1;

/// The develop stage: it holds every setting of a photo's RAW development as a parameter, and answers its output image
/// with the chain of stages that turns the demosaiced image and its maps into the developed picture.
///
/// Inputs: 0 the demosaiced image, 1 the map, 2 the edge map, 3 the highlight-recovery map. The sub-filters of the
/// chain are made when first needed and kept; `copy` shares them. The proxy builder reached through the raw-data
/// reference is the photo's, shared with every other RAW filter of it: what is written to it is written under the
/// rawlix data's mutex, and renders read snapshots of it.
///
/// Used on the thread that builds the image graph; it has no lock of its own.
class KXCoreFilterRAWDecodeStage2 : public KXCoreFilterOf<KXCoreFilterRAWDecodeStage2, KXCoreFilterRAWBase> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterRAWDecodeStage2();
    ~KXCoreFilterRAWDecodeStage2() override;

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    CFMutableDictionaryPtr attributes() const override;
    std::string description() const override;
    int loadInfo(CFDictionaryRef info) override;
    CFTypeRef defaultValueForKey(CFStringRef key, CFDictionaryRef entry) const override;
    int resetParameters() override;

    /// Takes the other's process version; true when that changed this one's.
    bool copyProcessSettingsFrom(const KXCoreFilterRAWDecodeStage2* other);
    /// Sets the detail settings to their defaults, and nothing else.
    void resetDetails();

    /// Finds the folders of camera profiles and loads their lists. Called once at start-up.
    static int initialize(__KXProduct* product);

    // Inputs.
    void setMapImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    void setEdgeMapImage(KXCoreImage* image) { setInputImageAtIndex(2, image); }
    void setHRMapImage(KXCoreImage* image) { setInputImageAtIndex(3, image); }

    // The sub-filters of the last chain; borrowed, null until it is built.
    KXCoreFilterRAWColorAdv* colorAdvFilter() const;
    KXCoreFilterRAWLut* lutFilter() const;
    KXCoreFilterRAWGamma* forwardGammaFilter() const;
    KXCoreFilterRAWGamma* reverseGammaFilter() const;

    // The chain's images (develop chain).
    /// The working image just before the reverse gamma of a chain; borrowed. Null when there is none.
    static KXCoreImage* getAdjustmentImage(KXCoreImage* image);
    /// The chain's tail from the reverse gamma on, fed with another working image.
    static KXSharedPtrCpp<KXCoreImage> createImageFromAdjustmentImage(KXCoreImage* chain, KXCoreImage* adjustment);
    /// `image` bent by the photo's lens geometry, at `scale`.
    int createTransformedImage(float scale, KXCoreImage* image, KXSharedPtrCpp<KXCoreImage>& out);

    // Profiles.
    static QString cameraDbPath() { return mCameraProfilesFolder; }
    static CFURLRef customCameraProfilesFolder() { return mCustomCameraProfilesFolder; }
    /// Rebuilds the list of custom camera profiles; gives the ICC name of the one read from the file `name`.
    static CFStringPtr loadCustomCameraProfiles(CFStringRef name);
    static KXSharedPtrC<__KXColorProfile> copyCustomCameraProfileNamed(CFStringRef iccName);
    QList<QString> customCameraProfiles() const;
    QList<QString> genericCameraProfiles() const;
    QList<QString> matchingCameraProfiles() const;
    KXQtPath createDcpPath() const;
    QList<QString> adobeCameraProfiles() const;
    int loadCameraProfile();
    QList<QString> lookProfileNames(const QString& category) const;

    // White balance and automatic values.
    bool relativeTempTintFromKelvinTempTint(float kelvin, float kelvinTint, float& temp, float& tint) const;
    void relativeToKelvinTempertureTint(float temp, float tint, float& kelvin, float& kelvinTint) const;
    void convertToKelvin();
    void updateTempTintKelvin();
    bool tempTintKelvinSet() const { return tempKelvin() != kKXDevelopKelvinNotSet; }
    /// Writes automatic tone settings for a preview into `values`.
    int computeAutoToneValues(__KXImage* image, CFMutableDictionaryRef values) const;
    /// Writes the white balance that neutralises a preview into `values`.
    int computeAutoColorValues(__KXImage* image, CFMutableDictionaryRef values) const;
    /// The colour model with which automatic white balance searches: warms by `temp` and tints by `tint`, in place.
    static void autoColorModel(float* rgb, float temp, float tint);

    // Lens correction.
    /// Asks the lens manager for the lens of the camera and lens settings, and keeps the record it finds.
    void updateLensData(bool automatic);

    // Versions and modes.
    int processVersion() const { return paramInt(kKXDevelopProcessVersion); }
    void setProcessVersion(int version);
    RawDecodeBilateralVersion bilateralVersion() const { return paramInt(kKXDevelopBilateralVersion); }
    void setBilateralVersion(RawDecodeBilateralVersion version);
    RawDecodeMode decodeMode() const { return RawDecodeMode(paramInt(kKXDevelopDecodeMode)); }
    void setDecodeMode(RawDecodeMode mode) { setParamInt(kKXDevelopDecodeMode, mode); }
    int denoiseVersion() const { return paramInt(kKXDevelopDenoiseVersion); }
    void setDenoiseVersion(int version) { setParamInt(kKXDevelopDenoiseVersion, version); }
    bool highlightRecoveryV2() const { return paramBool(kKXDevelopHighlightRecoveryV2); }
    void setHighlightRecoveryV2(bool recover) { setParamBool(kKXDevelopHighlightRecoveryV2, recover); }
    bool showChromaOnly() const { return paramBool(kKXDevelopShowChromaOnly); }
    void setShowChromaOnly(bool show) { setParamBool(kKXDevelopShowChromaOnly, show); }
    bool showEdgesOnly() const { return paramBool(kKXDevelopShowEdgesOnly); }
    void setShowEdgesOnly(bool show) { setParamBool(kKXDevelopShowEdgesOnly, show); }
    bool showLumaOnly() const { return paramBool(kKXDevelopShowLumaOnly); }
    void setShowLumaOnly(bool show) { setParamBool(kKXDevelopShowLumaOnly, show); }

    // Tone.
    float exposure() const { return paramFloat(kKXDevelopExposure); }
    void setExposure(float value) { setParamFloat(kKXDevelopExposure, value); }
    float contrast() const { return paramFloat(kKXDevelopContrast); }
    void setContrast(float value) { setParamFloat(kKXDevelopContrast, value); }
    float brightness() const { return paramFloat(kKXDevelopBrightness); }
    void setBrightness(float value) { setParamFloat(kKXDevelopBrightness, value); }
    float shadows() const { return paramFloat(kKXDevelopShadows); }
    void setShadows(float value) { setParamFloat(kKXDevelopShadows, value); }
    float hilites() const { return paramFloat(kKXDevelopHilites); }
    void setHilites(float value) { setParamFloat(kKXDevelopHilites, value); }
    float midtones() const { return paramFloat(kKXDevelopMidtones); }
    void setMidtones(float value) { setParamFloat(kKXDevelopMidtones, value); }
    float whites() const { return paramFloat(kKXDevelopWhites); }
    void setWhites(float value) { setParamFloat(kKXDevelopWhites, value); }
    float blacks() const { return paramFloat(kKXDevelopBlacks); }
    void setBlacks(float value) { setParamFloat(kKXDevelopBlacks, value); }
    float dehaze() const { return paramFloat(kKXDevelopDehaze); }
    void setDehaze(float value) { setParamFloat(kKXDevelopDehaze, value); }
    float structure() const { return paramFloat(kKXDevelopStructure); }
    void setStructure(float value) { setParamFloat(kKXDevelopStructure, value); }

    // Colour and white balance.
    float temp() const { return paramFloat(kKXDevelopTemp); }
    void setTemp(float value) { setParamFloat(kKXDevelopTemp, value); }
    float tint() const { return paramFloat(kKXDevelopTint); }
    void setTint(float value) { setParamFloat(kKXDevelopTint, value); }
    float saturation() const { return paramFloat(kKXDevelopSaturation); }
    void setSaturation(float value) { setParamFloat(kKXDevelopSaturation, value); }
    float tempKelvin() const { return paramFloat(kKXDevelopTempKelvin); }
    void setTempKelvin(float value) { setParamFloat(kKXDevelopTempKelvin, value); }
    float tintKelvin() const { return paramFloat(kKXDevelopTintKelvin); }
    void setTintKelvin(float value) { setParamFloat(kKXDevelopTintKelvin, value); }
    bool useKelvin() const { return paramBool(kKXDevelopUseKelvin); }
    void setUseKelvin(bool use) { setParamBool(kKXDevelopUseKelvin, use); }
    bool wbPick() const { return paramBool(kKXDevelopPick); }
    void setWBPick(bool pick) { setParamBool(kKXDevelopPick, pick); }
    _KXVec3F wbPickColor() const { return paramKXVec3F(kKXDevelopPickColor); }
    void setWBPickColor(_KXVec3F color) { setParamKXVec3F(kKXDevelopPickColor, color); }
    int whiteBalance() const { return paramInt(kKXDevelopWhiteBalance); }
    void setWhiteBalance(int value) { setParamInt(kKXDevelopWhiteBalance, value); }

    // Detail and noise.
    bool enableDetails() const { return paramBool(kKXDevelopEnableDetails); }
    void setEnableDetails(bool enable) { setParamBool(kKXDevelopEnableDetails, enable); }
    float sharpness() const { return paramFloat(kKXDevelopSharpness); }
    void setSharpness(float value) { setParamFloat(kKXDevelopSharpness, value); }
    float masking() const { return paramFloat(kKXDevelopMasking); }
    void setMasking(float value) { setParamFloat(kKXDevelopMasking, value); }
    float denoiseLuma() const { return paramFloat(kKXDevelopDenoiseLuminance); }
    void setDenoiseLuma(float value) { setParamFloat(kKXDevelopDenoiseLuminance, value); }
    float denoiseChroma() const { return paramFloat(kKXDevelopDenoiseChroma); }
    void setDenoiseChroma(float value) { setParamFloat(kKXDevelopDenoiseChroma, value); }
    float denoiseLumaRadius() const { return paramFloat(kKXDevelopDenoiseLumaRadius); }
    void setDenoiseLumaRadius(float value) { setParamFloat(kKXDevelopDenoiseLumaRadius, value); }
    float denoiseChromaRadius() const { return paramFloat(kKXDevelopDenoiseChromaRadius); }
    void setDenoiseChromaRadius(float value) { setParamFloat(kKXDevelopDenoiseChromaRadius, value); }
    bool removeHotPiels() const { return paramBool(kKXDevelopRemoveHotPixels); }
    void setRemoveHotPixels(bool remove) { setParamBool(kKXDevelopRemoveHotPixels, remove); }

    // The camera and the lens.
    bool enableLensCorrect() const { return paramBool(kKXDevelopEnableLensCorrect); }
    void setEnableLensCorrect(bool enable) { setParamBool(kKXDevelopEnableLensCorrect, enable); }
    CFStringRef cameraMaker() const { return paramCFString(kKXDevelopCameraMaker); }
    void setCameraMaker(CFStringRef value) { setParamCFString(kKXDevelopCameraMaker, value); }
    CFStringRef cameraModel() const { return paramCFString(kKXDevelopCameraModel); }
    void setCameraModel(CFStringRef value) { setParamCFString(kKXDevelopCameraModel, value); }
    CFStringRef lensMaker() const { return paramCFString(kKXDevelopLensMaker); }
    void setLensMaker(CFStringRef value) { setParamCFString(kKXDevelopLensMaker, value); }
    CFStringRef lensModel() const { return paramCFString(kKXDevelopLensModel); }
    void setLensModel(CFStringRef value) { setParamCFString(kKXDevelopLensModel, value); }
    float lensAperture() const { return paramFloat(kKXDevelopLensAperture); }
    void setLensAperture(float value) { setParamFloat(kKXDevelopLensAperture, value); }
    float lensFocalLength() const { return paramFloat(kKXDevelopLensFocalLength); }
    void setLensFocalLength(float value) { setParamFloat(kKXDevelopLensFocalLength, value); }
    float lensFocalLengthIn35mm() const { return paramFloat(kKXDevelopLensFocalLengthIn35mm); }
    void setLensFocalLengthIn35mm(float value) { setParamFloat(kKXDevelopLensFocalLengthIn35mm, value); }
    float distortion() const { return paramFloat(kKXDevelopDistortion); }
    void setDistortion(float value) { setParamFloat(kKXDevelopDistortion, value); }
    float vignette() const { return paramFloat(kKXDevelopVignette); }
    void setVignette(float value) { setParamFloat(kKXDevelopVignette, value); }
    float vignetteMitPt() const { return paramFloat(kKXDevelopVignetteMidPoint); }
    void setVignetteMidPt(float value) { setParamFloat(kKXDevelopVignetteMidPoint, value); }
    /// The chain takes no defringe amounts from the develop stage, so these read 0 whatever is stored.
    float defringePurple() const { return 0; }
    void setDefringePurple(float value) { setParamFloat(kKXDevelopDefringePurple, value); }
    float defringeGreen() const { return 0; }
    void setDefringeGreen(float value) { setParamFloat(kKXDevelopDefringeGreen, value); }
    float defringeExStrength() const { return paramFloat(kKXDevelopDefringeExStrength); }
    void setDefringeExStrength(float value) { setParamFloat(kKXDevelopDefringeExStrength, value); }

    // Profiles.
    CFStringRef cameraProfile() const { return paramCFString(kKXDevelopCameraProfile); }
    void setCameraProfile(CFStringRef name) { setParamCFString(kKXDevelopCameraProfile, name); }
    CFStringRef lookProfileCategory() const { return paramCFString(kKXDevelopLookProfileCategory); }
    void setLookProfileCategory(CFStringRef name) { setParamCFString(kKXDevelopLookProfileCategory, name); }
    CFStringRef lookProfileName() const { return paramCFString(kKXDevelopLookProfileName); }
    void setLookProfileName(CFStringRef name) { setParamCFString(kKXDevelopLookProfileName, name); }

    // Automatic development.
    bool enableAutoDevelop() const { return paramBool(kKXDevelopEnableAutoDevelop); }
    void setEnableAutoDevelop(bool enable) { setParamBool(kKXDevelopEnableAutoDevelop, enable); }
    CFStringRef autoDevelopMethod() const { return paramCFString(kKXDevelopAutoDevelopMethod); }
    void setAutoDevelopMethod(CFStringRef method) { setParamCFString(kKXDevelopAutoDevelopMethod, method); }
    float autoDevelopAmount() const { return paramFloat(kKXDevelopAutoDevelopAmount); }
    void setAutoDevelopAmount(float value) { setParamFloat(kKXDevelopAutoDevelopAmount, value); }
    float autoDevelopToneAmount() const { return paramFloat(kKXDevelopAutoDevelopToneAmount); }
    void setAutoDevelopToneAmount(float value) { setParamFloat(kKXDevelopAutoDevelopToneAmount, value); }
    float autoDevelopColorAmount() const { return paramFloat(kKXDevelopAutoDevelopColorAmount); }
    void setAutoDevelopColorAmount(float value) { setParamFloat(kKXDevelopAutoDevelopColorAmount, value); }

    // Offsets that the chain adds to the tone settings, without saving them or changing what the getters read.
    void setExposureBias(float bias) { mBias.exposure = bias; }
    void setContrastBias(float bias) { mBias.contrast = bias; }
    void setBrightnessBias(float bias) { mBias.brightness = bias; }
    void setShadowsBias(float bias) { mBias.shadows = bias; }
    void setHilitesBias(float bias) { mBias.highlights = bias; }
    void setMidtonesBias(float bias) { mBias.midtones = bias; }
    void setWhitesBias(float bias) { mBias.whites = bias; }
    void setBlacksBias(float bias) { mBias.blacks = bias; }
    void setDehazeBias(float bias) { mBias.dehaze = bias; }
    void setStructureBias(float bias) { mBias.structure = bias; }
    void setSaturationBias(float bias) { mBias.saturation = bias; }

    /// When true, the chain gets no sharpening and no noise reduction of its own.
    bool disableClassicNoiseAndSharpen() const { return mDisableClassicNoiseAndSharpen; }
    void setDisableClassicNoiseAndSharpen(bool disable) { mDisableClassicNoiseAndSharpen = disable; }

protected:
    void syncProcessSettingsToProxy();
    static bool isGammaFilterBeforeLut(const KXCoreFilter* filter);

    // The lens-correction record, between the parameters and the proxy builder.
    void LoadLensParams();
    void SaveLensParams(const KXRAWLENSPARAMS& params, bool automatic);
    void SaveLensParams();
    void ResetLensParams();

    static void loadProfilesList();
    QString lookProfileDBPath(const QString& category) const;
    int loadLookProfile();

private:
    struct Bias {
        float exposure = 0;
        float contrast = 0;
        float brightness = 0;
        float shadows = 0;
        float highlights = 0;
        float midtones = 0;
        float whites = 0;
        float blacks = 0;
        float dehaze = 0;
        float structure = 0;
        float saturation = 0;
    };

    /// Reads the lens-correction record from the parameters.
    KXRAWLENSPARAMS lensParamsFromParameters() const;
    /// What one render of the chain runs, and the detail and lens values that it hands on (zero when they are off).
    struct ChainPlan {
        float sharpness = 0;
        float masking = 0;
        float denoiseLuma = 0;
        float lumaRadius = 0;
        float denoiseChroma = 0;
        float chromaRadius = 0;
        float distortionAmount = 0;
        float vignetteAmount = 0;
        bool usesSharpen = false;
        bool usesNoise = false;
        bool usesLumNoise = false;
        bool usesDistortion = false;
    };

    /// Decides the plan, and loads or resets the lens-correction record on the way.
    ChainPlan planChain();
    /// The tone and colour stage, which starts the chain and takes this filter's inputs.
    void setUpColorStage(KXCoreFilterRAWColorAdv& color, const ChainPlan& plan);
    /// From the colour stage's output back to RGB: defringing, noise reduction and sharpening in YCbCr.
    KXSharedPtrCpp<KXCoreImage> runDetailStages(KXSharedPtrCpp<KXCoreImage> current, const ChainPlan& plan,
                                                KXCoreImage* forwardLut, bool defringe);
    /// The colour tables, then the extended defringing, which works in YCbCr again.
    KXSharedPtrCpp<KXCoreImage> runColorTables(KXSharedPtrCpp<KXCoreImage> current, KXCoreImage* forwardLut,
                                               bool extendedDefringe);
    /// The output stage, the lens geometry and the colour correction.
    KXSharedPtrCpp<KXCoreImage> runFinalStages(KXSharedPtrCpp<KXCoreImage> current, const ChainPlan& plan);

    // The stages of the chain, each of the class that its name says.
    KXSharedPtrCpp<KXCoreFilter> mColorAdv;
    KXSharedPtrCpp<KXCoreFilter> mDefringe;
    KXSharedPtrCpp<KXCoreFilter> mLumNoise;
    KXSharedPtrCpp<KXCoreFilter> mVerticalNoise;
    KXSharedPtrCpp<KXCoreFilter> mHorizontalNoise;
    KXSharedPtrCpp<KXCoreFilter> mSharpen;
    KXSharedPtrCpp<KXCoreFilter> mLut;
    KXSharedPtrCpp<KXCoreFilter> mDistortion;
    KXSharedPtrCpp<KXCoreFilter> mStandAloneDistortion;
    KXSharedPtrCpp<KXCoreFilter> mOutput;
    KXSharedPtrCpp<KXCoreFilter> mForwardGamma;
    KXSharedPtrCpp<KXCoreFilter> mReverseGamma;
    KXSharedPtrCpp<KXCoreFilter> mColorCorrection;
    CFStringPtr mLoadedCameraProfile;
    CFStringPtr mLoadedLookCategory;
    CFStringPtr mLoadedLookName;
    Bias mBias;
    bool mDisableClassicNoiseAndSharpen = false;

    static QString mCameraProfilesFolder;
    static bool mProfilesListLoaded;
    static CFURLPtr mCustomCameraProfilesFolder;
    static std::vector<KXSharedPtrC<__KXColorProfile>> mCustomCameraProfiles; // Guarded by sCustomCameraProfilesLock.
    static QMutex sCustomCameraProfilesLock;
};
