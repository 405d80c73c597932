#include "Common/Components/KXComponentMgrDB.h"

#include "Platform/Core/KXErrors.h"

int KXComponentMgrDB::searchByUuid(const QString&, KXComponentMgrManifest&) const
{
    return KX_NOT_BUILT("component database");
}
