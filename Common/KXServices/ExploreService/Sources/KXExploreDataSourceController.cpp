#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h"

#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

namespace {

/// Entries are re-tested once this much has passed since their last test.
constexpr qint64 kRetestAfterMs = 1000;

} // namespace

bool KXExploreDataSourceController::isDataSourceOnline(const KXQtPath& path)
{
    {
        std::shared_lock lock(mDataSourcesLock);
        if (const auto it = mDataSources.find(path.path()); it != mDataSources.end())
            return it->second.online;
    }
    std::unique_lock lock(mDataSourcesLock);
    if (const auto it = mDataSources.find(path.path()); it != mDataSources.end())
        return it->second.online;
    KXDataSourceEntry entry;
    updateDataSourceInfo(path, entry);
    const bool online = entry.online;
    mDataSources.emplace(path.path(), std::move(entry));
    return online;
}

void KXExploreDataSourceController::getOnlineSources(std::vector<KXQtPath>& sources)
{
    std::shared_lock lock(mDataSourcesLock);
    for (const auto& [key, entry] : mDataSources) {
        if (entry.online)
            sources.push_back(entry.path);
    }
}

void KXExploreDataSourceController::lookForNewSources()
{
    QMap<KXQtPath, bool> changes;
    {
        std::unique_lock lock(mDataSourcesLock);
        for (const KXQtPath& volume : KXQtPathUtils::getVolumes()) {
            if (mDataSources.count(volume.path()))
                continue;
            bool online = false;
            bool changed = false;
            updateDataSourceOnlineState(volume, online, changed);
            changes.insert(volume, online);
        }
    }
    signalListenersOnlineStateChanged(changes);
}

void KXExploreDataSourceController::doManagement()
{
    updateAllDataSourceOnlineStates();
}

int KXExploreDataSourceController::updateAllDataSourceOnlineStates()
{
    QMap<KXQtPath, bool> changes;
    {
        std::unique_lock lock(mDataSourcesLock);
        std::vector<KXQtPath> due;
        for (const auto& [key, entry] : mDataSources) {
            if (entry.lastCheck.elapsed() > kRetestAfterMs)
                due.push_back(entry.path);
        }
        for (const KXQtPath& path : due) {
            bool online = false;
            bool changed = false;
            updateDataSourceOnlineState(path, online, changed);
            if (changed)
                changes.insert(path, online);
        }
    }
    signalListenersOnlineStateChanged(changes);
    return kKXNoError;
}

int KXExploreDataSourceController::updateDataSourceOnlineState(const KXQtPath& path, bool& online, bool& changed)
{
    online = false;
    changed = false;
    KXDataSourceEntry fresh;
    updateDataSourceInfo(path, fresh);
    const auto previous = mDataSources.find(path.path());
    changed = previous == mDataSources.end() || previous->second.online != fresh.online;
    online = fresh.online;
    mDataSources.insert_or_assign(path.path(), std::move(fresh));
    return kKXNoError;
}

int KXExploreDataSourceController::updateDataSourceInfo(const KXQtPath& path, KXDataSourceEntry& entry)
{
    entry.online = false;
    entry.lastCheck.start();
    entry.path = path;
    entry.online = path.exists();
    return kKXNoError;
}

void KXExploreDataSourceController::addDataSourceStateListener(IKXExploreDataSourceOnlineListener* listener)
{
    std::lock_guard lock(mListenerLock);
    mOnlineListeners.push_back(listener);
}

void KXExploreDataSourceController::removeDataSourceStateListener(IKXExploreDataSourceOnlineListener* listener)
{
    std::lock_guard lock(mListenerLock);
    std::erase(mOnlineListeners, listener);
}

void KXExploreDataSourceController::signalListenersOnlineStateChanged(const QMap<KXQtPath, bool>& changes)
{
    if (changes.isEmpty())
        return;
    std::lock_guard lock(mListenerLock);
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        for (IKXExploreDataSourceOnlineListener* listener : mOnlineListeners) {
            if (it.value())
                listener->dataSourceOnline(it.key());
            else
                listener->dataSourceOffline(it.key());
        }
    }
}
