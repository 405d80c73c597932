/*
 * Finds the GPU context for inpainting, makes storage images in it and runs compute kernels over
 * them. A caller gets the context first, because images and passes are made through it. The images
 * come from a matrix, a CPU image or a bare size and format, and a pass binds them by position to
 * a kernel taken from a fixed table. The only state shared between calls is a weak pointer to the
 * context, renewed once it has expired. The image functions write their output as the last step,
 * so a failure leaves the caller's pointer as it was.
 */
#include "Common/PatchMatch/PatchMatchDevice.h"

#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Common/KXCoreImage/GPU/KXGPUImageInfoParams.h"
#include "Common/KXCoreImage/GPU/KXGPUOpenCV.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureCreateParams.h"
#include "Common/KXCoreImage/GPU/KXGPUTransferMgr.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

namespace {

/// The device keeps its inpainting context alive; this only watches it, so it can never dangle: a device that is
/// shut down and started again makes a new context, which the next request finds.
std::weak_ptr<KXGPUContext>& inpaintContext()
{
    static std::weak_ptr<KXGPUContext> context;
    return context;
}

} // namespace

int ensurePatchMatchContext()
{
    if (!inpaintContext().expired())
        return kKXNoError;
    KXGPUDevice* device = KXGPUDeviceMgr::defaultDevice();
    KX_REQUIRE(device, kKXErrBadData);
    std::shared_ptr<KXGPUContext> context;
    KX_TRY(device->makeInpaintContext(context));
    KX_REQUIRE(context, kKXErrBadData);
    // Only the weak pointer outlives this call: the local strong one is dropped on return, and the
    // device's own reference keeps the context going.
    inpaintContext() = context;
    return kKXNoError;
}

int getPatchMatchContext(KXGPUContext*& context)
{
    context = nullptr;
    KX_TRY(ensurePatchMatchContext());
    // The temporary strong pointer ends with this statement, so the caller borrows a raw pointer
    // that is good only while the device holds the context. Ask again for each run instead of
    // storing it.
    context = inpaintContext().lock().get();
    KX_REQUIRE(context, kKXErrBadData);
    return kKXNoError;
}

int createPatchMatchImage(KXGPUContext* context, const cv::Mat& matrix, bool noUpload, const char* label,
                          std::shared_ptr<KXGPUImage>& out)
{
    KX_REQUIRE(context, kKXErrBadData);
    KXGPUFormat format = KXGPUFormat::Unknown;
    KXGPUImageInfoParams params;
    KX_TRY(KXGPUImageParamsFromOpenCVMat(matrix, format, params));
    params.setStorageBinding(true);

    // Declared out here because `pixels` may point into it, so it has to last until the upload has
    // finished.
    cv::Mat scratch;
    const uint8_t* pixels = noUpload ? nullptr : KXGPUOpenCVPackedDataPtr(matrix, scratch);

    KXGPUDevice* device = context->device();
    std::shared_ptr<KXGPUImage> image = device->createImageInstance();
    KX_REQUIRE(image, kKXErrBadData);
    KX_TRY(image->initialize(format, params));
    if (pixels) {
        KX_TRY(
            device->transferMgr()->uploadDataToGPUImage(context, format, {matrix.cols, matrix.rows, 1}, pixels, image));
    }
    // Vulkan kernels load and store storage images in the general layout. The change comes after
    // the optional upload, so filled and unfilled images are handed out in the same layout.
    KX_TRY(context->runSingleCommand(label, [&](KXGPUCmdBuffer& cmdBuffer) {
        return image->transitionLayout(cmdBuffer.nativeCmdBuffer(), KXGPULayout::IMAGE_LAYOUT_GENERAL);
    }));
    out = std::move(image);
    return kKXNoError;
}

int createPatchMatchImageForMat(KXGPUContext* context, const cv::Mat& matrix, std::shared_ptr<KXGPUImage>& out)
{
    KX_TRY(createPatchMatchImage(context, matrix, true, "PatchMatch create_image_for_mat", out));
    return kKXNoError;
}

int createPatchMatchImageFromMat(KXGPUContext* context, const cv::Mat& matrix, std::shared_ptr<KXGPUImage>& out)
{
    KX_TRY(createPatchMatchImage(context, matrix, false, "PatchMatch create_image_from_mat", out));
    return kKXNoError;
}

int ensurePatchMatchImage(KXGPUContext* context, const cv::Mat& matrix, const std::shared_ptr<KXGPUImage>& existing,
                          std::shared_ptr<KXGPUImage>& out)
{
    // The matrix is not compared with an image that is reused, so its pixels matter only when a
    // new image has to be made from it.
    if (existing && existing->isStorageImage()) {
        out = existing;
        return kKXNoError;
    }
    KX_TRY(createPatchMatchImageFromMat(context, matrix, out));
    return kKXNoError;
}

int createPatchMatchImageFromKXImage(KXGPUContext* context, __KXImage* image, _KXRect rect,
                                     std::shared_ptr<KXGPUImage>& out)
{
    KX_REQUIRE(context && image && !KXRectEmpty(rect), kKXErrBadParam);
    const _KXRectF extent = KXRectToKXRectF(rect);
    KXGPUTextureCreateParams params(extent, KXImageGetDepth(image), KXImageGetNumPlanes(image));
    params.setStorageBinding(true);
    KXSharedPtrCpp<KXGPUTexture> texture;
    KX_TRY(context->createTexture(params, texture.outRef()));
    KX_TRY(context->device()->transferMgr()->uploadKXImageToTexture(context, image, rect, texture.get(), extent));
    // The caller shares the image itself; the local reference to the texture around it is dropped
    // on return.
    out = texture->gpuImage();
    return kKXNoError;
}

int createPatchMatchStorageImage(KXGPUContext* context, KXGPUFormat format, KXGPUFormat pixelFormat, _KXVec3 size,
                                 std::shared_ptr<KXGPUImage>& out)
{
    // Sets up size, format and usage only: no pixels are uploaded and no layout change is asked
    // for here.
    KXGPUImageInfoParams params;
    params.setSize(size);
    params.setFormat(pixelFormat);
    params.setStorageBinding(true);
    std::shared_ptr<KXGPUImage> image = context->device()->createImageInstance();
    KX_REQUIRE(image, kKXErrMemory);
    KX_TRY(image->initialize(format, params));
    out = std::move(image);
    return kKXNoError;
}

int dispatchPatchMatchStorageImagePass(KXGPUContext* context, const char* label, KXGPUSpirvCode& code,
                                       const std::vector<std::shared_ptr<KXGPUImage>>& imageList, cv::Size size,
                                       cv::Size groupSize, const PatchMatchUniformSetter& setter)
{
    // The copy holds a reference to each image until this function returns, whatever becomes of
    // the caller's list meanwhile.
    const std::vector<std::shared_ptr<KXGPUImage>> images = imageList;
    KX_REQUIRE(context && label && *label, kKXErrBadData);
    KX_REQUIRE(size.width >= 1 && size.height >= 1 && groupSize.width >= 1 && groupSize.height >= 1, kKXErrBadData);
    // An empty list passes this test, and is then accepted only for a kernel without bindings.
    KX_REQUIRE(std::ranges::all_of(images, [](const auto& image) { return bool(image); }), kKXErrBadData);
    const std::vector<KXGPUResourceBindingDesc>& bindings = code.resourceBindings();
    // The loop below indexes `bindings` with positions from `images`, so the two must be equally
    // long.
    KX_REQUIRE(bindings.size() == images.size(), kKXErrBadData);

    const KXGPUComputePassDesc desc(label, &code);
    KX_TRY(context->runSingleCommand(label, [&](KXGPUCmdBuffer& cmdBuffer) -> int {
        KX_TRY(cmdBuffer.beginComputePass(desc));
        // The uniforms are set inside the open pass and before the dispatch that reads them. A
        // setter that fails ends the command function before anything is dispatched.
        if (setter) {
            KXGPUShaderVariables* variables = cmdBuffer.shaderVariables();
            KX_REQUIRE(variables, kKXErrBadData);
            KX_TRY(setter(*variables));
        }
        for (size_t i = 0; i < images.size(); ++i) {
            // The kernel's own declaration decides how an image is bound, so the list's order has
            // to follow the kernel's. A binding of another kind, such as a buffer, is refused.
            switch (bindings[i].kind) {
            case KXGPUResourceBindingKind::ReadOnlyStorageImage:
                KX_TRY(cmdBuffer.addReadOnlyStorageImage(images[i]));
                break;
            case KXGPUResourceBindingKind::StorageImage: KX_TRY(cmdBuffer.addStorageImage(images[i])); break;
            default: return KX_LOGGED(kKXErrBadData);
            }
        }
        // Rounds up so that a partial group at the edge still runs: 100 pixels in groups of 8 give
        // (100 + 7) / 8 = 13 groups, which cover 104, while 96 give exactly 12. Kernels are
        // therefore also invoked for positions past the edge.
        const auto groups = [](int extent, int group) { return uint32_t((extent + group - 1) / group); };
        KX_TRY(
            cmdBuffer.dispatchCompute(groups(size.width, groupSize.width), groups(size.height, groupSize.height), 1));
        return cmdBuffer.endComputePass();
    }));
    return kKXNoError;
}

KXGPUSpirvCode& patchMatchKernel(PatchMatchKernel kernel)
{
    // Indexed by the enum's value, so the rows must stay in the order of PatchMatchKernel; a new
    // kernel needs an entry at the same place in both.
    static const KXKernel* const kKernels[] = {
        KX_KERNEL(PatchMatchDownsample_comp),
        KX_KERNEL(PatchMatchUpsample_comp),
        KX_KERNEL(PatchMatchRandomizeField_comp),
        KX_KERNEL(PatchMatchInitializeFieldFrom_comp),
        KX_KERNEL(PatchMatchMinimize_comp),
        KX_KERNEL(PatchMatchSetIdentity_comp),
        KX_KERNEL(PatchMatchExpectation_comp),
        KX_KERNEL(PatchMatchMaximization_comp),
        KX_KERNEL(PatchMatchReconstructionVote_comp),
        KX_KERNEL(PatchMatchReconstructionVoteImages_comp),
        KX_KERNEL(PatchMatchReconstructionMaximization_comp),
    };
    return *KXGPUSpirvCode::forKernel(kKernels[int(kernel)]);
}

cv::Mat patchMatchVoteMatrix(cv::Size size, int channels)
{
    // The kernels tell the two layouts apart by the size, and take the first where both sizes agree.
    constexpr int kWords = 3;
    // Compares the longer side of each layout. With 4 channels, 100 x 60 pixels give max(300, 240)
    // = 300 against max(400, 180) = 400, so the words go across, in 240 rows of 300. For 60 x 100
    // it is 400 against 300, and the channels go across, in 300 rows of 240. A square image ties
    // and puts the words across.
    const bool wordsAcross = std::max(kWords * size.width, channels * size.height)
                          <= std::max(channels * size.width, kWords * size.height);
    return wordsAcross ? cv::Mat::zeros(channels * size.height, kWords * size.width, CV_32SC1)
                       : cv::Mat::zeros(kWords * size.height, channels * size.width, CV_32SC1);
}
