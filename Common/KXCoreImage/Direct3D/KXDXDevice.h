#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/KXCoreImage/Direct3D/KXDXDescriptorStore.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"

#include "Common/Utilities/KXQtPath.h"

#include <array>
#include <memory>
#include <string>

class KXDXMemoryMgr;
class KXDXMipMaps;
class KXDXPipelineCache;
class KXDXRenderTargetHeap;
class KXDXSamplerMgr;
class KXDXShaderDescHeap;
class KXDXShaderVisibleDescHeapPool;

/// What the instance knows of an adapter. Without an adapter list it describes the default adapter, whose name and
/// numbers are then unknown.
struct KXDXAdapterDesc {
    std::wstring description;
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint32_t subSysId = 0;
    uint32_t revision = 0;
    uint64_t dedicatedVideoMemory = 0;
    uint64_t dedicatedSystemMemory = 0;
    uint64_t sharedSystemMemory = 0;
    uint64_t luid = 0;
    uint32_t flags = 0;
};

/// One Direct3D 12 adapter: the native device, its two queues and the descriptor stores that every context shares.
/// Images and buffers are committed resources. Safe on any thread.
class KXDXDevice final : public KXGPUDevice {
public:
    static constexpr uint64_t kRenderTargetViewsPerHeap = 10;
    static constexpr uint64_t kConstantBuffersPerHeap = 4096;
    static constexpr uint64_t kTextureViewsPerHeap = 512;
    static constexpr uint64_t kShaderVisiblePerHeap = 4096;

    /// Makes the device for an adapter; `initialize` must follow.
    KXDXDevice(KXDXAdapterDesc desc, KXDXPtr<ID3D12Device> device, bool debug);
    ~KXDXDevice() override;

    /// Creates the queues, the descriptor stores, the managers and the texture support table, and loads the pipeline
    /// cache's file from the folder (none when it is empty).
    int initialize(const KXQtPath& cacheFolder = {});

    /// Waits for the queued jobs, ends the queues' threads and writes the pipeline cache's file when it changed.
    int shutdown();

    KXGPUDeviceType engineType() const override { return KXGPUDeviceType::DirectX12; }
    std::string name() const override { return mName; }
    uint32_t vendorId() const override { return mDesc.vendorId; }
    uint32_t deviceId() const override { return mDesc.deviceId; }
    std::string driverVersionStr() const override { return mDriverVersion; }
    std::string vendorDriverVersionStr() const override { return mVendorDriverVersion; }
    bool isDiscrete() const override;
    KXGPUDeviceGraphicsHardwareVersion graphicsHardwareVersion() const override;
    uint64_t dedicatedVideoMemory() const override { return mDesc.dedicatedVideoMemory; }
    uint64_t dedicatedSystemMemory() const override { return mDesc.dedicatedSystemMemory; }
    uint64_t sharedSystemMemory() const override { return mDesc.sharedSystemMemory; }
    uint32_t maxTextureSize() const override { return uint32_t(mMax2DTextureSize); }
    bool supportsTexture(const KXGPUImageInfoParams& params) const override;
    /// The adapter's local memory budget and what is in use of it; a failing query leaves both as they were.
    int memoryInfo(uint64_t& budget, uint64_t& usage) const;

    /// Logs the failure with the result's name, then, when the device has been removed, why, and the messages that the
    /// debug layer stored.
    void reportGPUFailure(int code, const char* file, int line) override;

    /// Logs and clears the debug layer's stored messages, each after the prefix when there is one. Nothing without
    /// the debug layer.
    void logDebugMessages(const char* prefix);

    int createContext(std::shared_ptr<KXGPUContext>& context) override;
    /// Both shared contexts are made on first request without a lock: ask for them from one thread at a time.
    int makeMainThreadContext(std::shared_ptr<KXGPUContext>& context) override;
    int makeInpaintContext(std::shared_ptr<KXGPUContext>& context) override;
    KXGPUPipelineCache* pipelineCache() override;
    KXDXPipelineCache* dxPipelineCache() const { return mPipelineCache.get(); }
    KXGPUTransferMgr* transferMgr() override { return mTransferMgr.get(); }
    KXGPUMemoryMgr* memoryMgr() override;
    KXGPUMipMaps* mipMaps() override;
    std::unique_ptr<KXGPUPipeline> createPipelineInstance() override;
    std::shared_ptr<KXGPUImage> createImageInstance() override;
    int createTimelineSemaphore(std::shared_ptr<KXGPUSemaphore>& semaphore) override;

    int createImage(const KXGPUImageInfoParams& params, KXGPUImageInfo*& info) override;
    int createUploadBuffer(uint64_t size, bool cached, std::shared_ptr<KXGPUBufferInfo>& buffer) override;
    int createDownloadBuffer(uint64_t size, bool cached, std::shared_ptr<KXGPUBufferInfo>& buffer) override;
    int createDeviceBufferVertex(uint64_t size, std::shared_ptr<KXGPUBufferInfo>& buffer) override;
    int createDeviceBufferIndex(uint64_t size, std::shared_ptr<KXGPUBufferInfo>& buffer) override;
    int createDeviceBufferUniform(uint64_t size, std::shared_ptr<KXGPUBufferInfo>& buffer) override;
    int uploadLayoutForImage(KXGPUFormat format, _KXVec3 size, uint32_t mipLevel, uint64_t& rowPitch,
                             uint64_t& totalBytes) const override;
    int recordBufferCopy(const KXGPUNativeCmdBufferHdl& cmdBuffer, uint64_t size,
                         const std::shared_ptr<KXGPUBufferInfo>& source,
                         const std::shared_ptr<KXGPUBufferInfo>& destination) override;
    int recordImageDownload(const KXGPUNativeCmdBufferHdl& cmdBuffer, KXGPUImage* image, _KXRect rect,
                            const std::shared_ptr<KXGPUBufferInfo>& buffer) override;
    int runJob(KXGPUQueueRole role, const std::shared_ptr<KXGPUJob>& job) override;

    /// Whether kernels can be compiled for this device: not without the DirectX Shader Compiler, in which case the
    /// engine keeps to Vulkan.
    bool canRunKernels() const;

    /// Reports a failed Direct3D call and returns its result as the code.
    int failed(HRESULT result, const char* file, int line);

    ID3D12Device* nativeDevice() const { return mDevice.get(); }
    /// The native device. Direct3D over Vulkan has no later device interface, so it is the base one.
    ID3D12Device* handle() const { return mDevice.get(); }
    /// The adapter description's flags.
    uint32_t flags() const { return mDesc.flags; }
    /// The adapter's description text in the buffer, at most `size` - 1 bytes of it and always ended; nothing without
    /// a buffer.
    void name(char* buffer, size_t size) const;
    /// The driver version of a user-mode driver version number (high 16 bits first: 31.0.15.3742), and the vendor's
    /// own numbering of it: for vendor 0x10DE x / 100 "." x % 100 with x = the last part + (the third part % 10) x
    /// 10000 (537.42), for other vendors the same text.
    static void driverVersionStrings(uint32_t vendorId, uint64_t userModeDriverVersion, std::string& driverVersion,
                                     std::string& vendorDriverVersion);
    ID3D12CommandQueue* nativeGraphicsQueue() const { return mGraphicsQueue.get(); }
    ID3D12CommandQueue* nativeComputeQueue() const { return mComputeQueue.get(); }
    uint64_t luid() const { return mDesc.luid; }
    bool debugEnabled() const { return mDebug; }

    /// Whether images are made for a frame capture tool; it affects only images created afterwards.
    bool captureEnabled() const { return mCaptureEnabled; }
    void setCaptureEnabled(bool enabled) { mCaptureEnabled = enabled; }

    /// The name of a Direct3D result, such as "E_INVALIDARG"; "unknown HRESULT" for others.
    static const char* dxErrorName(HRESULT result) { return KXDXErrorName(result); }

    KXDXRenderTargetHeap* renderTargetHeap() const { return mRenderTargetHeap.get(); }
    KXDXShaderDescHeap* shaderDescHeap() const { return mShaderDescHeap.get(); }
    KXDXShaderVisibleDescHeapPool* shaderVisibleDescHeapPool() const { return mShaderVisiblePool.get(); }
    KXDXSamplerMgr* samplerMgr() const { return mSamplerMgr.get(); }

    static DXGI_FORMAT GPUFormatToDXFormat(KXGPUFormat format);
    static KXGPUFormat DXFormatToGPUFormat(DXGI_FORMAT format);

    int createConstantBufferDesc(uint64_t gpuAddress, uint32_t size, KXDXConstantBufferID& id);
    int createTextureView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC& desc, KXDXTextureViewID& id);
    int createUnorderedAccessView(ID3D12Resource* resource, const D3D12_UNORDERED_ACCESS_VIEW_DESC& desc,
                                  KXDXTextureViewID& id);
    int createRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                               KXDXRenderTargetViewID& id);
    D3D12_CPU_DESCRIPTOR_HANDLE constantBufferCPUHdl(KXDXConstantBufferID id) const;
    D3D12_CPU_DESCRIPTOR_HANDLE textureViewCPUHdl(KXDXTextureViewID id) const;
    D3D12_CPU_DESCRIPTOR_HANDLE descriptorHdl(KXDXRenderTargetViewID id) const;
    void freeConstantBuffer(KXDXConstantBufferID id);
    void freeTextureView(KXDXTextureViewID id);
    void freeHeapID(KXDXRenderTargetViewID id);

    /// Records a copy of the buffer's tightly packed rows into the image's first subresource at `offset`; a side of
    /// `extent` that is 0 takes the image's.
    int copyBufferToImage(ID3D12GraphicsCommandList* list, ID3D12Resource* buffer, ID3D12Resource* image,
                          _KXVec3 offset, _KXVec3 extent);

    /// Records a copy of the rectangle (the whole image when it is empty) to the start of the buffer, which must hold
    /// the rows as the device lays them out.
    int copyImageToBuffer(ID3D12GraphicsCommandList* list, ID3D12Resource* image, _KXRect rect, ID3D12Resource* buffer);

protected:
    KXGPUQueue* graphicsQueue() override { return mGraphicsJobQueue.get(); }
    /// The graphics queue where the device has no compute queue.
    KXGPUQueue* computeQueue() override { return mComputeJobQueue ? mComputeJobQueue.get() : graphicsQueue(); }

private:
    struct BufferKind;
    int createBuffer(uint64_t size, const BufferKind& kind, std::shared_ptr<KXGPUBufferInfo>& buffer);
    int startQueue(KXGPUQueueRole role, std::unique_ptr<KXGPUQueue>& queue);
    int stopQueues();
    int sharedContext(std::shared_ptr<KXGPUContext>& shared, std::shared_ptr<KXGPUContext>& context);
    void logDeviceRemovedDiagnostics(HRESULT reason);
    void initializeTextureSupportCache();
    void transition(ID3D12GraphicsCommandList* list, ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                    D3D12_RESOURCE_STATES after) const;

    const KXDXAdapterDesc mDesc;
    const KXDXPtr<ID3D12Device> mDevice;
    const bool mDebug;
    KXDXPtr<ID3D12InfoQueue> mInfoQueue; ///< Only with the debug layer.
    std::atomic<bool> mCaptureEnabled = false;
    std::string mName;
    std::string mDriverVersion;
    std::string mVendorDriverVersion;
    std::unique_ptr<KXDXShaderDescHeap> mShaderDescHeap;
    std::unique_ptr<KXDXShaderVisibleDescHeapPool> mShaderVisiblePool;
    std::unique_ptr<KXDXRenderTargetHeap> mRenderTargetHeap;
    std::unique_ptr<KXDXSamplerMgr> mSamplerMgr;
    uint64_t mMax1DTextureSize = 16384;
    uint64_t mMax2DTextureSize = 16384;
    uint64_t mMax3DTextureSize = 2048;
    std::array<bool, kKXGPUFormatCount> mFormatSupport {};
    KXDXPtr<ID3D12CommandQueue> mGraphicsQueue;
    KXDXPtr<ID3D12CommandQueue> mComputeQueue;
    std::unique_ptr<KXDXPipelineCache> mPipelineCache;
    std::unique_ptr<KXDXMemoryMgr> mMemoryMgr;
    std::unique_ptr<KXDXMipMaps> mMipMaps;
    std::unique_ptr<KXGPUTransferMgr> mTransferMgr;
    std::unique_ptr<KXGPUQueue> mGraphicsJobQueue;
    std::unique_ptr<KXGPUQueue> mComputeJobQueue;

    std::shared_ptr<KXGPUContext> mMainThreadContext;
    std::shared_ptr<KXGPUContext> mInpaintContext;
};
