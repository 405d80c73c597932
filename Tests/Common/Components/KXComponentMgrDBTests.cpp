/*
 * Runs the component database against a real LevelDB store in a temporary folder and checks what
 * it keeps, groups, finds and carries over to the next open. The fixture tests open the store,
 * write a manifest, in places record an installed asset, and read back through the public calls.
 * The key layout is checked from outside by opening the same store with LevelDB itself; the
 * database object has to be destroyed first, because LevelDB lets one handle at a time hold a
 * store.
 */
#include "Common/Components/KXComponentMgrDB.h"
#include "Common/Components/KXComponentMgrUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <functional>

#include <leveldb/db.h>

namespace {

KXComponentMgrAsset entry(const QString& uuid, KXComponentAssetType type, const QString& path, int version = 1,
                          bool factory = false)
{
    KXComponentMgrAsset asset;
    asset.uuid = uuid;
    asset.type = type;
    asset.path = path;
    asset.version = version;
    asset.factory = factory;
    asset.checksum = "sum-" + uuid;
    return asset;
}

/// Every key of the store, read with LevelDB itself.
std::vector<std::string> keysOf(const KXQtPath& path)
{
    leveldb::DB* raw = nullptr;
    leveldb::Options options;
    // Default options don't create a store, so this fails if the database under test never made
    // one. The expectation doesn't end the function, hence the null check below.
    EXPECT_TRUE(leveldb::DB::Open(options, path.path().toStdString(), &raw).ok());
    const std::unique_ptr<leveldb::DB> database(raw);
    std::vector<std::string> keys;
    if (!database)
        return keys;
    const std::unique_ptr<leveldb::Iterator> it(database->NewIterator({}));
    for (it->SeekToFirst(); it->Valid(); it->Next())
        keys.push_back(it->key().ToString());
    return keys;
}

QStringList uuidsOf(const KXComponentMgrManifest& manifest)
{
    QStringList uuids;
    for (const auto& group : manifest.groups)
        for (const KXComponentMgrAsset& asset : group)
            uuids << asset.uuid;
    return uuids;
}

class ComponentDB : public testing::Test {
protected:
    // The assignment destroys the previous database, which releases its store, before open runs on
    // the new one. A second call therefore acts like a restart of the program on the same data.
    void reopen(const QString& version = "1.2")
    {
        database = std::make_unique<KXComponentMgrDB>();
        ASSERT_OK(database->open("Layers", "main", version, path));
    }

    QTemporaryDir folder;
    KXQtPath path {folder.path() + "/db/components", true};
    std::unique_ptr<KXComponentMgrDB> database;
};

} // namespace

TEST_F(ComponentDB, KeysNameTheProductTypeAndUuidOrTheInstallLocation)
{
    reopen();
    EXPECT_FALSE(database->hasManifest());
    KXComponentMgrAsset texture = entry("t1", kKXComponentAssetTypeTexture, "\\paper\\a.jpg\\");
    // Without a uuid or without a type an entry has no key: the write succeeds but leaves both of
    // these out.
    KXComponentMgrAsset unnamed = entry("", kKXComponentAssetTypeTexture, "x");
    KXComponentMgrAsset untyped = entry("u", kKXComponentAssetTypeNone, "y");
    ASSERT_OK(database->writeManifest({{{texture, unnamed, untyped}}}, false));
    EXPECT_TRUE(database->hasManifest());
    texture.installedPath = KXQtPath(folder.path() + "/a.jpg");
    ASSERT_OK(database->addInstalledAsset(texture));
    database.reset();
    // "\paper\a.jpg\" is stored as "paper/a.jpg": backslashes become slashes and the outer ones
    // go. The installed key holds none of the names or the version given to open, unlike the
    // manifest key.
    EXPECT_EQ(keysOf(path),
              (std::vector<std::string> {"installed_texture_paper/a.jpg", "manifest_Layers_main_1.2_texture_t1"}));
}

TEST_F(ComponentDB, GroupsVariantsAndFillsInstalledPaths)
{
    reopen();
    writeFile(folder.path() + "/a.jpg", "x");
    // "a.jpg" and "/a.jpg" name one place, so "old" and "new" form one group. "b1" has the same
    // path but another type, and "b12" has its own path, which makes three groups of four entries.
    const KXComponentMgrManifest manifest {{{entry("old", kKXComponentAssetTypeTexture, "a.jpg", 1),
                                             entry("new", kKXComponentAssetTypeTexture, "/a.jpg", 3, true),
                                             entry("b1", kKXComponentAssetTypeBorder, "a.jpg", 2, true),
                                             entry("b12", kKXComponentAssetTypeBorder, "b.png", 1)}}};
    ASSERT_OK(database->writeManifest(manifest, false));
    KXComponentMgrAsset installed = entry("new", kKXComponentAssetTypeTexture, "a.jpg", 3);
    installed.installedPath = KXQtPath(folder.path() + "/a.jpg");
    ASSERT_OK(database->addInstalledAsset(installed));

    KXComponentMgrManifest read;
    ASSERT_OK(database->readManifest(read));
    ASSERT_EQ(read.groups.size(), 3u);
    // Sorting by the first uuid makes the group order predictable and puts the textures at index
    // 2. The order inside a group stays as read: version 3 comes before version 1.
    std::ranges::sort(read.groups, {}, [](const auto& group) { return group.front().uuid; });
    EXPECT_EQ(uuidsOf(read), QStringList({"b1", "b12", "new", "old"}));
    EXPECT_EQ(read.groups[2][0].installedPath, installed.installedPath);
    EXPECT_TRUE(read.groups[2][1].installedPath.isEmpty());

    KXComponentMgrAsset found;
    ASSERT_OK(database->findInstalledAsset(read.groups[2][0], found));
    EXPECT_EQ(found.uuid, "new");
    // Finding nothing is no error: the call succeeds and overwrites the result with an asset that
    // has an empty uuid.
    ASSERT_OK(database->findInstalledAsset(read.groups[2][1], found));
    EXPECT_TRUE(found.uuid.isEmpty());
    // The record stays in the store, but without its file the asset no longer counts as installed.
    QFile::remove(folder.path() + "/a.jpg");
    ASSERT_OK(database->findInstalledAsset(read.groups[2][0], found));
    EXPECT_TRUE(found.uuid.isEmpty());

    const auto search = [&](auto call) {
        KXComponentMgrManifest result;
        EXPECT_OK(call(result));
        return uuidsOf(result);
    };
    EXPECT_EQ(search([&](auto& m) { return database->searchByUuid("b1", m); }), QStringList({"b1"}));
    // The id is matched as a prefix, so "b1" also finds "b12", while searchByUuid above finds just
    // the one.
    QStringList prefixed
        = search([&](auto& m) { return database->searchByTypeAndId(kKXComponentAssetTypeBorder, "b1", m); });
    prefixed.sort();
    EXPECT_EQ(prefixed, QStringList({"b1", "b12"}));
    EXPECT_EQ(search([&](auto& m) { return database->searchByTypeAndFactory(kKXComponentAssetTypeBorder, true, m); }),
              QStringList({"b1"}));
    // The path is normalised like a stored one and so fits both textures; the factory flag then
    // leaves "old".
    EXPECT_EQ(search([&](auto& m) {
                  return database->searchByTypeFactoryAndPath(kKXComponentAssetTypeTexture, false, "\\a.jpg", m);
              }),
              QStringList({"old"}));
    KXComponentMgrManifest none;
    // A missing type, and a path of which nothing remains after normalising, are refused instead
    // of matching everything.
    EXPECT_EQ(database->searchByTypeAndFactory(kKXComponentAssetTypeNone, true, none), kKXErrBadParam);
    EXPECT_EQ(database->searchByTypeFactoryAndPath(kKXComponentAssetTypeTexture, true, "/", none), kKXErrBadParam);
    EXPECT_TRUE(none.groups.empty());
}

TEST_F(ComponentDB, PendingManifestsReplaceTheCurrentOneAtTheNextOpen)
{
    reopen();
    writeFile(folder.path() + "/a.jpg", "x");
    KXComponentMgrAsset first = entry("a", kKXComponentAssetTypeTexture, "a.jpg");
    ASSERT_OK(database->writeManifest({{{first}}}, false));
    first.installedPath = KXQtPath(folder.path() + "/a.jpg");
    ASSERT_OK(database->addInstalledAsset(first));

    // The same keys store nothing.
    KXComponentMgrAsset described = entry("a", kKXComponentAssetTypeTexture, "a.jpg");
    described.description = "changed";
    ASSERT_OK(database->writeManifest({{{described}}}, true));
    KXComponentMgrAsset second = entry("b", kKXComponentAssetTypeBorder, "b.png");
    // The keys are now "a" and "b" against the stored "a", so this write is kept as pending, with
    // the changed description. Readers see the old manifest until the next open.
    ASSERT_OK(database->writeManifest({{{described}, {second}}}, true));
    KXComponentMgrManifest current;
    ASSERT_OK(database->readManifest(current));
    EXPECT_EQ(uuidsOf(current), QStringList({"a"}));

    reopen();
    KXComponentMgrManifest applied;
    ASSERT_OK(database->readManifest(applied));
    std::ranges::sort(applied.groups, {}, [](const auto& group) { return group.front().uuid; });
    EXPECT_EQ(uuidsOf(applied), QStringList({"a", "b"}));
    KXComponentMgrAsset installed;
    // The installed record survives the switch: the new manifest's description comes with the path
    // recorded under the old one.
    ASSERT_OK(database->findInstalledAsset(applied.groups[0][0], installed));
    EXPECT_EQ(installed.description, "changed");
    EXPECT_EQ(installed.installedPath, first.installedPath);

    // Another version finds nothing of 1.2, and 1.2 never reads 1.20.
    database.reset();
    for (const std::string& key : keysOf(path))
        EXPECT_FALSE(key.starts_with("pending_")) << key;
    // "1.2" is a text prefix of "1.20", so comparing keys by a bare prefix would mix the two
    // versions.
    reopen("1.20");
    EXPECT_FALSE(database->hasManifest());
    ASSERT_OK(database->writeManifest({{{second}}}, true));
    // The manifest that 1.2 had before the open as 1.20 is gone as well, or this would find it.
    reopen("1.2");
    EXPECT_FALSE(database->hasManifest());
}

// Every call of a database that was never opened fails with the code of a database that isn't open, where the
// written steps would reach through the missing handle.
TEST_F(ComponentDB, CallsBeforeOpenFail)
{
    KXComponentMgrDB closed;
    KXComponentMgrManifest manifest;
    EXPECT_FALSE(closed.hasManifest());
    KXComponentMgrAsset asset;
    // The arguments are complete, so the expected code can't be mistaken for the one that bad
    // parameters give.
    asset.uuid = "a";
    asset.type = kKXComponentAssetTypeLut;
    asset.path = "luts/a.cube";
    struct Case {
        const char* call;
        std::function<int()> run;
    };
    const Case cases[] = {
        {"searchByUuid", [&] { return closed.searchByUuid("a", manifest); }},
        {"searchByTypeAndId", [&] { return closed.searchByTypeAndId(kKXComponentAssetTypeLut, "a", manifest); }},
        {"searchByTypeAndFactory",
         [&] { return closed.searchByTypeAndFactory(kKXComponentAssetTypeLut, false, manifest); }},
        {"searchByTypeFactoryAndPath",
         [&] { return closed.searchByTypeFactoryAndPath(kKXComponentAssetTypeLut, false, "luts/a.cube", manifest); }},
        {"readManifest", [&] { return closed.readManifest(manifest); }},
        {"writeManifest", [&] { return closed.writeManifest({}, false); }},
        {"writeManifest pending", [&] { return closed.writeManifest({}, true); }},
        {"findInstalledAsset",
         [&] {
             KXComponentMgrAsset installed;
             return closed.findInstalledAsset(asset, installed);
         }},
        {"addInstalledAsset", [&] { return closed.addInstalledAsset(asset); }},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.run(), kKXErrDatabase) << test.call;
    EXPECT_TRUE(manifest.groups.empty());
}
