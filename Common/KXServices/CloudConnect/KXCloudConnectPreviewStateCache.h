#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QHash>
#include <QString>

#include <shared_mutex>

/// Remembers per photo whether a rendition is known to be in the cloud: 0 unknown, 1 available, 2 not available.
/// Entries are never removed; the cache lives as long as the facade and is not stored. Any thread may call it.
class KXCloudConnectPreviewStateCache final : public CBaseCore {
public:
    enum State : int { kUnknown = 0, kAvailable = 1, kNotAvailable = 2 };

    int state(const QString& guid) const
    {
        const std::shared_lock lock(mLock);
        return mStates.value(guid, kUnknown);
    }
    /// An unknown photo counts as available.
    bool isAvailable(const QString& guid) const { return state(guid) != kNotAvailable; }
    void setState(const QString& guid, int state)
    {
        const std::unique_lock lock(mLock);
        if (const auto found = mStates.constFind(guid); found != mStates.constEnd() && *found == state)
            return;
        mStates.insert(guid, state);
    }

private:
    mutable std::shared_mutex mLock;
    QHash<QString, int> mStates; // Guarded by `mLock`.
};
