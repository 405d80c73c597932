#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXRawImageInfo.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QMatrix4x4>

#include <array>
#include <cstdint>

class IKXRawlixData;
class KXCorePixelPair;
class KXRawFilter;
class KXRawProxyBuilder;
struct KXRawSensorInfo;
struct __KXDocRawData;
struct __KXProgress;

/// What the AI denoise models read from one photo: its chroma pixels turned into the sensor's orientation, the
/// sensor's mosaic as a 16-bit single-plane image with its pattern and the shift of its tiles, the camera's colour
/// transform to and from ProPhoto RGB with per-channel scales, and the camera's noise figures.
///
/// The adjustment that owns it initialises it on its own thread; the first model run prepares it on the inference
/// worker. From then on it is only read, by any number of jobs. `initialize` and `prepare` hold the RAW data's lock
/// only while they talk to it.
class KXCoreMLDenoiseSource final : public CBaseCore {
public:
    KXCoreMLDenoiseSource() = default;
    ~KXCoreMLDenoiseSource() override;

    /// Takes a shallow copy of `pixels`, reads the RAW data's colour profile and noise figures, and works out the
    /// photo's area in raw coordinates and its pattern. kKXErrNotFound without RAW data or without its decoded
    /// information; kKXErrBadData for a colour profile that can't be inverted.
    int initialize(KXCorePixelPair* pixels, __KXDocRawData* rawData, __KXCFAImageInfo* cfaInfo,
                   KXMetaDataOrientation orientation);
    /// Builds the mosaic and turns the pixels into raw orientation with CPU pixels, once. A failure leaves the source
    /// unprepared, so that the next run tries again.
    int prepare(uint64_t maxThreads, __KXProgress* progress);

    bool prepared() const { return mPrepared; }
    _KXRect bounds() const { return mBounds; }
    /// The bounds with the sides exchanged when the pixels are turned a quarter from the sensor.
    _KXRect orientedSize() const;
    /// A rectangle of the displayed orientation in raw coordinates.
    _KXRectF mapRect(_KXRectF rect) const;
    /// Borrowed; null before `prepare` when the pair holds only a texture.
    __KXImage* cpuPixels() const;

    KXCFAImageInfoPattern pattern() const { return mPattern; }
    __KXImage* cfaImage() const { return mCFAImage.get(); }
    int32_t patternOffsetX() const { return mPatternOffsetX; }
    int32_t patternOffsetY() const { return mPatternOffsetY; }
    KXMetaDataOrientation orientation() const { return mOrientation; }
    KXMetaDataOrientation rawOrientation() const { return mRawOrientation; }
    const std::array<float, 3>& shotNoise() const { return mShotNoise; }
    const std::array<float, 3>& readNoise() const { return mReadNoise; }
    const std::array<float, 3>& inputScale() const { return mInputScale; }
    const std::array<float, 3>& outputScale() const { return mOutputScale; }
    /// Camera to ProPhoto RGB, row by row.
    const std::array<float, 9>& inputMatrix() const { return mInputMatrix; }
    /// ProPhoto RGB to camera, rows summing to 1.
    const std::array<float, 9>& outputMatrix() const { return mOutputMatrix; }
    const QMatrix4x4& transform() const { return mTransform; }

    void setCFAImageInfo(__KXCFAImageInfo* info);
    void setCFAImage(__KXImage* image);
    void setPixels(KXCorePixelPair* pixels);
    void setRawData(__KXDocRawData* rawData);

private:
    friend class DenoiseSourceTest;

    /// Scales, matrices and noise figures from the RAW library's decoded information.
    int loadRawProfile(const KXRawSensorInfo& info);
    /// Reads the whole mosaic through a hot-pixel stage over `source`, on up to `maxThreads` threads, in the
    /// pattern's phase.
    int buildCFAImage(KXRawFilter* source, const KXRawProxyBuilder* proxy, uint64_t maxThreads);
    /// The combined orientation of the pixels against the sensor.
    KXMetaDataOrientation combinedOrientation() const;

    bool mPrepared = false;
    KXSharedPtrCpp<KXCorePixelPair> mPixels;
    KXSharedPtrC<__KXDocRawData> mRawData;
    KXSharedPtrC<__KXCFAImageInfo> mCFAImageInfo;
    KXSharedPtrC<__KXImage> mCFAImage;
    _KXRect mBounds {};
    KXCFAImageInfoPattern mPattern = kKXCFAPatternRGB;
    KXMetaDataOrientation mOrientation = kKXMetaDataOrientationNormal;
    KXMetaDataOrientation mRawOrientation = kKXMetaDataOrientationNormal;
    std::array<float, 3> mShotNoise {};
    std::array<float, 3> mReadNoise {};
    std::array<float, 3> mInputScale {};
    std::array<float, 3> mOutputScale {};
    std::array<float, 9> mInputMatrix {};
    std::array<float, 9> mOutputMatrix {};
    int32_t mPatternOffsetY = 0;
    int32_t mPatternOffsetX = 0;
    _KXPoint mSensorPhase {}; ///< The place in the colour pattern of the mosaic's first site.
    QMatrix4x4 mTransform;
};
