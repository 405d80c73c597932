#pragma once

#include "Platform/Core/KXMatrix.h"

// The full-range BT.601 YCbCr that the develop chain carries between its gamma stages, as matrices whose row i makes
// output channel i.

inline constexpr _KXMatrix3x3F kKXRawRGBToYCbCr
    = KXMatrix3x3FMake(0.299f, 0.587f, 0.114f, -0.168736f, -0.331264f, 0.5f, 0.5f, -0.418688f, -0.081312f);
inline constexpr _KXMatrix3x3F kKXRawYCbCrToRGB = KXMatrix3x3FMake(1, 0, 1.402f, 1, -0.34414f, -0.71414f, 1, 1.772f, 0);
inline constexpr _KXMatrix3x3F kKXRawIdentity3x3 {};

inline void KXRawApply3x3(const _KXMatrix3x3F& m, const float (&in)[3], float (&out)[3])
{
    for (int row = 0; row < 3; ++row)
        out[row] = m.at(row, 0) * in[0] + m.at(row, 1) * in[1] + m.at(row, 2) * in[2];
}
