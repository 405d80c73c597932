#include "Common/KXServices/ExploreService/Database/KXExploreDatabaseKeys.h"
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbum2.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Common/KXServices/ExploreService/Database/CatalogVersionRecord.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/TestSupport.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSet>

#include <leveldb/db.h>

#include <csignal>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace {

KXExploreKey itemKey(std::string identifier)
{
    return KXExploreKey(std::move(identifier), KXExploreKey::kOriginExploreService);
}

KXSharedPtrCpp<KXExplorePhoto> makePhoto(const std::string& identifier, const QString& guid)
{
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setID(itemKey("PICT" + identifier));
    photo->setName(QString::fromStdString(identifier) + ".jpg");
    photo->setPath(KXQtPath("/photos/" + QString::fromStdString(identifier) + ".jpg"));
    photo->setGuid(guid);
    return photo;
}

/// Makes the item a cloud object of the type, keyed by its guid, and gives the key.
KXExploreKey makeCloudObject(KXExploreBaseItem& item, const std::string& guid, ExploreItemType type)
{
    item.setCloudConnectObject(true);
    KXExploreKey key(guid, false, true);
    key.setItemType(type);
    item.setID(key);
    return key;
}

/// Tools that take every item they are shown, as a registry that holds none yet would.
class TakingTools : public IKXExploreToolsForFilter {
public:
    bool isVolumeOnline(const KXQtPath&) override { return true; }
    int registerItem(KXExploreBaseItem*&, bool& registered) override
    {
        registered = true;
        return kKXNoError;
    }
    void makePath(const KXExploreKey&, KXQtPath&) override {}
    bool isLocal(const QString&) override { return true; }
    int keyForGuid(const QString&, KXExploreKey&) override { return kKXErrNotFound; }
    int getNDESettings(const QString&, int&) override { return kKXErrNotImplemented; }
    KXExploreObjectCache* getCache() override { return nullptr; }
};

/// Opens a store of its own at `at` into `store`; answers what the open answers.
int openStore(const KXQtPath& at, KXSharedPtrCpp<KXExploreLevelDB>& store)
{
    store = KXMakeShared<KXExploreLevelDB>();
    int version = 0;
    bool upgrade = false;
    return store->open(at, version, upgrade);
}

/// A store in a temporary folder, and a second look at its files through LevelDB itself.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mPath = KXQtPath(mFolder.filePath("Core"), true);
        int version = 0;
        bool upgrade = true;
        ASSERT_OK(mStore->open(mPath, version, upgrade));
        EXPECT_EQ(version, 10);
        EXPECT_FALSE(upgrade);
    }

    std::string raw(std::string_view key)
    {
        std::string value;
        const auto status
            = mStore->implementation()->Get(leveldb::ReadOptions(), leveldb::Slice(key.data(), key.size()), &value);
        return status.ok() ? value : "<absent>";
    }

    void putRaw(std::string_view key, std::string_view value)
    {
        ASSERT_TRUE(mStore->implementation()
                        ->Put(leveldb::WriteOptions(), leveldb::Slice(key.data(), key.size()),
                              leveldb::Slice(value.data(), value.size()))
                        .ok());
    }

    KXSharedPtrCpp<KXExploreBaseItem> read(const KXExploreKey& key, int expected = kKXNoError)
    {
        KXSharedPtrCpp<KXExploreBaseItem> item;
        EXPECT_EQ(mStore->read(key, false, item.outRef()), expected);
        return item;
    }

    QTemporaryDir mFolder;
    KXQtPath mPath;
    KXSharedPtrCpp<KXExploreLevelDB> mStore = KXMakeShared<KXExploreLevelDB>();
};

TEST_F(StoreTest, ANewStoreHasAVersionRecordThatChecksItself)
{
    EXPECT_TRUE(mStore->empty());
    const std::string record = raw("VERSION");
    ASSERT_EQ(record.size(), 64u);
    quint16 stored = 0;
    memcpy(&stored, record.data(), 2);
    EXPECT_EQ(stored, hdlcChecksum(record.data() + 2, 62));
    EXPECT_EQ(record[4], 64);
    EXPECT_EQ(record[8], 10);
    QString guid;
    mStore->getDatabaseGuid(guid);
    EXPECT_FALSE(guid.isEmpty());
    EXPECT_EQ(QString::fromUtf8(record.data() + 24, guid.toUtf8().size()), guid.left(32));
    QString text;
    mStore->formatVersion(text);
    EXPECT_EQ(text, "10");

    // Reopened, the store is no longer new, and keeps its guid.
    mStore->close();
    int version = 0;
    bool upgrade = false;
    auto again = KXMakeShared<KXExploreLevelDB>();
    ASSERT_OK(again->open(mPath, version, upgrade));
    EXPECT_FALSE(again->empty());
    QString guidAgain;
    again->getDatabaseGuid(guidAgain);
    EXPECT_EQ(guidAgain, guid);
}

TEST_F(StoreTest, AnOlderSchemaAsksForAnUpgradeAndADamagedRecordFails)
{
    std::string record = raw("VERSION");
    record[8] = 7;
    const quint16 sum = hdlcChecksum(record.data() + 2, 62);
    memcpy(record.data(), &sum, 2);
    putRaw("VERSION", record);
    mStore->close();
    int version = 0;
    bool upgrade = false;
    ASSERT_OK(mStore->open(mPath, version, upgrade));
    EXPECT_EQ(version, 7);
    EXPECT_TRUE(upgrade);
    EXPECT_EQ(mStore->currentVersion(), 7);

    std::vector<KXExploreKey> changed;
    const LogCapture log;
    EXPECT_OK(mStore->upgrade(nullptr, nullptr, nullptr, changed, nullptr));
    int stored = 0;
    EXPECT_OK(mStore->storedVersion(stored));
    EXPECT_EQ(stored, 10);
    EXPECT_EQ(mStore->currentVersion(), 7);
    const std::string text = log.text();
    const size_t first = text.find("15.0.1 DB Upgrade: total");
    const size_t second = text.find("15.1 DB Upgrade: total");
    const size_t third = text.find("16.0.1 Patch DB Upgrade: total");
    const size_t fourth = text.find("17.5 Patch DB Upgrade: total");
    EXPECT_TRUE(first < second && second < third && third < fourth) << text;
    EXPECT_EQ(text.find("2019.5"), std::string::npos);

    record[20] ^= 1;
    putRaw("VERSION", record);
    mStore->close();
    EXPECT_EQ(mStore->open(mPath, version, upgrade), kKXErrDatabase);
}

TEST_F(StoreTest, NamedRecords)
{
    QByteArray value = "stale";
    EXPECT_OK(mStore->get("keywords", value));
    EXPECT_TRUE(value.isEmpty());
    EXPECT_OK(mStore->remove(QString("keywords")));

    EXPECT_OK(mStore->put("keywords", QByteArray("a\0b", 3)));
    EXPECT_OK(mStore->put("labels", std::string("red")));
    EXPECT_OK(mStore->get("keywords", value));
    EXPECT_EQ(value, QByteArray("a\0b", 3));

    std::vector<QByteArray> values {"kept"};
    EXPECT_OK(mStore->getByPrefix("keyw", values));
    EXPECT_EQ(values, (std::vector<QByteArray> {"kept", QByteArray("a\0b", 3)}));
    EXPECT_OK(mStore->getByPrefix("nothing", values));
    EXPECT_EQ(values.size(), 2u);

    mStore->close();
    EXPECT_EQ(mStore->get("keywords", value), kKXErrDatabase);
    EXPECT_EQ(mStore->put("keywords", QByteArray()), kKXErrDatabase);
}

TEST_F(StoreTest, ItemsAndTheirGuidIndex)
{
    auto photo = makePhoto("0001", "G-1");
    EXPECT_OK(mStore->update(photo));
    EXPECT_EQ(raw("G-1"), "<absent>"); // The index is off.
    mStore->setGuidIndex(true);
    EXPECT_OK(mStore->update(photo));
    EXPECT_EQ(raw("G-1"), "PICT0001");

    auto item = read(itemKey("PICT0001"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->type(), kExploreItemTypePhoto);
    EXPECT_EQ(item->id().value(), "PICT0001");
    EXPECT_EQ(item->id().origin(), KXExploreKey::kOriginExploreService);
    EXPECT_EQ(item->name(), "0001.jpg");
    EXPECT_TRUE(item->recorded());

    // A guid-index record is no item, and a key without a record reads as nothing.
    EXPECT_FALSE(read(itemKey("G-1")));
    EXPECT_FALSE(read(itemKey("PICT9999")));

    KXExploreKey found = itemKey("untouched");
    EXPECT_OK(mStore->keyFromGuid("G-1", found));
    EXPECT_EQ(found.value(), "PICT0001");
    EXPECT_EQ(found.origin(), KXExploreKey::kOriginUnknown);
    found = itemKey("untouched");
    EXPECT_OK(mStore->keyFromGuid("G-2", found));
    EXPECT_EQ(found.value(), "untouched");

    KXQtPath path;
    ExploreItemType type = kExploreItemTypeUnknown;
    EXPECT_OK(mStore->pathFromKey(itemKey("PICT0001"), path, type));
    EXPECT_EQ(path.path(), "/photos/0001.jpg");
    EXPECT_EQ(type, kExploreItemTypePhoto);

    // A new guid takes the place of the last one in the index.
    photo->setGuid("G-2");
    EXPECT_OK(mStore->update(photo));
    EXPECT_EQ(raw("G-1"), "<absent>");
    EXPECT_EQ(raw("G-2"), "PICT0001");

    // A move drops the record under the last key.
    photo->setID(itemKey("PICT0002"));
    ASSERT_TRUE(photo->lastID().isValid());
    EXPECT_OK(mStore->update(photo));
    EXPECT_EQ(raw("PICT0001"), "<absent>");
    EXPECT_TRUE(read(itemKey("PICT0002")));
    EXPECT_EQ(raw("G-2"), "PICT0002");

    EXPECT_OK(mStore->remove(photo));
    EXPECT_EQ(raw("PICT0002"), "<absent>");
    EXPECT_EQ(raw("G-2"), "<absent>");
}

TEST_F(StoreTest, AListIsWrittenWholeOrNotAtAll)
{
    auto first = makePhoto("0001", "G-1");
    auto unkeyed = KXMakeShared<KXExplorePhoto>();
    EXPECT_EQ(mStore->update(QList<KXExploreBaseItem*> {first, unkeyed}), kKXErrBadParam);
    EXPECT_EQ(raw("PICT0001"), "<absent>");
    EXPECT_EQ(mStore->update(QList<KXExploreBaseItem*> {}), kKXErrBadParam);

    // The list form indexes guids even while the single form doesn't.
    EXPECT_OK(mStore->update(QList<KXExploreBaseItem*> {first, makePhoto("0002", "G-2").get()}));
    EXPECT_EQ(raw("G-1"), "PICT0001");
    EXPECT_EQ(raw("G-2"), "PICT0002");
}

// A key that was made, even with no identifier bytes (as kinds without a key form of their own are made), names a
// record that is written, read and moved like any other; only a key never made is refused.
TEST_F(StoreTest, AMadeKeyWithoutIdentifierBytesIsAKey)
{
    for (const ExploreItemType kind : {kExploreItemTypeSmartAlbum, kExploreItemTypeSmartAlbum2}) {
        SCOPED_TRACE(int(kind));
        KXExploreKey made;
        ASSERT_OK(KXExploreKeyFactory::makeKey(kind, QString("ignored"), made));
        ASSERT_TRUE(made.value().empty());
        ASSERT_FALSE(made.empty());

        auto photo = makePhoto("0001", "G-1");
        photo->setID(made);
        EXPECT_OK(mStore->update(photo));
        EXPECT_NE(raw(""), "<absent>");
        KXQtPath path;
        ExploreItemType type = kExploreItemTypeUnknown;
        EXPECT_OK(mStore->pathFromKey(made, path, type));
        EXPECT_EQ(path.path(), "/photos/0001.jpg");
        EXPECT_EQ(type, kExploreItemTypePhoto);

        // Its last key was made too, so a move takes the record from under it.
        photo->setID(itemKey("PICT0002"));
        EXPECT_OK(mStore->update(photo));
        EXPECT_EQ(raw(""), "<absent>");
        EXPECT_NE(raw("PICT0002"), "<absent>");

        auto listed = makePhoto("0003", "G-3");
        listed->setID(made);
        EXPECT_OK(mStore->update(QList<KXExploreBaseItem*> {listed}));
        EXPECT_NE(raw(""), "<absent>");
        EXPECT_OK(mStore->remove(listed.get()));
        EXPECT_OK(mStore->remove(photo.get()));
    }

    const KXExploreKey never;
    auto unkeyed = KXMakeShared<KXExplorePhoto>();
    EXPECT_EQ(mStore->update(unkeyed), kKXErrBadParam);
    EXPECT_EQ(mStore->update(QList<KXExploreBaseItem*> {unkeyed}), kKXErrBadParam);
    KXQtPath path;
    ExploreItemType type = kExploreItemTypeUnknown;
    EXPECT_EQ(mStore->pathFromKey(never, path, type), kKXErrBadParam);
}

// A guid that names another record of the store (the version, a named record, an item, a folder marker) is never
// written or deleted as a guid-index record: where it would be indexed the write is refused, where it isn't the item
// is written all the same, and an item that had it as its last guid leaves that record alone when it is written or
// removed.
TEST_F(StoreTest, AGuidThatNamesAnotherRecordIsLeftAlone)
{
    EXPECT_OK(mStore->put("keywords", std::string("kept")));
    ASSERT_OK(mStore->update(makePhoto("0001", "G-1").get()));
    putRaw("WFLDxyz", "");
    const auto others = [this] {
        return std::vector {raw("VERSION"), raw("keywords"), raw("PICT0001"), raw("WFLDxyz")};
    };
    const std::vector<std::string> kept = others();
    for (const char* guid : {"VERSION", "keywords", "PICT0001", "WFLDxyz"}) {
        SCOPED_TRACE(guid);
        mStore->setGuidIndex(true);
        auto photo = makePhoto("0003", guid);
        EXPECT_EQ(mStore->update(photo), kKXErrBadParam);
        EXPECT_EQ(mStore->update(QList<KXExploreBaseItem*> {photo}), kKXErrBadParam);
        EXPECT_EQ(raw("PICT0003"), "<absent>");
        EXPECT_OK(mStore->remove(photo));
        KXExploreKey found;
        EXPECT_OK(mStore->keyFromGuid(guid, found));
        EXPECT_FALSE(found.isValid());

        // Unindexed, the guid is a field of the item and nothing more, written and moved with it.
        mStore->setGuidIndex(false);
        EXPECT_OK(mStore->update(photo));
        EXPECT_NE(raw("PICT0003"), "<absent>");
        photo->setID(itemKey("PICT0004"));
        EXPECT_OK(mStore->update(photo));
        EXPECT_EQ(raw("PICT0003"), "<absent>");
        EXPECT_NE(raw("PICT0004"), "<absent>");
        EXPECT_OK(mStore->remove(photo));

        // An item whose guid was that one, written by either form with the index on or off, then removed.
        auto renamed = makePhoto("0005", guid);
        renamed->setGuid("G-5");
        ASSERT_TRUE(renamed->guidChanged());
        for (const bool indexed : {false, true}) {
            mStore->setGuidIndex(indexed);
            EXPECT_OK(mStore->update(renamed));
        }
        EXPECT_OK(mStore->update(QList<KXExploreBaseItem*> {renamed}));
        EXPECT_EQ(raw("G-5"), "PICT0005");
        EXPECT_EQ(others(), kept);
        EXPECT_OK(mStore->remove(renamed));
        EXPECT_EQ(raw("PICT0005"), "<absent>");
        EXPECT_EQ(raw("G-5"), "<absent>");
        EXPECT_EQ(others(), kept);
    }
}

TEST_F(StoreTest, FolderMarkers)
{
    KXExploreKey key;
    ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypeFolder, KXQtPath("/photos", true), key));
    const std::string rest = key.value().substr(4);
    auto folder = KXMakeShared<KXExploreFolder>();
    folder->setID(key);
    folder->setPath(KXQtPath("/photos", true));
    folder->setCatalog(true);
    EXPECT_OK(mStore->update(folder));
    EXPECT_EQ(raw("WFLD" + rest), "");
    EXPECT_EQ(raw("WFRT" + rest), "<absent>");

    std::vector<KXExploreKey> keys;
    EXPECT_OK(mStore->getCatalogFolders(nullptr, keys));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].value(), key.value());
    EXPECT_EQ(keys[0].origin(), KXExploreKey::kOriginUnknown);
    EXPECT_EQ(keys[0].itemType(), kExploreItemTypeUnknown);

    folder->setCatalogRoot(true);
    EXPECT_OK(mStore->update(folder));
    EXPECT_EQ(raw("WFRT" + rest), "");
    folder->setCatalog(false);
    folder->setCatalogRoot(false);
    EXPECT_OK(mStore->update(folder));
    EXPECT_EQ(raw("WFLD" + rest), "<absent>");
    EXPECT_EQ(raw("WFRT" + rest), "<absent>");

    folder->setCatalog(true);
    EXPECT_OK(mStore->update(folder));
    EXPECT_OK(mStore->remove(key));
    EXPECT_EQ(raw(key.value()), "<absent>");
    EXPECT_EQ(raw("WFLD" + rest), "<absent>");
}

// What the writes would fail on halfway, row by row: a list that holds a null item is refused before anything is
// written, as one with an unkeyed item is; the markers are keyed by what follows a folder key's four-byte prefix, so a
// shorter key has no such rest, and its folder is stored and removed without markers while the marker write is
// refused.
TEST_F(StoreTest, RefusesWhatItCannotTake)
{
    auto first = makePhoto("0001", "G-1");
    EXPECT_EQ(mStore->update(QList<KXExploreBaseItem*> {first.get(), nullptr}), kKXErrBadParam);
    EXPECT_EQ(raw("PICT0001"), "<absent>");
    EXPECT_EQ(raw("G-1"), "<absent>");

    for (const std::string identifier : {"F", "FO", "FOL"}) {
        SCOPED_TRACE(identifier);
        auto folder = KXMakeShared<KXExploreFolder>();
        folder->setID(itemKey(identifier));
        folder->setPath(KXQtPath("/photos", true));
        folder->setCatalog(true);
        folder->setCatalogRoot(true);
        EXPECT_EQ(mStore->update(folder), kKXErrBadParam);
        EXPECT_NE(raw(identifier), "<absent>");
        EXPECT_EQ(raw("WFLD"), "<absent>");
        EXPECT_EQ(raw("WFRT"), "<absent>");
        EXPECT_OK(mStore->remove(folder.get()));
        EXPECT_EQ(raw(identifier), "<absent>");
    }

    // A tree whose top node has no parameters of its own, and so no result limit, searches the kinds of the node
    // below it to their end.
    ASSERT_OK(mStore->update(QList<KXExploreBaseItem*> {first.get(), makePhoto("0002", "G-2").get()}));
    KXExploreSearchParams photos;
    photos.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    KXExploreSearchNode top;
    top.setLeftParams(static_cast<KXExploreSearchParams*>(nullptr));
    top.setRightNode(KXAdopt(new KXExploreSearchNode(photos)).get());
    ASSERT_EQ(top.getLeftParams(), nullptr);
    const auto tools = KXMakeShared<TakingTools>();
    QList<KXExploreBaseItem*> found;
    EXPECT_OK(mStore->searchAdvanced(&top, KXExploreSortParams(), nullptr, tools.get(), found));
    EXPECT_EQ(found.size(), 2);
    for (KXExploreBaseItem* item : found)
        item->Release();
}

// The listing takes the file's place only once it is written whole: a listing that can't be leaves the one before as
// it was.
TEST_F(StoreTest, ADumpThatCannotBeWrittenFailsAndLeavesTheListingBeforeItAsItWas)
{
    SmallDisk disk(1 << 20);
    if (!disk.made())
        GTEST_SKIP() << "no right to mount a file system";
    ASSERT_OK(mStore->update(makePhoto("0001", "G-1").get()));
    const QString file = disk.filePath("dump.txt");
    ASSERT_OK(mStore->dump(KXQtPath(file)));
    const QByteArray before = readFile(file);
    ASSERT_TRUE(before.contains("0001.jpg"));
    ASSERT_OK(mStore->update(makePhoto("0002", "G-2").get()));
    const struct {
        const char* fault;
        std::function<void()> make;
        std::function<void()> undo;
    } cases[] {
        {"a full disk", [&] { disk.fill(); }, [&] { disk.freeUp(); }},
        {"a disk that can only be read", [&] { disk.setReadOnly(true); }, [&] { disk.setReadOnly(false); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.fault);
        test.make();
        EXPECT_EQ(mStore->dump(KXQtPath(file)), kKXErrFailed);
        test.undo();
        EXPECT_EQ(readFile(file), before);
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"dump.txt"});
    }
    ASSERT_OK(mStore->dump(KXQtPath(file)));
    EXPECT_TRUE(readFile(file).contains("0002.jpg"));
}

TEST_F(StoreTest, CloudObjectsAreKeyedByTheirGuid)
{
    auto photo = makePhoto("0001", "CLOUDGUID");
    makeCloudObject(*photo, "CLOUDGUID", kExploreItemTypePhoto);
    EXPECT_OK(mStore->update(photo));
    EXPECT_NE(raw("PICTCLOUDGUID"), "<absent>");

    auto item = read(itemKey("PICTCLOUDGUID"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id().value(), "CLOUDGUID");
    EXPECT_TRUE(item->id().isGuid());
    EXPECT_EQ(item->id().origin(), KXExploreKey::kOriginCloudConnect);

    // A cloud object's text that holds the name of such a kind anywhere loses its first four bytes.
    auto album = KXMakeShared<KXExploreSmartAlbum2>();
    makeCloudObject(*album, "MYFOLDERS", kExploreItemTypeSmartAlbum2);
    EXPECT_OK(mStore->update(album));
    EXPECT_NE(raw("SMRTMYFOLDERS"), "<absent>");
    const auto readAlbum = read(itemKey("SMRTMYFOLDERS"));
    ASSERT_TRUE(readAlbum);
    EXPECT_EQ(readAlbum->id().value(), "MYFOLDERS");

    KXExploreKey stack(std::string("S1"), false, true);
    stack.setItemType(kExploreItemTypeStack);
    struct KeyedStore : KXExploreLevelDB {
        using KXExploreLevelDB::translateKey;
    };
    EXPECT_EQ(KeyedStore::translateKey(stack), "S1");
}

TEST_F(StoreTest, ManyKeysReadAtOnceGiveWhatEachReadGives)
{
    // Records that lie close together and far apart, under keys given out of order and twice, beside keys of no
    // record, of a guid-index record, of a damaged record and of a cloud photo filed under its guid.
    mStore->setGuidIndex(true);
    QList<KXExploreBaseItem*> photos;
    std::vector<KXSharedPtrCpp<KXExplorePhoto>> held;
    for (int index = 0; index < 300; ++index) {
        held.push_back(
            makePhoto(QString("%1").arg(index * 7, 5, 10, QChar('0')).toStdString(), QString("G-%1").arg(index)));
        photos.append(held.back().get());
    }
    ASSERT_OK(mStore->update(photos));
    putRaw("PICT00002", "damaged");
    auto cloud = makePhoto("0001", "CLOUDGUID");
    const KXExploreKey cloudKey = makeCloudObject(*cloud, "CLOUDGUID", kExploreItemTypePhoto);
    ASSERT_OK(mStore->update(cloud));

    std::vector<KXExploreKey> keys {itemKey("PICT00700"), itemKey("PICT00000"), itemKey("PICT00002"),
                                    itemKey("G-5"),       itemKey("PICT00001"), cloudKey,
                                    itemKey("PICT00700"), itemKey("PICT99999"), itemKey("AAAA")};
    for (int index = 299; index >= 0; index -= 3)
        keys.push_back(itemKey(QString("PICT%1").arg(index * 7, 5, 10, QChar('0')).toStdString()));
    std::vector<const KXExploreKey*> asked;
    for (const KXExploreKey& key : keys)
        asked.push_back(&key);
    std::vector<KXExploreBaseItem*> items;
    mStore->readMany(asked, items);
    ASSERT_EQ(items.size(), keys.size());
    int found = 0;
    for (size_t index = 0; index < keys.size(); ++index) {
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(items[index]);
        KXSharedPtrCpp<KXExploreBaseItem> alone;
        mStore->read(keys[index], false, alone.outRef());
        if (keys[index].value() == "PICT00002") {
            EXPECT_FALSE(item); // What `read` fails on is left for it.
            continue;
        }
        ASSERT_EQ(bool(item), bool(alone)) << keys[index].value();
        if (!item)
            continue;
        ++found;
        EXPECT_EQ(item->id().value(), alone->id().value());
        EXPECT_EQ(item->id().origin(), alone->id().origin());
        EXPECT_EQ(item->guid(), alone->guid());
        EXPECT_EQ(item->path().path(), alone->path().path());
        EXPECT_EQ(item->toByteArray(), alone->toByteArray());
        EXPECT_TRUE(item->recorded());
    }
    EXPECT_EQ(found, 2 + 1 + 1 + 100);

    items.assign(3, nullptr);
    mStore->readMany({}, items);
    EXPECT_TRUE(items.empty());
}

TEST_F(StoreTest, DamagedRecordsFailCleanly)
{
    const QByteArray record = makePhoto("0001", "G-1")->toByteArray();
    // A header that names a type without a class.
    QByteArray file = record;
    file[11] = 4;
    putRaw("PICT0004", file.toStdString());
    read(itemKey("PICT0004"), kKXErrWrongItemClass);

    // Every cut and many flipped bytes either read or fail; none may read past the record.
    for (qsizetype length = 1; length < record.size(); ++length) {
        putRaw("PICT0005", record.left(length).toStdString());
        KXSharedPtrCpp<KXExploreBaseItem> item;
        mStore->read(itemKey("PICT0005"), false, item.outRef());
    }
    for (qsizetype index = 12; index < record.size(); ++index) {
        QByteArray mutated = record;
        mutated[index] = char(mutated[index] ^ 0xFF);
        putRaw("PICT0006", mutated.toStdString());
        KXSharedPtrCpp<KXExploreBaseItem> item;
        mStore->read(itemKey("PICT0006"), false, item.outRef());
    }
    putRaw("PICT0007", "");
    read(itemKey("PICT0007"), kKXErrUnknownType);
}

TEST_F(StoreTest, DumpListsItemsAndKeywords)
{
    EXPECT_OK(mStore->update(makePhoto("0001", "G-1").get()));
    // A cloud object is listed under the key of its record, type prefix and all.
    auto cloud = makePhoto("0002", "CLOUDGUID");
    makeCloudObject(*cloud, "CLOUDGUID", kExploreItemTypePhoto);
    EXPECT_OK(mStore->update(cloud));
    const QString cloudKey = QString::fromLatin1(QByteArray("PICTCLOUDGUID").toBase64());
    QByteArray keywords;
    QDataStream stream(&keywords, QIODevice::WriteOnly);
    stream << QSet<QString> {"beach"};
    EXPECT_OK(mStore->put("keywords", keywords));
    // The version record lies among the versions' keys: the listing tries it as an item, and logs why it is none.
    const std::string record = raw("VERSION");
    ExploreItemType type = kExploreItemTypeUnknown;
    const int notAnItem = KXExploreBaseItem::checkHeader(record.data(), record.size(), type);
    ASSERT_NE(notAnItem, kKXNoError);

    const QString file = mFolder.filePath("dump.txt");
    {
        const LogCapture log;
        EXPECT_OK(mStore->dump(KXQtPath(file)));
        EXPECT_NE(log.text().find("Event " + std::to_string(notAnItem)), std::string::npos) << log.text();
    }
    const QString text = QString::fromUtf8(readFile(file));
    EXPECT_TRUE(text.startsWith(QString::fromLatin1(QByteArray("PICT0001").toBase64()) + "\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("0001.jpg"));
    EXPECT_TRUE(text.contains("\n" + cloudKey + "\n")) << text.toStdString();
    EXPECT_FALSE(text.contains(QString::fromLatin1(QByteArray("CLOUDGUID").toBase64()))) << text.toStdString();
    EXPECT_TRUE(text.contains("\"Keywords\": [\n        \"beach\"\n    ]")) << text.toStdString();
    EXPECT_EQ(mStore->dump(KXQtPath(mFolder.filePath("no/such/folder/dump.txt"))), kKXErrFailed);

    // A listing of any prefix, in either form.
    struct ShownStore : KXExploreLevelDB {
        using KXExploreLevelDB::showBaseItem;
    };
    const QString photo = read(itemKey("PICT0001"))->show(KXExploreBaseItem::kShowText);
    ASSERT_FALSE(photo.isEmpty());
    ASSERT_OK(mStore->close());
    auto shown = KXMakeShared<ShownStore>();
    int version = 0;
    bool upgrade = false;
    ASSERT_OK(shown->open(mPath, version, upgrade));
    EXPECT_EQ(shown->showBaseItem("PICT0", KXExploreBaseItem::kShowText),
              QString::fromLatin1(QByteArray("PICT0001").toBase64()) + "\n" + photo);
    EXPECT_EQ(shown->showBaseItem("PICT1", KXExploreBaseItem::kShowText), "");
    EXPECT_TRUE(shown->showBaseItem("PICTC", KXExploreBaseItem::kShowText).startsWith(cloudKey + "\n"));
    ASSERT_OK(shown->close());
    ASSERT_OK(mStore->open(mPath, version, upgrade));

    // A closed store lists empty sections.
    ASSERT_OK(mStore->close());
    EXPECT_OK(mStore->dump(KXQtPath(file)));
    EXPECT_TRUE(readFile(file).isEmpty());
}

class StoreFolderTest : public ::testing::Test {
protected:
    QTemporaryDir mFolder;
    KXQtPath mPath = KXQtPath(mFolder.filePath("Core"), true);
};

TEST_F(StoreFolderTest, ValidityCreatesNothing)
{
    auto store = KXMakeShared<KXExploreLevelDB>();
    EXPECT_FALSE(store->isValid(KXQtPath()));
    EXPECT_FALSE(store->isValid(mPath));
    bool ok = true;
    EXPECT_OK(store->verifyDatabase(mPath, ok));
    EXPECT_FALSE(ok);

    // A store without its version record is no catalog.
    {
        leveldb::Options options;
        options.create_if_missing = true;
        leveldb::DB* raw = nullptr;
        ASSERT_TRUE(leveldb::DB::Open(options, mPath.path().toStdString(), &raw).ok());
        delete raw;
    }
    EXPECT_FALSE(store->isValid(mPath));
    EXPECT_OK(store->verifyDatabase(mPath, ok));
    EXPECT_TRUE(ok);

    int version = 0;
    bool upgrade = false;
    ASSERT_OK(store->open(mPath, version, upgrade));
    for (int index = 0; index < 200; ++index)
        EXPECT_OK(store->update(makePhoto(std::to_string(10000 + index), QString("G%1").arg(index)).get()));
    // An open store is in use: its files don't count as valid, and a second open waits, then says so.
    EXPECT_FALSE(KXMakeShared<KXExploreLevelDB>()->isValid(mPath));
    EXPECT_EQ(KXMakeShared<KXExploreLevelDB>()->open(mPath, version, upgrade), kKXErrDatabase);
    store->close();
    EXPECT_TRUE(store->isValid(mPath));
    EXPECT_FALSE(store->implementation());

    // A copy that lost its manifest is half a copy.
    for (const QString& name : QDir(mPath.path()).entryList({"CURRENT"}))
        QFile::remove(mPath.path() + "/" + name);
    EXPECT_FALSE(store->isValid(mPath));
    EXPECT_FALSE(QFileInfo::exists(mPath.path() + "/CURRENT"));
}

// Whatever its folder is called (the catalog's "Core", the sync model's "CloudConnect.db"), a corrupt store is repaired
// once when it is opened.
TEST_F(StoreFolderTest, ACorruptStoreIsRepairedOnceWhenOpened)
{
    for (const QString name : {"Core", "CloudConnect.db"}) {
        const KXQtPath path(mFolder.filePath(name), true);
        auto store = KXMakeShared<KXExploreLevelDB>();
        int version = 0;
        bool upgrade = false;
        ASSERT_OK(store->open(path, version, upgrade));
        EXPECT_OK(store->update(makePhoto("0001", "G-1").get()));
        store->close();
        writeFile(path.path() + "/CURRENT", "garbage");

        const LogCapture log;
        ASSERT_OK(store->open(path, version, upgrade)) << name.toStdString();
        EXPECT_THAT(log.text(), ::testing::HasSubstr("Repaing database."));
        EXPECT_THAT(log.text(), ::testing::HasSubstr("leveldb::DB::Open() 1 retries."));
        KXSharedPtrCpp<KXExploreBaseItem> item;
        EXPECT_OK(store->read(itemKey("PICT0001"), false, item.outRef()));
        EXPECT_TRUE(item) << name.toStdString();
        store->close();
        // The store is repaired where it is.
        EXPECT_NE(readFile(path.path() + "/CURRENT"), QByteArray("garbage"));
    }
    EXPECT_EQ(QDir(mFolder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"CloudConnect.db", "Core"}));
}

TEST_F(StoreFolderTest, AStoreThatAnotherProcessHoldsIsLeftAlone)
{
    {
        KXSharedPtrCpp<KXExploreLevelDB> store;
        ASSERT_OK(openStore(mPath, store));
        EXPECT_OK(store->update(makePhoto("0001", "G-1").get()));
    }

    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        leveldb::DB* raw = nullptr;
        const bool opened = leveldb::DB::Open(leveldb::Options(), mPath.path().toStdString(), &raw).ok();
        char byte = opened ? 1 : 0;
        (void)!write(ready[1], &byte, 1);
        (void)!read(done[0], &byte, 1);
        delete raw;
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    const QStringList held = QDir(mPath.path()).entryList(QDir::Files, QDir::Name);

    auto store = KXMakeShared<KXExploreLevelDB>();
    int version = 0;
    bool upgrade = false;
    EXPECT_EQ(store->open(mPath, version, upgrade), kKXErrDatabase);
    EXPECT_FALSE(store->isValid(mPath));
    EXPECT_EQ(QDir(mPath.path()).entryList(QDir::Files, QDir::Name), held);

    (void)!write(done[1], &byte, 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_NE(held, QStringList());
    EXPECT_OK(store->open(mPath, version, upgrade));
    KXSharedPtrCpp<KXExploreBaseItem> item;
    EXPECT_OK(store->read(itemKey("PICT0001"), false, item.outRef()));
    EXPECT_TRUE(item);
}

TEST_F(StoreFolderTest, AWriterThatIsKilledLosesNoWrittenItem)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        KXSharedPtrCpp<KXExploreLevelDB> store;
        if (openStore(mPath, store) != kKXNoError)
            _exit(1);
        store->setGuidIndex(true);
        store->setSyncWrite(true);
        for (int index = 0;; ++index) {
            if (store->update(makePhoto(std::to_string(100000 + index), QString("G%1").arg(index)).get()) != 0)
                _exit(1);
            // Tells how many are written, and so safe.
            (void)!write(ready[1], &index, sizeof index);
        }
    }
    int written = -1;
    for (int received = 0; received < 300;)
        if (read(ready[0], &written, sizeof written) == sizeof written)
            ++received;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));

    KXSharedPtrCpp<KXExploreLevelDB> store;
    ASSERT_OK(openStore(mPath, store));
    std::vector<QByteArray> photos;
    EXPECT_OK(store->getByPrefix("PICT", photos));
    EXPECT_GE(int(photos.size()), written + 1);
    KXExploreKey key;
    EXPECT_OK(store->keyFromGuid(QString("G%1").arg(written), key));
    EXPECT_EQ(key.value(), "PICT" + std::to_string(100000 + written));
    store->close();
    EXPECT_TRUE(store->isValid(mPath));
}

/// Copies the files of one store's folder into another; with `whole` false, only the first half of them by name (and
/// never "CURRENT"), as a copy stopped halfway.
void copyStore(const QString& from, const QString& to, bool whole = true)
{
    QDir().mkpath(to);
    const QStringList names = QDir(from).entryList(QDir::Files, QDir::Name);
    for (qsizetype index = 0; index < (whole ? names.size() : names.size() / 2); ++index) {
        if (whole || names[index] != "CURRENT")
            ASSERT_TRUE(QFile::copy(from + "/" + names[index], to + "/" + names[index]));
    }
}

// A repair works on a copy and swaps it in: a store set aside ("Core_damaged") for its repaired copy
// ("Core_repairing"). Killed at any step, the next look at the store finishes or undoes the swap: every photo is
// there, and nothing is left beside it.
TEST_F(StoreFolderTest, ARepairKilledAtAnyStepOfItsSwapLosesNothingAndLeavesNothingBeside)
{
    const QString live = mPath.path();
    const QString copy = live + "_repairing";
    const QString aside = live + "_damaged";
    const QString good = mFolder.filePath("good");
    {
        KXSharedPtrCpp<KXExploreLevelDB> store;
        ASSERT_OK(openStore(KXQtPath(good, true), store));
        for (int index = 0; index < 50; ++index)
            ASSERT_OK(store->update(makePhoto(std::to_string(1000 + index), QString("G%1").arg(index)).get()));
    }
    const auto damaged = [&](const QString& at) {
        copyStore(good, at);
        writeFile(at + "/CURRENT", "garbage");
    };
    const auto opensWithEveryPhoto = [&] {
        KXSharedPtrCpp<KXExploreLevelDB> store;
        ASSERT_OK(openStore(mPath, store));
        std::vector<QByteArray> photos;
        EXPECT_OK(store->getByPrefix("PICT", photos));
        EXPECT_EQ(photos.size(), 50u);
    };
    const struct {
        const char* step;
        std::function<void()> leave;
    } cases[] = {
        {"copying the store",
         [&] {
             damaged(live);
             copyStore(good, copy, false);
         }},
        {"repairing the copy",
         [&] {
             damaged(live);
             copyStore(good, copy);
         }},
        {"store set aside",
         [&] {
             damaged(aside);
             copyStore(good, copy);
         }},
        {"store set aside, its copy unreadable",
         [&] {
             damaged(aside);
             copyStore(good, copy, false);
         }},
        {"copy in place",
         [&] {
             copyStore(good, live);
             damaged(aside);
         }},
        {"deleting the store set aside",
         [&] {
             copyStore(good, live);
             copyStore(good, aside, false);
         }},
    };
    for (const auto& [step, leave] : cases) {
        SCOPED_TRACE(step);
        for (const QString& folder : {live, copy, aside})
            QDir(folder).removeRecursively();
        leave();
        EXPECT_OK(KXExploreLevelDB::check(mPath));
        EXPECT_EQ(QDir(mFolder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList({"Core", "good"}));
        ASSERT_NO_FATAL_FAILURE(opensWithEveryPhoto());
    }

    // Opened at once, without a look first, it is settled the same way.
    for (const QString& folder : {live, copy, aside})
        QDir(folder).removeRecursively();
    damaged(aside);
    copyStore(good, copy);
    ASSERT_NO_FATAL_FAILURE(opensWithEveryPhoto());
    EXPECT_FALSE(QFileInfo::exists(copy) || QFileInfo::exists(aside));
}

} // namespace
