/*
 * Turns the source of an edit stack, a document or a plain image, into the pixel chains the stack
 * works on: chroma, map, edge map and HR map. loadImage only stores the source and its options;
 * configure2 runs afterwards, picks a path by the kind of source, then updates the original
 * rectangle and configures the model. The paths share the controller's members, above all the RAW
 * data, the original rectangle and the orientation, so the order in which they set them matters.
 * The rest passes finished pixels between controllers as a package, and writes and reads the
 * records that describe base pixels and lens.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"

#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackAutoDevelop.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackUtils.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackPixels.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackRawPackage.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXLensData.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecodeStage1.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXRawImageInfo.h"
#include "Platform/Core/KXStopwatch.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawLinearImageInfo.h"
#include "Platform/Rawlix/KXRawMaps.h"
#include "Platform/Rawlix/KXRawlix.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace {

/// The orientation a document's metadata records, 1 without one.
KXMetaDataOrientation photoOrientationOf(__KXDoc* doc)
{
    KXMetaDataOrientation orientation = kKXMetaDataOrientationNormal;
    const __KXMetaData* metadata = KXDocGetMetaData(doc);
    // The default is assigned again on failure, so nothing a failed read may have left in the
    // variable is used.
    if (!metadata || !KXMetaDataGetOrientation(metadata, &orientation))
        orientation = kKXMetaDataOrientationNormal;
    return orientation;
}

/// A quarter turn, mirrored or not, exchanges the width and the height of what it turns.
void followTurn(IKXRawlixData* data, KXMetaDataOrientation orientation)
{
    if (KXMetaDataOrientationSwapsAxes(orientation))
        data->swapWidthAndHeight();
}

} // namespace

// This setter and the ones after it take a reference of their own, so callers keep and release
// theirs as before.
void KXCoreStackCtrlr::setDoc(__KXDoc* doc)
{
    mDoc = KXRetainC(doc);
}

void KXCoreStackCtrlr::setImage(__KXImage* image)
{
    mImage = KXRetainC(image);
}

void KXCoreStackCtrlr::setRawData(__KXDocRawData* rawData)
{
    mRawData = KXRetainC(rawData);
}

void KXCoreStackCtrlr::setProfile(__KXColorProfile* profile)
{
    mColorProfile = KXRetainC(profile);
}

void KXCoreStackCtrlr::setLinearImageInfo(__KXLinearImageInfo* info)
{
    mLinearImageInfo = KXRetainC(info);
}

void KXCoreStackCtrlr::setCFAImageInfo(__KXCFAImageInfo* info)
{
    mCFAImageInfo = KXRetainC(info);
}

namespace {

// Null pixels drop the chain. Otherwise an existing chain is loaded again in place, so the name
// and the texture choice count only when the chain is first made.
void setChain(KXSharedPtrCpp<KXCoreStackMips>& mips, const char* name, bool textures, KXCorePixelPair* pixels)
{
    if (!pixels) {
        mips.reset();
        return;
    }
    if (!mips)
        mips = KXMakeShared<KXCoreStackMips>(QString(name), textures);
    // A failed load is logged but not returned, so a caller of the setters gets no sign of it.
    KX_LOGGED(mips->load(pixels));
}

} // namespace

void KXCoreStackCtrlr::setMapPixelPair(KXCorePixelPair* pixels)
{
    setChain(mMapRefMips, "map_ref", useBasePixelTextures(), pixels);
}

void KXCoreStackCtrlr::setEdgeMapPixelPair(KXCorePixelPair* pixels)
{
    setChain(mEdgeMapMips, "edge_map", useBasePixelTextures(), pixels);
}

void KXCoreStackCtrlr::setHRMapPixelPair(KXCorePixelPair* pixels)
{
    setChain(mHRMapMips, "hr_map", useBasePixelTextures(), pixels);
}

// Nothing is decoded here. When both a document and a base image are given, the document wins and
// the image is ignored.
int KXCoreStackCtrlr::loadImage(KXCoreStackImageParams* params)
{
    KX_REQUIRE(params, kKXErrBadParam);
    KX_REQUIRE(params->doc() || params->baseImage(), kKXErrNotFound);
    if (__KXDoc* doc = params->doc()) {
        setDoc(doc);
        setProfile(KXDocGetColorProfile(doc));
        // Each setter is called only when there are pixels for it, because null would drop a chain
        // that is already loaded.
        if (params->mapPixels())
            setMapPixelPair(params->mapPixels());
        if (params->edgeMapPixels())
            setEdgeMapPixelPair(params->edgeMapPixels());
        if (params->hrMapPixels())
            setHRMapPixelPair(params->hrMapPixels());
        // Chroma pixels given here steer configureDoc: with a chroma chain present, a RAW document
        // takes configureSkipStage1 and its pixels are not developed again.
        if (params->chromaPixels())
            setChromaPixelPair(params->chromaPixels());
        if (!params->exploreGuid().isEmpty())
            mStackModel->setExploreGuid(params->exploreGuid());
    } else {
        setImage(params->baseImage());
        setProfile(params->colorProfile());
    }
    mEdit = params->edit();
    mCachePixels = params->cachePixels();
    mScaledProxy = params->scaledProxy();
    // Editing switches the stage 1 edits off, and a later load without editing does not switch
    // them on again here.
    if (mEdit && mApplyStage1Edits)
        mApplyStage1Edits = false;
    // An empty rectangle is allowed at this point: configureNonRaw and configureLinearRGB then
    // measure their pixels, while configureRaw and configureSkipStage1 replace the rectangle in
    // any case. configureRawProxy does not set it itself.
    mOrigRectAt100 = params->origRectAt100();
    // An unknown hint means no information, so the orientation already held is kept.
    if (params->orientationHint() != kKXMetaDataOrientationUnknown)
        mOriginalOrientation = params->orientationHint();
    mOrientPixels = params->orientPixels();
    return kKXNoError;
}

// Needs a source stored beforehand. A document is preferred to an image, and an image to layer
// text; with none of them the call fails. Errors from the chosen path return at once, before the
// model is touched by the shared steps below.
int KXCoreStackCtrlr::configure2(__KXProgress* progress)
{
    if (mDoc) {
        KX_TRY(configureDoc(mDoc.get(), progress));
    } else if (mImage) {
        KX_TRY(configureImage(progress));
    } else if (hasLayerText()) {
        KX_TRY(configureLayerText(mDocCtrlr->canvasRectAt100(), mDocCtrlr->exploreGlobalID(), progress));
    } else {
        return KX_LOGGED(kKXErrGeneric);
    }
    // configureDoc sets mIsRaw, so this test has to follow the path chosen above.
    if (mIsRaw && mEdit)
        mStackModel->setPhotoSettingRawData(true);
    // Whichever path ran, a usable rectangle has to exist by now, since updateOrigImageRectAt100
    // receives it next.
    KX_REQUIRE(!KXRectFEmpty(mOrigRectAt100), kKXErrBadData);
    updateOrigImageRectAt100(mOrigRectAt100);
    // Not limited to RAW files: configureNonRaw also wraps its decoded image as RAW data, so the
    // switch reaches ordinary images too.
    if (mRawData) {
        IKXRawlixData* data = nullptr;
        KX_TRY(KXDocRawDataGetRawlixData(mRawData.get(), &data));
        if (data)
            data->setDisableNoiseAndSharpen(mDisableNoiseAndSharpen);
    }
    configureModel();
    // The status is kept rather than returned at once, so that the sources are released below even
    // when this step fails.
    const int status = didConfigure();
    if (mReleaseSourcesAfterConfigure) {
        mDoc.reset();
        mImage.reset();
    }
    return status;
}

// This body configures nothing. Its error passes through configure2, so a stack whose only source
// is layer text ends there when this body runs.
int KXCoreStackCtrlr::configureLayerText(_KXRectF canvas, const QString& identifier, __KXProgress* progress)
{
    (void)canvas, (void)identifier, (void)progress;
    return kKXErrNotImplemented;
}

int KXCoreStackCtrlr::configureImage(__KXProgress* progress)
{
    KX_TRY(configureNonRaw(mImage.get(), mColorProfile.get(), progress));
    return kKXNoError;
}

// Without RAW data the document's image goes through configureNonRaw. With it the order of the
// tests decides: ready chroma pixels come first, then a RAW proxy, then a chroma image, and the
// full configureRaw is what remains.
int KXCoreStackCtrlr::configureDoc(__KXDoc* doc, __KXProgress* progress)
{
    __KXDocRawData* borrowed = nullptr;
    KX_TRY(KXDocGetRawData(doc, &borrowed));
    // The document only lends its RAW data, so a reference is held while the path below runs.
    const KXSharedPtrC<__KXDocRawData> rawData = KXRetainC(borrowed);
    mIsRaw = rawData != nullptr;
    if (rawData) {
        // Both flags start as false, so a query that writes nothing leads on towards configureRaw.
        bool isProxy = false;
        bool isChroma = false;
        KXDocRawDataIsRawProxy(rawData.get(), &isProxy);
        KXDocRawDataIsChroma(rawData.get(), &isChroma);
        if (mChromaMips)
            KX_TRY(configureSkipStage1(doc, rawData.get()));
        else if (isProxy)
            KX_TRY(configureRawProxy(doc, rawData.get()));
        else if (isChroma)
            KX_TRY(configureLinearRGB(doc, rawData.get(), progress));
        else
            KX_TRY(configureRaw(doc, rawData.get(), progress));
        return kKXNoError;
    }
    __KXImage* image = nullptr;
    KX_TRY(imageFromDoc(doc, image));
    KX_TRY(configureNonRaw(image, mColorProfile.get(), progress));
    return kKXNoError;
}

// The image is borrowed from the document and must not be released by the caller.
int KXCoreStackCtrlr::imageFromDoc(__KXDoc* doc, __KXImage*& image)
{
    image = nullptr;
    KX_REQUIRE(doc, kKXErrBadParam);
    // A document with layers uses its bottom index only: if layer 0 has no image, the result is
    // kKXErrNotFound and the previews are not tried.
    if (KXDocGetLayerCount(doc) > 0) {
        __KXLayer* layer = KXDocGetLayerAtIndex(doc, 0);
        image = layer ? KXLayerGetImage(layer) : nullptr;
    } else {
        // The first image present wins, listed from the composite down to the thumbnail, so a
        // document with only an intermediate preview and a thumbnail gives the intermediate
        // preview.
        for (__KXImage* candidate : {KXDocGetCompositeImage(doc), KXDocGetFullSizePreview(doc),
                                     KXDocGetIntermediatePreview(doc), KXDocGetThumbnail(doc)}) {
            if (candidate) {
                image = candidate;
                break;
            }
        }
    }
    KX_REQUIRE(image, kKXErrNotFound);
    return kKXNoError;
}

// Sends an ordinary image through the same map builder as RAW files by first decoding it into RAW
// library data. The image itself becomes the chroma pixels.
int KXCoreStackCtrlr::configureNonRaw(__KXImage* image, __KXColorProfile* profile, __KXProgress* progress)
{
    KX_REQUIRE(image, kKXErrBadParam);
    const double started = KXStopwatch::ClockMilliseconds();
    KXImagePtr working;
    // Everything below expects 16 bits per sample: an 8-bit image is converted and a 16-bit one
    // copied, so either way the working image belongs to this call.
    if (KXImageGetDepth(image) == 16)
        KX_TRY(KXImageCreateCopy(image, working.out()));
    else
        KX_TRY(KXImageConvertToDepth(image, 16, working.out()));
    KXSharedPtrCpp<IKXRawlixData> data;
    KX_TRY(KXRawlixDecodeForGPUFromKXImage(working.get(), profile, processVersion(), mMaxCPUs, nullptr, data.out()));
    const auto pixels = KXMakeShared<KXCorePixelPair>();
    KX_TRY(pixels->load(working.get(), useBasePixelTextures(), true));
    if (mDoc)
        data->setIsRawFile(KXImageFormatIsRawFile(KXDocGetPath(mDoc.get())));
    // The member has to be set before the next lines, which hand it to updateBilateralVersion and
    // to the builder.
    mRawData = KXDocRawDataCreate(data);
    KX_TRY(updateBilateralVersion(mRawData.get()));

    KXCoreStackPixels builder;
    builder.setRawData(mRawData.get());
    builder.setFixHotPixels(false);
    builder.setNumThreads(mMaxCPUs);
    builder.setDataSourceType(mDataSourceType);
    builder.setUseGPU(preferGPU());
    builder.setOutputTexture(useBasePixelTextures());
    builder.setProgress(progress);
    KXCoreStackRawPackage package;
    // The maps are built upright, to match the chroma pixels, which are loaded without a turn. The
    // orientation is only recorded further down.
    KX_TRY(builder.createMapPixels({}, kKXMetaDataOrientationNormal, package));

    setChromaPixelPair(pixels);
    setMapPixelPair(package.mapPixels());
    setEdgeMapPixelPair(package.edgeMapPixels());
    setHRMapPixelPair(package.hrMapPixels());
    // Only a rectangle that loadImage left empty is measured. The chroma setter gives no status
    // here, so the chain and its image are checked before the extent is read.
    if (KXRectFEmpty(mOrigRectAt100)) {
        KX_REQUIRE(mChromaMips && mChromaMips->coreImage(), kKXErrNoObject);
        mOrigRectAt100 = mChromaMips->coreImage()->extent();
    }
    // An unknown orientation is not written over the one in the decoded data, though the model
    // receives it as it is.
    if (mOriginalOrientation != kKXMetaDataOrientationUnknown)
        data->setOrientation(mOriginalOrientation);
    mStackModel->setOrientation(mOriginalOrientation);
    mStackModel->setDimensions(int(mOrigRectAt100.width), int(mOrigRectAt100.height));
    if (logPerformance())
        KXLog("KXCoreStackCtrlr::configureNonRaw %.1f ms", KXStopwatch::ClockMilliseconds() - started);
    return kKXNoError;
}

// Applies the inverse of the recorded turn, so the maps stand upright again. Data recorded as 90
// degrees clockwise and 4000 by 6000 is turned counter-clockwise and becomes 6000 by 4000. The
// recorded orientation is not updated here; configureRaw writes the new one once it is done.
int KXCoreStackCtrlr::resetMapOrientation(IKXRawlixData* data)
{
    const bool threaded = mMaxCPUs >= 2;
    switch (data->orientation()) {
    case kKXMetaDataOrientationRotate180:
        KX_TRY(KXRawlixRotateMaps2(data, kKXMetaDataOrientationRotate180, threaded));
        break;
    case kKXMetaDataOrientationRotate90CW:
        KX_TRY(KXRawlixRotateMaps2(data, kKXMetaDataOrientationRotate90CCW, threaded));
        data->swapWidthAndHeight();
        break;
    case kKXMetaDataOrientationRotate90CCW:
        KX_TRY(KXRawlixRotateMaps2(data, kKXMetaDataOrientationRotate90CW, threaded));
        data->swapWidthAndHeight();
        break;
    case kKXMetaDataOrientationFlipHorizontal:
    case kKXMetaDataOrientationFlipVertical:
    case kKXMetaDataOrientationTranspose:
    case kKXMetaDataOrientationTransverse:
        // The mirrored turns undo themselves.
        KX_TRY(KXRawlixRotateMaps2(data, data->orientation(), threaded));
        // The two flips keep width and height; transpose and transverse exchange them, which this
        // call works out from the orientation.
        followTurn(data, data->orientation());
        break;
    // Normal and unknown orientations have nothing to undo.
    default: return kKXNoError;
    }
    return kKXNoError;
}

// Copies the sensor samples into a one-plane 16-bit image. The padding is added once to the width
// and once to the height, so 100 by 80 with a padding of 4 reads 104 by 84 from the source.
int KXCoreStackCtrlr::createRawImage(IKXRawlixData* data, KXCoreImage*& out, int padding)
{
    const int width = data->width() + padding;
    const int height = data->height() + padding;
    const KXRawFilter::Buffer<uint16_t> samples = data->rawSource()->pull<uint16_t>({0, 0, width, height});
    KXSharedPtrC<__KXImage> image;
    KX_TRY(
        KXImageCreateWithParams2({0, 0, width, height}, 16, 1, kKXColorSpaceTypeGray, 0, mDataSourceType, image.out()));
    // Rows are packed without gaps: at a width of 104, row 3 starts at sample 312 and each row
    // spans 208 bytes. The offset is computed in size_t because the product of row and width can
    // exceed an int in a very large image.
    for (int y = 0; y < height; ++y)
        KX_TRY(KXImageWrite2(image.get(), {0, y, width, 1}, 0, 0, samples.get() + size_t(y) * size_t(width),
                             ptrdiff_t(width) * 2));
    // The caller owns the result. On an earlier failure the output pointer is left as it was.
    out = KXCoreImage::imageFromKXImage(image.get()).detach();
    return kKXNoError;
}

// Develops the pixels from the sensor data. The data's maps are first brought upright, then the
// builder makes chroma and maps, and only then are the data's own maps turned and the final
// orientation and size recorded.
int KXCoreStackCtrlr::configureRaw(__KXDoc* doc, __KXDocRawData* rawData, __KXProgress* progress)
{
    const uint64_t marker = KXCoreImageUtils::startPerfMarker("KXCoreStackCtrlr::configureRaw>");
    // Ends the marker in its destructor, so that the early returns hidden in KX_TRY close it as
    // well.
    struct EndMarker {
        uint64_t marker;
        ~EndMarker() { KXCoreImageUtils::endPerfMarker(marker); }
    } end {marker};
    KX_TRY(updateBilateralVersion(rawData));
    setRawData(rawData);
    const KXMetaDataOrientation photo = photoOrientationOf(doc);
    // With mOrientPixels off, the unknown orientation goes to the chroma step and to the final map
    // rotation in place of the photo's.
    const KXMetaDataOrientation pixels = mOrientPixels ? photo : kKXMetaDataOrientationUnknown;
    IKXRawlixData* data = nullptr;
    KX_TRY(KXDocRawDataGetRawlixData(rawData, &data));
    // The data may have been configured before, with its maps already turned. Without this step
    // they would be turned a second time at the end.
    KX_TRY(resetMapOrientation(data));

    KXCoreStackPixels builder;
    builder.setRawData(rawData);
    builder.setFixHotPixels(shouldRemoveHotPixels());
    builder.setNumThreads(mMaxCPUs);
    builder.setDataSourceType(mDataSourceType);
    builder.setUseGPU(preferGPU());
    builder.setOutputTexture(useBasePixelTextures());
    builder.setProgress(progress);
    builder.setMipmap(true);
    // The automatic development's reference preview is read from the file meanwhile, once for the stack.
    if (!std::exchange(mPellardReferenceRead, true))
        mPellardReference = KXCoreStackAutoDevelop::readPellardReferenceAhead(data, mMaxCPUs);
    KXCoreStackRawPackage package;
    {
        const uint64_t phase = KXCoreImageUtils::startPerfMarker("KXCoreStackCtrlr::configureRaw: createChromaPixels>");
        // The status is held back until the phase marker has ended; a KX_TRY around the call
        // itself would return with the marker still open.
        const int status = builder.createChromaPixels(1.0f, pixels, package);
        KXCoreImageUtils::endPerfMarker(phase);
        KX_TRY(status);
    }
    setChromaPixelPair(package.chromaPixels());
    {
        const uint64_t phase = KXCoreImageUtils::startPerfMarker("KXCoreStackCtrlr::configureRaw: createMapPixels>");
        const int status = builder.createMapPixels({}, photo, package);
        KXCoreImageUtils::endPerfMarker(phase);
        KX_TRY(status);
    }
    setMapPixelPair(package.mapPixels());
    setEdgeMapPixelPair(package.edgeMapPixels());
    setHRMapPixelPair(package.hrMapPixels());
    {
        const uint64_t phase = KXCoreImageUtils::startPerfMarker("KXCoreStackCtrlr::configureRaw rotateMaps>");
        // This waits until the builder has finished, because createMapPixels works from the
        // upright data and is given the orientation separately.
        const int status = KXRawlixRotateMaps2(data, pixels, mMaxCPUs > 1);
        KXCoreImageUtils::endPerfMarker(phase);
        KX_TRY(status);
    }
    // Width and height must be exchanged before they are read below: a 6000 by 4000 photo turned
    // by 90 degrees gives the model and the rectangle 4000 by 6000.
    followTurn(data, pixels);
    data->setOrientation(photo);
    mStackModel->setOrientation(photo);
    mStackModel->setDimensions(data->width(), data->height());
    mOrigRectAt100 = {0, 0, float(data->width()), float(data->height())};
    // The orientation from the file replaces any hint that loadImage stored.
    mOriginalOrientation = photo;
    mSupportsHotPixel = true;
    return kKXNoError;
}

namespace {

/// What turns maps of the orientation back to orientation 1: the inverse turn.
KXMetaDataOrientation inverseTurn(KXMetaDataOrientation orientation)
{
    switch (orientation) {
    case kKXMetaDataOrientationRotate90CW: return kKXMetaDataOrientationRotate90CCW;
    case kKXMetaDataOrientationRotate90CCW: return kKXMetaDataOrientationRotate90CW;
    default: return orientation; // 1, 2, 3, 4, 5 and 7 undo themselves
    }
}

/// A new 16-bit image of `planes` planes written from a packed buffer of its samples.
int imageFromSamples(_KXSize size, int planes, std::span<const uint16_t> samples, KXImageDataSourceType dataSource,
                     KXImagePtr& image)
{
    // The buffer must hold width times height times planes samples; its length is not checked
    // here. The new image is adopted before the write, so a failed write releases it.
    __KXImage* made = nullptr;
    KX_TRY(KXImageCreateWithParams2({0, 0, size.width, size.height}, 16, planes, kKXColorSpaceTypeRGB, 0, dataSource,
                                    &made));
    image = KXAdoptC(made);
    KX_TRY(KXImageWrite2(image.get(), {0, 0, size.width, size.height}, 0, planes - 1, samples.data()));
    return kKXNoError;
}

/// Turns an upright image into the photo's orientation, loads it into a new pixel pair and keeps it as the RAW data's
/// auxiliary image of its kind.
int loadAuxiliaryImage(IKXRawlixData& data, IKXRawlixData::AuxiliaryImage kind, const KXImagePtr& upright,
                       KXMetaDataOrientation photo, bool textures, KXSharedPtrCpp<KXCorePixelPair>& pair)
{
    __KXImage* made = nullptr;
    KX_TRY(KXImageCreateOrientedImage(upright.get(), photo, &made));
    const KXImagePtr turned = KXAdoptC(made);
    const auto loaded = KXMakeShared<KXCorePixelPair>();
    KX_TRY(loaded->load(turned.get(), textures, true));
    // Storing comes after the turn and the load, so a failure changes neither the RAW data nor the
    // caller's pair. The caller must hold the data's mutex, as configureRawProxy does.
    data.setAuxiliaryImage(kind, turned.get());
    pair = loaded;
    return kKXNoError;
}

} // namespace

// Either reuses images kept in the shared RAW data or rebuilds them from the proxy pixels, all
// under the data's lock, so that two stacks on the same data do not rebuild at the same time.
int KXCoreStackCtrlr::configureRawProxy(__KXDoc* doc, __KXDocRawData* rawData)
{
    const double started = KXStopwatch::ClockMilliseconds();
    IKXRawlixData* data = nullptr;
    KX_TRY(KXDocRawDataGetRawlixData(rawData, &data));
    // The images, maps and proxy pixels are shared with every other user of the RAW data.
    const StMutexLocker lock(data->mutex());
    const KXMetaDataOrientation photo = photoOrientationOf(doc);

    // Images made for this orientation before are used again as they are.
    if (data->orientation() == photo && data->auxiliaryImage(IKXRawlixData::kChromaImage)
        && data->auxiliaryImage(IKXRawlixData::kMapImage)) {
        KX_TRY(loadKeptRawImages(*data));
        setRawData(rawData);
        return kKXNoError;
    }

    // Otherwise everything is made again from the proxy pixels, with the maps first turned back upright.
    int ownThreads = 0;
    KX_TRY(makeRawImages(*data, photo, ownThreads));
    // makeRawImages leaves the data's maps upright, so this is one turn from upright to the
    // photo's orientation, with width and height following it.
    KX_TRY(KXRawlixRotateMaps2(data, photo, mMaxCPUs > 1));
    followTurn(data, photo);
    data->rawProxy()->setThreadCount(ownThreads);
    // Recorded only after images and maps are finished, since a matching orientation is what lets
    // the next call reuse them.
    data->setOrientation(photo);
    mOriginalOrientation = photo;
    setRawData(rawData);
    // Comes after makeRawImages, which reads the proxy pixels.
    KXRawlixReleaseProxyImage(data);
    if (logPerformance())
        KXLog("KXCoreStackCtrlr::configureRawProxy %.1f ms", KXStopwatch::ClockMilliseconds() - started);
    return kKXNoError;
}

int KXCoreStackCtrlr::loadKeptRawImages(IKXRawlixData& data)
{
    const bool textures = useBasePixelTextures();
    const auto chroma = KXMakeShared<KXCorePixelPair>();
    const auto map = KXMakeShared<KXCorePixelPair>();
    const auto edge = KXMakeShared<KXCorePixelPair>();
    // All three loads finish and are checked before a chain is replaced, so a failure among them
    // leaves the present chains as they were.
    const int loads[] {chroma->load(data.auxiliaryImage(IKXRawlixData::kChromaImage), textures, true),
                       map->load(data.auxiliaryImage(IKXRawlixData::kMapImage), textures, true),
                       edge->load(data.auxiliaryImage(IKXRawlixData::kEdgeMapImage), textures, true)};
    for (const int status : loads)
        KX_TRY(status);
    setChromaPixelPair(chroma);
    setMapPixelPair(map);
    setEdgeMapPixelPair(edge);
    if (__KXImage* hr = data.auxiliaryImage(IKXRawlixData::kHRMapImage)) {
        const auto hrPair = KXMakeShared<KXCorePixelPair>();
        KX_TRY(hrPair->load(hr, textures, true));
        setHRMapPixelPair(hrPair);
    }
    return kKXNoError;
}

// The caller holds the data's mutex and afterwards turns the maps, restores the thread count
// returned in ownThreads and records the new orientation.
int KXCoreStackCtrlr::makeRawImages(IKXRawlixData& data, KXMetaDataOrientation photo, int& ownThreads)
{
    // The edge and HR images are made only under a condition further down, so without this
    // clearing old ones could remain beside new chroma and map images of another orientation.
    for (int i = 0; i < IKXRawlixData::kAuxiliaryImageCount; ++i)
        data.setAuxiliaryImage(IKXRawlixData::AuxiliaryImage(i), nullptr);
    KXRawProxyBuilder* proxy = data.rawProxy();
    // The recorded orientation still describes the old turn here, so it supplies both the inverse
    // rotation and the choice whether to exchange width and height.
    if (data.orientation() != kKXMetaDataOrientationNormal) {
        KX_TRY(KXRawlixRotateMaps2(&data, inverseTurn(data.orientation()), mMaxCPUs > 1));
        followTurn(&data, data.orientation());
    }

    // The proxy pixels are read at the maps' size: smaller ones would be read past their end.
    __KXImage* pixels = data.proxyImage();
    const _KXSize size {proxy->mapWidth(), proxy->mapHeight()};
    // A proxy larger than the maps is accepted and read from its top left corner; with maps of
    // 1000 by 700, a proxy of 1000 by 699 is refused.
    KX_REQUIRE(pixels->width() >= size.width && pixels->height() >= size.height, kKXErrBadData);
    // Three samples per pixel, for planes 0 to 2: maps of 1000 by 700 need 2,100,000 samples.
    std::vector<uint16_t> buffer(size_t(size.width) * size_t(size.height) * 3);
    KX_TRY(KXImageRead2(pixels, {0, 0, size.width, size.height}, 0, 2, buffer.data()));
    // The maps are measured on this stack's threads; the builder gets its own count back once they are made.
    ownThreads = proxy->threadCount();
    proxy->setThreadCount(mMaxCPUs);
    // The map procedure runs only when the builder reports true for these pixels.
    if (proxy->rebuildMapFromProxy(buffer.data()))
        KXRawProxyBuilder::buildMapProc(proxy);

    const bool textures = useBasePixelTextures();
    // Chroma: the proxy pixels, with an opaque fourth plane unless three-plane images are used.
    KXImagePtr image;
    KX_TRY(imageFromSamples(size, 3, buffer, mDataSourceType, image));
    if (!KXCoreImageUtils::threeChannelImages()) {
        KXImagePtr four;
        KX_TRY(KXImageCreateConverted(image.get(), 16, 4, four.out()));
        // The fill is limited to plane 3, so the three colour planes keep their samples.
        KX_TRY(KXImageFillColor(four.get(), {1, 1, 1, 1}, 3, 3));
        image = std::move(four);
    }
    // One variable serves every kind in turn. That works because loadAuxiliaryImage assigns a new
    // pair each time instead of loading into the old one, which a chain may still be using.
    KXSharedPtrCpp<KXCorePixelPair> pair;
    KX_TRY(loadAuxiliaryImage(data, IKXRawlixData::kChromaImage, image, photo, textures, pair));
    setChromaPixelPair(pair);

    const KXRawMaps::Smoothed* smoothed = proxy->smoothedMaps();
    // Map: 16-bit samples of the maps' size.
    KX_TRY(imageFromSamples(size, 1, {smoothed->map.data(), smoothed->map.size()}, mDataSourceType, image));
    KX_TRY(loadAuxiliaryImage(data, IKXRawlixData::kMapImage, image, photo, textures, pair));
    setMapPixelPair(pair);

    // Edge map: floats from 0 to 1 as 16-bit samples.
    if (smoothed->edges.size() > 0) {
        std::vector<uint16_t> samples(smoothed->edges.size());
        const float* edges = smoothed->edges.data();
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = edgeSample(edges[i]);
        KX_TRY(imageFromSamples(size, 1, samples, mDataSourceType, image));
        KX_TRY(loadAuxiliaryImage(data, IKXRawlixData::kEdgeMapImage, image, photo, textures, pair));
        setEdgeMapPixelPair(pair);
    }
    if (const KXRawHRMap* hr = proxy->hrMap()) {
        __KXImage* made = nullptr;
        KX_TRY(KXCoreFilterRAWDecodeStage1::createHRMapImage(hr, &made));
        KX_TRY(loadAuxiliaryImage(data, IKXRawlixData::kHRMapImage, KXAdoptC(made), photo, textures, pair));
        setHRMapPixelPair(pair);
    }
    return kKXNoError;
}

// Adding 0.5 before truncating rounds to the nearest step: 0 gives 0, 0.25 gives 16384 and 1 gives
// 65535. The value must lie between 0 and 1, because a result outside the 16-bit range has no
// defined conversion.
uint16_t KXCoreStackCtrlr::edgeSample(float value)
{
    return uint16_t(std::trunc(value * 65535.0f + 0.5f));
}

// Takes the finished linear image as the chroma pixels and builds only the maps. Neither is
// turned; the photo's orientation is recorded in the data, the model and the controller.
int KXCoreStackCtrlr::configureLinearRGB(__KXDoc* doc, __KXDocRawData* rawData, __KXProgress* progress)
{
    KX_TRY(updateBilateralVersion(rawData));
    setRawData(rawData);
    const KXMetaDataOrientation photo = photoOrientationOf(doc);
    IKXRawlixData* data = nullptr;
    KX_TRY(KXDocRawDataGetRawlixData(rawData, &data));

    KXCoreStackPixels builder;
    builder.setRawData(rawData);
    builder.setFixHotPixels(false);
    builder.setNumThreads(mMaxCPUs);
    builder.setDataSourceType(mDataSourceType);
    builder.setUseGPU(preferGPU());
    builder.setOutputTexture(useBasePixelTextures());
    builder.setProgress(progress);
    KXCoreStackRawPackage package;
    KX_TRY(builder.createMapPixels({}, kKXMetaDataOrientationNormal, package));

    const auto pixels = KXMakeShared<KXCorePixelPair>();
    KX_TRY(pixels->load(data->linearRGBImage(), useBasePixelTextures(), true));
    setChromaPixelPair(pixels);
    setMapPixelPair(package.mapPixels());
    setEdgeMapPixelPair(package.edgeMapPixels());
    setHRMapPixelPair(package.hrMapPixels());
    KX_TRY(KXRawlixRotateMaps2(data, kKXMetaDataOrientationNormal, mMaxCPUs > 1));
    // The rectangle is settled before the model's dimensions are taken from it; one supplied
    // through loadImage takes precedence over the image's bounds.
    if (KXRectFEmpty(mOrigRectAt100))
        mOrigRectAt100 = KXRectToKXRectF(KXImageGetBounds(data->linearRGBImage()));
    data->setOrientation(photo);
    mStackModel->setOrientation(photo);
    mOriginalOrientation = photo;
    mStackModel->setDimensions(int(mOrigRectAt100.width), int(mOrigRectAt100.height));
    return kKXNoError;
}

// The chroma chain was filled by loadImage, so only the RAW data and the document's bounds are
// taken over. Stage 1 edits are switched off because no stage 1 pixels are made on this path.
int KXCoreStackCtrlr::configureSkipStage1(__KXDoc* doc, __KXDocRawData* rawData)
{
    setRawData(rawData);
    updateBilateralVersion(rawData);
    mOrigRectAt100 = KXRectToKXRectF(KXDocGetBounds(doc));
    mApplyStage1Edits = false;
    return kKXNoError;
}

// Takes over finished pixels, such as those from another controller's rawPackage, instead of
// configuring from a document. Chains the package has no pixels for are dropped, and without
// chroma pixels the old rectangle stays in use.
int KXCoreStackCtrlr::configureRawPackage(const KXCoreStackRawPackage& package)
{
    setChromaPixelPair(package.chromaPixels());
    setMapPixelPair(package.mapPixels());
    setEdgeMapPixelPair(package.edgeMapPixels());
    setHRMapPixelPair(package.hrMapPixels());
    setRawData(package.rawData());
    if (mChromaMips)
        mOrigRectAt100 = KXRectToKXRectF(mChromaMips->bounds());
    mStackModel->setDimensions(int(mOrigRectAt100.width), int(mOrigRectAt100.height));
    __KXLinearImageInfo* made = nullptr;
    // The RAW data has to be set before this call, which reads it. The status is checked only
    // after the result is adopted, because createLinearImageInfo hands over an object even when it
    // fails.
    const int status = createLinearImageInfo(nullptr, false, made);
    const KXSharedPtrC<__KXLinearImageInfo> info = KXAdoptC(made);
    KX_TRY(status);
    setLinearImageInfo(info.get());
    return kKXNoError;
}

// Gathers the current state for configureRawPackage; a chain that does not exist is passed on as
// null or left unset.
KXCoreStackRawPackage KXCoreStackCtrlr::rawPackage()
{
    KXCoreStackRawPackage package;
    package.setChromaPixels(mChromaMips ? mChromaMips->pixelPair() : nullptr);
    package.setMapPixels(mMapRefMips ? mMapRefMips->pixelPair() : nullptr);
    package.setEdgeMapPixels(mEdgeMapMips ? mEdgeMapMips->pixelPair() : nullptr);
    if (mHRMapMips)
        package.setHRMapPixels(mHRMapMips->pixelPair());
    package.setRawData(mRawData.get());
    package.setOrigRect100(origImageRectAt100());
    package.setCFAImageInfo(mCFAImageInfo.get());
    package.setLinearImageInfo(mLinearImageInfo.get());
    return package;
}

// The RAW filter's parameter comes first, then the version stored with the linear image info, and
// 2 when there is neither.
int KXCoreStackCtrlr::processVersion()
{
    if (KXCoreFilter* filter = rawFilter())
        return filter->paramInt(CFSTR("RAWDecodeProcessVersionKey"));
    if (mLinearImageInfo)
        return KXLinearImageInfoGetProcessVersion(mLinearImageInfo.get());
    return 2;
}

// Without a model, or while its orientation is unknown, there is nothing to compare and the answer
// is true whatever the size. Otherwise orientation and size must both match exactly, so 6000 by
// 4000 does not match 4000 by 6000.
bool KXCoreStackCtrlr::settingsSanityCheck(KXMetaDataOrientation orientation, _KXSize size)
{
    if (!mStackModel || mStackModel->orientation() == kKXMetaDataOrientationUnknown)
        return true;
    if (mStackModel->orientation() != orientation)
        return false;
    return mStackModel->dimensions() == size;
}

// Changes only the recorded orientation: no maps are rotated and width and height are not
// exchanged, so the pixels must already fit the new value.
void KXCoreStackCtrlr::setRawDataOrientation(KXMetaDataOrientation orientation)
{
    if (!mRawData)
        return;
    IKXRawlixData* data = nullptr;
    if (KX_LOGGED(KXDocRawDataGetRawlixData(mRawData.get(), &data)) == kKXNoError && data)
        data->setOrientation(orientation);
}

namespace {

/// The RAW library's record of base pixels, filled from the proxy builder, the file support and the lens.
QByteArray linearInfoRecord(const IKXRawlixData& data, int version, const KXLensData* lens, bool withFlag)
{
    KXRawLinearImageInfo record;
    record.version = version;
    const KXRawProxyBuilder* proxy = data.rawProxy();
    if (proxy) {
        proxy->createLinearImageInfo(record);
        record.setCalibrateInfo(proxy->calibration());
    }
    // The builder receives the whole record to fill, so the version is set again to make sure that
    // the caller's value is the one written.
    record.version = version;
    record.hasFileSupport = data.rawSupport() != nullptr;
    if (lens) {
        record.lensMaker = lens->lensMaker;
        record.lensModel = lens->lensModel;
        record.aperture = lens->aperture;
        record.focalLength = lens->focalLength;
        record.focalLengthIn35mm = lens->focalLengthIn35mm;
    }
    // Needs both the caller's flag and file support in the data; either one missing gives false.
    record.isDNG = withFlag && data.rawSupport() != nullptr;
    return record.createInfo();
}

} // namespace

int KXCoreStackCtrlr::createLinearImageInfo(KXLensData* lens, bool withFlag, __KXLinearImageInfo*& out)
{
    out = KXLinearImageInfoCreate().detach(); // The caller owns it whatever the result.
    // The version is derived from the process version and then read back, so the object and the
    // record inside it carry the same number.
    KXLinearImageInfoSetVersionFromProcessVersion(out, basePixelInfo().processVersion());
    const int version = KXLinearImageInfoGetVersion(out);
    IKXRawlixData* data = nullptr;
    KX_TRY(KXDocRawDataGetRawlixData(mRawData.get(), &data));
    QByteArray bytes;
    {
        // The lock covers only the reading of the shared data; the packed bytes are local and are
        // attached after it is released.
        const StMutexLocker lock(data->mutex());
        bytes = linearInfoRecord(*data, version, lens, withFlag);
    }
    KXLinearImageInfoSetProxyData(out, CFData::make(bytes).get());
    return kKXNoError;
}

// Success with a null result means that there is no sensor description: no RAW data, no proxy
// builder or no RAW source. Callers have to test the pointer as well as the status.
int KXCoreStackCtrlr::createCFAImageInfo(__KXCFAImageInfo*& out)
{
    out = nullptr;
    if (!mRawData)
        return kKXNoError;
    IKXRawlixData* data = nullptr;
    KX_TRY(KXDocRawDataGetRawlixData(mRawData.get(), &data));
    if (!data)
        return kKXNoError;
    const StMutexLocker lock(data->mutex());
    const KXRawProxyBuilder* proxy = data->rawProxy();
    if (!proxy || !data->rawSource())
        return kKXNoError;
    KXSharedPtrC<__KXCFAImageInfo> info = KXCFAImageInfoCreate();
    KXCFAImageInfoSetOrientation(info.get(), data->orientation());
    // Just two patterns are told apart, so whatever the builder does not call Bayer is recorded as
    // X-Trans.
    KXCFAImageInfoSetPattern(info.get(), proxy->isBayer() ? kKXCFAPatternBayer : kKXCFAPatternXTrans);
    KXCFAImageInfoSetFixHotPixels(info.get(), proxy->removeHotPixels());
    out = info.detach();
    return kKXNoError;
}

// Reads back the lens fields that linearInfoRecord packed, with the camera's names taken from the
// record's sensor part. The output is written only after the record has loaded, so a failure
// leaves the caller's values unchanged.
int KXCoreStackCtrlr::originalLensData(KXLensData& lens)
{
    if (!mLinearImageInfo)
        return kKXErrBadData;
    const CFDataRef bytes = KXLinearImageInfoGetProxyData(mLinearImageInfo.get());
    KX_REQUIRE(bytes, kKXErrNoObject);
    KXRawLinearImageInfo record;
    KX_REQUIRE(record.loadInfo(
                   QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(bytes)), int(CFDataGetLength(bytes)))),
               kKXErrBadData);
    lens.cameraMaker = record.sensor.maker;
    lens.cameraModel = record.sensor.model;
    lens.lensMaker = record.lensMaker;
    lens.lensModel = record.lensModel;
    lens.aperture = record.aperture;
    lens.focalLength = record.focalLength;
    lens.focalLengthIn35mm = record.focalLengthIn35mm;
    return kKXNoError;
}
