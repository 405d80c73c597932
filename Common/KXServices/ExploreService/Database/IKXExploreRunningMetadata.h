#pragma once

#include <memory>

class KXExploreMetadataModel;

/// The metadata model of the running catalog service, which the upgrade of an old catalog rewrites. The database lies
/// below the service, so it reaches the service only through this; the service answers it.
class IKXExploreRunningMetadata {
public:
    /// The service, from when it runs until it is about to shut down, held for as long as the caller keeps the answer;
    /// else null.
    static std::shared_ptr<IKXExploreRunningMetadata> running();

    virtual ~IKXExploreRunningMetadata() = default;

    /// Borrowed; null while the service has none.
    virtual KXExploreMetadataModel* metadataModel() const = 0;
};
