#pragma once

#include "Common/KXCoreImage/GPU/KXGPUFormat.h"
#include "Platform/Core/KXGeometry.h"

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <vector>

struct __KXImage;
class KXGPUContext;
class KXGPUImage;
class KXGPUShaderVariables;
class KXGPUSpirvCode;

// The layer through which every PatchMatch step reaches the GPU: the one inpainting context of the default device,
// storage images for OpenCV matrices and CPU images, and one operation that runs a kernel over a list of storage
// images as a single command that is submitted and waited for. Not thread-safe: PatchMatch runs are serialised by
// their caller. Failures are logged where they arise; a cancel is passed on unlogged.

/// Finds the inpainting context of the default device. It is asked for again whenever the device that made it is
/// gone, so a device that is started again never leaves a stale context behind.
int ensurePatchMatchContext();
/// The context, or null with the failure.
int getPatchMatchContext(KXGPUContext*& context);

/// A new storage image of the matrix's size and format, filled from the matrix unless `noUpload`.
int createPatchMatchImage(KXGPUContext* context, const cv::Mat& matrix, bool noUpload, const char* label,
                          std::shared_ptr<KXGPUImage>& out);
/// An image for a kernel to write: its contents are undefined until then.
int createPatchMatchImageForMat(KXGPUContext* context, const cv::Mat& matrix, std::shared_ptr<KXGPUImage>& out);
/// An image holding the matrix.
int createPatchMatchImageFromMat(KXGPUContext* context, const cv::Mat& matrix, std::shared_ptr<KXGPUImage>& out);
/// `existing` when it is a storage image, else an image holding the matrix.
int ensurePatchMatchImage(KXGPUContext* context, const cv::Mat& matrix, const std::shared_ptr<KXGPUImage>& existing,
                          std::shared_ptr<KXGPUImage>& out);
/// A rectangle of a CPU image as a half-float storage image.
int createPatchMatchImageFromKXImage(KXGPUContext* context, __KXImage* image, _KXRect rect,
                                     std::shared_ptr<KXGPUImage>& out);
/// An empty storage image of the formats (as `KXGPUImage::format` and `storageFormat` give them) and size.
int createPatchMatchStorageImage(KXGPUContext* context, KXGPUFormat format, KXGPUFormat pixelFormat, _KXVec3 size,
                                 std::shared_ptr<KXGPUImage>& out);

/// Sets a kernel's uniforms by name.
using PatchMatchUniformSetter = std::function<int(KXGPUShaderVariables&)>;

/// One compute pass over `size` pixels in groups of `groupSize`, binding `images` in the order of the kernel's
/// resource bindings; submitted and waited for. The list must match the kernel's bindings in number.
int dispatchPatchMatchStorageImagePass(KXGPUContext* context, const char* label, KXGPUSpirvCode& code,
                                       const std::vector<std::shared_ptr<KXGPUImage>>& images, cv::Size size,
                                       cv::Size groupSize, const PatchMatchUniformSetter& setter = {});

/// The work group of every PatchMatch kernel: one pixel per invocation, 8 x 8 invocations.
inline const cv::Size kPatchMatchGroupSize {8, 8};

/// The kernels, by what they do.
enum class PatchMatchKernel {
    Downsample,
    Upsample,
    RandomizeField,
    InitializeFieldFrom,
    Minimize,
    SetIdentity,
    Expectation,
    Maximization,
    ReconstructionVote,
    ReconstructionVoteImages,
    ReconstructionMaximization,
};
KXGPUSpirvCode& patchMatchKernel(PatchMatchKernel kernel);

/// A vote matrix for `size` pixels of `channels` channels: each channel is a 96-bit fixed-point sum in three 32-bit
/// words, so that concurrent votes add exactly. Words and channels are laid out along the two axes so that the
/// longer side stays as short as it can (the kernels read the layout from the size). Zero.
cv::Mat patchMatchVoteMatrix(cv::Size size, int channels);
