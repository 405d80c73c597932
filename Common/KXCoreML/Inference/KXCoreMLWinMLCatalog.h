#pragma once

#include <cstddef>
#include <cstdint>

// The flat interface of the execution-provider catalog library, as far as the engine uses it. Results are status
// codes that are negative on failure.

using KXWinMLEpCatalogHandle = struct KXWinMLEpCatalog*;
using KXWinMLEpHandle = struct KXWinMLEp*;

enum KXWinMLEpReadyState : int32_t {
    kKXWinMLEpReady = 0,
    kKXWinMLEpNotReady = 1,
    kKXWinMLEpNotPresent = 2,
};

enum KXWinMLEpCertification : int32_t {
    kKXWinMLEpCertified = 1,
    kKXWinMLEpUncertified = 2,
};

/// What the catalog tells of one provider.
struct KXWinMLEpInfo {
    const char* name;
    const char* version;
    const char* packageFamilyName;
    const char* libraryPath;
    const char* packageRootPath;
    int32_t readyState;
    int32_t certification;
};

/// Returns nonzero to go on with the next provider.
using KXWinMLEpEnumCallback = int32_t (*)(KXWinMLEpHandle provider, const KXWinMLEpInfo* info, void* context);

using KXWinMLEpCatalogCreateFn = int32_t (*)(KXWinMLEpCatalogHandle* catalog);
using KXWinMLEpCatalogReleaseFn = void (*)(KXWinMLEpCatalogHandle catalog);
using KXWinMLEpCatalogEnumProvidersFn
    = int32_t (*)(KXWinMLEpCatalogHandle catalog, KXWinMLEpEnumCallback callback, void* context);
using KXWinMLEpGetLibraryPathSizeFn = int32_t (*)(KXWinMLEpHandle provider, size_t* size);
using KXWinMLEpGetLibraryPathFn = int32_t (*)(KXWinMLEpHandle provider, size_t size, char* path);
using KXWinMLEpEnsureReadyFn = int32_t (*)(KXWinMLEpHandle provider);

/// The catalog's library, beside the runtime.
inline constexpr const char* kKXWinMLCatalogLibrary = "libMicrosoft.Windows.AI.MachineLearning.so";
