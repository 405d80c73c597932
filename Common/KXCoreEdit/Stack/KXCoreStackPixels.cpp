/*
 * Makes the chroma picture and the maps of a raw photo and stores them in a KXCoreStackRawPackage.
 * Most creators chain filters into one KXCoreImage and hand it to render(), which draws it in
 * bands on the CPU or as a single job. The raw data must be set first, because rawlix() fetches
 * from it the decoder state that the creators share. That state has a mutex, which has to be free
 * while a render runs, since the engine thread takes it too. A cancelled render reports no error
 * but gives a null pair, so creators test the pair before storing it.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackPixels.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackUtils.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackRawPackage.h"
#include "Common/KXCoreImage/Engine/KXCoreBandPlan.h"
#include "Common/KXCoreImage/Engine/KXCoreBandRows.h"
#include "Common/KXCoreImage/Engine/KXCoreContextSupport.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterRotationTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterTransform.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSetAlphaTo1.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBilateral.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecodeStage1.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWEdge.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWProxyFromChroma.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXMutex.h"
#include "Platform/Core/KXOrientation.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXRawImageInfo.h"
#include "Platform/Core/KXStopwatch.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawImage.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Platform/System/KXSystemMemory.h"

#include <QScopeGuard>
#include <cstdlib>
#include <limits>

namespace {

// One flag for all instances. It is atomic because it can be switched while another thread runs,
// and a timed method reads it once, when it makes its timer.
std::atomic<bool> sLogPerformance = false;

/// An image with the depth and planes of a description whose pixels are as the heap hands its block out: for a picture
/// that bands are drawn over, each over rows of its own, before it is read. Such a block isn't cleared first, as a new
/// image's is.
int createUnclearedPixelsLike(const KXGPUTextureDesc& layout, _KXRect bounds, KXSharedPtrC<__KXImage>& pixels,
                              KXImageDataSourceType dataSource)
{
    // Bytes per pixel: 4 planes of 16 bits give 4 * 16 / 8 = 8.
    const size_t pixelBytes = size_t(layout.numPlanes()) * size_t(layout.depth()) / 8;
    const size_t count = size_t(std::max(bounds.width, 0)) * size_t(std::max(bounds.height, 0));
    // Empty or negative sizes, and sizes whose byte count would overflow, go to the ordinary image
    // creation. Dividing the maximum keeps the test itself from overflowing.
    if (pixelBytes == 0 || count == 0 || count > std::numeric_limits<size_t>::max() / pixelBytes)
        return createPixelsLike(layout, bounds, pixels, dataSource);
    // The shared pointer frees the block on an early return, and it is also passed to the image as
    // the owner of the memory.
    const std::shared_ptr<void> block(std::malloc(count * pixelBytes), std::free);
    KX_REQUIRE(block, kKXErrMemory);
    KXSystemPreferLargePages(block.get(), count * pixelBytes);
    return KXImageCreateMemory(bounds, layout.depth(), layout.numPlanes(), layout.colorSpace(), layout.transparency(),
                               block.get(), pixels.out(), block);
}

/// The CPU's render of the whole of `image`, a band at a time into one image, so that every stage between holds the
/// pixels of a band and not those of the whole photo: the same pixels as one job over the whole gives. Null pixels
/// where `picture` can't be banded, for the caller to render it whole.
int renderInBands(KXCoreImage* image, int threads, __KXProgress* progress, KXImageDataSourceType dataSource,
                  KXSharedPtrC<__KXImage>& pixels)
{
    // Null until the very end, so that a return before then is seen as "nothing drawn".
    pixels = nullptr;
    const _KXRect bounds = KXRectFToKXRectISQ(image->extent());
    // When one band would already cover the full height, banding gains nothing, and null pixels
    // with no error send the caller to the whole render.
    const int rows = KXCoreBandPlan::bandRows(bounds.width, bounds.height);
    if (KXRectEmpty(bounds) || rows >= bounds.height)
        return kKXNoError;
    // Rows that a band would draw again are kept from the band above it.
    KXCoreBandRows kept(rows);
    const KXSharedPtrCpp<KXCoreImage> picture = kept.picture(KXRetain(image), bounds);
    if (!picture)
        return kKXNoError;
    KXSharedPtrC<__KXImage> whole;
    KX_TRY(createUnclearedPixelsLike(*image->rootDesc(), bounds, whole, dataSource));
    // The last band takes what is left: with 300 rows to a band and a height of 1000 starting at
    // 0, bands start at 0, 300, 600 and 900, and the last has 100 rows.
    for (int top = bounds.y; top < bounds.bottom(); top += rows) {
        const _KXRect band {bounds.x, top, bounds.width, std::min(rows, bounds.bottom() - top)};
        // Called ahead of each band's job, the first included, so that the kept rows follow the
        // bands downwards.
        kept.nextBand();
        const auto job = KXMakeShared<KXCorePixelJob>(picture, KXCorePixelJob::kRenderModeCPU);
        job->setThreads(threads);
        job->setProgress(progress);
        job->setDrawR(KXRectToKXRectF(band));
        // The band stays at its place in the photo's coordinates, which is why the blit below can
        // use the same rectangle for source and target.
        job->setPixelOriginToZero(false);
        const int status = KXCorePixelCreator::sharedInstance()->renderJobSync(job);
        if (status != kKXNoError)
            return KX_LOGGED(status);
        // Cancelling gives no error and null pixels, the same result as a picture that can't be
        // banded. The caller tells the two apart by asking the progress again.
        if (progress && KXProgressGetCancel(progress))
            return kKXNoError;
        KX_REQUIRE(job->pixels(), kKXErrNoObject);
        KX_TRY(KXImageBlit(job->pixels(), band, whole, band));
    }
    // Handed over only once each band has been copied in. The block started uncleared, so a partly
    // drawn image would show whatever the heap held.
    pixels = std::move(whole);
    return kKXNoError;
}

} // namespace

KXCoreStackPixels::KXCoreStackPixels() = default;
KXCoreStackPixels::~KXCoreStackPixels() = default;

void KXCoreStackPixels::setRawData(__KXDocRawData* rawData)
{
    mRawData = KXRetainC(rawData);
}

void KXCoreStackPixels::setProgress(__KXProgress* progress)
{
    mProgress = KXRetainC(progress);
}

void KXCoreStackPixels::setLogPerformance(bool enabled)
{
    sLogPerformance = enabled;
}

// Pairs with memory from malloc. createRawImage gives it to the owner of the sites it gets from
// the raw source.
void KXCoreStackPixels::freePixelsCB(void* pixels)
{
    std::free(pixels);
}

// Looks up the shared decoder state without taking its mutex, so locking is left to the caller.
int KXCoreStackPixels::rawlix(IKXRawlixData*& data) const
{
    data = nullptr;
    if (const int status = KXDocRawDataGetRawlixData(mRawData, &data); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

// Ends in one of three ways: an error status, no error with a null pair after a cancel, or no
// error with a filled pair.
int KXCoreStackPixels::render(KXCoreImage* image, bool originToZero, bool dump, KXSharedPtrCpp<KXCorePixelPair>& pair)
{
    pair.reset();
    // Bands give plain CPU pixels and no texture, so GPU rendering, texture output and dumping go
    // to the single job below.
    if (!mUseGPU && !mOutputTexture && !dump) {
        KXSharedPtrC<__KXImage> pixels;
        KX_TRY(renderInBands(image, mThreads, mProgress, mDataSourceType, pixels));
        // Has to come before the test of the pixels. A cancelled banded render leaves them null as
        // well, and without this check the whole photo would then be rendered after the cancel.
        if (mProgress && KXProgressGetCancel(mProgress))
            return kKXNoError;
        if (pixels) {
            // The bands were drawn in the photo's own coordinates, so the shift to zero, which the
            // single job does by itself, is made here afterwards.
            if (originToZero)
                KXImageAdjustOrigin(pixels, {});
            pair = KXMakeShared<KXCorePixelPair>(pixels.get(), nullptr);
            return kKXNoError;
        }
    }
    // Reached for GPU, texture and dump output, and as the fallback when the picture could not be
    // banded.
    auto job = KXMakeShared<KXCorePixelJob>(image,
                                            mUseGPU ? KXCorePixelJob::kRenderModeAuto : KXCorePixelJob::kRenderModeCPU);
    job->setThreads(mThreads);
    job->setProgress(mProgress);
    job->setPixelOriginToZero(originToZero);
    job->setKXImageDataSourceType(mDataSourceType);
    job->setOutputModeTexture(mOutputTexture);
    job->setGenerateMipmaps(mMipmap);
    job->setDumpGPUPixels(dump);
    const int status = KXCorePixelCreator::sharedInstance()->renderJobSync(job);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    if (mProgress && KXProgressGetCancel(mProgress))
        return kKXNoError;
    pair = KXMakeShared<KXCorePixelPair>(job->pixels(), job->texture());
    return kKXNoError;
}

// Wraps the raw sites as a 16-bit, one-plane gray image, reading from one site left of and above
// the sensor. With a margin of 2, a source of 4000 x 3000 gives 4002 x 3002: one extra site on
// each side, for filters that look at neighbours. Takes no lock itself; createChromaPixels holds
// the data's mutex around the call.
int KXCoreStackPixels::createRawImage(IKXRawlixData* data, int margin, __KXProgress*, KXCoreImage*& out)
{
    out = nullptr;
    KXRawSource* source = data->rawSource();
    KX_REQUIRE(source, kKXErrNoObject);
    const int width = source->width() + margin;
    const int height = source->height() + margin;
    void* sites = source->rect(-1, -1, width, height);
    KXImagePtr image;
    // The image owns the buffer from here on, and frees it with the raw source's deallocator.
    const std::shared_ptr<void> owner(sites, freePixelsCB);
    // If this fails, the sites are still freed, because the local owner lets go of them on return.
    KX_TRY(KXImageCreateMemory({0, 0, width, height}, 16, 1, kKXColorSpaceTypeGray, 0, sites, image.out(), owner));
    out = KXCoreImage::imageFromKXImage(image).detach();
    return kKXNoError;
}

// Wraps the proxy map without copying it, so the maps must have been built already; without them
// the result is kKXErrNoObject. The const is cast away just to fit the image's constructor
// function, and the samples are shared with other holders of the maps, so nothing may write
// through this image.
int KXCoreStackPixels::createProxyImage(KXRawProxyBuilder* proxy, KXCoreImage*& out)
{
    out = nullptr;
    const std::shared_ptr<const KXRawMaps> maps = proxy->maps();
    KX_REQUIRE(maps, kKXErrNoObject);
    const KXRawPlane16& map = maps->proxy();
    KXImagePtr image;
    // The image wraps the map's samples and holds the maps, so a proxy rebuilt meanwhile leaves them in place.
    KX_TRY(KXImageCreateMemory({0, 0, map.width(), map.height()}, 16, 1, kKXColorSpaceTypeGray, 0,
                               const_cast<uint16_t*>(map.data()), image.out(),
                               std::const_pointer_cast<KXRawMaps>(maps)));
    out = KXCoreImage::imageFromKXImage(image).detach();
    return kKXNoError;
}

int KXCoreStackPixels::createOrientedImage(KXCoreImage* image, KXMetaDataOrientation orientation, bool opaque,
                                           KXCoreImage*& out)
{
    out = nullptr;
    // A mirrored orientation mirrors left and right first, then turns like the maps: 4 half a turn, 5 a quarter turn
    // counter-clockwise, 7 a quarter turn clockwise.
    KXSharedPtrCpp<KXCoreImage> result = KXRetain(image);
    // Mirrors inside the image's own extent. The matrix works from the last call to the first:
    // move to zero, negate x, move back by the right edge. With x from 10 to 110, the edge at 10
    // goes to 110 and 110 goes to 10, so the extent stays put.
    if (KXMetaDataOrientationIsMirrored(orientation)) {
        const _KXRectF extent = image->extent();
        QMatrix4x4 matrix;
        matrix.translate(extent.x + extent.width, extent.y);
        matrix.scale(-1, 1, 1);
        matrix.translate(-extent.x, -extent.y);
        auto mirror = KXMakeShared<KXCoreFilterTransform>();
        mirror->setTransform(matrix);
        mirror->setInputImage(result);
        result = mirror->outputImage();
    }
    // Positive angles turn clockwise. A vertical flip is the mirror plus half a turn: rows "ab,
    // cd" become "ba, dc" after the mirror and "cd, ab" after the turn.
    float angle = 0;
    if (orientation == kKXMetaDataOrientationRotate180 || orientation == kKXMetaDataOrientationFlipVertical)
        angle = 180;
    else if (orientation == kKXMetaDataOrientationRotate90CW || orientation == kKXMetaDataOrientationTransverse)
        angle = 90;
    else if (orientation == kKXMetaDataOrientationRotate90CCW || orientation == kKXMetaDataOrientationTranspose)
        angle = -90;
    // A horizontal flip is finished after the mirror. The normal orientation does pass through
    // here, with an angle of 0.
    if (orientation != kKXMetaDataOrientationFlipHorizontal) {
        auto rotation = KXMakeShared<KXCoreFilterRotationTransform>();
        rotation->setAngle(angle);
        rotation->setInputImage(result);
        result = rotation->outputImage();
    }
    if (opaque) {
        auto alpha = KXMakeShared<KXCoreFilterSetAlphaTo1>();
        alpha->setInputImage(result);
        result = alpha->outputImage();
    }
    // The caller receives a reference that it has to release; the creators here take it straight
    // into a smart pointer.
    out = result.detach();
    return kKXNoError;
}

int KXCoreStackPixels::createScaledImage(KXCoreImage* image, float scale, KXCoreImage*& out)
{
    auto scaled = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
    scaled->setScale(scale);
    scaled->setInputImage(image);
    out = scaled->outputImage().detach();
    return kKXNoError;
}

// Runs the raw sites through decode, crop, scale and orientation, then renders the chain once.
// After a cancel the package keeps the chroma it had, and the status is still kKXNoError.
int KXCoreStackPixels::createChromaPixels(float scale, KXMetaDataOrientation orientation,
                                          KXCoreStackRawPackage& package)
{
    KXElapsedTime timer(sLogPerformance);
    IKXRawlixData* data = nullptr;
    KX_TRY(rawlix(data));
    KXSharedPtrCpp<KXCoreImage> raw;
    {
        // The RAW data is read under its lock; the render below waits for the engine thread, which takes it too.
        const StMutexLocker lock(data->mutex());
        // The proxy builder is optional here. Where there is one, it learns the hot pixel setting
        // before anything is rendered.
        if (KXRawProxyBuilder* proxy = data->rawProxy())
            proxy->setRemoveHotPixels(mFixHotPixels);
        KX_TRY(createRawImage(data, kRawMargin, mProgress, raw.outRef()));
    }
    auto decode = KXMakeShared<KXCoreFilterRAWDecodeStage1>();
    decode->setRawDataRef(mRawData);
    decode->setRawImage(raw);
    KXSharedPtrCpp<KXCoreImage> decoded = decode->outputImage();
    // Exactly the sensor's sites: the margin is cut off.
    const _KXRectF extent = decoded->extent();
    auto crop = KXMakeShared<KXCoreFilterCrop>();
    // Taking the margin off the width and height alone keeps the origin: 4002 x 3002 with a margin
    // of 2 goes back to 4000 x 3000.
    crop->setCropRect({extent.x, extent.y, extent.width - kRawMargin, extent.height - kRawMargin});
    crop->setInputImage(decoded);
    KXSharedPtrCpp<KXCoreImage> cropped = crop->outputImage();
    KXSharedPtrCpp<KXCoreImage> scaled;
    KX_TRY(createScaledImage(cropped, scale, scaled.outRef()));
    KXSharedPtrCpp<KXCoreImage> oriented;
    // The turn must follow the crop, which trims the right and bottom edges of the unturned
    // picture; after a quarter turn, the margin would lie along other edges.
    KX_TRY(createOrientedImage(scaled, orientation, false, oriented.outRef()));
    KXSharedPtrCpp<KXCorePixelPair> pair;
    KX_TRY(render(oriented, true, mDumpGPUPixels, pair));
    if (pair)
        package.setChromaPixels(pair);
    timer.logReport("KXCoreStackPixels::createChromaPixels");
    return kKXNoError;
}

// Makes the maps from the proxy that the raw data already holds. One decode filter supplies the
// map, the edge map and, where there is one, the HR map, and each is oriented and rendered by
// itself.
int KXCoreStackPixels::createMapPixels(_KXRectF, KXMetaDataOrientation orientation, KXCoreStackRawPackage& package)
{
    KXElapsedTime timer(sLogPerformance);
    IKXRawlixData* data = nullptr;
    KX_TRY(rawlix(data));
    KXSharedPtrCpp<KXCoreImage> proxy;
    {
        // The lock covers just the wrapping of the proxy. The image holds the maps from then on,
        // so the renders below can run without it.
        const StMutexLocker lock(data->mutex());
        KX_TRY(createProxyImage(data->rawProxy(), proxy.outRef()));
    }
    proxy->setName("proxy_image");
    auto decode = KXMakeShared<KXCoreFilterRAWDecodeStage1>();
    decode->setRawDataRef(mRawData);
    decode->setProxyImage(proxy);
    KXSharedPtrCpp<KXCoreImage> built = decode->outputImage();

    // Orients and renders one map, then stores it through the package setter it was given. After a
    // cancel there is no pair, and the setter isn't called.
    const auto build = [&](KXCoreImage* image, void (KXCoreStackRawPackage::*store)(KXCorePixelPair*)) -> int {
        KXSharedPtrCpp<KXCoreImage> oriented;
        KX_TRY(createOrientedImage(image, orientation, false, oriented.outRef()));
        KXSharedPtrCpp<KXCorePixelPair> pair;
        KX_TRY(render(oriented, true, false, pair));
        if (pair)
            (package.*store)(pair);
        return kKXNoError;
    };
    KX_TRY(build(decode->mapImage(), &KXCoreStackRawPackage::setMapPixels));
    timer.mark("KXCoreStackPixels::createMapPixels - Map Pixels");
    KX_TRY(build(decode->edgeMapImage(), &KXCoreStackRawPackage::setEdgeMapPixels));
    timer.mark("KXCoreStackPixels::createMapPixels - Edge Map Pixels");
    // The HR map is optional, and the package gets one here only if the proxy builder has it.
    if (data->rawProxy() && data->rawProxy()->hrMap()) {
        KX_TRY(build(decode->HRMapImage(), &KXCoreStackRawPackage::setHRMapPixels));
        timer.mark("KXCoreStackPixels::createMapPixels - HR Map Pixels");
    }
    {
        const StMutexLocker lock(data->mutex());
        data->setMapBuilt(true);
    }
    timer.logReport("KXCoreStackPixels::createMapPixels");
    return kKXNoError;
}

// Makes new maps from an edited chroma picture in one of two ways. With texture output, filters
// derive them directly from the chroma; otherwise the chroma is brought to the CPU, the shared
// proxy is rebuilt from it and createMapPixels() runs as for a fresh photo. Both ways end by
// placing the maps to match the chroma.
int KXCoreStackPixels::createMapPixelsFromChroma(KXCorePixelPair* chroma, KXMetaDataOrientation orientation,
                                                 KXCoreStackRawPackage& package)
{
    if (mOutputTexture) {
        KX_TRY(createMapPixelsFromChroma2(chroma, orientation, package));
    } else {
        IKXRawlixData* data = nullptr;
        KX_TRY(rawlix(data));
        // The rebuild below reads cpuPixels(), so a chroma that lives in a texture has to be
        // downloaded first.
        KX_TRY(chroma->downloadPixels());
        {
            const StMutexLocker lock(data->mutex());
            // Empties each auxiliary slot before the proxy is replaced, so that images set for the
            // earlier proxy don't outlast it.
            for (int i = 0; i < IKXRawlixData::kAuxiliaryImageCount; ++i)
                data->setAuxiliaryImage(IKXRawlixData::AuxiliaryImage(i), nullptr);
        }
        // New maps at half the chroma's size, rounded up.
        KX_TRY(KXRawlixRebuildProxyFromChromaImage(data, chroma->cpuPixels(), mProgress));
        KX_TRY(createMapPixels({}, orientation, package));
    }
    // Maps are half the chroma's size, so their origin is halved too, in whole numbers: a chroma
    // at (101, 40) puts the maps at (50, 20).
    const _KXRect bounds = chroma->bounds();
    package.adjustMapOrigins({bounds.x / 2, bounds.y / 2});
    return kKXNoError;
}

// Derives the maps by filters alone and leaves the shared proxy as it is. The chroma is halved,
// turned into a proxy with the white balance, smoothed in two passes and rendered as the map; the
// edge map is then computed from the smoothed image. No turn is applied, so the maps lie the way
// the chroma does, and no HR map is made.
int KXCoreStackPixels::createMapPixelsFromChroma2(KXCorePixelPair* chroma, KXMetaDataOrientation,
                                                  KXCoreStackRawPackage& package)
{
    KX_REQUIRE(mRawData && chroma, kKXErrBadData);
    package.clear();
    IKXRawlixData* data = nullptr;
    KX_TRY(rawlix(data));
    // Neutral factors stand in when there is no proxy builder. The values are copied under the
    // lock, so the renders below don't need to hold it.
    KXRawVec3 whiteBalance {1, 1, 1};
    {
        const StMutexLocker lock(data->mutex());
        if (const KXRawProxyBuilder* proxy = data->rawProxy())
            whiteBalance = proxy->tone().whiteBalance;
    }
    KXSharedPtrCpp<KXCoreImage> half;
    const KXSharedPtrCpp<KXCoreImage> preferred = chroma->createPreferredImage();
    KX_TRY(createScaledImage(preferred, 0.5f, half.outRef()));
    auto proxy = KXMakeShared<KXCoreFilterRAWProxyFromChroma>();
    proxy->setInputImage(half);
    proxy->setWBCoef({whiteBalance[0], whiteBalance[1], whiteBalance[2]});
    auto first = KXMakeShared<KXCoreFilterRAWBilateral>(false);
    first->setRawDataRef(mRawData);
    const KXSharedPtrCpp<KXCoreImage> fromChroma = proxy->outputImage();
    first->setInputImage(fromChroma);
    // The smoothing is split into two passes told apart by the flag, and the second works on the
    // result of the first.
    auto second = KXMakeShared<KXCoreFilterRAWBilateral>(true);
    second->setRawDataRef(mRawData);
    const KXSharedPtrCpp<KXCoreImage> horizontal = first->outputImage();
    second->setInputImage(horizontal);
    KXSharedPtrCpp<KXCoreImage> bilateral = second->outputImage();
    KXSharedPtrCpp<KXCorePixelPair> map;
    KX_TRY(render(bilateral, false, false, map));
    if (map)
        package.setMapPixels(map);
    // Takes the smoothed image, not the proxy before it, so the edges belong to the same data as
    // the map.
    auto edge = KXMakeShared<KXCoreFilterRAWEdge>();
    edge->setRawDataRef(mRawData);
    edge->setInputImage(bilateral);
    KXSharedPtrCpp<KXCorePixelPair> edges;
    const KXSharedPtrCpp<KXCoreImage> edgeImage = edge->outputImage();
    KX_TRY(render(edgeImage, false, false, edges));
    if (edges)
        package.setEdgeMapPixels(edges);
    return kKXNoError;
}

int KXCoreStackPixels::calculateRawBounds(IKXRawlixData* data, __KXCFAImageInfo* cfaInfo, _KXRect& bounds,
                                          KXMetaDataOrientation& orientation)
{
    return KXRawlixCalculateRawBounds(data, cfaInfo, bounds, orientation);
}

// Converts the sensor data to chroma directly, without the filter chain or render(). The mutex can
// therefore be held for the whole conversion, as no engine job is waited for.
int KXCoreStackPixels::createChromaPixelsFromRawSource(__KXCFAImageInfo* cfaInfo, int channels,
                                                       KXImageDataSourceType type, KXMetaDataOrientation orientation,
                                                       __KXProgress* progress, __KXImage*& out)
{
    out = nullptr;
    IKXRawlixData* data = nullptr;
    KX_TRY(rawlix(data));
    _KXRect bounds {};
    KXMetaDataOrientation rawOrientation = kKXMetaDataOrientationNormal;
    KXImagePtr image;
    {
        const StMutexLocker lock(data->mutex());
        KX_TRY(calculateRawBounds(data, cfaInfo, bounds, rawOrientation));
        // Three channels leave no room for alpha, so they get transparency 0; other counts get 1.
        KX_TRY(KXImageCreateWithParams2(bounds, 16, channels, kKXColorSpaceTypeRGB, channels == 3 ? 0 : 1, type,
                                        image.out()));
        KX_TRY(KXRawlixConvertCFAToChroma(data, cfaInfo, mThreads, progress, image));
    }
    // The turn that the raw bounds report and the one the caller wants are merged, so the pixels
    // are reoriented once. This works on the finished image and needs no lock.
    KX_TRY(KXCoreCreateOrientedImage(KXMetaDataOrientationCombine(rawOrientation, orientation), image, out));
    return kKXNoError;
}

// Turns the shared maps back to the sensor's own orientation by applying the inverse of their
// current one. It takes the data's mutex itself.
int KXCoreStackPixels::resetMapOrientation(IKXRawlixData* data)
{
    const StMutexLocker lock(data->mutex());
    KXMetaDataOrientation inverse = kKXMetaDataOrientationUnknown;
    switch (data->orientation()) {
    // The mirrored turns and the half turn undo themselves.
    case kKXMetaDataOrientationFlipHorizontal:
    case kKXMetaDataOrientationRotate180:
    case kKXMetaDataOrientationFlipVertical:
    case kKXMetaDataOrientationTranspose:
    case kKXMetaDataOrientationTransverse: inverse = data->orientation(); break;
    case kKXMetaDataOrientationRotate90CW: inverse = kKXMetaDataOrientationRotate90CCW; break;
    case kKXMetaDataOrientationRotate90CCW: inverse = kKXMetaDataOrientationRotate90CW; break;
    // Normal and unknown orientations leave nothing to undo.
    default: return kKXNoError;
    }
    KX_TRY(KXRawlixRotateMaps2(data, inverse, mThreads >= 2));
    // A quarter turn or a diagonal mirror exchanges the sides, so the recorded size must follow
    // the maps: 3000 x 4000 becomes 4000 x 3000.
    if (KXMetaDataOrientationSwapsAxes(inverse))
        data->swapWidthAndHeight();
    return kKXNoError;
}

// Renders the chroma anew in another orientation and turns the maps to match. The maps are first
// reset, so that the new turn starts from the sensor's orientation and doesn't add to the old one.
int KXCoreStackPixels::recreateChromaPixels(KXMetaDataOrientation orientation, KXCoreStackRawPackage& package)
{
    IKXRawlixData* data = nullptr;
    KX_TRY(rawlix(data));
    KX_TRY(resetMapOrientation(data));
    KX_TRY(createChromaPixels(1.0f, orientation, package));
    // Locked only now: the two steps above take the mutex themselves, and the render waits for the
    // engine thread, which needs it as well.
    const StMutexLocker lock(data->mutex());
    KX_TRY(KXRawlixRotateMaps2(data, orientation, mThreads > 1));
    if (KXMetaDataOrientationSwapsAxes(orientation))
        data->swapWidthAndHeight();
    return kKXNoError;
}

// Decodes the file into a temporary set of raw data and renders its chroma at full scale,
// unturned, into the package. The work is done by a second KXCoreStackPixels with settings of its
// own, so those of this object play no part. The proxy and the file are the caller's and are lent
// to the temporary data for the length of the call.
int KXCoreStackPixels::createFullSizeLinearData(KXRawProxyBuilder* proxy, KXRawFileSupport* file,
                                                const std::atomic<bool>* cancel, KXCoreStackRawPackage& package)
{
    KXRawImage image;
    KXSharedPtrCpp<KXRawSource> source = image.createRawSource(file);
    KX_REQUIRE(source, kKXErrFailed);
    KXSharedPtrCpp<IKXRawlixData> data;
    KX_TRY(KXRawlixCreateRawlixData(data.out()));
    // Whichever way the decode ends, the builder and the file lose the flag and the raw data lets go of the builder.
    proxy->setCancelPtr(cancel);
    file->setCancelPtr(cancel);
    // Its place matters: declared after the data but before the raw data handle and the builder,
    // it runs once those two are gone and while the data and its mutex still exist.
    const auto detach = qScopeGuard([&] {
        {
            const StMutexLocker lock(data->mutex());
            data->setRawProxy(nullptr);
        }
        proxy->setCancelPtr(nullptr);
        file->setCancelPtr(nullptr);
    });
    {
        // The proxy, source, file and size all go in under one lock, before finishSetup() is
        // called with the lock released.
        const StMutexLocker lock(data->mutex());
        data->setRawProxy(proxy);
        data->setRawSource(source);
        data->setRawSupport(file);
        data->setSize(image.width(), image.height());
        data->setFocalLengthScaleFactor(file->modelProperty(KXRawFileSupport::kScaleFactor35efl).toFloat());
    }
    KX_TRY(data->finishSetup());
    KXDocRawDataPtr rawData = KXDocRawDataCreate(data);
    auto builder = KXMakeShared<KXCoreStackPixels>();
    builder->setRawData(rawData);
    // With the GPU allowed, render() skips the bands and runs a single job in automatic mode.
    builder->setUseGPU(true);
    builder->setNumThreads(KXProcessGetNumProcessors());
    builder->setDataSourceType(KXImageDataSourceType(1));
    builder->setMipmap(true);
    const int status = builder->createChromaPixels(1.0f, kKXMetaDataOrientationNormal, package);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}
