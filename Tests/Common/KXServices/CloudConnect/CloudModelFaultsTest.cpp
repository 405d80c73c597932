/*
 * Exercises the sync model against a store that refuses chosen writes or scans, a disk that takes
 * no writes, malformed records, and a store closed and reopened under load. The fixture puts a
 * fault-injecting store into a new model before opening it on a temporary folder; a test then
 * names the keys that should fail and checks both the returned code and what was kept. Opening
 * again replaces store, model and cache but not the folder, so whatever is found afterwards came
 * from disk. Loads go through tools that pass each item on to the model and count it. The tests at
 * the store level use a plain model instead, on a real folder or a small mounted disk.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectAsset.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/System/KXSystemErrors.h"
#include "Tests/Common/KXServices/CloudConnect/CloudModelTestAccess.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace {

/// The sync store, failing with a given code for the records and item kinds that a test names: a disk that refuses
/// some writes and not others.
class FaultyStore final : public KXExploreLevelDB {
public:
    /// Keyed by a record's key, an item's GUID or "scan <type>".
    std::map<QString, int> faults;

    // Looks the fault up by the item's GUID and returns it before the base class runs, so a
    // refused item leaves nothing in the store.
    int update(KXExploreBaseItem* item) override
    {
        const int fault = faultOf(item->guid());
        return fault != kKXNoError ? fault : KXExploreLevelDB::update(item);
    }
    using KXExploreLevelDB::put;
    using KXExploreLevelDB::remove;
    // Here the fault name is the whole record key, prefix included, as in "ASSET_1_asset-refused".
    int put(const QString& key, const std::string& value) override
    {
        const int fault = faultOf(key);
        return fault != kKXNoError ? fault : KXExploreLevelDB::put(key, value);
    }
    int remove(const QString& key) override
    {
        const int fault = faultOf(key);
        return fault != kKXNoError ? fault : KXExploreLevelDB::remove(key);
    }
    // An item's key made by makeGuidKey has the GUID as its value, so one entry such as
    // "photo-before" refuses both the update and the removal of that item.
    int remove(const KXExploreKey& key) override
    {
        const int fault = faultOf(QString::fromStdString(key.value()));
        return fault != kKXNoError ? fault : KXExploreLevelDB::remove(key);
    }
    // A fault on one requested type fails the whole search before the base class reads anything,
    // so the results stay untouched. A model that scans type by type gets the earlier types and
    // fails at the named one.
    int search(const KXExploreSearchParams& params, const KXExploreSortParams& sort, __KXProgress* progress,
               IKXExploreToolsForFilter* tools, QList<KXExploreBaseItem*>& results) override
    {
        for (const int type : params.types()) {
            if (const int fault = faultOf(QString("scan %1").arg(type)); fault != kKXNoError)
                return fault;
        }
        return KXExploreLevelDB::search(params, sort, progress, tools, results);
    }

private:
    // A name without an entry gives kKXNoError, so a store with an empty map behaves like the
    // plain one. Faults can be set or cleared at any moment between calls.
    int faultOf(const QString& name) const
    {
        const auto found = faults.find(name);
        return found == faults.end() ? kKXNoError : found->second;
    }
};

/// Tools that register what a search reads with the sync model, as the facade's do, counting the registrations.
class ModelTools final : public IKXExploreToolsForFilter {
public:
    KXCloudConnectModel* model = nullptr;
    int registrations = 0;
    bool isVolumeOnline(const KXQtPath&) override { return true; }
    // Counts before the model answers, so a registration that fails is counted too. The model
    // pointer has to be set before the tools are handed to a load.
    int registerItem(KXExploreBaseItem*& item, bool& registered) override
    {
        ++registrations;
        return model->registerItem(item, registered, true);
    }
    void makePath(const KXExploreKey&, KXQtPath&) override {}
    bool isLocal(const QString&) override { return false; }
    int keyForGuid(const QString&, KXExploreKey&) override { return kKXErrNotImplemented; }
    int getNDESettings(const QString&, int&) override { return kKXErrNotImplemented; }
    KXExploreObjectCache* getCache() override { return model->cache(); }
};

class CloudModelFaults : public ::testing::Test {
protected:
    // A failed ASSERT inside open() returns only from open(); the wrapper makes SetUp stop there
    // as well.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open()); }

    // Starts over on the same folder with an empty cache and no faults. Faults therefore have to
    // be set after this call, since those set before it belong to the store that is replaced.
    void open()
    {
        // The earlier model has to let go of the folder first, because a LevelDB database can be
        // held open only once at a time.
        if (mModel)
            mModel->close();
        mStore = KXMakeShared<FaultyStore>();
        mModel = KXMakeShared<KXCloudConnectModel>();
        // The store has to be in place before open(), so that the model opens this one and the
        // faults take effect.
        KXCloudConnectModelTestAccess::placeStore(*mModel, mStore);
        bool upgrade = false;
        ASSERT_OK(mModel->open(KXQtPath(mFolder.path(), true), nullptr, false, upgrade));
    }

    /// A cloud object as the server's records make them: with its GUID key.
    template <class Item>
    KXSharedPtrCpp<Item> item(const QString& guid)
    {
        auto made = KXMakeShared<Item>();
        made->setGuid(guid);
        made->setName(guid);
        made->setCloudConnectObject(true);
        // The key is built from the item's own type, so the same helper serves photos, folders,
        // albums and versions.
        made->setID(KXCloudConnectModel::makeGuidKey(guid, made->type()));
        return made;
    }

    /// Loads the model as the facade does, through tools that register with it.
    int load(int& count, __KXProgress* progress = nullptr)
    {
        // Fresh tools for each load: the registration count then covers this load alone, and the
        // pointer follows the model that the last open() made.
        mTools = ModelTools();
        mTools.model = mModel.get();
        return mModel->load(&mTools, progress, count);
    }

    // For tests that need only the result code: the announced changes are dropped and the context
    // is left empty.
    int update(const QList<KXExploreBaseItem*>& items)
    {
        std::vector<KXExploreServiceChange> changes;
        return mModel->update(items, {}, changes);
    }

    // Declared first and so destroyed last: the folder is removed only after the model and the
    // store that use it are gone.
    QTemporaryDir mFolder;
    KXSharedPtrCpp<FaultyStore> mStore;
    KXSharedPtrCpp<KXCloudConnectModel> mModel;
    ModelTools mTools;
};

TEST_F(CloudModelFaults, TheFirstFailedWriteIsReportedThoughLaterWritesSucceed)
{
    // The two refusals carry different codes, which tells the first failure from the last:
    // kKXErrRecord must come back, not kKXErrCannotOpen.
    mStore->faults = {{"photo-refused", kKXErrRecord}, {"photo-refused-too", kKXErrCannotOpen}};
    const auto before = item<KXExplorePhoto>("photo-before");
    const auto refused = item<KXExplorePhoto>("photo-refused");
    const auto refusedToo = item<KXExplorePhoto>("photo-refused-too");
    const auto after = item<KXExplorePhoto>("photo-after");
    EXPECT_EQ(update({before.get(), refused.get(), refusedToo.get(), after.get()}), kKXErrRecord);
    // The writes on both sides of the failures went through.
    open();
    int count = 0;
    ASSERT_OK(load(count));
    // Four photos were given and two refused, so two are left on disk. The refused ones were not
    // stored under another name or in part.
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(mModel->cache()->guidExists("photo-before"));
    EXPECT_TRUE(mModel->cache()->guidExists("photo-after"));

    std::vector<KXExploreServiceChange> changes;
    // The fault is on the first of the two keys, so the removal of "photo-after" shows that the
    // loop goes on past a failure.
    mStore->faults = {{"photo-before", kKXErrRecord}};
    EXPECT_EQ(mModel->remove({KXCloudConnectModel::makeGuidKey("photo-before", kExploreItemTypePhoto),
                              KXCloudConnectModel::makeGuidKey("photo-after", kExploreItemTypePhoto)},
                             changes),
              kKXErrRecord);
    EXPECT_FALSE(mModel->exists("photo-after"));

    // Named records: assets, a photo's preview data, clients.
    auto refusedAsset = KXMakeShared<KXCloudConnectAsset>();
    refusedAsset->guid = "asset-refused";
    refusedAsset->type = 1;
    auto keptAsset = KXMakeShared<KXCloudConnectAsset>();
    keptAsset->guid = "asset-kept";
    keptAsset->type = 1;
    // An asset's record key is made of the prefix, its type and its GUID: type 1 and
    // "asset-refused" give "ASSET_1_asset-refused".
    mStore->faults = {{"ASSET_1_asset-refused", kKXErrRecord}};
    EXPECT_EQ(mModel->storeAssets({refusedAsset.get(), keptAsset.get()}), kKXErrRecord);
    KXCloudConnectAsset* raw = nullptr;
    EXPECT_OK(mModel->getAssetCopy("asset-kept", 1, raw));
    EXPECT_TRUE(KXSharedPtrCpp<KXCloudConnectAsset>::adopt(raw));

    KXCloudConnectPreviewData data;
    data.id = "stored";
    // Each kind has a record of its own, so one removal can be refused while the others go
    // through.
    for (const int kind : {kCloudPreviewOriginalPreview, kCloudPreviewEditable, kCloudPreviewOriginal})
        ASSERT_OK(mModel->storePreviewData("photo", kind, data));
    // The kind's number follows the GUID with no separator in this key, so the fault name is put
    // together the same way.
    mStore->faults = {{QString("PREVIEW_photo%1").arg(kCloudPreviewOriginalPreview), kKXErrRecord}};
    EXPECT_EQ(mModel->deleteAllPreviewData("photo"), kKXErrRecord);
    KXCloudConnectPreviewData left;
    // Reading a removed record still succeeds. Its absence shows only in the empty id, which is
    // why a fresh structure is passed and not the one that holds "stored".
    ASSERT_OK(mModel->getPreviewData("photo", kCloudPreviewOriginal, left));
    EXPECT_TRUE(left.id.isEmpty()) << "the kinds after the failure were still removed";

    for (const char* guid : {"client-a", "client-b"})
        ASSERT_OK(mModel->storeClient(guid, {.clientGuid = guid}));
    // The refused client comes first, so "client-b" can be gone only if the removal continued
    // after the error.
    mStore->faults = {{"CLIENT_client-a", kKXErrRecord}};
    EXPECT_EQ(mModel->removeAllClients(), kKXErrRecord);
    std::vector<_KXCloudConnectClientData> clients;
    ASSERT_OK(mModel->getClients(clients));
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients.front().clientGuid, "client-a");
}

TEST_F(CloudModelFaults, AClientRecordThatCannotBeParsedIsListedWithItsDefaults)
{
    ASSERT_OK(mModel->storeClient("client-a", {.clientGuid = "client-a", .clientName = "Desk"}));
    // Both records go straight into the store, past the model's own writing, to get values under
    // the client prefix that the model would not produce itself.
    ASSERT_OK(mStore->put(QString("CLIENT_broken"), std::string("not a record")));
    ASSERT_OK(mStore->put(QString("CLIENT_empty"), std::string("{}")));
    // Starts with one default entry to show that getClients appends: 1 already there plus 3 stored
    // makes 4.
    std::vector<_KXCloudConnectClientData> clients(1);
    ASSERT_OK(mModel->getClients(clients));
    ASSERT_EQ(clients.size(), 4u) << "the entry already there stays and every stored value is listed";
    std::multiset<QString> names;
    for (const auto& client : clients)
        names.insert(client.clientName);
    // A multiset keeps the duplicates and ignores the order: one empty name from the entry already
    // there, one from the unparsable text, one from the empty object.
    EXPECT_EQ(names, (std::multiset<QString> {"", "", "", "Desk"}));
    // One client read alone takes the same defaults.
    for (const QString guid : {"broken", "empty"}) {
        // Filled in beforehand, so that an empty name afterwards proves that the record was
        // overwritten with defaults and not merely left alone.
        _KXCloudConnectClientData asked {"asked", "Laptop", "desktop", {}};
        ASSERT_OK(mModel->getClient(guid, asked));
        EXPECT_EQ(asked.clientName, "") << guid.toStdString();
    }
}

TEST_F(CloudModelFaults, ANewItemWithoutAGuidIsGivenOneAndAGuidKeyAndIsAnnouncedOnce)
{
    // Made without the item() helper, which would already set the GUID and the key that the model
    // has to supply here.
    auto folder = KXMakeShared<KXExploreFolder>();
    folder->setName("made here");
    folder->setCloudConnectObject(true);
    std::vector<KXExploreServiceChange> changes;
    ASSERT_OK(mModel->update({folder.get()}, {}, changes));
    ASSERT_FALSE(folder->guid().isEmpty());
    EXPECT_EQ(folder->id().value(), folder->guid().toStdString());
    EXPECT_TRUE(folder->id().isGuid());
    EXPECT_EQ(folder->id().origin(), KXExploreKey::kOriginCloudConnect);
    EXPECT_EQ(folder->id().itemType(), kExploreItemTypeFolder);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].message, kExploreChangeAdd);
    EXPECT_EQ(changes[0].guid, folder->guid());
    // The update was given an empty context, and the change names the model's own context as its
    // reason instead.
    EXPECT_EQ(changes[0].reason, KXCloudConnectModel::kContext);
    EXPECT_TRUE(mModel->exists(folder->guid()));
    // Stored and unchanged since, it is written again without a message.
    changes.clear();
    // Passes a context this time, so the missing message is due to the unchanged folder and not to
    // an empty context.
    ASSERT_OK(mModel->update({folder.get()}, "Publish", changes));
    EXPECT_TRUE(changes.empty());
}

TEST_F(CloudModelFaults, ALoadHappensOnceWhateverItsOutcome)
{
    auto folder = item<KXExploreFolder>("folder");
    // The root flag is what getRootFolders is later asked to find; without it the roots would be
    // empty after a good load too.
    folder->setCloudConnectRoot(true);
    const auto photo = item<KXExplorePhoto>("photo");
    const auto version = item<KXExploreVersion>("version");
    ASSERT_OK(update({folder.get(), photo.get(), version.get()}));

    // The store fails to list the versions, after the folders and photos were read: the load ends there, adds
    // nothing to the cache itself and leaves the model loaded.
    open();
    std::vector<KXExploreKey> roots;
    EXPECT_OK(mModel->getRootFolders(nullptr, roots));
    EXPECT_TRUE(roots.empty()) << "no root folders before a load";
    // Set only now, because the open() above put in a new store without faults. The name ends in
    // the type's number, as search() builds it.
    mStore->faults = {{QString("scan %1").arg(int(kExploreItemTypeVersion)), kKXErrRecord}};
    // Begins at -1 so that the 0 expected below has to be written by the load, even one that
    // fails.
    int count = -1;
    EXPECT_EQ(load(count), kKXErrRecord);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(KXCloudConnectModelTestAccess::loaded(*mModel));
    EXPECT_FALSE(mModel->cache()->guidExists("version"));
    mStore->faults.clear();
    EXPECT_OK(load(count));
    EXPECT_EQ(count, 0) << "a second load reads nothing";
    // load() made new tools for the second call, so 0 means that this call registered nothing; it
    // says nothing about the failed one.
    EXPECT_EQ(mTools.registrations, 0);

    // A load cancelled at once, as a stop cancels it, is one too.
    open();
    // The progress is cancelled before the load starts, so the outcome doesn't depend on timing.
    const auto cancelled = KXProgressCreate();
    KXProgressSetCancel(cancelled.get());
    EXPECT_EQ(load(count, cancelled.get()), kKXErrCancelled);
    EXPECT_TRUE(KXCloudConnectModelTestAccess::loaded(*mModel));

    // A load that succeeds puts every item into the cache, marked recorded.
    open();
    ASSERT_OK(load(count));
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(KXCloudConnectModelTestAccess::loaded(*mModel));
    EXPECT_TRUE(mModel->cache()->guidExists("version"));
    ASSERT_OK(mModel->getRootFolders(nullptr, roots));
    EXPECT_EQ(roots.size(), 1u);
    EXPECT_OK(load(count));
    // The count still held 3 from the load before, so the 0 shows that a repeated load resets it.
    EXPECT_EQ(count, 0);
}

} // namespace

namespace {

TEST_F(CloudModelFaults, CatalogFoldersAreFoundInTheCacheAndTheStoreReopensWhereItWas)
{
    auto root = item<KXExploreFolder>("folder-root");
    root->setCatalog(true);
    root->setCatalogRoot(true);
    auto inner = item<KXExploreFolder>("folder-inner");
    inner->setCatalog(true);
    const auto plain = item<KXExploreFolder>("folder-plain");
    const auto album = item<KXExploreAlbum>("album-a");
    ASSERT_OK(update({root.get(), inner.get(), plain.get(), album.get()}));

    // Compares as sets because the order of the folders doesn't matter; a key's value is the GUID
    // for items made by the fixture.
    const auto guidsOf = [&](const std::vector<KXExploreKey>& keys) {
        std::set<QString> guids;
        for (const KXExploreKey& key : keys)
            guids.insert(QString::fromStdString(key.value()));
        return guids;
    };
    std::vector<KXExploreKey> keys;
    ASSERT_OK(mModel->getAllCatalogFolders(keys, nullptr, nullptr));
    EXPECT_EQ(guidsOf(keys), (std::set<QString> {"folder-root", "folder-inner"}));
    // The vector still holds both folders from the call before. Finding only the root shows that
    // the call replaces the contents, unlike getClients, which appends.
    ASSERT_OK(mModel->getRootCatalogedFolders(keys, nullptr, nullptr));
    EXPECT_EQ(guidsOf(keys), (std::set<QString> {"folder-root"}));

    // Closed and opened again under the exclusive lock, as a migration moves its files, the store reads as before.
    mModel->lockExclusive();
    // The exclusive lock is held across both the closing and the reopening, so no other thread can
    // reach the model while it has no open store.
    ASSERT_OK(mModel->closeDatabase());
    bool upgrade = false;
    ASSERT_OK(mModel->reopen(upgrade));
    mModel->unlockExclusive();
    KXSharedPtrCpp<KXExploreBaseItem> read;
    ASSERT_OK(mModel->readCopy(KXCloudConnectModel::makeGuidKey("folder-plain", kExploreItemTypeFolder), 0,
                               read.outRef(), nullptr));
    EXPECT_TRUE(read);

    // A fresh model takes up the albums alone, each through the tools.
    open();
    ModelTools tools;
    tools.model = mModel.get();
    EXPECT_EQ(mModel->loadAlbums(nullptr), kKXErrBadParam);
    ASSERT_OK(mModel->loadAlbums(&tools));
    // Four items are stored and one of them is an album, so a single registration shows that the
    // folders were passed over.
    EXPECT_EQ(tools.registrations, 1);
    EXPECT_TRUE(mModel->cache()->guidExists("album-a"));
    EXPECT_FALSE(mModel->cache()->guidExists("folder-root"));

    // A whole load reads each kind through the tools, and an object that the cache holds already stays the live one.
    open();
    tools = ModelTools();
    tools.model = mModel.get();
    KXSharedPtrCpp<KXExploreBaseItem> held;
    // Reading one item before the load puts a live object into the cache, which the load then
    // meets under the same key.
    ASSERT_OK(mModel->readCopy(KXCloudConnectModel::makeGuidKey("folder-plain", kExploreItemTypeFolder), 0,
                               held.outRef(), nullptr));
    ASSERT_TRUE(held);
    int count = 0;
    ASSERT_OK(mModel->load(&tools, nullptr, count));
    EXPECT_EQ(count, 4);
    // The folder already held counts and is registered like the other three, although its cached
    // object is not replaced.
    EXPECT_EQ(tools.registrations, 4);
    KXSharedPtrCpp<KXExploreBaseItem> live;
    ASSERT_TRUE(mModel->cache()->readCopy(held->id(), live.outRef()));
    // Compares addresses, not contents: holders of the earlier object must go on sharing the one
    // that the cache gives out.
    EXPECT_EQ(live.get(), held.get());
    EXPECT_TRUE(held->recorded());
}

} // namespace

namespace {

TEST(CloudModelStore, AStoreOpensInAFolderWhoseParentsDoNotExistYetAndKeepsItsRecords)
{
    // A fresh catalog's sync folder lies two levels below folders that nothing has made yet.
    QTemporaryDir root;
    const KXQtPath folder(QDir(root.path()).filePath("Sync/CatalogA"), true);
    auto model = KXMakeShared<KXCloudConnectModel>();
    bool upgrade = false;
    ASSERT_OK(model->open(folder, nullptr, false, upgrade));
    _KXCloudConnectClientData client {"client-b", "Laptop", "desktop", {}};
    ASSERT_OK(model->storeClient(client.clientGuid, client));
    // Closed before the second model opens the same folder, so the record is read back from disk
    // and not from a shared instance.
    ASSERT_OK(model->close());

    auto again = KXMakeShared<KXCloudConnectModel>();
    ASSERT_OK(again->open(folder, nullptr, false, upgrade));
    std::vector<_KXCloudConnectClientData> clients;
    ASSERT_OK(again->getClients(clients));
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].clientName, "Laptop");
    // A client that the store doesn't hold leaves the caller's record as it was.
    _KXCloudConnectClientData asked {"client-c", "Desk", "desktop", {}};
    ASSERT_OK(again->getClient("client-c", asked));
    EXPECT_EQ(asked.clientName, "Desk");
    ASSERT_OK(again->getClient("client-b", asked));
    EXPECT_EQ(asked.clientName, "Laptop");
}

// A store on a disk that takes no writes is read from a copy: it answers what it holds, refuses every write with the
// disk's reason, and the store on the disk is as it was once the disk takes writes again.
TEST(CloudModelStore, AStoreOnADiskThatRefusesWritesAnswersReadsAndKeepsItsRecords)
{
    // Each case pairs a way to make the disk refuse writes with its undoing and the code that the
    // model should then report.
    const struct {
        const char* fault;
        std::function<void(SmallDisk&)> make;
        std::function<void(SmallDisk&)> undo;
        int reason;
    } cases[] = {
        {"a disk that can only be read", [](SmallDisk& disk) { disk.setReadOnly(true); },
         [](SmallDisk& disk) { disk.setReadOnly(false); }, kKXSystemErrAccessDenied},
        {"a full disk", [](SmallDisk& disk) { disk.fill(); }, [](SmallDisk& disk) { disk.freeUp(); },
         kKXSystemErrDiskFull},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.fault);
        // 8 << 20 is 8 MiB. The disk is made inside the loop, so the second case doesn't inherit
        // the state that the first left behind.
        SmallDisk disk(8 << 20);
        if (!disk.made())
            GTEST_SKIP() << "mounting a small disk takes root";
        const KXQtPath folder(disk.filePath("Sync"), true);
        const KXExploreKey photoKey = KXCloudConnectModel::makeGuidKey("photo-a", kExploreItemTypePhoto);
        bool upgrade = false;
        {
            auto model = KXMakeShared<KXCloudConnectModel>();
            ASSERT_OK(model->open(folder, nullptr, false, upgrade));
            auto photo = KXMakeShared<KXExplorePhoto>();
            photo->setGuid("photo-a");
            photo->setName("a.jpg");
            photo->setCloudConnectObject(true);
            photo->setID(photoKey);
            std::vector<KXExploreServiceChange> changes;
            ASSERT_OK(model->update({photo.get()}, {}, changes));
            ASSERT_OK(model->storeClient("client-b", {"client-b", "Laptop", "desktop", {}}));
            ASSERT_OK(model->close());
        }
        // Takes the model as a parameter because it is asked of two models in turn: the one on the
        // refusing disk and the one opened after it.
        const auto clientNames = [](KXCloudConnectModel& model) {
            std::vector<_KXCloudConnectClientData> clients;
            EXPECT_OK(model.getClients(clients));
            QStringList names;
            for (const auto& client : clients)
                names.append(client.clientName);
            return names;
        };

        // The disk starts to refuse while no model is open, so the model below meets the fault in
        // open() itself, which must still succeed.
        test.make(disk);
        {
            auto model = KXMakeShared<KXCloudConnectModel>();
            ASSERT_OK(model->open(folder, nullptr, false, upgrade));
            EXPECT_EQ(model->readOnlyReason(), test.reason);
            KXSharedPtrCpp<KXExploreBaseItem> read;
            ASSERT_OK(model->readCopy(photoKey, 0, read.outRef(), nullptr));
            ASSERT_TRUE(read);
            EXPECT_EQ(read->name(), "a.jpg");
            EXPECT_EQ(clientNames(*model), QStringList {"Laptop"});

            // Carries the GUID and key of the stored photo, so a write that got through would turn
            // "a.jpg" into "renamed.jpg" and show up in the last part of the case.
            auto renamed = KXMakeShared<KXExplorePhoto>();
            renamed->setGuid("photo-a");
            renamed->setName("renamed.jpg");
            renamed->setCloudConnectObject(true);
            renamed->setID(photoKey);
            std::vector<KXExploreServiceChange> changes;
            EXPECT_EQ(model->update({renamed.get()}, {}, changes), test.reason);
            EXPECT_EQ(model->storeClient("client-c", {"client-c", "Desk", "desktop", {}}), test.reason);
            EXPECT_EQ(model->removeClient("client-b"), test.reason);
            // Neither the refused addition nor the refused removal may show in what the model
            // answers afterwards.
            EXPECT_EQ(clientNames(*model), QStringList {"Laptop"});
            ASSERT_OK(model->close());
        }
        test.undo(disk);

        auto model = KXMakeShared<KXCloudConnectModel>();
        ASSERT_OK(model->open(folder, nullptr, false, upgrade));
        // A new open() on the writable disk gives no reason any more; the names read next show
        // that the refused writes were not carried over.
        EXPECT_EQ(model->readOnlyReason(), kKXNoError);
        KXSharedPtrCpp<KXExploreBaseItem> read;
        ASSERT_OK(model->readCopy(photoKey, 0, read.outRef(), nullptr));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->name(), "a.jpg");
        EXPECT_EQ(clientNames(*model), QStringList {"Laptop"});
        ASSERT_OK(model->close());
    }
}

TEST(CloudModelStore, RecordsAreReadWhileTheMigrationClosesAndReopensTheStore)
{
    // The poller and the jobs read records while a migration closes the store, moves its files and opens it again:
    // each read waits for the store or finishes before it closes.
    QTemporaryDir root;
    auto model = KXMakeShared<KXCloudConnectModel>();
    bool upgrade = false;
    ASSERT_OK(model->open(KXQtPath(root.path(), true), nullptr, false, upgrade));
    // Fifty records make an incomplete listing recognisable: a read that lost the store halfway
    // would return fewer.
    for (int index = 0; index < 50; ++index) {
        _KXCloudConnectClientData client {QString("client-%1").arg(index), "Laptop", "desktop", {}};
        ASSERT_OK(model->storeClient(client.clientGuid, client));
    }
    std::atomic<bool> stop = false;
    std::atomic<int> wholeReads = 0;
    std::thread reader([&] {
        while (!stop) {
            // A new vector for each read, since getClients appends; a reused one would hold 100
            // entries after the second read and no longer match.
            std::vector<_KXCloudConnectClientData> clients;
            if (model->getClients(clients) == kKXNoError && clients.size() == 50)
                ++wholeReads;
        }
    });
    for (int turn = 0; turn < 300; ++turn) {
        model->lockExclusive();
        // EXPECT and not ASSERT: returning from here would leave the lock held and destroy a
        // thread that is still joinable, which ends the process.
        EXPECT_OK(model->closeDatabase());
        EXPECT_OK(model->reopen(upgrade));
        model->unlockExclusive();
    }
    // Has to come before the join, as the reader leaves its loop only on this flag.
    stop = true;
    reader.join();
    EXPECT_GT(wholeReads.load(), 0);
}

TEST_F(CloudModelFaults, AnUpdateHintsAtChangedMetadataByTheMetadataChangedDateAlone)
{
    const QDateTime noon = QDateTime::fromString("2026-06-01T12:00:00Z", Qt::ISODate);
    // Both arguments are seconds added to the same noon: photo(-60, 60) is modified at 11:59:00
    // and has metadata changed at 12:01:00. GUID and title stay the same, so the dates are the
    // only difference.
    const auto photo = [&](qint64 modifiedLater, qint64 metadataLater) {
        auto made = item<KXExplorePhoto>("photo");
        made->setModificationDate(noon.addSecs(modifiedLater));
        auto metadata = KXMakeShared<KXExploreMetadataProperties>();
        metadata->setTitle("title", true);
        metadata->setChangedDate(noon.addSecs(metadataLater));
        EXPECT_OK(made->setMetadata(metadata.get()));
        return made;
    };
    // Stores the photo with both dates at noon, the state that the hints below are measured
    // against.
    ASSERT_OK(update({photo(0, 0).get()}));
    const auto hint = [&](const KXSharedPtrCpp<KXExplorePhoto>& changed) {
        std::vector<KXExploreServiceChange> changes;
        mModel->makeChange(changed.get(), changes);
        EXPECT_EQ(changes.size(), 1u);
        // If no change was made, -1 keeps front() from being called on an empty vector; the size
        // check above has already failed the test by then.
        return changes.empty() ? -1 : changes.front().hint;
    };
    // A record modified later whose metadata did not change is no metadata change; one whose metadata changed later
    // is, whatever its modification date.
    EXPECT_NE(hint(photo(60, 0)), 2);
    EXPECT_EQ(hint(photo(0, 60)), 2);
    EXPECT_EQ(hint(photo(-60, 60)), 2);
    // Metadata dated 11:59:00 is older than the stored noon, so a different date alone is not
    // enough for the hint: it has to be later.
    EXPECT_NE(hint(photo(0, -60)), 2);
}

} // namespace
