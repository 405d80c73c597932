#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"

#include <array>
#include <memory>
#include <span>

/// The tone curves of the film looks: 256 entries of red, green and blue for the input levels i / 255, held for the
/// CPU and as a texture for the GPU. It is a value; copies share the table and the texture, which never change.
class KXCoreCurveTable {
public:
    static constexpr size_t kFloats = 768;
    using Table = std::array<float, kFloats>;

    bool empty() const { return !mTable; }
    /// Takes exactly 768 floats; any other length is refused and changes nothing.
    int set(std::span<const float> table);
    const Table& table() const { return *mTable; }
    KXCoreImage* image() const { return mImage.get(); }

private:
    std::shared_ptr<const Table> mTable;
    KXSharedPtrCpp<KXCoreImage> mImage;
};
