#pragma once

#include "Common/PatchMatch/MaskedImage.h"

/// For every pixel of a source image, the centre of the most alike patch found so far in a target image: a 4-channel
/// 32-bit field of (row, column, distance 0..65535, a value carried along), kept on the GPU. A distance of 65535 means
/// that no usable match is known. The host matrix gives the size and type, and holds pixels only after a download.
/// Random numbers come from a position hash, so the same inputs give the same field in every run. Not thread-safe.
class NearestNeighborField {
public:
    /// Starts the field at random positions, retrying up to `max_retry` times for one that can be compared.
    int init_random(const MaskedImage& source, const MaskedImage& target, const PatchDistanceMetric* metric,
                    int max_retry);
    /// Starts the field from the field of a coarser level, scaled to this size.
    int init_from(const MaskedImage& source, const MaskedImage& target, const PatchDistanceMetric* metric,
                  const NearestNeighborField& other, int max_retry);
    /// `passes` rounds of propagation and random search, each once forward and once backward.
    int minimize_gpu_impl(int passes);

    MaskedImage source;
    MaskedImage target;
    cv::Mat field;
    std::shared_ptr<KXGPUImage> device_field;
    /// The improvement passes run since the field was initialised; each draws its own random offsets.
    int passes_run = 0;
    const PatchDistanceMetric* metric = nullptr;

private:
    int _prepare(const MaskedImage& source, const MaskedImage& target, const PatchDistanceMetric* metric);
    int _randomize_field_gpu_impl(int max_retry, int reset);
    int _initialize_field_from_gpu_impl(const NearestNeighborField& other, int max_retry);
    /// The two images of each side, in binding order.
    int _patch_images(KXGPUContext* context, std::vector<std::shared_ptr<KXGPUImage>>& images) const;
};
