#pragma once

#include "Common/KXCoreImage/GPU/KXGPUPipelineCache.h"
#include "Common/KXCoreImage/Vulkan/KXVKApi.h"

class KXVKDevice;

/// Owns the driver's cache of compiled kernels, and keeps it in a file named after the adapter and its driver. A file
/// that is missing, damaged or foreign costs only the time to compile again.
class KXVKPipelineCache final : public KXGPUPipelineCache {
public:
    explicit KXVKPipelineCache(KXVKDevice* device);
    ~KXVKPipelineCache() override;

    /// Creates the native cache from the file. Called once, before any pipeline is built.
    int setCacheFolder(const KXQtPath& folder) override;
    int saveCacheFile();

    void cacheFileName(QString& name) const override;
    void cacheFilePrefix(QString& prefix) const override;

    VkPipelineCache nativePipelineCache() const { return mNativeCache; }

private:
    int createNativeCache(const QByteArray& blob);
    KXQtPath cacheFilePath() const;

    KXVKDevice* mVkDevice;
    VkPipelineCache mNativeCache = VK_NULL_HANDLE;
};
