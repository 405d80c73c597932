/*
 * Loads the system's provider catalog library, resolves its functions into the shared runtime
 * state and walks the catalog twice with one context. The first pass asks acceptable providers to
 * become ready, which may install them; the second registers the ready ones with ONNX Runtime.
 * Both passes skip names already in the caller's set and apply the same policy and certification
 * check. The runtime's `api` and `env` must be set beforehand, since registration uses them.
 * Failures are logged and not reported to the caller.
 */
#include "Common/KXCoreML/Inference/KXCoreMLBackendPolicy.h"
#include "Common/KXCoreML/Inference/KXCoreMLModelONNX.h"
#include "Common/KXCoreML/Inference/KXCoreMLONNXRuntime.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"

#include <array>

// Execution providers that the system's catalog installs. Its library is optional: without it, nothing changes.

namespace {

/// What the two passes over the catalog share.
struct CatalogContext {
    // Both pointers borrow arguments of initializeWinML, whose stack also holds the context, so
    // callbacks may use them only while that call runs.
    const KXCoreMLBackendPolicy* policy;
    std::set<std::string>* registered;
};

// The order matters: the enum below indexes this array. Every name must resolve or initialization
// stops, including those whose pointers are not used afterwards.
constexpr std::array kEntryPoints = {
    "WinMLEpCatalogCreate",          "WinMLEpCatalogRelease",     "WinMLEpCatalogEnumProviders",
    "WinMLEpCatalogFindProvider",    "WinMLEpGetNameSize",        "WinMLEpGetName",
    "WinMLEpGetVersionSize",         "WinMLEpGetVersion",         "WinMLEpGetPackageFamilyNameSize",
    "WinMLEpGetPackageFamilyName",   "WinMLEpGetLibraryPathSize", "WinMLEpGetLibraryPath",
    "WinMLEpGetPackageRootPathSize", "WinMLEpGetPackageRootPath", "WinMLEpGetReadyState",
    "WinMLEpGetCertification",       "WinMLEpEnsureReady",        "WinMLEpEnsureReadyAsync",
};

// Positions in kEntryPoints. Counting from zero, "WinMLEpGetLibraryPathSize" is entry 10 and
// "WinMLEpEnsureReady" is entry 16; inserting a name before them shifts these values, and the
// casts would then call the wrong functions.
enum : size_t { kCreate = 0, kRelease = 1, kEnumProviders = 2, kLibraryPathSize = 10, kLibraryPath = 11, kEnsure = 16 };

// A null pointer must not reach a %s conversion. An empty string is kept and logs as nothing.
const char* orUnknown(const char* text)
{
    return text ? text : "Unknown";
}

bool hasName(KXWinMLEpHandle provider, const KXWinMLEpInfo* info)
{
    return provider && info && info->name && *info->name;
}

} // namespace

const char* KXCoreMLModelONNX::winMLReadyStateName(int32_t state)
{
    switch (state) {
    case kKXWinMLEpReady: return "Ready";
    case kKXWinMLEpNotReady: return "NotReady";
    case kKXWinMLEpNotPresent: return "NotPresent";
    default: return "Unknown";
    }
}

const char* KXCoreMLModelONNX::winMLCertificationName(int32_t certification)
{
    switch (certification) {
    case kKXWinMLEpCertified: return "Certified";
    case kKXWinMLEpUncertified: return "Uncertified";
    default: return "Unknown";
    }
}

// The codes are the results of checkWinMLProvider, so the two must change together.
const char* KXCoreMLModelONNX::winMLReasonText(int32_t code)
{
    switch (code) {
    case 0: return "supported";
    case 1: return "invalid_info";
    case 2: return "uncertified";
    case 4: return "disabled_by_policy";
    default: return "unknown";
    }
}

// The order decides which reason is logged: a provider that is both refused by the policy and
// uncertified yields 4, not 2. A null policy refuses everything.
int32_t KXCoreMLModelONNX::checkWinMLProvider(const KXWinMLEpInfo* info, const KXCoreMLBackendPolicy* policy)
{
    if (!info || !info->name || !*info->name)
        return 1;
    if (!policy || !policy->allowsExecutionProviderRegistration(info->name))
        return 4;
    return info->certification == kKXWinMLEpCertified ? 0 : 2;
}

void KXCoreMLModelONNX::logWinMLProvider(const char* action, const KXWinMLEpInfo* info, const char* reason,
                                         int32_t status)
{
    const std::string fields = KXUtilsFormat(
        "Inference: WinML provider action=%s engine=ort provider=%s version=%s packageFamilyName=%s libraryPath=%s "
        "packageRootPath=%s readyState=%s certification=%s",
        action ? action : "unknown", orUnknown(info ? info->name : nullptr), orUnknown(info ? info->version : nullptr),
        orUnknown(info ? info->packageFamilyName : nullptr), orUnknown(info ? info->libraryPath : nullptr),
        orUnknown(info ? info->packageRootPath : nullptr), info ? winMLReadyStateName(info->readyState) : "Unknown",
        info ? winMLCertificationName(info->certification) : "Unknown");
    // The status is printed only when negative, as its unsigned bit pattern: -1 appears as
    // 0xFFFFFFFF. A failure that comes with status 0, such as an empty library path, shows its
    // reason alone.
    if (!reason)
        KXLogUTF8("%s", fields.c_str());
    else if (status >= 0)
        KXLogUTF8("%s reason=%s", fields.c_str(), reason);
    else
        KXLogUTF8("%s reason=%s status=0x%08X", fields.c_str(), reason, uint32_t(status));
}

// First pass. It returns 1 on every path, so a provider that is skipped or fails gives the
// enumeration the same answer as one that succeeds.
int32_t KXCoreMLModelONNX::winMLEnsureReadyCallback(KXWinMLEp* provider, const KXWinMLEpInfo* info, void* context)
{
    const auto& catalog = *static_cast<const CatalogContext*>(context);
    if (!hasName(provider, info))
        return 1;
    if (catalog.registered->contains(info->name)) {
        logWinMLProvider("skip", info, "bundled_provider_preferred", 0);
        return 1;
    }
    if (const int32_t check = checkWinMLProvider(info, catalog.policy); check != 0) {
        logWinMLProvider("skip", info, winMLReasonText(check), 0);
        return 1;
    }
    const KXCoreMLONNXRuntime& runtime = KXCoreMLONNXRuntimeState();
    if (info->readyState == kKXWinMLEpReady) {
        logWinMLProvider("ready", info, nullptr, 0);
        return 1;
    }
    // This only chooses the words in the log; the call below is the same for an absent provider
    // and for one that is present but not ready.
    const bool install = info->readyState == kKXWinMLEpNotPresent;
    logWinMLProvider(install ? "install" : "ensure_ready", info, nullptr, 0);
    // Only negative results are failures here, while the catalog's create and enumerate calls
    // treat anything but 0 as one.
    if (const int32_t result = runtime.winMLEnsureReady(provider); result < 0) {
        logWinMLProvider(install ? "install_failed" : "ready_failed", info, "ensure_ready_failed", result);
        return 1;
    }
    logWinMLProvider(install ? "installed" : "ready", info, nullptr, 0);
    return 1;
}

// Second pass. It repeats the checks of the first because nothing records which providers passed
// them, and it also returns 1 throughout.
int32_t KXCoreMLModelONNX::winMLRegisterCallback(KXWinMLEp* provider, const KXWinMLEpInfo* info, void* context)
{
    const auto& catalog = *static_cast<const CatalogContext*>(context);
    if (!hasName(provider, info))
        return 1;
    if (catalog.registered->contains(info->name)) {
        logWinMLProvider("skip_register", info, "bundled_provider_preferred", 0);
        return 1;
    }
    if (const int32_t check = checkWinMLProvider(info, catalog.policy); check != 0) {
        logWinMLProvider("skip_register", info, winMLReasonText(check), 0);
        return 1;
    }
    // Nothing is logged here, since the first pass has already reported its attempt to make the
    // provider ready.
    if (info->readyState != kKXWinMLEpReady)
        return 1;
    logWinMLProvider("register", info, nullptr, 0);

    const KXCoreMLONNXRuntime& runtime = KXCoreMLONNXRuntimeState();
    size_t size = 0;
    // The path takes two calls, one for the size and one for the text. A size of 0 is refused even
    // when the call succeeds.
    if (const int32_t result = runtime.winMLGetLibraryPathSize(provider, &size); result < 0 || size == 0) {
        logWinMLProvider("register_failed", info, "get_library_path_size_failed", result);
        return 1;
    }
    std::string path(size, '\0');
    if (const int32_t result = runtime.winMLGetLibraryPath(provider, size, path.data()); result < 0) {
        logWinMLProvider("register_failed", info, "get_library_path_failed", result);
        return 1;
    }
    // Cuts the string at the first NUL, as the size may include the terminator: a 9-character path
    // reported as 10 shrinks back to 9. A buffer filled to its end also works, because std::string
    // keeps a NUL after its last character.
    path.resize(std::strlen(path.c_str()));
    if (handleStatus(runtime.api->RegisterExecutionProviderLibrary(runtime.env, info->name, path.c_str()))
        == kKXNoError)
        logWinMLProvider("registered", info, "source=WinMLEpCatalog", 0);
    return 1;
}

// Writes the shared runtime state without locking, so the caller must hold the runtime's mutex.
// The set of registered names is only read, never extended.
void KXCoreMLModelONNX::initializeWinML(CFURLRef runtimeFolder, const KXCoreMLBackendPolicy& policy,
                                        std::set<std::string>& registered)
{
    KXLog("Inference: Initializing engine=winml");
    KXCoreMLONNXRuntime& runtime = KXCoreMLONNXRuntimeState();
    const CFURLPtr library = runtimeFolder ? runtimeFolder->appending(kKXWinMLCatalogLibrary) : nullptr;
    void* handle = nullptr;
    if (KX_LOGGED(KXProcessLoadDylib(library, &handle)) != kKXNoError)
        return;
    // Collected locally first, so that a missing function leaves the runtime's pointers untouched.
    std::array<void*, kEntryPoints.size()> functions {};
    for (size_t i = 0; i < kEntryPoints.size(); ++i) {
        if (KX_LOGGED(KXProcessGetDylibFunctionPointForName(handle, kEntryPoints[i], &functions[i])) != kKXNoError)
            return;
    }
    const auto create = reinterpret_cast<KXWinMLEpCatalogCreateFn>(functions[kCreate]);
    runtime.winMLCatalogRelease = reinterpret_cast<KXWinMLEpCatalogReleaseFn>(functions[kRelease]);
    runtime.winMLEnumProviders = reinterpret_cast<KXWinMLEpCatalogEnumProvidersFn>(functions[kEnumProviders]);
    runtime.winMLGetLibraryPathSize = reinterpret_cast<KXWinMLEpGetLibraryPathSizeFn>(functions[kLibraryPathSize]);
    runtime.winMLGetLibraryPath = reinterpret_cast<KXWinMLEpGetLibraryPathFn>(functions[kLibraryPath]);
    runtime.winMLEnsureReady = reinterpret_cast<KXWinMLEpEnsureReadyFn>(functions[kEnsure]);

    if (const int32_t result = create(&runtime.winMLCatalog); result != 0) {
        // A failed create may have written to the handle, so it is reset. The function pointers
        // stay set, which makes the handle the sign that a catalog exists.
        runtime.winMLCatalog = nullptr;
        KX_LOGGED(result);
        return;
    }
    CatalogContext context {&policy, &registered};
    // This pass must finish first, because a provider that it makes ready can then be registered
    // by the next. If the enumeration itself fails, nothing is registered, but the catalog stays
    // open in the runtime state.
    if (const int32_t result = runtime.winMLEnumProviders(runtime.winMLCatalog, winMLEnsureReadyCallback, &context);
        result != 0) {
        KX_LOGGED(result);
        return;
    }
    if (const int32_t result = runtime.winMLEnumProviders(runtime.winMLCatalog, winMLRegisterCallback, &context);
        result != 0) {
        KX_LOGGED(result);
        return;
    }
    KXLog("Inference: Initialized engine=winml");
}
