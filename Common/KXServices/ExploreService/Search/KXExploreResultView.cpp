/*
 * Keeps the shown order of a search result as a list of keys and leaves the items to a result set
 * that several views may share. Reading calls copy keys under the view's lock and fetch items from
 * the set with a reference, which the caller or a smart pointer must give up. Changing calls hold
 * the lock alone and keep key list, set and RAW+JPEG helper in step. Sorting collects the items,
 * has `sortedPositions` order them, and writes their keys back as the new list. Combining,
 * subsetting and searching leave this view as it is and hand out a new one.
 */
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreInParts.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreSearchCatalog.h"
#include "Common/KXServices/ExploreService/Search/KXExploreRawJpgGroupingHelper.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchEngine.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreReadFlags.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QScopeGuard>

#include <algorithm>

using View = KXExploreResultView;

namespace {

/// Status codes of the view.
constexpr int kKXErrItemUnderOtherKey = 1057;
/// From this many keys a sort looks its items up, and reads their keys back, on several threads.
constexpr size_t kParallelItemsMinimum = 20'000;

bool sortable(KXExploreSortParams::SortType type)
{
    // Two closed ranges of the enum, so the test depends on the order in which the sort types are
    // declared; a type placed between or beyond them is refused by `sort` and `combine`.
    return (type >= KXExploreSortParams::kSortTypeLabel && type <= KXExploreSortParams::kSortTypeCustom)
        || (type >= KXExploreSortParams::kSortTypeUserFlag && type <= KXExploreSortParams::kSortTypeNdeSettings);
}

bool isFolder(const KXExploreBaseItem* item)
{
    return item->type() == kExploreItemTypeFolder;
}

} // namespace

View::KXExploreResultView(KXExploreResultSet* set)
    : mResultSet(KXSharedPtrCpp<KXExploreResultSet>::retain(set))
{
    // The list is a copy taken once: entries that others put into the set later do not appear in
    // this view, although `contains` finds them.
    mKeys = mResultSet->keys();
}

View::~KXExploreResultView() = default;

KXExploreRawJpgGroupingHelper* View::rawJpgGroupedInfo() const
{
    return mRawJpgGroupingHelper.get();
}

void View::setRawJpgGroupingHelper(KXExploreRawJpgGroupingHelper* helper)
{
    // Held alone because the pair questions and the editing methods read this pointer under the
    // same lock.
    QWriteLocker locker(&mLock);
    mRawJpgGroupingHelper = KXSharedPtrCpp<KXExploreRawJpgGroupingHelper>::retain(helper);
}

// The pair questions hold the lock alone although they only read: the helper has no lock of its own.
bool View::photoHasGroupedJpg(const KXExploreKey& rawKey) const
{
    QWriteLocker locker(&mLock);
    return mRawJpgGroupingHelper && mRawJpgGroupingHelper->photoHasGroupedJpg(rawKey);
}

bool View::photoIsGroupedJpg(const KXExploreKey& jpgKey) const
{
    QWriteLocker locker(&mLock);
    return mRawJpgGroupingHelper && mRawJpgGroupingHelper->photoIsGroupedJpg(jpgKey);
}

KXExploreKey View::groupedJpgKeyForRawKey(const KXExploreKey& rawKey) const
{
    QWriteLocker locker(&mLock);
    return mRawJpgGroupingHelper ? mRawJpgGroupingHelper->groupedJpgKeyForRawKey(rawKey) : KXExploreKey();
}

KXExploreKey View::groupedRawKeyForJpgKey(const KXExploreKey& jpgKey) const
{
    QWriteLocker locker(&mLock);
    return mRawJpgGroupingHelper ? mRawJpgGroupingHelper->groupedRawKeyForJpgKey(jpgKey) : KXExploreKey();
}

int View::offlineMatches() const
{
    return mResultSet->offlineMatches();
}

int View::count() const
{
    QReadLocker locker(&mLock);
    return int(mKeys.size());
}

bool View::contains(const KXExploreKey& key) const
{
    // Asks the set, not the key list, so a key that `setSortedResultList` left out is still found
    // while the set holds it.
    return mResultSet->contains(key);
}

bool View::keyAt(int index, KXExploreKey& key) const
{
    QReadLocker locker(&mLock);
    if (index < 0 || size_t(index) >= mKeys.size())
        return false;
    key = mKeys[size_t(index)];
    return true;
}

std::vector<KXExploreKey> View::keys() const
{
    QReadLocker locker(&mLock);
    return mKeys;
}

int View::itemAtCopy(int index, KXExploreBaseItem*& item) const
{
    QReadLocker locker(&mLock);
    return itemAtCopyNoLock(index, item);
}

int View::itemAtCopyNoLock(int index, KXExploreBaseItem*& item) const
{
    // Cleared first because `getCopy` leaves the pointer untouched for an absent key. The status
    // is the same for a bad index or a missing item, so callers must test the pointer.
    item = nullptr;
    if (index >= 0 && size_t(index) < mKeys.size())
        mResultSet->getCopy(mKeys[size_t(index)], item);
    return kKXNoError;
}

int View::itemsAtCopy(int first, int last, std::vector<KXExploreBaseItem*>& items) const
{
    items.clear();
    QReadLocker locker(&mLock);
    // Bounds are clamped, not refused. With 10 keys, -3 to 4 reads 0 to 4 and 8 to 20 reads 8 to
    // 10; a reversed 6 to 2 becomes 6 to 6 and yields nothing. Negative values go to 0 before the
    // cast, which would otherwise make them huge.
    const size_t from = size_t(std::max(first, 0));
    const size_t to = std::max(from, std::min(size_t(std::max(last, 0)), mKeys.size()));
    mResultSet->getCopies(mKeys.data() + from, to - from, items);
    return kKXNoError;
}

int View::indexOfKey(const KXExploreKey& key, int& index) const
{
    QReadLocker locker(&mLock);
    // `compare` answers true for a match; it is not a three-way comparison. The scan is linear,
    // and an absent key shows as index -1 with a status of no error.
    const auto it = std::find_if(mKeys.begin(), mKeys.end(), [&key](const KXExploreKey& k) { return k.compare(key); });
    index = it == mKeys.end() ? -1 : int(it - mKeys.begin());
    return kKXNoError;
}

int View::indexOf(int column, const QVariant& value, int& index) const
{
    QReadLocker locker(&mLock);
    index = -1;
    for (size_t i = 0; i < mKeys.size(); ++i) {
        KXExploreBaseItem* item = nullptr;
        if (!mResultSet->getCopy(mKeys[i], item))
            continue;
        // Takes over the reference that `getCopy` gave, so it is released on the `break` as well
        // as at the end of each pass.
        const auto held = KXAdopt(item);
        if (item->data(column, 0) == value) {
            index = int(i);
            break;
        }
    }
    return kKXNoError;
}

int View::indexOfPath(const QString& path, int& index) const
{
    return indexOf(4, QVariant(path), index);
}

std::vector<KXSharedPtrCpp<KXExploreBaseItem>> View::collectItems() const
{
    // Reads `mKeys` without locking, so the caller must hold `mLock`. A key without an item adds
    // nothing, so positions here match those in `mKeys` only while the set holds every listed key.
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> items;
    items.reserve(mKeys.size());
    for (const auto& key : mKeys) {
        KXExploreBaseItem* item = nullptr;
        if (mResultSet->getCopy(key, item))
            items.push_back(KXAdopt(item));
    }
    return items;
}

// Binary search for the new item's place; the caller holds `mLock`, and the list must already be
// ordered by this same `sort`, or the place found means nothing.
int View::findInsertIndex(KXExploreBaseItem* item, const KXExploreSortParams& sort) const
{
    const auto service = IKXExploreSearchCatalog::running();
    const StringComparer comparer = service ? service->stringComparer() : StringComparer();
    const QList<int> columns = buildSortColumns(sort);
    const auto items = collectItems();
    auto begin = items.begin(), end = items.end();
    // Same condition as in `sortItem`, which puts folders first. With 3 folders and 5 other items,
    // a folder may land at 0 to 3 and anything else at 3 to 8.
    if (!sort.macStyle() && sort.sortType() != KXExploreSortParams::kSortTypeCustom) {
        const auto folders = std::find_if(begin, end, [](const auto& i) { return !isFolder(i.get()); });
        if (isFolder(item))
            end = folders;
        else
            begin = folders;
    }
    // May stay empty: `add` handles the custom order before it calls here, so the order column is
    // not among the columns.
    const QMap<KXExploreKey, int> order;
    const auto before = [&](KXExploreBaseItem* a, const KXSharedPtrCpp<KXExploreBaseItem>& b) {
        return sort.ascending() ? itemComparerLessThan(a, b.get(), columns, comparer, order)
                                : itemComparerGreaterThan(a, b.get(), columns, comparer, order);
    };
    // `upper_bound` places the item after those it ties with. The distance is taken from the whole
    // list's start, not from `begin`, which may have moved past the folders.
    return int(std::upper_bound(begin, end, item, before) - items.begin());
}

int View::add(KXExploreBaseItem* item, const KXExploreSortParams& sort, bool& added, KXExploreKey& removedJpegKey)
{
    // Both outputs are set before the argument check, so they hold defined values however the call
    // ends.
    removedJpegKey.clear();
    added = false;
    KX_REQUIRE(item, kKXErrBadParam);
    // Stays held through the helper's `addItem`. The lock is not recursive, so nothing called from
    // here may use this view's locking methods.
    QWriteLocker locker(&mLock);
    const KXExploreKey key = item->id();
    if (mResultSet->contains(key))
        return kKXNoError;
    // Tested after the key: adding an item again under its own key is quietly ignored, while the
    // same object under a different key is an error.
    if (mResultSet->contains(item))
        return KX_LOGGED(kKXErrItemUnderOtherKey);
    // A custom order gives no place to search for here, so the item goes to the end until the next
    // forced sort.
    if (sort.sortType() == KXExploreSortParams::kSortTypeCustom) {
        mResultSet->set(key, item);
        mKeys.push_back(key);
    } else {
        const int index = findInsertIndex(item, sort);
        mResultSet->set(key, item);
        mKeys.insert(mKeys.begin() + index, key);
    }
    added = true;
    // The new photo may complete a RAW+JPEG pair, whose JPEG then leaves the view.
    if (mRawJpgGroupingHelper)
        mRawJpgGroupingHelper->addItem(this, item, removedJpegKey);
    return kKXNoError;
}

bool View::remove(const KXExploreKey& key)
{
    // The helper hears of the removal first, even when the set turns out not to hold the key; in
    // that case the key list stays unchanged.
    QWriteLocker locker(&mLock);
    if (mRawJpgGroupingHelper)
        mRawJpgGroupingHelper->remove(key);
    if (!mResultSet->remove(key))
        return false;
    mKeys.erase(std::remove_if(mKeys.begin(), mKeys.end(), [&key](const KXExploreKey& k) { return k.compare(key); }),
                mKeys.end());
    return true;
}

bool View::rekey(const KXExploreKey& oldKey, const KXExploreKey& newKey)
{
    QWriteLocker locker(&mLock);
    // The position is found before the helper is told, so the helper's `rekey` must not alter
    // `mKeys`, or the iterator would no longer be valid.
    const auto it
        = std::find_if(mKeys.begin(), mKeys.end(), [&oldKey](const KXExploreKey& k) { return k.compare(oldKey); });
    if (mRawJpgGroupingHelper)
        mRawJpgGroupingHelper->rekey(oldKey, newKey);
    if (it == mKeys.end())
        return false;
    *it = newKey;
    mResultSet->rekey(oldKey, newKey);
    return true;
}

void View::setSortedResultList(std::vector<KXExploreKey> keys)
{
    QWriteLocker locker(&mLock);
    // `mSorted` is not touched, so a view that was never sorted is still reordered by a later
    // unforced `sort`.
    mKeys = std::move(keys);
}

int View::stablePartition(std::function<bool(KXExploreBaseItem*)> predicate)
{
    QWriteLocker locker(&mLock);
    // The predicate runs with the lock held alone and must not call back into this view's locking
    // methods. Keys without an item join the second group.
    std::stable_partition(mKeys.begin(), mKeys.end(), [&](const KXExploreKey& key) {
        KXExploreBaseItem* item = nullptr;
        if (!mResultSet->getCopy(key, item))
            return false;
        const auto held = KXAdopt(item);
        return predicate(item);
    });
    return kKXNoError;
}

int View::sort(const KXExploreSortParams& sort, bool force)
{
    {
        // The block ends the shared lock before `sortItem` takes it alone; a thread that asked for
        // both at once would wait for itself.
        QReadLocker locker(&mLock);
        if (mSorted && !force)
            return kKXNoError;
    }
    // Comes after the sorted test, so a view already sorted answers no error even for a type that
    // has no sort, unless forced.
    if (!sortable(sort.sortType()))
        return kKXErrNotImplemented;
    return sortItem(sort);
}

int View::sortItem(const KXExploreSortParams& sort)
{
    const QList<int> columns = buildSortColumns(sort);
    // Held alone to the end, so readers see either the old list or the finished new one.
    QWriteLocker locker(&mLock);
    const auto service = IKXExploreSearchCatalog::running();
    const StringComparer comparer = service ? service->stringComparer() : StringComparer();
    if (mKeys.empty())
        return kKXNoError;
    const bool custom = sort.sortType() == KXExploreSortParams::kSortTypeCustom;
    // A custom order is the parent's; without a parent every item ties.
    QMap<KXExploreKey, int> order;
    KXSharedPtrCpp<KXExploreBaseItem> parent;
    const auto readOrder = [&parent, &order] {
        const KXExploreItemLocker itemLocker(parent.get());
        return parent->getChildrenOrder(order);
    };
    if (custom && sort.parentView().isValid() && service) {
        KX_TRY(service->readCopy(sort.parentView(), kExploreReadDefault, parent.outRef()));
        if (parent)
            KX_TRY(readOrder());
    }
    // Below 100 keys the sort uses one thread: a request for 4 gives 1 for 99 keys and 4 for 100.
    // A custom order always uses one.
    const int threads = !custom && sort.threads() != 1 && mKeys.size() >= 100 ? sort.threads() : 1;
    // A long list's items are looked up, its keys read and its items let go on several threads, a share each.
    const size_t parts = KXExplorePartsFor(mKeys.size(), kParallelItemsMinimum);
    // One slot per key, so each thread writes only its own slots and needs no further lock; an
    // absent key leaves its slot null.
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> held(mKeys.size());
    // Declared after `held`, so it runs before that vector is destroyed, on every return from here
    // on.
    const auto releaseHeld = qScopeGuard([&held, parts] {
        KXExploreInParts(held.size(), parts, [&held](size_t, size_t first, size_t last) {
            for (size_t index = first; index < last; ++index)
                held[index].reset();
        });
    });
    KXExploreInParts(mKeys.size(), parts, [&](size_t, size_t first, size_t last) {
        for (size_t index = first; index < last; ++index)
            mResultSet->getCopy(mKeys[index], held[index].outRef());
    });
    // Borrowed pointers, kept alive by `held`. Null slots are left out, so the positions below
    // index this list and not `mKeys`.
    QList<KXExploreBaseItem*> items;
    items.reserve(qsizetype(mKeys.size()));
    for (const auto& item : held) {
        if (item)
            items.append(item.get());
    }
    if (items.isEmpty())
        return kKXNoError;
    // A parent without an order gets its default one, written to the catalog, only when there is something to sort.
    if (parent && order.isEmpty()) {
        // `parent` is set only where `service` was present, so the service needs no test here. The
        // order is then read again, since the first reading found none.
        KX_TRY(service->makeDefaultOrderMap(parent.get()));
        KX_TRY(readOrder());
    }
    // Positions into `items` in sorted order: names C, A, B in ascending order give 1, 2, 0.
    std::vector<uint32_t> positions = sortedPositions(items, columns, comparer, order, sort.ascending(), threads);
    // Folders come first in descending order too, each group keeping the order just sorted.
    // `findInsertIndex` relies on this split.
    if (!sort.macStyle() && !custom)
        std::stable_partition(positions.begin(), positions.end(), [&items](uint32_t position) {
            return dynamic_cast<KXExploreFolder*>(items[qsizetype(position)]);
        });
    std::vector<KXExploreKey> keys(positions.size());
    KXExploreInParts(positions.size(), parts, [&](size_t, size_t first, size_t last) {
        for (size_t index = first; index < last; ++index)
            keys[index] = items[qsizetype(positions[index])]->id();
    });
    // The list is replaced only here, so an earlier return leaves the old order and `mSorted` as
    // they were. Keys that had no item drop out.
    mKeys = std::move(keys);
    mSorted = true;
    return kKXNoError;
}

int View::combine(const KXExploreResultView* other, const KXExploreSortParams& sort, KXExploreResultView*& view) const
{
    auto set = KXMakeShared<KXExploreResultSet>();
    // `other` comes second so that its item replaces this view's under a shared key. `keys()`
    // copies each list and lets its lock go, so the two views' locks are not held together.
    for (const View* source : {this, other}) {
        for (const auto& key : source->keys()) {
            KXSharedPtrCpp<KXExploreBaseItem> item;
            if (source->mResultSet->getCopy(key, item.outRef()))
                set->set(key, item.get());
        }
    }
    // Handed out before sorting, so the caller owns a view even when the status returned is an
    // error.
    view = new KXExploreResultView(set.get());
    if (sort.empty())
        return kKXNoError;
    if (!sortable(sort.sortType()))
        return KX_LOGGED(kKXErrNotImplemented);
    const int status = view->sortItem(sort);
    // Cancelling is an expected outcome: it is returned but not logged.
    if (status != kKXNoError && status != kKXErrCancelled)
        KX_LOGGED(status);
    return status;
}

View* View::makeSubset(const std::vector<KXExploreKey>& keys) const
{
    // The new set refers to the same item objects, not copies. The order of `keys` is lost, as the
    // new view starts in its set's own order.
    auto set = KXMakeShared<KXExploreResultSet>();
    for (const auto& key : keys) {
        KXSharedPtrCpp<KXExploreBaseItem> item;
        if (mResultSet->getCopy(key, item.outRef()))
            set->set(key, item.get());
    }
    return new KXExploreResultView(set.get());
}

int View::searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort, KXExploreResultView*& view,
                         __KXProgress* progress) const
{
    // The items are read through the catalog service's model, with tools of its own for this search. Without the
    // service there is no model to read them from.
    const auto service = IKXExploreSearchCatalog::running();
    KX_REQUIRE(service, kKXErrBadParam);
    KXExploreSearchEngine engine;
    engine.setProgress(progress);
    engine.setModel(service->model());
    const auto tools = KXSharedPtrCpp<IKXExploreToolsForFilter>::adopt(service->createToolsForFilter());
    engine.setToolsForFilter(tools.get());
    int status = kKXNoError;
    {
        // `mKeys` is passed without a copy, so the shared lock lasts for the whole search: other
        // readers go on, while changes to this view wait.
        QReadLocker locker(&mLock);
        engine.setRawJpgGroupingHelper(mRawJpgGroupingHelper);
        status = engine.searchKeys(node, sort, mKeys, view);
    }
    if (status != kKXNoError && status != kKXErrCancelled)
        KX_LOGGED(status);
    return status;
}
