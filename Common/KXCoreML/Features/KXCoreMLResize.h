#pragma once

#include "Common/KXCoreML/Features/KXCoreMLResizeParams.h"
#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

class KXCoreMLResizeOutput;
class KXCoreMLResizeSource;

/// One tile of an enlargement: its grid cell grown by the tile overlap on every side, and its image, of which the
/// record holds one reference. The image is made when the model's result for the tile arrives. Moving a record hands
/// the reference over.
struct KXCoreMLResizeTile {
    _KXRect rect {};
    KXImagePtr image;

    KXCoreMLResizeTile() = default;
    KXCoreMLResizeTile(_KXRect rect, __KXImage* image);
    KXCoreMLResizeTile(KXCoreMLResizeTile&& other) noexcept = default;
    KXCoreMLResizeTile& operator=(KXCoreMLResizeTile&& other) noexcept = default;
    KXCoreMLResizeTile(const KXCoreMLResizeTile&) = delete;
    KXCoreMLResizeTile& operator=(const KXCoreMLResizeTile&) = delete;
};

/// Enlarges an image with a super-resolution model (with a denoise stage in the same model when the parameters ask for
/// one): the source is cut into overlapping tiles of the model's input size, each tile runs once, is resampled to the
/// requested scale when the model's own differs, and the tiles are blended into the output with one feathered mask,
/// region by region. The feature provider of one job: the inference worker calls it, one tile at a time. With more
/// than one thread, the tiles' inputs are asked for on one thread while the results of earlier ones arrive on another:
/// the first reads only the tiles' rectangles, and everything else belongs to the second.
class KXCoreMLResize : public KXCoreMLFeatureProvider {
public:
    KXCoreMLResize() = default;

    /// Resizes the whole of `src` by the smaller ratio of the two rectangles' sides and fills `dstRect` of `dst` (in
    /// the coordinates of the source bounds times the scale). Blocks until the job ends.
    static int blit(__KXImage* src, _KXRect srcRect, __KXImage* dst, _KXRect dstRect,
                    const KXCoreMLResizeParams& params, int maxThreads, __KXProgress* progress);
    static int blit(__KXImage* src, _KXRect srcRect, __KXImage* dst, _KXRect dstRect, int maxThreads,
                    __KXProgress* progress);
    /// Fills `job` without running it; with nothing to fill, the job is left without provider and model.
    static int prepareBlit(__KXImage* src, _KXRect srcRect, __KXImage* dst, _KXRect dstRect,
                           const KXCoreMLResizeParams& params, KXCoreMLInferenceJob& job);

    /// For a caller that builds the job itself, with a source and an output that it keeps across jobs.
    int initialize(const KXCoreMLResizeParams& params, const std::shared_ptr<KXCoreMLResizeSource>& source,
                   const std::shared_ptr<KXCoreMLResizeOutput>& output, const _KXRect& roi);

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override { return int64_t(mTiles.size()); }
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batch,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batch,
                             const KXCoreMLTensor& tensor) override;
    /// Writes every output of the tile, then blends each piece of the job regions whose tiles have all arrived.
    int outputBatchTensors(const KXCoreMLEvaluateParams& params, const KXCoreMLFeatureValue* values, uint64_t count,
                           int64_t batch) override;
    int didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, int status,
                    __KXProgress* progress) override;
    void didDropJob(const KXCoreMLEvaluateParams& params, int status) override;

    /// The overlap in source pixels: the model's, then the effective one once the job has tiled.
    int tileOverlap() const { return mTileOverlap; }
    const std::vector<KXCoreMLResizeTile>& tiles() const { return mTiles; }

    /// The blend mask of the largest tile: built by the builder of its depth, 8 or 16, for a feather width above 0,
    /// else filled with 255. Other depths give kKXErrSizeMismatch.
    static int fillTileBlendMask(__KXImage* mask, float featherWidth);

private:
    friend class KXCoreMLResizeTest;

    /// Reads the normalisations and the overlap that the manifest gives; always succeeds.
    int loadConfig(CFDictionaryRef manifest);
    /// The rows and columns of the first input that isn't "noise_reduction"; kKXErrNotFound without one, or when the
    /// model leaves them free, since tiles need a fixed size.
    int findInputImageSize(KXCoreMLModel* model, _KXSize& size);
    /// The smaller of the two sides' ratios; kKXErrBadParam for an empty rectangle.
    static int computeScaleFactor(const _KXRect& src, const _KXRect& dst, double& scale);

    /// Fill every pixel of a single-channel mask with its blend weight. The caller checks the depth and that the
    /// feather width is above 0.
    static int createTileBlendMask8(__KXImage* mask, float featherWidth);
    static int createTileBlendMask16(__KXImage* mask, float featherWidth);
    /// A part of a job region cut at every edge of the tiles over the region, so that each tile either covers it whole
    /// or misses it. Where two tiles or more cover it, its blend is made as soon as the last of them has arrived, while
    /// the model runs on; the output receives it, as a lone tile's part its pixels, only when the job succeeds.
    struct BlendPiece {
        _KXRect rect {};
        /// The tiles over the piece, in tile order, which is the order of the blend's sums.
        std::vector<size_t> tiles;
        size_t waiting = 0;
        KXImagePtr blended;
    };
    /// Cuts the job regions, clipped to the output image, into pieces, once the tiles are known.
    void cutJobRegions();
    /// The tile's image, made with the output image's create parameters over the tile's output rectangle, unless it
    /// is made already: by the thread that receives the tile's result or by the one that maps the memory, whichever
    /// comes first.
    int makeTileImage(size_t tile);
    /// Counts the tile as arrived and blends each of its pieces that waits for no other tile.
    int tileArrived(size_t tile);
    /// Writes region `region` of the job into the output image, from the pieces, on up to `maxThreads` threads. The
    /// checks and codes are those of the tile blend, which the pieces were made by.
    int placeRegion(size_t region, int maxThreads);
    /// Makes the tiles' images in the order in which their results arrive and maps their memory, then the output's
    /// rows that the blend will write, on a thread of its own while the model runs, so that neither the thread that
    /// receives the tiles nor the blend waits for the system to clear and map a new image page by page. No pixel of the
    /// output changes.
    void startMappingOutput();
    /// Ends that, at once where `stop`: before the blend, or when there will be none.
    void finishMappingOutput(bool stop);

    int mTileOverlap = 16;
    _KXVec4F mInputMean {0, 0, 0, 0};
    _KXVec4F mInputStd {1, 1, 1, 1};
    _KXVec4F mOutputMean {0, 0, 0, 0};
    _KXVec4F mOutputStd {1, 1, 1, 1};
    _KXRect mROI {};
    std::vector<_KXRect> mJobROIs;
    std::vector<KXCoreMLResizeTile> mTiles;
    /// Guards the making of the tiles' images, which the mapping thread and the thread that receives the results share.
    std::mutex mTileImagesMutex;
    /// The output image's create parameters, and each tile's output rectangle, for the images made as tiles arrive.
    KXImageCreateParams mTileCreate {};
    std::vector<_KXRect> mTileBounds;
    std::vector<bool> mTileArrived;
    std::vector<BlendPiece> mPieces;
    /// For each job region, its pieces that some tile covers; for each tile, the pieces that it covers.
    std::vector<std::vector<size_t>> mRegionPieces;
    std::vector<std::vector<size_t>> mTilePieces;
    KXImagePtr mBlendMask;
    KXCoreMLResizeParams mParams;
    std::shared_ptr<KXCoreMLResizeSource> mSource;
    std::shared_ptr<KXCoreMLResizeOutput> mOutput;
    KXImagePtr mOutputPixels;
    uint64_t mSourcePixelsID = 0;
    // Declared after the output's pixels, which the mapping reads, so that it ends before they are released.
    std::atomic<bool> mStopMapping = false;
    std::future<void> mMapping;
};
