/*
 * Turns a sensor mosaic into a demosaiced image and makes three maps beside it. outputImage()
 * first creates the stages it will need, then runs the proxy chain for the map and the edge map,
 * converts the highlight-recovery cells, and last runs the mosaic chain, whose result it returns.
 * The maps stay in members, so a caller runs outputImage() first and reads the getters afterwards.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecodeStage1.h"

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBilateral.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWChroma.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDebayer.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWEdge.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWGradientSmooth.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWHotPixel.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Rawlix/IKXRawlixData.h"

const KXFilterDefinition KXCoreFilterRAWDecodeStage1::kDefinition {
    .className = "KXCoreFilterRAWDecodeStage1",
    .displayName = "RAWDecodeStage1",
    .title = "RAWDecodeStage1",
};

KXCoreFilterRAWDecodeStage1::KXCoreFilterRAWDecodeStage1() = default;
KXCoreFilterRAWDecodeStage1::~KXCoreFilterRAWDecodeStage1() = default;

void KXCoreFilterRAWDecodeStage1::copy(const KXCoreFilter* from)
{
    const auto* source = copyBase(from);
    if (!source)
        return;
    mRawImage = source->mRawImage;
    mProxyImage = source->mProxyImage;
    mMapImage = source->mMapImage;
    mEdgeMapImage = source->mEdgeMapImage;
    mHRMapImage = source->mHRMapImage;
    mHorizontalBilateral = source->mHorizontalBilateral;
    mVerticalBilateral = source->mVerticalBilateral;
    mEdge = source->mEdge;
    mDebayer = source->mDebayer;
    mGradientSmooth = source->mGradientSmooth;
    mChroma = source->mChroma;
    mHotPixel = source->mHotPixel;
}

namespace {

/// Makes a stage unless it exists.
template <class Stage, class... Arguments>
void ensure(KXSharedPtrCpp<Stage>& stage, Arguments... arguments)
{
    // The arguments count only at creation; a later call with others leaves the existing stage as
    // it was.
    if (!stage)
        stage = KXMakeShared<Stage>(arguments...);
}

/// Feeds a stage with the photo and one image, and takes its output.
template <class Stage>
KXSharedPtrCpp<KXCoreImage> run(Stage& stage, __KXDocRawData* rawData, KXCoreImage* input)
{
    stage.setRawDataRef(rawData);
    stage.setInputImage(input);
    return stage.outputImage();
}

} // namespace

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWDecodeStage1::outputImage()
{
    const KXRawProxyBuilder* proxy = rawProxy();
    const bool fixHotPixels = proxy && proxy->removeHotPixels();
    // A local pointer, so the repaired mosaic replaces it for this run only. Stored in the member,
    // it would be repaired again at the next call.
    KXSharedPtrCpp<KXCoreImage> raw = mRawImage;
    // Cleared up front, so that a run without a proxy image can't return the map of an earlier
    // one.
    mMapImage = nullptr;
    if (!rawData()) {
        KX_LOGGED(kKXErrNotFound);
        return nullptr;
    }
    if (mProxyImage) {
        ensure(mHorizontalBilateral, false);
        ensure(mVerticalBilateral, true);
        ensure(mEdge);
    }
    if (raw) {
        // Once made, the stage is kept even when a later photo needs no repair; fixHotPixels
        // decides below whether it runs.
        if (fixHotPixels)
            ensure(mHotPixel);
        ensure(mDebayer);
        ensure(mGradientSmooth);
        ensure(mChroma);
        // The chroma stage's CPU path demosaics from the mosaic itself, so the mosaic stages before it draw nothing
        // there.
        for (KXCoreFilterRAWMosaicStage* stage : {static_cast<KXCoreFilterRAWMosaicStage*>(mHotPixel.get()),
                                                  static_cast<KXCoreFilterRAWMosaicStage*>(mDebayer.get()),
                                                  static_cast<KXCoreFilterRAWMosaicStage*>(mGradientSmooth.get())}) {
            // mHotPixel is null until a photo has asked for repair, and the cast keeps it null.
            if (stage)
                stage->setDrawnByChroma(true);
        }
    }

    if (mProxyImage) {
        const KXSharedPtrCpp<KXCoreImage> horizontal = run(*mHorizontalBilateral, rawDataRef(), mProxyImage);
        mMapImage = run(*mVerticalBilateral, rawDataRef(), horizontal);
        mEdgeMapImage = run(*mEdge, rawDataRef(), mMapImage);
    }

    mHRMapImage = nullptr;
    if (const KXRawHRMap* map = proxy ? proxy->hrMap() : nullptr) {
        KXImagePtr pixels;
        // Having no map counts as success with a null image, hence both tests. A failure only
        // leaves the HR map null, and the run goes on.
        if (createHRMapImage(map, pixels.out()) == kKXNoError && pixels)
            mHRMapImage = KXCoreImage::imageFromKXImage(pixels);
    }

    if (raw && fixHotPixels)
        raw = run(*mHotPixel, rawDataRef(), raw);
    if (raw) {
        const KXSharedPtrCpp<KXCoreImage> green = run(*mDebayer, rawDataRef(), raw);
        const KXSharedPtrCpp<KXCoreImage> smoothed = run(*mGradientSmooth, rawDataRef(), green);
        mChroma->setRawDataRef(rawDataRef());
        mChroma->setInputImage(smoothed);
        // Chroma takes the mosaic as well as the smoothed green, and it is the repaired mosaic
        // when the repair ran.
        mChroma->setRawImage(raw);
        return mChroma->outputImage();
    }
    return mMapImage;
}

int KXCoreFilterRAWDecodeStage1::createHRMapImage(const KXRawHRMap* map, __KXImage** out)
{
    *out = nullptr;
    if (!map || !map->data())
        return kKXNoError;
    KXImagePtr image;
    KX_TRY(KXImageCreateWithParams2({0, 0, map->width(), map->height()}, 16, 3, kKXColorSpaceTypeRGB, 0,
                                    kKXImageDataSourceMemory, image.out()));
    // The cells are read as one unbroken run of three floats each, while the start of every image
    // row is looked up anew.
    const float* cells = map->data();
    for (int y = 0; y < map->height(); ++y) {
        uint16_t* row = image->row<uint16_t>(y);
        for (int x = 0; x < map->width() * 3; ++x) {
            const float v = *cells++;
            // The test !(v > 0) turns a NaN into 0 along with the negatives. Both limits are
            // needed because converting a float outside the range of uint16_t is undefined.
            // Fractions are cut: 1234.9 gives 1234, and 70000 gives 65535.
            row[x] = uint16_t(std::min(!(v > 0) ? 0.0f : v, 65535.0f));
        }
    }
    *out = image.detach();
    return kKXNoError;
}
