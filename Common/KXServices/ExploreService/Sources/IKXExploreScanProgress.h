#pragma once

#include "Platform/Core/CBaseCore.h"

class KXQtPath;

/// Where the polled watcher reports the scans of cataloged roots, so that the catalog can tell how far cataloging has
/// got. The data sources lie below the catalog service, whose progress record answers this.
///
/// Any thread may call it.
class IKXExploreScanProgress : public CBaseCore {
public:
    /// The polled watcher starts scanning a root. A root that is tracked already is refused.
    virtual void beginCatalogProgress(const KXQtPath& rootPath) = 0;
    /// The polled watcher's scan of a root is over.
    virtual void endCatalogProgressScan(const KXQtPath& rootPath) = 0;
    /// True when the root's work is done, it stalled (which ends its tracking; `notify` announces that), or it isn't
    /// tracked.
    virtual bool isAllCatalogWorkCompleteForRootPath(const KXQtPath& rootPath, bool notify) = 0;
};
