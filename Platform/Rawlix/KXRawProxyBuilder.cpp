/*
 * Holds the state that one photo's development is computed from and turns it into exposure
 * factors, colour matrices, lens terms and noise strengths. Sensor data, tone setup and maps sit
 * behind shared pointers to const objects, and changes put a new object in place instead of
 * writing to the old one, so snapshots taken earlier keep what they had. Sensor, calibration and
 * profiles come first, as `buildTables` reads them; `noiseSetup` in turn reads the tone setup that
 * `buildTables` leaves.
 */
#include "Platform/Rawlix/KXRawProxyBuilder.h"

#include "Platform/Core/KXParallel.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Rawlix/KXRawLinearImageInfo.h"

using namespace KXRawMath;

namespace {

/// The r² term that the distortion slider adds at its ends.
constexpr float kManualDistortion = 0.06f;

// Gives null when the parser rejects the bytes, which `setLookProfile` reports as failure.
template <class Table>
std::shared_ptr<KXRaw3DLut> loadTable(const QByteArray& bytes)
{
    auto table = std::make_shared<Table>();
    return table->setupProfile(bytes) ? table : nullptr;
}

void assign(Color color, float& r, float& g, float& b)
{
    r = color.r;
    g = color.g;
    b = color.b;
}

} // namespace

// All builders start out sharing two constant defaults. `mSensor` and `mTone` are therefore never
// null, and the accessors dereference them unchecked.
KXRawProxyBuilder::KXRawProxyBuilder()
{
    static const auto ordinaryPhoto = std::make_shared<const KXRawSensorInfo>();
    static const auto neutralTone = std::make_shared<const KXRawToneSetup>();
    mSensor = ordinaryPhoto;
    mTone = neutralTone;
}

KXRawProxyBuilder::Snapshot KXRawProxyBuilder::snapshot() const
{
    auto copy = std::make_shared<KXRawProxyBuilder>(*this);
    copy->setCancelPtr(nullptr);
    return copy;
}

// References that `sensorInfo()` gave out earlier stay valid only while a snapshot still holds the
// old description.
void KXRawProxyBuilder::setSensorInfo(KXRawSensorInfo info)
{
    mSensor = std::make_shared<const KXRawSensorInfo>(std::move(info));
}

// Adds everything up in stops before the one `exp2`. A baseline of 1 alone gives 2^0.5, about
// 1.41; a baseline of -1 is applied whole and gives 0.5. A calibration with version 0 counts as
// absent.
float KXRawProxyBuilder::scaleFactor() const
{
    const float calibrated = mCalibration.version ? mCalibration.evBias : 0;
    // A DNG's baseline exposure says how far the camera shot short of a normal exposure to keep its highlights. Half
    // of one that brightens is applied: in full, it lifted the shadows into a grey veil and left the highlights that
    // the camera kept only the last few levels below white. The rest is the exposure slider's to give.
    const float baseline = mSensor->baselineExposure;
    const float applied = baseline > 0 ? baseline * kAppliedBaselineShare : baseline;
    return std::exp2(applied + calibrated + (mCameraProfile ? mCameraProfile->exposureOffset() : 0));
}

bool KXRawProxyBuilder::fixMidtoneStart()
{
    if (!(mTone->midtone[0] <= 0 && mTone->midtone[1] >= 1))
        return false;
    // Snapshots may share the present setup, so the change goes into a copy.
    auto fixed = std::make_shared<KXRawToneSetup>(*mTone);
    fixed->midtone[0] = 1;
    mTone = std::move(fixed);
    return true;
}

void KXRawProxyBuilder::createLinearImageInfo(KXRawLinearImageInfo& info) const
{
    info.sensor = *mSensor;
}

V2PROCESSPARMS KXRawProxyBuilder::currentV2ProcessParams()
{
    // No colour boost by default: the camera's matrix already gives a chart's colours, and a boost took them a whole
    // CIEDE2000 unit further from what the chart's maker publishes. More colour is the saturation slider's to give.
    return {.colorBoost = 0, .gamutLimit = 0.5f, .edgeSensitivity = 0, .sharpnessLimiter = 0.1f};
}

const KXRawColorModel& KXRawProxyBuilder::colorModel() const
{
    return mCameraProfile ? mCameraProfile->colorModel() : mSensor->colorModel;
}

// Loading reads the sensor's as-shot neutral, so `setSensorInfo` has to come first: equal bytes
// keep the loaded profile, along with the neutral it was loaded for.
bool KXRawProxyBuilder::setCameraProfile(const QByteArray* bytes)
{
    if (!bytes)
        mCameraProfile.reset();
    else if (!mCameraProfile || mCameraProfile->bytes() != *bytes)
        mCameraProfile = KXRawCameraProfile::load(*bytes, mSensor->asShotNeutral());
    return !bytes || mCameraProfile;
}

// A profile without a usable table still supplies its colour model, tone curve and exposure
// offset.
const KXRaw3DLut* KXRawProxyBuilder::colorTable() const
{
    return mCameraProfile && mCameraProfile->isValid() ? mCameraProfile.get() : nullptr;
}

// While this is not empty, `buildTables` leaves the base curve out of the forward table, so that
// the picture doesn't get two curves.
std::span<const float> KXRawProxyBuilder::toneCurve() const
{
    return mCameraProfile ? mCameraProfile->toneCurve() : std::span<const float>();
}

bool KXRawProxyBuilder::setLookProfile(const QByteArray* bytes, const QString& format)
{
    // Dropping the old table first means that a failed parse or an unknown format leaves no look
    // at all.
    mLookTable.reset();
    if (bytes && format.compare(QLatin1String("cube"), Qt::CaseInsensitive) == 0)
        mLookTable = loadTable<KXRawLutCUBE>(*bytes);
    else if (bytes && format.compare(QLatin1String("3dl"), Qt::CaseInsensitive) == 0)
        mLookTable = loadTable<KXRawLut3DL>(*bytes);
    return !bytes || mLookTable;
}

KXRaw3DLut* KXRawProxyBuilder::mutableLookTable()
{
    // A snapshot released on another thread meanwhile costs at most a needless copy. A pointer
    // obtained before a snapshot was taken must not be written through afterwards; call this
    // again. Without a table the count is 0 and the result null.
    if (mLookTable.use_count() > 1)
        mLookTable = std::make_shared<KXRaw3DLut>(*mLookTable);
    return mLookTable.get();
}

KXRAWLENSPARAMS KXRawProxyBuilder::setupLensParams() const
{
    // With automatic correction off, the slider's term is added to a blank record. A slider at 1
    // takes 0.06 from the coefficient, and anything beyond 2 takes 0.12.
    KXRAWLENSPARAMS params = mAutoLensCorrection ? mLensParams : KXRAWLENSPARAMS();
    params.manual = mParams.distortion != 0;
    params.distAddParamA -= limit(mParams.distortion, -2, 2) * kManualDistortion;
    return params;
}

KXRawNoiseSetup KXRawProxyBuilder::noiseSetup() const
{
    // Shot noise grows with the root of the gain: the camera's, and what the exposure slider adds.
    constexpr float kCleanISO = 100;
    constexpr float kMostNoise = 8;
    // ISO 1600 at an exposure factor of 1 gives a gain of 16 and a noise of 4; the cap of 8 is
    // reached at a gain of 64. Low ISO and darkening never bring the gain below 1. A positive
    // `nonRawNoise` replaces the estimate altogether.
    const float gain = greater(mSensor->iso / kCleanISO, 1) * greater(mTone->exposureBase, 1);
    const KXRawVec3& balance = mTone->whiteBalance;
    return {
        .channelScales = {std::sqrt(balance[0]), std::sqrt(balance[1]), std::sqrt(balance[2])},
        .noise = mParams.nonRawNoise > 0 ? mParams.nonRawNoise : lesser(std::sqrt(gain), kMostNoise),
        .lumNoise = 2 * greater(mParams.denoiseLuma - KXRawProcessParams::kDenoiseLumaOff, 0),
        .lumRange = mix(1, 5, unit(mParams.denoiseLumaRadius)),
        .lumDetail = mix(0.5f, 0, unit(mParams.denoiseLumaRadius)),
        .lumAmount = limit(mParams.denoiseLuma, KXRawProcessParams::kDenoiseLumaOff, 1),
        .chromaNoise = 1.5f * greater(mParams.denoiseChroma - KXRawProcessParams::kDenoiseChromaOff, 0),
        .chromaRange = mix(2, 10, unit(mParams.denoiseChromaRadius)),
    };
}

float KXRawProxyBuilder::sharpness() const
{
    constexpr float kGain = 1.5f;
    return kGain * greater(mParams.sharpness - KXRawProcessParams::kSharpnessOff, 0);
}

KXRawMatrix KXRawProxyBuilder::applyProcessColorBoost(float r, float g, float b, const KXRawMatrix& matrix) const
{
    const float share = boostShare({r, g, b}, processColorBoost());
    KXRawMatrix boosted;
    // `index % 3` is the column, so all three rows move towards the same weights: a share of 0
    // keeps the matrix, and 1 would make the three outputs equal.
    for (size_t index = 0; index < matrix.size(); ++index)
        boosted[index] = mix(matrix[index], kGrayWeights[index % 3], share);
    return boosted;
}

void KXRawProxyBuilder::applyProcessGamutCompression(float& r, float& g, float& b) const
{
    if (processColorEnhancements())
        assign(compressGamut({r, g, b}, processGamutLimit()), r, g, b);
}

void KXRawProxyBuilder::applyProcessColorUnification(float& r, float& g, float& b) const
{
    if (processColorEnhancements())
        assign(unifyColor({r, g, b}), r, g, b);
}

float KXRawProxyBuilder::applyProcessSharpenLimiter(float original, float low, float high, float sum,
                                                    float sharpened) const
{
    return processColorEnhancements() ? limitSharpened(original, low, high, sum, sharpened, sharpnessLimiter())
                                      : sharpened;
}

// The result is dropped on purpose: the smoothed maps stay with the shared `mMaps`, where later
// calls to `smoothedMaps` find them, from snapshots too.
void KXRawProxyBuilder::buildMapProc(const KXRawProxyBuilder* builder)
{
    const KXParallelLimitScope threads(builder->threadCount());
    builder->smoothedMaps();
}

bool KXRawProxyBuilder::rebuildMapFromProxy(const uint16_t* pixels)
{
    const KXParallelLimitScope threads(mThreadCount);
    const _KXSize size {mapWidth(), mapHeight()};
    const auto readRow = [&](int y, std::span<KXRawVec3> colors) {
        // Rows are packed without padding: in a map 300 wide, row 2 starts at sample 1800.
        const uint16_t* row = pixels + size_t(y) * colors.size() * 3;
        std::transform(row, row + colors.size() * 3, colors.data()->data(), fromSample);
    };
    return pixels && mMaps
        && KXRawMaps::create(size, readRow, cameraWhiteBalance(), !isNonRaw(), nullptr, mMaps) == kKXNoError;
}

// A positive width wins, and the height passed with it is overwritten. Maps of 600 x 400 asked for
// a width of 300 become 300 x 200; asked for a width of 0 and a height of 100, they become 150 x
// 100. On false, both arguments are left as they were.
bool KXRawProxyBuilder::rescaleProxy(int& width, int& height)
{
    if (!mMaps || (width <= 0 && height <= 0))
        return false;
    const double scale = width > 0 ? double(width) / mapWidth() : double(height) / mapHeight();
    if (scale >= 1)
        return false;
    // At least 1, as a very narrow map could otherwise round to an empty side.
    width = std::max(1, int(std::lround(mapWidth() * scale)));
    height = std::max(1, int(std::lround(mapHeight() * scale)));
    mMaps = mMaps->createScaled({width, height});
    return true;
}
