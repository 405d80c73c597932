#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Database/KXExploreMetadataModel.h"
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/IExploreDatabase.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreDatabaseSession.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbum2.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreDatabaseErrors.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Tests/Support/CloudConnectStub.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <leveldb/db.h>

namespace {

using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;

KXExploreKey pathKey(ExploreItemType type, const QString& path)
{
    KXExploreKey key;
    EXPECT_OK(KXExploreKeyFactory::makeKey(type, path, key));
    return key;
}

/// A session over one connection to a database.
class Session : public IKXExploreDatabaseSession {
public:
    explicit Session(IExploreDatabase* database)
        : mDatabase(database)
    {
    }
    ~Session() override { mDatabase->Release(); }
    IExploreDatabase* databaseCopy() override
    {
        mDatabase->AddRef();
        return mDatabase;
    }
    bool valid() override { return true; }

private:
    IExploreDatabase* mDatabase;
};

/// Tools that make the model's own objects the live ones, without its lock: for loads and for the model's own reads,
/// which run under its lock.
class UnlockedModelTools : public IKXExploreToolsForFilter {
public:
    bool isVolumeOnline(const KXQtPath&) override { return true; }
    int registerItem(KXExploreBaseItem*& item, bool& registered) override
    {
        return model->registerItem(item, registered, false);
    }
    void makePath(const KXExploreKey&, KXQtPath&) override {}
    bool isLocal(const QString&) override { return true; }
    int keyForGuid(const QString&, KXExploreKey&) override { return kKXErrNotFound; }
    int getNDESettings(const QString&, int&) override { return kKXErrNotImplemented; }
    KXExploreObjectCache* getCache() override { return model->cache(); }

    KXExploreModel* model = nullptr;
};

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_OK(startModel()); }
    void TearDown() override { mModel->shutdown(); }

    int startModel()
    {
        const auto tools = KXMakeShared<UnlockedModelTools>();
        mModel = KXMakeShared<KXExploreModel>(tools.get());
        tools->model = mModel.get();
        bool upgrade = true;
        const int error = mModel->start(mLocation, upgrade);
        EXPECT_FALSE(upgrade);
        return error;
    }

    ItemPtr make(const QString& path, ExploreItemType type, bool expectCreated = true)
    {
        ItemPtr item;
        bool created = false;
        EXPECT_OK(mModel->makeItem(KXQtPath(path, type == kExploreItemTypeFolder), type, item.outRef(), created));
        EXPECT_EQ(created, expectCreated);
        return item;
    }

    void save(KXExploreBaseItem* item)
    {
        std::vector<KXExploreServiceChangeHint> hints;
        std::vector<KXExploreServiceChange> changes;
        ASSERT_OK(mModel->update(item, hints, changes, nullptr));
    }

    /// Writes a folder record as an older catalog may have left it, beside the model.
    void writeRecord(KXExploreBaseItem* item)
    {
        IExploreDatabase* database = nullptr;
        ASSERT_OK(mModel->makeConnection(database));
        EXPECT_OK(database->update(item));
        database->Release();
    }

    QTemporaryDir mFolder;
    KXQtPath mLocation = KXQtPath(mFolder.path(), true);
    KXSharedPtrCpp<KXExploreModel> mModel;
};

TEST(ModelSettings, TheDatastoreMustBeNamed)
{
    struct Case {
        QVariant datastore;
        QVariant type;
        QVariant location;
        int expected;
    };
    const QVariant location = QVariant::fromValue(KXQtPath("/catalog", true));
    for (const Case& test :
         {Case {2, 4, location, 0}, Case {1, 4, location, kKXErrNotImplemented},
          Case {3, 4, location, kKXErrDatastoreSettings}, Case {{}, 4, location, kKXErrDatastoreSettings},
          Case {2, {}, location, kKXErrDatastoreSettings}, Case {2, 4, {}, kKXErrDatastoreSettings},
          Case {2, 4, QVariant::fromValue(KXQtPath()), kKXErrDatastoreSettings}, Case {2, 5, {}, 0}}) {
        KXExploreParams params;
        if (test.datastore.isValid())
            params.addParam(KXExploreParams::kDatastore, test.datastore);
        if (test.type.isValid())
            params.addParam(KXExploreParams::kDatastoreType, test.type);
        if (test.location.isValid())
            params.addParam(KXExploreParams::kDatastoreLocation, test.location);
        KXSharedPtrCpp<IExploreDatabase> database;
        KXQtPath where;
        EXPECT_EQ(KXExploreModel::createDatabaseImpl(params, database.outRef(), where), test.expected);
        EXPECT_EQ(bool(database), test.expected == 0);
    }
}

TEST_F(ModelTest, StartsInItsCoreFolderAndStopsOnce)
{
    EXPECT_TRUE(QFileInfo::exists(mFolder.filePath("Core/CURRENT")));
    EXPECT_TRUE(mModel->newDatabase());
    EXPECT_EQ(mModel->currentVersion(), 10);
    QString guid;
    EXPECT_OK(mModel->getDatabaseGuid(guid));
    EXPECT_FALSE(guid.isEmpty());
    EXPECT_OK(mModel->shutdown());
    EXPECT_OK(mModel->shutdown());
    EXPECT_EQ(mModel->getDatabaseGuid(guid), kKXErrDatabase);
    EXPECT_EQ(mModel->currentVersion(), 0);

    // Without a database there are no catalog folders to load.
    EXPECT_EQ(mModel->loadCatalogFolders(nullptr), kKXErrDatabase);

    auto unstarted = KXMakeShared<KXExploreModel>(nullptr);
    EXPECT_OK(unstarted->shutdown());
    EXPECT_EQ(unstarted->loadCatalogFolders(nullptr), kKXErrDatabase);
    // A model that was never started has no object cache to change a photo's GUID in.
    auto photo = KXMakeShared<KXExplorePhoto>();
    std::vector<KXExploreServiceChange> changes;
    EXPECT_EQ(unstarted->setPhotoGUID("old", "new", photo.get(), changes, nullptr), kKXErrNoObject);
}

/// Reaches the model's diagnostics and its cache clearing.
class ClearedModel : public KXExploreModel {
public:
    using KXExploreModel::clearCache;
    using KXExploreModel::KXExploreModel;
    using KXExploreModel::showCacheList;
};

// A model without an object cache, never started or shut down, has nothing to clear or show.
TEST(ModelWithoutCache, ClearsAndShowsNothing)
{
    QTemporaryDir folder;
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "shut down" : "never started");
        auto model = KXMakeShared<ClearedModel>(nullptr);
        if (started) {
            bool upgrade = false;
            ASSERT_OK(model->start(KXQtPath(folder.path(), true), upgrade));
            ASSERT_OK(model->shutdown());
        }
        ASSERT_EQ(model->cache(), nullptr);
        EXPECT_OK(model->clear());
        EXPECT_FALSE(model->loaded());
        model->clearCache(true);
        EXPECT_EQ(model->showCacheList(), QString());
    }
}

// A model that has shut down has let its object cache go; what the cache answers for is refused.
TEST_F(ModelTest, RefusesWhatItCannotTake)
{
    // A photo that lists a version whose record is gone moves to its new GUID all the same: the version that the
    // store can't find is passed over, not read.
    {
        ItemPtr version;
        bool created = false;
        ASSERT_OK(mModel->makeItem(KXQtPath(), "V-kept", kExploreItemTypeVersion, version.outRef(), created));
        dynamic_cast<KXExploreVersion*>(version.get())->setOriginal("G-old");
        save(version);
        auto photo = make("/photos/with-a-lost-version.jpg", kExploreItemTypePhoto);
        auto* media = dynamic_cast<KXExplorePhoto*>(photo.get());
        KXExploreKey lost;
        ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypeVersion, QString("V-lost"), lost));
        media->addVersion(lost);
        media->addVersion(version->id());
        std::vector<KXExploreServiceChange> changes;
        EXPECT_OK(mModel->setPhotoGUID("G-old", "G-new", media, changes, nullptr));
        EXPECT_EQ(dynamic_cast<KXExploreVersion*>(version.get())->original(), "G-new");
    }

    // A start that fails for want of a store leaves the cache of the last one and no store to ask.
    {
        bool upgrade = false;
        EXPECT_EQ(mModel->start(KXQtPath(), upgrade), kKXErrDatastoreSettings);
        bool local = true;
        EXPECT_EQ(mModel->isLocal("G-new", local), kKXErrDatabase);
        EXPECT_TRUE(local);
        // Its stop has a metadata model and no store to save it to.
        EXPECT_EQ(mModel->shutdown(), kKXErrDatabase);
        ASSERT_OK(startModel());
    }

    std::vector<KXExploreKey> roots;
    ASSERT_OK(mModel->getRootCatalogedFolders(roots, nullptr, nullptr));
    ASSERT_OK(mModel->shutdown());
    EXPECT_EQ(mModel->getRootCatalogedFolders(roots, nullptr, nullptr), kKXErrNoObject);
    // A key that can't be looked up leaves the caller's type as it was.
    for (const auto& [key, code] : {std::pair {KXExploreKey(), kKXErrBadParam},
                                    std::pair {pathKey(kExploreItemTypePhoto, "/photos/a.jpg"), kKXErrNoObject}}) {
        KXQtPath path;
        ExploreItemType type = kExploreItemTypeAlbum;
        EXPECT_EQ(mModel->pathFromKey(key, path, type, nullptr), code);
        EXPECT_EQ(type, kExploreItemTypeAlbum);
    }
    KXExploreSearchParams folders;
    folders.setTypes({kExploreItemTypeFolder}, kSearchOpIs);
    KXExploreSearchNode node(folders);
    node.setSearchType(KXExploreSearchNode::kSearchTypeObjectCache);
    KXExploreResultView* view = nullptr;
    EXPECT_EQ(mModel->searchAdvanced(&node, KXExploreSortParams(), nullptr, view, nullptr, nullptr), kKXErrNoObject);
    EXPECT_EQ(view, nullptr);
    // A node without criteria of its own names no parent whose metadata a search would need.
    KXExploreSearchNode bare;
    bare.setLeftParams(static_cast<KXExploreSearchParams*>(nullptr));
    EXPECT_TRUE(mModel->requiredMetadataPresent(&bare, nullptr));
    // A list of keys is read key by key from the cache that is gone, and so is refused, not read through nothing.
    std::vector<KXExploreBaseItem*> items;
    EXPECT_EQ(mModel->readCopy(std::vector<KXExploreKey> {pathKey(kExploreItemTypePhoto, "/photos/a.jpg")}, 0, items,
                               nullptr),
              kKXErrNoObject);
    EXPECT_TRUE(items.empty());
    // Nor is there a store left to pause or resume.
    EXPECT_EQ(mModel->pauseDB(), kKXErrDatabase);
    EXPECT_EQ(mModel->resumeDB(), kKXErrDatabase);
    // Nor a batch, even through a session's own store: with no cache left to make its items the live ones, nothing
    // is written and the items stay as they were.
    {
        QTemporaryDir folder;
        auto store = KXMakeShared<KXExploreLevelDB>();
        int version = 0;
        bool upgrade = false;
        ASSERT_OK(store->open(KXQtPath(folder.filePath("Core"), true), version, upgrade));
        store->AddRef();
        Session session(store.get());
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setPath(KXQtPath("/photos/batch.jpg"));
        photo->setGuid("G-batch");
        photo->setChanged(true);
        EXPECT_EQ(mModel->update(QList<KXExploreBaseItem*> {photo.get()}, &session), kKXErrNoObject);
        EXPECT_TRUE(photo->id().isEmpty());
        EXPECT_TRUE(photo->isChanged());
        ItemPtr written;
        store->read(pathKey(kExploreItemTypePhoto, "/photos/batch.jpg"), false, written.outRef());
        EXPECT_FALSE(written);
        store->close();
    }
}

TEST_F(ModelTest, ItemsAreMadeOnceWrittenAndReadBack)
{
    auto photo = make("/photos/a.jpg", kExploreItemTypePhoto);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->id(), pathKey(kExploreItemTypePhoto, "/photos/a.jpg"));
    EXPECT_EQ(photo->parent(), pathKey(kExploreItemTypeFolder, "/photos"));
    EXPECT_FALSE(photo->recorded());
    EXPECT_EQ(make("/photos/a.jpg", kExploreItemTypePhoto, false).get(), photo.get());
    ItemPtr none;
    bool created = true;
    EXPECT_EQ(mModel->makeItem(KXQtPath("/albums/x"), kExploreItemTypeAlbum, none.outRef(), created),
              kKXErrNotImplemented);

    save(photo);
    EXPECT_FALSE(photo->recorded()) << "the catalog service marks the items it writes";
    EXPECT_FALSE(photo->isChanged());

    // A fresh read passes the cache by; an ordinary one gives the live object.
    ItemPtr fresh;
    EXPECT_OK(mModel->readCopy(photo->id(), kExploreReadNoCache, fresh.outRef(), nullptr));
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh.get(), photo.get());
    EXPECT_EQ(fresh->guid(), photo->guid());
    ItemPtr live;
    EXPECT_OK(mModel->readCopy(photo->id(), 0, live.outRef(), nullptr));
    EXPECT_EQ(live.get(), photo.get());
    ItemPtr byGuid;
    EXPECT_OK(mModel->readCopy(photo->guid(), 0, byGuid.outRef(), nullptr));
    EXPECT_EQ(byGuid.get(), photo.get());
    KXExplorePhoto* typed = nullptr;
    EXPECT_OK(mModel->readPhotoCopy(photo->guid(), false, typed, nullptr));
    EXPECT_EQ(typed, photo.get());
    KXSharedPtrCpp<KXExplorePhoto>::adopt(typed).reset();
    KXExploreFolder* folder = nullptr;
    EXPECT_EQ(mModel->readFolderCopy(photo->guid(), 0, folder, nullptr), kKXErrWrongItemClass);
    EXPECT_FALSE(folder);
    // A version is a photo, and read as one it is the version itself.
    ItemPtr version;
    bool made = false;
    ASSERT_OK(mModel->makeItem(KXQtPath(), "V-read", kExploreItemTypeVersion, version.outRef(), made));
    save(version);
    EXPECT_OK(mModel->readPhotoCopy("V-read", false, typed, nullptr));
    EXPECT_EQ(typed, version.get());
    KXSharedPtrCpp<KXExplorePhoto>::adopt(typed).reset();

    // A list read stops at a bad key and keeps what it read before.
    std::vector<KXExploreBaseItem*> items;
    EXPECT_EQ(mModel->readCopy({photo->id(), KXExploreKey(), photo->id()}, 0, items, nullptr), kKXErrBadParam);
    ASSERT_EQ(items.size(), 1u);
    items[0]->Release();

    // A new name remakes the key from the unchanged path: the key stays, no move is noted, and its store rewrites
    // the record in place.
    const KXExploreKey oldKey = photo->id();
    ASSERT_FALSE(photo->lastID().isValid());
    photo->setName("renamed.jpg");
    save(photo);
    EXPECT_EQ(photo->id(), oldKey);
    EXPECT_FALSE(photo->lastID().isValid());
    ItemPtr renamed;
    EXPECT_OK(mModel->readCopy(oldKey, kExploreReadNoCache, renamed.outRef(), nullptr));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->name(), "renamed.jpg");
    bool exists = false;
    EXPECT_OK(mModel->exists(oldKey, exists));
    EXPECT_TRUE(exists) << "a key remade unchanged stays known";

    // A move gives the photo the key of its new path, and the old key is no longer known.
    photo->setPath(KXQtPath("/photos/b.jpg"));
    save(photo);
    EXPECT_EQ(photo->id(), pathKey(kExploreItemTypePhoto, "/photos/b.jpg"));
    EXPECT_OK(mModel->exists(oldKey, exists));
    EXPECT_FALSE(exists);
    photo->clearLastID();
    ItemPtr gone;
    EXPECT_OK(mModel->readCopy(oldKey, kExploreReadNoCache, gone.outRef(), nullptr));
    EXPECT_FALSE(gone);
    EXPECT_OK(mModel->exists(photo->id(), exists));
    EXPECT_TRUE(exists);

    EXPECT_OK(mModel->remove(photo, nullptr));
    ItemPtr removed;
    EXPECT_OK(mModel->readCopy(photo->id(), 0, removed.outRef(), nullptr));
    EXPECT_FALSE(removed);
    EXPECT_OK(mModel->exists(photo->id(), exists));
    EXPECT_FALSE(exists);
}

// A file's key isn't made from its path, so a moved file can't be keyed again. It keeps the key that its record is
// stored under: with that key lost, the record could no longer be written over or removed through the item.
TEST_F(ModelTest, AMovedFileThatCantBeKeyedKeepsItsKeyAndCanStillBeRemoved)
{
    auto file = make("/files/notes.txt", kExploreItemTypeFile);
    ASSERT_TRUE(file);
    save(file);
    const KXExploreKey stored = file->id();
    ASSERT_TRUE(stored.isValid());

    file->setPath(KXQtPath("/files/moved.txt"));
    std::vector<KXExploreServiceChangeHint> hints;
    std::vector<KXExploreServiceChange> changes;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(mModel->update(file, hints, changes, nullptr), kKXErrFailed) << attempt;
        EXPECT_EQ(file->id(), stored) << attempt;
        EXPECT_TRUE(file->isChanged()) << attempt;
    }

    EXPECT_OK(mModel->remove(file, nullptr));
    ItemPtr left;
    EXPECT_OK(mModel->readCopy(stored, kExploreReadNoCache, left.outRef(), nullptr));
    EXPECT_FALSE(left) << "the record is removed with its item";
    bool exists = true;
    EXPECT_OK(mModel->exists(stored, exists));
    EXPECT_FALSE(exists);
}

/// A store whose writes fail while it is told to, as a full disk's do.
class RefusingStore : public KXExploreLevelDB {
public:
    bool refusing = false;

protected:
    int apply(KXExploreWriteBatch& batch, bool sync, const char* operation) override
    {
        return refusing ? kKXErrDiskFull : KXExploreLevelDB::apply(batch, sync, operation);
    }
};

// A moved photo whose write failed is keyed again from the same new path when the write is tried again: the key it
// moved from must still be the one its store removes, or the record under the old key would stay for ever.
TEST_F(ModelTest, AMoveWrittenAgainAfterAFailedWriteLeavesNoRecordUnderTheOldKey)
{
    QTemporaryDir folder;
    auto store = KXMakeShared<RefusingStore>();
    int version = 0;
    bool upgrade = false;
    ASSERT_OK(store->open(KXQtPath(folder.filePath("Core"), true), version, upgrade));
    store->AddRef();
    Session session(store.get());
    const auto write = [&](KXExploreBaseItem* item) {
        std::vector<KXExploreServiceChangeHint> hints;
        std::vector<KXExploreServiceChange> changes;
        return mModel->update(item, hints, changes, &session);
    };
    const auto stored = [&](const KXExploreKey& key) {
        ItemPtr item;
        EXPECT_OK(store->read(key, false, item.outRef()));
        return bool(item);
    };

    auto photo = make("/photos/a.jpg", kExploreItemTypePhoto);
    ASSERT_TRUE(photo);
    ASSERT_OK(write(photo.get()));
    const KXExploreKey oldKey = pathKey(kExploreItemTypePhoto, "/photos/a.jpg");
    const KXExploreKey newKey = pathKey(kExploreItemTypePhoto, "/photos/b.jpg");
    ASSERT_TRUE(stored(oldKey));

    photo->setPath(KXQtPath("/photos/b.jpg"));
    store->refusing = true;
    EXPECT_EQ(write(photo.get()), kKXErrDiskFull);
    EXPECT_TRUE(photo->isChanged());
    EXPECT_TRUE(stored(oldKey)) << "a refused write leaves the record where it was";
    EXPECT_FALSE(stored(newKey));

    store->refusing = false;
    ASSERT_OK(write(photo.get()));
    EXPECT_EQ(photo->id(), newKey);
    EXPECT_FALSE(photo->isChanged());
    EXPECT_TRUE(stored(newKey));
    EXPECT_FALSE(stored(oldKey)) << "the record under the key the photo moved from is removed";
    bool exists = true;
    EXPECT_OK(mModel->exists(oldKey, exists));
    EXPECT_FALSE(exists);
    store->close();
}

TEST_F(ModelTest, AFolderWrittenInAWriteScopeIsAnnouncedAtOnceAndStoredOnceWhenTheScopeEnds)
{
    const auto stored = [&](const ItemPtr& item) {
        ItemPtr fresh;
        EXPECT_OK(mModel->readCopy(item->id(), kExploreReadNoCache, fresh.outRef(), nullptr));
        std::vector<KXExploreKey> keys;
        if (fresh)
            EXPECT_OK(fresh->getChildren(keys));
        return fresh ? int(keys.size()) : -1;
    };
    const auto addChild = [&](const ItemPtr& folder, const QString& path) {
        static_cast<KXExploreFolder*>(folder.get())->addChild(pathKey(kExploreItemTypePhoto, path));
        std::vector<KXExploreServiceChangeHint> hints;
        std::vector<KXExploreServiceChange> changes;
        EXPECT_OK(mModel->update(folder.get(), hints, changes, nullptr));
        EXPECT_EQ(hints.size(), 1u);
        EXPECT_FALSE(folder->isChanged());
    };
    const ItemPtr folder = make("/photos", kExploreItemTypeFolder);
    const ItemPtr gone = make("/gone", kExploreItemTypeFolder);
    {
        // A folder's first record is stored at once, in a scope or not.
        const KXExploreModel::FolderWriteScope scope(mModel.get());
        save(folder);
        EXPECT_EQ(stored(folder), 0);
    }
    save(gone);
    folder->setRecorded(true);
    gone->setRecorded(true);
    {
        const KXExploreModel::FolderWriteScope scope(mModel.get());
        addChild(folder, "/photos/a.jpg");
        {
            const KXExploreModel::FolderWriteScope joined(mModel.get());
            addChild(folder, "/photos/b.jpg");
            addChild(gone, "/gone/c.jpg");
        }
        EXPECT_EQ(stored(folder), 0);
        ItemPtr live;
        EXPECT_OK(mModel->readCopy(folder->id(), 0, live.outRef(), nullptr));
        EXPECT_EQ(live.get(), folder.get());
        // A folder removed before the scope ends stays removed.
        EXPECT_OK(mModel->remove(gone.get(), nullptr));
    }
    EXPECT_EQ(stored(folder), 2);
    EXPECT_EQ(stored(gone), -1);
    // A new name keeps the folder's key, so its record still waits for the scope's end.
    {
        const KXExploreModel::FolderWriteScope scope(mModel.get());
        folder->setName("pictures");
        save(folder);
        addChild(folder, "/photos/c.jpg");
        EXPECT_FALSE(folder->lastID().isValid());
        EXPECT_EQ(stored(folder), 2);
    }
    EXPECT_EQ(stored(folder), 3);
    // Outside a scope the record is stored with the write.
    addChild(folder, "/photos/d.jpg");
    EXPECT_EQ(stored(folder), 4);
    // A record that the store can't take when the scope ends leaves the folder changed for its next write.
    {
        KXExploreModel::FolderWriteScope scope(mModel.get());
        addChild(folder, "/photos/e.jpg");
        ASSERT_OK(mModel->pauseDB());
        // The refusal is reported, as that of the write would be.
        EXPECT_NE(scope.finish(), kKXNoError);
    }
    ASSERT_OK(mModel->resumeDB());
    EXPECT_EQ(stored(folder), 4);
    EXPECT_TRUE(folder->isChanged());
    save(folder);
    EXPECT_EQ(stored(folder), 5);
}

TEST_F(ModelTest, VersionsAreMadeFromTheirGuid)
{
    ItemPtr version;
    bool created = false;
    EXPECT_OK(mModel->makeItem(KXQtPath(), "V-1", kExploreItemTypeVersion, version.outRef(), created));
    ASSERT_TRUE(created && version);
    EXPECT_TRUE(dynamic_cast<KXExploreVersion*>(version.get()));
    EXPECT_TRUE(version->recorded());
    EXPECT_TRUE(version->path().isEmpty());
    EXPECT_EQ(version->guid(), "V-1");
}

TEST_F(ModelTest, PhotosBringTheirMetadataUnlessTheirFolderIsIgnored)
{
    KXExploreParams::globalInstance()->addParamList(KXExploreParams::kIgnoreMetadataPaths,
                                                    QList<KXQtPath> {KXQtPath("/ignored", true)});
    for (const QString& path : {"/ignored/a.jpg", "/photos/b.jpg"}) {
        auto photo = make(path, kExploreItemTypePhoto);
        auto* media = dynamic_cast<KXExplorePhoto*>(photo.get());
        auto record = KXMakeShared<KXExploreMetadataProperties>();
        record->setModel(path.startsWith("/ignored") ? "Hidden" : "Seen");
        media->setMetadata(record);
        save(photo);
    }
    KXExploreParams::globalInstance()->removeParam(KXExploreParams::kIgnoreMetadataPaths);
    EXPECT_EQ(mModel->metadataModel()->cameras(), KXExploreTextSet::Texts {"Seen"});

    // The sets outlive the model.
    EXPECT_OK(mModel->shutdown());
    ASSERT_OK(startModel());
    EXPECT_EQ(mModel->metadataModel()->cameras(), KXExploreTextSet::Texts {"Seen"});
}

TEST_F(ModelTest, LoadingFillsTheCacheOnce)
{
    for (int index = 0; index < 10; ++index)
        save(make(QString("/photos/%1.jpg").arg(index), kExploreItemTypePhoto).get());
    for (int index = 0; index < 3; ++index) {
        ItemPtr version;
        bool created = false;
        ASSERT_OK(mModel->makeItem(KXQtPath(), QString("V-%1").arg(index), kExploreItemTypeVersion, version.outRef(),
                                   created));
        version->setChanged(true);
        save(version);
    }
    EXPECT_OK(mModel->shutdown());
    ASSERT_OK(startModel());
    EXPECT_FALSE(mModel->newDatabase());
    int count = 0;
    EXPECT_OK(mModel->loadPhotos(nullptr, count));
    EXPECT_EQ(count, 13);
    EXPECT_EQ(mModel->cache()->count(), 13);
    EXPECT_OK(mModel->loadPhotos(nullptr, count));
    EXPECT_EQ(count, 0);
    EXPECT_OK(mModel->clear());
    EXPECT_FALSE(mModel->loaded());
    EXPECT_OK(mModel->loadPhotos(nullptr, count));
    EXPECT_EQ(count, 13);

    // A model made without tools has no registry for what it reads, and the database refuses its searches.
    EXPECT_OK(mModel->shutdown());
    mModel = KXMakeShared<KXExploreModel>(nullptr);
    bool upgrade = true;
    ASSERT_OK(mModel->start(mLocation, upgrade));
    count = -1;
    EXPECT_EQ(mModel->loadPhotos(nullptr, count), kKXErrBadParam);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(mModel->cache()->count(), 0);
    KXExplorePhoto* photo = nullptr;
    EXPECT_EQ(mModel->readPhotoCopy(QStringLiteral("G-absent"), false, photo, nullptr), kKXErrBadParam);
    EXPECT_EQ(photo, nullptr);
}

TEST_F(ModelTest, DuplicateFoldersAreMergedAndOneAlwaysStays)
{
    // Two records for one folder: one under the key of its path, one under a stale key with the root mark.
    auto kept = KXMakeShared<KXExploreFolder>();
    kept->setID(pathKey(kExploreItemTypeFolder, "/photos"));
    kept->setPath(KXQtPath("/photos", true));
    kept->setGuid("F-1");
    kept->setCatalog(true);
    writeRecord(kept);
    auto stale = KXMakeShared<KXExploreFolder>();
    stale->setID(KXExploreKey(std::string("FOLDstale"), KXExploreKey::kOriginExploreService));
    stale->setPath(KXQtPath("/photos", true));
    stale->setGuid("F-2");
    stale->setCatalog(true);
    stale->setCatalogRoot(true);
    writeRecord(stale);
    // Two records for another folder, neither under the key of its path.
    for (const char* key : {"FOLDold1", "FOLDold2"}) {
        auto folder = KXMakeShared<KXExploreFolder>();
        folder->setID(KXExploreKey(std::string(key), KXExploreKey::kOriginExploreService));
        folder->setPath(KXQtPath("/other", true));
        folder->setGuid(QString("G-") + key);
        writeRecord(folder);
    }
    int count = 0;
    EXPECT_OK(mModel->loadFolders(nullptr, count));
    EXPECT_EQ(count, 4);

    ItemPtr item;
    EXPECT_OK(mModel->readCopy(stale->id(), kExploreReadNoCache, item.outRef(), nullptr));
    EXPECT_FALSE(item);
    EXPECT_OK(mModel->readCopy(kept->id(), kExploreReadNoCache, item.outRef(), nullptr));
    ASSERT_TRUE(item);
    EXPECT_TRUE(dynamic_cast<KXExploreFolder*>(item.get())->catalogRoot());
    int others = 0;
    for (const char* key : {"FOLDold1", "FOLDold2"}) {
        EXPECT_OK(mModel->readCopy(KXExploreKey(std::string(key), KXExploreKey::kOriginExploreService),
                                   kExploreReadNoCache, item.outRef(), nullptr));
        others += item ? 1 : 0;
    }
    EXPECT_EQ(others, 1);
    EXPECT_OK(mModel->loadFolders(nullptr, count));
    EXPECT_EQ(count, 0);
}

// A stale duplicate that shares both the guid and the path of the folder it duplicates is removed once: the path
// pass doesn't take it up again, so the root pass doesn't write it back as a second root.
TEST_F(ModelTest, AStaleDuplicateOfGuidAndPathStaysRemovedAndMakesNoSecondRoot)
{
    for (const bool underPath : {true, false}) {
        auto folder = KXMakeShared<KXExploreFolder>();
        folder->setID(underPath ? pathKey(kExploreItemTypeFolder, "/photos")
                                : KXExploreKey(std::string("FOLDstale"), KXExploreKey::kOriginExploreService));
        folder->setPath(KXQtPath("/photos", true));
        folder->setGuid("F-1");
        folder->setCatalog(true);
        folder->setParent(KXExploreKey(std::string("FOLDgone"), KXExploreKey::kOriginExploreService));
        writeRecord(folder);
    }
    int count = 0;
    EXPECT_OK(mModel->loadFolders(nullptr, count));
    ItemPtr item;
    EXPECT_OK(mModel->readCopy(KXExploreKey(std::string("FOLDstale"), KXExploreKey::kOriginExploreService),
                               kExploreReadNoCache, item.outRef(), nullptr));
    EXPECT_FALSE(item) << "the stale record was written back";
    std::vector<KXExploreKey> roots;
    EXPECT_OK(mModel->getRootCatalogedFolders(roots, nullptr, nullptr));
    EXPECT_EQ(roots.size(), 1u);
}

TEST_F(ModelTest, TheTopmostCatalogFolderBecomesTheRootEvenWhenParentsLoop)
{
    const auto folder = [this](const std::string& key, const std::string& parent, bool catalog) {
        auto made = KXMakeShared<KXExploreFolder>();
        made->setID(KXExploreKey(key, KXExploreKey::kOriginExploreService));
        made->setPath(KXQtPath(QString::fromStdString("/" + key), true));
        made->setVirtual(true);
        made->setGuid(QString::fromStdString("G" + key));
        if (!parent.empty())
            made->setParent(KXExploreKey(parent, KXExploreKey::kOriginExploreService));
        made->setCatalog(catalog);
        writeRecord(made);
    };
    folder("FOLDtop", "", false);
    folder("FOLDa", "FOLDtop", true);
    folder("FOLDb", "FOLDa", true);
    folder("FOLDc", "FOLDb", true);
    folder("FOLDx", "FOLDy", true); // Each is the other's parent.
    folder("FOLDy", "FOLDx", true);
    int count = 0;
    EXPECT_OK(mModel->loadFolders(nullptr, count));
    std::vector<KXExploreKey> roots;
    EXPECT_OK(mModel->getRootCatalogedFolders(roots, nullptr, nullptr));
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].value(), "FOLDa");
    std::vector<KXExploreKey> all;
    EXPECT_OK(mModel->getAllCatalogFolders(all, nullptr, nullptr));
    EXPECT_EQ(all.size(), 5u);
}

TEST_F(ModelTest, PhotosWithoutMetadataAreCountedByFolder)
{
    auto folder = make("/photos", kExploreItemTypeFolder);
    auto* photos = dynamic_cast<KXExploreFolder*>(folder.get());
    for (int index = 0; index < 3; ++index) {
        auto photo = make(QString("/photos/%1.jpg").arg(index), kExploreItemTypePhoto);
        if (index > 0)
            dynamic_cast<KXExplorePhoto*>(photo.get())->setMetadata(KXMakeShared<KXExploreMetadataProperties>().get());
        photos->addChild(photo->id());
    }
    int count = -1;
    EXPECT_OK(mModel->countMissingMetadataByParent(folder->id(), count));
    EXPECT_EQ(count, 1);
    EXPECT_OK(mModel->countMissingMetadataByParent(pathKey(kExploreItemTypeFolder, "/nothing"), count));
    EXPECT_EQ(count, 0);
}

// A search can be answered from the catalog's metadata unless a parent that one of its sets of criteria names has a
// photo directly below it without a metadata record; only photos count, and a parent that names no item has none.
TEST_F(ModelTest, RequiredMetadataIsPresentUnlessASearchedParentHasAPhotoWithoutIt)
{
    const auto folderOf = [this](const QString& path, int withMetadata, int without) {
        auto folder = make(path, kExploreItemTypeFolder);
        auto* children = dynamic_cast<KXExploreFolder*>(folder.get());
        for (int index = 0; index < withMetadata + without; ++index) {
            auto photo = make(QString("%1/%2.jpg").arg(path).arg(index), kExploreItemTypePhoto);
            if (index < withMetadata)
                dynamic_cast<KXExplorePhoto*>(photo.get())
                    ->setMetadata(KXMakeShared<KXExploreMetadataProperties>().get());
            children->addChild(photo->id());
        }
        return folder;
    };
    const KXExploreKey complete = folderOf("/complete", 2, 0)->id();
    const KXExploreKey lacking = folderOf("/lacking", 9, 1)->id();
    // Its one child is a folder whose photo lacks metadata: not directly below, so not counted.
    const auto above = folderOf("/above", 0, 0);
    dynamic_cast<KXExploreFolder*>(above.get())->addChild(folderOf("/above/below", 0, 1)->id());
    const KXExploreKey nothing = pathKey(kExploreItemTypeFolder, "/nothing");

    struct Case {
        const char* what;
        std::vector<std::vector<KXExploreKey>> sets;
        bool present;
        bool groupRawPlusJpg = false;
    };
    const Case cases[] = {
        {"no parents", {{}}, true},
        {"an invalid parent", {{KXExploreKey()}}, true},
        {"a parent whose photos all have it", {{complete}}, true},
        {"a parent with one photo of ten without it", {{lacking}}, false},
        {"a parent with only a folder below it", {{above->id()}}, true},
        {"a parent that names no item", {{nothing}}, true},
        {"two parents, the first lacking", {{lacking, complete}}, false},
        {"two parents, the second lacking", {{complete, lacking}}, false},
        {"a chained set lacking", {{complete}, {lacking}}, false},
        {"chained sets that all have it", {{complete}, {nothing, above->id()}}, true},
        {"RAW and JPEG grouped over a complete parent", {{complete}}, true, true},
        {"RAW and JPEG grouped over a lacking parent", {{lacking}}, false, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        KXSharedPtrCpp<KXExploreSearchNode> first;
        KXExploreSearchNode* last = nullptr;
        for (const auto& parents : test.sets) {
            KXExploreSearchParams params;
            params.setParents(parents);
            params.setGroupRawPlusJpg(test.groupRawPlusJpg);
            auto node = KXMakeShared<KXExploreSearchNode>(params);
            if (test.sets.size() == 1)
                EXPECT_EQ(mModel->requiredMetadataPresent(params, nullptr), test.present) << "one set alone";
            if (!first) {
                first = node;
            } else {
                last->setOperation(KXExploreSearchNode::kSearchOperationAnd);
                last->setRightNode(node.get());
            }
            last = node.get();
        }
        EXPECT_EQ(mModel->requiredMetadataPresent(first.get(), nullptr), test.present);
    }
}

TEST_F(ModelTest, AFailedSaveAtShutdownIsReported)
{
    ASSERT_OK(mModel->metadataModel()->addMasterKeyword("kept", false));
    IExploreDatabase* database = nullptr;
    ASSERT_OK(mModel->makeConnection(database));
    database->close();
    database->Release();
    EXPECT_NE(mModel->shutdown(), 0);
}

// A catalog that can only be read keeps what it was opened with: its stop writes nothing and fails nothing.
TEST_F(ModelTest, AStoreThatCanOnlyBeReadShutsDownCleanlyWithoutSaving)
{
    ASSERT_OK(mModel->metadataModel()->addMasterKeyword("unsaved", false));
    IExploreDatabase* database = nullptr;
    ASSERT_OK(mModel->makeConnection(database));
    const KXSharedPtrCpp<IExploreDatabase> held = KXSharedPtrCpp<IExploreDatabase>::adopt(database);
    auto* store = dynamic_cast<KXExploreLevelDB*>(database);
    ASSERT_TRUE(store);
    store->setReadOnly(true);
    EXPECT_OK(mModel->shutdown());
    ASSERT_OK(startModel());
    EXPECT_FALSE(mModel->metadataModel()->keywords().contains("unsaved"));
}

} // namespace

namespace {

QStringList viewNames(KXExploreResultView* view)
{
    QStringList names;
    for (int index = 0; view && index < view->count(); ++index) {
        KXExploreBaseItem* item = nullptr;
        view->itemAtCopy(index, item);
        if (item) {
            names << item->name();
            item->Release();
        }
    }
    names.sort();
    return names;
}

} // namespace

TEST_F(ModelTest, FolderSearchesWalkChildrenOnceAndSkipWhatIsMissing)
{
    auto top = make("/walk", kExploreItemTypeFolder);
    auto inner = make("/walk/inner", kExploreItemTypeFolder);
    auto* topFolder = dynamic_cast<KXExploreFolder*>(top.get());
    auto* innerFolder = dynamic_cast<KXExploreFolder*>(inner.get());
    auto a = make("/walk/a.jpg", kExploreItemTypePhoto);
    auto b = make("/walk/inner/b.jpg", kExploreItemTypePhoto);
    topFolder->addChild(a->id());
    topFolder->addChild(inner->id());
    innerFolder->addChild(b->id());
    innerFolder->addChild(top->id()); // A loop back to the top.
    innerFolder->addChild(pathKey(kExploreItemTypePhoto, "/walk/gone.jpg"));

    struct Case {
        bool recursive;
        QStringList expected;
    };
    for (const Case& test : {Case {false, {"a.jpg"}}, Case {true, {"a.jpg", "b.jpg"}}}) {
        KXExploreSearchParams params;
        params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
        KXExploreSearchNode node(params);
        node.setParent(top->id());
        node.setRecursive(test.recursive);
        KXExploreResultView* view = nullptr;
        ASSERT_OK(mModel->searchAdvanced(&node, KXExploreSortParams(), nullptr, view, nullptr, nullptr));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(viewNames(view), test.expected) << test.recursive;
        EXPECT_TRUE(node.parents().isEmpty());
        view->Release();
    }
}

TEST_F(ModelTest, AGroupedFolderSearchPairsARawWithItsJpegTwin)
{
    auto top = make("/pair", kExploreItemTypeFolder);
    auto* folder = dynamic_cast<KXExploreFolder*>(top.get());
    auto raw = make("/pair/IMG_1.CR2", kExploreItemTypePhoto);
    auto jpeg = make("/pair/IMG_1.JPG", kExploreItemTypePhoto);
    auto single = make("/pair/IMG_2.JPG", kExploreItemTypePhoto);
    // Grouping reads the photos' metadata records: the twins were shot at one moment.
    const QDateTime shot = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (auto* item : {raw.get(), jpeg.get(), single.get()}) {
        auto metadata = KXAdopt(new KXExploreMetadataProperties);
        metadata->setCaptureDate(shot);
        dynamic_cast<KXExplorePhoto*>(item)->setMetadata(metadata.get());
        save(item);
        folder->addChild(item->id());
    }
    dynamic_cast<KXExplorePhoto*>(raw.get())->setPhotoType(KXExplorePhoto::kPhotoTypeRaw);
    save(raw.get());

    for (const bool group : {false, true}) {
        KXExploreSearchParams params;
        params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
        KXExploreSearchNode node(params);
        node.setParent(top->id());
        node.setGroupRawPlusJpg(group);
        KXExploreResultView* view = nullptr;
        ASSERT_OK(mModel->searchAdvanced(&node, KXExploreSortParams(), nullptr, view, nullptr, nullptr));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->photoIsGroupedJpg(jpeg->id()), group);
        EXPECT_FALSE(view->photoIsGroupedJpg(single->id()));
        EXPECT_EQ(view->groupedJpgKeyForRawKey(raw->id()) == jpeg->id(), group);
        EXPECT_EQ(view->count(), group ? 2 : 3) << "a grouped JPEG twin leaves the view";
        view->Release();
    }
}

TEST_F(ModelTest, DatabaseSearchesNeedASessionAndBadTreesAreRefused)
{
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    KXExploreSearchNode node(params);
    KXExploreResultView* view = nullptr;
    EXPECT_EQ(mModel->searchAdvanced(&node, KXExploreSortParams(), nullptr, view, nullptr, nullptr), kKXErrNoObject);
    EXPECT_EQ(view, nullptr);

    // An album-only search goes to the object cache, which needs the tools.
    KXExploreSearchParams albums;
    albums.setTypes({kExploreItemTypeAlbum}, kSearchOpIs);
    KXExploreSearchNode albumNode(albums);
    EXPECT_EQ(mModel->searchAdvanced(&albumNode, KXExploreSortParams(), nullptr, view, nullptr, nullptr),
              kKXErrBadParam);
}

TEST_F(ModelTest, CatalogSearchesWalkTheCatalogedFoldersAndFindNothingWithoutThem)
{
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    params.setCatalog(true);
    KXExploreSearchNode node(params);
    KXExploreResultView* view = nullptr;
    ASSERT_OK(mModel->searchAdvanced(&node, KXExploreSortParams(), nullptr, view, nullptr, nullptr));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->count(), 0);
    view->Release();

    auto folder = make("/cat", kExploreItemTypeFolder);
    auto* catalogFolder = dynamic_cast<KXExploreFolder*>(folder.get());
    catalogFolder->setCatalog(true);
    save(folder.get());
    auto photo = make("/cat/p.jpg", kExploreItemTypePhoto);
    catalogFolder->addChild(photo->id());
    ASSERT_OK(mModel->searchAdvanced(&node, KXExploreSortParams(), nullptr, view, nullptr, nullptr));
    EXPECT_EQ(viewNames(view), QStringList {"p.jpg"});
    view->Release();
}

TEST_F(ModelTest, ASmartAlbumInARecursiveSearchAddsItsCatalogMatchesAndKeepsItsTree)
{
    auto catalogFolder = make("/cat", kExploreItemTypeFolder);
    auto* cataloged = dynamic_cast<KXExploreFolder*>(catalogFolder.get());
    cataloged->setCatalog(true);
    save(catalogFolder.get());
    auto photo = make("/cat/p.jpg", kExploreItemTypePhoto);
    cataloged->addChild(photo->id());

    KXExploreSearchParams criteria;
    criteria.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    criteria.setCatalog(true);
    const auto tree = KXMakeShared<KXExploreSearchNode>(criteria);
    const KXExploreKey ownParent = pathKey(kExploreItemTypeFolder, "/elsewhere");
    tree->setParent(ownParent);
    auto smart = KXMakeShared<KXExploreSmartAlbum2>();
    smart->setID(
        KXExploreKey(std::string(KXExploreKeyFactory::kSmartAlbumPrefix) + "001", KXExploreKey::kOriginExploreService));
    smart->setName("Catalog photos");
    smart->setGuid("smart-1");
    smart->setSearchNode(tree);
    save(smart.get());

    auto walk = make("/walk", kExploreItemTypeFolder);
    dynamic_cast<KXExploreFolder*>(walk.get())->addChild(smart->id());
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    KXExploreSearchNode node(params);
    node.setParent(walk->id());
    node.setRecursive(true);
    KXExploreResultView* view = nullptr;
    ASSERT_OK(mModel->searchAdvanced(&node, KXExploreSortParams(), nullptr, view, nullptr, nullptr));
    EXPECT_EQ(viewNames(view), QStringList {"p.jpg"});
    view->Release();
    // The album's tree is shared with whoever shows the album: the search leaves it alone.
    EXPECT_EQ(tree->parents(), QSet<KXExploreKey> {ownParent});
}

namespace {

/// Tools that make the model's live objects of what the database finds.
class ModelTools : public IKXExploreToolsForFilter {
public:
    explicit ModelTools(KXExploreModel* model)
        : mModel(model)
    {
    }
    bool isVolumeOnline(const KXQtPath&) override { return true; }
    int registerItem(KXExploreBaseItem*& item, bool& registered) override
    {
        return mModel->registerItem(item, registered, true);
    }
    void makePath(const KXExploreKey&, KXQtPath&) override {}
    bool isLocal(const QString&) override { return true; }
    int keyForGuid(const QString&, KXExploreKey&) override { return kKXErrNotFound; }
    int getNDESettings(const QString&, int&) override { return kKXErrNotImplemented; }
    KXExploreObjectCache* getCache() override { return mModel->cache(); }

private:
    KXExploreModel* mModel;
};

} // namespace

TEST_F(ModelTest, SearchesBoundToNothingAskTheDatabase)
{
    for (const char* name : {"/db/a.jpg", "/db/b.jpg"})
        save(make(name, kExploreItemTypePhoto).get());
    IExploreDatabase* database = nullptr;
    ASSERT_OK(mModel->makeConnection(database));
    auto session = KXSharedPtrCpp<Session>::adopt(new Session(database));
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    KXExploreSearchNode node(params);
    KXExploreResultView* view = nullptr;
    auto tools = KXMakeShared<ModelTools>(mModel.get());
    ASSERT_OK(mModel->searchAdvanced(&node, KXExploreSortParams(), tools.get(), view, nullptr, session.get()));
    EXPECT_EQ(viewNames(view), (QStringList {"a.jpg", "b.jpg"}));
    view->Release();
}

TEST_F(ModelTest, AGuidThatTheIndexLacksIsFoundAmongItsKindsRecords)
{
    save(make("/photos/a.jpg", kExploreItemTypePhoto).get());
    {
        ItemPtr version;
        bool made = false;
        ASSERT_OK(mModel->makeItem(KXQtPath(), "V-stored", kExploreItemTypeVersion, version.outRef(), made));
        save(version);
    }
    auto unindexed = KXMakeShared<KXExplorePhoto>();
    unindexed->setID(pathKey(kExploreItemTypePhoto, "/photos/b.jpg"));
    unindexed->setName("b.jpg");
    unindexed->setGuid("unindexed-1");
    IExploreDatabase* database = nullptr;
    ASSERT_OK(mModel->makeConnection(database));
    database->setGuidIndex(false);
    EXPECT_OK(database->update(unindexed));
    database->Release();
    ASSERT_OK(mModel->shutdown());

    auto tools = KXMakeShared<UnlockedModelTools>();
    mModel = KXMakeShared<KXExploreModel>(tools.get());
    tools->model = mModel.get();
    bool upgrade = true;
    ASSERT_OK(mModel->start(mLocation, upgrade));

    // Only the records of the kind asked for are looked at, and a guid of nothing finds nothing.
    KXExploreFolder* folder = nullptr;
    EXPECT_OK(mModel->readFolderCopy("unindexed-1", false, folder, nullptr));
    EXPECT_FALSE(folder);
    KXExplorePhoto* photo = nullptr;
    EXPECT_OK(mModel->readPhotoCopy("nobody", false, photo, nullptr));
    EXPECT_FALSE(photo);

    ASSERT_OK(mModel->readPhotoCopy("unindexed-1", false, photo, nullptr));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->name(), "b.jpg");
    KXSharedPtrCpp<KXExplorePhoto>::adopt(photo).reset();

    // A version is a photo: one that the reopened catalog hasn't loaded yet is found by its guid as one, as it is
    // once cached, so that its guid can be changed.
    ASSERT_OK(mModel->readPhotoCopy("V-stored", false, photo, nullptr));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->type(), kExploreItemTypeVersion);
    EXPECT_TRUE(dynamic_cast<KXExploreVersion*>(photo));
    KXSharedPtrCpp<KXExplorePhoto>::adopt(photo).reset();
}

namespace {

/// Cloud sync that holds one folder and counts the folder reads that reach it.
class FolderCloud final : public CloudConnectStub {
public:
    bool isEnabled() override { return true; }
    int readFolderCopy(const QString& guid, int, KXExploreFolder*& found) override
    {
        ++folderReads;
        found = guid == folder->guid() ? KXRetain(folder.get()).detach() : nullptr;
        return kKXNoError;
    }

    KXSharedPtrCpp<KXExploreFolder> folder = KXMakeShared<KXExploreFolder>();
    int folderReads = 0;
};

} // namespace

TEST_F(ModelTest, AStoredItemOfAnotherKindIsNotTheOneAskedForAndCloudSyncIsAsked)
{
    const ItemPtr photo = make("/photos/a.jpg", kExploreItemTypePhoto);
    save(photo.get());
    const QString guid = photo->guid();
    ASSERT_OK(mModel->shutdown());
    auto tools = KXMakeShared<UnlockedModelTools>();
    mModel = KXMakeShared<KXExploreModel>(tools.get());
    tools->model = mModel.get();
    bool upgrade = true;
    ASSERT_OK(mModel->start(mLocation, upgrade));

    // Nothing is cached: the store's guid index names the photo's record, which is no folder.
    KXExploreFolder* folder = nullptr;
    EXPECT_OK(mModel->readFolderCopy(guid, 0, folder, nullptr));
    EXPECT_FALSE(folder);

    // Cloud sync then has its say, and its folder of that guid is the answer.
    const auto cloud = KXMakeShared<FolderCloud>();
    cloud->folder->setGuid(guid);
    mModel->setCloudConnect(cloud.get());
    EXPECT_OK(mModel->readFolderCopy(guid, 0, folder, nullptr));
    EXPECT_EQ(folder, cloud->folder.get());
    EXPECT_EQ(cloud->folderReads, 1);
    KXSharedPtrCpp<KXExploreFolder>::adopt(folder).reset();
    mModel->setCloudConnect(nullptr);

    // The photo itself is still found through the index.
    KXExplorePhoto* read = nullptr;
    ASSERT_OK(mModel->readPhotoCopy(guid, false, read, nullptr));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->guid(), guid);
    KXSharedPtrCpp<KXExplorePhoto>::adopt(read).reset();
}

namespace {

/// The model's registry, counting what the loaders hand it; it can fail every registration with a code of its choice.
class CountingTools final : public UnlockedModelTools {
public:
    int registerItem(KXExploreBaseItem*& item, bool& registered) override
    {
        registered = false;
        ++registrations;
        return failWith != kKXNoError ? failWith : UnlockedModelTools::registerItem(item, registered);
    }

    int registrations = 0;
    int failWith = kKXNoError;
};

} // namespace

TEST_F(ModelTest, LoadersSearchThroughTheToolsAndKeepTheObjectsThatTheRegistryHolds)
{
    for (int index = 0; index < 3; ++index)
        save(make(QString("/photos/%1.jpg").arg(index), kExploreItemTypePhoto).get());
    ItemPtr version;
    bool created = false;
    ASSERT_OK(mModel->makeItem(KXQtPath(), QString("V-1"), kExploreItemTypeVersion, version.outRef(), created));
    version->setChanged(true);
    save(version);
    save(make("/videos/a.mov", kExploreItemTypeVideo).get());
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setID(KXExploreKey(std::string("ALBU001"), KXExploreKey::kOriginExploreService));
    album->setName("Holidays");
    album->setGuid("album-1");
    writeRecord(album.get());
    ASSERT_OK(mModel->shutdown());

    auto tools = KXMakeShared<CountingTools>();
    mModel = KXMakeShared<KXExploreModel>(tools.get());
    tools->model = mModel.get();
    bool upgrade = true;
    ASSERT_OK(mModel->start(mLocation, upgrade));

    // An object that the cache holds before the load stays the live one for its key.
    ItemPtr stored;
    ASSERT_OK(mModel->readCopy(pathKey(kExploreItemTypePhoto, "/photos/1.jpg"), kExploreReadNoCache, stored.outRef(),
                               nullptr));
    ASSERT_TRUE(stored);
    stored->setRecorded(false);
    mModel->cache()->update(stored.get());

    int count = -1;
    ASSERT_OK(mModel->loadPhotos(nullptr, count));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(tools->registrations, 4);
    ItemPtr live;
    EXPECT_TRUE(mModel->cache()->readCopy(stored->id(), live.outRef()));
    EXPECT_EQ(live.get(), stored.get());
    EXPECT_TRUE(stored->recorded());
    live.reset();
    EXPECT_TRUE(mModel->cache()->readCopy(version->id(), live.outRef()));
    EXPECT_TRUE(live && live->recorded());

    // A registry that fails ends the load with its code; nothing is counted and the next call loads again.
    for (const int code : {kKXErrCancelled, kKXErrNotImplemented}) {
        tools->failWith = code;
        count = -1;
        EXPECT_EQ(mModel->loadVideos(nullptr, count), code);
        EXPECT_EQ(count, 0);
    }
    tools->failWith = kKXNoError;
    ASSERT_OK(mModel->loadVideos(nullptr, count));
    EXPECT_EQ(count, 1);

    // Albums load through the tools that the caller hands in, and only with some.
    EXPECT_EQ(mModel->loadAlbums(nullptr, nullptr, count), kKXErrBadParam);
    EXPECT_EQ(count, 0);
    const int before = tools->registrations;
    ASSERT_OK(mModel->loadAlbums(tools.get(), nullptr, count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(tools->registrations, before + 1);
    live.reset();
    ASSERT_TRUE(mModel->cache()->readCopy(album->id(), live.outRef()));
    EXPECT_EQ(live->name(), "Holidays");
}

TEST_F(ModelTest, ADamagedRecordAtTheEndOfAKindIsLeftOutAndTheRestLoads)
{
    for (int index = 0; index < 3; ++index)
        save(make(QString("/photos/%1.jpg").arg(index), kExploreItemTypePhoto).get());
    // Every photo's key sorts before this one, so the search decodes it last: a record cut short, and an empty one.
    for (const std::string& damaged : {std::string("PICT"), std::string()}) {
        SCOPED_TRACE(damaged.size());
        {
            IExploreDatabase* connection = nullptr;
            ASSERT_OK(mModel->makeConnection(connection));
            const auto database = KXSharedPtrCpp<IExploreDatabase>::adopt(connection);
            auto* store = dynamic_cast<KXExploreLevelDB*>(database.get());
            ASSERT_TRUE(store && store->implementation());
            ASSERT_TRUE(store->implementation()->Put(leveldb::WriteOptions(), "PICT\xff", damaged).ok());
        }
        ASSERT_OK(mModel->shutdown());
        ASSERT_OK(startModel());
        int count = -1;
        EXPECT_OK(mModel->loadPhotos(nullptr, count));
        EXPECT_EQ(count, 3);
        EXPECT_EQ(mModel->cache()->count(), 3);
        // The photos count as loaded.
        EXPECT_OK(mModel->loadPhotos(nullptr, count));
        EXPECT_EQ(count, 0);
    }
}
