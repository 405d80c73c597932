#include "Platform/Core/KXCompression.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStream.h"
#include "Platform/Foundation/CFData.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace {

// PackBits: a signed header byte n is followed by n + 1 literal bytes, or, when negative, by one to repeat 1 - n times.
constexpr size_t kLongestPacket = 128;
constexpr size_t kShortestRun = 3;
constexpr int8_t kNoOperation = -128;

size_t runLength(std::span<const uint8_t> bytes, size_t limit)
{
    size_t length = 1;
    while (length < std::min(limit, bytes.size()) && bytes[length] == bytes[0])
        ++length;
    return length;
}

size_t literalLength(std::span<const uint8_t> bytes)
{
    size_t length = 1;
    while (length < std::min(kLongestPacket, bytes.size())
           && runLength(bytes.subspan(length), kShortestRun) < kShortestRun)
        ++length;
    return length;
}

// LZW: codes of 9 to 12 bits, high bit first. Every code for a string defines the next free code as that string and
// the byte after it.
constexpr unsigned kClearCode = 256;
constexpr unsigned kEndCode = 257;
constexpr unsigned kFirstFreeCode = 258;
constexpr unsigned kClearAtCode = 4094;
constexpr unsigned kCodeLimit = 4096;

int codeWidth(unsigned freeCode)
{
    return int(std::bit_width(std::min(freeCode, kCodeLimit - 1)));
}

class LZWEncoder {
public:
    std::vector<uint8_t> encode(std::span<const uint8_t> bytes)
    {
        clear();
        if (!bytes.empty()) {
            unsigned string = bytes[0];
            for (const uint8_t byte : bytes.subspan(1))
                string = extend(string, byte);
            putString(string);
        }
        put(kEndCode);
        if (mBitCount > 0)
            mPacked.push_back(uint8_t(mBits << (8 - mBitCount)));
        return std::move(mPacked);
    }

private:
    static constexpr unsigned kSlotBits = 14;

    struct Slot {
        uint32_t key = 0;
        uint32_t code = 0; ///< 0 in a free slot.
    };

    /// Returns the code of the string with the byte added. Where there is none, ends the string and starts a new one.
    unsigned extend(unsigned string, uint8_t byte)
    {
        constexpr uint32_t kGoldenRatio = 0x9e3779b1;
        const uint32_t key = string << 8 | byte;
        size_t slot = (key * kGoldenRatio) >> (32 - kSlotBits);
        for (; mSlots[slot].code != 0; slot = (slot + 1) % (1 << kSlotBits)) {
            if (mSlots[slot].key == key)
                return mSlots[slot].code;
        }
        mSlots[slot] = {key, mFreeCode};
        putString(string);
        return byte;
    }

    void putString(unsigned code)
    {
        put(code);
        if (++mFreeCode == kClearAtCode)
            clear();
    }

    void clear()
    {
        put(kClearCode);
        mFreeCode = kFirstFreeCode;
        mSlots.assign(1 << kSlotBits, {});
    }

    void put(unsigned code)
    {
        const int width = codeWidth(mFreeCode);
        mBits = mBits << width | code;
        for (mBitCount += width; mBitCount >= 8; mBitCount -= 8)
            mPacked.push_back(uint8_t(mBits >> (mBitCount - 8)));
    }

    std::vector<Slot> mSlots;
    std::vector<uint8_t> mPacked;
    unsigned mFreeCode = kFirstFreeCode;
    uint32_t mBits = 0;
    int mBitCount = 0;
};

/// Fills `bytes`, and returns how much of `packed` that took.
std::optional<size_t> decodeLZW(std::span<const uint8_t> packed, std::span<uint8_t> bytes)
{
    // A string is kept as the place in the output where it first appeared.
    struct String {
        size_t start;
        size_t length;
    };
    std::vector<String> strings(kCodeLimit);
    unsigned freeCode = kFirstFreeCode;
    size_t consumed = 0;
    size_t written = 0;
    uint32_t bits = 0;
    int bitCount = 0;

    for (;;) {
        const int width = codeWidth(freeCode);
        for (; bitCount < width; bitCount += 8) {
            if (consumed == packed.size())
                return std::nullopt;
            bits = bits << 8 | packed[consumed++];
        }
        bitCount -= width;
        const unsigned code = (bits >> bitCount) & ((1u << width) - 1);

        if (code == kEndCode)
            return written == bytes.size() ? std::optional(consumed) : std::nullopt;
        if (code == kClearCode) {
            freeCode = kFirstFreeCode;
            continue;
        }

        const size_t length = code < kClearCode ? 1 : strings[code].length;
        if (code >= freeCode || length > bytes.size() - written)
            return std::nullopt;
        // Byte by byte, because the newest string ends with the first byte that is written here.
        for (size_t i = 0; i < length; ++i)
            bytes[written + i] = code < kClearCode ? uint8_t(code) : bytes[strings[code].start + i];
        if (freeCode < kCodeLimit)
            strings[freeCode++] = {written, length + 1};
        written += length;
    }
}

} // namespace

size_t KXUtilsRLEBound(size_t length)
{
    return length + (length + kLongestPacket - 1) / kLongestPacket;
}

size_t KXUtilsRLECompress(const void* bytes, size_t length, void* packed)
{
    std::span input(static_cast<const uint8_t*>(bytes), length);
    auto* const start = static_cast<uint8_t*>(packed);
    uint8_t* output = start;
    while (!input.empty()) {
        size_t count = runLength(input, kLongestPacket);
        if (count >= kShortestRun) {
            *output++ = uint8_t(1 - count);
            *output++ = input[0];
        } else {
            count = literalLength(input);
            *output++ = uint8_t(count - 1);
            std::memmove(output, input.data(), count);
            output += count;
        }
        input = input.subspan(count);
    }
    return size_t(output - start);
}

int KXUtilsRLEDecompress(const void* packed, size_t packedLength, void* bytes, size_t length)
{
    std::span input(static_cast<const uint8_t*>(packed), packedLength);
    std::span output(static_cast<uint8_t*>(bytes), length);
    while (!input.empty()) {
        const auto header = int8_t(input[0]);
        input = input.subspan(1);
        if (header == kNoOperation)
            continue;

        const bool isRun = header < 0;
        const auto count = size_t(isRun ? 1 - header : 1 + header);
        const size_t stored = isRun ? 1 : count;
        KX_REQUIRE(stored <= input.size() && count <= output.size(), kKXErrBadData);
        if (isRun)
            std::fill_n(output.begin(), count, input[0]);
        else
            std::copy_n(input.begin(), count, output.begin());
        input = input.subspan(stored);
        output = output.subspan(count);
    }
    KX_REQUIRE(output.empty(), kKXErrBadData);
    return kKXNoError;
}

int KXUtilsLZWCompress(const void* bytes, size_t length, __KXStream* stream)
{
    KX_REQUIRE(bytes || length == 0, kKXErrBadParam);
    return KXCatchErrors([&] {
        const std::vector<uint8_t> packed = LZWEncoder().encode({static_cast<const uint8_t*>(bytes), length});
        return KXStreamWrite(stream, packed.data(), packed.size());
    });
}

uint64_t KXUtilsLZWMostBytes(uint64_t packedLength)
{
    // The n-th code after a clear stands for at most n bytes, until the table is full; after that every code is 12
    // bits wide and stands for no more than the table's longest string. Counting every code as the narrowest, and
    // each string as long as it can be, bounds what any coding of the bytes makes.
    constexpr uint64_t kNarrowest = 9;
    constexpr uint64_t kWidest = 12;
    constexpr uint64_t kGrowingCodes = kCodeLimit - kFirstFreeCode;
    const uint64_t bits = std::min<uint64_t>(packedLength, UINT64_MAX / 8 / kCodeLimit) * 8;
    const uint64_t growing = std::min(bits / kNarrowest, kGrowingCodes);
    return growing * (growing + 1) / 2 + (bits - growing * kNarrowest) / kWidest * kCodeLimit;
}

int KXUtilsLZWDecompress(__KXStream* stream, size_t packedLength, void* bytes, size_t length)
{
    KX_REQUIRE(bytes || length == 0, kKXErrBadParam);
    uint64_t start = 0;
    CFDataPtr packed;
    KX_TRY(KXStreamGetPos2(stream, &start));
    KX_TRY(KXStreamReadDataCopy(stream, std::min<uint64_t>(packedLength, KXStreamGetRemaining(stream)), packed.out()));

    const std::optional<size_t> consumed
        = decodeLZW({packed->bytes(), size_t(packed->length())}, {static_cast<uint8_t*>(bytes), length});
    KX_REQUIRE(consumed, kKXErrBadData);
    return KXStreamSetPos2(stream, start + *consumed);
}
