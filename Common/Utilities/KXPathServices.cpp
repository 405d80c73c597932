#include "Common/Utilities/KXPathServices.h"

#include <mutex>

namespace KXPathServices {

namespace {

/// Made on first use, so that a service may sign in from a global's initialiser as the library loads.
struct Services {
    std::mutex mutex; // Guards the two below.
    std::shared_ptr<IKXPathCatalog> catalog;
    FolderLookup filmGrainLookup;
};

Services& services()
{
    static auto* signedIn = new Services;
    return *signedIn;
}

} // namespace

void setCatalog(std::shared_ptr<IKXPathCatalog> catalog)
{
    const std::lock_guard lock(services().mutex);
    services().catalog.swap(catalog);
}

std::shared_ptr<IKXPathCatalog> catalog()
{
    const std::lock_guard lock(services().mutex);
    return services().catalog;
}

void setFilmGrainLookup(FolderLookup lookup)
{
    const std::lock_guard lock(services().mutex);
    services().filmGrainLookup.swap(lookup);
}

FolderLookup filmGrainLookup()
{
    const std::lock_guard lock(services().mutex);
    return services().filmGrainLookup;
}

} // namespace KXPathServices
