#pragma once

#include "Platform/Core/KXSharedPtr.h"

class KXExploreKey;
class KXExploreMetadataModel;
class KXExplorePhoto;
class KXExploreServiceSession;

/// The catalog service. It is not part of this library yet: there is no instance before it has started, and it never
/// starts here.
class KXExploreService : public CBaseCore {
public:
    /// Null before the service has started.
    static KXSharedPtrCpp<KXExploreService> sharedInstanceAddRef();

    /// Borrowed; null while the catalog isn't open.
    KXExploreMetadataModel* metadataModel() const;

    int readPhotoCopy(const KXExploreKey& key, KXExplorePhoto** photo, KXExploreServiceSession* session = nullptr);
};
