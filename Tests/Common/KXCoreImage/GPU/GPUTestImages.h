#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Tests/Support/GPUTest.h"

#include <opencv2/core.hpp>

using Texture = KXSharedPtrCpp<KXGPUTexture>;

/// An image of noise over the whole range of its depth.
KXImagePtr makeNoise(_KXRect bounds, int depth, int planes);

/// A matrix over the image's own pixels.
cv::Mat viewOf(__KXImage* image);

/// The largest difference between two images of the same size and planes, where 1 is full scale.
double largestDifference(const cv::Mat& a, const cv::Mat& b);

/// How far a value of at most 1 can move when it is stored as a 16-bit float and read back as a 16-bit integer.
constexpr double kHalfFloatError = 1.0 / 2048 + 1.0 / 65535;

/// These two fail the test and return null if the context does.
Texture makeTexture(KXGPUContext* context, const KXGPUTextureCreateParams& params);
KXImagePtr download(KXGPUContext* context, KXGPUTexture* texture);
