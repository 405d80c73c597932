#pragma once

#include <opencv2/core.hpp>

#include <memory>

class KXGPUContext;
class KXGPUImage;

/// An 8-bit colour image (4 channels, colour in the first three) with a mask of unknown pixels (nonzero = hole), held
/// as OpenCV matrices and as GPU storage images. The analysed image keeps its pixels in its matrices and gets GPU
/// images on demand; every image that a kernel makes keeps its pixels on the GPU only, and its zero matrices give just
/// the size and type. Copies share matrices and GPU images; `deep_copy` duplicates both. Not thread-safe.
class MaskedImage {
public:
    MaskedImage() = default;
    MaskedImage(cv::Mat image, cv::Mat mask);
    /// Zero matrices of the size, and no GPU images.
    MaskedImage(int width, int height);

    int deep_copy(MaskedImage& out) const;
    /// Every pixel becomes known. Hole pixels keep whatever colour they hold.
    int reset_mask();
    /// Half the size (rounded down), filtered over the known pixels on the GPU.
    int downsample_gpu(MaskedImage& out) const;
    /// This image at `width` x `height`, by the nearest pixel on the GPU.
    int upsample_gpu(int width, int height, MaskedImage& out) const;

    int width() const { return image.cols; }
    int height() const { return image.rows; }

    cv::Mat image;
    cv::Mat mask;
    /// Pixels kept out of every comparison; empty in every image that inpainting makes, carried along by copies.
    cv::Mat global_mask;
    std::shared_ptr<KXGPUImage> device_image;
    std::shared_ptr<KXGPUImage> device_mask;
};

/// How alike two patches are. `patch_size` is the radius r of the (2r + 1) x (2r + 1) patches.
class PatchDistanceMetric {
public:
    explicit PatchDistanceMetric(int patchSize)
        : patch_size(patchSize)
    {
    }
    virtual ~PatchDistanceMetric() = default;

    /// 0 for equal patches up to 65535 for patches with nothing to compare.
    virtual int distance(const MaskedImage& source, int sourceRow, int sourceColumn, const MaskedImage& target,
                         int targetRow, int targetColumn) const = 0;

    int patch_size;
};

/// The sum of squared colour differences, normalised to 0..65535; a pixel pair outside either image or holding a hole
/// pixel counts as the worst difference. Reads the matrices.
class PatchSSDDistanceMetric final : public PatchDistanceMetric {
public:
    using PatchDistanceMetric::PatchDistanceMetric;

    int distance(const MaskedImage& source, int sourceRow, int sourceColumn, const MaskedImage& target, int targetRow,
                 int targetColumn) const override;
};
