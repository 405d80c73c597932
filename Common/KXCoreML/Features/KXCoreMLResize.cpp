/*
 * Resizes an image by running a model on overlapping tiles of the source and blending the results.
 * prepareBlit builds the job; blit also runs it and waits. During the run willEvaluate lays out
 * the tiles and cuts the requested regions into pieces, inputDataToTensor and outputDataFromTensor
 * move one tile per batch, and tileArrived blends a piece once the last tile over it is in. After
 * a successful run didEvaluate copies the pieces to the output. With more than one thread, a
 * background task maps the memory meanwhile; it shares the tile images under a mutex and must end
 * before the output is written.
 */
#include "Common/KXCoreML/Features/KXCoreMLResize.h"

#include "Common/KXCoreML/Features/KXCoreMLResizeOutput.h"
#include "Common/KXCoreML/Features/KXCoreMLResizeSource.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Effects/KXEffectsBlendTiles.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFNumber.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/System/KXSystemMemory.h"

#include <chrono>
#include <numbers>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

KXCoreMLResizeTile::KXCoreMLResizeTile(_KXRect rect, __KXImage* image)
    : rect(rect)
    , image(KXRetainC(image))
{
}

namespace {

constexpr CFStringRef kNoiseReduction = CFSTR("noise_reduction");

bool isNoiseReduction(CFStringRef name)
{
    return name && name->isEqualTo(*kNoiseReduction);
}

/// The weight rises with the square of the distance inside the cosine, more slowly near the edge than a plain
/// raised cosine. It depends only on a pixel's distance from the nearest edge, a whole number, and is full from the
/// feather width on, so it is worked out once for each distance up to there.
template <class Sample>
void fillBlendMask(__KXImage* mask, float featherWidth, float scale)
{
    const _KXRect bounds = KXImageGetBounds(mask);
    const int32_t x0 = bounds.x;
    const int32_t y0 = bounds.y;
    const int32_t w = bounds.width;
    const int32_t h = bounds.height;
    // With a feather of 32 and a distance of 16, t is 0.5 and its square 0.25, so the weight is (1
    // - cos(π / 4)) / 2 = 0.146, or 37 of 255. A plain raised cosine would give half there.
    const auto weightAt = [&](int32_t d) {
        const float t = std::clamp(float(d) / featherWidth, 0.0f, 1.0f);
        return Sample((1.0f - std::cos(std::numbers::pi_v<float> * (t * t))) * 0.5f * scale);
    };
    // Distances at or below 0 weigh 0, and those at or beyond the feather width weigh in full.
    const auto full = int32_t(std::min(std::ceil(double(featherWidth)), double(std::max(w, h))));
    // The extra entry holds the distance `full` itself, so the clamp to 0..full in `weight` can't
    // index past the end.
    std::vector<Sample> weights(size_t(std::max(full, 0)) + 1);
    for (int32_t d = 0; d <= full; ++d)
        weights[size_t(d)] = weightAt(d);
    const auto weight = [&](int32_t d) { return weights[size_t(std::clamp(d, 0, full))]; };
    std::vector<int32_t> columns(static_cast<size_t>(w));
    for (int32_t c = 0; c < w; ++c)
        columns[size_t(c)] = std::min(c - x0, x0 + w - c);
    KXImageAccess access(mask);
    for (int32_t r = 0; r < h; ++r) {
        Sample* row = access.WriteRow<Sample>(y0 + r, x0, w);
        const int32_t rowDistance = std::min(r - y0, y0 + h - r);
        for (int32_t c = 0; c < w; ++c)
            row[c] = weight(std::min(columns[size_t(c)], rowDistance));
    }
}

} // namespace

// `featherWidth` must be above 0, since the curve divides by it and would meet 0 / 0 at the edge.
// fillTileBlendMask and willEvaluate fill the mask evenly instead when there is no feather. The
// mask must hold 8-bit samples, as its rows are written as uint8_t.
int KXCoreMLResize::createTileBlendMask8(__KXImage* mask, float featherWidth)
{
    fillBlendMask<uint8_t>(mask, featherWidth, 255.0f);
    return kKXNoError;
}

// The same curve for 16-bit samples, with the same need for a feather above 0. Halfway into the
// feather the weight is 9597 of 65535.
int KXCoreMLResize::createTileBlendMask16(__KXImage* mask, float featherWidth)
{
    fillBlendMask<uint16_t>(mask, featherWidth, 65535.0f);
    return kKXNoError;
}

// Checks the mask and its depth, then picks the sample type that matches. Without a feather the
// mask gets full weight everywhere, so the curve is never asked to divide by 0.
int KXCoreMLResize::fillTileBlendMask(__KXImage* mask, float featherWidth)
{
    KX_REQUIRE(mask, kKXErrBadParam);
    const int depth = KXImageGetDepth(mask);
    KX_REQUIRE(depth == 8 || depth == 16, kKXErrSizeMismatch);
    if (featherWidth > 0)
        return depth == 8 ? createTileBlendMask8(mask, featherWidth) : createTileBlendMask16(mask, featherWidth);
    // Every byte 255: full weight at either depth.
    const _KXRect bounds = KXImageGetBounds(mask);
    KXImageAccess access(mask);
    for (int32_t y = bounds.y; y < bounds.bottom(); ++y) {
        if (depth == 8)
            std::memset(access.WriteRow<uint8_t>(y, bounds.x, bounds.width), 255, size_t(bounds.width));
        else
            std::fill_n(access.WriteRow<uint16_t>(y, bounds.x, bounds.width), bounds.width, uint16_t(65535));
    }
    return kKXNoError;
}

// Takes the smaller of the two ratios, so that the scaled source fits inside the destination: 100
// × 50 into 400 × 150 gives min(4, 3) = 3. Empty rectangles are refused before the division, and
// `scale` is then left as it was.
int KXCoreMLResize::computeScaleFactor(const _KXRect& src, const _KXRect& dst, double& scale)
{
    if (KXRectEmpty(src) || KXRectEmpty(dst))
        return KX_LOGGED(kKXErrBadParam);
    scale = std::min(double(dst.width) / src.width, double(dst.height) / src.height);
    return kKXNoError;
}

int KXCoreMLResize::blit(__KXImage* src, _KXRect srcRect, __KXImage* dst, _KXRect dstRect,
                         const KXCoreMLResizeParams& params, int maxThreads, __KXProgress* progress)
{
    const auto start = std::chrono::steady_clock::now();
    // prepareBlit can succeed without filling the job, when the output has nothing to update. The
    // check of valid() below is there for that case, and the call then returns success without
    // scheduling a run.
    KXCoreMLInferenceJob job;
    int status = KX_LOGGED(prepareBlit(src, srcRect, dst, dstRect, params, job));
    if (status == kKXNoError) {
        job.setMaxThreads(uint64_t(maxThreads));
        job.setProgress(progress);
        if (job.valid())
            status = KX_LOGGED(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
    }
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    KXLog("********************** ResizeAI Total: %d ms", int(elapsed));
    return status;
}

int KXCoreMLResize::blit(__KXImage* src, _KXRect srcRect, __KXImage* dst, _KXRect dstRect, int maxThreads,
                         __KXProgress* progress)
{
    return blit(src, srcRect, dst, dstRect, KXCoreMLResizeParams(), maxThreads, progress);
}

// Derives the scale from the two rectangles, overriding the one in `params`, and works on a copy
// so that the caller's parameters don't change. The job is filled only in the last steps, so a
// failure or an early return leaves it untouched.
int KXCoreMLResize::prepareBlit(__KXImage* src, _KXRect srcRect, __KXImage* dst, _KXRect dstRect,
                                const KXCoreMLResizeParams& params, KXCoreMLInferenceJob& job)
{
    double scale = 1;
    KX_TRY(computeScaleFactor(srcRect, dstRect, scale));
    KXCoreMLResizeParams scaled = params;
    scaled.setScaleFactor(scale);
    const auto source = std::make_shared<KXCoreMLResizeSource>();
    source->setPixels(src);
    const auto output = std::make_shared<KXCoreMLResizeOutput>();
    output->setPixels(dst);
    if (!output->updateParams(scaled, source->sourceBounds(), dstRect, source->pixelsID()))
        return kKXNoError;
    const auto provider = KXMakeShared<KXCoreMLResize>();
    provider->initialize(scaled, source, output, dstRect);
    std::vector<KXCoreMLProblemID> problems;
    KXString modelID;
    KX_TRY(KXCoreMLInferenceService::sharedInstance().latestModelIDForSelector(scaled.selector(), problems, modelID));
    job.setProvider(provider.get());
    job.setModelID(modelID.toCFString());
    // One tile per batch is a requirement here: the batch index is used directly as the index into
    // mTiles, and the tensor callbacks touch only element 0 of the tensor.
    job.setMaxBatchSize(1);
    return kKXNoError;
}

// Only stores the job's data; the tiles are laid out in willEvaluate. The overlap of 16 source
// pixels is a default that the model's manifest can replace. The ID of the source pixels is noted
// now and handed to finalizeJob when the job ends, whichever way it ends.
int KXCoreMLResize::initialize(const KXCoreMLResizeParams& params, const std::shared_ptr<KXCoreMLResizeSource>& source,
                               const std::shared_ptr<KXCoreMLResizeOutput>& output, const _KXRect& roi)
{
    mParams = params;
    mSource = source;
    mOutput = output;
    mROI = roi;
    mTileOverlap = 16;
    mSourcePixelsID = source ? source->pixelsID() : 0;
    return kKXNoError;
}

// Values that the manifest lacks stay as they are, so a model without a manifest runs on the
// defaults. It must run before the tile layout, which reads mTileOverlap.
int KXCoreMLResize::loadConfig(CFDictionaryRef manifest)
{
    if (!manifest)
        return kKXNoError;
    if (const CFDictionaryRef pre = manifest->get<CFDictionaryRef>(CFSTR("preprocessing"))) {
        KXUtilsCFDictionaryGetValueKXVec4FIfPresent(pre, CFSTR("image_mean"), mInputMean);
        KXUtilsCFDictionaryGetValueKXVec4FIfPresent(pre, CFSTR("image_std"), mInputStd);
        KXUtilsCFDictionaryGetValueIntIfPresent(pre, CFSTR("tile_overlap"), mTileOverlap);
    }
    if (const CFDictionaryRef post = manifest->get<CFDictionaryRef>(CFSTR("postprocessing"))) {
        KXUtilsCFDictionaryGetValueKXVec4FIfPresent(post, CFSTR("image_mean"), mOutputMean);
        KXUtilsCFDictionaryGetValueKXVec4FIfPresent(post, CFSTR("image_std"), mOutputStd);
    }
    return kKXNoError;
}

// Takes the first input other than the noise settings as the image. Columns become the width and
// rows the height.
int KXCoreMLResize::findInputImageSize(KXCoreMLModel* model, _KXSize& size)
{
    for (uint64_t i = 0; i < model->inputCount(); ++i) {
        const KXCoreMLValueInfo& info = model->inputInfoAtIndex(i);
        if (isNoiseReduction(info.name()))
            continue;
        const KXCoreMLShape& shape = info.shape();
        const int64_t rows = shape.rows();
        const int64_t cols = shape.cols();
        // A free dimension would give tiles of no size and a step of 0.
        KX_REQUIRE(rows >= 1 && cols >= 1, kKXErrNotFound);
        size = {int32_t(cols), int32_t(rows)};
        return kKXNoError;
    }
    return KX_LOGGED(kKXErrNotFound);
}

int KXCoreMLResize::willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress*)
{
    KX_REQUIRE(mSource, kKXErrNoObject);
    KX_REQUIRE(mOutput, kKXErrNoObject);
    KX_TRY(mOutput->setupFromSourceImageCopy(mParams, mSource, mROI, mJobROIs, mOutputPixels));
    loadConfig(model->manifest());
    _KXSize input;
    KX_TRY(findInputImageSize(model, input));
    // Capped at a quarter of the input's sides, so that the step, which is the side less two
    // overlaps, is at least half a side and never 0. An input of 512 with an overlap of 16 steps
    // by 480.
    const int overlap
        = std::min({int(int64_t(mParams.tileOverlapFactor()) * mTileOverlap), input.width / 4, input.height / 4});
    // From here on the member holds the overlap in use, not the manifest's value; the blend mask's
    // feather is computed from it below.
    mTileOverlap = overlap;
    const int stepW = input.width - 2 * overlap;
    const int stepH = input.height - 2 * overlap;
    const _KXRect bounds = mSource->sourceBounds();
    // First and last grid cells that the source reaches. From origin 0 with a step of 480, a
    // length of 1000 ends in cell 2, and a length of 960 in cell 1, because an exact multiple must
    // not add an empty column.
    const auto first = [](int origin, int step) { return std::max(0, int(std::floor(double(origin) / step))); };
    const auto last = [](int origin, int length, int step) {
        return std::max(0, int(std::ceil(double(origin + length) / step)) - 1);
    };
    const int firstCol = first(bounds.x, stepW);
    const int lastCol = last(bounds.x, bounds.width, stepW);
    const int firstRow = first(bounds.y, stepH);
    const int lastRow = last(bounds.y, bounds.height, stepH);
    int largestW = 0;
    int largestH = 0;
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int c = firstCol; c <= lastCol; ++c) {
            // The grid cell grown by the overlap on all sides, so that tiles at the source's edge
            // reach past it. With a step of 480 and an overlap of 16, column 1 starts at 464 and
            // is 512 wide; at scale 2 its output starts at 928 and is 1024 wide.
            const _KXRect inputRect = KXRectOutset({c * stepW, r * stepH, stepW, stepH}, overlap);
            const _KXRect outputRect = KXRectScaleD(inputRect, mParams.scaleFactor());
            const bool needed = std::any_of(mJobROIs.begin(), mJobROIs.end(), [&](const _KXRect& roi) {
                return !KXRectEmpty(KXRectIntersect(roi, outputRect));
            });
            if (!needed)
                continue;
            // Tile images take the output's pixel format, which lets placeRegion copy their rows
            // byte for byte.
            KX_TRY(KXImageGetCreateParams(mOutputPixels.get(), &mTileCreate));
            KXCoreMLResizeTile tile;
            tile.rect = inputRect;
            // mTiles and mTileBounds grow together and share their index, which is also the batch
            // index. The image stays null until makeTileImage is called.
            mTiles.push_back(std::move(tile));
            mTileBounds.push_back(outputRect);
            largestW = std::max(largestW, outputRect.width);
            largestH = std::max(largestH, outputRect.height);
        }
    }
    if (mTiles.empty())
        return kKXNoError;
    mTileArrived.assign(mTiles.size(), false);
    // The tile lists must be complete by now: the pieces refer to tiles by index, and the mapping
    // task started next walks mTiles from another thread, so the vector must not grow any more.
    cutJobRegions();
    // A job given one thread keeps to it.
    if (params.maxThreads() > 1)
        startMappingOutput();
    KXImageCreateParams create = mTileCreate;
    // One mask serves all tiles, so it is as large as the widest and the tallest of them; rounding
    // in the scaling can make tiles differ in size.
    create.bounds = {0, 0, largestW, largestH};
    create.planes = 1;
    create.colorSpace = kKXColorSpaceTypeGray;
    create.transparency = 0;
    KXImagePtr mask;
    KX_TRY(KXImageCreateWithParams3(create, mask.out()));
    // The overlap in output pixels. Neighbouring tiles share twice the overlap, so 16 source
    // pixels at scale 2 give a feather of 32 within a shared strip of 64.
    const float feather = float(mTileOverlap * mParams.scaleFactor());
    if (feather <= 0)
        KX_TRY(KXImageFill(mask.get(), 255));
    else if (create.depth == 8)
        KX_TRY(createTileBlendMask8(mask.get(), feather));
    else if (create.depth == 16)
        KX_TRY(createTileBlendMask16(mask.get(), feather));
    else
        return KX_LOGGED(kKXErrSizeMismatch);
    mBlendMask = mask;
    return kKXNoError;
}

// Cuts each region along the edges of the tiles that touch it, so that one fixed set of tiles
// covers the whole of a piece. Tiles spanning -16..496 and 464..976 cut a region of 0..976 into
// 0..464 from the first tile, 464..496 from both and 496..976 from the second. A piece can then be
// finished as soon as its own tiles are in.
void KXCoreMLResize::cutJobRegions()
{
    mRegionPieces.assign(mJobROIs.size(), {});
    mTilePieces.assign(mTiles.size(), {});
    const _KXRect imageBounds = KXImageGetBounds(mOutputPixels.get());
    const auto edgeIndex = [](const std::vector<int32_t>& edges, int32_t at) {
        return size_t(std::lower_bound(edges.begin(), edges.end(), at) - edges.begin());
    };
    for (size_t r = 0; r < mJobROIs.size(); ++r) {
        // Clipped to the output image, so that no piece makes placeRegion write outside it.
        const _KXRect region = KXRectIntersect(mJobROIs[r], imageBounds);
        if (KXRectEmpty(region))
            continue;
        std::vector<int32_t> xs {region.x, region.right()};
        std::vector<int32_t> ys {region.y, region.bottom()};
        for (const _KXRect& bounds : mTileBounds) {
            const _KXRect over = KXRectIntersect(bounds, region);
            if (KXRectEmpty(over))
                continue;
            xs.insert(xs.end(), {over.x, over.right()});
            ys.insert(ys.end(), {over.y, over.bottom()});
        }
        for (std::vector<int32_t>* edges : {&xs, &ys}) {
            std::sort(edges->begin(), edges->end());
            // Tiles in one row or column repeat the same edges. Without removing duplicates there
            // would be cells of no width or height.
            edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
        }
        const size_t columns = xs.size() - 1;
        std::vector<std::vector<size_t>> covering(columns * (ys.size() - 1));
        for (size_t t = 0; t < mTileBounds.size(); ++t) {
            const _KXRect over = KXRectIntersect(mTileBounds[t], region);
            if (KXRectEmpty(over))
                continue;
            // The tile's edges were put into the lists above, so the lookup finds them exactly,
            // and the tile covers whole cells.
            for (size_t j = edgeIndex(ys, over.y); j < edgeIndex(ys, over.bottom()); ++j) {
                for (size_t i = edgeIndex(xs, over.x); i < edgeIndex(xs, over.right()); ++i)
                    covering[j * columns + i].push_back(t);
            }
        }
        for (size_t cell = 0; cell < covering.size(); ++cell) {
            std::vector<size_t>& tiles = covering[cell];
            if (tiles.empty())
                continue;
            const size_t i = cell % columns;
            const size_t j = cell / columns;
            // The piece's index is the current size of mPieces, so it must be noted before the
            // push below.
            for (const size_t t : tiles)
                mTilePieces[t].push_back(mPieces.size());
            mRegionPieces[r].push_back(mPieces.size());
            BlendPiece piece;
            piece.rect = {xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]};
            // Counted before the list is moved into the piece, which would leave nothing to count.
            piece.waiting = tiles.size();
            piece.tiles = std::move(tiles);
            mPieces.push_back(std::move(piece));
        }
    }
}

int KXCoreMLResize::makeTileImage(size_t tile)
{
    // The mapping task and the thread that receives results can both ask for the same tile.
    // Whoever comes first makes the image and the other finds it; once set, it isn't replaced, so
    // pointers to it stay good while mTiles lives.
    std::lock_guard lock(mTileImagesMutex);
    if (mTiles[tile].image)
        return kKXNoError;
    KXImageCreateParams create = mTileCreate;
    create.bounds = mTileBounds[tile];
    KXImagePtr image;
    KX_TRY(KXImageCreateWithParams3(create, image.out()));
    mTiles[tile].image = std::move(image);
    return kKXNoError;
}

// Counts the tile off in the pieces it covers and blends those that were waiting for it alone. A
// tile may be reported twice, as didEvaluate goes through them all again; the flag keeps the
// second report from lowering the counts once more.
int KXCoreMLResize::tileArrived(size_t tile)
{
    if (mTileArrived[tile])
        return kKXNoError;
    KX_TRY(makeTileImage(tile));
    mTileArrived[tile] = true;
    std::vector<__KXImage*> images;
    for (const size_t p : mTilePieces[tile]) {
        BlendPiece& piece = mPieces[p];
        // The count must drop for every piece, so it comes first in the condition. A piece under
        // four tiles is blended at the fourth arrival, while a piece under one tile needs no
        // blend, as placeRegion copies it from the tile itself.
        if (--piece.waiting > 0 || piece.tiles.size() < 2)
            continue;
        KXImageCreateParams create = mTileCreate;
        create.bounds = piece.rect;
        KX_TRY(KXImageCreateWithParams3(create, piece.blended.out()));
        images.clear();
        // In the order of the tile indices, whatever order the tiles arrived in.
        for (const size_t t : piece.tiles)
            images.push_back(mTiles[t].image);
        // One thread: the model's run has the others.
        KX_TRY(KXEffectsBlendTiles(images.data(), int64_t(images.size()), mBlendMask.get(), piece.rect, 1,
                                   piece.blended.get()));
    }
    return kKXNoError;
}

// Copies a region's finished pieces to the output, with the rows split among threads. All pieces
// must be complete, which didEvaluate ensures by first passing every tile to tileArrived.
int KXCoreMLResize::placeRegion(size_t region, int maxThreads)
{
    __KXImage* destination = mOutputPixels.get();
    KX_REQUIRE(destination, kKXErrBadParam);
    const int depth = destination->depth();
    KX_REQUIRE(depth == 8 || depth == 16, kKXErrSizeMismatch);
    const _KXRect rect = KXRectIntersect(mJobROIs[region], destination->bounds());
    if (KXRectEmpty(rect) || mTiles.empty())
        return kKXNoError;
    const std::vector<size_t>& pieces = mRegionPieces[region];
    const auto colBytes = size_t(destination->colBytes());
    // A pixel that no tile covers keeps its value, as in the blend.
    const auto place = [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            for (const size_t p : pieces) {
                const BlendPiece& piece = mPieces[p];
                if (y < piece.rect.y || y >= piece.rect.bottom())
                    continue;
                const __KXImage* from
                    = piece.tiles.size() == 1 ? mTiles[piece.tiles.front()].image.get() : piece.blended.get();
                // Tile and blended images have their bounds in output coordinates, so the same x
                // and y address both sides.
                std::memcpy(destination->pixel<uint8_t>(piece.rect.x, y), from->pixel<uint8_t>(piece.rect.x, y),
                            size_t(piece.rect.width) * colBytes);
            }
        }
    };
    // No more threads than the region has blocks of 16 rows: a height of 100 allows 6, whose bands
    // are 0..16, 16..33 and so on to 83..100. Each band starts where the last ended, so no two
    // threads write the same row.
    const int threads = std::clamp(maxThreads, 1, std::max(1, rect.height / 16));
    std::vector<std::jthread> workers;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(place, rect.y + rect.height * t / threads, rect.y + rect.height * (t + 1) / threads);
    // The calling thread takes the first band. The workers join when the vector goes out of scope,
    // so the copy is complete on return.
    place(rect.y, rect.y + rect.height / threads);
    return kKXNoError;
}

void KXCoreMLResize::startMappingOutput()
{
    std::vector<std::pair<uint8_t*, size_t>> spans;
    __KXImage* pixels = mOutputPixels.get();
    for (const _KXRect& roi : mJobROIs) {
        const _KXRect rect = KXRectIntersect(roi, KXImageGetBounds(pixels));
        if (KXRectEmpty(rect))
            continue;
        // From the region's first byte to its last, including the bytes beside the region in the
        // rows between.
        uint8_t* first = pixels->pixel<uint8_t>(rect.x, rect.y);
        const uint8_t* last = pixels->pixel<uint8_t>(rect.right() - 1, rect.bottom() - 1) + pixels->colBytes();
        spans.emplace_back(first, size_t(last - first));
    }
    if (spans.empty() && mTiles.empty())
        return;
    // Tile images come before the output because results need them during the run, whereas
    // placeRegion writes the output at the end. The task uses this object and raw pointers into
    // the output's pixels, so finishMappingOutput must wait for it before the output is finalized.
    mMapping = std::async(std::launch::async, [this, spans = std::move(spans)] {
        // A tile whose image can't be made here is made, or its failure met, where its result arrives.
        for (size_t t = 0; t < mTiles.size() && !mStopMapping.load(std::memory_order_relaxed); ++t) {
            __KXImage* image = nullptr;
            if (makeTileImage(t) == kKXNoError) {
                std::lock_guard lock(mTileImagesMutex);
                image = mTiles[t].image.get();
            }
            if (image)
                KXSystemMapForWriting(image->data(), image->byteCount());
        }
        // In pieces, so that a job that ends without a blend need not wait for the rest.
        constexpr size_t kPiece = size_t(16) << 20;
        for (const auto& [first, size] : spans) {
            for (size_t offset = 0; offset < size && !mStopMapping.load(std::memory_order_relaxed); offset += kPiece)
                KXSystemMapForWriting(first + offset, std::min(kPiece, size - offset));
        }
    });
}

// With `stop` the task leaves at its next check, after at most one tile or one 16 MiB piece;
// otherwise it runs to its end. Both ways this waits. Nothing happens if no task was started, and
// a second call is harmless because wait() leaves the future valid.
void KXCoreMLResize::finishMappingOutput(bool stop)
{
    if (!mMapping.valid())
        return;
    mStopMapping = stop;
    mMapping.wait();
}

int KXCoreMLResize::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef name, int64_t batch,
                                      KXCoreMLTensor& tensor)
{
    if (isNoiseReduction(name)) {
        // The model's declared shape is trusted no further than its type and its count of elements.
        KX_REQUIRE(tensor.dtype() == kKXCoreMLTensorFloat32 && tensor.byteCount() >= 3 * sizeof(float)
                       && tensor.data<float>(),
                   kKXErrBadFormat);
        float* values = tensor.data<float>();
        // One strength for luma, then the colour strength twice, once for each of the two
        // remaining values.
        values[0] = mParams.noiseLuma();
        values[1] = mParams.noiseColor();
        values[2] = mParams.noiseColor();
        return kKXNoError;
    }
    // Held for the length of the copy, so that the pixels outlive it.
    const KXImagePtr pixels = mSource->pixels();
    KXCoreMLTensor slice = tensor[0];
    return KX_LOGGED(slice.copyFromImageROI(pixels.get(), mTiles[size_t(batch)].rect, mInputMean, mInputStd));
}

// Writes the model's result into the tile's image. If the model's own scale differs from the
// requested one, the result first goes to a work image: a 512 tile returned as 2048 has a ratio of
// 4, and at a requested scale of 2 it is then resampled to 1024.
int KXCoreMLResize::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batch,
                                         const KXCoreMLTensor& tensor)
{
    const KXCoreMLShape shape = tensor.shape();
    KXCoreMLResizeTile& tile = mTiles[size_t(batch)];
    KX_TRY(makeTileImage(size_t(batch)));
    const int64_t rows = shape.rows();
    const int64_t cols = shape.cols();
    const double ratio = double(cols) / tile.rect.width;
    KXImagePtr work;
    __KXImage* target = tile.image;
    if (rows != KXImageGetHeight(tile.image) || cols != KXImageGetWidth(tile.image)) {
        KXImageCreateParams create;
        KX_TRY(KXImageGetCreateParams(tile.image, &create));
        // Uses the model's ratio, not the requested scale, so that the work image matches the
        // tensor's size.
        create.bounds = KXRectScaleD(tile.rect, ratio);
        KX_TRY(KXImageCreateWithParams3(create, work.out()));
        target = work.get();
    }
    if (KXImageGetTransparency(target)) {
        const KXImagePtr pixels = mSource->pixels();
        const _KXRect inside = KXRectIntersect(tile.rect, mSource->sourceBounds());
        // The source must go in before the tensor is copied, or it would overwrite the model's
        // result. The tile is clipped to the source, since tiles at the edge reach past it.
        KX_TRY(KXImageBlit(pixels.get(), inside, target, KXRectScaleD(inside, ratio), kKXBlitModeDefault));
    }
    KX_TRY(tensor[0].copyToImageROI(target, KXImageGetBounds(target), 0, mOutputMean, mOutputStd));
    if (work)
        KX_TRY(KXImageBlit(work.get(), KXImageGetBounds(work.get()), tile.image, KXImageGetBounds(tile.image),
                           kKXBlitModeDefault));
    return kKXNoError;
}

int KXCoreMLResize::outputBatchTensors(const KXCoreMLEvaluateParams& params, const KXCoreMLFeatureValue* values,
                                       uint64_t count, int64_t batch)
{
    // The tile counts as arrived only after the base class has delivered the batch without error,
    // because tileArrived may blend its pixels at once.
    KX_TRY(KXCoreMLFeatureProvider::outputBatchTensors(params, values, count, batch));
    return KX_LOGGED(tileArrived(size_t(batch)));
}

int KXCoreMLResize::didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel*, int status, __KXProgress*)
{
    // Must come before placeRegion, as the task works on the same output memory. After a failure
    // nothing will be placed, so the task is told to stop early.
    finishMappingOutput(status != kKXNoError);
    // The pieces were blended as their tiles arrived; the output receives them only now that every tile has.
    if (status == kKXNoError) {
        // A tile that received no output counts as made, blank.
        for (size_t t = 0; t < mTiles.size() && status == kKXNoError; ++t)
            status = KX_LOGGED(tileArrived(t));
        for (size_t r = 0; r < mJobROIs.size() && status == kKXNoError; ++r)
            status = KX_LOGGED(placeRegion(r, int(params.maxThreads())));
    }
    // The output is finalized after failures too, with the first error met, and its answer becomes
    // the job's status.
    return mOutput ? mOutput->finalizeJob(mParams, mROI, mJobROIs, mSourcePixelsID, status) : status;
}

void KXCoreMLResize::didDropJob(const KXCoreMLEvaluateParams&, int status)
{
    // There is no result to place, so the task is stopped, and waited for before the output is
    // finalized with the status given.
    finishMappingOutput(true);
    if (mOutput)
        mOutput->finalizeJob(mParams, mROI, mJobROIs, mSourcePixelsID, status);
}
