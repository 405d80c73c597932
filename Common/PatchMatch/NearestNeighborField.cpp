/*
 * Holds, for each source pixel, a match in the target, and improves these matches on the GPU. An
 * init method has to run first: it stores the images and the metric, sizes the field and fills it,
 * either at random or from another field; minimize_gpu_impl then refines it. The kernels take the
 * four patch images in slots 0 to 3, an input field in slot 4 and an output field in slot 5. The
 * current matches are in device_field, while the matrix `field` serves as the template for size
 * and type.
 */
#include "Common/PatchMatch/NearestNeighborField.h"

#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"
#include "Common/PatchMatch/PatchMatchDevice.h"
#include "Platform/Core/KXErrors.h"

namespace {

constexpr KXShaderType kCompute = KXShaderType::Compute;

} // namespace

int NearestNeighborField::_prepare(const MaskedImage& newSource, const MaskedImage& newTarget,
                                   const PatchDistanceMetric* newMetric)
{
    // These are shallow copies that share matrices and GPU images with the arguments, so preparing
    // a field duplicates no pixels.
    source = newSource;
    target = newTarget;
    metric = newMetric;
    // One entry of four integers per source pixel, so the field takes the source's size even when
    // the target's differs.
    field = cv::Mat::zeros(source.height(), source.width(), CV_32SC4);
    // A GPU field from earlier use would be preferred to the new zero matrix and may have another
    // size, so it has to go.
    device_field.reset();
    passes_run = 0;
    // Checked last: after a null metric the images and the empty field are already in place, but
    // no matches are made.
    KX_REQUIRE(metric, kKXErrBadData);
    return kKXNoError;
}

int NearestNeighborField::init_random(const MaskedImage& newSource, const MaskedImage& newTarget,
                                      const PatchDistanceMetric* newMetric, int max_retry)
{
    KX_TRY(_prepare(newSource, newTarget, newMetric));
    // _prepare has dropped device_field, so the kernel starts from the zero matrix, and reset = 1
    // marks this as a fresh start.
    KX_TRY(_randomize_field_gpu_impl(max_retry, 1));
    return kKXNoError;
}

// `other` has to be a different object: _prepare clears this field's GPU image before the matches
// of `other` are read.
int NearestNeighborField::init_from(const MaskedImage& newSource, const MaskedImage& newTarget,
                                    const PatchDistanceMetric* newMetric, const NearestNeighborField& other,
                                    int max_retry)
{
    KX_TRY(_prepare(newSource, newTarget, newMetric));
    KX_TRY(_initialize_field_from_gpu_impl(other, max_retry));
    return kKXNoError;
}

// The order is part of the contract with the kernels. Callers append their two field images after
// these four.
int NearestNeighborField::_patch_images(KXGPUContext* context, std::vector<std::shared_ptr<KXGPUImage>>& images) const
{
    images.assign(4, nullptr);
    KX_TRY(ensurePatchMatchImage(context, source.image, source.device_image, images[0]));
    KX_TRY(ensurePatchMatchImage(context, source.mask, source.device_mask, images[1]));
    KX_TRY(ensurePatchMatchImage(context, target.image, target.device_image, images[2]));
    KX_TRY(ensurePatchMatchImage(context, target.mask, target.device_mask, images[3]));
    return kKXNoError;
}

int NearestNeighborField::_randomize_field_gpu_impl(int max_retry, int reset)
{
    KXGPUContext* context = nullptr;
    KX_TRY(getPatchMatchContext(context));
    std::vector<std::shared_ptr<KXGPUImage>> images;
    KX_TRY(_patch_images(context, images));
    std::shared_ptr<KXGPUImage> current, output;
    KX_TRY(ensurePatchMatchImage(context, field, device_field, current));
    // The kernel gets a separate output image, so it does not overwrite matches that it may still
    // have to read. device_field moves to the new image only when the pass has succeeded.
    KX_TRY(createPatchMatchImageForMat(context, field, output));
    images.push_back(current);
    images.push_back(output);
    KX_TRY(dispatchPatchMatchStorageImagePass(context, "PatchMatch randomize_field",
                                              patchMatchKernel(PatchMatchKernel::RandomizeField), images, field.size(),
                                              kPatchMatchGroupSize, [&](KXGPUShaderVariables& variables) -> int {
                                                  KX_TRY(variables.setUniformInt(kCompute, "max_retry", max_retry));
                                                  KX_TRY(variables.setUniformInt(kCompute, "reset", reset));
                                                  return kKXNoError;
                                              }));
    device_field = std::move(output);
    return kKXNoError;
}

int NearestNeighborField::_initialize_field_from_gpu_impl(const NearestNeighborField& other, int max_retry)
{
    KXGPUContext* context = nullptr;
    KX_TRY(getPatchMatchContext(context));
    std::vector<std::shared_ptr<KXGPUImage>> images;
    KX_TRY(_patch_images(context, images));
    std::shared_ptr<KXGPUImage> otherField, output;
    // The other field takes slot 4 in its own size; the output and the pass follow the size of
    // this one.
    KX_TRY(ensurePatchMatchImage(context, other.field, other.device_field, otherField));
    KX_TRY(createPatchMatchImageForMat(context, field, output));
    images.push_back(otherField);
    images.push_back(output);
    KX_TRY(dispatchPatchMatchStorageImagePass(
        context, "PatchMatch initialize_field_from", patchMatchKernel(PatchMatchKernel::InitializeFieldFrom), images,
        field.size(), kPatchMatchGroupSize, [&](KXGPUShaderVariables& variables) -> int {
            return variables.setUniformInt(kCompute, "max_retry", max_retry);
        }));
    device_field = std::move(output);
    return kKXNoError;
}

// Runs a forward and a backward sweep per pass, alternating between two field images: slot 4 is
// read, slot 5 is written, and a swap makes the fresh output the next input.
int NearestNeighborField::minimize_gpu_impl(int passes)
{
    KXGPUContext* context = nullptr;
    KX_TRY(getPatchMatchContext(context));
    std::vector<std::shared_ptr<KXGPUImage>> images;
    KX_TRY(_patch_images(context, images));
    images.resize(6);
    KX_TRY(ensurePatchMatchImage(context, field, device_field, images[4]));
    // With no passes the loop is skipped, so no second image is needed and slot 5 simply repeats
    // slot 4.
    if (passes > 0)
        KX_TRY(createPatchMatchImageForMat(context, field, images[5]));
    else
        images[5] = images[4];

    KXGPUSpirvCode& code = patchMatchKernel(PatchMatchKernel::Minimize);
    for (int pass = 0; pass < passes; ++pass) {
        for (const auto& [label, direction] :
             {std::pair {"PatchMatch minimize_forward", 1}, std::pair {"PatchMatch minimize_backward", -1}}) {
            KX_TRY(dispatchPatchMatchStorageImagePass(context, label, code, images, field.size(), kPatchMatchGroupSize,
                                                      [&](KXGPUShaderVariables& variables) -> int {
                                                          KX_TRY(variables.setUniformInt(kCompute, "direction",
                                                                                         direction));
                                                          // This counts sweeps, not loop rounds, and carries
                                                          // on across calls: two passes send 0, 1, 2, 3, and
                                                          // the next call starts at 4. Only _prepare sets it
                                                          // back to 0.
                                                          return variables.setUniformInt(kCompute, "pass", passes_run);
                                                      }));
            ++passes_run;
            // Two swaps per round bring the images back to their first slots, so the result ends
            // in the image that was the input at the start. Its old matches are overwritten, also
            // for anything else that shares it.
            std::swap(images[4], images[5]);
        }
    }
    // After the last swap the newest matches are in slot 4. With zero passes this still stores a
    // GPU image that was made from the matrix.
    device_field = images[4];
    return kKXNoError;
}
