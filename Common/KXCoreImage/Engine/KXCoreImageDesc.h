#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTextureDesc.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFData.h"

/// The layout of an image's pixels and, optionally, the pixels themselves. A description with data is a complete image
/// (`KXCoreImage::imageFromDesc`), which is how filters hand tables to their kernels. Copies share the data.
class KXCoreImageDesc final : public KXGPUTextureDesc {
public:
    KXCoreImageDesc() = default;
    explicit KXCoreImageDesc(const KXGPUTextureDesc& layout);

    /// A description that has its own copy of the data.
    KXSharedPtrCpp<KXCoreImageDesc> createCopy() const;

    CFDataRef data() const { return mData; }
    CFDataRef attachedData() const override { return mData; }
    void setData(CFDataRef data) { mData = KXRetainC(data); }

private:
    KXSharedPtrC<CFDataRef> mData;
};
