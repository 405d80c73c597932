#pragma once

#include <onnxruntime/onnxruntime_c_api.h>

#include "Common/KXCoreML/Inference/KXCoreMLWinMLCatalog.h"

#include <condition_variable>
#include <mutex>

/// The runtime of the process, which the ONNX engine's files share. Written under `mutex` only while the engines
/// start and stop; read without a lock in between.
struct KXCoreMLONNXRuntime {
    const OrtApiBase* base = nullptr;
    /// Set once the runtime is loaded; only shutdown clears it.
    const OrtApi* api = nullptr;
    OrtEnv* env = nullptr;
    /// Provider entry points of platforms that have them; null here.
    void* dmlCreateDevice = nullptr;
    const void* dmlApi = nullptr;
    bool runtimeCache = true;
    /// The execution-provider catalog, when the settings allow it and its library loads.
    KXWinMLEpCatalogHandle winMLCatalog = nullptr;
    KXWinMLEpCatalogReleaseFn winMLCatalogRelease = nullptr;
    KXWinMLEpCatalogEnumProvidersFn winMLEnumProviders = nullptr;
    KXWinMLEpGetLibraryPathSizeFn winMLGetLibraryPathSize = nullptr;
    KXWinMLEpGetLibraryPathFn winMLGetLibraryPath = nullptr;
    KXWinMLEpEnsureReadyFn winMLEnsureReady = nullptr;
    std::mutex mutex;
    /// Compile attempts that may still use the runtime from threads of their own; shutdown waits for them, since
    /// releasing the environment under them would crash the process. Guarded by `mutex`.
    int backgroundUsers = 0;
    std::condition_variable backgroundDone;
};

/// Keeps the runtime from shutting down for as long as it lives.
class KXCoreMLONNXRuntimeUse {
public:
    KXCoreMLONNXRuntimeUse();
    ~KXCoreMLONNXRuntimeUse();
    KXCoreMLONNXRuntimeUse(const KXCoreMLONNXRuntimeUse&) = delete;
    KXCoreMLONNXRuntimeUse& operator=(const KXCoreMLONNXRuntimeUse&) = delete;
};

KXCoreMLONNXRuntime& KXCoreMLONNXRuntimeState();

/// The API version that the engine is written against.
inline constexpr uint32_t kKXCoreMLONNXApiVersion = 24;
