/*
 * Loads ONNX Runtime from a folder, registers the provider libraries it finds and turns the
 * devices they report into KXCoreMLDevice entries. initializeRuntime takes the mutex and calls
 * loadRuntime, which fills the shared state (base, api, env), searches the provider folders in
 * order of priority and lists the devices last, since a library's devices appear only after it is
 * registered. The status and key-value helpers read that same state. shutdownEngine takes it down
 * again, but first waits until no KXCoreMLONNXRuntimeUse is left. Code that needs api or env must
 * therefore run between the two.
 */
#include "Common/KXCoreML/Inference/KXCoreMLBackendPolicy.h"
#include "Common/KXCoreML/Inference/KXCoreMLDeviceManager.h"
#include "Common/KXCoreML/Inference/KXCoreMLModelONNX.h"
#include "Common/KXCoreML/Inference/KXCoreMLONNXRuntime.h"
#include "Common/KXCoreML/Inference/KXCoreMLORTLogCapture.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXProduct.h"

#include <dlfcn.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

// Loading the runtime and its execution providers. On this system the runtime is "libonnxruntime.so.1" and a
// provider library is "libonnxruntime_providers_NAME.so"; libraries that only other systems have (DirectML, DXCore,
// the Windows ML catalog) are absent, which costs nothing but their providers.

namespace {

constexpr const char* kRuntimeLibrary = "libonnxruntime.so.1";
// Looked up inside the folder that the runtime itself is loaded from.
constexpr const char* kProviderFolder = "OrtExecutionProviders";
constexpr const char* kDirectMLProvider = "DmlExecutionProvider";
constexpr std::string_view kProviderPrefix = "libonnxruntime_providers_";
// The helper library carries the provider prefix as well, so it has to be told apart by its full
// stem.
constexpr std::string_view kSharedProviderStem = "libonnxruntime_providers_shared";

// The environment is created at verbose level, so a lot arrives here. A message whose id has a
// capture goes there whatever its severity; of the rest, only errors and fatal messages reach the
// general log. The runtime may call this from its own threads, so whatever it touches must stand
// concurrent calls.
void ORT_API_CALL ortLogCallback(void*, OrtLoggingLevel severity, const char* category, const char* logID,
                                 const char* location, const char* message)
{
    // The shared pointer keeps the capture alive while the line is written, even if its other
    // owners let go of it meanwhile.
    if (const std::shared_ptr<KXCoreMLORTLogCapture> capture = KXCoreMLModelONNX::findLogCapture(logID))
        return KXCoreMLModelONNX::writeLogCaptureLine(*capture, severity, category, logID, location, message);
    if (severity == ORT_LOGGING_LEVEL_ERROR)
        KXLogUTF8("Inference: Log engine=ort severity=error message=%s", message ? message : "");
    else if (severity == ORT_LOGGING_LEVEL_FATAL)
        KXLogUTF8("Inference: Log engine=ort severity=fatal message=%s", message ? message : "");
}

const char* severityName(int severity)
{
    // The order follows OrtLoggingLevel, where verbose is 0 and fatal is 4: a severity of 2 gives
    // "warning", while -1 and 5 give "unknown".
    constexpr const char* kNames[] = {"verbose", "info", "warning", "error", "fatal"};
    return severity >= 0 && severity < 5 ? kNames[severity] : "unknown";
}

// Building a std::string from a null pointer is undefined, so optional text from the runtime goes
// through here first.
const char* orEmpty(const char* text)
{
    return text ? text : "";
}

/// The folder of this library, where the runtime lies beside it unless the settings name another.
CFURLPtr libraryFolder()
{
    // Given the address of a function defined here, dladdr names the module this code was linked
    // into, which need not be the main program.
    Dl_info info {};
    if (!dladdr(reinterpret_cast<void*>(&libraryFolder), &info) || !info.dli_fname)
        return nullptr;
    return CFURL::fromPath(QString::fromStdString(std::filesystem::path(info.dli_fname).parent_path().string()), true);
}

// Tries three places in order: the path in the settings, the product bundle if asked for, and the
// folder of this library. A bundle lookup that fails ends the start with its error, whereas one
// that succeeds without a URL falls through to the library's folder.
int runtimeFolder(const KXCoreMLDeviceManagerParams& params, CFURLPtr& folder)
{
    folder = KXRetainC(params.ortRuntimePath.get());
    if (folder)
        return kKXNoError;
    if (params.useProductBundle && params.product) {
        CFURLPtr bundle;
        KX_TRY(KXProductGetBundleURLCopy(params.product, bundle.out()));
        folder = std::move(bundle);
    }
    if (!folder)
        folder = libraryFolder();
    KX_REQUIRE(folder, kKXErrNotFound);
    return kKXNoError;
}

// is_directory returns false without an error for an ordinary file, and the caller does not even
// ask it about an empty path. Both cases arrive here with no error set and read as
// "not_a_directory".
std::string systemErrorText(const std::error_code& error)
{
    return error ? error.message() : "not_a_directory";
}

} // namespace

KXCoreMLONNXRuntime& KXCoreMLONNXRuntimeState()
{
    // A local static is constructed once, on first use, even if several threads arrive together,
    // so the state does not depend on the order in which other globals are set up.
    static KXCoreMLONNXRuntime state;
    return state;
}

// Marks the runtime as in use for as long as the object lives: shutdownEngine releases nothing
// until the count is back at 0. A thread that holds one must not call shutdownEngine, because it
// would wait for itself. Making one neither loads the runtime nor checks that it is loaded.
KXCoreMLONNXRuntimeUse::KXCoreMLONNXRuntimeUse()
{
    KXCoreMLONNXRuntime& runtime = KXCoreMLONNXRuntimeState();
    std::lock_guard lock(runtime.mutex);
    ++runtime.backgroundUsers;
}

KXCoreMLONNXRuntimeUse::~KXCoreMLONNXRuntimeUse()
{
    KXCoreMLONNXRuntime& runtime = KXCoreMLONNXRuntimeState();
    std::lock_guard lock(runtime.mutex);
    --runtime.backgroundUsers;
    // Sent on each release, not just the last; the waiting side checks the count again itself.
    runtime.backgroundDone.notify_all();
}

// Takes over the status and frees it, so the caller must not touch it afterwards. Message and code
// are read first because they live in the status. ORT_INVALID_ARGUMENT, for example, comes back as
// 2. A status that is not null needs a loaded api.
int KXCoreMLModelONNX::handleStatus(OrtStatus* status)
{
    if (!status)
        return kKXNoError;
    const OrtApi* api = KXCoreMLONNXRuntimeState().api;
    KXLog("Inference: Error engine=ort severity=fatal message=%s", api->GetErrorMessage(status));
    // The runtime's own number, which lies below the library's codes.
    const OrtErrorCode code = api->GetErrorCode(status);
    api->ReleaseStatus(status);
    return KX_LOGGED(int(code));
}

int KXCoreMLModelONNX::startupEngine(const KXCoreMLDeviceManagerParams& params,
                                     std::vector<std::shared_ptr<KXCoreMLDevice>>& devices)
{
    return KX_LOGGED(initializeRuntime(params, devices));
}

// Releases the catalog, then the environment, and clears api last because ReleaseEnv is called
// through it. With api null again, a later start loads the runtime anew.
void KXCoreMLModelONNX::shutdownEngine()
{
    KXCoreMLONNXRuntime& runtime = KXCoreMLONNXRuntimeState();
    if (!runtime.api)
        return;
    std::unique_lock lock(runtime.mutex);
    // Waiting gives up the mutex, which lets the users count themselves out but also lets another
    // thread finish a shutdown meanwhile. That is why api is tested again afterwards.
    runtime.backgroundDone.wait(lock, [&] { return runtime.backgroundUsers == 0; });
    if (!runtime.api)
        return;
    if (runtime.winMLCatalog && runtime.winMLCatalogRelease)
        runtime.winMLCatalogRelease(runtime.winMLCatalog);
    runtime.winMLCatalog = nullptr;
    if (runtime.env)
        runtime.api->ReleaseEnv(runtime.env);
    runtime.env = nullptr;
    runtime.api = nullptr;
}

// While the runtime is loaded, a further call returns success and appends nothing, so the devices
// come from the first successful start alone. The mutex stays held during the whole load: a second
// starter waits and then leaves by the inner test.
int KXCoreMLModelONNX::initializeRuntime(const KXCoreMLDeviceManagerParams& params,
                                         std::vector<std::shared_ptr<KXCoreMLDevice>>& devices)
{
    KXCoreMLONNXRuntime& runtime = KXCoreMLONNXRuntimeState();
    if (runtime.api)
        return kKXNoError;
    std::lock_guard lock(runtime.mutex);
    if (runtime.api)
        return kKXNoError;
    // A start that fails leaves nothing behind, so that the next one tries again instead of finding no devices.
    const int status = loadRuntime(params, devices);
    if (status != kKXNoError) {
        // loadRuntime sets env only after api, so an environment to release implies an api to
        // release it with.
        if (runtime.env)
            runtime.api->ReleaseEnv(runtime.env);
        runtime.env = nullptr;
        runtime.api = nullptr;
    }
    return KX_LOGGED(status);
}

int KXCoreMLModelONNX::loadRuntime(const KXCoreMLDeviceManagerParams& params,
                                   std::vector<std::shared_ptr<KXCoreMLDevice>>& devices)
{
    KXCoreMLONNXRuntime& runtime = KXCoreMLONNXRuntimeState();
    // Kept for later, when runtimeCachePath reads it as session options are built.
    runtime.runtimeCache = params.enableRuntimeCache;

    CFURLPtr folder;
    KX_TRY(runtimeFolder(params, folder));
    const CFURLPtr embedded = folder->appending(kProviderFolder, true);
    const CFURLPtr library = folder->appending(kRuntimeLibrary);

    void* handle = nullptr;
    KX_TRY(KXProcessLoadDylib(library, &handle));
    void* getApiBase = nullptr;
    // The one function looked up by name; the rest of the runtime is reached through the tables it
    // leads to.
    KX_TRY(KXProcessGetDylibFunctionPointForName(handle, "OrtGetApiBase", &getApiBase));
    const OrtApiBase* base = reinterpret_cast<const OrtApiBase* (*)()>(getApiBase)();
    KX_REQUIRE(base, kKXErrGeneric);
    // GetApi returns null if the loaded library is too old to know the requested version, so a
    // mismatch ends the start here and not in some later call.
    const OrtApi* api = base->GetApi(kKXCoreMLONNXApiVersion);
    KX_REQUIRE(api, kKXErrNotFound);
    runtime.base = base;
    // Stored before the environment is made, because handleStatus reads the message of a failure
    // through it.
    runtime.api = api;
    KXLog("Inference: Initialized engine=ort version=%s", base->GetVersionString());

    OrtEnv* env = nullptr;
    KX_TRY(handleStatus(
        api->CreateEnvWithCustomLogger(ortLogCallback, nullptr, ORT_LOGGING_LEVEL_VERBOSE, "KXCoreML", &env)));
    runtime.env = env;

    const KXCoreMLBackendPolicy& policy = params.backendPolicy;
    std::set<std::string> registered;
    // The first source to register a name keeps it: a QNNExecutionProvider in the external folder
    // makes the embedded one be skipped. From here on nothing fails the load; a provider that
    // cannot be registered is logged and left out.
    searchExecutionProviders(params.ortExecutionProvidersPath, "external", policy, registered);
    searchExecutionProviders(embedded, "embedded", policy, registered);
    if (params.allowWinML)
        initializeWinML(folder, policy, registered);
    if (policy.allowsExecutionProviderRegistration(kDirectMLProvider))
        KXLogUTF8("Inference: Skipped engine=ort provider=%s reason=not_available", kDirectMLProvider);

    // If the listing fails, the error is logged and the start still succeeds, with no devices
    // added.
    enumerateExecutionProviderDevices(policy, devices);
    return kKXNoError;
}

// Splits at the last dot, so "libonnxruntime_providers_qnn.so" passes, as it does with ".SO",
// while "libonnxruntime_providers_qnn.so.1" has the extension ".1" and fails. The prefix must
// match in case. The shared helper library passes this test too; searchExecutionProviders drops it
// by its stem.
bool KXCoreMLModelONNX::isProviderLibraryName(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || fileName == "." || fileName == "..")
        return false;
    std::string extension = fileName.substr(dot);
    // std::tolower is undefined for negative values other than EOF, which a plain char above 127
    // can be; hence the cast.
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string_view stem = std::string_view(fileName).substr(0, dot);
    return extension == ".so" && stem.starts_with(kProviderPrefix);
}

// Expects one folder per provider, named as the provider is to be registered, with exactly one
// provider library in it, such as QNNExecutionProvider/libonnxruntime_providers_qnn.so. A problem
// with one provider is logged and the search moves on, so it does not cost the others. A null URL
// means that this source is not set, and is passed over without a log line.
void KXCoreMLModelONNX::searchExecutionProviders(CFURLRef folderURL, const char* source,
                                                 const KXCoreMLBackendPolicy& policy, std::set<std::string>& registered)
{
    namespace fs = std::filesystem;
    if (!folderURL)
        return;
    const std::string folder = pathFromURL(folderURL);
    KXLogUTF8("Inference: Searching execution providers source=%s path=%s", source, folder.c_str());
    const KXCoreMLONNXRuntime& runtime = KXCoreMLONNXRuntimeState();
    if (!runtime.api || !runtime.env) {
        KXLogUTF8("Inference: Execution provider search failed source=%s path=%s reason=ort_not_initialized", source,
                  folder.c_str());
        return;
    }
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error)) {
        KXLogUTF8("Inference: Execution provider search failed source=%s path=%s "
                  "reason=invalid_or_inaccessible_path error=%s",
                  source, folder.c_str(), systemErrorText(error).c_str());
        return;
    }

    fs::directory_iterator entries(folder, error);
    // The error-code overloads report failures without throwing. An increment that fails ends the
    // loop and is logged after it; providers registered by then stay registered.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path providerFolder = entries->path();
        std::error_code typeError;
        if (!fs::is_directory(providerFolder, typeError)) {
            if (typeError)
                KXLogUTF8("Inference: Execution provider entry inspection failed source=%s path=%s error=%s", source,
                          providerFolder.c_str(), typeError.message().c_str());
            continue;
        }
        const std::string provider = providerFolder.filename().string();
        KXLogUTF8("Inference: Discovered execution provider source=%s provider=%s path=%s", source, provider.c_str(),
                  providerFolder.c_str());
        if (registered.contains(provider)) {
            KXLogUTF8("Inference: Execution provider skipped source=%s provider=%s path=%s "
                      "reason=higher_priority_provider_registered",
                      source, provider.c_str(), providerFolder.c_str());
            continue;
        }
        if (!policy.allowsExecutionProviderRegistration(provider)) {
            KXLogUTF8("Inference: Execution provider skipped source=%s provider=%s path=%s reason=disabled_by_policy",
                      source, provider.c_str(), providerFolder.c_str());
            continue;
        }

        std::vector<fs::path> candidates;
        std::error_code walkError;
        fs::directory_iterator files(providerFolder, walkError);
        for (; !walkError && files != fs::directory_iterator(); files.increment(walkError)) {
            const std::string name = files->path().filename().string();
            std::error_code fileError;
            if (fs::is_regular_file(files->path(), fileError) && isProviderLibraryName(name)
                && files->path().stem().string() != kSharedProviderStem)
                candidates.push_back(files->path());
        }
        // A listing that broke off may have missed a library, so the count below would prove
        // nothing.
        if (walkError) {
            KXLogUTF8("Inference: Execution provider failed source=%s provider=%s path=%s "
                      "reason=directory_enumeration_failed error=%s",
                      source, provider.c_str(), providerFolder.c_str(), walkError.message().c_str());
            continue;
        }
        // With two or more there is no rule for choosing one, so none is loaded.
        if (candidates.size() != 1) {
            KXLogUTF8(
                "Inference: Execution provider failed source=%s provider=%s path=%s reason=%s candidate_count=%zu",
                source, provider.c_str(), providerFolder.c_str(),
                candidates.empty() ? "provider_library_not_found" : "ambiguous_provider_libraries", candidates.size());
            continue;
        }

        const std::string library = candidates.front().string();
        KXLogUTF8("Inference: Registering execution provider source=%s provider=%s path=%s", source, provider.c_str(),
                  library.c_str());
        // The log line of handleStatus would lack the provider and its path, so the status is
        // handled here. It still has to be released, after its code and message have been read.
        if (OrtStatus* status
            = runtime.api->RegisterExecutionProviderLibrary(runtime.env, provider.c_str(), library.c_str())) {
            KXLogUTF8("Inference: Execution provider failed source=%s provider=%s path=%s reason=registration_failed "
                      "error_code=%d message=%s",
                      source, provider.c_str(), library.c_str(), int(runtime.api->GetErrorCode(status)),
                      runtime.api->GetErrorMessage(status));
            runtime.api->ReleaseStatus(status);
            continue;
        }
        // Reached only on success, so a provider that failed here can still come from a later
        // source.
        registered.insert(provider);
        KXLogUTF8("Inference: Registered execution provider source=%s provider=%s path=%s", source, provider.c_str(),
                  library.c_str());
    }
    if (error)
        KXLogUTF8("Inference: Execution provider enumeration failed source=%s path=%s error=%s", source, folder.c_str(),
                  error.message().c_str());
}

// The array and its entries belong to the environment. They are not freed here, and the epDevice
// kept in each KXCoreMLDevice is valid only until ReleaseEnv.
void KXCoreMLModelONNX::enumerateExecutionProviderDevices(const KXCoreMLBackendPolicy& policy,
                                                          std::vector<std::shared_ptr<KXCoreMLDevice>>& devices)
{
    const KXCoreMLONNXRuntime& runtime = KXCoreMLONNXRuntimeState();
    const std::vector<std::string> names = policy.executionProviderNames();
    const OrtEpDevice* const* epDevices = nullptr;
    size_t count = 0;
    if (handleStatus(runtime.api->GetEpDevices(runtime.env, &epDevices, &count)) != kKXNoError)
        return;
    for (size_t i = 0; i < count; ++i) {
        const char* provider = runtime.api->EpDevice_EpName(epDevices[i]);
        // Compares the name the provider reports, not the folder name it was registered under. A
        // provider that was registered but is not among the policy's names adds no devices.
        if (!provider || std::ranges::find(names, std::string(provider)) == names.end())
            continue;
        std::shared_ptr<KXCoreMLDevice> device;
        if (createDeviceForEpDevice(epDevices[i], false, device))
            devices.push_back(std::move(device));
    }
}

std::shared_ptr<KXCoreMLORTLogCapture> KXCoreMLModelONNX::findLogCapture(const char* logID)
{
    return KXCoreMLORTLogCaptureScope::find(logID);
}

// The line is put together before the lock is taken, so the lock covers only the write. The file
// is tested under the lock so that its state cannot change between test and write for others who
// use the same mutex.
void KXCoreMLModelONNX::writeLogCaptureLine(KXCoreMLORTLogCapture& capture, int severity, const char* category,
                                            const char* logID, const char* location, const char* message)
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    // localtime_r writes to the caller's buffer; localtime returns a shared one that concurrent
    // log calls could overwrite.
    localtime_r(&now, &local);
    char time[32];
    std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", &local);
    const std::string line = std::string(time) + " severity=" + severityName(severity)
                           + " category=" + orEmpty(category) + " log_id=" + orEmpty(logID)
                           + " location=" + orEmpty(location) + " message=" + orEmpty(message) + "\n";
    std::lock_guard lock(capture.mMutex);
    if (capture.mFile.is_open())
        capture.mFile << line;
}

void KXCoreMLModelONNX::logKeyValuePairs(const char* label, const OrtKeyValuePairs* pairs)
{
    const OrtApi* api = KXCoreMLONNXRuntimeState().api;
    if (!pairs || !api) {
        KXLog("Inference: Details engine=ort label=%s value=<NULL>", label);
        return;
    }
    const char* const* keys = nullptr;
    const char* const* values = nullptr;
    size_t count = 0;
    // keys and values point into pairs and live as long as it does, so there is nothing to free.
    api->GetKeyValuePairs(pairs, &keys, &values, &count);
    KXLog("Inference: Details engine=ort label=%s count=%zu", label, count);
    for (size_t i = 0; i < count; ++i)
        KXLog("Inference: Details engine=ort label=%s index=%zu key=%s value=%s", label, i,
              keys ? orEmpty(keys[i]) : "", values ? orEmpty(values[i]) : "");
}

// Keys must match exactly, including case, and the first match wins. A missing key and a key
// without a value both give null, so a caller cannot tell them apart.
const char* KXCoreMLModelONNX::keyValuePairValue(const OrtKeyValuePairs* pairs, const char* key)
{
    const OrtApi* api = KXCoreMLONNXRuntimeState().api;
    if (!pairs || !key || !api)
        return nullptr;
    const char* const* keys = nullptr;
    const char* const* values = nullptr;
    size_t count = 0;
    api->GetKeyValuePairs(pairs, &keys, &values, &count);
    for (size_t i = 0; keys && i < count; ++i) {
        if (keys[i] && std::strcmp(keys[i], key) == 0)
            return values ? values[i] : nullptr;
    }
    return nullptr;
}

std::string KXCoreMLModelONNX::adapterDriverDescription(uint64_t)
{
    // Adapters are described by a library that only another system has.
    return {};
}

// Only quotes and backslashes change, so C:\a becomes C:\\a; other bytes, UTF-8 sequences
// included, are copied as they are. Null gives an empty string, which openVINOLoadConfig relies
// on.
std::string KXCoreMLModelONNX::jsonEscape(const char* text)
{
    std::string escaped;
    for (const char* c = text; c && *c; ++c) {
        if (*c == '"' || *c == '\\')
            escaped += '\\';
        escaped += *c;
    }
    return escaped;
}

// "GPU" and "/c" give {"GPU":{"CACHE_DIR":"/c"}}. A null or empty device type becomes "AUTO". The
// type goes in unescaped, so it has to be a plain word.
std::string KXCoreMLModelONNX::openVINOLoadConfig(const char* deviceType, const char* cacheFolder)
{
    const std::string device = deviceType && *deviceType ? deviceType : "AUTO";
    const std::string folder = jsonEscape(cacheFolder);
    if (folder.empty())
        return {};
    return "{\"" + device + "\":{\"CACHE_DIR\":\"" + folder + "\"}}";
}
