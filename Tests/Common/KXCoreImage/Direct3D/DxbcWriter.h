#pragma once

#include <cstdint>
#include <vector>

/// One element of a stage's input or output signature: four 32-bit floats in a register.
struct DxbcSignatureElement {
    const char* name;
    uint32_t systemValue = 0; ///< 1 for the position.
    uint32_t reg = 0;
    uint32_t usedMask = 0x0F; ///< Inputs: the components read. Outputs: those never written, so 0.
};

/// A shader container as Direct3D reads it, around one shader program of model 5 tokens, with its checksum.
std::vector<uint8_t> makeDxbc(const std::vector<uint32_t>& programTokens);

/// The same with the signatures that the stages of a draw link by; both are written when either has elements.
std::vector<uint8_t> makeDxbc(const std::vector<uint32_t>& programTokens,
                              const std::vector<DxbcSignatureElement>& inputs,
                              const std::vector<DxbcSignatureElement>& outputs);

/// A compute program that writes, for each invocation i of a dispatch of single-invocation groups, i × cb0[0].x +
/// cb0[0].y as a 32-bit integer at byte 4i of the raw buffer u#, the register given.
std::vector<uint32_t> scaleAndOffsetProgram(uint32_t uavRegister = 0);

/// A compute program that writes cb0[0] into the texel (x, y) of the two-dimensional float image u# for the group
/// (x, y) of a dispatch of single-invocation groups.
std::vector<uint32_t> fillImageProgram(uint32_t uavRegister);

/// A vertex program that hands its input TEXCOORD0 on as the position.
std::vector<uint32_t> passPositionProgram();

/// A pixel program that writes cb0[0] to its one target.
std::vector<uint32_t> uniformColorProgram();
