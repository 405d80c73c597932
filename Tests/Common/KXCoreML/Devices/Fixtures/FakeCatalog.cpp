// A stand-in for the system's execution-provider catalog: four providers, of which ensuring the last one fails.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The caller reads this struct through the pointer that the callback receives, so the order and
// types of the fields are part of the binary interface.
struct Info {
    const char* name;
    const char* version;
    const char* packageFamilyName;
    const char* libraryPath;
    const char* packageRootPath;
    int32_t readyState;
    int32_t certification;
};

// Not const, because making a provider ready changes its entry. Two entries share a provider name
// and differ only in version, package and states, so the name alone doesn't identify an entry.
Info gProviders[] = {
    {"OpenVINOExecutionProvider", "1.0", "Vendor.OpenVINO", "/nonexistent/libonnxruntime_providers_openvino.so",
     "/nonexistent", 2, 1},
    {"QNNExecutionProvider", "2.0", "Vendor.QNN", "/nonexistent/libonnxruntime_providers_qnn.so", "/nonexistent", 0, 1},
    {"CPUExecutionProvider", "3.0", "Vendor.Uncertified", nullptr, nullptr, 0, 2},
    {"CPUExecutionProvider", "4.0", "Vendor.Broken", nullptr, nullptr, 1, 1},
};

// Only its address is used, as the catalog's handle; it holds nothing, so releasing the catalog
// has nothing to free.
int gCatalog;

using Callback = int32_t (*)(void* provider, const Info* info, void* context);

} // namespace

#define KX_EXPORT extern "C" __attribute__((visibility("default")))

KX_EXPORT int32_t WinMLEpCatalogCreate(void** catalog)
{
    *catalog = &gCatalog;
    return 0;
}

KX_EXPORT void WinMLEpCatalogRelease(void*) {}

KX_EXPORT int32_t WinMLEpCatalogEnumProviders(void*, Callback callback, void* context)
{
    for (Info& info : gProviders) {
        // The entry's address is both the provider handle and the info, so the other functions can
        // cast the handle back to Info. A callback that returns 0 ends the listing early.
        if (!callback(&info, &info, context))
            break;
    }
    return 0;
}

KX_EXPORT int32_t WinMLEpGetLibraryPathSize(void* provider, size_t* size)
{
    // The size includes the terminating zero: "abc" needs 4. A provider without a library reports
    // 0.
    const char* path = static_cast<Info*>(provider)->libraryPath;
    *size = path ? std::strlen(path) + 1 : 0;
    return 0;
}

KX_EXPORT int32_t WinMLEpGetLibraryPath(void* provider, size_t size, char* buffer)
{
    const char* path = static_cast<Info*>(provider)->libraryPath;
    // A buffer that is too small fails as a whole instead of getting a shortened path, and the
    // copy below relies on this check.
    if (!path || std::strlen(path) + 1 > size)
        return -1;
    std::strcpy(buffer, path);
    return 0;
}

KX_EXPORT int32_t WinMLEpEnsureReady(void* provider)
{
    Info& info = *static_cast<Info*>(provider);
    // Told apart by package, since the entry before it has the same provider name. The code
    // doesn't fit a positive int32_t, so the cast makes it negative.
    if (std::strcmp(info.packageFamilyName, "Vendor.Broken") == 0)
        return int32_t(0x80004005);
    info.readyState = 0;
    return 0;
}

// Present because the engine insists on the whole interface, but never called.
KX_EXPORT int32_t WinMLEpCatalogFindProvider()
{
    return -1;
}
KX_EXPORT int32_t WinMLEpGetNameSize()
{
    return -1;
}
KX_EXPORT int32_t WinMLEpGetName()
{
    return -1;
}
KX_EXPORT int32_t WinMLEpGetVersionSize()
{
    return -1;
}
KX_EXPORT int32_t WinMLEpGetVersion()
{
    return -1;
}
KX_EXPORT int32_t WinMLEpGetPackageFamilyNameSize()
{
    return -1;
}
KX_EXPORT int32_t WinMLEpGetPackageFamilyName()
{
    return -1;
}
KX_EXPORT int32_t WinMLEpGetPackageRootPathSize()
{
    return -1;
}
KX_EXPORT int32_t WinMLEpGetPackageRootPath()
{
    return -1;
}
KX_EXPORT int32_t WinMLEpGetReadyState()
{
    return -1;
}
KX_EXPORT int32_t WinMLEpGetCertification()
{
    return -1;
}
KX_EXPORT int32_t WinMLEpEnsureReadyAsync()
{
    return -1;
}
