#pragma once

#include <cstdint>
#include <vector>

/// A shader container as Direct3D reads it, around one shader program of model 5 tokens, with its checksum.
std::vector<uint8_t> makeDxbc(const std::vector<uint32_t>& programTokens);

/// A compute program that writes, for each invocation i of a dispatch of single-invocation groups, i × cb0[0].x +
/// cb0[0].y as a 32-bit integer at byte 4i of the raw buffer u#, the register given.
std::vector<uint32_t> scaleAndOffsetProgram(uint32_t uavRegister = 0);

/// A compute program that writes cb0[0] into the texel (x, y) of the two-dimensional float image u# for the group
/// (x, y) of a dispatch of single-invocation groups.
std::vector<uint32_t> fillImageProgram(uint32_t uavRegister);
