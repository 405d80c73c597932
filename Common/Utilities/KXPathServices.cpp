#include "Common/Utilities/KXPathServices.h"

#include <mutex>

namespace KXPathServices {

namespace {

std::mutex sMutex; // Guards the two below.
std::shared_ptr<IKXPathCatalog> sCatalog;
FolderLookup sFilmGrainLookup;

} // namespace

void setCatalog(std::shared_ptr<IKXPathCatalog> catalog)
{
    const std::lock_guard lock(sMutex);
    sCatalog.swap(catalog);
}

std::shared_ptr<IKXPathCatalog> catalog()
{
    const std::lock_guard lock(sMutex);
    return sCatalog;
}

void setFilmGrainLookup(FolderLookup lookup)
{
    const std::lock_guard lock(sMutex);
    sFilmGrainLookup.swap(lookup);
}

FolderLookup filmGrainLookup()
{
    const std::lock_guard lock(sMutex);
    return sFilmGrainLookup;
}

} // namespace KXPathServices
