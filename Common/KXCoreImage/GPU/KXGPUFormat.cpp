/*
 * Describes the pixel formats in one table and translates between them, Vulkan and DXGI codes, and
 * component layouts. Lookups by format index the table directly; the reverse ones use hash maps
 * built from the same rows on first use. Unknown is the common answer to bad input: a value
 * outside the table reads as its last row, and a failed reverse lookup returns it. The texture
 * helpers at the end replace three-component formats with four-component ones.
 */
#include "Common/KXCoreImage/GPU/KXGPUFormat.h"

#include <array>
#include <unordered_map>

namespace {

using enum KXGPUFormat;

constexpr KXImageDataType kUnsigned = kKXImageDataTypeUnsigned;
constexpr KXImageDataType kFloat = kKXImageDataTypeFloat;
constexpr KXImageDataType kSigned = kKXImageDataTypeSigned;

/// Indexed by format.
constexpr std::array<KXGPUFormatEntry, kKXGPUFormatCount> kFormats {{
    {R8_UINT, 8, 1, kUnsigned, 13, 62, 60, "KXGPUFormat::R8_UINT"},
    {R16_SFLOAT, 16, 1, kFloat, 76, 54, 53, "KXGPUFormat::R16_SFLOAT"},
    {R16_UINT, 16, 1, kUnsigned, 74, 57, 53, "KXGPUFormat::R16_UINT"},
    {R16G16_SFLOAT, 16, 2, kFloat, 83, 34, 33, "KXGPUFormat::R16G16_SFLOAT"},
    {R16G16B16_SFLOAT, 16, 3, kFloat, 90, 0, 0, "KXGPUFormat::R16G16B16_SFLOAT"},
    {R16G16B16A16_SFLOAT, 16, 4, kFloat, 97, 10, 9, "KXGPUFormat::R16G16B16A16_SFLOAT"},
    {R32_SFLOAT, 32, 1, kFloat, 100, 41, 39, "KXGPUFormat::R32_SFLOAT"},
    {R32G32_SFLOAT, 32, 2, kFloat, 103, 16, 15, "KXGPUFormat::R32G32_SFLOAT"},
    {R32G32B32_SFLOAT, 32, 3, kFloat, 106, 6, 0, "KXGPUFormat::R32G32B32_SFLOAT"},
    {R32G32B32A32_SFLOAT, 32, 4, kFloat, 109, 2, 1, "KXGPUFormat::R32G32B32A32_SFLOAT"},
    {R8G8B8A8_UNORM, 8, 4, kUnsigned, 37, 28, 27, "KXGPUFormat::R8G8B8A8_UNORM"},
    {R16G16B16A16_UINT, 16, 4, kUnsigned, 95, 12, 9, "KXGPUFormat::R16G16B16A16_UINT"},
    {R16G16B16_UINT, 16, 3, kUnsigned, 88, 0, 0, "KXGPUFormat::R16G16B16_UINT"},
    {R8G8B8A8_UINT, 8, 4, kUnsigned, 41, 30, 27, "KXGPUFormat::R8G8B8A8_UINT"},
    {R8G8_UINT, 8, 2, kUnsigned, 20, 50, 48, "KXGPUFormat::R8G8_UINT"},
    {R8G8B8_UINT, 8, 3, kUnsigned, 27, 0, 0, "KXGPUFormat::R8G8B8_UINT"},
    {R16G16_UINT, 16, 2, kUnsigned, 81, 36, 33, "KXGPUFormat::R16G16_UINT"},
    {R32_SINT, 32, 1, kSigned, 99, 43, 39, "KXGPUFormat::R32_SINT"},
    {R32G32B32A32_SINT, 32, 4, kSigned, 108, 4, 1, "KXGPUFormat::R32G32B32A32_SINT"},
    {Unknown, 0, 0, kKXImageDataTypeUnknown, 0, 0, 0, "KXGPUFormat::Unknown"},
}};

// Spares the getters a null check. It relies on the Unknown row being the last in the table, so
// new formats must go before it.
const KXGPUFormatEntry& entryFor(KXGPUFormat format)
{
    const KXGPUFormatEntry* entry = KXGPUFormatInfo(format);
    return entry ? *entry : kFormats.back();
}

// Packs the bits into the key from bit 32 up, the component count into bits 16 to 31 and the type
// into the low 16. For 16 bits and 4 components that is 0x1000040000 plus the type. The unsigned
// casts keep a negative value from spreading its sign over the other fields.
uint64_t componentKey(int bits, int components, KXImageDataType type)
{
    return uint64_t(uint32_t(bits)) << 32 | uint64_t(uint16_t(components)) << 16 | uint16_t(type);
}

/// Finds formats by a key of their rows. No format has the key 0, and of two rows with one key the later counts.
class FormatIndex {
public:
    explicit FormatIndex(uint64_t (*keyOf)(const KXGPUFormatEntry&))
    {
        for (const KXGPUFormatEntry& entry : kFormats) {
            // R16G16B16_SFLOAT, for one, has the DXGI code 0 and so gets no entry in that index.
            if (const uint64_t key = keyOf(entry))
                mFormats[key] = entry.format;
        }
    }

    KXGPUFormat find(uint64_t key) const
    {
        const auto found = mFormats.find(key);
        return found == mFormats.end() ? Unknown : found->second;
    }

private:
    std::unordered_map<uint64_t, KXGPUFormat> mFormats;
};

} // namespace

const KXGPUFormatEntry* KXGPUFormatInfo(KXGPUFormat format)
{
    // The enum value is the row number, so the rows must stand in the order of the enum. A
    // negative value would turn into a huge index and fail the range check.
    const auto index = static_cast<size_t>(format);
    return index < kFormats.size() ? &kFormats[index] : nullptr;
}

int KXGPUFormatBitsPerComponent(KXGPUFormat format)
{
    return entryFor(format).bitsPerComponent;
}

int KXGPUFormatComponentCount(KXGPUFormat format)
{
    return entryFor(format).components;
}

KXImageDataType KXGPUFormatComponentType(KXGPUFormat format)
{
    return entryFor(format).componentType;
}

int KXGPUFormatBytesPerPixel(KXGPUFormat format)
{
    // R16G16B16A16_SFLOAT gives 4 * 16 / 8 = 8. Unknown gives 0, which callers such as
    // uploadLayoutForImage use to reject it.
    return KXGPUFormatComponentCount(format) * KXGPUFormatBitsPerComponent(format) / 8;
}

const char* KXGPUFormatName(KXGPUFormat format)
{
    return entryFor(format).name;
}

uint32_t KXGPUFormatToVkFormat(KXGPUFormat format)
{
    return entryFor(format).vkFormat;
}

uint32_t KXGPUFormatToDXGIFormat(KXGPUFormat format)
{
    return entryFor(format).dxgiFormat;
}

// Has no reverse, since formats that differ only in how components are read share a code:
// R8G8B8A8_UNORM and R8G8B8A8_UINT both give 27.
uint32_t KXGPUFormatToDXGITypelessFormat(KXGPUFormat format)
{
    return entryFor(format).dxgiTypelessFormat;
}

KXGPUFormat KXGPUFormatFromVkFormat(uint32_t vkFormat)
{
    // A local static is built once even if threads arrive together, and after that it is only
    // read, so lookups need no lock.
    static const FormatIndex index([](const KXGPUFormatEntry& entry) -> uint64_t { return entry.vkFormat; });
    return index.find(vkFormat);
}

const KXGPUFormatEntry* KXGPUFormatInfoFromVkFormat(uint32_t vkFormat)
{
    const KXGPUFormat format = KXGPUFormatFromVkFormat(vkFormat);
    // Tested first because the table has a row for Unknown, which KXGPUFormatInfo would return
    // instead of null.
    return format == Unknown ? nullptr : KXGPUFormatInfo(format);
}

KXGPUFormat KXGPUFormatFromDXGIFormat(uint32_t dxgiFormat)
{
    static const FormatIndex index([](const KXGPUFormatEntry& entry) -> uint64_t { return entry.dxgiFormat; });
    return index.find(dxgiFormat);
}

KXGPUFormat KXGPUFormatFromComponents(int bitsPerComponent, int components, KXImageDataType type)
{
    static const FormatIndex index([](const KXGPUFormatEntry& entry) {
        return componentKey(entry.bitsPerComponent, entry.components, entry.componentType);
    });
    // R8G8B8A8_UNORM and R8G8B8A8_UINT have the same key, and the later row counts, so 8 bits, 4
    // components and unsigned give R8G8B8A8_UINT. Changing the order of those rows would change
    // this answer.
    return index.find(componentKey(bitsPerComponent, components, type));
}

KXGPUFormat KXGPUValidTextureFormat(KXGPUFormat format)
{
    const KXGPUFormatEntry& entry = entryFor(format);
    // R16G16B16_SFLOAT becomes R16G16B16A16_SFLOAT, and a pixel grows from 6 to 8 bytes, so
    // tightly packed three-component data doesn't fit the result as it is. Other formats come back
    // unchanged.
    return entry.components == 3 ? KXGPUFormatFromComponents(entry.bitsPerComponent, 4, entry.componentType) : format;
}

KXGPUFormat KXGPUTextureFormatFromComponents(int bitsPerComponent, int components, KXImageDataType type)
{
    // The exact layout is looked up before it is widened. Three signed 32-bit components have no
    // row, so they give Unknown, although a four-component format of that type exists.
    return KXGPUValidTextureFormat(KXGPUFormatFromComponents(bitsPerComponent, components, type));
}
