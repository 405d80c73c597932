#include "Common/KXCoreImage/GPU/KXGPUTypes.h"

#include <array>

namespace {

/// The name at the index of the enumerator; the first stands in for all that lie beyond.
template <class Enum, size_t Count>
const char* nameOf(Enum value, const std::array<const char*, Count>& names)
{
    const auto index = static_cast<size_t>(value);
    return names[index < Count ? index : 0];
}

} // namespace

const char* KXGPUTextureUsageName(KXGPUTextureUsage usage)
{
    static constexpr std::array kNames {"Unknown",         "BasePixels",   "PreviewAtlas", "RenderOutput",
                                        "ViewLayerOutput", "SourcePixels", "Transient",    "ExternalStorage"};
    return nameOf(usage, kNames);
}

const char* KXGPUMemoryClassName(KXGPUMemoryClass memoryClass)
{
    static constexpr std::array kNames {"Unknown", "DeviceLocal", "Upload", "Readback", "Count"};
    return nameOf(memoryClass, kNames);
}
