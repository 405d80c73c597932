/*
 * Splits large drawings into tiles that respect the GPU's texture size and memory budget.
 * drawInTiles finishes one tile after another in a single call. The composite route works in
 * stages: startComposite collects the tiles that the atlas already has and queues the missing
 * parts, advanceComposite renders the queue in small steps, and drawComposite draws everything
 * collected. mPendingTiles holds what is still to be rendered and mCompositeTiles what is ready,
 * and finishTile adds each rendered tile to the latter and to the atlas.
 */
#include "Common/KXCoreImage/Engine/KXCoreContext.h"

#include "Common/KXCoreImage/Engine/KXCoreContextSupport.h"
#include "Common/KXCoreImage/Engine/KXCoreImageCompiler.h"
#include "Common/KXCoreImage/Engine/KXCoreImageStep.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureAtlasManager.h"
#include "Platform/Core/KXStopwatch.h"

#include <cmath>

namespace {

/// A whole number of cells of both sensor patterns, 2 by 2 and 6 by 6.
constexpr int kTileAlignment = 6;
constexpr int kExtraFlushTileLimit = 2048;
constexpr int kCompositeGrid = 256;

/// Cuts a rectangle into squares, row by row. Those at its right and bottom edges may be smaller.
std::vector<_KXRectF> cutIntoTiles(_KXRectF rect, int tileSize)
{
    std::vector<_KXRectF> tiles;
    // A width of 600 cut at 256 gives tiles 256, 256 and 88 wide, and an empty rectangle gives
    // none. tileSize must be above zero, or the loops never end.
    const float step = float(tileSize);
    for (float y = rect.y; y < rect.bottom(); y += step) {
        for (float x = rect.x; x < rect.right(); x += step)
            tiles.push_back(KXRectFIntersect({x, y, step, step}, rect));
    }
    return tiles;
}

} // namespace

// Rounds down to a multiple of the alignment, but never below one cell: 256 becomes 252, and 4
// becomes 6.
int KXCoreContext::alignTileSize(int size)
{
    return std::max(size / kTileAlignment, 1) * kTileAlignment;
}

// Returns half the largest texture size, unaligned, and the tile size to use. With textures up to
// 16384 and no configured size that is 8192 and 8190; the extra flush lowers the second to 2046.
std::pair<int, int> KXCoreContext::calcMaxTexSize(float)
{
    const int half = int(KXGPUDeviceMgr::maxTextureSize() / 2);
    const int configured = sTileSize;
    int tile = configured > 0 ? std::min(configured, half) : half;
    if (sATIExtraFlush)
        tile = std::min(tile, kExtraFlushTileLimit);
    return {half, alignTileSize(tile)};
}

uint64_t KXCoreContext::estimatedTileWorkingBytes(int tile) const
{
    // Counts at least four planes of 8 bits and rounds up to whole bytes. Three planes of 16 bits
    // count as four, so 8 bytes, and a tile of 1024 comes to 8388608 bytes before the multiplier.
    const int bytesPerPixel = (std::max(mNumPlanes, 4) * std::max(mDepth, 8) + 7) / 8;
    const double side = std::max(tile, 1);
    const double bytes = bytesPerPixel * side * side * sTileMemoryWorkingMultiplier;
    // Written as a negation so that a NaN from the multiplier ends here too. Converting it, or a
    // value of 2^64 or more, to an integer would be undefined.
    if (!(bytes > 0))
        return 0;
    return bytes >= 0x1p64 ? std::numeric_limits<uint64_t>::max() : uint64_t(bytes);
}

// Halves the tile until its estimate fits the budget, for example 8190, 4092, 2046, 1020. It stops
// at the smallest size even if that is still over budget, so there is always a size to draw with.
// Without a context there is no budget to ask, and the tile is returned unchanged.
int KXCoreContext::calcMemoryLimitedTileSize(int tile) const
{
    KXGPUDevice* device = mRenderContext ? mRenderContext->device() : nullptr;
    KXGPUMemoryMgr* memory = device ? device->memoryMgr() : nullptr;
    if (!sTileMemoryLimitEnabled || tile < 1 || !memory)
        return tile;

    int size = alignTileSize(tile);
    // Capped by the tile itself, since a configured minimum above it would otherwise enlarge it.
    const int smallest = std::min(alignTileSize(sTileMemoryMinSize), size);
    while (size > smallest && memory->overBudgetForRequest(estimatedTileWorkingBytes(size)))
        size = std::max(alignTileSize(size / 2), smallest);
    return size;
}

/// The textures that the last tile left in the memory manager's pool fit only a tile of its size. Before a tile of
/// another size they are given back when they would crowd its working set out of the budget: the pool is otherwise
/// purged only down to the budget, with each new texture of the tile then allocated above it.
void KXCoreContext::releasePooledTexturesForTile(int tile) const
{
    KXGPUDevice* device = mRenderContext ? mRenderContext->device() : nullptr;
    KXGPUMemoryMgr* memory = device ? device->memoryMgr() : nullptr;
    if (memory && memory->overBudgetForRequest(estimatedTileWorkingBytes(tile)))
        memory->purgeFreePool();
}

int KXCoreContext::drawInTiles(KXCoreImage* image, _KXRectF srcRect, _KXRectF dstRect)
{
    KX_REQUIRE(image, kKXErrUnexpected);
    if (image->hasFilterChain())
        KX_TRY(ensureRenderContext());

    // Source and destination are stepped alike: callers pass rectangles of one size.
    const int tile = calcMemoryLimitedTileSize(calcMaxTexSize().second);
    const auto side = float(tile);
    // A width of 5000 with tiles of 2046 needs 3 columns, the last 908 wide. An empty destination
    // gives no tiles at all.
    const int rows = int(std::ceil(dstRect.height / side));
    const int columns = int(std::ceil(dstRect.width / side));
    KXRenderingStage stage(mProgress, rows * columns);
    _KXSizeF lastSize {};
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const float dx = float(column) * side;
            const float dy = float(row) * side;
            const _KXRectF source = KXRectFIntersect({srcRect.x + dx, srcRect.y + dy, side, side}, srcRect);
            const _KXRectF target = KXRectFIntersect({dstRect.x + dx, dstRect.y + dy, side, side}, dstRect);
            // lastSize starts out empty, so the first tile counts as a change. So do a narrower
            // last column and the return to full width in the next row.
            if (std::exchange(lastSize, source.size()) != source.size())
                releasePooledTexturesForTile(tile);
            KX_TRY(startImageFromRectToRect(image, source, target, dstRect, dstRect.size()));
            KX_TRY(completeImage());
            KX_TRY(stage.advance());
        }
    }
    return kKXNoError;
}

int KXCoreContext::startComposite()
{
    KX_TRY(ensureRenderContext());
    KXGPUTextureAtlasManager* atlases = KXGPUTextureAtlasManager::shared();
    setCurrentTextureAtlas(KXAdopt(atlases->atlasForImageCopy(mCurrentImage)).get());
    if (!mAtlas)
        KX_TRY(atlases->createAtlasForImage(mCurrentImage, mRenderContext, mAtlas.outRef()));

    // Snapped first and clipped second, so an edge at the picture's border needn't lie on the
    // grid.
    mROI = KXRectFToKXRectFISQ(
        KXRectFIntersect(KXCoreTiler::snapToTileGrid(mROI, kCompositeGrid), mCurrentImage->extent()));
    if (KXRectFEmpty(mROI))
        return kKXNoError;

    // Starts as the whole region and loses the extent of each atlas tile that overlaps it. What
    // remains has to be rendered.
    KXCoreRegion missing {mROI};
    std::vector<KXGPUTextureAtlasEntry> entries;
    mAtlas->textureSnapshot(entries);
    for (KXGPUTextureAtlasEntry& entry : entries) {
        if (entry.texture() && !KXRectFEmpty(KXRectFIntersect(entry.texture()->extent(), mROI))) {
            entry.wait();
            mCompositeTiles.push_back(KXRetain(entry.texture()));
            KX_TRY(KXCoreTiler::subtractRectFromRegion(&missing, entry.texture()->extent()));
        }
    }
    KX_TRY(KXCoreTiler::snapToTileGrid(&missing, kCompositeGrid));

    // Tiles are whole grid cells: a limit of 2046 gives 7 cells, or 1792 pixels. A limit below 256
    // still gives one cell.
    const int cells = std::max(calcMemoryLimitedTileSize(calcMaxTexSize().second) / kCompositeGrid, 1);
    for (const _KXRectF rect : missing)
        std::ranges::copy(cutIntoTiles(rect, cells * kCompositeGrid),
                          std::inserter(mPendingTiles, mPendingTiles.end()));
    return kKXNoError;
}

// Steps through the tile states and runs at most one advanceTile per call, so the caller regains
// control between filters. One call may finish a tile and start the next.
int KXCoreContext::advanceComposite(bool& more)
{
    bool hasRunFilter = false;
    for (;;) {
        switch (tileState()) {
        case kTileStateIdle: more = false; return kKXNoError;
        case kTileStateStartTile:
            ++mTileIndex;
            if (mPendingTiles.empty()) {
                setTileState(kTileStateIdle);
                break;
            }
            // The tile leaves the queue before it is started, so one that fails isn't picked
            // again.
            KX_TRY(startTile(mPendingTiles.extract(mPendingTiles.begin()).value()));
            setTileState(kTileStateAdvanceTile);
            break;
        case kTileStateAdvanceTile:
            // False on the first visit, which goes on to run a filter. On the second visit it is
            // true, and the call returns with work left.
            more = std::exchange(hasRunFilter, true);
            if (more)
                return kKXNoError;
            KX_TRY(advanceTile(more));
            if (!more)
                setTileState(kTileStateFinishTile);
            break;
        case kTileStateFinishTile:
            KX_TRY(finishTile());
            setTileState(kTileStateStartTile);
            break;
        case kTileStateCancelled: return kKXErrCancelled;
        }
    }
}

int KXCoreContext::finishTile()
{
    KXSharedPtrCpp<KXGPUTexture> tile;
    KX_TRY(prepareInputImageGPU(mCurrentImage, tile));
    KX_TRY(mAtlas->addTexture(tile));
    mCompositeTiles.push_back(tile);

    // The texture now belongs to the atlas, so the next tile mustn't be drawn into it.
    mCompiler->forgetImage(mCurrentImage);
    endTile();
    return kKXNoError;
}

// Each tile is drawn at its own extent. Only the first clears the background, as a later clear
// would wipe out the tiles before it.
int KXCoreContext::drawComposite()
{
    bool isFirst = true;
    for (const KXSharedPtrCpp<KXGPUTexture>& tile : mCompositeTiles) {
        tile->setTimestamp(KXStopwatch::Now());
        KX_TRY(drawTileToTexture(tile, tile->extent(), tile->extent(), std::exchange(isFirst, false)));
    }
    return kKXNoError;
}
