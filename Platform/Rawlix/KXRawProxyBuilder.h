#pragma once

#include "Platform/Rawlix/Color/KXRawCameraProfile.h"
#include "Platform/Rawlix/KXRawBase.h"
#include "Platform/Rawlix/KXRawMaps.h"
#include "Platform/Rawlix/KXRawSensorInfo.h"

class KXRawLinearImageInfo;

/// What the colour stage needs, as `KXRawProxyBuilder::buildTables` makes it from the sliders.
struct KXRawToneSetup {
    static constexpr int kMapTableLength = 4096;
    static constexpr int kVignetteTableLength = 8192;
    /// Indexed by linear luminance from 0 to 1.
    using MapTable = std::array<float, kMapTableLength>;

    /// A setup that changes nothing.
    KXRawToneSetup();

    KXRawVec3 whiteBalance {1, 1, 1};               ///< Multipliers; the least is 1.
    KXRawVec3 baseWhiteBalance {1, 1, 1};           ///< The same as shot.
    KXRawMatrix colorMatrix = kKXRawIdentityMatrix; ///< From the balanced camera to the working space, saturated.
    float exposureBase = 1;
    float blacks = 0;
    float whites = 0;
    float localContrast = 0;
    float maxLevel = 1; ///< Where the sensor clips.
    float maxScale = 1;
    float cropScale = 1; ///< Makes the radius 1 in the picture's corner, where it was 1 in the middle of a short side.
    float vignetteRange = 1;

    MapTable highlightBase;                           ///< A gain by the map's value before exposure.
    MapTable midtone;                                 ///< A gain by the local luminance after exposure.
    MapTable shadowHighlight;                         ///< A gain by the local luminance after the midtone gain.
    MapTable dehazeBlack;                             ///< The veil to subtract, by the local luminance before exposure.
    MapTable dehazeScale;                             ///< The gain that makes up for it.
    std::array<float, kVignetteTableLength> vignette; ///< A gain by the squared radius over `vignetteRange`.

    bool usesMap = false;      ///< False while the map tables and the local contrast change nothing.
    bool usesVignette = false; ///< Likewise for the vignetting table.
};

/// What the noise stages need.
struct KXRawNoiseSetup {
    KXRawVec3 channelScales; ///< How much white balance amplifies each channel's noise.
    float noise;             ///< The photo's noise; 1 for a clean one.
    float lumNoise;
    float lumRange;
    float lumDetail;
    float lumAmount;
    float chromaNoise;
    float chromaRange;
};

/// Everything about the development of one photo: what its sensor is like, its maps, its profiles and the sliders, and
/// the gains, matrices and curves that they come to.
///
/// It has no lock: the photo's builder is written under the mutex of its `IKXRawlixData`. Renders never read that
/// builder, but a `snapshot` of it, which is cheap because all large members are immutable and shared.
class KXRawProxyBuilder : public KXRawBase {
public:
    using Snapshot = std::shared_ptr<const KXRawProxyBuilder>;

    /// For an ordinary photo without pixels.
    KXRawProxyBuilder();
    /// An unchanging copy.
    Snapshot snapshot() const;

    const KXRawSensorInfo& sensorInfo() const { return *mSensor; }
    void setSensorInfo(KXRawSensorInfo info);
    const QString& maker() const { return mSensor->maker; }
    const QString& model() const { return mSensor->model; }
    const QString& altId() const { return mSensor->altId; }
    bool isBayer() const { return mSensor->bayer; }
    /// The place in the pattern of the sensor's first site.
    _KXPoint sensorPhase() const { return mSensor->phase; }
    bool isNonRaw() const { return mSensor->identity; }
    /// The rows after which the colour filter array repeats.
    int rowAlignment() const { return isBayer() ? 2 : 6; }
    /// The white balance as shot, with the calibration's correction; the least multiplier is 1.
    KXRawVec3 cameraWhiteBalance() const;
    /// The factor from balanced base pixels to the scene's light at default settings.
    float scaleFactor() const;
    /// The share of a brightening DNG baseline exposure that `scaleFactor` applies.
    static constexpr float kAppliedBaselineShare = 0.5f;

    int rawWidth() const { return mRawSize.width; }
    int rawHeight() const { return mRawSize.height; }
    void setRawSize(_KXSize size) { mRawSize = size; }

    const KXRAWCALIBRATION& calibration() const { return mCalibration; }
    void setCalibration(const KXRAWCALIBRATION& calibration) { mCalibration = calibration; }
    /// What this development adds to the exposure slider (1 is five stops) and to the shadows slider beyond a
    /// development of the photo's file alone: the calibration's biases. Sliders solved on the file alone, as a matcher
    /// solves them, hold these already.
    float exposureBaseline() const
    {
        return mCalibration.version ? mCalibration.evBias / KXRawProcessParams::kExposureStops : 0;
    }
    float shadowsBaseline() const { return mCalibration.version ? mCalibration.shadowBias : 0; }
    /// Writes the sensor's description into a record.
    void createLinearImageInfo(KXRawLinearImageInfo& info) const;

    KXRawProcessParams& processParams() { return mParams; }
    const KXRawProcessParams& processParams() const { return mParams; }
    int decodeMode() const { return mParams.decodeMode; }
    int processVersion() const { return mProcessVersion; }
    int majorProcessVersion() const { return mProcessVersion; }
    void setProcessVersion(int version) { mProcessVersion = version; }
    int basePixelsProcessVersion() const { return mBasePixelsProcessVersion; }
    void setBasePixelsProcessVersion(int version) { mBasePixelsProcessVersion = version; }
    static V2PROCESSPARMS currentV2ProcessParams();
    void setV2ProcessParams(const V2PROCESSPARMS& params) { mV2Params = params; }

    bool removeHotPixels() const { return mRemoveHotPixels; }
    void setRemoveHotPixels(bool remove) { mRemoveHotPixels = remove; }
    bool useOldBilateral() const { return mUseOldBilateral; }
    void setUseOldBilateral(bool use) { mUseOldBilateral = use; }
    /// Leaves out the base tone curve.
    bool linearRaw() const { return mLinearRaw; }
    void setLinearRaw(bool linear) { mLinearRaw = linear; }

    // White balance. The operations that take sliders leave the builder's own alone.

    /// The base pixels' colour for grey under a light: the reciprocals of the multipliers that balance it.
    KXRawVec3 RGBfromColorTempTint(float kelvin, float tint) const;
    /// The multipliers for the sliders' temperature, tint and pick; the least is 1.
    KXRawVec3 RGBFromRelativeTempTint(const KXRawProcessParams& params) const;
    KXRawVec3 RGBFromRelativeTempTint() const { return RGBFromRelativeTempTint(mParams); }
    /// The relative sliders that balance a light. False, with both 0, for a temperature that is not positive.
    bool relativeTempTintFromKelvinTempTint(float kelvin, float kelvinTint, float& temperature, float& tint) const;
    /// The light that the sliders balance.
    void wbToKelvinTint(const KXRawProcessParams& params, float& kelvin, float& tint) const;
    void wbToKelvinTint(float& kelvin, float& tint) const { wbToKelvinTint(mParams, kelvin, tint); }
    /// Corrects the averaged base pixels of a white-balance pick on a film negative; `nonRaw` says that the photo came
    /// from a file other than a RAW file. The development balances the base pixels first and only its output stage
    /// inverts them (`KXRawGammaLut::invertNegative`), for either kind of file, and the inverse of grey is grey: the
    /// averages that balance the picked point of the negative balance it in the positive too, so they are kept.
    static void adjustNegativePickWB(bool nonRaw, float& red, float& green, float& blue);

    // Profiles. Null or unusable bytes leave the builder without the profile; only unusable ones give false.

    /// Takes the bytes of a DCP file.
    bool setCameraProfile(const QByteArray* bytes);
    const KXRawCameraProfile* cameraProfile() const { return mCameraProfile.get(); }
    /// The camera profile's table, or null.
    const KXRaw3DLut* colorTable() const;
    /// The curve that follows a colour table with `applyCurve`: 8192 entries, or none.
    std::span<const float> toneCurve() const;
    /// `format` is "CUBE" or "3DL", in any case.
    bool setLookProfile(const QByteArray* bytes, const QString& format);
    const KXRaw3DLut* lookTable() const { return mLookTable.get(); }
    /// The same to modify; first parted from any snapshot that shares it.
    KXRaw3DLut* mutableLookTable();

    const KXRAWLENSPARAMS& lensParams() const { return mLensParams; }
    void setLensParams(const KXRAWLENSPARAMS& params) { mLensParams = params; }
    bool autoLensCorrection() const { return mAutoLensCorrection; }
    void setAutoLensCorrection(bool correct) { mAutoLensCorrection = correct; }
    bool correctsDistortion() const { return mAutoLensCorrection || mParams.distortion != 0; }
    /// The record to correct with: the lens's own if automatic correction is on, and the distortion slider.
    KXRAWLENSPARAMS setupLensParams() const;

    /// Turns the sliders into `tone()`, and fills `length` floats with the forward table: the strictly rising curve
    /// from linear light to the encoded working space, both from 0 to 1. Light above 1 has been dealt with by the time
    /// that the table is read, so `inputRange`, the most that the colour stage delivers, doesn't stretch it.
    void buildTables(float* forwardTable, int length, float inputRange = 32);
    const KXRawToneSetup& tone() const { return *mTone; }
    /// Gives a midtone table that starts at no gain (0 or less), though it reaches 1, the gain 1 at black. True when
    /// it changed the table.
    bool fixMidtoneStart();
    KXRawNoiseSetup noiseSetup() const;
    float sharpness() const;
    float sharpenThreshold() const { return std::max(mParams.masking, 0.0f); }

    // The refinements of process version 2. Each is 0, or changes nothing, where it doesn't apply.

    /// True for a RAW photo from version 2 on.
    bool processColorEnhancements() const { return isVersion2() && !isNonRaw(); }
    float processColorBoost() const { return processColorEnhancements() ? mV2Params.colorBoost : 0; }
    float processGamutLimit() const { return mV2Params.gamutLimit; }
    float edgeSensitivity() const { return isVersion2() ? mV2Params.edgeSensitivity : 0; }
    float sharpnessLimiter() const { return isVersion2() ? mV2Params.sharpnessLimiter : 0; }
    float processEdgeSlant(float slant) const { return std::max(slant * (1 + 2 * edgeSensitivity()), 0.0f); }
    float processDefringeStrength() const { return KXRawMath::unit(mParams.defringeExStrength); }
    /// The colour matrix for one pixel.
    KXRawMatrix applyProcessColorBoost(float r, float g, float b, const KXRawMatrix& matrix) const;
    void applyProcessGamutCompression(float& r, float& g, float& b) const;
    void applyProcessColorUnification(float& r, float& g, float& b) const;
    /// `sum` is that of the 3 x 3 lumas that range from `low` to `high`.
    float applyProcessSharpenLimiter(float original, float low, float high, float sum, float sharpened) const;

    /// Null until the photo has been measured.
    const std::shared_ptr<const KXRawMaps>& maps() const { return mMaps; }
    void setMaps(std::shared_ptr<const KXRawMaps> maps) { mMaps = std::move(maps); }
    int mapWidth() const { return mMaps ? mMaps->proxy().width() : 0; }
    int mapHeight() const { return mMaps ? mMaps->proxy().height() : 0; }
    const KXRawHRMap* hrMap() const { return mMaps ? mMaps->hrMap() : nullptr; }
    /// The smoothed map and the edge map, which are built once, by whichever thread asks first. Null without maps.
    const KXRawMaps::Smoothed* smoothedMaps() const { return mMaps ? &mMaps->smoothed(mUseOldBilateral) : nullptr; }
    /// Builds them now, on at most the builder's `threadCount` threads.
    static void buildMapProc(const KXRawProxyBuilder* builder);
    /// Measures new maps, of the present size, from packed 16-bit RGB base pixels of that size, on at most
    /// `threadCount` threads.
    bool rebuildMapFromProxy(const uint16_t* pixels);
    /// The most threads that measuring and smoothing the maps may use; 0 (the default) for all of them. A stack that
    /// was given a number of threads lends it here while it rebuilds the maps.
    int threadCount() const { return mThreadCount; }
    void setThreadCount(int count) { mThreadCount = count; }
    /// Non-null when the maps must be built again, whatever the photo's data say of them.
    const void* mapRebuildRequest() const { return mMapRebuildRequest; }
    void setMapRebuildRequest(const void* request) { mMapRebuildRequest = request; }
    /// Shrinks the maps to a width or a height; a 0 follows from the other. False when they are no larger than that.
    bool rescaleProxy(int& width, int& height);

private:
    bool isVersion2() const { return mProcessVersion >= 2; }
    const KXRawColorModel& colorModel() const;

    std::shared_ptr<const KXRawSensorInfo> mSensor;
    _KXSize mRawSize;
    KXRAWCALIBRATION mCalibration;
    KXRawProcessParams mParams;
    V2PROCESSPARMS mV2Params = currentV2ProcessParams();
    int mProcessVersion = kKXRawCurrentProcessVersion;
    int mBasePixelsProcessVersion = kKXRawCurrentProcessVersion;
    bool mRemoveHotPixels = false;
    bool mUseOldBilateral = false;
    bool mLinearRaw = false;
    bool mAutoLensCorrection = false;
    int mThreadCount = 0;
    const void* mMapRebuildRequest = nullptr;
    KXRAWLENSPARAMS mLensParams;
    std::shared_ptr<const KXRawCameraProfile> mCameraProfile;
    std::shared_ptr<KXRaw3DLut> mLookTable;
    std::shared_ptr<const KXRawToneSetup> mTone;
    std::shared_ptr<const KXRawMaps> mMaps;
};
