#pragma once

// The bridge between CPU images and OpenCV matrices, and the colour histogram of a matrix. OpenCV stays out of this
// header: callers that use the matrices include it themselves.

namespace cv {
class Mat;
}
struct __KXImage;

/// A new matrix with the image's pixels, one channel per plane, which the caller deletes. Each sample is multiplied
/// by `scale` and converted to the OpenCV depth `depth` (-1 keeps the image's: 8-bit, 16-bit or float).
int MatFromImage(const __KXImage* image, cv::Mat** matrix, double scale, int depth);

/// The histograms of the red, green and blue channels of a matrix made by `MatFromImage` (grey, with or without alpha,
/// gives three equal ones), each a column of `bins` floats. A bin's height is its share of the tallest bin of the
/// three, from 0 to
/// 1. Float samples are taken from 0 to 1, and those beyond fall into the end bins.
int MakeHistogram(const cv::Mat& image, int bins, cv::Mat& red, cv::Mat& green, cv::Mat& blue);

/// Copies the first `count` floats of a float matrix, which must hold as many.
int CopyFloats(const cv::Mat& matrix, float* destination, int count);
