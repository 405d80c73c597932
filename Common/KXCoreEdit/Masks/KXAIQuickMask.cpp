/*
 * Fills, queries, stores and renders a map of 16-bit segment values. An image is rendered, run
 * through the segmentation model and passed to initialize, while stored records and blank
 * rectangles bring their own pixels; these paths meet in setMap, which replaces the data, its
 * geometry and the category table together. Point lookups and compression then address the shared
 * bytes through the bounds and strides. Masks are rendered from a selection through a filter, and
 * the bundle function at the end chooses by scale between that plain outline and a refined edge.
 */
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"

#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMaskRefine.h"
#include "Common/KXCoreEdit/Masks/KXCoreFilterAIQuickMask.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXCoreML/Features/KXCoreMLImageMatting.h"
#include "Common/KXCoreML/Features/KXPanopticSegmenter.h"
#include "Common/KXCoreML/Features/KXSegmentMap.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Effects/KXEffectsTrimap.h"
#include "Platform/Foundation/CFData.h"

#include <QElapsedTimer>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace {

/// The model runs on the photo with its shorter side at most this long, as the segmenter reduces it anyway.
constexpr int kOptimalShorterSide = 800;
// Names the rendering both when it is made and when it is invalidated; the two uses must agree, or
// the reduced rendering would not be the one dropped.
constexpr const char* kOptimalRenderID = "AIQuickMask";

} // namespace

// The category table belongs to one set of pixels, so it is emptied and built again after the new
// data and geometry are in place. A sample is always 2 bytes wide here, whatever the row stride.
void KXAIQuickMask::setMap(KXSharedPtrC<const __CFData> data, _KXRect bounds, int rowBytes)
{
    mData = std::move(data);
    mBounds = bounds;
    mRowBytes = rowBytes;
    mColBytes = 2;
    mCategoryMap.clear();
    buildCategoryClassMap();
}

// Takes a reference of its own and changes nothing else. The bounds, row stride and category table
// stay, so the new data has to have the layout of the old.
void KXAIQuickMask::setData(const __CFData* data)
{
    mData = KXSharedPtrC<const __CFData>::retain(data);
}

int KXAIQuickMask::initialize(__KXImage* segmentImage)
{
    KX_REQUIRE(segmentImage, kKXErrBadParam);
    KX_REQUIRE(segmentImage->depth() == 16 && segmentImage->planes() == 1, kKXErrBadFormat);
    const _KXRect bounds = segmentImage->bounds();
    const int rowBytes = segmentImage->rowBytes();
    // The image's own stride is kept, padding included: a row of 300 samples with a stride of 640
    // takes 640 bytes, not 600. The cast comes first so that the product is computed in CFIndex
    // rather than int.
    CFMutableDataPtr pixels = __CFData::makeZeroed(CFIndex(rowBytes) * bounds.height);
    KX_REQUIRE(pixels, kKXErrMemory);
    KX_TRY(KXImageRead2(segmentImage, bounds, 0, 0, pixels->mutableBytes(), rowBytes));
    // Detach gives up the buffer's reference and adopt takes it over, so the count doesn't change.
    // It comes after the read, as setMap overwrites the present map.
    setMap(KXSharedPtrC<const __CFData>::adopt(pixels.detach()), bounds, rowBytes);
    return kKXNoError;
}

int KXAIQuickMask::initializeFromCompressedData(const __CFData* data)
{
    KXSharedPtrC<const __CFData> pixels;
    int width = 0;
    int height = 0;
    KX_TRY(KXSegmentMapCreateUncompressedData(data, pixels.outRef(), width, height));
    // The unpacked rows are taken as having no padding, so a width of 300 gives a stride of 600.
    setMap(std::move(pixels), {0, 0, width, height}, width * 2);
    return kKXNoError;
}

int KXAIQuickMask::initializeFromRect(_KXRect rect)
{
    CFMutableDataPtr pixels = __CFData::makeZeroed(CFIndex(rect.width) * 2 * rect.height);
    setMap(KXSharedPtrC<const __CFData>::adopt(pixels.detach()), rect, rect.width * 2);
    // Replaces the table that setMap has just built. With every sample 0 the answer is known:
    // category 0 holds the single value 0.
    mCategoryMap = {{0u, {uint16_t(0)}}};
    return kKXNoError;
}

int KXAIQuickMask::createCopy(KXAIQuickMask*& out) const
{
    // Copies the fields directly instead of calling setMap, which spares building the category
    // table again. Sharing the bytes works because a filled map is only read.
    out = new KXAIQuickMask;
    out->mData = mData;
    out->mBounds = mBounds;
    out->mRowBytes = mRowBytes;
    out->mColBytes = mColBytes;
    out->mCategoryMap = mCategoryMap;
    return kKXNoError;
}

bool KXAIQuickMask::valueAtPoint(_KXPoint point, uint16_t& value) const
{
    // The right and bottom edges are exclusive: with x 0 and width 300, 299 is the last column
    // inside. A mask without data has no point inside.
    if (!mData || point.x < mBounds.x || point.y < mBounds.y || point.x >= mBounds.x + mBounds.width
        || point.y >= mBounds.y + mBounds.height)
        return false;
    // Addresses are relative to the bounds' origin, which a map read from an image may move away from (0, 0).
    const size_t offset
        = size_t(point.y - mBounds.y) * size_t(mRowBytes) + size_t(point.x - mBounds.x) * size_t(mColBytes);
    // With bounds starting at (10, 20) and 600 bytes a row, the point (13, 22) is read at 2 * 600
    // + 3 * 2 = 1206. Copying the bytes avoids reading them through a pointer of another type.
    std::memcpy(&value, mData->bytes() + offset, sizeof(value));
    return true;
}

bool KXAIQuickMask::isEqual(const KXAIQuickMask* other) const
{
    if (!other)
        return false;
    if (!mData || !other->mData)
        return !mData && !other->mData;
    // Only the bytes count, row padding included, and the bounds are not compared: all-zero maps
    // of 4 by 6 and 6 by 4 with unpadded rows are equal.
    return mData->length() == other->mData->length()
        && std::memcmp(mData->bytes(), other->mData->bytes(), size_t(mData->length())) == 0;
}

int KXAIQuickMask::createCompressedData(const __CFData*& out) const
{
    out = nullptr;
    KX_REQUIRE(mData, kKXErrNoObject);
    return KX_LOGGED(
        KXSegmentMapCreateCompressedData(mData->bytes(), mBounds.width, mBounds.height, mRowBytes, mColBytes, out));
}

bool KXAIQuickMask::segmentAtPoint(_KXPoint point, KXAIQuickMaskSegment& segment) const
{
    uint16_t value = 0;
    if (!valueAtPoint(point, value)) {
        segment.clear();
        return false;
    }
    segment.setValue(value);
    return true;
}

float KXAIQuickMask::calcScaleFactor(const _KXRectF& rect) const
{
    return KXRectFCalcScaleFactor(rect, KXRectToKXRectF(mBounds));
}

int KXAIQuickMask::createUncompressedData(const __CFData* data, const __CFData*& out, int& width, int& height)
{
    return KXSegmentMapCreateUncompressedData(data, out, width, height);
}

int KXAIQuickMask::dump(const KXQtPath& path) const
{
    KX_REQUIRE(mData, kKXErrNoObject);
    // QSaveFile writes to a temporary file and puts it in place on commit, so an early return
    // leaves a file already at the path untouched.
    QSaveFile file(path.toString());
    KX_REQUIRE(file.open(QIODevice::WriteOnly), kKXErrCannotOpen);
    // The whole buffer goes out with its row padding and no header, so a reader has to know the
    // size and stride from elsewhere.
    const qint64 length = mData->length();
    KX_REQUIRE(file.write(reinterpret_cast<const char*>(mData->bytes()), length) == length, kKXErrWrite);
    KX_REQUIRE(file.commit(), kKXErrWrite);
    return kKXNoError;
}

int KXAIQuickMask::createRotated(const KXCoreRotateParams& params, KXAIQuickMask*& out) const
{
    out = nullptr;
    // The map as a 16-bit grey image over its bounds.
    KXImagePtr source = KXImageMake(mBounds, 16, 1);
    KX_REQUIRE(source, kKXErrMemory);
    // Copied row by row because the image may have another stride than the map. Image rows are
    // addressed by the bounds' y, map rows from 0, and only the samples are copied, not the
    // padding.
    for (int y = 0; y < mBounds.height; ++y)
        std::memcpy(source->row<uint8_t>(mBounds.y + y), mData->bytes() + size_t(y) * size_t(mRowBytes),
                    size_t(mBounds.width) * 2);
    KXImagePtr rotated;
    KX_TRY(params.createRotatedImage(source.get(), true, *rotated.out()));
    // Held by a smart pointer until it is filled, so a failing initialize frees it and out stays
    // null.
    auto mask = KXSharedPtrCpp<KXAIQuickMask>::adopt(new KXAIQuickMask);
    KX_TRY(mask->initialize(rotated.get()));
    out = mask.detach();
    return kKXNoError;
}

int KXAIQuickMask::initializeFromImage(KXCoreImage* image, int inferencePriorityBias, __KXProgress* progress)
{
    const KXColorProfilePtr profile = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    KX_REQUIRE(profile, kKXErrMemory);

    const auto job = KXMakeShared<KXCorePixelJob>(image, KXCorePixelJob::kRenderModeAuto);
    job->setThreads(QThread::idealThreadCount());
    job->setProgress(progress);
    // Waits for the rendering, because the segmenter below takes the job's finished pixels as its
    // input.
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job.get()));

    const auto segmenter = KXMakeShared<KXPanopticSegmenter>();
    segmenter->setInputImage(job->pixels());
    segmenter->setColorProfile(profile.get());
    // The settings are read at this moment, so a change of configuration shows in the next
    // segmentation and leaves finished maps alone.
    segmenter->setRefineSegments(refineSegments());
    segmenter->setBreakThingSegments(breakThingSegments());

    KXCoreMLInferenceJob inference;
    inference.setModelID(KXPanopticSegmenter::kKXPanopticSegmenterModelID);
    inference.setProvider(segmenter.get());
    inference.setProgress(progress);
    // Widened with its sign before it becomes unsigned: 2 stays 2, while -1 becomes the largest
    // 64-bit value.
    inference.setPriority(uint64_t(int64_t(inferencePriorityBias)));
    // Before the inference worker has been started the job would wait for ever; any other job call answers its own
    // status.
    if (!KXCoreMLInferenceService::sharedInstance().answersJobs())
        return KX_LOGGED(kKXErrNotImplemented);
    KX_TRY(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(inference));
    // Copies the result into the mask's own buffer, after checking that it has one 16-bit channel,
    // so the map doesn't depend on the segmenter, which goes away on return.
    return initialize(segmenter->segmentImage());
}

int KXAIQuickMask::createOptimalImage(PCStackCtrlr* stackCtrlr, KXCoreImage*& out)
{
    out = nullptr;
    KX_REQUIRE(stackCtrlr, kKXErrBadParam);
    const _KXRect rect = KXRectFToKXRectISQ(stackCtrlr->origImageRectAt100());
    const int shorter = std::min(rect.width, rect.height);
    KXCoreStackCreateImageParams params;
    // Only ever reduces: 6000 by 4000 gets the factor 800 / 4000 = 0.2 and comes to about 1200 by
    // 800, while 1000 by 700 keeps the default scale.
    if (shorter > kOptimalShorterSide)
        params.setScaleFactor(float(kOptimalShorterSide) / float(shorter));
    params.setRenderID(QString::fromLatin1(kOptimalRenderID));
    KX_TRY(stackCtrlr->createNamedImage(QStringLiteral("original_image"), params, out));
    // The reduced rendering isn't for the stack cache.
    stackCtrlr->invalidateRenderID(QString::fromLatin1(kOptimalRenderID));
    return kKXNoError;
}

int KXAIQuickMask::createMaskPixels(_KXRectF rect, const KXAIQuickMaskSelection& selection, float scale, bool paintOut,
                                    bool useGPU, int /*threads*/, __KXProgress* /*progress*/, KXCorePixelPair*& out)
{
    out = nullptr;
    const auto filter = KXMakeShared<KXCoreFilterAIQuickMask>();
    filter->setAIQuickMask(this);
    filter->setSelection(selection);
    // The extent is in scaled pixels, so a 4000 by 3000 rectangle at 0.25 asks for 1000 by 750.
    filter->setExtent(KXRectFScale(rect, scale));
    filter->setBrushMode(paintOut ? kKXBrushModePaintOut : kKXBrushModePaintIn);
    const auto job = KXMakeShared<KXCorePixelJob>(filter->outputImage(), KXCorePixelJob::kRenderModeAuto);
    job->setUseGPU(useGPU, false);
    job->setThreads(QThread::idealThreadCount());
    // Keeps the pixels at their position in the scaled rectangle instead of moving them to (0, 0).
    job->setPixelOriginToZero(false);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job.get()));
    // Allocated only once the rendering has succeeded, so a failure leaves out null with nothing
    // to free.
    out = new KXCorePixelPair(job->pixelPair());
    return kKXNoError;
}

int KXAIQuickMask::createStrokeFromBlurredImage(__KXImage* src, __KXImage*& out)
{
    out = nullptr;
    KX_REQUIRE(src, kKXErrNoObject);
    // Owns the new image until the effect has succeeded; a failure frees it and leaves out null.
    KXImagePtr stroke;
    KX_TRY(KXImageCreateLike(src, KXImageGetBounds(src), stroke.out()));
    const _KXRect bounds = KXImageGetBounds(src);
    KX_TRY(KXEffectsBinaryMask(src, stroke.get(), &bounds));
    out = stroke.detach();
    return kKXNoError;
}

int KXAIQuickMask::test() const
{
    KX_REQUIRE(mData, kKXErrNoObject);
    using Compress = int (*)(const unsigned char*, int, int, int, int, const __CFData*&);
    // The three compressors share one signature, so a single loop can run them all. Their records
    // go to the same unpacking function with no hint of the form, so it has to tell them apart
    // from the record itself.
    const std::pair<Compress, const char*> forms[] = {{&KXSegmentMapCreateCompressedDataLZW, "V1"},
                                                      {&KXSegmentMapCreateCompressedDataPNG, "V2"},
                                                      {&KXSegmentMapCreateCompressedDataRLE, "V3"}};
    for (const auto& [compress, name] : forms) {
        QElapsedTimer timer;
        timer.start();
        CFDataPtr record;
        KX_TRY(compress(mData->bytes(), mBounds.width, mBounds.height, mRowBytes, mColBytes, record.outRef()));
        KXLogUTF8("Compress %s: %lld ms %ld", name, qint64(timer.elapsed()), long(record->length()));
        // Started afresh so that the second figure leaves out the compression and the logging.
        timer.restart();
        CFDataPtr pixels;
        int width = 0;
        int height = 0;
        KX_TRY(KXSegmentMapCreateUncompressedData(record.get(), pixels.outRef(), width, height));
        KXLogUTF8("Uncompress %s: %lld ms", name, qint64(timer.elapsed()));
    }
    return kKXNoError;
}

int KXAIQuickMaskCreateBundlePixels(IKXCoreStackCtrlr* ctrlr, KXAIQuickMask* quickMask,
                                    const KXAIQuickMaskSelection& selection, float scale, bool paintOut,
                                    int mattingVersion, __KXProgress* progress, KXSharedPtrCpp<KXCorePixelPair>& pixels)
{
    // Emptied first, so that an empty selection or a failure can't leave the caller with pixels of
    // an earlier call.
    pixels.reset();
    if (selection.empty())
        return kKXNoError;
    KXCorePixelPair* pair = nullptr;
    // Exactly 0.5 already takes the refined path; 0.49 still gets the plain outline and needs no
    // matting model.
    if (scale < 0.5f) {
        KX_TRY(quickMask->createMaskPixels(ctrlr->origImageRectAt100(), selection, scale, paintOut, ctrlr->preferGPU(),
                                           ctrlr->maxCPUs(), progress, pair));
        pixels = KXSharedPtrCpp<KXCorePixelPair>::adopt(pair);
        return kKXNoError;
    }
    // From half size up the edge is refined, from the photo's pixels as the controller prepares them.
    if (mattingVersion < 0)
        KX_TRY(KXCoreMLImageMatting::latestVersion(mattingVersion));
    // The version is settled by now, since the photo's pixels and the refinement below must be
    // prepared for the same one.
    __KXImage* copy = nullptr;
    KX_TRY(ctrlr->refineMaskOriginalImagePixelsCopy(mattingVersion, copy));
    // Takes over the copy's reference, so that each return below releases it.
    const KXImagePtr photo = KXAdoptC(copy);
    const auto refine = KXMakeShared<KXAIQuickMaskRefine>();
    KX_TRY(
        refine->initialize(quickMask, photo.get(), KXRectFScale(ctrlr->origImageRectAt100(), scale), mattingVersion));
    refine->setSelection(selection);
    refine->setPaintOut(paintOut);
    refine->setUseGPU(ctrlr->preferGPU());
    refine->setNumThreads(ctrlr->maxCPUs());
    // Comes after the setters above, which give it the selection, the paint direction and the
    // processing limits.
    KX_TRY(refine->createRefinePixels(ctrlr->inferencePriorityBias(), progress, pair));
    pixels = KXSharedPtrCpp<KXCorePixelPair>::adopt(pair);
    return kKXNoError;
}
