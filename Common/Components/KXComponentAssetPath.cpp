/*
 * Forwards the lookup to the process-wide component manager with folder creation turned off, and
 * answers `kKXErrNotReady` when there is no manager object.
 */
#include "Common/Components/KXComponentAssetPath.h"

#include "Common/Components/KXComponentMgr.h"

int KXComponentAssetFilePath(const __KXProduct* product, bool user, KXProductSupportType type, CFStringRef category,
                             CFStringRef name, KXQtPath& path)
{
    const std::shared_ptr<KXComponentMgr> manager = KXComponentMgr::instance();
    if (!manager)
        return kKXErrNotReady;
    return manager->createFilePath(product, user, type, category, name, false, path);
}
