#pragma once

#include "Common/Utilities/KXQtPath.h"

#include <functional>
#include <memory>

/// What `KXQtPathUtils` asks of the catalog. Called on any thread.
class IKXPathCatalog {
public:
    virtual ~IKXPathCatalog() = default;

    /// The camera in the metadata of the photo's item; empty texts when the item has none. Returns `kKXErrNotFound`
    /// when the path has no item.
    virtual int readCamera(const KXQtPath& photo, QString& make, QString& model) = 0;

    /// Reads the photo's metadata into the catalog, on the calling thread.
    virtual int catalogFile(const KXQtPath& photo) = 0;

    /// The access token stored with the path's item; null when there is none.
    virtual CFDataPtr securityToken(const KXQtPath& path) = 0;
};

/// The utilities lie below every service, so a service that they have questions for signs in here while it runs, and
/// signs out with null. Thread-safe.
namespace KXPathServices {

void setCatalog(std::shared_ptr<IKXPathCatalog> catalog);
std::shared_ptr<IKXPathCatalog> catalog();

/// Finds where the component manager installs film grain; the component manager installs it as the library loads.
using FolderLookup = std::function<int(KXQtPath& folder)>;
void setFilmGrainLookup(FolderLookup lookup);
FolderLookup filmGrainLookup();

} // namespace KXPathServices
