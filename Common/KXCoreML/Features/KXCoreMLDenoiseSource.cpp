/*
 * Collects what the denoise models need from one photo in two steps. initialize reads the colour
 * profile, noise figures, bounds and pattern under the RAW data's mutex, and is enough for
 * choosing tiles and mapping rectangles. prepare then does the slow work from those members: it
 * reads the mosaic through a hot-pixel stage, in bands on several threads, and turns the pixels to
 * the sensor's orientation. The source has no lock of its own, so readers on other threads have to
 * wait until prepare has returned.
 */
#include "Common/KXCoreML/Features/KXCoreMLDenoiseSource.h"

#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageCFA.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXMutex.h"
#include "Platform/Core/KXOrientation.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"
#include "Platform/Rawlix/KXRawSensorInfo.h"
#include "Platform/Rawlix/KXRawSource.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Platform/Rawlix/Stages/KXRawFixHotPixel.h"

#include <QRectF>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

/// 1/65535: from 16-bit samples to the unit range.
constexpr float kUnitScale = 1.5259022e-5f;
constexpr float kFullScale = 65535.0f;

/// ROMM RGB (ProPhoto) to CIE XYZ under D50.
constexpr double kProPhotoToXYZ[9] {0.7976749, 0.1351917, 0.0313534, 0.2880402, 0.7118741, 0.0000857, 0, 0, 0.8252100};

bool swapsAxes(KXMetaDataOrientation orientation)
{
    return KXMetaDataOrientationSwapsAxes(orientation);
}

/// The rotation from the pixels as handed in to the sensor's orientation, over the photo's rectangle.
KXCoreRotateParams rotationFor(KXMetaDataOrientation combined, _KXRect bounds)
{
    // The bounds are in the sensor's orientation but the pixels arrive turned, so a quarter turn
    // needs the sides exchanged: 6000 x 4000 bounds describe 4000 x 6000 input pixels.
    _KXRectF rect = KXRectToKXRectF(bounds);
    if (swapsAxes(combined))
        std::swap(rect.width, rect.height);
    const KXMetaDataOrientation turned = KXMetaDataCalculateOrientation(
        kKXMetaDataOrientationNormal, KXMetaDataCalcRotateDirection(combined, kKXMetaDataOrientationNormal));
    KXCoreRotateParams params;
    params.initializeAboutRawOrigin(turned, rect);
    return params;
}

} // namespace

KXCoreMLDenoiseSource::~KXCoreMLDenoiseSource() = default;

// The setters replace one member and leave mPrepared alone, so on a prepared source they trigger
// no new mosaic or rotation.
void KXCoreMLDenoiseSource::setCFAImageInfo(__KXCFAImageInfo* info)
{
    mCFAImageInfo = KXRetainC(info);
}

void KXCoreMLDenoiseSource::setCFAImage(__KXImage* image)
{
    mCFAImage = KXRetainC(image);
}

void KXCoreMLDenoiseSource::setPixels(KXCorePixelPair* pixels)
{
    mPixels = KXRetain(pixels);
}

void KXCoreMLDenoiseSource::setRawData(__KXDocRawData* rawData)
{
    mRawData = KXRetainC(rawData);
}

KXMetaDataOrientation KXCoreMLDenoiseSource::combinedOrientation() const
{
    return KXMetaDataOrientationCombine(mOrientation, mRawOrientation);
}

_KXRect KXCoreMLDenoiseSource::orientedSize() const
{
    _KXRect size = mBounds;
    if (swapsAxes(combinedOrientation()))
        std::swap(size.width, size.height);
    return size;
}

_KXRectF KXCoreMLDenoiseSource::mapRect(_KXRectF rect) const
{
    // mapRect returns the upright bounding box of the mapped corners, so width and height stay
    // positive after a turn. The matrix is the identity until initialize sets it.
    const QRectF mapped = mTransform.mapRect(QRectF(rect.x, rect.y, rect.width, rect.height));
    return {float(mapped.x()), float(mapped.y()), float(mapped.width()), float(mapped.height())};
}

__KXImage* KXCoreMLDenoiseSource::cpuPixels() const
{
    return mPixels ? mPixels->cpuPixels() : nullptr;
}

int KXCoreMLDenoiseSource::loadRawProfile(const KXRawSensorInfo& info)
{
    if (info.identity) {
        mInputScale.fill(kUnitScale);
        mOutputScale.fill(kFullScale);
        mOutputMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    } else {
        float white = info.whiteLevel;
        // Written as a negation so that NaN is caught too: NaN, 0, negative values and anything
        // from 65535 up all fall back to full scale.
        if (!(white > 0 && white < kFullScale))
            white = kFullScale;
        for (int c = 0; c < 3; ++c) {
            const float m = info.multipliers[size_t(c)];
            // A multiplier of 0 would make every output of the channel infinite.
            KX_REQUIRE(std::isfinite(m) && m > 0, kKXErrBadData);
            // The two scales are reciprocals, so a sample scaled in and out again keeps its value.
            // With a white level of 16000 and a multiplier of 2, a sample of 8000 becomes 1.0 and
            // the output scale is 8000.
            mInputScale[size_t(c)] = m / white;
            mOutputScale[size_t(c)] = white / m;
        }
        // The product takes ProPhoto RGB to XYZ and then to the camera: row r belongs to a camera
        // channel, column c to a ProPhoto channel.
        const KXRawMatrixD xyzToCamera = info.xyzToCamera();
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int k = 0; k < 3; ++k)
                    sum += xyzToCamera[size_t(r * 3 + k)] * kProPhotoToXYZ[k * 3 + c];
                mOutputMatrix[size_t(r * 3 + c)] = float(sum);
            }
        }
    }
    // Scaling each row to a sum of 1 keeps neutrals neutral: a row of 0.6, 0.3, 0.3 becomes 0.5,
    // 0.25, 0.25, so equal ProPhoto channels give equal camera channels. White balance is left to
    // the multipliers in the scales above.
    for (int r = 0; r < 3; ++r) {
        const float sum
            = mOutputMatrix[size_t(r * 3)] + mOutputMatrix[size_t(r * 3 + 1)] + mOutputMatrix[size_t(r * 3 + 2)];
        for (int c = 0; c < 3; ++c)
            mOutputMatrix[size_t(r * 3 + c)] /= sum;
    }
    const auto& m = mOutputMatrix;
    // These three cofactors serve twice: they expand the determinant along the first row and,
    // divided by it, form the first column of the inverse.
    const float cofactor00 = m[4] * m[8] - m[5] * m[7];
    const float cofactor01 = m[5] * m[6] - m[3] * m[8];
    const float cofactor02 = m[3] * m[7] - m[4] * m[6];
    const float determinant = m[0] * cofactor00 + m[1] * cofactor01 + m[2] * cofactor02;
    mInputMatrix = {
        cofactor00 / determinant, (m[2] * m[7] - m[1] * m[8]) / determinant, (m[1] * m[5] - m[2] * m[4]) / determinant,
        cofactor01 / determinant, (m[0] * m[8] - m[2] * m[6]) / determinant, (m[2] * m[3] - m[0] * m[5]) / determinant,
        cofactor02 / determinant, (m[1] * m[6] - m[0] * m[7]) / determinant, (m[0] * m[4] - m[1] * m[3]) / determinant};
    // The noise figures hold the three shot values first, at 0 to 2, and the three read values
    // after them, at 3 to 5.
    for (int c = 0; c < 3; ++c) {
        mShotNoise[size_t(c)] = float(info.noise[size_t(c)]);
        mReadNoise[size_t(c)] = float(info.noise[size_t(c + 3)]);
    }
    return kKXNoError;
}

int KXCoreMLDenoiseSource::initialize(KXCorePixelPair* pixels, __KXDocRawData* rawData, __KXCFAImageInfo* cfaInfo,
                                      KXMetaDataOrientation orientation)
{
    KX_REQUIRE(pixels, kKXErrBadParam);
    // prepare later rotates this pair, not the object that the caller passed in.
    KXSharedPtrCpp<KXCorePixelPair> copy;
    KX_TRY(pixels->createShallowCopy(copy));
    _KXRect bounds = copy->bounds();
    KXCFAImageInfoPattern pattern = kKXCFAPatternRGB;
    KXMetaDataOrientation rawOrientation = kKXMetaDataOrientationNormal;
    int32_t offsetX = mPatternOffsetX;
    int32_t offsetY = mPatternOffsetY;
    _KXPoint phase {};
    {
        IKXRawlixData* data = KXDocRawDataGetRawlixData(rawData);
        KX_REQUIRE(data, kKXErrNotFound);
        StMutexLocker lock(data->mutex());
        const KXRawProxyBuilder* proxy = data->rawProxy();
        KX_REQUIRE(proxy, kKXErrNotFound);
        // A reference into the proxy, so what is needed from it is copied out before the mutex is
        // released at the end of this block.
        const KXRawSensorInfo& info = proxy->sensorInfo();
        KX_TRY(loadRawProfile(info));
        KX_TRY(KXRawlixCalculateRawBounds(data, cfaInfo, bounds, rawOrientation));
        // A valid mosaic handed in by the caller wins: its own bounds and orientation replace the
        // calculated ones, and the phase stays at 0, 0. Without one, a missing RAW source means
        // RGB input with no tile shift; otherwise the sensor tells the pattern and phase.
        if (KXCFAImageInfoIsValid(cfaInfo)) {
            pattern = KXCFAImageInfoGetPattern(cfaInfo);
            bounds = KXImageGetBounds(KXCFAImageInfoGetImage(cfaInfo));
            rawOrientation = KXCFAImageInfoGetOrientation(cfaInfo);
        } else if (!data->rawSource()) {
            rawOrientation = kKXMetaDataOrientationNormal;
            offsetX = 0;
            offsetY = 0;
            pattern = kKXCFAPatternRGB;
        } else {
            pattern = info.bayer ? kKXCFAPatternBayer : kKXCFAPatternXTrans;
            phase = info.phase;
        }
        // The offsets that building the mosaic sets, known now: the first job's tiles are chosen before it is built
        // and must be read where they were chosen.
        if (pattern != kKXCFAPatternRGB) {
            // Must stay equal to what buildCFAImage assigns: -1, -1 for Bayer and 0, -1 for
            // X-Trans.
            offsetX = pattern == kKXCFAPatternBayer ? -1 : 0;
            offsetY = -1;
        }
    }
    // The members from here on are written only after every check has passed, so an early return
    // leaves the previous bounds, pattern and pixels in place.
    mPrepared = false;
    mBounds = bounds;
    mPattern = pattern;
    mOrientation = orientation;
    mRawOrientation = rawOrientation;
    mPatternOffsetX = offsetX;
    mPatternOffsetY = offsetY;
    mSensorPhase = phase;
    mPixels = std::move(copy);
    mRawData = KXRetainC(rawData);
    mCFAImageInfo = KXRetainC(cfaInfo);
    // Computed last, because it reads the bounds and both orientations stored just above.
    mTransform = rotationFor(combinedOrientation(), mBounds).matrix;
    return kKXNoError;
}

int KXCoreMLDenoiseSource::prepare(uint64_t maxThreads, __KXProgress* progress)
{
    if (mPrepared)
        return kKXNoError;
    KXSharedPtrCpp<KXRawFilter> source;
    KXSharedPtrCpp<KXRawProxyBuilder> proxy;
    {
        IKXRawlixData* data = KXDocRawDataGetRawlixData(mRawData);
        KX_REQUIRE(data, kKXErrNotFound);
        // Held only while the filter and proxy are retained; the references keep both alive for
        // the long read that follows without the mutex.
        StMutexLocker lock(data->mutex());
        proxy = KXRetain(data->rawProxy());
        if (KXCFAImageInfoIsValid(mCFAImageInfo))
            source = KXMakeShared<KXRawFilterKXImageCFA>(KXCFAImageInfoGetImage(mCFAImageInfo), false);
        else if (KXRawSource* raw = data->rawSource())
            source = KXRetain<KXRawFilter>(raw);
    }
    // With nothing to read a mosaic from, only the RGB pattern may go on; a mosaic pattern fails
    // here instead of leaving readers without a mosaic.
    if (source)
        KX_TRY(buildCFAImage(source, proxy.get(), maxThreads));
    else
        KX_REQUIRE(mPattern == kKXCFAPatternRGB, kKXErrGeneric);
    KX_REQUIRE(mPixels, kKXErrNoObject);
    const KXMetaDataOrientation combined = combinedOrientation();
    if (combined != kKXMetaDataOrientationNormal) {
        KX_TRY(mPixels->rotate(rotationFor(combined, mBounds), true, int(std::max<uint64_t>(1, maxThreads)), false));
    }
    KX_TRY(mPixels->downloadPixels());
    // A pair with neither pixels nor a texture downloads nothing: prepared, it would hand its readers no pixels.
    KX_REQUIRE(mPixels->cpuPixels(), kKXErrNoObject);
    (void)progress;
    mPrepared = true;
    return kKXNoError;
}

int KXCoreMLDenoiseSource::buildCFAImage(KXRawFilter* source, const KXRawProxyBuilder* proxy, uint64_t maxThreads)
{
    const bool bayer = mPattern == kKXCFAPatternBayer;
    const int period = bayer ? 2 : 6;
    const int margin = bayer ? 0 : 5;
    mPatternOffsetX = bayer ? -1 : 0;
    mPatternOffsetY = -1;
    // Rounds the side plus margin up to whole pattern periods. An X-Trans side of 4000 gives (3999
    // + 5 + 6) / 6 = 668 periods, or 4008 sites from -5 to 4002; a Bayer side of 4001 gives 4002.
    const auto extent = [&](int side) { return (side - 1 + margin + period) / period * period; };
    const _KXRect rect {-margin, -margin, extent(mBounds.width), extent(mBounds.height)};

    const auto stage = KXMakeShared<KXRawFixHotPixel>();
    stage->setSource(source);
    if (proxy)
        stage->setupTransforms(*proxy);
    stage->setPattern(bayer, mSensorPhase);

    KXImagePtr image;
    KX_TRY(KXImageCreateWithParams2(rect, 16, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory, image.out()));
    const auto readBand = [&](_KXRect band) -> bool {
        KXRawFilter::Buffer<uint16_t> samples = stage->pull<uint16_t>(band);
        // A stage gives nothing after a cancel or without its source: no mosaic then, not a mosaic of zeros.
        if (!samples)
            return false;
        // Rows are addressed in raw coordinates, which start at -5 for X-Trans, while columns
        // count from the start of the row, hence the subtraction of rect.x.
        for (int row = 0; row < band.height; ++row)
            std::memcpy(image->row<uint16_t>(band.y + row) + (band.x - rect.x), &samples[size_t(row) * band.width],
                        size_t(band.width) * sizeof(uint16_t));
        return true;
    };
    if (maxThreads < 2) {
        KX_REQUIRE(readBand(rect), kKXErrFailed);
    } else {
        // Rounded up to whole periods, so that each band starts on the same row of the pattern.
        // For X-Trans, 4008 rows on 8 threads give 501, rounded to 504: seven full bands and a
        // last one of 480.
        const int bandHeight = (rect.height / int(maxThreads) - 1 + period) / period * period;
        // More threads than rows of sites give bands of no rows, which would never reach the bottom.
        KX_REQUIRE(bandHeight > 0, kKXErrBadData);
        std::vector<std::thread> threads;
        std::atomic<bool> failed = false;
        for (int y = rect.y; y < rect.bottom(); y += bandHeight) {
            const _KXRect band = KXRectIntersect({rect.x, y, rect.width, bandHeight}, rect);
            // The band is captured by value because it ends with this loop pass; the rest is
            // shared by reference and outlives the threads. They write separate rows, so the image
            // needs no lock, but all pull from the one stage, which has to bear concurrent calls.
            threads.emplace_back([&, band] {
                if (!readBand(band))
                    failed = true;
            });
        }
        // All threads are joined before the result is checked, even after a failure: they use this
        // function's locals, and destroying a joinable std::thread ends the program.
        for (std::thread& thread : threads)
            thread.join();
        KX_REQUIRE(!failed, kKXErrFailed);
    }
    // Stored only once every band has been read, so a failed read never replaces the member with a
    // partly filled mosaic.
    mCFAImage = std::move(image);
    return kKXNoError;
}
