#pragma once

#include <cstdint>

/// What a GPU image is laid out for.
enum class KXGPULayout : uint32_t {
    IMAGE_LAYOUT_GENERAL = 0,
    IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL = 1,
    IMAGE_LAYOUT_UNDEFINED = 2,
    IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL = 3,
    IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL = 4,
    IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL = 5,
    IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL = 6,
    IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL = 7,
    IMAGE_LAYOUT_DEPTH_READ_ONLY_STENCIL_ATTACHMENT_OPTIMAL_KHR = 8,
    IMAGE_LAYOUT_DEPTH_ATTACHMENT_STENCIL_READ_ONLY_OPTIMAL_KHR = 9,
};

/// A layout's counterparts in the graphics APIs, as plain numbers.
struct KXGPULayoutEntry {
    KXGPULayout layout;
    uint32_t vkImageLayout;
    uint32_t d3d12ResourceState;
    const char* name;
};

// A value outside the table gives 0 or IMAGE_LAYOUT_UNDEFINED.

uint32_t KXGPULayoutToVkImageLayout(KXGPULayout layout);
uint32_t KXGPULayoutToD3D12ResourceState(KXGPULayout layout);
KXGPULayout KXGPULayoutFromVkImageLayout(uint32_t vkImageLayout);

/// The first layout that has this state.
KXGPULayout KXGPULayoutFromD3D12ResourceState(uint32_t state);
