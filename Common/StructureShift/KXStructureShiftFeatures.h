#pragma once

#include <array>
#include <vector>

struct __KXImage;

// Per-pixel features of an RGB image for patch comparison: the low-sequency coefficients of the orthonormal 8 x 8
// Walsh-Hadamard transform of the block whose top-left corner is the pixel, 16 of luma (4 * v + u, v and u in 0..3) and
// 4 each of Cb (16 + 2 * v + u) and Cr (20 + 2 * v + u), v and u in 0..1. Blocks reaching past the image repeat its
// edge pixels. The colour transform is the JPEG YCbCr matrix without offsets, on the samples read as float (1 is full
// scale); the features scale with the samples.

/// One entry a pixel, row by row from the bounds' top-left corner. `features` is emptied first, and filled only on
/// success. An image that is empty, larger than 0x7FFFFFF8 on a side, of fewer than three colour channels or not RGB
/// gives kKXErrBadParam. Runs on the calling thread.
int KXStructureShiftComputeWHTFeatures(__KXImage* image, std::vector<std::array<float, 24>>& features);
