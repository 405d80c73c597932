#pragma once

#include <onnxruntime/onnxruntime_c_api.h>

#include "Common/KXCoreML/Inference/KXCoreMLWinMLCatalog.h"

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
};

KXCoreMLONNXRuntime& KXCoreMLONNXRuntimeState();

/// The API version that the engine is written against.
inline constexpr uint32_t kKXCoreMLONNXApiVersion = 24;
