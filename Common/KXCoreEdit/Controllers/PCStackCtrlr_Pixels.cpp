/*
 * Keeps the base pixels, the maps made from them and the cached full-size copies in step. New
 * pixels enter through the chroma mips, after which the mips are reloaded, the caches dropped and
 * the bundles invalidated, in that order, so nothing renders again from old data. The map builders
 * form a chain in which the edge map is made from the reference map and that one from the healed,
 * halved base. Rotation carries the pixels, the AI masks and the bundles along before it records
 * the new orientation in the stack model.
 */
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleIterator.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMaskMgr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupHeal.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackRawPackage.h"
#include "Common/KXCoreEdit/Stack/KXDocRawDataLocker.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBilateral.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWEdge.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWProxyFromChroma.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXCoreML/Features/KXSkyMask.h"
#include "Common/KXCoreML/Features/KXSubjectMask.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"
#include "Platform/Rawlix/KXRawlix.h"

#include <QColor>
#include <QMutexLocker>

// The base pixels of a layer stack and the caches made from them: whoever changes the pixels drops what was derived
// from the old ones, and every bundle from the healing (or the development) on renders again.

namespace {

const QString kPixelsAt100RenderID = QStringLiteral("PCStackCtrlr::imagePixelsAt100Copy");

} // namespace

// Drops this controller's references only; a caller that already holds the pixels keeps them. The
// 100% pixels and the raw data copy are made again the next time they are asked for.
void PCStackCtrlr::releaseBasePixelCaches()
{
    mOriginalImagePixelsAt100.reset();
    mRefineMaskOriginalPixels.clear();
    mOriginalRawData.reset();
}

// Requests the images a later render will need at this scale and discards the answers, so the call
// matters only for what the mips prepare. Unlike the HR map, the map and edge map mips are
// required.
int PCStackCtrlr::primeBaseImages(KXCoreStackCreateImageParams& params)
{
    const float mag = calcMipMag(params.scaleFactor());
    KXCoreStackMips* const mapMips = mapRefMips();
    KXCoreStackMips* const edgeMips = edgeMapMips();
    KX_REQUIRE(mapMips && edgeMips, kKXErrNoObject);
    KXCoreImage* base = nullptr;
    KX_TRY(baseImageForMag(params.renderID(), params.scaleFactor(), base));
    auto* colorTone = dynamic_cast<KXCoreStackBundleColorTone*>(colorBundle());
    // Outside these two cases createImageOriginal takes the full map images, so there are no
    // smaller maps to prepare.
    if (!(colorTone && colorTone->downSampleMap()) && !params.renderID().contains(QLatin1String("Navigator")))
        return kKXNoError;
    bool changed = false;
    KXCoreImage* image = nullptr;
    KX_TRY(mapMips->imageForMag(params.renderID(), mag, image, changed));
    KX_TRY(edgeMips->imageForMag(params.renderID(), mag, image, changed));
    if (KXCoreStackMips* const hrMips = HRMapMips())
        KX_TRY(hrMips->imageForMag(params.renderID(), mag, image, changed));
    return kKXNoError;
}

// Renders the healed original once and caches it. The caller receives another reference to the
// cached image, not separate pixels, so writing into it would alter what later callers get.
int PCStackCtrlr::imagePixelsAt100Copy(__KXImage*& image)
{
    image = nullptr;
    if (mOriginalImagePixelsAt100) {
        image = KXRetainC(mOriginalImagePixelsAt100.get()).detach();
        return kKXNoError;
    }
    KXCoreStackCreateImageParams params(kPixelsAt100RenderID);
    params.setScaleFactor(relative100Scale());
    KXSharedPtrCpp<KXCoreImage> original;
    KX_TRY(createImageOriginal(params, true, original.outRef()));
    const auto job = KXMakeShared<KXCorePixelJob>(original, KXCorePixelJob::kRenderModeAuto);
    job->setPixelOriginToZero(false);
    job->setUseGPU(preferGPU(), true);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
    // Two references are taken, one for the cache and one for the caller, because the job's own
    // goes away when the method returns.
    mOriginalImagePixelsAt100 = KXRetainC(job->pixels());
    image = KXRetainC(job->pixels()).detach();
    return kKXNoError;
}

// Fills the cache from outside, so the next imagePixelsAt100Copy returns these pixels without
// rendering.
void PCStackCtrlr::setOriginalImagePixelsAt100(__KXImage* pixels)
{
    mOriginalImagePixelsAt100 = KXSharedPtrC<__KXImage>::retain(pixels);
}

int PCStackCtrlr::applyPixelsToBaseImage(__KXImage* pixels, bool reconfigure)
{
    KX_REQUIRE(pixels, kKXErrBadParam);
    const KXSharedPtrCpp<KXCorePixelPair> pair = KXMakeShared<KXCorePixelPair>(pixels, nullptr);
    return applyPixelPairToBaseImage(pair.get(), reconfigure);
}

// Copies the pixels into the pair the mips already own instead of replacing it, so that pair must
// exist beforehand. The blit is synchronous and has to finish before the reload, which rebuilds
// from the new contents.
int PCStackCtrlr::applyPixelPairToBaseImage(KXCorePixelPair* pixels, bool reconfigure)
{
    KX_REQUIRE(pixels, kKXErrBadParam);
    KXCoreStackMips* const mips = chromaMips();
    KX_REQUIRE(mips && mips->pixelPair(), kKXErrBadParam);
    const std::list<KXCorePixelPair> sources {KXCorePixelPair(*pixels)};
    KX_TRY(KXCorePixelCreator::sharedInstance()->blitPixelsSync(sources, mips->pixelPair()));
    KX_TRY(reloadMips());
    // The flag hides the method of the same name inside this function, so the call needs the
    // explicit this.
    if (reconfigure)
        KX_TRY(this->reconfigure(nullptr));
    return kKXNoError;
}

// The reload goes first: if it fails, the caches and the bundles are left as they were.
int PCStackCtrlr::reloadMips()
{
    KXCoreStackMips* const mips = chromaMips();
    KX_REQUIRE(mips, kKXErrBadParam);
    KX_TRY(mips->reload());
    releaseBasePixelCaches();
    invalidateAll();
    return kKXNoError;
}

// Paints the CPU copy of the base pixels, loads it back into the mips and then rebuilds everything
// that depends on it.
int PCStackCtrlr::fillBasePixelsWithColor(QColor& color)
{
    KXCoreStackMips* const mips = chromaMips();
    KX_REQUIRE(mips && mips->pixelPair(), kKXErrBadParam);
    // The fill works on CPU memory, so the pixels must be brought down before cpuPixels is read.
    KX_TRY(mips->downloadPixels());
    __KXImage* const pixels = mips->pixelPair()->cpuPixels();
    KX_REQUIRE(pixels, kKXErrNoObject);
    // Alpha is fixed at 1, so any transparency in the given colour is ignored.
    const _KXVec4F values {float(color.redF()), float(color.greenF()), float(color.blueF()), 1.0f};
    KX_TRY(KXImageFillColor(pixels, values, 0, 2));
    // The pixels belong to the pair inside the mips that are about to load them; the extra
    // reference keeps them alive even if the load replaces that pair.
    const KXSharedPtrC<__KXImage> held = KXRetainC(pixels);
    {
        // The fill becomes base pixels as a loaded photo's do; the data made on the way isn't kept.
        KXSharedPtrCpp<IKXRawlixData> converted;
        KX_TRY(KXRawlixDecodeForGPUFromKXImage(pixels, colorProfile(), processVersion(), maxCPUs(), nullptr,
                                               converted.out()));
    }
    KX_TRY(mips->load(held.get()));
    KX_TRY(reloadMips());
    KX_TRY(reconfigure(nullptr));
    // reloadMips has already done this once, but reconfigure ran in between; the repeat drops
    // anything that was cached during it.
    releaseBasePixelCaches();
    // Comes after the load, which still needed the CPU pixels. With textures as the base they are
    // no longer kept.
    if (useBasePixelTextures())
        mips->purgeCPUPixels();
    invalidateAll();
    return kKXNoError;
}

// Moves the image rect and every set of mips to a new origin without changing the size. Without
// chroma mips nothing is moved and the call still succeeds.
int PCStackCtrlr::adjustOrigin(_KXPoint origin)
{
    KXCoreStackMips* const mips = chromaMips();
    if (!mips)
        return kKXNoError;
    _KXRectF rect = origImageRectAt100();
    rect.x = float(origin.x);
    rect.y = float(origin.y);
    setOrigRectAt100(rect);
    mips->adjustOrigin(origin, true);
    // The maps are at half the resolution of the base pixels.
    const _KXPoint half {int(origin.x * 0.5f), int(origin.y * 0.5f)};
    for (KXCoreStackMips* map : {mapRefMips(), edgeMapMips(), HRMapMips()})
        if (map)
            map->adjustOrigin(half, true);
    return kKXNoError;
}

// Gives callers that need a document one to work with: the controller's own if it has one,
// otherwise a new document that shares the raw data. The result is null if that document can't be
// created.
KXSharedPtrC<__KXDoc> PCStackCtrlr::rawDataDoc()
{
    if (doc())
        return KXRetainC(doc());
    KXSharedPtrC<__KXDoc> made = KXDocCreate();
    if (made)
        made->rawData = KXRetainC(rawData());
    return made;
}

int PCStackCtrlr::resize(_KXRect rect, bool flagA, bool flagB, KXCoreStackChangeMsg* message)
{
    (void)flagA, (void)flagB, (void)message;
    // Declared before the locker, so it is destroyed after it, and a document made just for this
    // call outlives the lock object that was given it.
    const KXSharedPtrC<__KXDoc> source = rawDataDoc();
    KXDocRawDataLocker locker;
    IKXRawlixData* data = nullptr;
    KX_TRY(locker.lockForResize(source.get(), data));
    if (KXCoreStackMips* const mips = chromaMips())
        mips->invalidateGPUPixels();
    // The lock can succeed without delivering data; in that case only the rect changes. The data
    // takes just width and height, while the image rect below takes the origin too.
    if (data)
        data->setSize(rect.width, rect.height);
    setOrigRectAt100(KXRectToKXRectF(rect));
    // Nothing made for the old size may be shown for the new one.
    releaseBasePixelCaches();
    invalidateAll();
    return kKXNoError;
}

// Returns the first healing bundle, or the colour bundle when the healing group is missing or
// empty. The result can be null if there is no colour bundle either.
KXCoreStackBundle* PCStackCtrlr::healingStartBundle()
{
    if (KXCoreStackGroup* heal = groupWithClassID(QLatin1String(PCModel::kGroupHealingBrush));
        heal && heal->childCount() > 0)
        return heal->bundleAtIndex(0);
    return colorBundle();
}

void PCStackCtrlr::invalidateAll()
{
    KXCoreStackBundle* start = healingStartBundle();
    if (!start)
        return;
    KXCoreStackBundleIterator iterator;
    if (iterator.initializeFromBundle(start) != kKXNoError)
        return;
    // The start bundle is handled separately because the loop begins with the one after it. Each
    // call is limited to its own bundle, since the loop reaches the others itself.
    start->invalidateEntireImageNoAbove();
    while (KXCoreStackBundle* bundle = iterator.previous())
        bundle->invalidateEntireImageNoAbove();
}

// The same walk as invalidateAll, but it starts at the colour bundle even when healing bundles
// exist, so those are left alone.
void PCStackCtrlr::invalidateOnLayerTransform()
{
    KXCoreStackBundle* start = colorBundle();
    if (!start)
        return;
    KXCoreStackBundleIterator iterator;
    if (iterator.initializeFromBundle(start) != kKXNoError)
        return;
    start->invalidateOnLayerTransform();
    while (KXCoreStackBundle* bundle = iterator.previous())
        bundle->invalidateOnLayerTransform();
}

// Runs the base through healing, halves it and converts the result with the camera's white balance
// coefficients. A base of 4000 by 3000 yields a map of 2000 by 1500, which is the resolution
// adjustOrigin counts on.
int PCStackCtrlr::createMapImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    image = nullptr;
    IKXRawlixData* data = nullptr;
    KX_TRY(KXDocRawDataGetRawlixData(rawData(), &data));
    KXCoreImage* base = nullptr;
    KX_TRY(baseImageForMag(params.renderID(), params.completeScaleFactor(), base));
    // A stack that was never retouched has no healing group to heal through.
    KXCoreStackGroup* heal = groupWithClassID(QLatin1String(PCModel::kGroupHealingBrush));
    KX_REQUIRE(heal, kKXErrNotFound);
    KXSharedPtrCpp<KXCoreImage> healed;
    KX_TRY(heal->createImage(params, base, healed.outRef()));
    const auto scale = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
    scale->setInputImage(healed);
    scale->setScale(0.5f);
    const KXSharedPtrCpp<KXCoreImage> half = scale->outputImage();
    const auto proxy = KXMakeShared<KXCoreFilterRAWProxyFromChroma>();
    proxy->setInputImage(half);
    const KXRawVec3 coefficients = data->rawProxy()->cameraWhiteBalance();
    proxy->setWBCoef({coefficients[0], coefficients[1], coefficients[2]});
    image = proxy->outputImage().detach();
    return kKXNoError;
}

// Smooths the map in two bilateral passes, where the second filter variant works on the output of
// the first. Swapping them would change the result.
int PCStackCtrlr::createMapRefImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    image = nullptr;
    KXSharedPtrCpp<KXCoreImage> map;
    KX_TRY(createMapImage(params, map.outRef()));
    KXSharedPtrCpp<KXCoreImage> current = map;
    for (const bool second : {false, true}) {
        const auto bilateral = KXMakeShared<KXCoreFilterRAWBilateral>(second);
        bilateral->setRawDataRef(rawData());
        bilateral->setScaleFactor(params.scaleFactor());
        bilateral->setInputImage(current);
        current = bilateral->outputImage();
    }
    image = current.detach();
    return kKXNoError;
}

// Finds edges in the smoothed reference map rather than the plain one. It builds that reference
// anew, so each call sets up the whole chain from the base pixels again.
int PCStackCtrlr::createEdgeMapImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    image = nullptr;
    KXSharedPtrCpp<KXCoreImage> reference;
    KX_TRY(createMapRefImage(params, reference.outRef()));
    const auto edge = KXMakeShared<KXCoreFilterRAWEdge>();
    edge->setRawDataRef(rawData());
    edge->setInputImage(reference);
    image = edge->outputImage().detach();
    return kKXNoError;
}

bool PCStackCtrlr::createMapAndEdgeMapDynamically()
{
    auto* colorTone = dynamic_cast<KXCoreStackBundleColorTone*>(colorBundle());
    return colorTone && colorTone->createMapAndEdgeMapDynamically();
}

void PCStackCtrlr::setCreateMapAndEdgeMapDynamically(bool create)
{
    auto* colorTone = dynamic_cast<KXCoreStackBundleColorTone*>(colorBundle());
    // An unchanged value ends here, so the effect image isn't thrown away for nothing.
    if (!colorTone || colorTone->createMapAndEdgeMapDynamically() == create)
        return;
    colorTone->setCreateMapAndEdgeMapDynamically(create);
    colorTone->invalidateEffectImage();
}

// Loads ready-made maps in place of computed ones. Both the reference map and edge map mips must
// exist; the HR map is loaded only if the stack has mips for it.
int PCStackCtrlr::updateMaps(const KXCoreStackRawPackage& package)
{
    KX_TRY(mapRefMips()->load(package.mapPixels()));
    KX_TRY(edgeMapMips()->load(package.edgeMapPixels()));
    if (KXCoreStackMips* const hrMips = HRMapMips())
        KX_TRY(hrMips->load(package.hrMapPixels()));
    // Raw data in the package is optional. When present it goes to the controller and the colour
    // bundle first, so the adjustment group is finalized against the new data.
    if (__KXDocRawData* const packageData = package.rawData()) {
        setRawData(packageData);
        if (auto* colorTone = dynamic_cast<KXCoreStackBundleColorTone*>(colorBundle()))
            colorTone->setRawData(packageData);
        if (KXCoreStackGroup* adjustment = adjustmentGroup())
            KX_TRY(adjustment->finalize(this, false));
    }
    invalidateAll();
    // The cached originals were decoded with the previous maps, so invalidating the bundles alone
    // would leave them stale.
    invalidateNamedImageCacheEntries({});
    childChanged({});
    return kKXNoError;
}

void PCStackCtrlr::clearRefineMaskOriginalImagePixels()
{
    mRefineMaskOriginalPixels.clear();
}

// Takes the orientation to end up with, not the turn; fillRotateParams works out the direction.
// The method stops at the first error, and steps already done aren't undone.
int PCStackCtrlr::rotate(KXMetaDataOrientation orientation, bool bundlesDone, bool rotateCachedPixels,
                         KXCoreStackChangeMsg* message)
{
    {
        // The quick mask may exist only in compressed form in the stack model. It is unpacked here
        // so that the rotation further down has a mask to turn.
        const QMutexLocker lock(&mAIMutex);
        if (!mAIQuickMask && stackModel()->compressedSegmentMap()) {
            const auto mask = KXMakeShared<KXAIQuickMask>();
            KX_TRY(mask->initializeFromCompressedData(stackModel()->compressedSegmentMap()));
            mAIQuickMask = mask;
        }
    }
    KXCoreRotateParams params;
    KX_TRY(fillRotateParams(orientation, params));
    params.rotateCachedItems = rotateCachedPixels;
    // A request that needs no turn ends here, before pixels, masks, bundles or the stored
    // orientation are touched.
    if (params.direction == kKXCoreRotateNone)
        return kKXNoError;
    // Measured before anything turns and used at the end for the stored dimensions: 4000 by 3000
    // becomes 3000 by 4000 after a quarter turn.
    _KXRectF rotated = params.mapRect({0, 0, params.width, params.height});
    // Without chroma mips there are no pixels to turn, so only the image rect is mapped. Otherwise
    // the pixels are turned and the cached copies in the old orientation are dropped.
    if (!chromaMips()) {
        setOrigRectAt100(params.mapRect(origImageRectAt100()));
    } else {
        KX_TRY(orientStage1(params));
        releaseBasePixelCaches();
    }
    {
        const QMutexLocker lock(&mAIMutex);
        if (mAIQuickMask) {
            KXAIQuickMask* raw = nullptr;
            const int status
                = KXAIQuickMaskMgr::sharedInstance()->createRotated(aiQuickMaskKey(), params, mAIQuickMask.get(), raw);
            // The pointer is adopted before the status is checked, so a mask returned along with
            // an error is still released.
            const KXSharedPtrCpp<KXAIQuickMask> turned = KXAdopt(raw);
            KX_TRY(status);
            const __CFData* compressed = nullptr;
            KX_TRY(turned->createCompressedData(compressed));
            const KXSharedPtrC<CFDataRef> held = KXSharedPtrC<CFDataRef>::adopt(compressed);
            // The model and the member change together, and only once compression has succeeded,
            // so the stored form and the live mask stay the same picture.
            stackModel()->setCompresedSegmentMap(held.get());
            mAIQuickMask = turned;
        }
    }
    KX_TRY(clearSegmentAnything());
    if (subjectMaskVersion() > 0) {
        KXSubjectMask subject;
        KX_TRY(subject.initialize(this, nullptr));
        KX_TRY(subject.rotate(params));
    }
    KXSkyMask sky;
    KX_TRY(sky.initialize(this, skyMaskMethod(), true, nullptr));
    KX_TRY(sky.rotate(params));
    // Callers that have already turned the bundles pass true; turning them again here would rotate
    // them twice.
    if (!bundlesDone)
        KX_TRY(rotateBundles(params, message));
    stackModel()->setOrientation(orientation);
    stackModel()->setDimensions(int(rotated.width), int(rotated.height));
    invalidateAll();
    resetMapPoint();
    return kKXNoError;
}

// Translates a relative turn into the absolute orientation that rotate expects, starting from the
// current one.
int PCStackCtrlr::rotateDirection(KXCoreRotateDirection direction, bool bundlesDone, bool rotateCachedPixels,
                                  KXCoreStackChangeMsg* message)
{
    return rotate(KXMetaDataCalculateOrientation(this->orientation(), direction), bundlesDone, rotateCachedPixels,
                  message);
}

// Turns every bundle in the walk and records each as modified if a message was given. The retouch
// and healing groups are then asked to turn as groups, after their bundles.
int PCStackCtrlr::rotateBundles(const KXCoreRotateParams& params, KXCoreStackChangeMsg* message)
{
    KX_TRY(walkBundlesFromLast([&](KXCoreStackBundle* bundle) {
        KX_TRY(bundle->rotate(params));
        if (message)
            KX_TRY(message->addChange(kKXCoreStackChangeModify, bundle->parent()->classID(), bundle));
        // The cast gives this return the same type as the error returns, which a lambda without a
        // declared return type requires.
        return int(kKXNoError);
    }));
    if (KXCoreStackGroup* retouch = retouchGroup())
        KX_TRY(retouch->rotate(params));
    if (KXCoreStackGroup* heal = healingBrushGroup())
        KX_TRY(heal->rotate(params));
    return kKXNoError;
}

int PCStackCtrlr::createScaledProxy(int width, int height, KXCoreStackRawPackage& package)
{
    KX_TRY(rawPackage().createCopyScaled(width, height, package));
    return kKXNoError;
}

// Scales both sides by one factor and drops the fraction: 4001 by 3001 at 0.5 becomes 2000 by
// 1500.
int PCStackCtrlr::createScaledProxy(float scale, KXCoreStackRawPackage& package)
{
    const _KXRectF rect = origImageRectAt100();
    return createScaledProxy(int(rect.width * scale), int(rect.height * scale), package);
}
