#pragma once

#include <QString>

#include <cstdint>

/// How a kernel samples one input.
struct KXGPUSamplerDesc {
    /// The last three are for minification only.
    enum class Filter : uint32_t {
        Nearest = 0,
        Linear = 1,
        NearestMipmapNearest = 2,
        NearestMipmapLinear = 3,
        LinearMipmapLinear = 4,
    };

    enum class AddressMode : uint32_t {
        Repeat = 0,
        MirroredRepeat = 1,
        ClampToEdge = 2,
        ClampToBorder = 3,
        MirrorClampToEdge = 4,
    };

    enum class BorderColor : uint32_t {
        TransparentBlack = 0,
        IntTransparentBlack = 1,
        OpaqueBlack = 2,
        IntOpaqueBlack = 3,
        OpaqueWhite = 4,
        IntOpaqueWhite = 5,
    };

    Filter magFilter = Filter::Nearest;
    Filter minFilter = Filter::Nearest;
    AddressMode addressModeU = AddressMode::Repeat;
    AddressMode addressModeV = AddressMode::Repeat;
    AddressMode addressModeW = AddressMode::Repeat;
    BorderColor borderColor = BorderColor::TransparentBlack;
    float maxLod = 0;
    QString name = {}; ///< When set, it is the key, whatever the other fields say.

    /// Descriptions with equal keys share a sampler.
    QString key() const;
    /// Linear filtering both ways, with `mode` across and down.
    void setLinear(AddressMode mode)
    {
        magFilter = Filter::Linear;
        minFilter = Filter::Linear;
        addressModeU = mode;
        addressModeV = mode;
    }
};
