#pragma once

#include <QMutex>
#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

class KXCloudConnectControllerJob;

/// What the jobs that carry a batch of entries, each naming a GUID, do alike with them: take one GUID's entry out and
/// merge the entries of like jobs. The entries are guarded by the job's payload lock, which these take.
namespace KXCloudConnectJobEntries {

inline const QString& guidOf(const std::pair<QString, int>& entry)
{
    return entry.first;
}

template <class Entry>
const QString& guidOf(const Entry& entry)
{
    return entry.guid;
}

/// Takes out the first entry that names the GUID; false when none does.
template <class Entry>
bool removeFirst(QMutex& lock, std::vector<Entry>& entries, const QString& guid)
{
    const QMutexLocker locker(&lock);
    const auto found
        = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return guidOf(entry) == guid; });
    if (found == entries.end())
        return false;
    entries.erase(found);
    return true;
}

/// Makes `self`'s entries those of the jobs of its class among `jobs`, in their order, under `self`'s lock for the
/// whole of it, so that an entry added meanwhile is neither read half-way nor lost; `copy` reads another job's under
/// its own lock. With `Unique` an entry met again is left out.
template <bool Unique = false, class Job, class Entry>
void merge(Job* self, QMutex& lock, std::vector<Entry>& entries, const std::vector<KXCloudConnectControllerJob*>& jobs,
           std::vector<Entry> (Job::*copy)() const)
{
    const QMutexLocker locker(&lock);
    std::vector<Entry> collected;
    for (KXCloudConnectControllerJob* job : jobs) {
        auto* other = dynamic_cast<Job*>(job);
        if (!other)
            continue;
        for (const Entry& entry : other == self ? entries : (other->*copy)()) {
            if constexpr (Unique) {
                if (std::find(collected.begin(), collected.end(), entry) != collected.end())
                    continue;
            }
            collected.push_back(entry);
        }
    }
    entries = std::move(collected);
}

} // namespace KXCloudConnectJobEntries
