#pragma once

#include "Common/PatchMatch/NearestNeighborField.h"

#include <cstdint>
#include <vector>

struct __KXImage;
struct __KXProgress;
class KXGPUContext;

/// Fills the hole of an image (the nonzero pixels of its mask) with content from the rest of it: PatchMatch run coarse
/// to fine over a pyramid of half-size images. At every level two nearest-neighbour fields, source to target and back,
/// are improved, and the target is rebuilt from the votes of the matched patches. The final fields then rebuild a
/// reference image of the same size, typically the same crop at full precision. Every per-pixel step is a GPU kernel.
///
/// Construct it, call `build_pyramid` once, then `inpaint` once. Runs must be serialised by the caller: the similarity
/// table and the GPU context are process-wide and made on first use without a lock.
class Inpainting {
public:
    /// `image` is 8-bit with 4 channels, colour in the first three; `mask` 8-bit with one channel, nonzero in the
    /// hole. The metric is not owned and must outlive the object; only its patch radius is read.
    Inpainting(cv::Mat image, cv::Mat mask, const PatchDistanceMetric* metric);

    int build_pyramid();

    /// Runs all levels and rebuilds `reference`, whose bounds must have the analysed image's size, into a new image
    /// in `out` that the caller releases: by voting on the GPU, or by copying pixels along the final field. The seed
    /// seeds only the standard generator; the kernels draw from a position hash.
    int inpaint(__KXProgress* progress, __KXImage* reference, bool reconstructOnDevice, __KXImage** out, bool verbose,
                bool visualize, uint32_t seed);

    int run_levels(__KXProgress* progress, cv::Mat& result, bool verbose, bool visualize, uint32_t seed);

    MaskedImage initial;
    std::vector<MaskedImage> pyramid;
    NearestNeighborField source2target;
    NearestNeighborField target2source;
    const PatchDistanceMetric* metric;
    __KXProgress* progress = nullptr;
    int progress_count = 0;

    /// Field initialisation retries.
    static constexpr int max_retry = 20;

private:
    int _em_iterations_gpu(const MaskedImage& source, const MaskedImage& target, int level, bool verbose,
                           MaskedImage& result);
    int _set_identity_gpu(const MaskedImage& source);
    int _expectation_step_gpu(const NearestNeighborField& field, int source2target, const cv::Mat& vote,
                              std::shared_ptr<KXGPUImage>& voteDevice, const MaskedImage& source, int upscaled,
                              const std::vector<float>& table);
    int _maximization_step_gpu(MaskedImage& target, const cv::Mat& vote, const std::shared_ptr<KXGPUImage>& voteDevice);
    int _reconstruct_reference_gpu(__KXImage* reference, __KXImage** out);
    int _reconstruct_reference_copy(__KXImage* reference, __KXImage** out);
};

/// Fills the process-wide similarity table: the weight of a match by its patch distance (0 to 65535), 65536 values,
/// 1 at 0 and 0 from 6554 on. `Inpainting::build_pyramid` calls it while the table is empty.
void init_similarity_table();

/// The similarity table, filled first when it is still empty.
const std::vector<float>& patchMatchSimilarityTable();

/// Rebuilds `sourcePatch` (half-float RGBA) from the two final fields: every matched patch votes its pixels, weighed
/// by its similarity, and the votes are averaged. Where a hole pixel gets no vote it takes the pixel that its
/// target-to-source match names. The vote images are handed out when asked for.
int KXPatchMatchReconstructGPU(KXGPUContext* context, const std::shared_ptr<KXGPUImage>& sourcePatch,
                               const std::shared_ptr<KXGPUImage>& sourceMask,
                               const std::shared_ptr<KXGPUImage>& sourceField,
                               const std::shared_ptr<KXGPUImage>& targetToSourceField, const std::vector<float>& table,
                               int patchRadius, std::shared_ptr<KXGPUImage>& result,
                               std::shared_ptr<KXGPUImage>* colourVotes = nullptr,
                               std::shared_ptr<KXGPUImage>* alphaVotes = nullptr);
