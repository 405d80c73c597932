/*
 * Holds the controller's base pixels and their scale: four mip chains (chroma, map, edge map and
 * HR map), which are loaded, lent out, oriented, moved between GPU textures and memory, and
 * rebuilt from their source. The chroma chain is the reference: mOrigRectAt100 is the photo's
 * rectangle at 100 %, and mRelative100Scale relates it to the chroma chain's bounds, so the two
 * must be updated together whenever the chroma size changes. A request for a magnification passes
 * through that scale to a mip image, and a changed base image invalidates the caches of its render
 * ID. Original chroma pixels are restored from a saved copy if there is one, otherwise from the
 * RAW data or the source file.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleIterator.h"
#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/IKXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackPixels.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackRawPackage.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXRawImageInfo.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"
#include "Platform/Rawlix/KXRawlix.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXUtils.h"
#include <QCoreApplication>

#include <cmath>

// Null pixels drop the chain. Otherwise an existing chain is reloaded in place, so whoever shares
// the object gets the new pixels too; the name and the texture choice are passed only when the
// chain is first created. A failed load is logged and not reported to the caller.
void KXCoreStackCtrlr::setMipsPixels(KXSharedPtrCpp<KXCoreStackMips>& mips, const char* name, __KXImage* pixels)
{
    if (!pixels) {
        mips.reset();
        return;
    }
    if (!mips)
        mips = KXMakeShared<KXCoreStackMips>(QString(name), useBasePixelTextures());
    KX_LOGGED(mips->load(pixels));
}

void KXCoreStackCtrlr::setChromaPixels(__KXImage* pixels)
{
    setMipsPixels(mChromaMips, "chroma", pixels);
}

// Same contract as setMipsPixels, but for a pixel pair, so pixels can be handed over without first
// becoming a plain image.
void KXCoreStackCtrlr::setChromaPixelPair(KXCorePixelPair* pixels)
{
    if (!pixels) {
        mChromaMips.reset();
        return;
    }
    if (!mChromaMips)
        mChromaMips = KXMakeShared<KXCoreStackMips>(QString("chroma"), useBasePixelTextures());
    KX_LOGGED(mChromaMips->load(pixels));
}

void KXCoreStackCtrlr::setMapPixels(__KXImage* pixels)
{
    setMipsPixels(mMapRefMips, "map_ref", pixels);
}

void KXCoreStackCtrlr::setEdgeMapPixels(__KXImage* pixels)
{
    setMipsPixels(mEdgeMapMips, "edge_map", pixels);
}

void KXCoreStackCtrlr::setHRMapPixels(__KXImage* pixels)
{
    setMipsPixels(mHRMapMips, "hr_map", pixels);
}

// Shares the given chain instead of loading pixels into the current one. A later setChromaPixels
// with non-null pixels loads into that shared object, so its other holders see the change.
void KXCoreStackCtrlr::setChromaMips(KXCoreStackMips* mips)
{
    mChromaMips = KXSharedPtrCpp<KXCoreStackMips>::retain(mips);
}

void KXCoreStackCtrlr::setMapMips(KXCoreStackMips* mips)
{
    mMapRefMips = KXSharedPtrCpp<KXCoreStackMips>::retain(mips);
}

void KXCoreStackCtrlr::setEdgeMapMips(KXCoreStackMips* mips)
{
    mEdgeMapMips = KXSharedPtrCpp<KXCoreStackMips>::retain(mips);
}

void KXCoreStackCtrlr::setHRMapMips(KXCoreStackMips* mips)
{
    mHRMapMips = KXSharedPtrCpp<KXCoreStackMips>::retain(mips);
}

// Lent from the chroma chain: no reference is added here, and the result is null while there is no
// chain.
KXCoreImage* KXCoreStackCtrlr::base100CoreImage()
{
    return mChromaMips ? mChromaMips->coreImage() : nullptr;
}

__KXImage* KXCoreStackCtrlr::base100Image()
{
    return mChromaMips ? mChromaMips->cpuPixels() : nullptr;
}

KXCorePixelPair* KXCoreStackCtrlr::base100PixelPair()
{
    return mChromaMips ? mChromaMips->pixelPair() : nullptr;
}

// Asks for the pixel pair itself, whereas hasPixels asks the chain whether it is valid; both are
// false without a chroma chain.
bool KXCoreStackCtrlr::imageLoaded()
{
    return mChromaMips && mChromaMips->pixelPair();
}

bool KXCoreStackCtrlr::hasPixels()
{
    return mChromaMips && mChromaMips->isValid();
}

// Converts a magnification of the 100 % rectangle into one of the loaded pixels. With
// mRelative100Scale at 0.5, a mag of 0.25 becomes 0.5, because the loaded pixels are already at
// half size.
float KXCoreStackCtrlr::calcMipMag(float mag)
{
    return mag / mRelative100Scale;
}

// The smaller ratio wins so that both sides fit. A 4000 x 2000 rectangle in an 800 x 600 view
// gives min(0.2, 0.3) = 0.2, while a 400 x 200 one gives 2, or 1 when constrained. The rectangle
// needs sides above zero.
float KXCoreStackCtrlr::calcFitMag(bool constrain, _KXSizeF viewSize, const _KXRectF& rect)
{
    const float mag = std::min(viewSize.width / rect.width, viewSize.height / rect.height);
    // Written as a negation so that a mag that is not a number also ends up as 1.
    if (constrain && !(mag < 1.0f))
        return 1.0f;
    return mag;
}

// Fits the first rectangle proportionally into the second one's size, placed at the origin, and
// answers the scale factor between the second rectangle and that fitted one.
float KXCoreStackCtrlr::calcThumbScale(const _KXRectF& first, const _KXRectF& second)
{
    const _KXRectF fitted = KXRectFFitInRectProportional(first, {0, 0, second.width, second.height});
    return KXRectFCalcScaleFactor(second, fitted);
}

// Takes the finer of the two levels so that neither side falls short. For a 4000 x 3000 photo and
// a request of 1000 x 1500, the ratios 0.25 and 0.5 mean levels 2 and 1, and the answer is 1.
// Requests larger than the photo are held at level 0.
int KXCoreStackCtrlr::mipForDimensions(float width, float height)
{
    const _KXRectF rect = origImageRectAt100();
    const int levelW = std::max(KXUtilsMagToLevel(width / rect.width), 0);
    const int levelH = std::max(KXUtilsMagToLevel(height / rect.height), 0);
    return std::min(levelW, levelH);
}

int KXCoreStackCtrlr::baseImageForMag(const QString& renderID, float mag, KXCoreImage*& image)
{
    image = nullptr;
    // The out value is already null here, so a caller without a chroma chain gets an error and no
    // stale pointer.
    KX_REQUIRE(mChromaMips, kKXErrNoObject);
    bool changed = false;
    KX_TRY(mChromaMips->imageForMag(renderID, calcMipMag(mag), image, changed));
    if (changed) {
        // Everything made from the old base image of this render is stale.
        childChanged(renderID);
        mStackModel->invalidateRenderID(renderID, mipBundle());
        invalidateNamedImageCacheEntries(renderID);
        if (mDocLayer)
            mDocLayer->invalidateRenderID(renderID);
    }
    return kKXNoError;
}

// The image is not passed on; the call is made for its effect on the chain and on the caches that
// baseImageForMag invalidates when the base image changes.
int KXCoreStackCtrlr::primeBaseImages(KXCoreStackCreateImageParams& params)
{
    KXCoreImage* image = nullptr;
    KX_TRY(baseImageForMag(params.renderID(), params.scaleFactor(), image));
    return kKXNoError;
}

// Drops the render's cached images in this controller and its layer, but leaves the stack model's
// entries alone, unlike the change branch of baseImageForMag.
void KXCoreStackCtrlr::magChanged(const QString& renderID)
{
    childChanged(renderID);
    invalidateNamedImageCacheEntries(renderID);
    if (mDocLayer)
        mDocLayer->invalidateRenderID(renderID);
}

int KXCoreStackCtrlr::autoMip(__KXImage*& image)
{
    image = nullptr;
    KX_TRY(mChromaMips->autoMip(image));
    return kKXNoError;
}

int KXCoreStackCtrlr::createGammaCorrectedAutoMip(__KXImage*& image)
{
    image = nullptr;
    // A power-of-two reduction chosen from the long edge: the analyses need no more than about 1024 pixels.
    const float longEdge = std::max(mOrigRectAt100.width, mOrigRectAt100.height);
    // The level is rounded down so the result doesn't drop below 1024 on the long edge. For 6000
    // pixels, log2(5.86) is 2.55, which gives level 2; level 3 would leave only 750. Photos up to
    // 1024 stay at full size.
    const float scale = longEdge > 1024 ? KXUtilsLevelToMag(int(std::floor(std::log2(longEdge / 1024)))) : 1.0f;
    KXCoreStackCreateImageParams params(QStringLiteral("KXCoreStackCtrlr::createGammaCorrectedAutoMip"));
    params.setScaleFactor(scale);
    params.setDisableColorCorrection(true);
    params.setApplyDisplayProfile(false);
    KXCoreImage* made = nullptr;
    const int status = createNamedImage(QStringLiteral("original_image"), params, made);
    // Adopted before the status is tested, so that an image handed out together with an error is
    // released as well.
    const KXSharedPtrCpp<KXCoreImage> original = KXAdopt(made);
    KX_TRY(status);
    KXCorePixelJob job;
    job.setImage(original);
    job.setUseGPU(preferGPU(), false);
    job.setThreads(mMaxCPUs);
    // Rendered synchronously, because the pixels are read from the job on the next line.
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(&job));
    KX_TRY(KXCoreStackMips::createAutoImage(job.pixels(), image));
    return kKXNoError;
}

_KXRectF KXCoreStackCtrlr::origImageRectAt100()
{
    return mOrigRectAt100;
}

// Only an enabled crop narrows the rectangle; a missing or disabled one leaves the whole original.
_KXRectF KXCoreStackCtrlr::filteredImageRectAt100()
{
    KXCoreStackBundleCrop* crop = cropBundle();
    return crop && crop->enabled() ? crop->extentRectAt100() : origImageRectAt100();
}

// Uses the size the stack model reports, and falls back to the original rectangle while that size
// is empty.
_KXRectF KXCoreStackCtrlr::loadedPixelsRectAt100()
{
    const _KXSize size = mStackModel->dimensions();
    const _KXRectF rect {0, 0, float(size.width), float(size.height)};
    return KXRectFEmpty(rect) ? mOrigRectAt100 : rect;
}

_KXRectF KXCoreStackCtrlr::canvasRectAt100()
{
    return mDocCtrlr ? mDocCtrlr->canvasRectAt100() : _KXRectF {};
}

_KXRectF KXCoreStackCtrlr::filteredCanvasRectAt100()
{
    return mDocCtrlr ? mDocCtrlr->filteredCanvasRectAt100() : _KXRectF {};
}

// Needs a loaded chroma chain, since the scale is measured against its bounds. A 3000 x 4000
// rectangle (aspect 0.75) over 2000 x 1500 pixels (1.33) is swapped to 4000 x 3000 before the
// scale is taken. Square shapes are never swapped. On an error both members keep their old values.
int KXCoreStackCtrlr::updateOrigImageRectAt100(_KXRectF rect)
{
    KX_REQUIRE(!KXRectFEmpty(rect), kKXErrBadParam);
    KX_REQUIRE(mChromaMips && mChromaMips->coreImage(), kKXErrBadData);
    const _KXRectF bounds = mChromaMips->boundsF();
    const float aspectRect = rect.width / rect.height;
    const float aspectMips = bounds.width / bounds.height;
    // A portrait rectangle for landscape pixels, or the other way round, was measured before the pixels were turned.
    if ((aspectRect < 1 && aspectMips > 1) || (aspectRect > 1 && aspectMips < 1))
        std::swap(rect.width, rect.height);
    mOrigRectAt100 = rect;
    mRelative100Scale = KXRectFCalcScaleFactor(mOrigRectAt100, bounds);
    return kKXNoError;
}

KXMetaDataOrientation KXCoreStackCtrlr::orientation()
{
    // A RAW source's maps are turned with the photo, so they know its orientation.
    if (!mRawData)
        return mOriginalOrientation;
    IKXRawlixData* data = nullptr;
    // RAW data that can't be read answers unknown and does not fall back to mOriginalOrientation.
    if (KX_LOGGED(KXDocRawDataGetRawlixData(mRawData.get(), &data)) != kKXNoError || !data)
        return kKXMetaDataOrientationUnknown;
    return data->orientation();
}

// Linear image information decides the version for non-RAW pixels when it is present; next comes
// the proxy's version, and last the controller's own. RAW data that can't be read counts as having
// no proxy.
KXCoreStackBasePixelInfo KXCoreStackCtrlr::basePixelInfo()
{
    // Base pixels that the proxy builder converted from a non-RAW picture carry its own process version.
    IKXRawlixData* data = nullptr;
    if (mRawData && KXDocRawDataGetRawlixData(mRawData.get(), &data) != kKXNoError)
        data = nullptr;
    KXRawProxyBuilder* proxy = data ? data->rawProxy() : nullptr;
    const bool nonRaw = proxy ? proxy->isNonRaw() : !mIsRaw;
    if (nonRaw && mLinearImageInfo)
        return {true, KXLinearImageInfoGetProcessVersion(mLinearImageInfo.get())};
    return {nonRaw, proxy ? proxy->basePixelsProcessVersion() : processVersion()};
}

uint64_t KXCoreStackCtrlr::calcUncompressedSize()
{
    KXCorePixelPair* pixels = base100PixelPair();
    // Both factors are widened before multiplying: 80000 bytes per row times 60000 rows is 4.8
    // billion, more than 32 bits hold.
    return pixels ? uint64_t(pixels->rowBytes()) * uint64_t(pixels->bounds().height) : 0;
}

// Walks backwards from the last bundle of the last group. Nothing happens when the model's last
// child isn't a group or the group is empty.
void KXCoreStackCtrlr::unloadCachedPixels()
{
    auto* group = dynamic_cast<KXCoreStackGroup*>(mStackModel->lastChild());
    KXCoreStackBundle* last = group ? group->lastBundle() : nullptr;
    if (!last)
        return;
    KXCoreStackBundleIterator iterator;
    if (KX_LOGGED(iterator.initializeFromBundle(last)) != kKXNoError)
        return;
    // The first pass handles the starting bundle itself; previous() then supplies the ones before
    // it.
    for (KXCoreStackBundle* bundle = last; bundle; bundle = iterator.previous())
        bundle->unloadCachedPixels();
}

void KXCoreStackCtrlr::removeUnusedCPUPixels()
{
    // Without base textures the CPU pixels are the working copy, so they must stay.
    if (!useBasePixelTextures())
        return;
    if (mChromaMips)
        mChromaMips->purgeCPUPixels();
    mStackModel->removeUnusedCPUPixels();
}

void KXCoreStackCtrlr::invalidateCache()
{
    invalidateAll();
}

// On success the caller owns one reference, either to an independent copy or to the shared pair,
// whose changes then show in the chroma chain. A chain without a pair gives success with null
// pixels, so callers must test the pointer too.
int KXCoreStackCtrlr::createCleanChromaPixels(bool copy, KXCorePixelPair*& pixels)
{
    pixels = nullptr;
    KX_REQUIRE(mChromaMips, kKXErrNoObject);
    KXCorePixelPair* pair = mChromaMips->pixelPair();
    if (!pair)
        return kKXNoError;
    if (copy) {
        KXSharedPtrCpp<KXCorePixelPair> copied;
        KX_TRY(pair->createCopy(copied));
        pixels = copied.detach();
        return kKXNoError;
    }
    pair->AddRef();
    pixels = pair;
    return kKXNoError;
}

int KXCoreStackCtrlr::saveOriginalChromaPixels()
{
    // No copy is needed when the file can be read again: index 0 and up names a layer, and -2 the
    // composite. These are the cases restoreOriginalChromaPixelsFromFile can serve from a file.
    if (!mOriginalFilePath.isEmpty() && mOriginalFilePath.exists()
        && (mOriginalLayerIndex >= 0 || mOriginalLayerIndex == -2))
        return kKXNoError;
    KXCorePixelPair* pair = base100PixelPair();
    // An earlier copy is kept, because the current pixels may have been altered since it was
    // taken.
    if (mOriginalChromaPixels || !pair)
        return kKXNoError;
    // The pair may hold its pixels only as a texture, so they are brought to memory before
    // cpuPixels() is copied.
    KX_TRY(pair->downloadPixels());
    KXSharedPtrC<__KXImage> copy;
    KX_TRY(KXImageCreateCopy(pair->cpuPixels(), copy.out()));
    mOriginalChromaPixels = std::move(copy);
    return kKXNoError;
}

int KXCoreStackCtrlr::restoreOriginalChromaPixels(__KXProgress* progress)
{
    (void)progress;
    KXCorePixelPair* pair = base100PixelPair();
    // The saved copy takes priority over the file and needs no progress.
    if (mOriginalChromaPixels) {
        KX_TRY(pair->applyPixels(mOriginalChromaPixels.get()));
        return kKXNoError;
    }
    const int status = restoreOriginalChromaPixelsFromFile(progress);
    // A cancel is an ordinary outcome and is passed on without being logged.
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status);
}

int KXCoreStackCtrlr::restoreOriginalChromaPixelsFromFile(__KXProgress* progress)
{
    KXCorePixelPair* pair = base100PixelPair();
    bool nonRaw = true;
    bool rawProxy = false;
    IKXRawlixData* data = nullptr;
    KX_TRY(KXDocRawDataGetRawlixData(mRawData.get(), &data));
    KX_TRY(KXDocRawDataIsNonRaw(mRawData.get(), &nonRaw));
    KX_TRY(KXDocRawDataIsRawProxy(mRawData.get(), &rawProxy));
    KX_TRY(
        KXProgressDoProgressBeginStage(progress, 0, QCoreApplication::translate("KXCoreStackCtrlr", "Rendering"), 1));
    // The work runs in a lambda so that an early return inside it still reaches the code that ends
    // the progress stage begun above.
    const int status = [&]() -> int {
        // A RAW proxy has nothing of its own to restore.
        if (rawProxy)
            return kKXNoError;
        // Sensor data is developed again with the current hot-pixel setting and orientation,
        // instead of reading a finished image from the file.
        if (data->rawSource() || KXCFAImageInfoIsValid(mCFAImageInfo.get())) {
            KXCoreStackPixels builder;
            builder.setRawData(mRawData.get());
            builder.setFixHotPixels(shouldRemoveHotPixels());
            builder.setNumThreads(mMaxCPUs);
            builder.setDataSourceType(mDataSourceType);
            __KXImage* made = nullptr;
            KX_TRY(builder.createChromaPixelsFromRawSource(mCFAImageInfo.get(), pair->planes(),
                                                           KXImageDataSourceType(0), orientation(), progress, made));
            const KXImagePtr image = KXAdoptC(made);
            // Clipped to the area both have in common, since the new image and the pair may differ
            // in size.
            return pair->applyPixels(image, KXRectIntersect(KXImageGetBounds(image), pair->bounds()));
        }
        // The file is opened again and the layer's pixels (or the composite) read from it.
        KX_REQUIRE(!mOriginalFilePath.isEmpty() && mOriginalLayerIndex != -1, kKXErrNotFound);
        const auto options = KXImageFormatOptionsCreate();
        KX_REQUIRE(options, kKXErrMemory);
        KXImageFormatOptionsSetLoadGPUData(options.get(), !nonRaw);
        KXImageFormatOptionsSetThreadCount(options.get(), mMaxCPUs);
        KXImageFormatOptionsSetOrientation(options.get(), orientation());
        KXSharedPtrC<__KXDoc> doc;
        KX_TRY(KXImageFormatCreateDocFromFile(CFURL::fromPath(mOriginalFilePath.toString()).get(), progress,
                                              options.get(), doc.out()));
        __KXImage* image = nullptr;
        __KXLinearImageInfo* linear = nullptr;
        if (mOriginalLayerIndex == -2) {
            image = KXDocGetCompositeImage(doc.get());
            KX_REQUIRE(image, kKXErrNotFound);
        } else {
            KX_REQUIRE(mOriginalLayerIndex >= 0 && mOriginalLayerIndex < KXDocGetLayerCount(doc.get()), kKXErrGeneric);
            __KXLayer* layer = KXDocGetLayerAtIndex(doc.get(), mOriginalLayerIndex);
            KX_REQUIRE(layer && KXLayerGetImage(layer), kKXErrNotFound);
            linear = KXLayerGetLinearImageInfo(layer);
            image = KXLayerGetImage(layer);
        }
        // The image belongs to the document, and the conversion below writes in place, so a
        // separate 16-bit image is made even when the depth already matches.
        KXImagePtr working;
        if (KXImageGetDepth(image) == 16)
            KX_TRY(KXImageCreateCopy(image, working.out()));
        else
            KX_TRY(KXImageConvertToDepth(image, 16, working.out()));
        if (nonRaw && !linear) {
            // The same conversion in place as at configuration.
            KXSharedPtrCpp<IKXRawlixData> converted;
            KX_TRY(KXRawlixDecodeForGPUFromKXImage(working.get(), mColorProfile.get(), basePixelInfo().processVersion(),
                                                   mMaxCPUs, progress, converted.out()));
        }
        return pair->applyPixels(working, KXRectIntersect(KXImageGetBounds(working), pair->bounds()));
    }();
    // The stage is filled only on success but ended in either case, so a failed or cancelled
    // restore doesn't leave it open.
    if (status == kKXNoError)
        KXProgressDoProgressUpdateStage(progress, 1);
    KXProgressDoProgressEndStage(progress);
    return status;
}

void KXCoreStackCtrlr::setOriginalChromaPixels(__KXImage* pixels)
{
    mOriginalChromaPixels = KXSharedPtrC<__KXImage>::retain(pixels);
}

int KXCoreStackCtrlr::createKXIMageForRect(_KXRect rect, __KXImage*& image)
{
    (void)rect;
    image = nullptr;
    return kKXErrNotImplemented;
}

// Pairs the nodes of both stacks by position, so the stacks must have the same structure. Types
// and classes are compared as the loop goes: a mismatch at a later node stops the copy with the
// earlier nodes already done.
int KXCoreStackCtrlr::copyPixels(KXCoreStackCtrlr* source, const KXCoreStackCopyParams& params)
{
    std::vector<KXCoreStackNode*> mine;
    KX_TRY(mStackModel->createNodeList(mine));
    std::vector<KXCoreStackNode*> theirs;
    KX_TRY(source->stackModel()->createNodeList(theirs));
    KX_REQUIRE(mine.size() == theirs.size(), kKXErrBadData);
    for (size_t i = 0; i < mine.size(); ++i) {
        KX_REQUIRE(mine[i]->type() == theirs[i]->type() && mine[i]->classID() == theirs[i]->classID(), kKXErrBadData);
        KX_TRY(mine[i]->copyPixels(theirs[i], params));
    }
    return kKXNoError;
}

int KXCoreStackCtrlr::releaseBasePixelTexturesToMemory()
{
    KXCoreStackMips* chains[] {mChromaMips.get(), mMapRefMips.get(), mEdgeMapMips.get(), mHRMapMips.get()};
    // The first pass secures memory pixels for all four chains before the second releases a
    // texture. If one download fails, every chain still has its texture and the flag is unchanged.
    for (KXCoreStackMips* mips : chains) {
        if (mips && mips->isValid()) {
            mips->setKeepCPUPixels(true);
            KX_TRY(mips->ensureMemoryPixelsFromTexture());
        }
    }
    for (KXCoreStackMips* mips : chains) {
        if (mips && mips->isValid())
            KX_TRY(mips->releaseTexturesIfMemoryBacked());
    }
    mUseBasePixelTextures = false;
    return kKXNoError;
}

int KXCoreStackCtrlr::restoreBasePixelTexturesFromMemory()
{
    for (KXCoreStackMips* mips : {mChromaMips.get(), mMapRefMips.get(), mEdgeMapMips.get(), mHRMapMips.get()}) {
        if (mips && mips->isValid())
            KX_TRY(mips->restoreTextureFromMemoryPixels());
    }
    // Set only once every valid chain has its texture back; from then on removeUnusedCPUPixels may
    // purge again.
    mUseBasePixelTextures = true;
    return kKXNoError;
}

int KXCoreStackCtrlr::orientStage1(const KXCoreRotateParams& params)
{
    // The chroma and map pixels turn together, with the rectangle at 100 %.
    KXCoreStackRawPackage package = rawPackage();
    KX_TRY(package.orient(params, mRelative100Scale, preferGPU(), mMaxCPUs));
    // Chroma is loaded first: if that fails, the maps and the rectangle keep their old orientation
    // along with it.
    KX_TRY(mChromaMips->load(package.chromaPixels()));
    setMapPixelPair(package.mapPixels());
    setEdgeMapPixelPair(package.edgeMapPixels());
    setHRMapPixelPair(package.hrMapPixels());
    mOrigRectAt100 = package.origRect100();
    // Must follow the load, because the bounds it measures are those of the turned pixels.
    mRelative100Scale = KXRectFCalcScaleFactor(mOrigRectAt100, mChromaMips->boundsF());
    return kKXNoError;
}

int KXCoreStackCtrlr::rebuildChroma()
{
    KXCoreStackPixels builder;
    builder.setRawData(mRawData.get());
    // Read once, so that the value recorded in the CFA information below is the one these pixels
    // were built with. It is recorded only after the rebuild succeeded.
    const bool fixHotPixels = shouldRemoveHotPixels();
    builder.setFixHotPixels(fixHotPixels);
    builder.setNumThreads(mMaxCPUs);
    builder.setDataSourceType(mDataSourceType);
    builder.setUseGPU(preferGPU());
    builder.setOutputTexture(useBasePixelTextures());
    KXCoreStackRawPackage package;
    KX_TRY(builder.recreateChromaPixels(orientation(), package));
    if (mCFAImageInfo)
        KXCFAImageInfoSetFixHotPixels(mCFAImageInfo.get(), fixHotPixels);
    setChromaPixelPair(package.chromaPixels());
    return kKXNoError;
}
