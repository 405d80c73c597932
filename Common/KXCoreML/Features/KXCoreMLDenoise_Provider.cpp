/*
 * Sets up a denoising job as a grid of tiles and follows it from start to finish. tilesInRect
 * chooses the tiles, initialize stores them with the model's tile size, overlap and detail weight,
 * and willEvaluate prepares the source and obtains the output image. The end is reported through
 * finishJob, from didEvaluate or didDropJob. Tiles are (row, column) pairs in units of the tile
 * size, so the list and the stored size must come from the same model choice. Two atomic flags are
 * shared by the whole process and hold the configuration state.
 */
#include "Common/KXCoreML/Features/KXCoreMLDenoise.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreML/Features/KXCoreMLDenoiseOutput.h"
#include "Common/KXCoreML/Features/KXCoreMLDenoiseSource.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProgress.h"

#include <atomic>
#include <cmath>

namespace {

const QString kConfigBundle = QStringLiteral("denoise_ai");
std::atomic<bool> sDumpOutput = false;
std::atomic<bool> sConfigRegistered = false;

} // namespace

KXCoreMLDenoise::~KXCoreMLDenoise() = default;

// Holds its own reference, so the caller may drop the source afterwards.
void KXCoreMLDenoise::setSource(KXCoreMLDenoiseSource* source)
{
    mSource = KXRetain(source);
}

void KXCoreMLDenoise::setOutput(KXCoreMLDenoiseOutput* output)
{
    mOutput = KXRetain(output);
}

void KXCoreMLDenoise::setOutputImage(__KXImage* image)
{
    mOutputImage = KXRetainC(image);
}

// Lists, row by row, the grid tiles that cover the part of rect inside the source. The list is
// cleared first, so no tiles of an earlier call remain when this one fails.
int KXCoreMLDenoise::tilesInRect(const std::vector<KXCoreMLDenoiseMethod>& methods, const KXCoreMLDenoiseSource* source,
                                 const KXCoreMLDenoiseParams& params, const _KXRectF& rect,
                                 std::vector<KXCoreMLDenoiseTile>& tiles)
{
    tiles.clear();
    KX_REQUIRE(source, kKXErrBadParam);
    ModelInfo info;
    KX_TRY(modelInfoFor(methods, params.denoiseID, params.deblurID, source->pattern(), info));
    const float size = float(info.tileSize);
    _KXRectF area = KXRectFIntersect(KXRectToKXRectF(source->bounds()), rect);
    // Tiles are written moved by the mosaic's phase, so they are chosen where they will be written.
    area.x -= float(source->patternOffsetX());
    // With tiles of 512, a photo 1024 wide at x = 0 and an offset of -1, the area runs from 1 to
    // 1025 and takes columns 0 to 2. Without the shift column 2 would be missing, and with it the
    // photo's last pixel column.
    area.y -= float(source->patternOffsetY());
    // The first tile is rounded down and the last one up, less one, because the area's end is
    // exclusive. With tiles of 512, an area from 600 to 1100 takes columns 1 and 2, while one that
    // ends at 1024 stops at column 1.
    const auto first = [&](float origin) { return std::max<int64_t>(0, int64_t(std::floor(origin / size))); };
    const auto last = [&](float origin, float length) {
        return std::max<int64_t>(0, int64_t(std::ceil((origin + length) / size)) - 1);
    };
    const int64_t c0 = first(area.x);
    const int64_t r0 = first(area.y);
    const int64_t c1 = last(area.x, area.width);
    const int64_t r1 = last(area.y, area.height);
    for (int64_t r = r0; r <= r1; ++r)
        for (int64_t c = c0; c <= c1; ++c)
            tiles.emplace_back(r, c);
    return kKXNoError;
}

// Looks the model up by the same keys as tilesInRect, and does so before any member is changed.
// The output may be null here, but willEvaluate requires one unless it has been set by then.
int KXCoreMLDenoise::initialize(const std::vector<KXCoreMLDenoiseMethod>& methods, KXCoreMLDenoiseSource* source,
                                const KXCoreMLDenoiseParams& params, const std::vector<KXCoreMLDenoiseTile>& tiles,
                                KXCoreMLDenoiseOutput* output, KXString& modelID)
{
    KX_REQUIRE(source, kKXErrBadParam);
    ModelInfo info;
    KX_TRY(modelInfoFor(methods, params.denoiseID, params.deblurID, source->pattern(), info));
    mSource = KXRetain(source);
    mOutput = KXRetain(output);
    mParams = params;
    mTiles = tiles;
    mTileSize = info.tileSize;
    mOverlap = info.overlap;
    mDetailWeight = info.detailWeight;
    modelID = info.modelID;
    return kKXNoError;
}

// The tile with its margin on each side, before the pattern offset is added. With tiles of 512 and
// an overlap of 32, tile (1, 0) gives x = -32, y = 480 and a side of 576. An index outside the
// list gives an empty rectangle.
_KXRect KXCoreMLDenoise::inputRectForTile(int64_t index) const
{
    if (index < 0 || index >= int64_t(mTiles.size()))
        return {};
    const auto [r, c] = mTiles[size_t(index)];
    const int32_t side = int32_t(mTileSize + 2 * mOverlap);
    return {int32_t(c * mTileSize - mOverlap), int32_t(r * mTileSize - mOverlap), side, side};
}

// The tile without its margin, cut to the source's bounds. It stays in grid coordinates: the
// pattern offset that outputRect adds is not applied here.
_KXRect KXCoreMLDenoise::outputRectForTile(int64_t index) const
{
    if (index < 0 || index >= int64_t(mTiles.size()) || !mSource)
        return {};
    const auto [r, c] = mTiles[size_t(index)];
    const _KXRect tile {int32_t(c * mTileSize), int32_t(r * mTileSize), int32_t(mTileSize), int32_t(mTileSize)};
    return KXRectIntersect(tile, mSource->bounds());
}

// The source is prepared before the output object is asked for an image based on it. mOutputImage
// is replaced only once that has succeeded. A cancel during either step is returned without being
// logged.
int KXCoreMLDenoise::willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel*, __KXProgress* progress)
{
    KX_REQUIRE(mSource, kKXErrNoObject);
    if (const int status = mSource->prepare(params.maxThreads(), progress); status != kKXNoError)
        return status == kKXErrCancelled ? status : KXLogEvent(status, __FILE_NAME__, __LINE__);
    KX_REQUIRE(mOutput, kKXErrNoObject);
    KXSharedPtrC<__KXImage> image;
    if (const int status = mOutput->outputImageCopy(mSource, image); status != kKXNoError)
        return status == kKXErrCancelled ? status : KXLogEvent(status, __FILE_NAME__, __LINE__);
    mOutputImage = image;
    return kKXNoError;
}

// Reports to the output whether the job succeeded or failed, and hands the status back unchanged.
int KXCoreMLDenoise::didEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel*, int status, __KXProgress*)
{
    if (mOutput)
        mOutput->finishJob(mParams, mTiles, status);
    return status;
}

void KXCoreMLDenoise::didDropJob(const KXCoreMLEvaluateParams&, int status)
{
    if (mOutput)
        mOutput->finishJob(mParams, mTiles, status);
}

// Leaves the shape as it was passed in and reports success.
int KXCoreMLDenoise::shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLShape&)
{
    return kKXNoError;
}

// Copies the state of the job's progress object to the one stored in the provider, then runs that
// one and returns its answer. The context is cast without a check, so it must be null or point to
// a KXCoreMLDenoise.
int KXCoreMLDenoise::forwardProgress(__KXProgress* progress, KXProgressCmdType command)
{
    // A progress object that carries no provider forwards to nothing, as one whose provider has no progress.
    const auto* provider = static_cast<const KXCoreMLDenoise*>(KXProgressGetContext(progress));
    __KXProgress* forward = provider ? provider->mForwardProgress.get() : nullptr;
    KXProgressSetTitle(forward, KXProgressGetTitle(progress));
    KXProgressSetStageName(forward, KXProgressGetStageName(progress));
    KXProgressSetStages(forward, KXProgressGetStages(progress));
    KXProgressSetStage(forward, KXProgressGetStage(progress));
    KXProgressSetStageCount(forward, KXProgressGetStageCount(progress));
    KXProgressSetStageValue(forward, KXProgressGetStageValue(progress));
    // A cancel travels one way: the job's own flag never clears a cancel that the adjustment asked for.
    if (KXProgressGetCancel(progress))
        KXProgressSetCancel(forward, true);
    return KXProgressDoProgress(forward, command);
}

void KXCoreMLDenoise::registerModel(IKXHostConfig*)
{
    KXConfig* config = KXConfig::sharedInstance();
    loadConfig(config);
    // exchange returns the old value, so only one caller registers the callback, even when several
    // arrive at once. The config is tested first, so a call without one leaves the flag clear for
    // a later call.
    if (config && !sConfigRegistered.exchange(true))
        KX_LOGGED(config->registerCallback(kConfigBundle, &KXCoreMLDenoise::loadConfig));
}

// Runs at registration and again as the config's callback. If the value can't be read, the flag
// keeps its last state.
void KXCoreMLDenoise::loadConfig(KXConfig* config)
{
    bool flag = false;
    if (config && config->valueBool(kConfigBundle, QStringLiteral("dump_output"), flag) == kKXNoError)
        sDumpOutput = flag;
}

bool KXCoreMLDenoise::dumpOutput()
{
    return sDumpOutput;
}
