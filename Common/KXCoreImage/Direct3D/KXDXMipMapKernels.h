#pragma once

#include <cstdint>
#include <vector>

/// The mip generator's compute programs, as shader containers of model 5 tokens, which this platform's Direct3D 12
/// runs. Each reads the source mip t0 through the linear clamping sampler s0 and writes up to four mips to u0..u3;
/// cb0[0] holds the source level within its view, the number of mips to write, and the reciprocal destination width
/// and height. Groups are 8 × 8. Variant = (source height is odd) × 2 + (source width is odd): an odd side takes two
/// samples a quarter of a destination texel apart, so that the third source texel counts too.
///
/// Levels past the first are reduced 2 × 2 in group-shared memory; the dispatch sizes keep them even.
std::vector<uint8_t> KXDXMipMapKernel(uint32_t variant);
