/*
 * Translates image layouts to and from Vulkan layouts and D3D12 resource states, with one table as
 * the source for both directions. Going out, the layout is the row index; coming back, a map built
 * from one column is searched. The rows must therefore stay in the order of the enum's values,
 * since the outward lookup doesn't check a row's own layout.
 */
#include "Common/KXCoreImage/GPU/KXGPULayout.h"

#include <array>
#include <unordered_map>

namespace {

using enum KXGPULayout;

/// Indexed by layout.
constexpr std::array<KXGPULayoutEntry, 10> kLayouts {{
    {IMAGE_LAYOUT_GENERAL, 1, 0, "KXGPULayout::IMAGE_LAYOUT_GENERAL"},
    {IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 5, 0xC0, "KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL"},
    {IMAGE_LAYOUT_UNDEFINED, 0, 0, "KXGPULayout::IMAGE_LAYOUT_UNDEFINED"},
    {IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 2, 0x4, "KXGPULayout::IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL"},
    {IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, 3, 0x10,
     "KXGPULayout::IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL"},
    {IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, 4, 0x20,
     "KXGPULayout::IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL"},
    {IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 6, 0x800, "KXGPULayout::IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL"},
    {IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 7, 0x400, "KXGPULayout::IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL"},
    {IMAGE_LAYOUT_DEPTH_READ_ONLY_STENCIL_ATTACHMENT_OPTIMAL_KHR, 1000117000, 0x20,
     "KXGPULayout::IMAGE_LAYOUT_DEPTH_READ_ONLY_STENCIL_ATTACHMENT_OPTIMAL_KHR"},
    {IMAGE_LAYOUT_DEPTH_ATTACHMENT_STENCIL_READ_ONLY_OPTIMAL_KHR, 1000117001, 0x10,
     "KXGPULayout::IMAGE_LAYOUT_DEPTH_ATTACHMENT_STENCIL_READ_ONLY_OPTIMAL_KHR"},
}};

using Column = uint32_t KXGPULayoutEntry::*;

uint32_t valueOf(KXGPULayout layout, Column column)
{
    const auto index = static_cast<size_t>(layout);
    // A layout past the last row gives 0, which is also a real entry in both columns, so the
    // result alone doesn't show a failed lookup.
    return index < kLayouts.size() ? kLayouts[index].*column : 0;
}

/// A reverse map of one column, built once. A value shared by several rows maps to the first of them in table order.
class LayoutIndex {
public:
    explicit LayoutIndex(Column column)
    {
        // emplace ignores a key that is already there, which is why row order matters. State 0x20
        // stands in two rows and maps to IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, the earlier
        // one.
        for (const KXGPULayoutEntry& entry : kLayouts)
            mLayouts.emplace(entry.*column, entry.layout);
    }

    KXGPULayout find(uint32_t value) const
    {
        const auto found = mLayouts.find(value);
        return found == mLayouts.end() ? IMAGE_LAYOUT_UNDEFINED : found->second;
    }

private:
    std::unordered_map<uint32_t, KXGPULayout> mLayouts;
};

} // namespace

uint32_t KXGPULayoutToVkImageLayout(KXGPULayout layout)
{
    return valueOf(layout, &KXGPULayoutEntry::vkImageLayout);
}

uint32_t KXGPULayoutToD3D12ResourceState(KXGPULayout layout)
{
    return valueOf(layout, &KXGPULayoutEntry::d3d12ResourceState);
}

KXGPULayout KXGPULayoutFromVkImageLayout(uint32_t vkImageLayout)
{
    // A local static is initialised once even if several threads arrive together, and the map is
    // only read after that.
    static const LayoutIndex index(&KXGPULayoutEntry::vkImageLayout);
    return index.find(vkImageLayout);
}

KXGPULayout KXGPULayoutFromD3D12ResourceState(uint32_t state)
{
    // The way back can lose detail: IMAGE_LAYOUT_UNDEFINED goes out as 0 and returns as
    // IMAGE_LAYOUT_GENERAL. States are matched whole, so 0xC0 is found but 0x40 alone gives
    // IMAGE_LAYOUT_UNDEFINED.
    static const LayoutIndex index(&KXGPULayoutEntry::d3d12ResourceState);
    return index.find(state);
}
