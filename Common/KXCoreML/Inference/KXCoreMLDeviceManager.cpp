/*
 * Builds the ranked list of devices for inference and answers queries about it. Initialization
 * loads a policy, lets the model runtime fill the device list, then drops what the policy denies
 * and sorts the rest. The queries read that stored list, and several of them take the zero ID to
 * mean its first entry, so the ranking also decides the default device. A later policy refresh
 * works on files in the product's support folder and leaves the current list as it is.
 */
#include "Common/KXCoreML/Inference/KXCoreMLDeviceManager.h"

#include "Common/KXCoreImage/Direct3D/KXDXAdapters.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXProduct.h"

#include <algorithm>

namespace {

// The same file name serves for the policy inside the product bundle and for the downloaded one in
// the support folder. The resource lookup spells it as separate name and extension, so a rename
// has to change both places.
constexpr CFStringRef kPolicyFile = CFSTR("execution-provider-policy.plist");
constexpr CFStringRef kStateFile = CFSTR("execution-provider-policy-state.plist");

bool isZero(const KXCoreMLDeviceID& id)
{
    return id == kKXCoreMLDeviceIDNone;
}

} // namespace

KXCoreMLDeviceManager& KXCoreMLDeviceManager::sharedInstance()
{
    static KXCoreMLDeviceManager instance;
    return instance;
}

int KXCoreMLDeviceManager::initialize(const KXCoreMLDeviceManagerParams& params)
{
    // The order matters: the policy is loaded into the stored copy of the parameters, the runtime
    // startup receives that copy, and the filter evaluates the found devices against it.
    mDevices.clear();
    mParams = params;
    loadBackendPolicy();
    KX_TRY(KXCoreMLModel::startup(mParams, mDevices));
    filterAndSortDevices(mDevices);
    return kKXNoError;
}

int KXCoreMLDeviceManager::createBuiltInBackendPolicyURL(__KXProduct* product, bool useProductBundle, CFURLPtr& url)
{
    url.reset();
    if (useProductBundle && product) {
        CFURLPtr bundle;
        KX_TRY(KXProductGetBundleURLCopy(product, bundle.out()));
        KX_REQUIRE(bundle, kKXErrNotFound);
        url = bundle->appending(CFStringToQString(kPolicyFile));
    } else {
        url = KXAdoptC(KXFileMgrGetResourceURLCopy(CFSTR("execution-provider-policy"), CFSTR("plist")));
    }
    KX_REQUIRE(url, kKXErrMemory);
    return kKXNoError;
}

int KXCoreMLDeviceManager::createBackendPolicyStorageURL(__KXProduct* product, CFURLPtr& url)
{
    url.reset();
    KX_REQUIRE(product, kKXErrNoObject);
    KX_TRY(KXProductGetSupportURLCopy(product, true, kKXProductSupportAppData, nullptr, true, url.out()));
    KX_REQUIRE(url, kKXErrMemory);
    return kKXNoError;
}

int KXCoreMLDeviceManager::createRuntimeBackendPolicyFileURL(CFStringRef fileName, CFURLPtr& url) const
{
    url.reset();
    KX_REQUIRE(fileName, kKXErrNoObject);
    CFURLPtr folder;
    // Without a product there is no support folder, so this fails with kKXErrNoObject and no
    // runtime policy or state file can be located.
    KX_TRY(createBackendPolicyStorageURL(mParams.product, folder));
    url = KXAdoptC(CFURLCreateCopyAppendingPathComponent(nullptr, folder, fileName, false));
    KX_REQUIRE(url, kKXErrMemory);
    return kKXNoError;
}

int KXCoreMLDeviceManager::readBackendPolicy(CFURLRef url, KXCoreMLBackendPolicy& policy)
{
    KX_REQUIRE(url, kKXErrNoObject);
    return KX_LOGGED(policy.loadPolicy(url));
}

void KXCoreMLDeviceManager::loadBackendPolicy()
{
    KXCoreMLBackendPolicy& policy = mParams.backendPolicy;
    // The lambda gathers the early returns of the steps into one status, so that a failure at any
    // required step ends in the CPU-only fallback below. The built-in policy and the state are
    // required; the downloaded policy is optional, and trouble with it just keeps the built-in
    // one.
    const int status = [&]() -> int {
        CFURLPtr builtIn;
        KX_TRY(createBuiltInBackendPolicyURL(mParams.product, mParams.useProductBundle, builtIn));
        KX_TRY(readBackendPolicy(builtIn, policy));

        CFURLPtr downloaded;
        if (createRuntimeBackendPolicyFileURL(kPolicyFile, downloaded) == kKXNoError
            && KXFileMgrPathExists(downloaded)) {
            KXCoreMLBackendPolicy newer;
            // Only a strictly higher revision wins: with a built-in revision 7, a downloaded 8
            // replaces it, while a downloaded 7 or 6 is ignored.
            if (KX_LOGGED(readBackendPolicy(downloaded, newer)) == kKXNoError && newer.revision() > policy.revision())
                policy = newer;
        }

        // The state comes last because the assignment above replaces the whole policy object,
        // including the installation identity and the time of the last refresh attempt, which
        // would be lost if they had been read earlier.
        CFURLPtr state;
        KX_TRY(createRuntimeBackendPolicyFileURL(kStateFile, state));
        return KX_LOGGED(policy.loadState(state));
    }();
    if (status != kKXNoError) {
        KXLogUTF8("Inference: execution provider policy failed to load, falling back to CPU-only");
        policy.setCPUOnlyFallback();
    }
}

void KXCoreMLDeviceManager::filterAndSortDevices(std::vector<std::shared_ptr<KXCoreMLDevice>>& devices) const
{
    const KXCoreMLBackendPolicy& policy = mParams.backendPolicy;
    struct Ranked {
        std::shared_ptr<KXCoreMLDevice> device;
        KXCoreMLBackendPolicyDecision decision;
        size_t vendorRank;
    };
    std::vector<Ranked> kept;
    for (const std::shared_ptr<KXCoreMLDevice>& device : devices) {
        // Evaluation also logs, so denied devices leave a trace before they are skipped.
        KXCoreMLBackendPolicyDecision decision = policy.evaluateAndLog(*device);
        if (!decision.allowed)
            continue;
        const auto& preferences = policy.vendorPriority();
        const auto preference = std::ranges::find_if(preferences, [&](const auto& entry) {
            return entry.deviceType == decision.deviceType && entry.vendor == decision.deviceVendor;
        });
        // The rank is the position of the first matching preference. With two preferences the
        // ranks are 0 and 1, and a device that matches neither gets 2, the end position, which
        // places it behind both.
        kept.push_back({device, decision, size_t(preference - preferences.begin())});
    }
    // Discrete GPUs come first, then the lower vendor rank, then the higher policy priority. With
    // equal vendor ranks, priority 10 precedes priority 5. The stable sort keeps the runtime's
    // order for full ties, so the default device doesn't change arbitrarily between them.
    std::ranges::stable_sort(kept, [](const Ranked& a, const Ranked& b) {
        const bool aDiscrete = a.device->dxDevice && KXDXAdapters::isDiscrete(a.device->dxDevice);
        const bool bDiscrete = b.device->dxDevice && KXDXAdapters::isDiscrete(b.device->dxDevice);
        if (aDiscrete != bDiscrete)
            return aDiscrete;
        if (a.vendorRank != b.vendorRank)
            return a.vendorRank < b.vendorRank;
        return a.decision.priority > b.decision.priority;
    });
    devices.clear();
    for (Ranked& entry : kept)
        devices.push_back(std::move(entry.device));
}

int KXCoreMLDeviceManager::enumerateDevices(std::vector<std::shared_ptr<KXCoreMLDevice>>& devices) const
{
    devices = mDevices;
    return kKXNoError;
}

int KXCoreMLDeviceManager::enumerateDeviceIDs(std::vector<KXCoreMLDeviceID>& ids) const
{
    ids.clear();
    // Devices may share an ID, for instance when two providers drive the same hardware. Each ID is
    // kept at its first appearance, so IDs ranked A, B, A give A, B.
    for (const std::shared_ptr<KXCoreMLDevice>& device : mDevices) {
        if (std::ranges::find(ids, device->id) == ids.end())
            ids.push_back(device->id);
    }
    return kKXNoError;
}

int KXCoreMLDeviceManager::enumerateDevicesByID(const std::vector<KXCoreMLDeviceID>& ids,
                                                std::vector<std::shared_ptr<KXCoreMLDevice>>& devices) const
{
    devices.clear();
    // The ID is taken by value so that the zero ID can be replaced without touching the caller's
    // list. An ID requested twice yields its devices twice, and an unknown one adds nothing and is
    // no error.
    for (KXCoreMLDeviceID id : ids) {
        if (isZero(id) && !mDevices.empty())
            id = mDevices.front()->id;
        for (const std::shared_ptr<KXCoreMLDevice>& device : mDevices) {
            if (device->id == id)
                devices.push_back(device);
        }
    }
    return kKXNoError;
}

bool KXCoreMLDeviceManager::exists(const KXCoreMLDeviceID& id) const
{
    // IDs without a positive component, such as the zero ID and the CPU ID, count as existing even
    // when the device list is empty.
    if (id.vendorID <= 0 && id.deviceID <= 0 && id.adapterIndex <= 0)
        return true;
    return std::ranges::any_of(mDevices, [&](const auto& device) { return device->id == id; });
}

int KXCoreMLDeviceManager::deviceNameByID(const KXCoreMLDeviceID& requested, std::string& name) const
{
    name.clear();
    const KXCoreMLDeviceID id = isZero(requested) && !mDevices.empty() ? mDevices.front()->id : requested;
    for (const std::shared_ptr<KXCoreMLDevice>& device : mDevices) {
        // Unnamed devices are passed over in favour of a later one with the same ID. If none has a
        // name, the result is an empty string with a success status.
        if (device->id == id && !device->name.empty()) {
            name = device->name;
            break;
        }
    }
    return kKXNoError;
}

int KXCoreMLDeviceManager::memoryInfoByID(const KXCoreMLDeviceID& requested, uint64_t& budget, uint64_t& used) const
{
    const KXCoreMLDeviceID id = isZero(requested) && !mDevices.empty() ? mDevices.front()->id : requested;
    // These values stay when nothing better is known: the largest possible budget with nothing
    // used, reported as success.
    budget = ~uint64_t(0);
    used = 0;
    if (id == kKXCoreMLDeviceIDCPU) {
        const int64_t total = KXProcessGetActualPhysicalMem();
        const int64_t available = KXProcessGetAvailableMem();
        if (total > 0 && available >= 0) {
            budget = uint64_t(total);
            // With 16 GB in total and 6 GB available, 10 GB count as used. Capping the available
            // amount at the total keeps the difference from going negative and wrapping around as
            // an unsigned number.
            used = uint64_t(total - std::min(total, available));
        }
        return kKXNoError;
    }
    const auto listed = std::ranges::find_if(
        mDevices, [&](const std::shared_ptr<KXCoreMLDevice>& device) { return device->id == id && device->dxDevice; });
    if (listed != mDevices.end())
        return KX_LOGGED(KXDXAdapters::memoryInfo((*listed)->dxDevice, budget, used));
    return kKXNoError;
}

void KXCoreMLDeviceManager::refreshBackendPolicy(__KXProgress* progress)
{
    if (!mParams.backendPolicy.refreshDue())
        return;
    CFURLPtr policyURL;
    CFURLPtr stateURL;
    if (KX_LOGGED(createRuntimeBackendPolicyFileURL(kPolicyFile, policyURL)) != kKXNoError
        || KX_LOGGED(createRuntimeBackendPolicyFileURL(kStateFile, stateURL)) != kKXNoError)
        return;
    // The future is kept in a member so that it outlives this call. The devices are not filtered
    // again here; a downloaded policy is considered when initialization next loads the files.
    mRefresh = mParams.backendPolicy.refresh(policyURL, stateURL, progress);
}
