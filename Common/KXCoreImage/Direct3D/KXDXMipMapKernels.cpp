/*
 * Assembles the mip generator's compute programs token by token, with no shader compiler involved.
 * The small functions build operands, `Program` joins them into instructions, and
 * `KXDXMipMapKernel` emits the declarations, the sampling of the first mip and up to three
 * reductions, then wraps the tokens in a container. Registers carry data between the emitting
 * functions: r1 is the thread's current texel, r2.x its byte offset in group-shared memory, and
 * r2.yzw and r3 are scratch. A change to one of these uses must be made in `reduceLevel`,
 * `returnAfter` and the kernel together.
 */
#include "Common/KXCoreImage/Direct3D/KXDXMipMapKernels.h"

#include "Common/KXCoreImage/Direct3D/KXDXShaderContainer.h"

#include <bit>
#include <initializer_list>
#include <utility>

namespace {

// Opcodes of shader model 5 tokens.
enum Opcode : uint32_t {
    kAdd = 0,
    kAnd = 1,
    kEndIf = 21,
    kIAdd = 30,
    kIf = 31,
    kIShl = 41,
    kMad = 50,
    kMov = 54,
    kMul = 56,
    kRet = 62,
    kRetC = 63,
    kSampleL = 72,
    kUGe = 80,
    kUShr = 85,
    kUToF = 86,
    kDclResource = 88,
    kDclConstantBuffer = 89,
    kDclSampler = 90,
    kDclInput = 95,
    kDclTemps = 104,
    kDclThreadGroup = 155,
    kDclUavTyped = 156,
    kDclTgsmRaw = 159,
    kStoreUavTyped = 164,
    kLdRaw = 165,
    kStoreRaw = 166,
    kSync = 190,
};

// Without this bit, a conditional instruction acts when its operand is zero. `reduceLevel` counts
// on that for its `if`, and `returnAfter` sets the bit.
constexpr uint32_t kTestNonZero = 1u << 18;
constexpr uint32_t kTexture2D = 3u << 11;
constexpr uint32_t kSyncGroupShared = 0x1800; ///< Threads of the group, and group-shared memory.
// One return type for each of the four components, four bits apiece.
constexpr uint32_t kFloatReturn = 0x5555;

// Operand types.
constexpr uint32_t kTemp = 0;
constexpr uint32_t kImmediate = 4;
constexpr uint32_t kSampler = 6;
constexpr uint32_t kResource = 7;
constexpr uint32_t kConstantBuffer = 8;
constexpr uint32_t kUav = 0x1E;
constexpr uint32_t kGroupShared = 0x1F;
constexpr uint32_t kThreadID = 0x20;
constexpr uint32_t kThreadIndexInGroup = 0x24;

// Swizzles hold two bits for each component, the first in the lowest: 0xAE is 10 10 11 10 in
// binary, which read from the right is z, w, z, z.
constexpr uint32_t kXYZW = 0xE4;
constexpr uint32_t kXYXX = 0x04;
constexpr uint32_t kXYYY = 0x54;
constexpr uint32_t kZWZZ = 0xAE;

uint32_t floatBits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

/// An operand: its tokens, the first of which says what follows.
struct Operand {
    std::vector<uint32_t> tokens;
};

// Packs the first token of an operand. `components` is 0 for none, 1 for one and 2 for four;
// `selection` says whether `pattern` is a write mask (0), a swizzle (1) or a single component (2);
// `dimension` is how many index tokens follow.
uint32_t token(uint32_t type, uint32_t components, uint32_t selection, uint32_t pattern, uint32_t dimension)
{
    return components | (selection << 2) | (pattern << 4) | (type << 12) | (dimension << 20);
}

Operand tempMask(uint32_t index, uint32_t mask)
{
    return {{token(kTemp, 2, 0, mask, 1), index}};
}

Operand tempSwizzle(uint32_t index, uint32_t swizzle)
{
    return {{token(kTemp, 2, 1, swizzle, 1), index}};
}

Operand tempComponent(uint32_t index, uint32_t component)
{
    return {{token(kTemp, 2, 2, component, 1), index}};
}

// Two indices follow: the buffer's register and the vector within it, both 0, since the kernel
// uses cb0[0] alone.
Operand constant(uint32_t swizzle)
{
    return {{token(kConstantBuffer, 2, 1, swizzle, 2), 0, 0}};
}

Operand constantComponent(uint32_t component)
{
    return {{token(kConstantBuffer, 2, 2, component, 2), 0, 0}};
}

Operand scalar(uint32_t bits)
{
    return {{token(kImmediate, 1, 0, 0, 0), bits}};
}

Operand vector(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    return {{token(kImmediate, 2, 0, 0, 0), x, y, z, w}};
}

Operand threadID(uint32_t swizzle)
{
    return {{token(kThreadID, 2, 1, swizzle, 0)}};
}

Operand threadIndex()
{
    return {{token(kThreadIndexInGroup, 1, 0, 0, 0)}};
}

Operand uav(uint32_t index)
{
    return {{token(kUav, 2, 0, 0xF, 1), index}};
}

// As a source the operand needs a swizzle, as a destination a write mask, so the two uses differ
// in their first token.
Operand groupShared(bool isSource)
{
    return {{isSource ? token(kGroupShared, 2, 1, kXYZW, 1) : token(kGroupShared, 2, 0, 0xF, 1), 0}};
}

Operand texture()
{
    return {{token(kResource, 2, 1, kXYZW, 1), 0}};
}

Operand sampler()
{
    return {{token(kSampler, 0, 0, 0, 1), 0}};
}

class Program {
public:
    Program() { mTokens = {0x00050050, 0}; } // cs_5_0, then the length

    // Appends tokens as they are, so the caller must put the instruction's length into the first
    // one by hand.
    void raw(std::initializer_list<uint32_t> tokens) { mTokens.insert(mTokens.end(), tokens); }

    void op(uint32_t opcode, std::initializer_list<Operand> operands, uint32_t flags = 0)
    {
        uint32_t length = 1;
        for (const Operand& operand : operands)
            length += uint32_t(operand.tokens.size());
        // The length goes into the top byte and counts this token as well: an `add` of three
        // two-token operands has length 7.
        mTokens.push_back(opcode | flags | (length << 24));
        for (const Operand& operand : operands)
            mTokens.insert(mTokens.end(), operand.tokens.begin(), operand.tokens.end());
    }

    std::vector<uint32_t> finish()
    {
        // The length covers the whole program, both header tokens included, so it is known only
        // now. The tokens are moved out, which ends the use of this object.
        mTokens[1] = uint32_t(mTokens.size());
        return std::move(mTokens);
    }

private:
    std::vector<uint32_t> mTokens;
};

/// Writes the level `level` (2 to 4) of the dispatch from the group-shared texels of the level before it.
void reduceLevel(Program& program, uint32_t level)
{
    // The level before was kept only by threads `step` apart, so neighbours grow with the level:
    // 1, 8 and 9 for level 2, then 2, 16 and 18, then 4, 32 and 36.
    const uint32_t step = 1u << (level - 2);           // Threads between texels of the level before.
    // The thread index has x in its low three bits and y in the next three. 0x09 tests the lowest
    // bit of each, so the 16 threads with even x and y write level 2; 0x1B leaves 4 threads and
    // 0x3F one.
    const uint32_t masks[] = {0, 0, 0x09, 0x1B, 0x3F}; // Threads that write: x and y multiples.
    // All threads must have stored the level before, or the loads below would read texels not yet
    // written.
    program.op(kSync, {}, kSyncGroupShared);
    program.op(kAnd, {tempMask(2, 0x2), threadIndex(), scalar(masks[level])});
    // Runs when r2.y is zero, that is, when none of the masked bits is set.
    program.op(kIf, {tempComponent(2, 1)});
    for (const uint32_t neighbour : {step, 8 * step, 9 * step}) {
        // A texel takes 16 bytes, so thread 9's texel lies 144 bytes past thread 0's.
        program.op(kIAdd, {tempMask(2, 0x4), tempComponent(2, 0), scalar(16 * neighbour)});
        program.op(kLdRaw, {tempMask(3, 0xF), tempComponent(2, 2), groupShared(true)});
        program.op(kAdd, {tempMask(1, 0xF), tempSwizzle(1, kXYZW), tempSwizzle(3, kXYZW)});
    }
    const uint32_t quarter = floatBits(0.25f);
    program.op(kMul, {tempMask(1, 0xF), tempSwizzle(1, kXYZW), vector(quarter, quarter, quarter, quarter)});
    const uint32_t shift = level - 1;
    // The destination texel is the thread's position halved once for each level past the first:
    // thread (4, 8) writes texel (2, 4) of level 2 and (1, 2) of level 3.
    program.op(kUShr, {tempMask(3, 0x3), threadID(kXYXX), vector(shift, shift, shift, shift)});
    program.op(kStoreUavTyped, {uav(level - 1), tempSwizzle(3, kXYYY), tempSwizzle(1, kXYZW)});
    // Overwrites this thread's own slot, where the next level looks for it.
    program.op(kStoreRaw, {groupShared(false), tempComponent(2, 0), tempSwizzle(1, kXYZW)});
    program.op(kEndIf, {});
}

/// Ends the program once the dispatch has written `levels` mips.
void returnAfter(Program& program, uint32_t levels)
{
    // With 3 mips asked for, the tests after levels 1 and 2 fail and the one after level 3
    // returns.
    program.op(kUGe, {tempMask(2, 0x2), scalar(levels), constantComponent(1)});
    program.op(kRetC, {tempComponent(2, 1)}, kTestNonZero);
}

} // namespace

std::vector<uint8_t> KXDXMipMapKernel(uint32_t variant)
{
    Program program;
    program.op(kDclConstantBuffer, {{{token(kConstantBuffer, 2, 1, kXYZW, 2), 0, 1}}});
    program.op(kDclSampler, {sampler()});
    program.raw({(4u << 24) | kDclResource | kTexture2D, token(kResource, 0, 0, 0, 1), 0, kFloatReturn});
    for (uint32_t index = 0; index < 4; ++index)
        program.raw({(4u << 24) | kDclUavTyped | kTexture2D, token(kUav, 0, 0, 0, 1), index, kFloatReturn});
    program.op(kDclInput, {{{token(kThreadIndexInGroup, 1, 0, 0, 0)}}});
    program.op(kDclInput, {{{token(kThreadID, 2, 0, 0x3, 0)}}});
    program.raw({(2u << 24) | kDclTemps, 4});
    // One texel of four floats for each of the 64 threads.
    program.raw({(4u << 24) | kDclTgsmRaw, token(kGroupShared, 0, 0, 0, 1), 0, 64 * 16});
    program.raw({(4u << 24) | kDclThreadGroup, 8, 8, 1});

    // r0.xy: the centre of the destination texel, in texture coordinates.
    const uint32_t half = floatBits(0.5f);
    program.op(kUToF, {tempMask(0, 0x3), threadID(kXYXX)});
    program.op(kAdd, {tempMask(0, 0x3), tempSwizzle(0, kXYXX), vector(half, half, half, half)});
    // The constant's z and w are the reciprocal destination sizes. In a mip 4 wide, thread 1 gets
    // 1.5 × 0.25 = 0.375.
    program.op(kMul, {tempMask(0, 0x3), tempSwizzle(0, kXYXX), constant(kZWZZ)});

    // r1: the first level's texel, the mean of the samples.
    std::vector<std::pair<float, float>> offsets = {{0, 0}};
    if (variant == 1)
        offsets = {{-0.25f, 0}, {0.25f, 0}};
    else if (variant == 2)
        offsets = {{0, -0.25f}, {0, 0.25f}};
    else if (variant == 3)
        offsets = {{-0.25f, -0.25f}, {0.25f, -0.25f}, {-0.25f, 0.25f}, {0.25f, 0.25f}};
    for (size_t i = 0; i < offsets.size(); ++i) {
        const auto [x, y] = offsets[i];
        // The offset is in destination texels, hence the scaling. For a source 3 wide and a
        // destination 1 wide, the samples lie at 0.75 and 2.25 source texels and weigh the three
        // texels 0.375, 0.25 and 0.375; one sample at 1.5 would read just the middle one.
        program.op(
            kMad, {tempMask(2, 0x3), constant(kZWZZ), vector(floatBits(x), floatBits(y), 0, 0), tempSwizzle(0, kXYXX)});
        // The first sample starts the sum in r1; later ones pass through r3.
        const uint32_t target = i == 0 ? 1 : 3;
        program.op(kSampleL, {tempMask(target, 0xF), tempSwizzle(2, kXYXX), texture(), sampler(), scalar(0)});
        if (i != 0)
            program.op(kAdd, {tempMask(1, 0xF), tempSwizzle(1, kXYZW), tempSwizzle(3, kXYZW)});
    }
    if (offsets.size() > 1) {
        const uint32_t share = floatBits(1.f / float(offsets.size()));
        program.op(kMul, {tempMask(1, 0xF), tempSwizzle(1, kXYZW), vector(share, share, share, share)});
    }
    program.op(kStoreUavTyped, {uav(0), threadID(kXYYY), tempSwizzle(1, kXYZW)});
    returnAfter(program, 1);

    // r2.x: this thread's bytes in group-shared memory.
    program.op(kIShl, {tempMask(2, 0x1), threadIndex(), scalar(4)});
    program.op(kStoreRaw, {groupShared(false), tempComponent(2, 0), tempSwizzle(1, kXYZW)});
    for (uint32_t level = 2; level <= 4; ++level) {
        reduceLevel(program, level);
        // Level 4 is the last there is, so the plain return below ends it.
        if (level < 4)
            returnAfter(program, level);
    }
    program.op(kRet, {});
    return KXDXMakeShaderContainer({KXDXProgramChunk(program.finish())});
}
