#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Platform/Core/KXImage.h"

/// One side of a tiled evaluation: tiles of a model's input or output size, of which the border is dropped.
struct KXCoreMLTileGrid {
    KXCoreMLModel* model = nullptr;
    _KXVec4F std {};
    _KXVec4F mean {};
    /// The kept inner part of a tile.
    int32_t tileWidth = 512;
    int32_t tileHeight = 512;
    int32_t tilesAcross = 0;
    int32_t tilesDown = 0;
    _KXRect imageRect {};
    bool inputSide = false;
    /// Added on every side of a tile.
    int32_t overlap = 0;

    /// Row by row from the top left, grown by the overlap.
    _KXRect tileRect(int64_t index) const;
};

/// Runs an image-to-image model of fixed input size over a picture of any size, one tile per batch item, and writes
/// the results into an output image at the model's scale. Its callbacks run on the inference worker; each tile is
/// written into its own region, so batches may be pipelined.
class KXCoreMLTiledImageProvider : public KXCoreMLFeatureProvider {
public:
    KXCoreMLTiledImageProvider() = default;
    ~KXCoreMLTiledImageProvider() override = default;

    /// The picture to process, in sRGB, with 8 or 16 bits per sample.
    int initialize(__KXImage* image);
    /// Borrowed; made by the evaluation, with 16 bits per sample.
    __KXImage* outputPixels() const { return mOutput; }

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override;
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;
    int didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, int status,
                    __KXProgress* progress) override;

    const KXCoreMLTileGrid& inputGrid() const { return mInputGrid; }
    const KXCoreMLTileGrid& outputGrid() const { return mOutputGrid; }

protected:
    void setSRGBSourcePixels(__KXImage* image) { mSource = KXRetainC(image); }

private:
    int setUpGrid(KXCoreMLTileGrid& grid, KXCoreMLModel* model, bool inputSide);

    KXImagePtr mSource;
    KXCoreMLTileGrid mInputGrid;
    KXCoreMLTileGrid mOutputGrid;
    KXImagePtr mOutput;
    int32_t mOutputDepth = 16;
};
