/*
 * Holds the base pixels of a RAW stack (chroma, map, edge map and highlight-recovery map) with the
 * RAW data they came from, and copies, rescales and turns them as one set. The maps are kept at
 * half the chroma's resolution, so scales and sizes are halved for them throughout. Plain copies
 * share the pixel pairs, while turning changes a pair in place. Work on the RAW data is done under
 * its mutex where pixels and data must change together, but a render is waited for with the mutex
 * free.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackRawPackage.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecodeStage1.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXMutex.h"
#include "Platform/Core/KXRawImageInfo.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawlix.h"

#include <algorithm>
#include <cmath>

namespace {

// Wraps an image and a texture in a new pair; the setters that take a finished pair keep a
// reference on that pair instead.
KXSharedPtrCpp<KXCorePixelPair> makePair(__KXImage* pixels, KXGPUTexture* texture)
{
    return KXMakeShared<KXCorePixelPair>(pixels, texture);
}

/// The orientation that does to the maps what a quarter-turn direction does to the pixels.
KXMetaDataOrientation orientationOf(KXCoreRotateDirection direction)
{
    switch (direction) {
    case kKXCoreRotate90CW: return kKXMetaDataOrientationRotate90CW;
    case kKXCoreRotate90CCW: return kKXMetaDataOrientationRotate90CCW;
    case kKXCoreRotate180: return kKXMetaDataOrientationRotate180;
    default: return kKXMetaDataOrientationNormal;
    }
}

} // namespace

KXCoreStackRawPackage::KXCoreStackRawPackage() = default;

// Only references are copied. Both packages then point to the same pixel pairs, so turning one or
// moving its map origins shows in the other; a deep createCopy gives separate pixels.
KXCoreStackRawPackage::KXCoreStackRawPackage(const KXCoreStackRawPackage& other)
    : mChromaPixels(other.mChromaPixels)
    , mMapPixels(other.mMapPixels)
    , mEdgeMapPixels(other.mEdgeMapPixels)
    , mHRMapPixels(other.mHRMapPixels)
    , mRawData(other.mRawData)
    , mCFAImageInfo(other.mCFAImageInfo)
    , mLinearImageInfo(other.mLinearImageInfo)
    , mDoc(other.mDoc)
{
}

KXCoreStackRawPackage& KXCoreStackRawPackage::operator=(const KXCoreStackRawPackage& other)
{
    mChromaPixels = other.mChromaPixels;
    mMapPixels = other.mMapPixels;
    mEdgeMapPixels = other.mEdgeMapPixels;
    mHRMapPixels = other.mHRMapPixels;
    mRawData = other.mRawData;
    mCFAImageInfo = other.mCFAImageInfo;
    mLinearImageInfo = other.mLinearImageInfo;
    mDoc = other.mDoc;
    return *this;
}

KXCoreStackRawPackage::~KXCoreStackRawPackage() = default;

void KXCoreStackRawPackage::setChromaPixels(KXCorePixelPair* pixels)
{
    mChromaPixels = KXRetain(pixels);
}

void KXCoreStackRawPackage::setChromaPixels(__KXImage* pixels, KXGPUTexture* texture)
{
    mChromaPixels = makePair(pixels, texture);
}

void KXCoreStackRawPackage::setMapPixels(KXCorePixelPair* pixels)
{
    mMapPixels = KXRetain(pixels);
}

void KXCoreStackRawPackage::setMapPixels(__KXImage* pixels, KXGPUTexture* texture)
{
    mMapPixels = makePair(pixels, texture);
}

void KXCoreStackRawPackage::setEdgeMapPixels(KXCorePixelPair* pixels)
{
    mEdgeMapPixels = KXRetain(pixels);
}

void KXCoreStackRawPackage::setEdgeMapPixels(__KXImage* pixels, KXGPUTexture* texture)
{
    mEdgeMapPixels = makePair(pixels, texture);
}

void KXCoreStackRawPackage::setHRMapPixels(KXCorePixelPair* pixels)
{
    mHRMapPixels = KXRetain(pixels);
}

void KXCoreStackRawPackage::setHRMapPixels(__KXImage* pixels, KXGPUTexture* texture)
{
    mHRMapPixels = makePair(pixels, texture);
}

void KXCoreStackRawPackage::setRawData(__KXDocRawData* rawData)
{
    mRawData = KXRetainC(rawData);
}

void KXCoreStackRawPackage::setCFAImageInfo(__KXCFAImageInfo* info)
{
    mCFAImageInfo = KXRetainC(info);
}

void KXCoreStackRawPackage::setLinearImageInfo(__KXLinearImageInfo* info)
{
    mLinearImageInfo = KXRetainC(info);
}

void KXCoreStackRawPackage::setDoc(__KXDoc* doc)
{
    mDoc = KXRetainC(doc);
}

void KXCoreStackRawPackage::clear()
{
    mChromaPixels.reset();
    mMapPixels.reset();
    mEdgeMapPixels.reset();
    mHRMapPixels.reset();
    mRawData.reset();
    mCFAImageInfo.reset();
    mLinearImageInfo.reset();
    mDoc.reset();
    mOrigRect100 = {0, 0, 0, 0};
}

void KXCoreStackRawPackage::adjustMapOrigins(_KXPoint origin)
{
    // The three maps move together so that they stay aligned with each other; the chroma pixels
    // are left where they are. Missing maps are skipped.
    for (KXCorePixelPair* pair : {mMapPixels.get(), mEdgeMapPixels.get(), mHRMapPixels.get()})
        if (pair)
            pair->adjustOrigin(origin);
}

uint16_t KXCoreStackRawPackage::edgeSample(float value)
{
    // Expects a value from 0 to 1. Adding a half rounds to the nearest step: 0.5 gives 32768, and
    // 1 gives 65535.5, which the cast cuts to 65535. A value clearly above 1 would not fit the 16
    // bits.
    return uint16_t(value * 65535.0f + 0.5f);
}

int KXCoreStackRawPackage::createCopy(bool deep, KXCoreStackRawPackage& target)
{
    // The target is emptied before the source is read, so it must be another package than this
    // one.
    target.clear();
    // A package without RAW data has no handle to copy, and the copy is refused.
    KXSharedPtrC<__KXDocRawData> rawData;
    if (const int status = KXDocRawDataCreateCopy(mRawData, rawData.out()); status != kKXNoError)
        return KX_LOGGED(status);
    target.mRawData = rawData;
    target.mRawlixData = KXDocRawDataGetRawlixData(rawData);
    IKXRawlixData* own = mRawlixData ? mRawlixData : KXDocRawDataGetRawlixData(mRawData);
    // Setup is finished only for data that is neither ready nor has a mutex yet.
    if (own && !own->isReady() && !own->mutex())
        if (const int status = own->finishSetup(); status != kKXNoError)
            return KX_LOGGED(status);
    target.mOrigRect100 = mOrigRect100;

    // The copy gets a new document that takes over just the bounds and, if there is a source
    // document, its colour profile.
    KXDocPtr doc = KXDocCreate();
    KX_REQUIRE(doc, kKXErrMemory);
    KXDocSetBounds(doc, KXRectFToKXRectISQ(mOrigRect100));
    if (mDoc)
        KXDocSetColorProfile(doc, KXDocGetColorProfile(mDoc));
    target.mDoc = std::move(doc);

    // A shallow copy shares the pixel pairs, which is enough as long as neither package turns or
    // moves them in place.
    if (!deep) {
        target.mMapPixels = mMapPixels;
        target.mEdgeMapPixels = mEdgeMapPixels;
        target.mHRMapPixels = mHRMapPixels;
        target.mChromaPixels = mChromaPixels;
    } else {
        const auto copyOf = [](KXCorePixelPair* pair, KXSharedPtrCpp<KXCorePixelPair>& out) {
            // A missing pair is no error: the target's stays empty and the copy goes on.
            return pair ? pair->createCopy(out) : kKXNoError;
        };
        KX_TRY(copyOf(mMapPixels, target.mMapPixels));
        KX_TRY(copyOf(mEdgeMapPixels, target.mEdgeMapPixels));
        KX_TRY(copyOf(mHRMapPixels, target.mHRMapPixels));
        KX_TRY(copyOf(mChromaPixels, target.mChromaPixels));
    }
    // Copied even for a shallow copy, since orient writes the orientation into this info and would
    // otherwise change it for both packages. The linear info is shared.
    if (mCFAImageInfo) {
        KXSharedPtrC<__KXCFAImageInfo> info;
        KX_TRY(KXCFAImageInfoCreateCopy(mCFAImageInfo, true, info.out()));
        target.mCFAImageInfo = std::move(info);
    }
    target.mLinearImageInfo = mLinearImageInfo;
    mProxyBuilder = own ? own->rawProxy() : nullptr;
    return kKXNoError;
}

int KXCoreStackRawPackage::createCopyScaled(int width, int height, KXCoreStackRawPackage& target)
{
    target.clear();
    KX_REQUIRE(!KXRectFEmpty(mOrigRect100) && mChromaPixels && mRawData, kKXErrBadData);
    IKXRawlixData* own = KXDocRawDataGetRawlixData(mRawData);
    KX_REQUIRE(own, kKXErrBadData);
    // The rescaling below changes the proxy, so it is done on a copy of the RAW data and the
    // source package keeps its own size.
    KXSharedPtrCpp<IKXRawlixData> copy = own->createCopy();
    KX_REQUIRE(copy, kKXErrMemory);

    const _KXRect chroma = mChromaPixels->bounds();
    int proxyWidth = 0;
    int proxyHeight = 0;
    // Only the longer side is asked for and the other is passed as 0; a square chroma goes by its
    // width. A request for 4000 x 3000 on a landscape chroma gives a proxy width of 2000 and a
    // height of 0.
    if (chroma.width < chroma.height)
        proxyHeight = height / 2;
    else
        proxyWidth = width / 2;
    KXRawProxyBuilder* proxy = copy->rawProxy();
    bool rescaled = false;
    {
        // The lock covers the rescaling and the two flags that describe it, and is released before
        // any image is built.
        const StMutexLocker lock(copy->mutex());
        rescaled = proxy && proxy->rescaleProxy(proxyWidth, proxyHeight);
        copy->setMapBuilt(true);
        if (rescaled)
            copy->setUsesProxySize(true);
    }
    // Without a rescaled proxy the target shares the source's pixels at their present size, and
    // the call still succeeds. The size of the result therefore has to be read from its pixels,
    // not taken from the request.
    if (!rescaled) {
        target.mMapPixels = mMapPixels;
        target.mEdgeMapPixels = mEdgeMapPixels;
        target.mHRMapPixels = mHRMapPixels;
        target.mChromaPixels = mChromaPixels;
    } else {
        const _KXRect mapRect {0, 0, proxyWidth, proxyHeight};
        if (const KXRawMaps::Smoothed* smoothed = proxy->smoothedMaps()) {
            // The builder's rows are 16-bit and are written as the image's own samples: a chroma of another depth
            // would read them as samples of that depth (past the rows, for a deeper one).
            KX_REQUIRE(mChromaPixels->depth() == 16, kKXErrBadData);
            KXImagePtr map = KXImageMake(mapRect, mChromaPixels->depth(), 1);
            KX_REQUIRE(map, kKXErrMemory);
            // The builder counts its stride in samples while the image wants bytes: a stride of
            // 2048 samples is 4096 bytes.
            KX_TRY(KXImageWrite2(map.get(), mapRect, 0, 0, smoothed->map.data(),
                                 ptrdiff_t(smoothed->map.stride() * sizeof(uint16_t))));
            auto pair = KXMakeShared<KXCorePixelPair>();
            // A texture is made only if the source's map had one, so the copy stays on the same
            // side, CPU or GPU, as its source.
            KX_TRY(pair->load(map.get(), mMapPixels && mMapPixels->hasTexture(), true));
            target.mMapPixels = std::move(pair);

            KXImagePtr edges = KXImageMake(mapRect, 16, 1);
            KX_REQUIRE(edges, kKXErrMemory);
            // The loops stop at the smaller of the proxy size and the edge map, so neither is read
            // or written past its end.
            for (int y = 0; y < proxyHeight && y < smoothed->edges.height(); ++y)
                for (int x = 0; x < proxyWidth && x < smoothed->edges.width(); ++x)
                    edges->pixel<uint16_t>(x, y)[0] = edgeSample(*smoothed->edges.at(x, y));
            auto edgePair = KXMakeShared<KXCorePixelPair>();
            KX_TRY(edgePair->load(edges.get(), mEdgeMapPixels && mEdgeMapPixels->hasTexture(), false));
            target.mEdgeMapPixels = std::move(edgePair);
        }
        // When the proxy has no such map, the target's stays empty after the clear at the start.
        if (const KXRawHRMap* hrMap = proxy->hrMap()) {
            KXSharedPtrC<__KXImage> image;
            KX_TRY(KXCoreFilterRAWDecodeStage1::createHRMapImage(hrMap, image.out()));
            auto pair = KXMakeShared<KXCorePixelPair>();
            KX_TRY(pair->load(image, mHRMapPixels && mHRMapPixels->hasTexture(), false));
            target.mHRMapPixels = std::move(pair);
        }
        // The chroma is scaled to twice the proxy, which keeps the maps at half its size. A proxy
        // of 1000 x 750 wants 2000 x 1500, so a chroma of 4000 x 3000 is scaled by 0.5.
        const _KXRect wanted {0, 0, 2 * proxyWidth, 2 * proxyHeight};
        const float factor = KXRectCalcScaleFactor({0, 0, chroma.width, chroma.height}, wanted);
        KX_TRY(mChromaPixels->createCopyScaled(factor, target.mChromaPixels));
    }

    // The handle, the new document and the target all refer to the same rescaled copy of the RAW
    // data.
    target.mRawData = KXDocRawDataCreate(copy);
    KX_REQUIRE(target.mRawData, kKXErrMemory);
    KXDocPtr doc = KXDocCreate();
    KX_REQUIRE(doc, kKXErrMemory);
    KXDocSetRawData(doc, target.mRawData);
    if (__KXMetaData* metadata = KXDocGetMetaData(doc))
        KXMetaDataSetOrientation(metadata, kKXMetaDataOrientationNormal);
    KXDocSetBounds(doc, KXRectFToKXRectISQ(mOrigRect100));
    target.mDoc = std::move(doc);
    target.mRawlixData = copy;
    return kKXNoError;
}

int KXCoreStackRawPackage::createCopyScaled(float scale, KXCoreStackRawPackage& target)
{
    // Checked before the size is worked out from the rect. A refusal here leaves the target
    // untouched, whereas a later failure finds it already cleared.
    KX_REQUIRE(!KXRectFEmpty(mOrigRect100), kKXErrBadData);
    // The scale is relative to the full-size rect: 6000 x 4000 at 0.25 asks for 1500 x 1000.
    const _KXPoint size = KXPointFToKXPointISQ(KXPointFScale({mOrigRect100.width, mOrigRect100.height}, scale));
    if (const int status = createCopyScaled(size.x, size.y, target); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXCoreStackRawPackage::orient(const KXCoreRotateParams& params, float scale, bool preferGPU, int threads)
{
    // The RAW data stays locked while its pixels and maps turn, so that no one sees them half turned.
    IKXRawlixData* data = KXDocRawDataGetRawlixData(mRawData);
    const StMutexLocker lock(data ? data->mutex() : nullptr);
    const KXCoreRotateParams pixelParams = params.createScaled(scale);
    // The maps have half the chroma's resolution, so at a scale of 0.5 their turn is worked out at
    // 0.25.
    const KXCoreRotateParams mapParams = params.createScaled(scale * 0.5f);
    int status = kKXNoError;
    const auto turn = [&](KXCorePixelPair* pair, const KXCoreRotateParams& turnParams) {
        if (!pair)
            return;
        // The statuses are merged instead of returned at once, so that one failed pair does not
        // keep the others from being turned.
        status |= pair->rotate(turnParams, preferGPU, threads, false);
    };
    turn(mChromaPixels, pixelParams);
    turn(mMapPixels, mapParams);
    turn(mEdgeMapPixels, mapParams);
    turn(mHRMapPixels, mapParams);
    // Leaving here keeps the RAW data's maps, orientation and size and the full-size rect as they
    // were, though some pairs may already have turned.
    if (status != kKXNoError)
        return KX_LOGGED(status);

    if (data) {
        // The maps take the turn that the pixels took: one fixed orientation would turn them against a
        // counter-clockwise or half turn of the pixels.
        (void)KXRawlixRotateMaps2(data, orientationOf(params.direction), threads > 1);
        data->setOrientation(params.toOrientation);
        // Read after the turn, so a quarter turn swaps the sides: a chroma of 4000 x 3000 is
        // recorded as 3000 x 4000.
        const _KXRect bounds = mChromaPixels->bounds();
        data->setSize(bounds.width, bounds.height);
    }
    // This rect is at full size, so it is mapped with the unscaled parameters, not with those made
    // for the pixels or the maps.
    mOrigRect100 = params.mapRect(mOrigRect100);
    if (data) {
        for (int i = 0; i < IKXRawlixData::kAuxiliaryImageCount; ++i) {
            const auto which = IKXRawlixData::AuxiliaryImage(i);
            if (__KXImage* image = data->auxiliaryImage(which)) {
                // Each auxiliary image is replaced by a turned copy. If one fails, those before it
                // have already been replaced.
                KXSharedPtrC<__KXImage> turned;
                if (const int rotated = KXImageCreateRotatedImage(image, params.direction, turned.out());
                    rotated != kKXNoError)
                    return KX_LOGGED(rotated);
                data->setAuxiliaryImage(which, turned);
            }
        }
        // Takes the orientation set on the RAW data above, so the mosaic's info agrees with it.
        // Data without a RAW source leaves the info alone.
        if (mCFAImageInfo && data->rawSource())
            KXCFAImageInfoSetOrientation(mCFAImageInfo, data->orientation());
    }
    return kKXNoError;
}

int KXCoreStackRawPackage::recreateMaps(KXCoreImage* image, float scale)
{
    KX_REQUIRE(mRawData && image, kKXErrBadData);
    IKXRawlixData* data = KXDocRawDataGetRawlixData(mRawData);
    KX_REQUIRE(data, kKXErrBadData);
    // Half the image, rendered with the RAW data unlocked, measured on a copy of the data.
    auto half = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
    // The proxy works at half the chroma's size, on top of the caller's scale: a scale of 0.5
    // renders the image at 0.25.
    half->setScale(0.5f * scale);
    half->setInputImage(image);
    auto job = KXMakeShared<KXCorePixelJob>(half->outputImage(), KXCorePixelJob::kRenderModeCPU);
    job->setDepth(16);
    // This waits for the engine thread, which takes the RAW data's mutex itself; holding that
    // mutex here could leave both waiting for each other.
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
    // Tested apart from the status, so that a job that ends without an error but also without
    // pixels does not reach the rebuild.
    KX_REQUIRE(job->pixels(), kKXErrFailed);
    KXSharedPtrCpp<IKXRawlixData> copy = data->createCopy();
    KX_REQUIRE(copy, kKXErrMemory);
    KX_TRY(KXRawlixRebuildProxyFromChromaImage(copy, job->pixels()));
    return kKXNoError;
}
