#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase.h"

class KXCoreFilterRAWBilateral;
class KXCoreFilterRAWChroma;
class KXCoreFilterRAWDebayer;
class KXCoreFilterRAWEdge;
class KXCoreFilterRAWGradientSmooth;
class KXCoreFilterRAWHotPixel;
class KXRawHRMap;

/// The first stage of RAW development. From the mosaic (`setRawImage`) it makes the demosaiced image: hot-pixel repair
/// when the photo asks for it, demosaic, gradient smoothing and chroma. From the proxy image (`setProxyImage`, the
/// proxy builder's luminance map) it makes the map image through two bilateral passes and the edge map from that, and
/// from the proxy builder's highlight-recovery map the HR map image. The develop stage takes the demosaiced image as
/// its input 0 and the three maps as its inputs 1 to 3.
///
/// The stages are made when first needed and kept, so that the engine sees the same filters on every call and can
/// reuse what didn't change. A copy shares them.
class KXCoreFilterRAWDecodeStage1 final : public KXCoreFilterOf<KXCoreFilterRAWDecodeStage1, KXCoreFilterRAWBase> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterRAWDecodeStage1();
    ~KXCoreFilterRAWDecodeStage1() override;
    void copy(const KXCoreFilter* from) override;

    /// One 16-bit sample for each sensor site, beginning a site above and to the left of the sensor: pixel (x, y) holds
    /// site (x - 1, y - 1), and the demosaiced image's pixel (x, y) is site (x, y). May be null.
    void setRawImage(KXCoreImage* image) { mRawImage = KXRetain(image); }
    void setProxyImage(KXCoreImage* image) { mProxyImage = KXRetain(image); }

    /// Those of the last `outputImage`; borrowed.
    KXCoreImage* mapImage() const { return mMapImage; }
    KXCoreImage* edgeMapImage() const { return mEdgeMapImage; }
    KXCoreImage* HRMapImage() const { return mHRMapImage; }

    /// The demosaiced image, or the map image when no mosaic is set; null without rawlix data.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    bool needsInputImage() const override { return false; }

    /// The HR map as a 16-bit RGB image of its cells; none, and no failure, without a map.
    static int createHRMapImage(const KXRawHRMap* map, __KXImage** out);

private:
    struct Stages;

    KXSharedPtrCpp<KXCoreImage> mRawImage;
    KXSharedPtrCpp<KXCoreImage> mProxyImage;
    KXSharedPtrCpp<KXCoreImage> mMapImage;
    KXSharedPtrCpp<KXCoreImage> mEdgeMapImage;
    KXSharedPtrCpp<KXCoreImage> mHRMapImage;
    KXSharedPtrCpp<KXCoreFilterRAWBilateral> mHorizontalBilateral;
    KXSharedPtrCpp<KXCoreFilterRAWBilateral> mVerticalBilateral;
    KXSharedPtrCpp<KXCoreFilterRAWEdge> mEdge;
    KXSharedPtrCpp<KXCoreFilterRAWDebayer> mDebayer;
    KXSharedPtrCpp<KXCoreFilterRAWGradientSmooth> mGradientSmooth;
    KXSharedPtrCpp<KXCoreFilterRAWChroma> mChroma;
    KXSharedPtrCpp<KXCoreFilterRAWHotPixel> mHotPixel;
};
