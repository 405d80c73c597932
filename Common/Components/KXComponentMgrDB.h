#pragma once

#include "Common/Components/KXComponentMgrManifest.h"

/// The component manager's store of the current manifest and of the installed assets.
class KXComponentMgrDB {
public:
    /// Appends the current manifest's entries with this uuid, grouped by type and normalized path.
    int searchByUuid(const QString& uuid, KXComponentMgrManifest& manifest) const;
};
