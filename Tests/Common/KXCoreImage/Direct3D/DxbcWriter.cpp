#include "Tests/Common/KXCoreImage/Direct3D/DxbcWriter.h"

#include <array>
#include <cstring>

namespace {

// The container's checksum is MD5 over everything after the checksum, with its own padding: the bit count goes
// first into the last block, and the last word holds the bit count divided by 4, plus 1.
struct Md5 {
    std::array<uint32_t, 4> state {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

    static uint32_t rotate(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

    void transform(const uint32_t block[16])
    {
        static constexpr int kShifts[64]
            = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
               14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
               4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
        static const std::array<uint32_t, 64> kSines = [] {
            std::array<uint32_t, 64> sines {};
            for (int i = 0; i < 64; ++i)
                sines[size_t(i)] = uint32_t(uint64_t(__builtin_fabs(__builtin_sin(double(i + 1))) * 4294967296.0));
            return sines;
        }();
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            const uint32_t next = d;
            d = c;
            c = b;
            b = b + rotate(a + f + kSines[size_t(i)] + block[g], kShifts[i]);
            a = next;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }
};

std::array<uint32_t, 4> checksum(const uint8_t* data, size_t size)
{
    Md5 md5;
    const auto bits = uint32_t(size * 8);
    const size_t full = size & ~size_t {63};
    uint32_t block[16];
    for (size_t offset = 0; offset < full; offset += 64) {
        std::memcpy(block, data + offset, 64);
        md5.transform(block);
    }
    const size_t left = size - full;
    uint8_t bytes[64] {};
    if (left >= 56) {
        std::memcpy(bytes, data + full, left);
        bytes[left] = 0x80;
        std::memcpy(block, bytes, 64);
        md5.transform(block);
        std::memset(block, 0, sizeof(block));
        block[0] = bits;
        block[15] = (bits >> 2) | 1;
        md5.transform(block);
    } else {
        std::memcpy(bytes + 4, data + full, left);
        bytes[4 + left] = 0x80;
        std::memcpy(block, bytes, 64);
        block[0] = bits;
        block[15] = (bits >> 2) | 1;
        md5.transform(block);
    }
    return md5.state;
}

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
    constexpr uint32_t kHeaderBytes = 32;
    std::vector<std::pair<const char*, std::vector<uint8_t>>> chunks;
    if (!inputs.empty() || !outputs.empty()) {
        chunks.emplace_back("ISGN", signatureChunk(inputs));
        chunks.emplace_back("OSGN", signatureChunk(outputs));
    }
    std::vector<uint8_t> program;
    for (const uint32_t token : programTokens)
        put(program, token);
    chunks.emplace_back("SHEX", std::move(program));

    auto offset = uint32_t(kHeaderBytes + 4 * chunks.size());
    std::vector<uint32_t> offsets;
    for (const auto& [tag, data] : chunks) {
        offsets.push_back(offset);
        offset += uint32_t(8 + data.size());
    }

    std::vector<uint8_t> bytes;
    bytes.insert(bytes.end(), {'D', 'X', 'B', 'C'});
    bytes.resize(20, 0);
    put(bytes, 1);
    put(bytes, offset);
    put(bytes, uint32_t(chunks.size()));
    for (const uint32_t chunkOffset : offsets)
        put(bytes, chunkOffset);
    for (const auto& [tag, data] : chunks) {
        bytes.insert(bytes.end(), tag, tag + 4);
        put(bytes, uint32_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
    }

    const std::array<uint32_t, 4> sum = checksum(bytes.data() + 20, bytes.size() - 20);
    std::memcpy(bytes.data() + 4, sum.data(), 16);
    return bytes;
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
