#include "Tests/Common/KXCoreImage/Direct3D/DxbcWriter.h"

#include "Common/KXCoreImage/Direct3D/KXDXShaderContainer.h"

#include <cstring>

namespace {

void put(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

std::vector<uint8_t> makeDxbc(const std::vector<uint32_t>& programTokens)
{
    return makeDxbc(programTokens, {}, {});
}

namespace {

/// A signature chunk: the element count, the offset of the elements, 24 bytes for each, then their names.
std::vector<uint8_t> signatureChunk(const std::vector<DxbcSignatureElement>& elements)
{
    std::vector<uint8_t> bytes;
    put(bytes, uint32_t(elements.size()));
    put(bytes, 8);
    auto nameOffset = uint32_t(8 + 24 * elements.size());
    std::vector<uint8_t> names;
    for (const DxbcSignatureElement& element : elements) {
        put(bytes, nameOffset + uint32_t(names.size()));
        put(bytes, 0); // semantic index
        put(bytes, element.systemValue);
        put(bytes, 3); // 32-bit float components
        put(bytes, element.reg);
        put(bytes, 0x0F | (element.usedMask << 8));
        names.insert(names.end(), element.name, element.name + strlen(element.name) + 1);
    }
    while (names.size() % 4 != 0)
        names.push_back(0);
    bytes.insert(bytes.end(), names.begin(), names.end());
    return bytes;
}

} // namespace

std::vector<uint8_t> makeDxbc(const std::vector<uint32_t>& programTokens,
                              const std::vector<DxbcSignatureElement>& inputs,
                              const std::vector<DxbcSignatureElement>& outputs)
{
    std::vector<KXDXShaderChunk> chunks;
    if (!inputs.empty() || !outputs.empty()) {
        chunks.push_back({"ISGN", signatureChunk(inputs)});
        chunks.push_back({"OSGN", signatureChunk(outputs)});
    }
    chunks.push_back(KXDXProgramChunk(programTokens));
    return KXDXMakeShaderContainer(chunks);
}

std::vector<uint32_t> scaleAndOffsetProgram(uint32_t uavRegister)
{
    // Opcode tokens hold the opcode in bits 0-10 and the instruction's length in bits 24-30; operand tokens their
    // component selection, register type (bits 12-19) and index dimension (bits 20-21).
    std::vector<uint32_t> tokens = {
        0x00050050, 0,                                                  // cs_5_0, length
        0x04000059, 0x00208E46, 0,           1,                         // dcl_constantbuffer cb0[1], immediateIndexed
        0x0300009D, 0x0011E000, uavRegister,                            // dcl_uav_raw u#
        0x0200005F, 0x00020012,                                         // dcl_input vThreadID.x
        0x02000068, 1,                                                  // dcl_temps 1
        0x0400009B, 1,          1,           1,                         // dcl_thread_group 1, 1, 1
        0x06000029, 0x00100012, 0,           0x0002000A, 0x00004001, 2, // ishl r0.x, vThreadID.x, l(2)
        0x0A000023, 0x00100022, 0,           0x0002000A, 0x0020800A, 0,          0,
        0x0020801A, 0,          0, // imad r0.y, vThreadID.x, cb0[0].x, cb0[0].y
        0x070000A6, 0x0011E012, uavRegister, 0x0010000A, 0,          0x0010001A, 0, // store_raw u#.x, r0.x, r0.y
        0x0100003E,                                                                 // ret
    };
    tokens[1] = uint32_t(tokens.size());
    return tokens;
}

std::vector<uint32_t> fillImageProgram(uint32_t uavRegister)
{
    std::vector<uint32_t> tokens = {
        0x00050050, 0,                               // cs_5_0, length
        0x04000059, 0x00208E46, 0,           1,      // dcl_constantbuffer cb0[1], immediateIndexed
        0x0400189C, 0x0011E000, uavRegister, 0x5555, // dcl_uav_typed_texture2d (float, float, float, float) u#
        0x0200005F, 0x00020032,                      // dcl_input vThreadID.xy
        0x0400009B, 1,          1,           1,      // dcl_thread_group 1, 1, 1
        0x070000A4, 0x0011E0F2, uavRegister, 0x00020546, 0x00208E46, 0, 0, // store_uav_typed u#, vThreadID.xyyy, cb0[0]
        0x0100003E,                                                        // ret
    };
    tokens[1] = uint32_t(tokens.size());
    return tokens;
}

std::vector<uint32_t> passPositionProgram()
{
    std::vector<uint32_t> tokens = {
        0x00010050, 0,                            // vs_5_0, length
        0x0300005F, 0x001010F2, 0,                // dcl_input v0.xyzw
        0x04000067, 0x001020F2, 0, 1,             // dcl_output_siv o0.xyzw, position
        0x05000036, 0x001020F2, 0, 0x00101E46, 0, // mov o0.xyzw, v0.xyzw
        0x0100003E,                               // ret
    };
    tokens[1] = uint32_t(tokens.size());
    return tokens;
}

std::vector<uint32_t> uniformColorProgram()
{
    std::vector<uint32_t> tokens = {
        0x00000050, 0,                               // ps_5_0, length
        0x04000059, 0x00208E46, 0, 1,                // dcl_constantbuffer cb0[1], immediateIndexed
        0x03000065, 0x001020F2, 0,                   // dcl_output o0.xyzw
        0x06000036, 0x001020F2, 0, 0x00208E46, 0, 0, // mov o0.xyzw, cb0[0].xyzw
        0x0100003E,                                  // ret
    };
    tokens[1] = uint32_t(tokens.size());
    return tokens;
}
