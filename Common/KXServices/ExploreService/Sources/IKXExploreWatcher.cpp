/*
 * Keeps the parts of a watch registration that may change while other threads read them: the path
 * is handed out only as a copy made under its lock, and the pause count is changed atomically.
 */
#include "Common/KXServices/ExploreService/Sources/IKXExploreWatcher.h"

IKXExploreWatchPathClient::IKXExploreWatchPathClient(const t_KXWatchedPathParams& params,
                                                     IKXExploreDSWatcherObserver* observer, const KXQtPath& path,
                                                     const QString& name, int32_t id)
    : mParams(params)
    , mObserver(KXRetain(observer))
    , mPath(path)
    , mName(name)
    , mId(id)
{
}

// Here, where the observer's class is complete.
IKXExploreWatchPathClient::~IKXExploreWatchPathClient() = default;

KXQtPath IKXExploreWatchPathClient::path() const
{
    std::lock_guard lock(mPathLock);
    return mPath;
}

void IKXExploreWatchPathClient::setPath(const KXQtPath& path)
{
    std::lock_guard lock(mPathLock);
    mPath = path;
}

int32_t IKXExploreWatchPathClient::removePause()
{
    int32_t count = mPauseCount.load();
    // A failed exchange reloads `count`, so the new value is worked out afresh: 2 becomes 1, while
    // 1 and 0 both become 0.
    while (!mPauseCount.compare_exchange_weak(count, count > 1 ? count - 1 : 0)) {}
    return count > 1 ? count - 1 : 0;
}

bool IKXExploreWatchPathClient::watches(const KXQtPath& path) const
{
    if (path.isEmpty())
        return false;
    // One copy serves both comparisons, so a rename between them can't mix two paths.
    const KXQtPath own = this->path();
    return path == own || (mParams.mRecursive && path.startsWith(own));
}
