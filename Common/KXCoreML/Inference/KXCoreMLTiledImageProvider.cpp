/*
 * Cuts a picture into overlapping tiles of the model's input size, feeds one per batch and pastes
 * each result into an output image at the model's scale. initialize() must supply the picture
 * before willEvaluate() builds the two grids and the output image; the tensor callbacks then use
 * them. One batch index selects the matching tile in both grids, so these must have the same
 * number of columns and rows.
 */
#include "Common/KXCoreML/Inference/KXCoreMLTiledImageProvider.h"

#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Document/KXImageFormat.h"

#include <cmath>

namespace {

struct Extents {
    _KXRect input;
    _KXRect output;
    int64_t outputChannels;
};

// Only the first input and output count. An output without dimensions is taken to have the input's
// size and one channel.
Extents modelExtents(KXCoreMLModel* model)
{
    const KXCoreMLShape in = model->inputInfoAtIndex(0).shape();
    const KXCoreMLShape out = model->outputInfoAtIndex(0).shape();
    const _KXRect input {0, 0, int32_t(in.cols()), int32_t(in.rows())};
    const _KXRect output = out.size() == 0 ? input : _KXRect {0, 0, int32_t(out.cols()), int32_t(out.rows())};
    return {input, output, out.size() == 0 ? 1 : out.channels()};
}

// Expects a positive divisor: 1000 by 448 gives 1447 / 448 = 3, so a partial tile at the edge
// still counts.
int32_t ceilingDivide(int32_t a, int32_t b)
{
    return (a + b - 1) / b;
}

} // namespace

// With 448-pixel tiles, an overlap of 32 and three tiles across, index 4 is column 1, row 1: its
// inner part starts at (448, 448) and the grown rectangle at (416, 416), 512 pixels wide. Tiles at
// the border reach outside the image, starting at -32 for index 0.
_KXRect KXCoreMLTileGrid::tileRect(int64_t index) const
{
    const int64_t column = index % tilesAcross;
    const int64_t row = index / tilesAcross;
    return KXRectOutset({int32_t(tileWidth * column), int32_t(tileHeight * row), tileWidth, tileHeight}, overlap);
}

int KXCoreMLTiledImageProvider::initialize(__KXImage* image)
{
    KX_REQUIRE(image, kKXErrBadData);
    setSRGBSourcePixels(image);
    return kKXNoError;
}

// Zero until willEvaluate() has set up the input grid. Widening one factor first makes the product
// 64-bit.
int64_t KXCoreMLTiledImageProvider::batchCount() const
{
    return int64_t(mInputGrid.tilesAcross) * mInputGrid.tilesDown;
}

int KXCoreMLTiledImageProvider::setUpGrid(KXCoreMLTileGrid& grid, KXCoreMLModel* model, bool inputSide)
{
    const CFDictionaryRef manifest = model->manifest();
    const CFDictionaryRef pre = manifest ? CFCast<CFDictionary>(manifest->value(CFSTR("preprocessing"))) : nullptr;
    const CFDictionaryRef post = manifest ? CFCast<CFDictionary>(manifest->value(CFSTR("postprocessing"))) : nullptr;
    grid.model = model;
    grid.inputSide = inputSide;
    // A side's dictionary may give one of the two vectors; the other keeps the side's usable default.
    if (inputSide) {
        grid.mean = grid.std = {0.5f, 0.5f, 0.5f, 0.5f};
    } else {
        grid.mean = {0, 0, 0, 0};
        grid.std = {1, 1, 1, 1};
    }
    if (const CFDictionaryRef side = inputSide ? pre : post) {
        KXUtilsCFDictionaryGetValueKXVec4FIfPresent(side, CFSTR("image_mean"), grid.mean);
        KXUtilsCFDictionaryGetValueKXVec4FIfPresent(side, CFSTR("image_std"), grid.std);
    }
    // The manifest gives the overlap in output pixels, and the input grid derives its own from the
    // same value.
    const int32_t overlap = post ? KXUtilsCFDictionaryGetValueInt(post, CFSTR("tile_overlap")) : 0;

    const Extents extents = modelExtents(model);
    const float scale = KXRectCalcScaleFactorNoClamp(extents.input, extents.output);
    // The output border must be a whole number of input pixels, or the kept parts of the tiles would not abut. A model
    // without an extent has no scale, and no overlap: its grid is refused below.
    const float overlapInInput = float(overlap) / scale;
    // Rounds down to whole input pixels. At scale 4, an overlap of 130 gives 32.5, hence 32. The
    // check comes before the cast because converting an infinity or NaN to an integer is
    // undefined.
    const auto inputOverlap = std::isfinite(overlapInInput) ? int32_t(overlapInInput) : 0;
    const _KXRect bounds = KXImageGetBounds(mSource);
    if (inputSide) {
        grid.imageRect = bounds;
        grid.overlap = inputOverlap;
        grid.tileWidth = extents.input.width - 2 * grid.overlap;
        grid.tileHeight = extents.input.height - 2 * grid.overlap;
    } else {
        // Computed back from the rounded input overlap, not from the manifest: 32 * 4 = 128. A
        // 512-pixel input then keeps 448 and a 2048-pixel output keeps 1792, exactly four times as
        // much.
        grid.overlap = int32_t(float(inputOverlap) * scale);
        grid.tileWidth = extents.output.width - 2 * grid.overlap;
        grid.tileHeight = extents.output.height - 2 * grid.overlap;
        grid.imageRect = KXRectScale(bounds, scale);
    }
    // An overlap that leaves no tile, or a model whose output has no size, gives no grid.
    KX_REQUIRE(grid.tileWidth > 0 && grid.tileHeight > 0, kKXErrBadParam);
    // Each side counts its own tiles, and they agree because image and tile scale together: 1000 /
    // 448 and 4000 / 1792 both round up to 3.
    grid.tilesAcross = ceilingDivide(grid.imageRect.width, grid.tileWidth);
    grid.tilesDown = ceilingDivide(grid.imageRect.height, grid.tileHeight);
    return kKXNoError;
}

int KXCoreMLTiledImageProvider::willEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel* model, __KXProgress*)
{
    KX_TRY(setUpGrid(mInputGrid, model, true));
    KX_TRY(setUpGrid(mOutputGrid, model, false));

    // More than four channels fail at each tile's copy.
    const int64_t channels = modelExtents(model).outputChannels;
    KXImageCreateParams params;
    params.bounds = mOutputGrid.imageRect;
    params.depth = mOutputDepth;
    params.planes = int32_t(channels);
    params.colorSpace = channels == 1 ? kKXColorSpaceTypeGray : kKXColorSpaceTypeRGB;
    // A fourth channel is treated as transparency.
    params.transparency = channels > 3 ? 1 : 0;
    params.dataSourceType = kKXImageDataSourceMemory;
    KX_TRY(KXImageCreateWithParams3(params, mOutput.out()));
    return kKXNoError;
}

int KXCoreMLTiledImageProvider::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batchIndex,
                                                  KXCoreMLTensor& tensor)
{
    // One batch carries one tile, so only the first entry of the outer dimension is filled.
    KXCoreMLTensor tile = tensor[0];
    return KX_LOGGED(tile.copyFromImageROI(mSource, mInputGrid.tileRect(batchIndex), mInputGrid.mean, mInputGrid.std));
}

int KXCoreMLTiledImageProvider::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batchIndex,
                                                     const KXCoreMLTensor& tensor)
{
    const KXCoreMLTensor tile = tensor[0];
    // The rectangle still includes the border; the overlap is passed along so that the copy can
    // leave it out.
    return KX_LOGGED(tile.copyToImageROI(mOutput, mOutputGrid.tileRect(batchIndex), mOutputGrid.overlap,
                                         mOutputGrid.mean, mOutputGrid.std));
}

int KXCoreMLTiledImageProvider::didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, int status,
                                            __KXProgress*)
{
    // The image is dumped only after success. A failed dump is logged and leaves the evaluation's
    // status as it was.
    if (status == kKXNoError && params.debugDump()) {
        const QString name = QString("%1-%2").arg(params.jobID()).arg(CFStringToQString(model->name()));
        KX_LOGGED(KXImageFormatDumpImage(mOutput, CFString::make(name).get()));
    }
    return status;
}
