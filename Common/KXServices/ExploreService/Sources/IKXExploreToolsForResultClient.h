#pragma once

#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceResults.h"
#include "Platform/Core/KXErrors.h"

#include <functional>
#include <vector>

/// What a data source might search the catalog for. No search reads it yet.
struct _tagKXExploreToolsSearchCriteria {};

/// The tools through which a data-source result client reads and changes the catalog; one object per client of a
/// listing. A listing sets `progress` to its request's progress function before it calls the client.
///
/// The catalog service makes them: the data sources lie below it, so `create` is answered by the service. The
/// interface is pure: the object behind it keeps its own reference count, which `AddRef` and `Release` reach.
class IKXExploreToolsForResultClient {
public:
    /// The catalog service's tools, with a reference for the caller.
    static IKXExploreToolsForResultClient* create();

    virtual ~IKXExploreToolsForResultClient() = default;
    /// The catalog can't be searched from here: always `kKXErrNotImplemented`.
    virtual int search(const _tagKXExploreToolsSearchCriteria&, const KXQtPath&, std::vector<KXExploreDSPathResult>&)
    {
        return kKXErrNotImplemented;
    }
    virtual bool exists(const KXQtPath& path) = 0;
    /// Makes catalog items for the records, in their order.
    virtual int add(const std::vector<KXExploreDSPathResult>& records) = 0;
    /// `settingsSidecarGone` says that the item's settings sidecar has gone with it.
    virtual int remove(const KXQtPath& path, bool settingsSidecarGone) = 0;
    /// What the catalog holds under the folders, as path results.
    virtual int get(const std::vector<KXQtPath>& paths, bool recursive, int depth, bool files, bool folders,
                    std::vector<KXExploreDSPathResult>& records)
        = 0;
    /// Writes modified and renamed records; a renamed one moves from `oldPath` to `path`.
    virtual int update(const std::vector<KXExploreDSPathResult>& records, bool processRemovals) = 0;
    /// Whether the catalog marked the item as missing.
    virtual bool needsUpdate(const KXExploreDSPathResult& record) = 0;
    virtual bool isVolumeOnline(const KXQtPath& path) = 0;
    /// Both return the new count; the last `Release` frees the object.
    virtual int AddRef() const = 0;
    virtual int Release() const = 0;

    std::function<int()> progress;
};
