#pragma once

#include "Common/KXCoreImage/GPU/KXGPUImageInfoParams.h"

class KXGPUContext;
class KXGPUImage;

namespace cv {
class Mat;
}

/// The format and the parameters of an image that holds the matrix. Fails with kKXErrBadData where no format fits.
int KXGPUImageParamsFromOpenCVMat(const cv::Mat& matrix, KXGPUFormat& format, KXGPUImageInfoParams& params);

/// Reads a two-dimensional image into a matrix of the OpenCV type, and waits for the GPU. The image's own type comes
/// back exactly. Unsigned and floating-point types are converted, with the largest unsigned value standing for 1.0;
/// a signed type must be the image's.
int KXGPUOpenCVMatFromImage(KXGPUContext* context, KXGPUImage* image, int type, cv::Mat& matrix);

/// The matrix's pixels without row padding, copied into `scratch` if need be; null for an empty matrix.
const uint8_t* KXGPUOpenCVPackedDataPtr(const cv::Mat& matrix, cv::Mat& scratch);
