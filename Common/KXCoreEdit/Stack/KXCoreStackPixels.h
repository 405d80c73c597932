#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXSharedPtr.h"

#include <atomic>

class IKXRawlixData;
class KXCoreImage;
class KXCorePixelPair;
class KXCoreStackRawPackage;
class KXRawFileSupport;
class KXRawProxyBuilder;
struct __KXCFAImageInfo;
struct __KXDocRawData;
struct __KXImage;
struct __KXProgress;

/// Builds the base pixels of a RAW stack from its RAW data into a package: the chroma pixels at a scale and
/// orientation, and the map, edge map and highlight-recovery map pixels at the proxy's half resolution. Short-lived:
/// set the options, call one operation, release it. Runs on the caller's thread and waits for the engine thread.
///
/// The RAW data's mutex is held while the builder reads or changes the RAW data, and never while it waits for a
/// render, since the engine thread takes the same mutex.
class KXCoreStackPixels : public CBaseCore {
public:
    /// The mosaic is read with this many sites more to the right and below, which the demosaic and chroma stages reach
    /// past the sensor's last site; the decoded image is cut back by as much.
    static constexpr int kRawMargin = 6;

    KXCoreStackPixels();
    ~KXCoreStackPixels() override;

    bool useGPU() const { return mUseGPU; }
    void setUseGPU(bool use) { mUseGPU = use; }
    bool outputTexture() const { return mOutputTexture; }
    void setOutputTexture(bool texture) { mOutputTexture = texture; }
    int numThreads() const { return mThreads; }
    void setNumThreads(int threads) { mThreads = threads; }
    __KXDocRawData* rawData() const { return mRawData; }
    void setRawData(__KXDocRawData* rawData);
    bool fixHotPixels() const { return mFixHotPixels; }
    void setFixHotPixels(bool fix) { mFixHotPixels = fix; }
    bool mipmap() const { return mMipmap; }
    void setMipmap(bool mipmap) { mMipmap = mipmap; }
    KXImageDataSourceType dataSourceType() const { return mDataSourceType; }
    void setDataSourceType(KXImageDataSourceType type) { mDataSourceType = type; }
    __KXProgress* progress() const { return mProgress; }
    void setProgress(__KXProgress* progress);
    void setDumpGPUPixels(bool dump) { mDumpGPUPixels = dump; }
    static void setLogPerformance(bool enabled);

    int createChromaPixels(float scale, KXMetaDataOrientation orientation, KXCoreStackRawPackage& package);
    int recreateChromaPixels(KXMetaDataOrientation orientation, KXCoreStackRawPackage& package);
    int createMapPixels(_KXRectF rectAt100, KXMetaDataOrientation orientation, KXCoreStackRawPackage& package);
    int createMapPixelsFromChroma(KXCorePixelPair* chroma, KXMetaDataOrientation orientation,
                                  KXCoreStackRawPackage& package);
    int createMapPixelsFromChroma2(KXCorePixelPair* chroma, KXMetaDataOrientation orientation,
                                   KXCoreStackRawPackage& package);
    /// A new image, owned by the caller, of the mosaic demosaiced on the CPU.
    int createChromaPixelsFromRawSource(__KXCFAImageInfo* cfaInfo, int channels, KXImageDataSourceType type,
                                        KXMetaDataOrientation orientation, __KXProgress* progress, __KXImage*& out);
    static int createFullSizeLinearData(KXRawProxyBuilder* proxy, KXRawFileSupport* file,
                                        const std::atomic<bool>* cancel, KXCoreStackRawPackage& package);
    /// The size and orientation of the chroma that a mosaic gives.
    static int calculateRawBounds(IKXRawlixData* data, __KXCFAImageInfo* cfaInfo, _KXRect& bounds,
                                  KXMetaDataOrientation& orientation);

protected:
    /// The mosaic with `margin` sites more to the right and below, beginning a site above and to the left of the
    /// sensor: its pixel (0, 0) is site (-1, -1), as the first stage reads it.
    virtual int createRawImage(IKXRawlixData* data, int margin, __KXProgress* progress, KXCoreImage*& out);
    /// The proxy builder's luminance map, one 16-bit grey sample a cell.
    int createProxyImage(KXRawProxyBuilder* proxy, KXCoreImage*& out);
    int createOrientedImage(KXCoreImage* image, KXMetaDataOrientation orientation, bool opaque, KXCoreImage*& out);
    int createScaledImage(KXCoreImage* image, float scale, KXCoreImage*& out);
    int resetMapOrientation(IKXRawlixData* data);
    static void freePixelsCB(void* pixels);

private:
    /// Renders an image; `pair` stays empty when the render was cancelled.
    int render(KXCoreImage* image, bool originToZero, bool dump, KXSharedPtrCpp<KXCorePixelPair>& pair);
    int rawlix(IKXRawlixData*& data) const;

    bool mUseGPU = false;
    bool mOutputTexture = false;
    int mThreads = 0;
    KXSharedPtrC<__KXDocRawData> mRawData;
    bool mFixHotPixels = false;
    bool mMipmap = true;
    bool mDumpGPUPixels = false;
    KXImageDataSourceType mDataSourceType = {};
    KXSharedPtrC<__KXProgress> mProgress;
};
