#pragma once

#include <array>
#include <vector>

struct __KXImage;

/// Describes every pixel of an RGB image by 24 numbers: the low-sequency orthonormal 8 x 8 Walsh-Hadamard
/// coefficients of the block whose top-left corner is that pixel, edges repeated. Indices 0 to 15 are luma (4 v + u
/// for sequencies v, u in 0..3), 16 to 19 Cb and 20 to 23 Cr (2 v + u for v, u in 0..1), with the JPEG YCbCr matrix
/// without offsets. The entry of (x, y) from the top left of the bounds is at y * width + x. `features` is emptied on
/// entry and filled only on success. Any thread may call it.
int KXStructureShiftComputeWHTFeatures(__KXImage* image, std::vector<std::array<float, 24>>& features);
