#pragma once

#include <QString>

#include <cstdint>
#include <vector>

enum class KXGPUResourceBindingKind : uint32_t {
    SampledImage = 0,
    ReadOnlyStorageImage = 1,
    StorageImage = 2,
    ReadOnlyStorageBuffer = 3,
    StorageBuffer = 4,
};

/// An image or a buffer that a kernel binds. The binding number and the kind identify it; the name may be empty.
struct KXGPUResourceBindingDesc {
    uint32_t binding = 0;
    KXGPUResourceBindingKind kind = KXGPUResourceBindingKind::SampledImage;
    QString name;

    bool isImage() const { return kind <= KXGPUResourceBindingKind::StorageImage; }
};

/// Adds `desc` to a list that is sorted by binding, then kind. A resource that is listed already only takes the name,
/// and only if it has none.
void KXGPUMergeResourceBinding(std::vector<KXGPUResourceBindingDesc>& bindings, const KXGPUResourceBindingDesc& desc);
