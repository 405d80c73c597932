/*
 * Assembles DXBC shader containers with the header that KXDXShaderCompiler::blobFromBytes checks.
 * KXDXProgramChunk packs tokens into a chunk, and KXDXMakeShaderContainer lays chunks out behind a
 * header and an offset table. The checksum is filled in last, with Md5 doing the block transform.
 */
#include "Common/KXCoreImage/Direct3D/KXDXShaderContainer.h"

#include <array>
#include <cmath>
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
        // MD5's constants, floor(|sin(i + 1)| * 2^32), worked out on first use; i = 0 gives
        // 0xd76aa478.
        static const std::array<uint32_t, 64> kSines = [] {
            std::array<uint32_t, 64> sines {};
            for (int i = 0; i < 64; ++i)
                sines[size_t(i)] = uint32_t(uint64_t(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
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
    // Rounds down to whole 64-byte blocks: 130 bytes give 128 here and 2 left over.
    const size_t full = size & ~size_t {63};
    uint32_t block[16];
    for (size_t offset = 0; offset < full; offset += 64) {
        std::memcpy(block, data + offset, 64);
        md5.transform(block);
    }
    const size_t left = size - full;
    uint8_t bytes[64] {};
    // The last block needs 4 bytes in front for the bit count, one for the 0x80 marker and 4 for
    // the final word, so up to 55 bytes fit. From 56 on, the marker would run into the final word,
    // so the remainder gets a block of its own, followed by one that holds just the two counts.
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
        // The bit count is a multiple of 8, so setting the low bit adds 1: 100 bytes are 800 bits,
        // which gives 201.
        block[15] = (bits >> 2) | 1;
        md5.transform(block);
    }
    return md5.state;
}

// Writes the low byte first, whatever the host's byte order.
void put(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

std::vector<uint8_t> KXDXMakeShaderContainer(const std::vector<KXDXShaderChunk>& chunks)
{
    constexpr uint32_t kHeaderBytes = 32;
    // Offsets count from the container's start and point at a chunk's tag. With two chunks the
    // first lies at 32 + 8 = 40; if it holds 20 bytes of data, the second lies at 40 + 8 + 20 =
    // 68. After the loop, offset is the total size.
    auto offset = uint32_t(kHeaderBytes + 4 * chunks.size());
    std::vector<uint32_t> offsets;
    for (const KXDXShaderChunk& chunk : chunks) {
        offsets.push_back(offset);
        offset += uint32_t(8 + chunk.data.size());
    }

    std::vector<uint8_t> bytes {'D', 'X', 'B', 'C'};
    // Leaves bytes 4 to 19 zero as room for the checksum.
    bytes.resize(20, 0);
    put(bytes, 1);
    put(bytes, offset);
    put(bytes, uint32_t(chunks.size()));
    for (const uint32_t chunkOffset : offsets)
        put(bytes, chunkOffset);
    for (const KXDXShaderChunk& chunk : chunks) {
        // A tag must have at least four characters, as four are copied without a check.
        bytes.insert(bytes.end(), chunk.tag.begin(), chunk.tag.begin() + 4);
        put(bytes, uint32_t(chunk.data.size()));
        bytes.insert(bytes.end(), chunk.data.begin(), chunk.data.end());
    }

    // Comes last because it covers the size, the offset table and the chunk data, from byte 20 on.
    const std::array<uint32_t, 4> sum = checksum(bytes.data() + 20, bytes.size() - 20);
    std::memcpy(bytes.data() + 4, sum.data(), 16);
    return bytes;
}

// A token becomes four bytes, so the chunk's data size is four times the token count.
KXDXShaderChunk KXDXProgramChunk(const std::vector<uint32_t>& tokens)
{
    KXDXShaderChunk chunk {"SHEX", {}};
    for (const uint32_t token : tokens)
        put(chunk.data, token);
    return chunk;
}
