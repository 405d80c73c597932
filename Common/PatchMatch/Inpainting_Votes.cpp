/*
 * Turns match fields into pixels with compute passes. In the EM loop the expectation step lets the
 * matches of a field vote into a vote image, and the maximization step then reads those votes to
 * give the target a new image and mask. The final reference image comes either from voting again
 * on the reference's own pixels, in KXPatchMatchReconstructGPU, or from a plain copy of matched
 * pixels on the CPU. Current pixels and fields live in GPU images behind shared pointers, which
 * the steps hand to one another.
 */
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Common/KXCoreImage/GPU/KXGPUOpenCV.h"
#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"
#include "Common/KXCoreImage/GPU/KXGPUTransferMgr.h"
#include "Common/PatchMatch/Inpainting.h"
#include "Common/PatchMatch/PatchMatchDevice.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <cstring>

// The image side of the EM: matched patches vote for the pixels of the new target, and the votes are averaged. After
// the last level the same voting rebuilds the reference image.

namespace {

constexpr KXShaderType kCompute = KXShaderType::Compute;

/// The table as the 256 x 256 image that the kernels read: distance d at column d & 255, row d / 256.
cv::Mat tableMatrix(const std::vector<float>& table)
{
    // The matrix wraps the vector's memory without copying or owning it, so the table has to hold
    // 65536 floats and outlive the matrix. The const_cast is there because cv::Mat takes a
    // non-const pointer. Distance 1000 lands at row 3, column 232, since 3 * 256 + 232 = 1000.
    return cv::Mat(256, 256, CV_32FC1, const_cast<float*>(table.data()));
}

} // namespace

// The kernel finds its images by position: table, source image, source mask, field, votes. No
// separate output is made, so calls that pass the same voteDevice work on one and the same vote
// image.
int Inpainting::_expectation_step_gpu(const NearestNeighborField& field, int forward, const cv::Mat& vote,
                                      std::shared_ptr<KXGPUImage>& voteDevice, const MaskedImage& source, int upscaled,
                                      const std::vector<float>& table)
{
    KXGPUContext* context = nullptr;
    KX_TRY(getPatchMatchContext(context));
    std::vector<std::shared_ptr<KXGPUImage>> images(5);
    KX_TRY(createPatchMatchImageFromMat(context, tableMatrix(table), images[0]));
    KX_TRY(ensurePatchMatchImage(context, source.image, source.device_image, images[1]));
    KX_TRY(ensurePatchMatchImage(context, source.mask, source.device_mask, images[2]));
    KX_TRY(ensurePatchMatchImage(context, field.field, field.device_field, images[3]));
    KX_TRY(ensurePatchMatchImage(context, vote, voteDevice, images[4]));
    // A radius, despite the name: 3 means patches of 7 x 7 pixels.
    const int radius = metric->patch_size;
    // The pass is sized by the field, not by the vote image.
    KX_TRY(dispatchPatchMatchStorageImagePass(
        context, "PatchMatch expectation_step", patchMatchKernel(PatchMatchKernel::Expectation), images,
        field.field.size(), kPatchMatchGroupSize, [&](KXGPUShaderVariables& variables) -> int {
            KX_TRY(variables.setUniformInt(kCompute, "source2target", forward));
            KX_TRY(variables.setUniformInt(kCompute, "upscaled", upscaled));
            KX_TRY(variables.setUniformInt(kCompute, "patch_size", radius));
            return kKXNoError;
        }));
    // If the vote image had to be made from the matrix, this is what hands it to the caller;
    // otherwise the votes would be gone on return.
    voteDevice = images[4];
    return kKXNoError;
}

// Reads the votes and the target's present image and mask, and writes two new images, so the pass
// never reads a pixel that it has already replaced. The target's matrices only supply size and
// type for the new images and are left as they are.
int Inpainting::_maximization_step_gpu(MaskedImage& target, const cv::Mat& vote,
                                       const std::shared_ptr<KXGPUImage>& voteDevice)
{
    KXGPUContext* context = nullptr;
    KX_TRY(getPatchMatchContext(context));
    std::vector<std::shared_ptr<KXGPUImage>> images(5);
    KX_TRY(ensurePatchMatchImage(context, vote, voteDevice, images[0]));
    KX_TRY(ensurePatchMatchImage(context, target.image, target.device_image, images[1]));
    KX_TRY(ensurePatchMatchImage(context, target.mask, target.device_mask, images[2]));
    KX_TRY(createPatchMatchImageForMat(context, target.image, images[3]));
    KX_TRY(createPatchMatchImageForMat(context, target.mask, images[4]));
    KX_TRY(dispatchPatchMatchStorageImagePass(context, "PatchMatch maximization_step",
                                              patchMatchKernel(PatchMatchKernel::Maximization), images,
                                              target.image.size(), kPatchMatchGroupSize));
    // The handles change only after the pass has succeeded; a failure leaves the target with the
    // images it had.
    target.device_image = images[3];
    target.device_mask = images[4];
    return kKXNoError;
}

int Inpainting::_reconstruct_reference_gpu(__KXImage* reference, __KXImage** out)
{
    *out = nullptr;
    KX_REQUIRE(reference, kKXErrNoObject);
    const _KXRect bounds = KXImageGetBounds(reference);
    // The fields have to be on the GPU already, because their matrices do not carry the matches.
    // The size check ties the reference to the image that the inpainting started from, whose
    // pixels the matches address.
    KX_REQUIRE(bounds.width == initial.width() && bounds.height == initial.height() && !pyramid.empty()
                   && source2target.device_field && target2source.device_field,
               kKXErrBadData);
    KXGPUContext* context = nullptr;
    KX_TRY(getPatchMatchContext(context));

    std::shared_ptr<KXGPUImage> referenceDevice, maskDevice, resultDevice;
    KX_TRY(createPatchMatchImageFromKXImage(context, reference, bounds, referenceDevice));
    MaskedImage& base = pyramid.front();
    KX_TRY(ensurePatchMatchImage(context, base.mask, base.device_mask, maskDevice));
    // Keeps the mask image with the level, so that a later user finds it there.
    base.device_mask = maskDevice;
    KX_TRY(KXPatchMatchReconstructGPU(context, referenceDevice, maskDevice, source2target.device_field,
                                      target2source.device_field, patchMatchSimilarityTable(), metric->patch_size,
                                      resultDevice));

    KXSharedPtrC<__KXImage> downloaded;
    KX_TRY(context->device()->transferMgr()->createDownloadedPixels(context, resultDevice.get(), bounds, downloaded));

    // The result is created from the reference's own parameters, so the caller gets the same kind
    // of image back, filled from the downloaded pixels.
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(reference, &params));
    params.bounds = bounds;
    KXSharedPtrC<__KXImage> result;
    KX_TRY(KXImageCreateWithParams3(params, result.out()));
    // Until the detach below, the smart pointer owns the new image, so a failed blit releases it
    // and the caller is left with null.
    KX_TRY(KXImageBlit(downloaded.get(), bounds, result.get(), bounds));
    *out = result.detach();
    return kKXNoError;
}

// Works in three stages: both fields vote into shared sum images, one pass turns the sums into
// float votes, and the last pass combines these with the source pixels and mask into the output.
// All of them run at the size of sourcePatch. `result` is null after any failure.
int KXPatchMatchReconstructGPU(KXGPUContext* context, const std::shared_ptr<KXGPUImage>& sourcePatch,
                               const std::shared_ptr<KXGPUImage>& sourceMask,
                               const std::shared_ptr<KXGPUImage>& sourceField,
                               const std::shared_ptr<KXGPUImage>& targetToSourceField, const std::vector<float>& table,
                               int patchRadius, std::shared_ptr<KXGPUImage>& result,
                               std::shared_ptr<KXGPUImage>* colourVotes, std::shared_ptr<KXGPUImage>* alphaVotes)
{
    result.reset();
    KX_REQUIRE(context && sourcePatch && sourceMask && sourceField && targetToSourceField, kKXErrBadParam);
    // The table is viewed as 256 x 256 floats without a further check, so a shorter one would be
    // read past its end.
    KX_REQUIRE(table.size() == 65536 && patchRadius >= 0, kKXErrBadParam);
    KX_REQUIRE(sourcePatch->storageFormat() == KXGPUFormat::R16G16B16A16_SFLOAT, kKXErrNotImplemented);

    const _KXVec3 extent = sourcePatch->extent();
    const cv::Size size(extent.x, extent.y);
    // The votes add up exactly in fixed point; a pass then turns the sums into the float vote images.
    std::shared_ptr<KXGPUImage> tableDevice, rgbSums, alphaSums, rgbVote, alphaVote, output;
    KX_TRY(createPatchMatchImageFromMat(context, tableMatrix(table), tableDevice));
    // The sum images are filled from their matrices because the vote passes add to what is there.
    // The float vote images below take only size and type from theirs, as a later pass writes
    // them.
    KX_TRY(createPatchMatchImageFromMat(context, patchMatchVoteMatrix(size, 4), rgbSums));
    KX_TRY(createPatchMatchImageFromMat(context, patchMatchVoteMatrix(size, 2), alphaSums));
    KX_TRY(createPatchMatchImageForMat(context, cv::Mat(size, CV_32FC4), rgbVote));
    KX_TRY(createPatchMatchImageForMat(context, cv::Mat(size, CV_32FC2), alphaVote));
    // Both formats come from the source patch, so the output can stand in for it.
    KX_TRY(createPatchMatchStorageImage(context, sourcePatch->format(), sourcePatch->storageFormat(), extent, output));

    // One kernel serves both directions, told apart by sourceToTarget. They share the two sum
    // images, which is why the conversion to float waits until both have run.
    KXGPUSpirvCode& vote = patchMatchKernel(PatchMatchKernel::ReconstructionVote);
    for (const auto& [label, field, forward] :
         {std::tuple {"PatchMatch reconstruction source_to_target", sourceField, 1},
          std::tuple {"PatchMatch reconstruction target_to_source", targetToSourceField, 0}}) {
        KX_TRY(dispatchPatchMatchStorageImagePass(
            context, label, vote, {tableDevice, sourcePatch, sourceMask, field, rgbSums, alphaSums}, size,
            kPatchMatchGroupSize, [&, forward = forward](KXGPUShaderVariables& variables) -> int {
                KX_TRY(variables.setUniformInt(kCompute, "patchSize", patchRadius));
                KX_TRY(variables.setUniformInt(kCompute, "sourceToTarget", forward));
                return kKXNoError;
            }));
    }
    KX_TRY(dispatchPatchMatchStorageImagePass(context, "PatchMatch reconstruction vote_images",
                                              patchMatchKernel(PatchMatchKernel::ReconstructionVoteImages),
                                              {rgbSums, alphaSums, rgbVote, alphaVote}, size, kPatchMatchGroupSize));
    // Nothing reads the sums from here on, so they are let go before the last pass.
    rgbSums.reset();
    alphaSums.reset();
    KX_TRY(dispatchPatchMatchStorageImagePass(
        context, "PatchMatch reconstruction maximization",
        patchMatchKernel(PatchMatchKernel::ReconstructionMaximization),
        {sourcePatch, sourceMask, targetToSourceField, rgbVote, alphaVote, output}, size, kPatchMatchGroupSize));
    result = std::move(output);
    // The vote images are optional outputs: a null pointer skips them, and after a failure they
    // keep what they held.
    if (colourVotes)
        *colourVotes = rgbVote;
    if (alphaVotes)
        *alphaVotes = alphaVote;
    return kKXNoError;
}

// Builds the result without votes: each pixel is taken whole from the place that its
// target-to-source match names. Only that one field is needed, so neither the pyramid nor the
// other field is checked.
int Inpainting::_reconstruct_reference_copy(__KXImage* reference, __KXImage** out)
{
    *out = nullptr;
    KX_REQUIRE(reference, kKXErrNoObject);
    const _KXRect bounds = KXImageGetBounds(reference);
    KX_REQUIRE(bounds.width == initial.width() && bounds.height == initial.height() && target2source.device_field,
               kKXErrBadData);
    KXGPUContext* context = nullptr;
    KX_TRY(getPatchMatchContext(context));
    // The matches exist only on the GPU until now; this brings them into the matrix that the loop
    // below reads as four-integer entries.
    KX_TRY(KXGPUOpenCVMatFromImage(context, target2source.device_field.get(), target2source.field.type(),
                                   target2source.field));

    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(reference, &params));
    params.bounds = bounds;
    KXSharedPtrC<__KXImage> result;
    KX_TRY(KXImageCreateWithParams3(params, result.out()));
    KX_TRY(KXImageBlit(reference, bounds, result.get(), bounds));

    const cv::Mat& field = target2source.field;
    const size_t rowBytes = size_t(KXImageGetRowBytes(result.get()));
    const size_t colBytes = size_t(KXImageGetColBytes(result.get()));
    auto* pixels = static_cast<uint8_t*>(KXImageLockBuffer(result.get()));
    for (int y = 0; y < field.rows; ++y) {
        for (int x = 0; x < field.cols; ++x) {
            // Every kernel that writes a match keeps it inside the image it points into, which at the finest level
            // is the reference's size.
            const cv::Vec4i& entry = field.at<cv::Vec4i>(y, x);
            // An entry holds the row first, then the column. With 8-byte pixels and 800-byte rows,
            // entry (7, 1) for the pixel at row 2, column 5 copies 8 bytes from offset 5608 to
            // offset 1640. A pixel may match itself, and memmove, unlike memcpy, allows source and
            // destination to be the same bytes.
            std::memmove(pixels + size_t(y) * rowBytes + size_t(x) * colBytes,
                         pixels + size_t(entry[0]) * rowBytes + size_t(entry[1]) * colBytes, colBytes);
        }
    }
    KXImageUnlockBuffer(result.get());
    *out = result.detach();
    return kKXNoError;
}
