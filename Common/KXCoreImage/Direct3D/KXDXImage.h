#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/KXCoreImage/Direct3D/KXDXDescriptorStore.h"
#include "Common/KXCoreImage/Direct3D/KXDXImageInfo.h"
#include "Common/KXCoreImage/GPU/KXGPUImage.h"

#include <memory>
#include <vector>

class KXDXDevice;

/// A Direct3D 12 texture of the device's pool, with its shader-resource views and, on first request, its
/// unordered-access view.
///
/// Its info records the layout and the native state that the commands recorded so far leave it in; every change is
/// recorded at once as one transition barrier over all subresources. So command buffers that use an image are
/// submitted in the order of their recording. It has no lock: one command buffer at a time records with it.
class KXDXImage final : public KXGPUImage {
public:
    explicit KXDXImage(KXGPUDevice* device);
    ~KXDXImage() override;

    int initialize(KXGPUFormat format, const KXGPUImageInfoParams& params) override;

    int transitionLayout(const KXGPUNativeCmdBufferHdl& handle, KXGPULayout layout) override;

    /// Moves the image to unordered access, which storage images need here.
    int transitionToGeneral(const KXGPUNativeCmdBufferHdl& handle) override;

    /// Records a barrier to `state` when the image isn't in it already, and notes the state and the layout.
    int transitionToState(ID3D12GraphicsCommandList* list, D3D12_RESOURCE_STATES state, KXGPULayout layout);

    /// A copy of the pixels, or null on failure. Both images end in the general layout. Waits for the GPU.
    std::shared_ptr<KXGPUImage> clone(KXGPUContext* context) override;

    int generateMipmaps(KXGPUContext* context) override;
    int generateMipmaps(KXGPUCmdBuffer& cmdBuffer) override;

    /// Null without a Direct3D 12 info.
    KXDXImageInfo* imageInfo() const { return dynamic_cast<KXDXImageInfo*>(info()); }
    ID3D12Resource* nativeResource() const;
    D3D12_RESOURCE_STATES imageState() const;
    D3D12_RESOURCE_DIMENSION resourceDimension() const { return mResourceDimension; }

    /// Every mip level, for sampling.
    KXDXTextureViewID view() const { return mView; }
    /// The first level alone; the full view when the image has one level.
    KXDXTextureViewID viewLevelZero() const;

    /// The unordered-access view of the first level, made on first request. Fails with kKXErrBadData for a resource
    /// that doesn't allow unordered access.
    int unorderedAccessView(KXDXTextureViewID& view);

    /// The views of single mip levels that the mip generator makes and the image frees.
    std::vector<KXDXTextureViewID>& mipShaderResourceViews() { return mMipShaderResourceViews; }
    std::vector<KXDXTextureViewID>& mipUnorderedAccessViews() { return mMipUnorderedAccessViews; }

    /// 4 when the extent has a depth, else 3 with a height, else 2 with a width, else 0: the numbering of
    /// D3D12_RESOURCE_DIMENSION.
    static D3D12_RESOURCE_DIMENSION imageDimensionWithDataSize(const _KXVec3& size);

    /// Makes the views of every mip and of the first alone, where they are missing.
    int makeView() override;

private:
    KXDXDevice* dxDevice() const;
    void freeViews();
    int recordCopyInto(KXGPUCmdBuffer& cmdBuffer, KXDXImage& copy);

    D3D12_RESOURCE_DIMENSION mResourceDimension = D3D12_RESOURCE_DIMENSION_UNKNOWN;
    KXDXTextureViewID mView = kKXDXNoDescriptor;
    KXDXTextureViewID mViewLevelZero = kKXDXNoDescriptor;
    KXDXTextureViewID mUnorderedAccessView = kKXDXNoDescriptor;
    std::vector<KXDXTextureViewID> mMipShaderResourceViews;
    std::vector<KXDXTextureViewID> mMipUnorderedAccessViews; ///< Entry m - 1 views level m.
};
