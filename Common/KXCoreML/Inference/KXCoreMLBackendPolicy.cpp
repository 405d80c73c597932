/*
 * Decides whether an inference backend may run on a given device, from a property list of rules
 * kept on disk and refreshed from a server. loadPolicy turns the list into backends, each with a
 * default rule and device-specific targets, and evaluate goes from backend to target to rule to
 * rollout to reach a decision. Rollouts hash the installation ID that loadState reads or creates,
 * so loadState has to run before evaluate, and before refresh, which cannot save its state without
 * an ID. refresh records the attempt, then downloads on another thread and writes a newer policy
 * to disk; the object in memory keeps its rules until loadPolicy is called again.
 */
#include "Common/KXCoreML/Inference/KXCoreMLBackendPolicy.h"

#include "Common/Config/KXConfig.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFDate.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFUUID.h"

#include <QUrl>

namespace {

constexpr const char* kEngineONNX = "onnxruntime";
constexpr const char* kEngineCoreML = "coreml";
// In seconds, the unit of CFAbsoluteTime: one day between refresh attempts.
constexpr double kRefreshInterval = 86400;

constexpr CFStringRef kInstallationIDKey = CFSTR("installation_id");
constexpr CFStringRef kLastRefreshKey = CFSTR("last_refresh_attempt");
// The two temporary names differ so that a state write and a background policy write cannot
// overwrite each other's file when both targets share a folder.
constexpr CFStringRef kStateTemporaryName = CFSTR("execution-provider-policy-state-write.tmp");
constexpr CFStringRef kPolicyTemporaryName = CFSTR("execution-provider-policy-write.tmp");

/// An absent key is fine unless it is required; a value of the wrong kind never is.
bool readBoolean(CFDictionaryRef dictionary, CFStringRef key, bool& value, bool required)
{
    const CFTypeRef object = dictionary->value(key);
    // On an absent optional key the caller's value stays as it was, which is how a target's rule
    // keeps the defaults copied into it.
    if (!object)
        return !required;
    const CFBooleanRef boolean = CFCast<CFBoolean>(object);
    if (!boolean)
        return false;
    value = boolean->value();
    return true;
}

bool readInteger(CFDictionaryRef dictionary, CFStringRef key, int64_t& value, bool required)
{
    const CFTypeRef object = dictionary->value(key);
    if (!object)
        return !required;
    const CFNumberRef number = CFCast<CFNumber>(object);
    // A real number is refused even when it is whole, so 1.0 does not pass as schema version 1.
    if (!number || number->isReal())
        return false;
    value = number->toInteger();
    return true;
}

bool readString(CFDictionaryRef dictionary, CFStringRef key, std::string& value, bool required)
{
    const CFTypeRef object = dictionary->value(key);
    if (!object)
        return !required;
    const CFStringRef string = CFCast<CFString>(object);
    // Empty text fails only for a required key; an optional one may be present and empty, and the
    // caller then has to judge it.
    if (!string || (required && string->isEmpty()))
        return false;
    value = string->toStdString();
    return true;
}

// Overwrites the fields that the dictionary names and leaves the others, so the rule passed in
// supplies the defaults. "enabled" has to be stated each time, while priority and rollout may be
// inherited.
int parseRule(CFDictionaryRef dictionary, KXCoreMLBackendPolicyRule& rule)
{
    KX_REQUIRE(dictionary, kKXErrBadParam);
    KX_REQUIRE(readBoolean(dictionary, CFSTR("enabled"), rule.enabled, true), kKXErrBadParam);
    KX_REQUIRE(readInteger(dictionary, CFSTR("priority"), rule.priority, false), kKXErrBadParam);
    if (const CFTypeRef object = dictionary->value(CFSTR("rollout"))) {
        const CFDictionaryRef rollout = CFCast<CFDictionary>(object);
        KX_REQUIRE(rollout, kKXErrBadParam);
        int64_t percentage = 0;
        std::string seed;
        KX_REQUIRE(readInteger(rollout, CFSTR("percentage"), percentage, true), kKXErrBadParam);
        // Checked while still 64 bits wide, so the narrowing to int32_t below cannot wrap a huge
        // number into the valid range.
        KX_REQUIRE(percentage >= 0 && percentage <= 100, kKXErrBadParam);
        KX_REQUIRE(readString(rollout, CFSTR("seed"), seed, true), kKXErrBadParam);
        // The rollout is replaced as a whole: a target cannot change the percentage and inherit
        // the seed, as both keys are required.
        rule.rollout = {true, int32_t(percentage), seed};
    }
    return kKXNoError;
}

// An unknown key makes the match invalid instead of being skipped, since skipping it would apply
// the rule to more devices than its text says. An empty match is refused too, as it would fit
// every device.
bool hasOnlySupportedMatchKeys(CFDictionaryRef match)
{
    return match->count() > 0 && std::ranges::all_of(*match, [](const CFDictionary::Entry& entry) {
               return entry.key->isEqualTo(*CFSTR("device_type")) || entry.key->isEqualTo(*CFSTR("device_vendor"));
           });
}

int parseTargetMatch(CFDictionaryRef match, KXCoreMLBackendPolicyMatch& result)
{
    KX_REQUIRE(match && hasOnlySupportedMatchKeys(match), kKXErrBadParam);
    std::string type;
    KX_REQUIRE(readString(match, CFSTR("device_type"), type, false), kKXErrBadParam);
    // Tests for the key and not for empty text, so a present but empty device_type reaches
    // parseDeviceType and is refused instead of turning into "any type".
    if (match->contains(CFSTR("device_type")))
        KX_REQUIRE(KXCoreMLBackendPolicy::parseDeviceType(type, result.deviceType), kKXErrBadParam);
    // Kept apart from the number so that a match on vendor 0 differs from a match that names no
    // vendor.
    result.hasVendor = match->contains(CFSTR("device_vendor"));
    KX_REQUIRE(readInteger(match, CFSTR("device_vendor"), result.vendor, false), kKXErrBadParam);
    return kKXNoError;
}

int parseTarget(CFDictionaryRef dictionary, const KXCoreMLBackendPolicyRule& defaults,
                KXCoreMLBackendPolicyTarget& target)
{
    KX_REQUIRE(dictionary, kKXErrBadParam);
    KX_REQUIRE(readString(dictionary, CFSTR("id"), target.id, true), kKXErrBadParam);
    const auto match = CFCast<CFDictionary>(dictionary->value(CFSTR("match")));
    KX_REQUIRE(match, kKXErrBadParam);
    KX_TRY(parseTargetMatch(match, target.match));
    // The copy must come before parseRule, which writes over it. With a default of priority 5 and
    // a 20 percent rollout, a target stating just enabled and priority 9 ends up with priority 9
    // and the same 20 percent.
    target.policy = defaults;
    KX_TRY(parseRule(CFCast<CFDictionary>(dictionary->value(CFSTR("policy"))), target.policy));
    return kKXNoError;
}

bool isSupportedBackendType(const std::string& engine)
{
    return engine == kEngineONNX || engine == kEngineCoreML;
}

/// Models that the system's own engine runs never come from this platform's devices.
bool isNativeCoreMLDevice(const KXCoreMLDevice&)
{
    return false;
}

// The engine is tested first: a Core ML backend never matches by its provider name, even if the
// document gives it one.
bool backendMatchesDevice(const KXCoreMLBackendPolicyBackend& backend, const KXCoreMLDevice& device)
{
    if (backend.engine == kEngineCoreML)
        return isNativeCoreMLDevice(device);
    return backend.engine == kEngineONNX && backend.executionProvider == device.executionProvider;
}

int parseTargets(CFArrayRef targets, const KXCoreMLBackendPolicyRule& defaults,
                 std::vector<KXCoreMLBackendPolicyTarget>& result)
{
    KX_REQUIRE(targets, kKXErrBadParam);
    // Document order is kept because policyForDevice takes the first target that matches. The
    // first bad target ends the parsing, and the error travels up to loadPolicy.
    for (const CFTypePtr& element : *targets) {
        KXCoreMLBackendPolicyTarget target;
        KX_TRY(parseTarget(CFCast<CFDictionary>(element), defaults, target));
        result.push_back(std::move(target));
    }
    return kKXNoError;
}

int parseBackend(CFDictionaryRef dictionary, KXCoreMLBackendPolicyBackend& backend)
{
    KX_REQUIRE(dictionary, kKXErrBadParam);
    KX_REQUIRE(readString(dictionary, CFSTR("id"), backend.id, true), kKXErrBadParam);
    KX_REQUIRE(readString(dictionary, CFSTR("engine"), backend.engine, true), kKXErrBadParam);
    KX_REQUIRE(isSupportedBackendType(backend.engine), kKXErrBadParam);
    KX_REQUIRE(readBoolean(dictionary, CFSTR("enabled"), backend.enabled, true), kKXErrBadParam);
    // An ONNX backend needs a provider name, since devices are matched on it. For Core ML it may
    // be absent, but once present it has to be non-empty text.
    const bool providerRequired = backend.engine == kEngineONNX || dictionary->contains(CFSTR("execution_provider"));
    KX_REQUIRE(readString(dictionary, CFSTR("execution_provider"), backend.executionProvider, providerRequired),
               kKXErrBadParam);
    // Has to precede parseTargets, which copies this rule into each target as its starting point.
    KX_TRY(parseRule(CFCast<CFDictionary>(dictionary->value(CFSTR("default_policy"))), backend.defaultPolicy));
    return KX_LOGGED(
        parseTargets(CFCast<CFArray>(dictionary->value(CFSTR("targets"))), backend.defaultPolicy, backend.targets));
}

int parseBackends(CFArrayRef backends, std::vector<KXCoreMLBackendPolicyBackend>& result)
{
    KX_REQUIRE(backends, kKXErrBadParam);
    for (const CFTypePtr& element : *backends) {
        KXCoreMLBackendPolicyBackend backend;
        KX_TRY(parseBackend(CFCast<CFDictionary>(element), backend));
        result.push_back(std::move(backend));
    }
    return kKXNoError;
}

int parseVendorPreference(CFDictionaryRef dictionary, KXCoreMLBackendPolicyVendorPreference& preference)
{
    KX_REQUIRE(dictionary, kKXErrBadParam);
    std::string type;
    KX_REQUIRE(readString(dictionary, CFSTR("device_type"), type, true), kKXErrBadParam);
    KX_REQUIRE(KXCoreMLBackendPolicy::parseDeviceType(type, preference.deviceType), kKXErrBadParam);
    KX_REQUIRE(readInteger(dictionary, CFSTR("device_vendor"), preference.vendor, true), kKXErrBadParam);
    return kKXNoError;
}

int parseVendorPriority(CFArrayRef preferences, std::vector<KXCoreMLBackendPolicyVendorPreference>& result)
{
    KX_REQUIRE(preferences, kKXErrBadParam);
    for (const CFTypePtr& element : *preferences) {
        KXCoreMLBackendPolicyVendorPreference preference;
        KX_TRY(parseVendorPreference(CFCast<CFDictionary>(element), preference));
        result.push_back(preference);
    }
    return kKXNoError;
}

// Both conditions must hold, and a condition that was not given counts as met. A match with type
// GPU and no vendor takes a GPU from any vendor but no CPU; one with just vendor 7 takes vendor
// 7's devices of any type.
bool matchTarget(const KXCoreMLBackendPolicyMatch& match, KXCoreMLDeviceType type, int64_t vendor)
{
    return (match.deviceType == 0 || match.deviceType == type) && (!match.hasVendor || match.vendor == vendor);
}

/// The content server's address for this application's policy; empty while no server is set.
QString refreshPolicyURL()
{
    QString server;
    if (KXConfig* config = KXConfig::sharedInstance())
        config->valueString("inference_service", "policy_server", server);
    if (server.trimmed().isEmpty())
        return {};
    // The fallback keeps the version part of the path from being empty.
    const QString version = KXProcessGetAppVersion().isEmpty() ? QString("0.0.0") : KXProcessGetAppVersion();
    return "https://" + server.trimmed() + "/inference/" + version + "/execution-provider-policy.plist";
}

/// How long the policy's download may take to connect, and in all: a slow server leaves the policy as it is.
constexpr int kPolicyConnectTimeoutMS = 5000;
// In milliseconds, and covering the connection as well, so the whole request ends within 15
// seconds.
constexpr int kPolicyTimeoutMS = 15000;

// Has three outcomes: an error, success with data, and success with null data, which means there
// is nothing to apply. The caller has to test data as well as the status.
int downloadPolicy(__KXProgress* progress, CFDataPtr& data)
{
    data.reset();
    const QString url = refreshPolicyURL();
    if (url.isEmpty())
        return kKXNoError;
    KXHttp http;
    http.setConnectTimeout(kPolicyConnectTimeoutMS);
    http.setTimeout(kPolicyTimeoutMS);
    http.setProgress(progress);
    http.setUrl(QUrl(url));
    http.getBytes({});
    // Tested before the HTTP result, because a cancelled request would otherwise look like a
    // server without a policy and be reported as success.
    if (progress && KXProgressGetCancel(progress))
        return kKXErrCancelled;
    // A reply other than OK is no error: data stays null and the present policy remains in use.
    if (http.httpResultCode() != kKXHttpOK)
        return kKXNoError;
    const QByteArray reply = http.readAllBytes();
    KX_REQUIRE(!reply.isEmpty(), kKXErrRead);
    data = CFData::make(reply);
    KX_REQUIRE(data, kKXErrMemory);
    return kKXNoError;
}

} // namespace

// Replaces the whole policy or leaves it invalid with no backends and no vendor preferences;
// nothing of the earlier rules survives a failure. Pointers that backendForDevice or
// policyForDevice returned before the call must not be used after it.
int KXCoreMLBackendPolicy::loadPolicy(CFDataRef data)
{
    mSchemaVersion = 0;
    mRevision = 0;
    mValid = false;
    mBackends.clear();
    mVendorPriority.clear();

    // The lambda gives the early exits of KX_TRY and KX_REQUIRE one place to land, so the cleanup
    // below runs after each kind of failure.
    const int status = [&]() -> int {
        CFTypePtr list;
        KX_TRY(KXUtilsCreatePropertyListFromData(data, kCFPropertyListImmutable, list.out()));
        const CFDictionaryRef root = CFCast<CFDictionary>(list);
        KX_REQUIRE(root, kKXErrBadParam);
        // Just schema 1 is understood; a document with another number is refused before its
        // backends are looked at.
        KX_REQUIRE(readInteger(root, CFSTR("schema_version"), mSchemaVersion, true) && mSchemaVersion == 1,
                   kKXErrBadParam);
        KX_REQUIRE(readInteger(root, CFSTR("revision"), mRevision, true) && mRevision >= 0, kKXErrBadParam);
        KX_TRY(parseBackends(CFCast<CFArray>(root->value(CFSTR("backends"))), mBackends));
        if (const CFTypeRef object = root->value(CFSTR("vendor_priority")))
            KX_TRY(parseVendorPriority(CFCast<CFArray>(object), mVendorPriority));
        return kKXNoError;
    }();
    if (status != kKXNoError) {
        // Parsing may have stopped halfway, for instance at the third backend with two already
        // stored, and a partial list would decide differently from the full document.
        mBackends.clear();
        mVendorPriority.clear();
        return KX_LOGGED(status);
    }
    mValid = true;
    return kKXNoError;
}

int KXCoreMLBackendPolicy::loadPolicy(CFURLRef url)
{
    KX_REQUIRE(url, kKXErrNoObject);
    CFDataPtr data;
    KX_TRY(KXFileMgrGetFileContentsCopy(url, data.out()));
    return KX_LOGGED(loadPolicy(data));
}

const char* KXCoreMLBackendPolicy::deviceTypeName(KXCoreMLDeviceType type)
{
    switch (type) {
    case kKXCoreMLDeviceTypeCPU: return "cpu";
    case kKXCoreMLDeviceTypeGPU: return "gpu";
    case kKXCoreMLDeviceTypeNPU: return "npu";
    default: return "";
    }
}

bool KXCoreMLBackendPolicy::parseDeviceType(const std::string& text, KXCoreMLDeviceType& type)
{
    // Compares with deviceTypeName, so both directions share one set of names. Matching is
    // case-sensitive, and on failure the type is left unchanged.
    for (const KXCoreMLDeviceType known : {kKXCoreMLDeviceTypeCPU, kKXCoreMLDeviceTypeGPU, kKXCoreMLDeviceTypeNPU}) {
        if (text == deviceTypeName(known)) {
            type = known;
            return true;
        }
    }
    return false;
}

// Reduces a set of type bits to one type, the most specialised first: a device with both the GPU
// and the CPU bit counts as a GPU. With none of the three bits the result is 0, which fits only
// targets that name no type.
KXCoreMLDeviceType KXCoreMLBackendPolicy::deviceType(const KXCoreMLDevice& device)
{
    if (device.type & kKXCoreMLDeviceTypeNPU)
        return kKXCoreMLDeviceTypeNPU;
    if (device.type & kKXCoreMLDeviceTypeGPU)
        return kKXCoreMLDeviceTypeGPU;
    return (device.type & kKXCoreMLDeviceTypeCPU) ? kKXCoreMLDeviceTypeCPU : KXCoreMLDeviceType(0);
}

// Gives the same number for the same seed and installation on each run, so a device does not drift
// in and out of a rollout. A different seed draws a different set of installations.
uint64_t KXCoreMLBackendPolicy::rolloutHash(const std::string& seed, const std::string& installationID)
{
    const std::string text = seed + ":" + installationID;
    uint8_t digest[kKXMD5Size] = {};
    KXUtilsCalculateMD5Std2(text.data(), text.size(), digest);
    uint64_t hash = 0;
    // Takes the first 8 digest bytes with the highest first, independent of the machine's byte
    // order: bytes 01 02 ... 08 give 0x0102030405060708.
    for (int i = 0; i < 8; ++i)
        hash = (hash << 8) | digest[i];
    return hash;
}

bool KXCoreMLBackendPolicy::rolloutSelected(const KXCoreMLBackendPolicyRule& rule) const
{
    if (!rule.rollout.present)
        return true;
    // Puts the installation in one of 10000 slots and selects the lowest ones. At 25 percent the
    // limit is 2500, so slot 2499 is in and 2500 is out; 0 selects none and 100 selects all.
    // Raising the percentage under the same seed keeps those already selected, because the limit
    // just moves up.
    return rolloutHash(rule.rollout.seed, mInstallationID) % 10000 < uint64_t(rule.rollout.percentage) * 100;
}

bool KXCoreMLBackendPolicy::ruleAllowsExecution(const KXCoreMLBackendPolicyRule& rule) const
{
    return rule.enabled && rolloutSelected(rule);
}

const KXCoreMLBackendPolicyBackend* KXCoreMLBackendPolicy::backendForDevice(const KXCoreMLDevice& device) const
{
    // The first match wins even if it is disabled, so a later backend with the same provider is
    // never reached. The pointer refers into mBackends.
    for (const KXCoreMLBackendPolicyBackend& backend : mBackends) {
        if (backendMatchesDevice(backend, device))
            return &backend;
    }
    return nullptr;
}

const KXCoreMLBackendPolicyRule* KXCoreMLBackendPolicy::policyForDevice(const KXCoreMLBackendPolicyBackend& backend,
                                                                        KXCoreMLDeviceType type, int64_t vendor,
                                                                        std::string& targetID)
{
    // Targets are tried in document order, so a narrow one has to stand before a broader one that
    // also fits. If none fits, the default rule is returned and targetID stays as the caller
    // passed it.
    for (const KXCoreMLBackendPolicyTarget& target : backend.targets) {
        if (matchTarget(target.match, type, vendor)) {
            targetID = target.id;
            return &target.policy;
        }
    }
    return &backend.defaultPolicy;
}

KXCoreMLBackendPolicyDecision KXCoreMLBackendPolicy::evaluate(const KXCoreMLDevice& device) const
{
    KXCoreMLBackendPolicyDecision decision;
    decision.manifestRevision = mRevision;
    decision.executionProvider = device.executionProvider;
    decision.deviceType = deviceType(device);
    decision.deviceVendor = device.id.vendorID;

    const KXCoreMLBackendPolicyBackend* backend = backendForDevice(device);
    // No backend covers this device, so the decision goes back with its initial values apart from
    // the revision and the device's own details.
    if (!backend)
        return decision;
    decision.backendID = backend->id;
    decision.engine = backend->engine;
    // A disabled backend overrules its targets: their rules are not consulted, even when one of
    // them is enabled.
    if (!backend->enabled) {
        decision.reason = "backend_disabled";
        return decision;
    }

    const KXCoreMLBackendPolicyRule* rule
        = policyForDevice(*backend, decision.deviceType, decision.deviceVendor, decision.targetID);
    decision.policyEnabled = rule->enabled;
    decision.priority = rule->priority;
    // Without a rollout the rule applies to all installations, which is reported as 100 to agree
    // with rolloutSelected.
    decision.rolloutPercentage = rule->rollout.present ? rule->rollout.percentage : 100;
    decision.rolloutSelected = rolloutSelected(*rule);
    decision.allowed = rule->enabled && decision.rolloutSelected;
    // A disabled rule is named as the reason before the rollout, so "rollout_excluded" means the
    // rule itself was enabled.
    decision.reason = decision.allowed ? "allowed" : !rule->enabled ? "policy_disabled" : "rollout_excluded";
    return decision;
}

KXCoreMLBackendPolicyDecision KXCoreMLBackendPolicy::evaluateAndLog(const KXCoreMLDevice& device) const
{
    KXCoreMLBackendPolicyDecision decision = evaluate(device);
    logDecision(decision);
    return decision;
}

void KXCoreMLBackendPolicy::logDecision(const KXCoreMLBackendPolicyDecision& decision)
{
    KXLogUTF8("Inference: policy manifest_revision=%lld backend_id=%s engine=%s execution_provider=%s target_id=%s "
              "device_type=%s device_vendor=%lld policy_enabled=%d priority=%lld rollout_percentage=%d "
              "rollout_selected=%d allowed=%d reason=%s",
              static_cast<long long>(decision.manifestRevision), decision.backendID.c_str(), decision.engine.c_str(),
              decision.executionProvider.c_str(), decision.targetID.c_str(), deviceTypeName(decision.deviceType),
              static_cast<long long>(decision.deviceVendor), int(decision.policyEnabled),
              static_cast<long long>(decision.priority), decision.rolloutPercentage, int(decision.rolloutSelected),
              int(decision.allowed), decision.reason.c_str());
}

// Asks whether a provider could be used on some device, before a type or vendor is known. One
// permitting rule is enough, so a provider that is off by default but on for one target passes;
// evaluate still decides for each device.
bool KXCoreMLBackendPolicy::allowsExecutionProviderRegistration(const std::string& provider) const
{
    KXCoreMLDevice device;
    device.executionProvider = provider;
    const KXCoreMLBackendPolicyBackend* backend = backendForDevice(device);
    if (!backend || !backend->enabled)
        return false;
    if (ruleAllowsExecution(backend->defaultPolicy))
        return true;
    return std::ranges::any_of(backend->targets,
                               [this](const auto& target) { return ruleAllowsExecution(target.policy); });
}

// Lists providers in document order, with disabled backends and repeated names included.
std::vector<std::string> KXCoreMLBackendPolicy::executionProviderNames() const
{
    std::vector<std::string> names;
    for (const KXCoreMLBackendPolicyBackend& backend : mBackends) {
        if (backend.engine == kEngineONNX)
            names.push_back(backend.executionProvider);
    }
    return names;
}

// Installs a built-in policy that needs no file: one enabled CPU backend without targets or
// rollout. Its revision of 0 lets a downloaded policy of revision 1 or above count as newer.
void KXCoreMLBackendPolicy::setCPUOnlyFallback()
{
    mSchemaVersion = 1;
    mRevision = 0;
    mValid = true;
    KXCoreMLBackendPolicyBackend backend;
    backend.id = "cpu-fallback";
    backend.engine = kEngineONNX;
    backend.executionProvider = "CPUExecutionProvider";
    backend.enabled = true;
    backend.defaultPolicy.enabled = true;
    mBackends = {backend};
    mVendorPriority.clear();
}

// Sets the outputs only after each check has passed; on failure they stay empty and 0, so the
// caller never sees an ID without its time.
int KXCoreMLBackendPolicy::readState(CFURLRef url, std::string& installationID, double& time)
{
    installationID.clear();
    time = 0;
    KX_REQUIRE(url, kKXErrNoObject);
    KX_REQUIRE(KXFileMgrPathExists(url), kKXErrNotFound);
    CFDataPtr data;
    KX_TRY(KXFileMgrGetFileContentsCopy(url, data.out()));
    CFTypePtr list;
    KX_TRY(KXUtilsCreatePropertyListFromData(data, kCFPropertyListImmutable, list.out()));
    const CFDictionaryRef root = CFCast<CFDictionary>(list);
    KX_REQUIRE(root, kKXErrBadParam);
    const CFStringRef id = CFCast<CFString>(root->value(kInstallationIDKey));
    const CFDateRef date = CFCast<CFDate>(root->value(kLastRefreshKey));
    KX_REQUIRE(id && date, kKXErrBadParam);
    // The UUID is made just to check the text; the text itself is what gets stored and hashed.
    const CFUUIDPtr uuid = KXAdoptC(CFUUIDCreateFromString(nullptr, id));
    KX_REQUIRE(uuid, kKXErrBadParam);
    installationID = id->toStdString();
    time = CFDateGetAbsoluteTime(date);
    return kKXNoError;
}

int KXCoreMLBackendPolicy::saveState(CFURLRef stateURL) const
{
    // An empty ID is never written, since readState would refuse the file afterwards.
    KX_REQUIRE(stateURL && !mInstallationID.empty(), kKXErrNoObject);
    const CFDictionaryPtr state = CFDictionary::make({
        {kInstallationIDKey, mInstallationID},
        {kLastRefreshKey, CFDate::make(mLastRefreshAttempt)},
    });
    KX_REQUIRE(state, kKXErrMemory);
    CFDataPtr data;
    KX_TRY(KXUtilsCreatePropertyListData(state, kCFPropertyListBinaryFormat_v1_0, data.out()));
    return KX_LOGGED(writeDataAtomically(stateURL, data, kStateTemporaryName));
}

int KXCoreMLBackendPolicy::loadState(CFURLRef stateURL)
{
    KX_REQUIRE(stateURL, kKXErrNoObject);
    if (KXFileMgrPathExists(stateURL)) {
        std::string id;
        double time = 0;
        if (readState(stateURL, id, time) == kKXNoError) {
            mInstallationID = id;
            mLastRefreshAttempt = time;
            return kKXNoError;
        }
        // An unreadable state is dropped and replaced by a new one. The new ID may land this
        // installation in a different rollout slot.
        KXFileMgrDeleteFile(stateURL);
    }
    const CFUUIDPtr uuid = KXAdoptC(CFUUIDCreate());
    const CFStringPtr text = KXAdoptC(CFUUIDCreateString(nullptr, uuid));
    KX_REQUIRE(uuid && text, kKXErrMemory);
    mInstallationID = text->toStdString();
    // Zero means "never tried" to refreshDue, so a fresh state leads to a refresh at the first
    // chance.
    mLastRefreshAttempt = 0;
    return KX_LOGGED(saveState(stateURL));
}

bool KXCoreMLBackendPolicy::refreshDue() const
{
    return refreshDue(CFAbsoluteTimeGetCurrent());
}

bool KXCoreMLBackendPolicy::refreshDue(double now) const
{
    if (KXProcessIsLocalBuild())
        return false;
    // A last attempt later than now means the clock was set back; without that test, refreshes
    // would stop until the clock caught up. Otherwise a full interval must have passed: 86399
    // seconds is too early, 86400 is due.
    return mLastRefreshAttempt <= 0 || mLastRefreshAttempt > now || now - mLastRefreshAttempt >= kRefreshInterval;
}

int KXCoreMLBackendPolicy::recordRefreshAttempt(CFURLRef stateURL, double time)
{
    mLastRefreshAttempt = time;
    return KX_LOGGED(saveState(stateURL));
}

// Returns an invalid future when no download is started, so the caller has to check valid() before
// get(). A valid one comes from std::async, and destroying it waits for the download to end.
std::future<int> KXCoreMLBackendPolicy::refresh(CFURLRef policyURL, CFURLRef stateURL, __KXProgress* progress)
{
    if (!policyURL || !stateURL) {
        KX_LOGGED(kKXErrNoObject);
        return {};
    }
    const double now = CFAbsoluteTimeGetCurrent();
    if (KXProcessIsLocalBuild() || !refreshDue(now))
        return {};
    // The attempt is saved before the download, so a failing server is asked once a day and not at
    // each start. If saving fails no download starts, as the limit would not outlast this run.
    if (recordRefreshAttempt(stateURL, now) != kKXNoError)
        return {};
    // The task gets retained references and a copy of the revision instead of this object, so it
    // shares none of the object's state with the calling thread.
    return std::async(std::launch::async, &KXCoreMLBackendPolicy::refreshAsync, KXRetainC(policyURL), mRevision,
                      KXRetainC(progress));
}

int KXCoreMLBackendPolicy::refreshAsync(CFURLPtr policyURL, int64_t revision, KXSharedPtrC<__KXProgress> progress)
{
    const int status = [&]() -> int {
        CFDataPtr data;
        KX_TRY(downloadPolicy(progress, data));
        if (!data)
            return kKXNoError;
        // Parsed into a separate object first, so a document that loadPolicy refuses never
        // replaces the file on disk.
        KXCoreMLBackendPolicy downloaded;
        KX_TRY(downloaded.loadPolicy(data));
        // An equal or lower revision is skipped: with revision 7 loaded, 7 and 6 change nothing
        // and 8 is written.
        if (downloaded.revision() <= revision)
            return kKXNoError;
        return KX_LOGGED(writeDataAtomically(policyURL, data, kPolicyTemporaryName));
    }();
    if (status != kKXNoError)
        KXLogUTF8("Inference: execution provider policy refresh failed, error=%d", status);
    return status;
}

// Writes the data beside the target under a temporary name and then swaps it in, so a write that
// fails midway leaves the earlier file in place.
int KXCoreMLBackendPolicy::writeDataAtomically(CFURLRef url, CFDataRef data, CFStringRef temporaryName)
{
    KX_REQUIRE(url && data && temporaryName, kKXErrNoObject);
    const CFURLPtr temporary = KXAdoptC(KXFileMgrCreateCopyReplacingLastPathComponent(url, temporaryName));
    KX_REQUIRE(temporary, kKXErrMemory);
    // A file left by an interrupted run is removed first; if that fails, the target is not
    // touched.
    if (KXFileMgrPathExists(temporary))
        KX_TRY(KXFileMgrDeleteFile(temporary));
    const int status = [&]() -> int {
        KX_TRY(KXFileMgrWriteFileContents(data, temporary));
        // Replacing needs an existing target, so the first write is a plain move.
        if (KXFileMgrPathExists(url))
            return KX_LOGGED(KXFileMgrReplaceFileWithFile(url, temporary));
        return KX_LOGGED(KXFileMgrMoveFile(temporary, url));
    }();
    // After a failure the temporary file is removed, while the first error is what the caller
    // gets, whatever the deletion returns.
    if (status != kKXNoError && KXFileMgrPathExists(temporary))
        KXFileMgrDeleteFile(temporary);
    return status;
}
