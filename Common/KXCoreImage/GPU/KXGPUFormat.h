#pragma once

#include "Platform/Core/KXImage.h"

#include <cstdint>

/// The pixel formats of GPU images and of the data uploaded to them.
enum class KXGPUFormat : uint32_t {
    R8_UINT = 0,
    R16_SFLOAT = 1,
    R16_UINT = 2,
    R16G16_SFLOAT = 3,
    R16G16B16_SFLOAT = 4,
    R16G16B16A16_SFLOAT = 5,
    R32_SFLOAT = 6,
    R32G32_SFLOAT = 7,
    R32G32B32_SFLOAT = 8,
    R32G32B32A32_SFLOAT = 9,
    R8G8B8A8_UNORM = 10,
    R16G16B16A16_UINT = 11,
    R16G16B16_UINT = 12,
    R8G8B8A8_UINT = 13,
    R8G8_UINT = 14,
    R8G8B8_UINT = 15,
    R16G16_UINT = 16,
    R32_SINT = 17,
    R32G32B32A32_SINT = 18,
    Unknown = 19,
};

/// The number of values of KXGPUFormat, Unknown included.
constexpr uint32_t kKXGPUFormatCount = 20;

/// A format's component layout and its counterparts in the graphics APIs, as plain numbers (0 where there is none).
struct KXGPUFormatEntry {
    KXGPUFormat format;
    int bitsPerComponent;
    int components;
    KXImageDataType componentType;
    uint32_t vkFormat;
    uint32_t dxgiFormat;
    uint32_t dxgiTypelessFormat;
    const char* name;
};

/// `format`, or `fallback` where that is Unknown.
constexpr KXGPUFormat KXGPUFormatOr(KXGPUFormat format, KXGPUFormat fallback)
{
    return format == KXGPUFormat::Unknown ? fallback : format;
}

// The lookups are safe on any thread. A value outside the table gives 0, null or Unknown.

const KXGPUFormatEntry* KXGPUFormatInfo(KXGPUFormat format);
int KXGPUFormatBitsPerComponent(KXGPUFormat format);
int KXGPUFormatComponentCount(KXGPUFormat format);
KXImageDataType KXGPUFormatComponentType(KXGPUFormat format);
int KXGPUFormatBytesPerPixel(KXGPUFormat format);
const char* KXGPUFormatName(KXGPUFormat format);

uint32_t KXGPUFormatToVkFormat(KXGPUFormat format);
uint32_t KXGPUFormatToDXGIFormat(KXGPUFormat format);
uint32_t KXGPUFormatToDXGITypelessFormat(KXGPUFormat format);
KXGPUFormat KXGPUFormatFromVkFormat(uint32_t vkFormat);
const KXGPUFormatEntry* KXGPUFormatInfoFromVkFormat(uint32_t vkFormat);
KXGPUFormat KXGPUFormatFromDXGIFormat(uint32_t dxgiFormat);

/// The format with this layout. Four unsigned bytes give R8G8B8A8_UINT; R8G8B8A8_UNORM is only had by its name.
KXGPUFormat KXGPUFormatFromComponents(int bitsPerComponent, int components, KXImageDataType type);

/// The format that an image of `format` is created with: three components are widened to four.
KXGPUFormat KXGPUValidTextureFormat(KXGPUFormat format);

/// KXGPUFormatFromComponents, then KXGPUValidTextureFormat.
KXGPUFormat KXGPUTextureFormatFromComponents(int bitsPerComponent, int components, KXImageDataType type);
