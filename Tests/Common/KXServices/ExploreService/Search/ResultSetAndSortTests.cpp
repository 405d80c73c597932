/*
 * Checks how found items are held by key in KXExploreResultSet, and how KXExploreResultView
 * orders, extends, combines and reads them. The ItemOrder tests compare items pair by pair through
 * the view's comparers and then run the same columns through sortByColumns and parallelSort on one
 * and several threads, expecting both ways to agree. Items are reference counted, so many tests
 * keep owning pointers in one list and hand raw pointers to the sorts, and some count references
 * to show that none is lost or left over. Tests that need stacks install a running item lookup and
 * remove it at the end, as it is shared by the process.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreFile.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreSearchCatalog.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreItemLookup.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"
#include "Tests/Support/TestSupport.h"

#include <random>
#include <set>

namespace {

using View = KXExploreResultView;
using ItemPtr = KXSharedPtrCpp<KXExploreFile>;

// The item starts with one reference, held by the returned pointer, and without a key of its own;
// tests that look items up by key set one.
ItemPtr makeItem(const QString& name, qint64 size = 0)
{
    auto item = KXAdopt(new KXExploreFile);
    item->setName(name);
    item->setSize(size);
    return item;
}

// Equal numbers give equal keys, so tests can name an entry again by its number.
KXExploreKey keyOf(int n)
{
    return KXExploreKey(std::to_string(n), KXExploreKey::kOriginExploreService);
}

TEST(ResultSet, HoldsOneReferencePerEntry)
{
    const auto first = makeItem(QStringLiteral("a"));
    const auto second = makeItem(QStringLiteral("b"));
    auto set = KXMakeShared<KXExploreResultSet>();
    set->set(keyOf(1), first.get());
    // Setting the same object under the same key again must not add a second reference: one for
    // the test and one for the set make 2.
    set->set(keyOf(1), first.get());
    EXPECT_EQ(first->RefCount(), 2);
    set->set(keyOf(1), second.get());
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_EQ(set->count(), 1);
    EXPECT_TRUE(set->contains(second.get()));

    // The pointer starts on another item to show that a miss returns 0 and leaves it as it was. A
    // hit returns 1 and adds a reference, which the test releases.
    KXExploreBaseItem* out = first.get();
    EXPECT_EQ(set->getCopy(keyOf(2), out), 0);
    EXPECT_EQ(out, first.get());
    EXPECT_EQ(set->getCopy(keyOf(1), out), 1);
    EXPECT_EQ(out, second.get());
    out->Release();

    // A key that isn't held can't be renamed, while renaming a key to itself counts as success. A
    // move carries the entry's reference along, so the count stays at 2 until the entry is
    // removed.
    EXPECT_FALSE(set->rekey(keyOf(5), keyOf(6)));
    EXPECT_TRUE(set->rekey(keyOf(1), keyOf(1)));
    EXPECT_TRUE(set->rekey(keyOf(1), keyOf(3)));
    EXPECT_TRUE(set->contains(keyOf(3)));
    EXPECT_EQ(second->RefCount(), 2);
    EXPECT_TRUE(set->remove(keyOf(3)));
    EXPECT_EQ(second->RefCount(), 1);
    EXPECT_FALSE(set->remove(keyOf(3)));
}

// Makes the view's buildSortColumns callable from a test; the empty set is there because the view
// needs one, and the columns depend on the sort parameters alone.
class SortColumns : public View {
public:
    SortColumns()
        : View(KXMakeShared<KXExploreResultSet>().get())
    {
    }
    using View::buildSortColumns;
};

TEST(ResultSet, AListGoesInAsItsEntriesOneByOne)
{
    // Long enough to go in on several threads, with keys given again for other items, which then take their place.
    std::mt19937 rng(5);
    std::vector<ItemPtr> items;
    std::vector<std::pair<KXExploreKey, KXExploreBaseItem*>> entries;
    // 30,000 entries share at most 20,000 keys, so at least 10,000 of them meet a key that was
    // already given. The last entry for a key must win, just as it does when they are set one
    // after another.
    for (int i = 0; i < 30'000; ++i) {
        items.push_back(makeItem(QString::number(i)));
        entries.emplace_back(keyOf(int(rng() % 20'000)), items.back().get());
    }
    auto oneByOne = KXMakeShared<KXExploreResultSet>();
    // Both sets start with one entry, so the list is also tried on a set that isn't empty.
    oneByOne->set(keyOf(7), items[0].get());
    for (const auto& [key, item] : entries)
        oneByOne->set(key, item);
    auto listed = KXMakeShared<KXExploreResultSet>();
    listed->set(keyOf(7), items[0].get());
    listed->set(entries);
    EXPECT_EQ(listed->count(), oneByOne->count());
    const std::vector<KXExploreKey> keys = oneByOne->keys();
    // The lists of keys are compared as they come, so both sets must give their keys in the same
    // order and not just hold the same ones.
    EXPECT_EQ(listed->keys(), keys);
    for (const KXExploreKey& key : keys) {
        KXExploreBaseItem* a = nullptr;
        KXExploreBaseItem* b = nullptr;
        ASSERT_EQ(oneByOne->getCopy(key, a), 1);
        ASSERT_EQ(listed->getCopy(key, b), 1);
        EXPECT_EQ(a, b);
        a->Release();
        b->Release();
    }
    // With both sets gone, each item is back to the test's own reference; a replaced item that was
    // never released would show here as a count above 1.
    oneByOne = {};
    listed = {};
    for (const auto& item : items)
        EXPECT_EQ(item->RefCount(), 1);
}

TEST(ItemOrder, ColumnsAndComparers)
{
    SortColumns view;
    KXExploreSortParams sort;
    EXPECT_TRUE(sort.empty());
    // The number of threads says how to sort and not by what, so parameters with nothing else set
    // still count as empty and sort by name.
    sort.setThreads(4);
    EXPECT_TRUE(sort.empty());
    EXPECT_EQ(view.buildSortColumns(sort), QList<int>({View::kColumnName}));
    sort.setSortType(KXExploreSortParams::kSortTypeCustom);
    EXPECT_EQ(view.buildSortColumns(sort), QList<int>({View::kColumnOrder}));
    sort.setSortType(KXExploreSortParams::kSortTypeRating);
    // Rating is followed by the name, which decides between items of equal rating; the custom
    // order above has no such second column.
    EXPECT_EQ(view.buildSortColumns(sort), QList<int>({View::kColumnRating, View::kColumnName}));
    EXPECT_FALSE(sort.empty());

    // Sizes compare through their text: without a string comparer 10 bytes come before 9; a comparer that orders digit
    // runs by value puts 9 first.
    const auto nine = makeItem(QStringLiteral("z"), 9);
    const auto ten = makeItem(QStringLiteral("a"), 10);
    const QList<int> bySize {View::kColumnSize, View::kColumnName};
    // As text, "10" comes before "9" because '1' is less than '9'.
    EXPECT_TRUE(View::itemComparerLessThan(ten.get(), nine.get(), bySize, {}, {}));
    EXPECT_FALSE(View::itemComparerLessThan(nine.get(), ten.get(), bySize, {}, {}));
    EXPECT_TRUE(View::itemComparerGreaterThan(nine.get(), ten.get(), bySize, {}, {}));
    // Text that isn't a number converts to 0, so this comparer tells numbers apart but not names.
    // It returns -1, 0 or 1 rather than a difference, which could overflow.
    const View::StringComparer byDigits = [](const QString& x, const QString& y, Qt::CaseSensitivity) {
        const qint64 a = x.toLongLong(), b = y.toLongLong();
        return a < b ? -1 : a > b ? 1 : 0;
    };
    // The names point the other way, "a" for 10 bytes and "z" for 9, so this holds only if the
    // size column decides first.
    EXPECT_TRUE(View::itemComparerLessThan(nine.get(), ten.get(), bySize, byDigits, {}));
    EXPECT_FALSE(View::itemComparerLessThan(ten.get(), nine.get(), bySize, byDigits, {}));
    EXPECT_TRUE(View::itemComparerGreaterThan(ten.get(), nine.get(), bySize, byDigits, {}));

    // Items equal in all columns must be less in neither direction; a sort relies on that to treat
    // them as a tie.
    const auto twin = makeItem(QStringLiteral("z"), 9);
    EXPECT_FALSE(View::itemComparerLessThan(nine.get(), twin.get(), bySize, {}, {}));
    EXPECT_FALSE(View::itemComparerGreaterThan(nine.get(), twin.get(), bySize, {}, {}));

    // Dates compare through their text, and an item whose date isn't set (an empty text) comes first.
    const auto early = makeItem(QStringLiteral("b"));
    // September against October, and 9:00 against 10:00, catch a text without leading zeros, in
    // which "10" would come before "9". The names are opposed to the dates, so they can't give the
    // right answer by chance.
    early->setCreationDate(QDateTime(QDate(2024, 9, 1), QTime(9, 0)));
    const auto late = makeItem(QStringLiteral("a"));
    late->setCreationDate(QDateTime(QDate(2024, 10, 1), QTime(10, 0)));
    const auto undated = makeItem(QStringLiteral("c"));
    const QList<int> byDate {View::kColumnCreationDate, View::kColumnName};
    EXPECT_TRUE(View::itemComparerLessThan(early.get(), late.get(), byDate, {}, {}));
    EXPECT_TRUE(View::itemComparerLessThan(undated.get(), early.get(), byDate, {}, {}));

    // Custom order: items missing from the map come first ascending, last descending.
    QMap<KXExploreKey, int> order;
    // The order map is looked up by an item's own key, so the items need their keys first. The
    // second item is left out of the map on purpose.
    early->setID(keyOf(1));
    late->setID(keyOf(2));
    order.insert(keyOf(1), 0);
    const QList<int> custom {View::kColumnOrder};
    EXPECT_TRUE(View::itemComparerLessThan(late.get(), early.get(), custom, {}, order));
    EXPECT_TRUE(View::itemComparerGreaterThan(early.get(), late.get(), custom, {}, order));
}

// Two texts that the string comparer finds equal tie in their column, and the next column is not asked: names that
// differ in case alone leave both comparers false, whatever the sizes say, and a sort keeps such items as they came.
TEST(ItemOrder, TextsTheComparerFindsEqualTieInTheirColumn)
{
    // Passes on the case sensitivity that the view asks for. "Beach" and "beach" tie below because
    // the view asks for names to be compared without regard to case.
    const View::StringComparer folding = [](const QString& x, const QString& y, Qt::CaseSensitivity sensitivity) {
        return QString::compare(x, y, sensitivity);
    };
    const QList<int> byName {View::kColumnName, View::kColumnSize};
    const auto upper = makeItem(QStringLiteral("Beach"), 2);
    const auto lower = makeItem(QStringLiteral("beach"), 1);
    const auto other = makeItem(QStringLiteral("cliff"), 0);
    // Both argument orders are tried, since a tie must look the same from either side.
    for (const auto& [a, b] : {std::pair(upper.get(), lower.get()), std::pair(lower.get(), upper.get())}) {
        EXPECT_FALSE(View::itemComparerLessThan(a, b, byName, folding, {}));
        EXPECT_FALSE(View::itemComparerGreaterThan(a, b, byName, folding, {}));
    }
    // Without a comparer the names differ, code unit by code unit.
    EXPECT_TRUE(View::itemComparerLessThan(upper.get(), lower.get(), byName, {}, {}));
    EXPECT_TRUE(View::itemComparerLessThan(lower.get(), other.get(), byName, folding, {}));

    // The sizes would put "beach" first ascending and "Beach" first descending.
    QList<KXExploreBaseItem*> items {upper.get(), lower.get(), other.get()};
    ASSERT_EQ(View::sortByColumns(items, byName, folding, {}, true, 1), 0);
    EXPECT_EQ(items, (QList<KXExploreBaseItem*> {upper.get(), lower.get(), other.get()}));
    items = {lower.get(), upper.get(), other.get()};
    ASSERT_EQ(View::sortByColumns(items, byName, folding, {}, false, 1), 0);
    // A descending sort isn't the ascending one reversed: "cliff" moves to the front, but the tied
    // pair keeps the order in which it came in.
    EXPECT_EQ(items, (QList<KXExploreBaseItem*> {other.get(), lower.get(), upper.get()}));
}

// A value that only one item has never decides: under the capture-date sort a folder (no capture date) against a photo
// without metadata (its creation date) is decided by the names, as two items of one kind are.
TEST(ItemOrder, AValueOnlyOneItemHasLeavesItToTheNextColumn)
{
    const QList<int> byCapture {View::kColumnCaptureDate, View::kColumnName};
    const auto folder = makeItem(QStringLiteral("m"));
    // Makes a photo without metadata, whose creation date then serves as its capture date.
    const auto photo = [](const QString& name, const QDateTime& created) {
        auto made = KXAdopt(new KXExplorePhoto);
        made->setName(name);
        made->setCreationDate(created);
        return made;
    };
    const auto early = photo(QStringLiteral("z"), QDateTime(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC));
    const auto late = photo(QStringLiteral("a"), QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC));
    // The three items form a ring: "a" comes before "m" and "m" before "z" by name, yet the photo
    // "z" of 2020 comes before the photo "a" of 2024 by date. No single order can satisfy all
    // three pairs, so the mixed sort below is checked for its contents and not for its order.
    EXPECT_TRUE(View::itemComparerLessThan(late.get(), folder.get(), byCapture, {}, {}));
    EXPECT_TRUE(View::itemComparerLessThan(folder.get(), early.get(), byCapture, {}, {}));
    EXPECT_FALSE(View::itemComparerLessThan(early.get(), folder.get(), byCapture, {}, {}));
    EXPECT_TRUE(View::itemComparerGreaterThan(early.get(), folder.get(), byCapture, {}, {}));
    EXPECT_TRUE(View::itemComparerLessThan(early.get(), late.get(), byCapture, {}, {}));

    // Such a column orders the items only in part; every sort still keeps each item once, photos in date order.
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> held;
    QList<KXExploreBaseItem*> items;
    std::mt19937 rng(5);
    // Every third item is a file without a capture date, so 100 files mix with 200 photos. With 60
    // possible names for 300 items, many names repeat.
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("n%1").arg(rng() % 60);
        KXSharedPtrCpp<KXExploreBaseItem> item;
        if (i % 3)
            item = photo(name, QDateTime(QDate(2020, 1, 1).addDays(int(rng() % 90)), QTime(12, 0), Qt::UTC));
        else
            item = makeItem(name);
        items.append(item.get());
        held.push_back(std::move(item));
    }
    for (const int threads : {1, 8}) {
        QList<KXExploreBaseItem*> sorted = items;
        ASSERT_EQ(View::sortByColumns(sorted, byCapture, {}, {}, true, threads), 0);
        QList<KXExploreBaseItem*> parallel = items;
        View::parallelSort(
            parallel.begin(), parallel.end(),
            [&](KXExploreBaseItem* a, KXExploreBaseItem* b) {
                return View::itemComparerLessThan(a, b, byCapture, {}, {});
            },
            threads);
        // Both results are put in address order and compared with the input treated the same way,
        // so an item that was dropped or listed twice shows as a difference.
        for (QList<KXExploreBaseItem*> order : {sorted, parallel}) {
            std::sort(order.begin(), order.end());
            QList<KXExploreBaseItem*> all = items;
            std::sort(all.begin(), all.end());
            EXPECT_EQ(order, all) << threads << " threads";
        }
    }
}

// Dates compare through their text: a date read at +03:00 sorts by its clock reading, and two readings of one
// instant are equal, so the names decide.
TEST(ItemOrder, DatesCompareThroughTheirText)
{
    const QList<int> byDate {View::kColumnCreationDate, View::kColumnName};
    const auto east = makeItem(QStringLiteral("a"));
    east->setCreationDate(QDateTime(QDate(2024, 9, 1), QTime(10, 0), Qt::OffsetFromUTC, 3 * 3600)); // 07:00 UTC
    const auto utc = makeItem(QStringLiteral("b"));
    utc->setCreationDate(QDateTime(QDate(2024, 9, 1), QTime(9, 0), Qt::UTC));
    const auto same = makeItem(QStringLiteral("c"));
    same->setCreationDate(QDateTime(QDate(2024, 9, 1), QTime(7, 0), Qt::UTC));
    // By the instant, 07:00 UTC would come before 09:00 UTC. By the clock reading, 9:00 comes
    // before 10:00, so the second item goes first.
    EXPECT_TRUE(View::itemComparerLessThan(utc.get(), east.get(), byDate, {}, {}));
    EXPECT_FALSE(View::itemComparerLessThan(east.get(), utc.get(), byDate, {}, {}));
    EXPECT_TRUE(View::itemComparerLessThan(east.get(), same.get(), byDate, {}, {})) << "one instant: the names decide";
    const auto next = makeItem(QStringLiteral("d"));
    next->setCreationDate(QDateTime(QDate(2024, 9, 2), QTime(8, 0), Qt::UTC));
    // The input is already in descending order, so the ascending pass has to turn it round and the
    // descending pass has to leave it alone.
    const QList<KXExploreBaseItem*> items {next.get(), east.get(), utc.get()};
    for (const bool ascending : {true, false}) {
        QList<KXExploreBaseItem*> sorted = items;
        ASSERT_EQ(View::sortByColumns(sorted, byDate, {}, {}, ascending, 1), 0);
        const QList<KXExploreBaseItem*> upward {utc.get(), east.get(), next.get()};
        EXPECT_EQ(sorted, ascending ? upward : QList<KXExploreBaseItem*>(upward.rbegin(), upward.rend())) << ascending;
    }
}

/// A catalog of a few photos, known by guid, as the sort asks it for stacks' top photos.
class PhotoCatalog final : public IKXExploreItemLookup {
public:
    void add(const QString& guid, const ItemPtr& photo) { mPhotos[guid] = photo; }
    // Counts the reads by key that found a photo; failed reads are not counted.
    int reads = 0;

    // Finds the photo by its own key and hands out a reference for the caller to release. A miss
    // clears the item and returns kKXErrNotFound.
    int readCopy(const KXExploreKey& key, int, KXExploreBaseItem*& item) override
    {
        item = nullptr;
        for (const auto& [guid, photo] : mPhotos)
            if (photo->id() == key) {
                ++reads;
                photo->AddRef();
                item = photo.get();
                return kKXNoError;
            }
        return kKXErrNotFound;
    }
    int readPhotoCopy(const KXExploreKey&, KXExplorePhoto*& photo) override { return photo = nullptr, kKXErrNotFound; }
    int readPhotoCopy(const QString&, bool, KXExplorePhoto*& photo) override { return photo = nullptr, kKXErrNotFound; }
    // First step on the way to a stack's top photo: the stack knows its members by GUID, this
    // gives the key, and readCopy then gives the photo. The two readPhotoCopy methods find
    // nothing, so that is the one way through.
    int keyForGuid(const QString& guid, KXExploreKey& key) override
    {
        const auto found = mPhotos.find(guid);
        if (found == mPhotos.end())
            return kKXErrNotFound;
        key = found->second->id();
        return kKXNoError;
    }
    int guidForKey(const KXExploreKey&, QString&) override { return kKXErrNotFound; }
    int keyFromPath(const KXQtPath&, KXExploreKey&) override { return kKXErrNotFound; }
    int guidFromPath(const KXQtPath&, QString&) override { return kKXErrNotFound; }
    int makePhotoPath(const KXExploreKey&, int, KXQtPath&) override { return kKXErrNotFound; }

private:
    std::map<QString, ItemPtr> mPhotos;
};

// A stack sorts by the values of its top photo (the member first in its order); one without a top photo, or whose top
// photo the catalog can't read, by its own.
TEST(ItemOrder, AStackSortsByItsTopPhoto)
{
    const auto catalog = std::make_shared<PhotoCatalog>();
    // The photos become g0 ("b", 30 bytes), g1 ("d", 1 byte) and g2 ("a", 20 bytes), with keys 100
    // to 102.
    const char* names[] = {"b", "d", "a"};
    const qint64 sizes[] = {30, 1, 20};
    for (int i = 0; i < 3; ++i) {
        const ItemPtr photo = makeItem(QString::fromLatin1(names[i]), sizes[i]);
        photo->setID(keyOf(100 + i));
        catalog->add(QStringLiteral("g%1").arg(i), photo);
    }
    IKXExploreItemLookup::setRunning(catalog);
    const auto stack = [](const QString& name, const QMap<QString, int>& order) {
        auto made = KXAdopt(new KXExploreStack);
        made->setName(name);
        // The members are listed in the sorted order of their GUIDs, so the numbers in the order
        // map, not the places in the list, say which one is on top.
        made->setItems(QStringList(order.keys()));
        made->setChildrenOrder(order);
        return made;
    };
    // Tops: "b" of 30 bytes, "a" of 20 bytes; then a stack without an order, and one whose top the catalog lacks.
    const auto topB = stack(QStringLiteral("y"), {{QStringLiteral("g0"), 0}, {QStringLiteral("g1"), 1}});
    // The top is the member with the lowest number, which needn't be 0 or belong to the first
    // member: g2 with 2 goes before g1 with 3.
    const auto topA = stack(QStringLiteral("z"), {{QStringLiteral("g1"), 3}, {QStringLiteral("g2"), 2}});
    const auto unordered = stack(QStringLiteral("c"), {});
    // Given a member but no order, so there is no top photo and the stack sorts by its own name
    // "c", not by the member's "d".
    unordered->setItems({QStringLiteral("g1")});
    const auto lost = stack(QStringLiteral("e"), {{QStringLiteral("gone"), 0}});
    const auto plain = makeItem(QStringLiteral("m"), 25);
    const QList<KXExploreBaseItem*> items {topB.get(), plain.get(), lost.get(), topA.get(), unordered.get()};

    const QList<int> byName {View::kColumnName};
    EXPECT_TRUE(View::itemComparerLessThan(topA.get(), topB.get(), byName, {}, {}));
    EXPECT_TRUE(View::itemComparerGreaterThan(topB.get(), topA.get(), byName, {}, {}));
    // Two comparisons of two stacks each make 4 reads. The count is taken here, before the sorts
    // below add reads of their own.
    EXPECT_EQ(catalog->reads, 4) << "each top photo read once a comparison";
    for (const int threads : {1, 4}) {
        QList<KXExploreBaseItem*> sorted = items;
        ASSERT_EQ(View::sortByColumns(sorted, byName, {}, {}, true, threads), 0);
        // The names used are a and b from the top photos, then the items' own c, e and m; by their
        // own names, "y" and "z", the first two would stand last.
        EXPECT_EQ(sorted,
                  QList<KXExploreBaseItem*>({topA.get(), topB.get(), unordered.get(), lost.get(), plain.get()}));
    }
    const QList<int> bySize {View::kColumnSize, View::kColumnName};
    QList<KXExploreBaseItem*> sorted = items;
    ASSERT_EQ(View::sortByColumns(sorted, bySize, {}, {}, false, 1), 0);
    // The sizes used are 30, 25 and 20 bytes, with the top photos' sizes standing for their
    // stacks. The last two stacks have no top photo to read and no size set here, and stand "e"
    // before "c".
    EXPECT_EQ(sorted, QList<KXExploreBaseItem*>({topB.get(), plain.get(), topA.get(), lost.get(), unordered.get()}));
    // Sorting upward with the comparer, which reads the top photos at each comparison, must give
    // the exact reverse of the result above.
    View::parallelSort(
        sorted.begin(), sorted.end(),
        [&](KXExploreBaseItem* a, KXExploreBaseItem* b) { return View::itemComparerLessThan(a, b, bySize, {}, {}); },
        1);
    EXPECT_EQ(sorted, QList<KXExploreBaseItem*>({unordered.get(), lost.get(), topA.get(), plain.get(), topB.get()}));
    IKXExploreItemLookup::setRunning(nullptr);
}

// A sort large enough that its merges are cut between threads keeps every item once, in order, ties included.
TEST(ItemOrder, ParallelMergesKeepEveryItemInOrder)
{
    std::mt19937 rng(11);
    std::vector<ItemPtr> items;
    QList<KXExploreBaseItem*> list;
    for (int i = 0; i < 60'000; ++i) {
        auto item = makeItem(QStringLiteral("n%1").arg(i));
        // 60,000 items share 100 sizes, about 600 to each, so a merge cut between threads will
        // often fall inside a run of equal items.
        item->setSize(qint64(rng() % 100)); // many ties
        list.append(item.get());
        items.push_back(std::move(item));
    }
    // Compares the sizes as numbers and nothing else, so items of one size are true ties and may
    // stand in any order among themselves.
    const View::ItemComparer less = [](KXExploreBaseItem* a, KXExploreBaseItem* b) { return a->size() < b->size(); };
    QList<KXExploreBaseItem*> byAddress = list;
    std::sort(byAddress.begin(), byAddress.end());
    // The counts include 3, which doesn't halve evenly, and 16, to vary how the list is split and
    // merged.
    for (int threads : {2, 3, 8, 16}) {
        QList<KXExploreBaseItem*> sorted = list;
        std::shuffle(sorted.begin(), sorted.end(), rng);
        EXPECT_EQ(View::parallelSort(sorted.begin(), sorted.end(), less, threads), 0);
        for (qsizetype i = 1; i < sorted.size(); ++i)
            ASSERT_FALSE(less(sorted[i], sorted[i - 1])) << threads << " threads, at " << i;
        // Neighbours in order don't prove that each item is still there: a list with one item
        // repeated and another lost would pass. Comparing by address finds both.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, byAddress) << threads << " threads";
    }
}

// Any mix of values, missing ones included, sorts into a consistent order on one or several threads.
TEST(ItemOrder, ParallelSortGivesATotalOrder)
{
    std::mt19937 rng(7);
    std::vector<ItemPtr> items;
    QList<KXExploreBaseItem*> list;
    for (int i = 0; i < 2000; ++i) {
        auto item = makeItem(QStringLiteral("n%1").arg(rng() % 50));
        // About one item in three stays undated, and 50 names over 2,000 items give many ties in
        // the second column.
        if (rng() % 3)
            item->setCreationDate(QDateTime(QDate(2020, 1, 1).addDays(int(rng() % 300)), QTime(12, 0)));
        list.append(item.get());
        items.push_back(std::move(item));
    }
    const QList<int> columns {View::kColumnCreationDate, View::kColumnName};
    const View::ItemComparer less
        = [&](KXExploreBaseItem* a, KXExploreBaseItem* b) { return View::itemComparerLessThan(a, b, columns, {}, {}); };
    for (int threads : {1, 4}) {
        QList<KXExploreBaseItem*> sorted = list;
        std::shuffle(sorted.begin(), sorted.end(), rng);
        EXPECT_EQ(View::parallelSort(sorted.begin(), sorted.end(), less, threads), 0);
        for (qsizetype i = 1; i < sorted.size(); ++i)
            ASSERT_FALSE(less(sorted[i], sorted[i - 1])) << threads << " threads, at " << i;
        // Transitivity over a sample of triples.
        for (int t = 0; t < 2000; ++t) {
            auto* a = list[rng() % list.size()];
            auto* b = list[rng() % list.size()];
            auto* c = list[rng() % list.size()];
            if (less(a, b) && less(b, c))
                ASSERT_TRUE(less(a, c));
        }
    }
}

} // namespace

namespace {

// Reads the view index by index and releases each copy. An index without an item gives an empty
// name, so a gap shows up in the comparison instead of being passed over.
std::vector<QString> namesOf(const KXExploreResultView& view)
{
    std::vector<QString> names;
    for (int i = 0; i < view.count(); ++i) {
        KXExploreBaseItem* item = nullptr;
        view.itemAtCopy(i, item);
        names.push_back(item ? item->name() : QString());
        if (item)
            item->Release();
    }
    return names;
}

TEST(ResultView, SortsAddsAtItsPlaceAndCombines)
{
    std::vector<ItemPtr> items;
    auto set = KXMakeShared<KXExploreResultSet>();
    for (const char* name : {"c", "a", "e"}) {
        auto item = makeItem(QString::fromLatin1(name));
        // The key is the item's place in the list, taken before it is appended: "c" has key 0, "a"
        // key 1 and "e" key 2.
        item->setID(keyOf(int(items.size())));
        set->set(item->id(), item.get());
        items.push_back(item);
    }
    auto view = KXAdopt(new KXExploreResultView(set.get()));
    KXExploreSortParams byName;
    byName.setSortType(KXExploreSortParams::kSortTypeName);
    ASSERT_EQ(view->sort(byName, false), kKXNoError);
    EXPECT_EQ(namesOf(*view), std::vector<QString>({"a", "c", "e"}));

    auto d = makeItem(QStringLiteral("d"));
    d->setID(keyOf(10));
    bool added = false;
    KXExploreKey removed;
    ASSERT_EQ(view->add(d.get(), byName, added, removed), kKXNoError);
    EXPECT_TRUE(added);
    EXPECT_EQ(namesOf(*view), std::vector<QString>({"a", "c", "d", "e"}));
    // Adding the same item again succeeds as a call; the flag, not the status, tells that nothing
    // was added.
    ASSERT_EQ(view->add(d.get(), byName, added, removed), kKXNoError);
    EXPECT_FALSE(added) << "a key that the view holds is not added again";

    // Changing the item's own key makes the view meet an object that it already holds under key
    // 10, which it refuses with 1057. The key is put back afterwards because later steps look the
    // item up by 10.
    d->setID(keyOf(11));
    EXPECT_EQ(view->add(d.get(), byName, added, removed), 1057) << "one object under two keys";
    d->setID(keyOf(10));

    EXPECT_TRUE(view->remove(keyOf(0)));
    EXPECT_EQ(namesOf(*view), std::vector<QString>({"a", "d", "e"}));
    // The item's own key and the view's key are changed together, so that they agree afterwards.
    // The name stays "a", and so must the place.
    items[1]->setID(keyOf(20));
    EXPECT_TRUE(view->rekey(keyOf(1), keyOf(20)));
    // Starts at a value that is no index, so a call that left it untouched would fail the check.
    int index = -2;
    view->indexOfKey(keyOf(20), index);
    EXPECT_EQ(index, 0) << "a rekeyed item keeps its place";

    KXExploreSortParams unsortable;
    unsortable.setSortType(KXExploreSortParams::kSortTypeUnsortable9);
    EXPECT_EQ(view->sort(unsortable, true), kKXErrNotImplemented);

    // Key 99 isn't in the view and is skipped without an error, leaving one item.
    auto other = KXAdopt(view->makeSubset({keyOf(10), keyOf(99)}));
    EXPECT_EQ(other->count(), 1);
    KXExploreResultView* combined = nullptr;
    KXExploreSortParams descending;
    descending.setAscending(false);
    ASSERT_EQ(view->combine(other.get(), descending, combined), kKXNoError);
    const auto held = KXAdopt(combined);
    // The item "d" is in both views but appears once. The parameters name no sort type, so the
    // names decide, here from last to first.
    EXPECT_EQ(namesOf(*combined), std::vector<QString>({"e", "d", "a"}));

    // A range read at once gives what each of its indices gives; the indices past either end give nothing.
    std::vector<KXExploreBaseItem*> copies;
    // The second number is an end and not a count: from 1 to 2 gives the single item at index 1.
    // Indices outside the view add no empty entries, so the range from -1 to 10 yields three
    // copies. Each one is released before the list is filled again.
    ASSERT_EQ(combined->itemsAtCopy(-1, 10, copies), kKXNoError);
    std::vector<QString> names;
    for (KXExploreBaseItem* copy : copies) {
        names.push_back(copy ? copy->name() : QString());
        if (copy)
            copy->Release();
    }
    EXPECT_EQ(names, std::vector<QString>({"e", "d", "a"}));
    ASSERT_EQ(combined->itemsAtCopy(1, 2, copies), kKXNoError);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->name(), QStringLiteral("d"));
    copies[0]->Release();
}

/// Runs the catalog service only for the cases that ask for it.
class ResultViewGuards : public ExploreServiceFixture {
protected:
    // Set in the constructor because GoogleTest runs that before SetUp, where the fixture would
    // otherwise start the service.
    ResultViewGuards() { startInSetUp = false; }
};

// What the view takes that it has nothing to read for. With no catalog service running there is no string comparer,
// no parent to read a custom order from and no model to search: a sort compares names as plain text, a custom order
// ties every item (which then stand in any order), and a search inside the view is refused. With the service, a
// parent that the catalog doesn't hold has no order either. An index outside the view has no item.
TEST_F(ResultViewGuards, WithoutACatalogServiceOrAParentItSortsAndAddsButSearchesNothing)
{
    // The cases without the service mean nothing if one is still running, so this is checked
    // first.
    ASSERT_FALSE(IKXExploreSearchCatalog::running());
    KXExploreKey goneFolder;
    ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypeFolder, photosFolder().path() + "/gone", goneFolder));
    // The caller's list receives the owning pointers, so the items outlive the view made from
    // them. The names go in as b, c, a, so a sort that did nothing wouldn't pass for one that
    // worked.
    const auto makeView = [](std::vector<ItemPtr>& items) {
        auto set = KXMakeShared<KXExploreResultSet>();
        for (const char* name : {"b", "c", "a"}) {
            auto item = makeItem(QString::fromLatin1(name));
            item->setID(keyOf(int(items.size())));
            set->set(item->id(), item.get());
            items.push_back(item);
        }
        return KXAdopt(new KXExploreResultView(set.get()));
    };
    // One run on a fresh view, the status it must return and the names the view must hold
    // afterwards. With anyOrder the names are sorted before they are compared, for cases where the
    // order isn't fixed.
    struct Case {
        const char* what;
        std::function<int(KXExploreResultView&)> run;
        int status;
        std::vector<QString> names;
        bool anyOrder = false;
        bool withService = false;
    };
    const Case cases[] = {
        {"sort by name",
         [](KXExploreResultView& view) {
             KXExploreSortParams byName;
             byName.setSortType(KXExploreSortParams::kSortTypeName);
             return view.sort(byName, false);
         },
         kKXNoError,
         {"a", "b", "c"}},
        {"add at its place",
         [](KXExploreResultView& view) {
             // Static, so the item outlives the call, and the names are read after the call has
             // returned.
             static const auto d = makeItem(QStringLiteral("ab"));
             d->setID(keyOf(10));
             bool added = false;
             KXExploreKey removed;
             KXExploreSortParams byName;
             // The view is sorted first, as the item is to be placed among names that already
             // stand in order: "ab" goes between "a" and "b".
             EXPECT_OK(view.sort(byName, false));
             return view.add(d.get(), byName, added, removed);
         },
         kKXNoError,
         {"a", "ab", "b", "c"}},
        {"custom order of a parent",
         [](KXExploreResultView& view) {
             KXExploreSortParams custom;
             custom.setSortType(KXExploreSortParams::kSortTypeCustom);
             custom.setParentView(keyOf(99));
             return view.sort(custom, false);
         },
         kKXNoError,
         {"a", "b", "c"},
         true},
        {"search inside",
         [](KXExploreResultView& view) {
             auto node = KXMakeShared<KXExploreSearchNode>(KXExploreSearchParams());
             // Must still be null after the refusal, so there is no result view to release.
             KXExploreResultView* found = nullptr;
             const int status = view.searchAdvanced(node.get(), KXExploreSortParams(), found, nullptr);
             EXPECT_FALSE(found);
             return status;
         },
         kKXErrBadParam,
         {"a", "b", "c"},
         true},
        {"custom order of a parent that the catalog doesn't hold",
         [&goneFolder](KXExploreResultView& view) {
             KXExploreSortParams custom;
             custom.setSortType(KXExploreSortParams::kSortTypeCustom);
             custom.setParentView(goneFolder);
             return view.sort(custom, false);
         },
         kKXNoError,
         {"a", "b", "c"},
         true,
         true},
        {"an item outside the view",
         [](KXExploreResultView& view) {
             // The two indices just outside the view, one before the first item and one after the
             // last.
             for (const int index : {-1, view.count()}) {
                 // A pointer that isn't null and is never followed. It shows that the call clears
                 // the out pointer itself while still returning success.
                 KXExploreBaseItem* item = reinterpret_cast<KXExploreBaseItem*>(&view);
                 EXPECT_OK(view.itemAtCopy(index, item));
                 EXPECT_FALSE(item) << index;
             }
             return kKXNoError;
         },
         kKXNoError,
         {"a", "b", "c"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The service runs for just the case that asks for it and is stopped at the end of that
        // pass, so the next case starts without one.
        if (c.withService)
            ASSERT_OK(startService());
        std::vector<ItemPtr> items;
        const auto view = makeView(items);
        EXPECT_EQ(c.run(*view), c.status);
        std::vector<QString> names = namesOf(*view);
        if (c.anyOrder)
            std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
        if (c.withService)
            EXPECT_OK(stopService());
    }
}

// A set and view large enough to take their parallel ways: the set filled item by item (one listed twice), its
// keys and the view's sort on several threads give what one thread gives, and a sorted view lists each item under the
// item's own key, as it always has, also one that the set holds under another key.
TEST(ResultView, ALargeSetAndItsSortedViewKeepEveryItemInOrder)
{
    constexpr int kCount = 30'000;
    std::mt19937 rng(5);
    std::vector<ItemPtr> items;
    std::vector<KXExploreBaseItem*> list;
    for (int i = 0; i < kCount; ++i) {
        auto item = makeItem(QStringLiteral("n%1").arg(i), qint64(rng() % 1000));
        item->setID(keyOf(i));
        list.push_back(item.get());
        items.push_back(std::move(item));
    }
    // Item 7 is listed twice under the same key, so the set still counts 30,000 entries and holds
    // one reference to it, which with the test's own makes 2.
    list.push_back(items[7].get());
    auto set = KXMakeShared<KXExploreResultSet>();
    for (KXExploreBaseItem* item : list)
        set->set(item->id(), item);
    ASSERT_EQ(set->count(), kCount);
    EXPECT_EQ(items[7]->RefCount(), 2);
    // Held by the set under key 30000 while its own key is 30001, so the two can be told apart in
    // the sorted view.
    const auto outsider = makeItem(QStringLiteral("outsider"), 9999);
    outsider->setID(keyOf(kCount + 1));
    set->set(keyOf(kCount), outsider.get());

    std::vector<KXExploreKey> keys = set->keys();
    ASSERT_EQ(keys.size(), size_t(kCount + 1));
    // Counting distinct key texts shows that the keys collected on several threads contain no
    // repeats; together with the size, none is missing either.
    std::set<std::string> distinct;
    for (const KXExploreKey& key : keys)
        distinct.insert(key.value());
    EXPECT_EQ(distinct.size(), size_t(kCount + 1));

    auto view = KXAdopt(new KXExploreResultView(set.get()));
    KXExploreSortParams bySize;
    bySize.setSortType(KXExploreSortParams::kSortTypeSize);
    bySize.setThreads(8);
    ASSERT_EQ(view->sort(bySize, true), kKXNoError);
    std::vector<ItemPtr> expected = items;
    // Builds the expected order on one thread by the view's rule: sizes compared as text, so 10
    // comes before 9, and then names.
    std::stable_sort(expected.begin(), expected.end(), [](const ItemPtr& a, const ItemPtr& b) {
        const QString sizeA = QString::number(a->size()), sizeB = QString::number(b->size());
        return sizeA != sizeB ? sizeA < sizeB : a->name() < b->name();
    });
    // Belongs last without sorting: the other sizes run from 0 to 999, and as text "9999" comes
    // after each of them. The loop below then expects its own key, 30001, at the end.
    expected.push_back(outsider);
    const std::vector<KXExploreKey> sorted = view->keys();
    ASSERT_EQ(sorted.size(), expected.size());
    for (size_t index = 0; index < sorted.size(); ++index)
        ASSERT_EQ(sorted[index], expected[index]->id()) << index;
    // The expected list holds references of its own and has to go as well, or the counts below
    // would be 2 even with the view and the set released.
    expected.clear();
    view = {};
    set = {};
    EXPECT_EQ(items[7]->RefCount(), 1);
    EXPECT_EQ(outsider->RefCount(), 1);
}

} // namespace

// Reading each item's values once gives the order of the comparers, on one or several threads, whatever the columns:
// local, UTC and missing dates, names that tie, numbers and a custom order, ascending or not.
TEST(ItemOrder, SortingByColumnsGivesTheComparersOrder)
{
    std::mt19937 rng(11);
    std::vector<ItemPtr> items;
    QList<KXExploreBaseItem*> list;
    QMap<KXExploreKey, int> order;
    // 40 names and 5 sizes over 6,000 items give many ties. About a third of the items have no
    // date, a third a local one and a third a UTC one, and about half are left out of the custom
    // order.
    for (int i = 0; i < 6000; ++i) {
        auto item = makeItem(QStringLiteral("n%1").arg(rng() % 40), qint64(rng() % 5));
        item->setID(keyOf(i));
        if (const int kind = int(rng() % 3); kind == 1)
            item->setCreationDate(QDateTime(QDate(2020, 1, 1).addDays(int(rng() % 400)), QTime(int(rng() % 24), 0)));
        else if (kind == 2)
            item->setCreationDate(
                QDateTime(QDate(2020, 1, 1).addDays(int(rng() % 400)), QTime(int(rng() % 24), 30), Qt::UTC));
        if (rng() % 2)
            order.insert(item->id(), int(rng() % 100));
        list.append(item.get());
        items.push_back(std::move(item));
    }
    const QList<QList<int>> sorts {{View::kColumnCreationDate, View::kColumnName},
                                   {View::kColumnSize, View::kColumnName},
                                   {View::kColumnName},
                                   {View::kColumnOrder}};
    for (const QList<int>& columns : sorts) {
        for (const bool ascending : {true, false}) {
            // The descending order uses its own comparer rather than a reversed result, since
            // reversing would also turn round the items that tie.
            const View::ItemComparer compare = [&](KXExploreBaseItem* a, KXExploreBaseItem* b) {
                return ascending ? View::itemComparerLessThan(a, b, columns, {}, order)
                                 : View::itemComparerGreaterThan(a, b, columns, {}, order);
            };
            for (const int threads : {1, 8}) {
                QList<KXExploreBaseItem*> expected = list;
                std::shuffle(expected.begin(), expected.end(), rng);
                // Both sorts must start from the same shuffled list. Ties keep the order in which
                // they came, and the results are compared place by place, so different starting
                // orders would fail on the ties alone, above all in the custom order, where the
                // items missing from the map all tie.
                QList<KXExploreBaseItem*> sorted = expected;
                View::parallelSort(expected.begin(), expected.end(), compare, threads);
                // Here the values are read once for each item, while parallelSort above asks the
                // comparer for each pair; the two lists must match exactly.
                EXPECT_EQ(View::sortByColumns(sorted, columns, {}, order, ascending, threads), 0);
                ASSERT_EQ(sorted, expected)
                    << columns.first() << (ascending ? " ascending, " : " descending, ") << threads << " threads";
            }
        }
    }
}
