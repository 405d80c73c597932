#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLBackendPolicy.h"

#include <future>
#include <memory>
#include <vector>

struct __KXProduct;

struct KXCoreMLDeviceManagerParams {
    __KXProduct* product = nullptr;
    bool useProductBundle = false;
    bool allowWinML = false;
    bool enableRuntimeCache = true;
    /// The folder of the runtime library; by default the one beside this library.
    CFURLPtr ortRuntimePath;
    /// A folder of separately installed provider folders.
    CFURLPtr ortExecutionProvidersPath;
    KXCoreMLBackendPolicy backendPolicy;
};

/// The devices that models can run on, ranked: those of the providers that the policy allows. Set up by
/// `initialize` on the thread that starts the inference service; only read afterwards, from any thread.
class KXCoreMLDeviceManager {
public:
    static KXCoreMLDeviceManager& sharedInstance();

    int initialize(const KXCoreMLDeviceManagerParams& params);

    int enumerateDevices(std::vector<std::shared_ptr<KXCoreMLDevice>>& devices) const;
    int enumerateDeviceIDs(std::vector<KXCoreMLDeviceID>& ids) const;
    /// The devices of each requested ID in rank order, request after request; the zero ID stands for the first device.
    int enumerateDevicesByID(const std::vector<KXCoreMLDeviceID>& ids,
                             std::vector<std::shared_ptr<KXCoreMLDevice>>& devices) const;
    bool exists(const KXCoreMLDeviceID& id) const;
    int deviceNameByID(const KXCoreMLDeviceID& id, std::string& name) const;
    int memoryInfoByID(const KXCoreMLDeviceID& id, uint64_t& budget, uint64_t& used) const;
    /// Starts a policy download when one is due. Called by the inference worker when it is idle.
    void refreshBackendPolicy(__KXProgress* progress);

    const KXCoreMLBackendPolicy& backendPolicy() const { return mParams.backendPolicy; }

    static int createBackendPolicyStorageURL(__KXProduct* product, CFURLPtr& url);
    static int createBuiltInBackendPolicyURL(__KXProduct* product, bool useProductBundle, CFURLPtr& url);
    static int readBackendPolicy(CFURLRef url, KXCoreMLBackendPolicy& policy);

private:
    void loadBackendPolicy();
    void filterAndSortDevices(std::vector<std::shared_ptr<KXCoreMLDevice>>& devices) const;
    int createRuntimeBackendPolicyFileURL(CFStringRef fileName, CFURLPtr& url) const;

    std::vector<std::shared_ptr<KXCoreMLDevice>> mDevices;
    KXCoreMLDeviceManagerParams mParams;
    std::future<int> mRefresh;
};
