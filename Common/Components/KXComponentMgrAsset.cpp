/*
 * Lets KXComponentMgrUtils normalize an asset's path, with its name as fallback.
 */
#include "Common/Components/KXComponentMgrAsset.h"

#include "Common/Components/KXComponentMgrUtils.h"

QString KXComponentMgrAsset::normalizedPath() const
{
    return KXComponentMgrUtils::normalizePath(path.isEmpty() ? name : path);
}
