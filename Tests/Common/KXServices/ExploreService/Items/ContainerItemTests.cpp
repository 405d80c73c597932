#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreItemLookup.h"
#include "Tests/Common/KXServices/ExploreService/Items/FolderTestAccess.h"
#include "Tests/Support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

KXExploreKey key(const char* text)
{
    return KXExploreKey(std::string(text), KXExploreKey::kOriginExploreService);
}

template <typename Item>
KXSharedPtrCpp<Item> reread(const Item& item)
{
    const QByteArray record = item.toByteArray();
    auto read = KXSharedPtrCpp<Item>::adopt(new Item);
    EXPECT_OK(read->fromByteArray(record.constData(), record.size()));
    // Sets are written in the order of their hashes, so only the size is sure to match.
    EXPECT_EQ(read->toByteArray().size(), record.size());
    return read;
}

template <typename Item>
KXSharedPtrCpp<Item> copied(const Item& item)
{
    KXSharedPtrCpp<KXExploreBaseItem> copy;
    EXPECT_OK(item.createCopy(copy.outRef()));
    return KXSharedPtrCpp<Item>::adopt(dynamic_cast<Item*>(copy.detach()));
}

int pendingBits(KXExploreBaseItem& item)
{
    std::vector<KXExploreServiceChangeHint> hints;
    item.getChangeHints(hints);
    int bits = 0;
    for (const auto& hint : hints)
        bits |= hint.hint;
    return bits;
}

/// A catalog that knows a few guids.
class FakeCatalog : public IKXExploreItemLookup {
public:
    int readCopy(const KXExploreKey&, int, KXExploreBaseItem*& item) override { return item = nullptr, kKXErrNotFound; }
    int readPhotoCopy(const KXExploreKey&, KXExplorePhoto*& photo) override { return photo = nullptr, kKXErrNotFound; }
    int readPhotoCopy(const QString&, bool, KXExplorePhoto*& photo) override { return photo = nullptr, kKXErrNotFound; }
    int keyForGuid(const QString& guid, KXExploreKey& found) override
    {
        found = key(("PICT" + guid.toStdString()).c_str());
        return kKXNoError;
    }
    int guidForKey(const KXExploreKey& item, QString& guid) override
    {
        guid = QString::fromStdString(item.value().substr(4));
        return kKXNoError;
    }
    int keyFromPath(const KXQtPath&, KXExploreKey&) override { return kKXErrNotFound; }
    int guidFromPath(const KXQtPath&, QString&) override { return kKXErrNotFound; }
    int makePhotoPath(const KXExploreKey&, int, KXQtPath&) override { return kKXErrNotFound; }
};

} // namespace

TEST(Folder, CatalogRequestsAreCounted)
{
    KXExploreFolder folder;
    folder.incrementCatalog();
    folder.incrementCatalog();
    folder.decrementCatalog();
    EXPECT_TRUE(folder.catalog());
    EXPECT_EQ(folder.catalogCount(), 1);
    folder.setChanged(false);
    folder.decrementCatalog();
    EXPECT_FALSE(folder.catalog());
    EXPECT_TRUE(folder.previouslyCataloged());
    EXPECT_EQ(pendingBits(folder) & kExploreHintCatalogChanged, kExploreHintCatalogChanged);
    folder.setChanged(false);
    folder.decrementCatalog();
    EXPECT_FALSE(folder.isChanged());

    // A request catalogs the folder whatever its count held, below 0 too; a copy of a folder with a count is
    // cataloged unless the count is 0.
    KXExploreFolder negative;
    negative.setCatalogCount(-1);
    ASSERT_EQ(negative.catalogCount(), 0);
    EXPECT_EQ(copied(negative)->catalogCount(), 1);
    KXExploreFolder cataloged;
    cataloged.setCatalogCount(-1);
    cataloged.setCatalog(true);
    const auto fromRecord = reread(cataloged);
    ASSERT_EQ(fromRecord->catalogCount(), 1);
    for (KXExploreFolder* requested : {&negative, fromRecord.get()}) {
        requested->setChanged(false);
        requested->incrementCatalog();
        EXPECT_EQ(requested->catalogCount(), 1);
        EXPECT_TRUE(requested->isChanged());
        const QJsonObject json = QJsonDocument::fromJson(requested->showJson().toUtf8()).object();
        EXPECT_EQ(json["CatalogCount"].toInt(), 0);
    }
    EXPECT_FALSE(negative.previouslyCataloged());
    EXPECT_EQ(pendingBits(negative) & kExploreHintCatalogChanged, kExploreHintCatalogChanged);
    EXPECT_EQ(pendingBits(*fromRecord) & kExploreHintCatalogChanged, 0);

    KXExploreFolder root;
    root.setCatalogRoot(true);
    EXPECT_TRUE(root.catalog());
    EXPECT_TRUE(root.catalogRootChanged());
    root.postUpdateCleanup();
    EXPECT_FALSE(root.catalogRootChanged());
    EXPECT_FALSE(root.previouslyCataloged());
    // No longer a root, it stays cataloged.
    root.setCatalogRoot(false);
    EXPECT_TRUE(root.catalog());
    EXPECT_TRUE(root.previouslyCatalogedRoot());
    EXPECT_EQ(pendingBits(root) & kExploreHintCatalogRemoved, kExploreHintCatalogRemoved);
    root.postUpdateCleanup();
    EXPECT_FALSE(root.previouslyCatalogedRoot());
}

TEST(Folder, WatchesAreCountedAndAWatchedRootRemembersItsLastChange)
{
    using Access = KXExploreFolderTestAccess;
    KXExploreFolder folder;
    Access::decrementWatchCount(folder);
    EXPECT_FALSE(folder.isChanged()) << "no count below 0";
    EXPECT_EQ(Access::watchedCount(folder), 0);
    Access::incrementWatchCount(folder);
    EXPECT_TRUE(folder.watched());
    EXPECT_EQ(pendingBits(folder) & kExploreHintWatchedChanged, kExploreHintWatchedChanged);
    folder.setChanged(false);
    Access::decrementWatchCount(folder);
    EXPECT_TRUE(folder.isChanged());
    EXPECT_FALSE(folder.watched());

    Access::setWatchedRoot(folder, true);
    EXPECT_TRUE(Access::watchedRootChanged(folder));
    EXPECT_FALSE(Access::previouslyWatchedRoot(folder));
    folder.postUpdateCleanup();
    Access::setWatchedRoot(folder, false);
    EXPECT_TRUE(Access::watchedRootChanged(folder));
    EXPECT_TRUE(Access::previouslyWatchedRoot(folder)) << "it stopped being a watched root";
    folder.postUpdateCleanup();
    EXPECT_FALSE(Access::watchedRootChanged(folder));
    EXPECT_FALSE(Access::previouslyWatchedRoot(folder));
}

TEST(Folder, EveryStoredCountSurvivesASaveAndACopy)
{
    KXExploreFolder folder;
    folder.setCatalogCount(2);
    folder.setChanged(false);
    // A count that changes while the folder stays cataloged is still a change to be saved.
    folder.setCatalogCount(3);
    EXPECT_TRUE(folder.isChanged());
    folder.setDescendantCount(12);
    folder.setCatalogScanFrequency(4);
    folder.setCatalogAnalysis(1);
    KXExploreFolderTestAccess::setWatchCount(folder, 2);
    folder.setFavorite(true);
    folder.setRoot(true);
    folder.setPublished(true);
    folder.addChild(key("PICTa"));
    folder.addChild(key("PICTb"));
    folder.setChildOrder(key("PICTb"), 0);
    folder.setPreviewPhotoKey(key("PICTa"));
    folder.setCullSimilarity(50);
    folder.setUserPreviewSizePolicy(kKXExploreCatalogPreviewPolicyMedium);

    for (const auto& result : {reread(folder), copied(folder)}) {
        EXPECT_EQ(result->descendantCount(), 12);
        EXPECT_EQ(result->catalogScanFrequency(), 4);
        EXPECT_EQ(result->catalogAnalysis(), 1);
        EXPECT_EQ(KXExploreFolderTestAccess::watchedCount(*result), 2);
        EXPECT_EQ(result->countChildren(), 2);
        EXPECT_TRUE(result->catalog());
        EXPECT_EQ(result->cullSimilarity(), 50);
        EXPECT_EQ(result->userPreviewSizePolicy(), kKXExploreCatalogPreviewPolicyMedium);
        EXPECT_EQ(result->previewPhotoKey(), key("PICTa"));
        EXPECT_EQ(result->toByteArray().size(), folder.toByteArray().size());
    }
    const QJsonObject json = QJsonDocument::fromJson(folder.show(KXExploreBaseItem::kShowJson).toUtf8()).object();
    EXPECT_EQ(json["Type"].toString(), "Folder");
    EXPECT_EQ(json["Children"].toArray().size(), 2);
    EXPECT_EQ(folder.show(KXExploreBaseItem::kShowText), "Not Implemented\n");
}

// A flag or count set back to its default is the new folder's own value already: the copy stores none of them.
TEST(Folder, ACopyStoresNoFlagThatHoldsTheNewFoldersValue)
{
    KXExploreFolder folder;
    folder.setRoot(true);
    folder.setRoot(false);
    KXExploreFolderTestAccess::setWatchCount(folder, 1);
    KXExploreFolderTestAccess::setWatchCount(folder, 0);
    folder.setFavorite(true);
    folder.setFavorite(false);
    // Changed as well, but in nothing stored: the two copies carry the same change date.
    KXExploreFolder plain;
    plain.setChildren({});
    EXPECT_EQ(copied(folder)->toByteArray().size(), copied(plain)->toByteArray().size());
}

TEST(Folder, ChildrenAndOrder)
{
    KXExploreFolder folder;
    EXPECT_EQ(folder.setChildOrder(KXExploreKey(), 1), kKXErrBadParam);
    folder.rekeyChild(key("old"), key("new"));
    EXPECT_TRUE(folder.hasChild(key("new")));
    folder.setChanged(false);
    folder.setChildren({key("new")});
    EXPECT_TRUE(folder.isChanged());
    folder.setChanged(false);
    folder.removeChild(key("new"), "guid");
    std::vector<KXExploreServiceChangeHint> hints;
    folder.getChangeHints(hints);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0].hint, kExploreHintChildRemoved);
    EXPECT_EQ(hints[0].guid, "guid");
}

/// How many members a container read from the first `size` bytes of `record` holds, or -1 when the read fails.
template <typename Item>
int membersOfCut(const QByteArray& record, qsizetype size, int (*members)(const Item&))
{
    Item read;
    return read.fromByteArray(record.constData(), size) == kKXNoError ? members(read) : -1;
}

// A record cut among a container's members is refused at every cut, between two members too: read as far as the
// bytes go, it would come back as a sound item that has lost some of its members and every field stored after them.
// A cut between two fields is a shorter record that is well formed.
TEST(ContainerRecord, ACutAmongTheMembersIsRefused)
{
    struct Case {
        const char* name;
        QByteArray record;
        std::function<int(const QByteArray&, qsizetype)> membersOfCut;
    };
    KXExploreFolder folder;
    for (const char* child : {"PICTa", "PICTb", "PICTc"})
        folder.addChild(key(child));
    folder.setBigFolder(true);
    KXExploreAlbum album;
    album.setItems(QStringList {"ga", "gb", "gc"});
    album.setBigAlbum(true);
    const auto children = [](const KXExploreFolder& read) { return read.countChildren(); };
    const auto guids = [](const KXExploreAlbum& read) {
        QStringList list;
        read.getChildren(list);
        return int(list.size());
    };
    const Case cases[] = {
        {"folder children (a key set)", folder.toByteArray(),
         [&](const QByteArray& record, qsizetype size) {
             return membersOfCut<KXExploreFolder>(record, size, children);
         }},
        {"album guids (a string set)", album.toByteArray(),
         [&](const QByteArray& record, qsizetype size) { return membersOfCut<KXExploreAlbum>(record, size, guids); }},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.membersOfCut(test.record, test.record.size()), 3) << test.name;
        for (qsizetype size = 12; size < test.record.size(); ++size) {
            const int members = test.membersOfCut(test.record, size);
            EXPECT_TRUE(members == -1 || members == 0 || members == 3)
                << test.name << " cut to " << size << " of " << test.record.size() << ": " << members << " members";
        }
    }
}

// A folder neither copies into nor merges with an item of another kind: its fields written into one would go through a
// wrong cast.
TEST(Folder, RefusesWhatItCannotTake)
{
    struct Case {
        const char* name;
        std::function<int(KXExploreFolder&)> call;
        int status;
    };
    KXExploreAlbum album;
    album.addItem(key("PICTz"), "gz");
    const Case cases[] = {
        {"a copy into an album", [&](auto& folder) { return folder.copy(&album); }, kKXErrWrongItemType},
        {"a merge with an album", [&](auto& folder) { return folder.merge(&album); }, kKXErrWrongItemType},
    };
    for (const Case& test : cases) {
        KXExploreFolder folder;
        folder.addChild(key("PICTa"));
        EXPECT_EQ(test.call(folder), test.status) << test.name;
    }
    EXPECT_EQ(album.itemCount(), 1) << "the album keeps its members";
}

// Members given as a whole are members: a new album's copy takes them, as does its stored form.
TEST(Album, MembersGivenAsAWholeReachTheCopy)
{
    KXExploreAlbum album;
    album.setItems(std::vector<KXExploreKey> {key("PICTa"), key("PICTb")});
    album.setItems(QStringList {"ga", "gb"});
    EXPECT_FALSE(album.itemsEmpty());
    for (const auto& result : {reread(album), copied(album)}) {
        EXPECT_EQ(result->itemCount(), 2);
        EXPECT_TRUE(result->hasChild(key("PICTb")));
    }
}

TEST(Album, MembersAndMembershipsAreSaved)
{
    KXExploreAlbum album;
    album.addItem(key("PICTa"), "ga");
    album.setChanged(false);
    album.addItem(key("PICTa"), "ga");
    EXPECT_FALSE(album.isChanged());
    album.addItem(key("PICTa"), "gb");
    EXPECT_TRUE(album.isChanged());
    EXPECT_FALSE(album.removeItem(key("PICTz"), "gz"));

    // Memberships set as a whole are stored as well.
    album.setAlbumMemberships({key("ALBUparent")});
    album.setItems(std::vector<KXExploreKey> {key("PICTa"), key("PICTc")});
    EXPECT_EQ(album.addAlbumMembership(key("ALBUx"), ""), kKXErrBadParam);
    album.setChildOrder(key("PICTc"), 3);
    album.setPublished(true);
    album.setBigAlbum(true);
    album.setCullTimeGap(30);

    for (const auto& result : {reread(album), copied(album)}) {
        std::vector<KXExploreKey> memberships;
        result->albumMembership(memberships);
        EXPECT_EQ(memberships, std::vector<KXExploreKey> {key("ALBUparent")});
        EXPECT_EQ(result->itemCount(), 2);
        EXPECT_TRUE(result->hasChild(key("PICTc")));
        EXPECT_EQ(result->cullTimeGap(), 30);
        EXPECT_TRUE(result->getBigAlbum());
        QMap<KXExploreKey, int> order;
        result->getChildrenOrder(order);
        EXPECT_EQ(order.value(key("PICTc")), 3);
    }

    KXExploreAlbum cleared;
    cleared.clearItems();
    EXPECT_FALSE(cleared.itemsEmpty());
    EXPECT_TRUE(cleared.toByteArray().contains(QByteArray::fromHex("00000fa300000000")));
    EXPECT_EQ(cleared.addItems({key("PICTa")}, nullptr), kKXErrNotReady);
}

// The published flag goes along only with a value that the receiver doesn't hold yet.
TEST(Album, CopyAndMergeTakeAPublishedFlagThatDiffers)
{
    KXExploreAlbum unpublished;
    unpublished.setPublished(true);
    unpublished.setPublished(false);
    ASSERT_FALSE(unpublished.publishedEmpty());
    KXExploreAlbum published;
    published.setPublished(true);

    struct Case {
        const char* name;
        const KXExploreAlbum& source;
        bool merge;
        bool taken;
    };
    const Case cases[] = {
        {"a copy of the value the target holds", unpublished, false, false},
        {"a copy of another value", published, false, true},
        {"a merge of the value held", unpublished, true, false},
        {"a merge of another value", published, true, true},
    };
    for (const Case& test : cases) {
        KXExploreAlbum receiver;
        EXPECT_OK(test.merge ? receiver.merge(&test.source) : test.source.copy(&receiver)) << test.name;
        bool value = false;
        receiver.getPublished(value);
        EXPECT_EQ(value, test.taken) << test.name;
        EXPECT_EQ(receiver.publishedEmpty(), !test.taken) << test.name;
        EXPECT_EQ((pendingBits(receiver) & kExploreHintPublishedChanged) != 0, test.taken) << test.name;
        // Tag 4002 with its value: stored as true when taken, and not stored at all otherwise.
        const QByteArray stored = QByteArray::fromHex(test.taken ? "00000fa201" : "00000fa200");
        EXPECT_EQ(receiver.toByteArray().contains(stored), test.taken) << test.name;
    }
}

// What the album's written steps would crash on: a member read through no catalog service, or its fields written
// into an item of another kind through a wrong cast.
TEST(Album, RefusesWhatItCannotTake)
{
    struct Case {
        const char* name;
        std::function<int(KXExploreAlbum&)> call;
        int status;
    };
    KXExploreFolder folder;
    const Case cases[] = {
        {"members read through no service", [](auto& album) { return album.addItems({key("PICTa")}, nullptr); },
         kKXErrNotReady},
        {"no members through no service", [](auto& album) { return album.addItems({}, nullptr); }, kKXNoError},
        {"a member without a key", [](auto& album) { return album.addItems({KXExploreKey()}, nullptr); },
         kKXErrBadParam},
        {"a copy into a folder", [&](auto& album) { return album.copy(&folder); }, kKXErrWrongItemType},
    };
    for (const Case& test : cases) {
        KXExploreAlbum album;
        album.addItem(key("PICTz"), "gz");
        EXPECT_EQ(test.call(album), test.status) << test.name;
        EXPECT_EQ(album.itemCount(), 1) << test.name;
    }
    EXPECT_EQ(folder.countChildren(), 0);
}

// Members given as a whole are members: a new stack's copy takes them, as does its stored form.
TEST(Stack, MembersGivenAsAWholeReachTheCopy)
{
    KXExploreStack stack;
    stack.setItems(QStringList {"ga", "gb"});
    EXPECT_FALSE(stack.itemsEmpty());
    for (const auto& result : {reread(stack), copied(stack)}) {
        EXPECT_EQ(result->itemCount(), 2);
        EXPECT_TRUE(result->hasChild("gb"));
    }
    // A copy into an item of another kind would write a stack's members into it through a wrong cast.
    KXExploreAlbum album;
    EXPECT_EQ(stack.copy(&album), kKXErrWrongItemType);

    // Another kind's record is not a stack's.
    const QByteArray record = album.toByteArray();
    KXExploreStack other;
    EXPECT_EQ(other.fromByteArray(record.constData(), record.size()), kKXErrRecordShort);
}

TEST(Stack, MembersOrderAndVisualState)
{
    KXExploreStack stack;
    EXPECT_EQ(stack.addItems({"a", "", "b"}), kKXErrBadParam);
    EXPECT_TRUE(stack.hasChild("a"));
    EXPECT_FALSE(stack.hasChild("b"));
    stack.setChildrenOrder({{"g1", 2}, {"g2", 0}, {"g3", 0}});
    EXPECT_EQ(stack.getTop(), "g2");
    stack.setVisualState(KXExploreStack::VisualState(2));

    std::vector<KXExploreKey> keys;
    EXPECT_EQ(stack.getChildren(keys), kKXErrNotReady);
    EXPECT_EQ(stack.setChildOrder(key("PICTa"), 1), kKXErrNotReady);
    EXPECT_EQ(stack.rekeyChild(key("PICTa"), key("PICTb")), kKXErrNotReady);

    const auto copy = copied(stack);
    EXPECT_EQ(copy->visualState(), KXExploreStack::VisualState(2));
    const auto read = reread(stack);
    EXPECT_EQ(read->getTop(), "g2");
    EXPECT_EQ(read->visualState(), KXExploreStack::VisualState(2));

    IKXExploreItemLookup::setRunning(std::make_shared<FakeCatalog>());
    EXPECT_OK(stack.getChildren(keys));
    EXPECT_EQ(keys, std::vector<KXExploreKey> {key("PICTa")});
    EXPECT_OK(stack.setChildOrder(key("PICTa"), 5));
    QMap<KXExploreKey, int> order;
    EXPECT_OK(stack.getChildrenOrder(order));
    EXPECT_EQ(order.value(key("PICTa")), 5);
    EXPECT_OK(stack.rekeyChild(key("PICTa"), key("PICTb")));
    IKXExploreItemLookup::setRunning(nullptr);
}
