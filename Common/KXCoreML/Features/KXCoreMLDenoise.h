#pragma once

#include "Common/KXCoreML/Features/KXCoreMLDenoiseMethod.h"
#include "Common/KXCoreML/Features/KXCoreMLDenoiseParams.h"
#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"

#include <vector>

class IKXHostConfig;
class KXConfig;
class KXCoreMLDenoiseOutput;
class KXCoreMLDenoiseSource;

/// AI denoise: the methods that the registered models offer, the resolution of automatic choices, the model and tile
/// geometry for a method and a photo's sensor pattern, and the feature provider of one denoise job. The static
/// operations read a copy of the inference service's manifests, so any thread may call them.
///
/// A job covers a list of tiles of one photo, each a square of `tileSize` pixels of raw coordinates counted from the
/// raw origin, read with `overlap` pixels of context on every side and written back without them into the output's
/// image. The provider lives on the inference worker from `willEvaluate` to `didEvaluate`, and reports how the job
/// ended to the denoise output, which serialises its own state.
class KXCoreMLDenoise final : public KXCoreMLFeatureProvider {
public:
    /// What a model look-up gives: the model, the side of a tile without its margin, the margin, and the model's
    /// detail weight.
    struct ModelInfo {
        KXString modelID;
        int64_t tileSize = 0;
        int64_t overlap = 0;
        float detailWeight = 1.0f;
    };

    /// Every method of the registered models, highest versions first, those that also have mosaic models before the
    /// RGB-only ones.
    static std::vector<KXCoreMLDenoiseMethod> methods();
    /// Replaces an automatic noise-removal choice by the best method with an RGB model, and makes the deblur choice one
    /// that exists with it (or none).
    static void resolveDenoise(KXCoreMLDenoiseID& denoise, KXCoreMLDeblurID& deblur);
    /// The mirror image, for an automatic deblur choice.
    static void resolveDeblur(KXCoreMLDenoiseID& denoise, KXCoreMLDeblurID& deblur);
    /// The model of exactly this method for the pattern: the model of that pattern, else its RGB model. kKXErrNotFound
    /// without one; then the sizes are left alone.
    static int modelInfoFor(const std::vector<KXCoreMLDenoiseMethod>& methods, KXCoreMLDenoiseID denoise,
                            KXCoreMLDeblurID deblur, KXCFAImageInfoPattern pattern, ModelInfo& info);

    /// The method list of the given manifests, by model ID, as `methods` builds it from the service's.
    static std::vector<KXCoreMLDenoiseMethod>
    methodsFromManifests(const std::vector<std::pair<KXString, CFDictionaryRef>>& manifests, CFStringRef languageCode);
    static void resolveDenoise(const std::vector<KXCoreMLDenoiseMethod>& methods, KXCoreMLDenoiseID& denoise,
                               KXCoreMLDeblurID& deblur);
    static void resolveDeblur(const std::vector<KXCoreMLDenoiseMethod>& methods, KXCoreMLDenoiseID& denoise,
                              KXCoreMLDeblurID& deblur);

    KXCoreMLDenoise() = default;
    ~KXCoreMLDenoise() override;

    /// The tiles that the part of `rect` (raw coordinates) inside the photo needs, row by row. kKXErrNotFound, and no
    /// tiles, when no model carries the method for the photo's pattern; an empty part needs no tiles.
    static int tilesInRect(const std::vector<KXCoreMLDenoiseMethod>& methods, const KXCoreMLDenoiseSource* source,
                           const KXCoreMLDenoiseParams& params, const _KXRectF& rect,
                           std::vector<KXCoreMLDenoiseTile>& tiles);
    /// Takes the job's tiles and gives the model that the job runs. kKXErrNotFound without a model.
    int initialize(const std::vector<KXCoreMLDenoiseMethod>& methods, KXCoreMLDenoiseSource* source,
                   const KXCoreMLDenoiseParams& params, const std::vector<KXCoreMLDenoiseTile>& tiles,
                   KXCoreMLDenoiseOutput* output, KXString& modelID);
    /// The generation of the output's tiles that this job computes; the output tells its own jobs apart by it.

    /// The tile at `index` of the job with its margin, and without it, cut to the photo.
    _KXRect inputRectForTile(int64_t index) const;
    _KXRect outputRectForTile(int64_t index) const;

    /// The progress to which the job's progress is forwarded.
    void setForwardProgress(const KXSharedPtrC<__KXProgress>& progress) { mForwardProgress = progress; }
    /// The callback of the job's progress, whose context is the provider: copies the job's state into the forward
    /// progress and reports there. A cancel of either stops the job.
    static int forwardProgress(__KXProgress* progress, KXProgressCmdType command);

    /// Reads "dump_output" of the configuration bundle "denoise_ai", and again whenever it changes.
    static void registerModel(IKXHostConfig* host);
    static void loadConfig(KXConfig* config);
    static bool dumpOutput();

    void setSource(KXCoreMLDenoiseSource* source);
    void setOutput(KXCoreMLDenoiseOutput* output);
    void setOutputImage(__KXImage* image);
    const std::vector<KXCoreMLDenoiseTile>& tiles() const { return mTiles; }
    const KXCoreMLDenoiseParams& params() const { return mParams; }
    int64_t tileSize() const { return mTileSize; }
    int64_t overlap() const { return mOverlap; }
    float detailWeight() const { return mDetailWeight; }

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override { return int64_t(mTiles.size()); }
    int didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, int status,
                    __KXProgress* progress) override;
    void didDropJob(const KXCoreMLEvaluateParams& params, int status) override;
    int shapeForTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batch,
                       KXCoreMLShape& shape) override;
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batch,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batch,
                             const KXCoreMLTensor& tensor) override;

    /// Binary16 by rounding to nearest with ties away from zero; magnitudes below 2^-25 become zero.
    static uint16_t floatToHalf(float value);
    static float halfToFloat(uint16_t half);

private:
    friend class DenoisePackingTest;

    /// Where item `item` of a batch starting at `batch` reads from: the tile's input rectangle moved by the pattern's
    /// phase. False past the last tile.
    bool inputOrigin(int64_t batch, int64_t item, _KXPoint& origin) const;
    /// Where it writes: the tile moved by the phase, cut to the photo, and the moved tile's corner.
    bool outputRect(int64_t batch, int64_t item, _KXRect& rect, _KXPoint& origin) const;

    int packBayer(int64_t batch, KXCoreMLTensor& tensor) const;
    int packXTrans(int64_t batch, KXCoreMLTensor& tensor) const;
    int packChroma(int64_t batch, KXCoreMLTensor& tensor, bool linear) const;
    int packPerChannel(KXCoreMLTensor& tensor, const std::vector<float>& values) const;
    int unpackChroma(int64_t batch, const KXCoreMLTensor& tensor, bool linear) const;

    KXSharedPtrCpp<KXCoreMLDenoiseSource> mSource;
    KXSharedPtrC<__KXImage> mOutputImage;
    KXSharedPtrCpp<KXCoreMLDenoiseOutput> mOutput;
    KXSharedPtrC<__KXProgress> mForwardProgress;
    KXCoreMLDenoiseParams mParams;
    std::vector<KXCoreMLDenoiseTile> mTiles;
    int64_t mTileSize = 512;
    int64_t mOverlap = 32;
    float mDetailWeight = 1.0f;
};
