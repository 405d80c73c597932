#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreSharedStrings.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_set>

namespace {

// Texts longer than this are descriptions rather than names, and seldom repeat.
constexpr qsizetype kLongestSharedText = 128;
constexpr qsizetype kLongestSharedList = 32;
// Sixty-four shards keep the decoding threads of a catalog's open from waiting on one another; each keeps at most
// 4,096 texts and 4,096 lists, a few megabytes in all.
constexpr size_t kShards = 64;
constexpr qsizetype kMostPerShard = 4096;

struct Shard {
    std::mutex mutex;
    QSet<QString> texts;     // Guarded by `mutex`.
    QSet<QStringList> lists; // Guarded by `mutex`.
};

// Never destroyed, like the blocks its sets point into: records still alive at exit keep pointing into them, and the
// blocks stay reachable until the process ends.
std::array<Shard, kShards>& shards()
{
    static auto* all = new std::array<Shard, kShards>;
    return *all;
}

/// A copy of `value` whose elements lie in a block that is never freed, and so carry no count of references: copying
/// and destroying the copies touches no memory that every record shares, which a million records' threads would
/// otherwise fight over. Changing a copy detaches it, as for any shared value.
QString immortal(const QString& text)
{
    auto* units = new QChar[size_t(text.size()) + 1];
    std::copy(text.cbegin(), text.cend(), units);
    return QString::fromRawData(units, text.size());
}

QStringList immortal(const QStringList& list)
{
    auto* entries = new QString[size_t(list.size())];
    std::copy(list.cbegin(), list.cend(), entries);
    return QStringList(QArrayDataPointer<QString>::fromRawData(entries, list.size()));
}

/// The kept copies that this thread has been given already. They are the shards' own, which never go, so a text that
/// every record holds is had again without its shard's lock: the threads that read many records at once would queue
/// on the one shard of each such text.
template <typename Value>
QSet<Value>& keptHere()
{
    thread_local QSet<Value> kept;
    return kept;
}

template <typename Value>
bool foundHere(Value& value)
{
    const QSet<Value>& here = keptHere<Value>();
    const auto found = here.constFind(value);
    if (found == here.cend())
        return false;
    value = *found;
    return true;
}

template <typename Value>
void keepHere(const Value& kept)
{
    if (QSet<Value>& here = keptHere<Value>(); here.size() < kMostPerShard)
        here.insert(kept);
}

template <typename Value>
bool shareIn(QSet<Value> Shard::*set, Value& value, size_t hash)
{
    {
        Shard& shard = shards()[hash % kShards];
        std::lock_guard lock(shard.mutex);
        QSet<Value>& kept = shard.*set;
        if (const auto found = kept.constFind(value); found != kept.cend())
            value = *found;
        else if (kept.size() < kMostPerShard)
            value = *kept.insert(immortal(value));
        else
            return false;
    }
    keepHere(value);
    return true;
}

} // namespace

bool KXExploreSharedStrings::share(QString& text)
{
    if (text.isEmpty() || text.size() > kLongestSharedText)
        return false;
    if (foundHere(text))
        return true;
    return shareIn(&Shard::texts, text, qHash(text));
}

void KXExploreSharedStrings::share(QStringList& list)
{
    if (list.isEmpty() || list.size() > kLongestSharedList)
        return;
    if (foundHere(list))
        return;
    const size_t hash = qHash(list);
    Shard& shard = shards()[hash % kShards];
    {
        std::lock_guard lock(shard.mutex);
        if (const auto found = shard.lists.constFind(list); found != shard.lists.cend()) {
            list = *found;
            keepHere(list);
            return;
        }
    }
    for (QString& entry : list)
        share(entry);
    shareIn(&Shard::lists, list, hash);
}

const QString& KXExploreSharedStrings::kept(const QString& text)
{
    // Never destroyed, as items that are still alive at exit point into it; its nodes never move.
    static auto* names = new std::unordered_set<QString>;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    return *names->insert(text).first;
}
