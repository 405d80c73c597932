#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLDevice.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFURL.h"

#include <future>
#include <string>
#include <vector>

struct __KXProgress;

struct KXCoreMLBackendPolicyRollout {
    bool present = false;
    int32_t percentage = 100;
    std::string seed;
};

struct KXCoreMLBackendPolicyRule {
    bool enabled = false;
    int64_t priority = 0;
    KXCoreMLBackendPolicyRollout rollout;
};

struct KXCoreMLBackendPolicyMatch {
    KXCoreMLDeviceType deviceType = KXCoreMLDeviceType(0); ///< 0 matches any kind.
    bool hasVendor = false;
    int64_t vendor = 0;
};

struct KXCoreMLBackendPolicyTarget {
    std::string id;
    KXCoreMLBackendPolicyMatch match;
    KXCoreMLBackendPolicyRule policy;
};

struct KXCoreMLBackendPolicyBackend {
    std::string id;
    std::string engine;
    std::string executionProvider;
    bool enabled = false;
    KXCoreMLBackendPolicyRule defaultPolicy;
    std::vector<KXCoreMLBackendPolicyTarget> targets;
};

struct KXCoreMLBackendPolicyVendorPreference {
    KXCoreMLDeviceType deviceType = KXCoreMLDeviceType(0);
    int64_t vendor = 0;
};

/// What the policy says of one device, as its log line shows it.
struct KXCoreMLBackendPolicyDecision {
    int64_t manifestRevision = 0;
    std::string backendID;
    std::string engine;
    std::string executionProvider;
    std::string targetID;
    KXCoreMLDeviceType deviceType = KXCoreMLDeviceType(0);
    int64_t deviceVendor = 0;
    bool policyEnabled = false;
    int64_t priority = 0;
    int32_t rolloutPercentage = 100;
    bool rolloutSelected = true;
    bool allowed = false;
    std::string reason = "unlisted_backend";
};

/// Which execution providers may run, per kind of device and vendor, and for which share of installations; with the
/// installation's identity and the time it last looked for a newer policy. A value without a lock: the device manager
/// owns the live one, and a refresh works on a copy.
class KXCoreMLBackendPolicy {
public:
    int loadPolicy(CFDataRef data);
    int loadPolicy(CFURLRef url);

    KXCoreMLBackendPolicyDecision evaluate(const KXCoreMLDevice& device) const;
    KXCoreMLBackendPolicyDecision evaluateAndLog(const KXCoreMLDevice& device) const;
    /// Whether the provider could be allowed for some device, so that its library is worth registering.
    bool allowsExecutionProviderRegistration(const std::string& provider) const;
    std::vector<std::string> executionProviderNames() const;
    void setCPUOnlyFallback();
    static uint64_t rolloutHash(const std::string& seed, const std::string& installationID);

    int64_t schemaVersion() const { return mSchemaVersion; }
    int64_t revision() const { return mRevision; }
    bool valid() const { return mValid; }
    const std::string& installationID() const { return mInstallationID; }
    void setInstallationID(const std::string& id) { mInstallationID = id; }
    double lastRefreshAttempt() const { return mLastRefreshAttempt; }
    const std::vector<KXCoreMLBackendPolicyVendorPreference>& vendorPriority() const { return mVendorPriority; }
    const std::vector<KXCoreMLBackendPolicyBackend>& backends() const { return mBackends; }

    /// Reads the installation's identity, or makes a new one and stores it.
    int loadState(CFURLRef stateURL);
    bool refreshDue() const;
    bool refreshDue(double now) const;
    /// Starts looking for a newer policy when one is due; the future has no state when nothing started.
    std::future<int> refresh(CFURLRef policyURL, CFURLRef stateURL, __KXProgress* progress);

    static const char* deviceTypeName(KXCoreMLDeviceType type);
    static bool parseDeviceType(const std::string& text, KXCoreMLDeviceType& type);
    static KXCoreMLDeviceType deviceType(const KXCoreMLDevice& device);

private:
    bool ruleAllowsExecution(const KXCoreMLBackendPolicyRule& rule) const;
    bool rolloutSelected(const KXCoreMLBackendPolicyRule& rule) const;
    const KXCoreMLBackendPolicyBackend* backendForDevice(const KXCoreMLDevice& device) const;
    /// The rule of the first target that matches, or the default one.
    static const KXCoreMLBackendPolicyRule* policyForDevice(const KXCoreMLBackendPolicyBackend& backend,
                                                            KXCoreMLDeviceType type, int64_t vendor,
                                                            std::string& targetID);
    static void logDecision(const KXCoreMLBackendPolicyDecision& decision);

    int saveState(CFURLRef stateURL) const;
    int recordRefreshAttempt(CFURLRef stateURL, double time);
    static int readState(CFURLRef url, std::string& installationID, double& time);
    /// Writes `data` beside `url` under `temporaryName` and then puts it in the place of `url`.
    static int writeDataAtomically(CFURLRef url, CFDataRef data, CFStringRef temporaryName);
    static int refreshAsync(CFURLPtr policyURL, int64_t revision, KXSharedPtrC<__KXProgress> progress);

    int64_t mSchemaVersion = 0;
    int64_t mRevision = 0;
    bool mValid = false;
    std::string mInstallationID;
    double mLastRefreshAttempt = 0;
    std::vector<KXCoreMLBackendPolicyBackend> mBackends;
    std::vector<KXCoreMLBackendPolicyVendorPreference> mVendorPriority;
};
