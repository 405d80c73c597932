/*
 * Keeps the matrix and GPU forms of a masked image in step, and measures patch distances on the
 * CPU. Resizing runs a kernel whose output goes only into the GPU images of the result, while the
 * distance reads only matrices, so it suits images whose pixels are really held there. Operations
 * with an output parameter build a local image first and assign it last, so a failure leaves the
 * caller's image alone.
 */
#include "Common/PatchMatch/MaskedImage.h"

#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Common/PatchMatch/PatchMatchDevice.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

namespace {

/// The distance of one pixel pair that cannot be compared: 3 x 255 x 255.
constexpr uint32_t kUncomparable = 195075;

// The global mask is optional, and the emptiness test has to come first because an empty matrix
// has no element to read. Row and column must already be inside the image.
bool isHole(const MaskedImage& image, int row, int column)
{
    return image.mask.at<uint8_t>(row, column) != 0
        || (!image.global_mask.empty() && image.global_mask.at<uint8_t>(row, column) != 0);
}

/// Runs the kernel from this image's GPU images into new ones for `result`, which it then holds.
int resample(const MaskedImage& image, MaskedImage& result, PatchMatchKernel kernel, const char* label)
{
    KXGPUContext* context = nullptr;
    KX_TRY(getPatchMatchContext(context));
    std::shared_ptr<KXGPUImage> sourceImage, sourceMask, targetImage, targetMask;
    KX_TRY(ensurePatchMatchImage(context, image.image, image.device_image, sourceImage));
    KX_TRY(ensurePatchMatchImage(context, image.mask, image.device_mask, sourceMask));
    // The zero matrices of `result` define the output size, which is also the size of the pass.
    // `image` is const, so a GPU image made above for it is not stored there.
    KX_TRY(createPatchMatchImageForMat(context, result.image, targetImage));
    KX_TRY(createPatchMatchImageForMat(context, result.mask, targetMask));
    KX_TRY(dispatchPatchMatchStorageImagePass(context, label, patchMatchKernel(kernel),
                                              {sourceImage, sourceMask, targetImage, targetMask}, result.image.size(),
                                              kPatchMatchGroupSize));
    result.device_image = std::move(targetImage);
    result.device_mask = std::move(targetMask);
    return kKXNoError;
}

} // namespace

MaskedImage::MaskedImage(cv::Mat image, cv::Mat mask)
    : image(std::move(image))
    , mask(std::move(mask))
{
}

MaskedImage::MaskedImage(int width, int height)
    : image(cv::Mat::zeros(height, width, CV_8UC4))
    , mask(cv::Mat::zeros(height, width, CV_8UC1))
{
}

int MaskedImage::deep_copy(MaskedImage& out) const
{
    MaskedImage copy;
    // A context is requested only if there is a GPU image to clone, so a copy of plain matrices
    // works without a device.
    if (device_image || device_mask) {
        KXGPUContext* context = nullptr;
        KX_TRY(getPatchMatchContext(context));
        if (device_image) {
            copy.device_image = device_image->clone(context);
            KX_REQUIRE(copy.device_image, kKXErrBadData);
        }
        if (device_mask) {
            copy.device_mask = device_mask->clone(context);
            KX_REQUIRE(copy.device_mask, kKXErrBadData);
        }
    }
    copy.image = image.clone();
    copy.mask = mask.clone();
    copy.global_mask = global_mask.clone();
    out = std::move(copy);
    return kKXNoError;
}

int MaskedImage::reset_mask()
{
    // The matrix is cleared in place, so copies that share it see the cleared mask too.
    mask.setTo(0);
    // With GPU images present, the mask image has to be replaced as well, or kernels would go on
    // reading the old holes. Without them, the cleared matrix is enough.
    if (device_image || device_mask) {
        KXGPUContext* context = nullptr;
        KX_TRY(getPatchMatchContext(context));
        KX_TRY(createPatchMatchImageFromMat(context, mask, device_mask));
    }
    return kKXNoError;
}

int MaskedImage::downsample_gpu(MaskedImage& out) const
{
    MaskedImage result(width() / 2, height() / 2);
    KX_TRY(resample(*this, result, PatchMatchKernel::Downsample, "PatchMatch downsample"));
    out = std::move(result);
    return kKXNoError;
}

int MaskedImage::upsample_gpu(int width, int height, MaskedImage& out) const
{
    MaskedImage result(width, height);
    KX_TRY(resample(*this, result, PatchMatchKernel::Upsample, "PatchMatch upsample"));
    out = std::move(result);
    return kKXNoError;
}

// Adds up squared differences over the patch and scales by the worst possible total. The 32-bit
// sums hold for radii up to 73: 147 * 147 * 195075 is still below 2^32.
int PatchSSDDistanceMetric::distance(const MaskedImage& source, int sy, int sx, const MaskedImage& target, int ty,
                                     int tx) const
{
    const int r = patch_size;
    const int side = 2 * r + 1;
    uint32_t sum = 0;
    uint32_t count = 0;
    for (int dy = -r; dy <= r; ++dy) {
        const int sourceRow = sy + dy;
        const int targetRow = ty + dy;
        if (sourceRow < 0 || sourceRow >= source.height() || targetRow < 0 || targetRow >= target.height()) {
            // A row outside either image is charged in one go, as if all its pixels were
            // uncomparable.
            sum += kUncomparable * uint32_t(side);
            count += uint32_t(side);
            continue;
        }
        for (int dx = -r; dx <= r; ++dx) {
            ++count;
            const int sourceColumn = sx + dx;
            const int targetColumn = tx + dx;
            // The range tests come before isHole, which reads the masks without checking the
            // column.
            if (sourceColumn < 0 || sourceColumn >= source.width() || targetColumn < 0 || targetColumn >= target.width()
                || isHole(source, sourceRow, sourceColumn) || isHole(target, targetRow, targetColumn)) {
                sum += kUncomparable;
                continue;
            }
            const auto& a = source.image.at<cv::Vec4b>(sourceRow, sourceColumn);
            const auto& b = target.image.at<cv::Vec4b>(targetRow, targetColumn);
            for (int c = 0; c < 3; ++c)
                sum += uint32_t((int(a[c]) - int(b[c])) * (int(a[c]) - int(b[c])));
        }
    }
    // If a third of the pixel pairs are uncomparable and the rest equal, the result is about 65535
    // / 3 = 21845. `count` is at least 1 for a radius of 0 or more, and the cap catches float
    // rounding above the top of the range.
    const float normalised = float(sum) * 65535.f / float(count * kUncomparable);
    return std::min(int(normalised), 65535);
}
