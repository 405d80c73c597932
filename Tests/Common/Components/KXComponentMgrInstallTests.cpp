/*
 * Installs packages from a loopback server into temporary folders and checks where the files land,
 * what is recorded and who is told. Assets are put into a package set, which joins those that come
 * from the same download; the manager then fetches each package into the cache, moves or extracts
 * its assets to their places and records them in the database. Handlers run at the end of a
 * successful batch. The parameterised tests run the same steps through the sequential and the
 * concurrent batch call, and a small accessor reaches single steps in between.
 */
#include "Common/Components/KXComponentMgr.h"
#include "Common/Components/KXComponentMgrDB.h"
#include "Platform/Core/KXProgress.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

class KXComponentMgrTestAccess {
public:
    // Returns the handle by reference, so that a test can put its own opened database into the
    // manager. Installing needs one to look up and record assets.
    static std::unique_ptr<KXComponentMgrDB>& database(KXComponentMgr& manager) { return manager.mDatabase; }
    static int installAsset(KXComponentMgr& manager, const KXComponentMgrInstallParams& params)
    {
        return manager.installAsset(params, nullptr, nullptr);
    }
    static int installCachedPackage(KXComponentMgr& manager, const KXComponentAssetPackage& package,
                                    __KXProgress* progress, bool& installed, std::vector<KXComponentMgrAsset>* records)
    {
        return manager.installCachedPackage(package, progress, installed, records);
    }
};

namespace {

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

/// Every file below the folder, relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

/// A package server with a zip of two presets and a plain app-data file, and a manager whose folders lie in a
/// temporary folder.
class Install : public testing::TestWithParam<bool> {
protected:
    Install()
    {
        const QString zipPath = folder.path() + "/made.zip";
        // The archive is made anew for each test. It contains the current time, so its checksum
        // can't be a constant and is computed from the bytes read back.
        const ProgramResult made = runPython("import sys, zipfile\n"
                                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                             "    z.writestr('presets/p1', b'first')\n"
                                             "    z.writestr('p2', b'second')\n",
                                             {zipPath});
        EXPECT_EQ(made.exitCode, 0) << made.errors.toStdString();
        zip = readFile(zipPath);
        QFile::remove(zipPath);

        config.product = KXProductGetProduct(kKXProductPriskLayers);
        config.factoryExtrasFolder = KXQtPath(folder.path() + "/extras", true);
        config.assetFolder = KXQtPath(folder.path() + "/assets", true);
        config.userPresetsFolder = KXQtPath(folder.path() + "/presets", true);
        config.packageCacheFolder = KXQtPath(folder.path() + "/cache", true);
        // The asset and preset folders are left out on purpose: installing has to create them,
        // along with any folders in an asset's path.
        for (const KXQtPath& each : {config.factoryExtrasFolder, config.packageCacheFolder})
            QDir().mkpath(each.path());
        manager.initialize(config);
        // Each test gets an empty store in its own folder, so nothing counts as installed at the
        // start.
        KXComponentMgrTestAccess::database(manager) = std::make_unique<KXComponentMgrDB>();
        EXPECT_OK(KXComponentMgrTestAccess::database(manager)->open("L", "main", "1",
                                                                    KXQtPath(folder.path() + "/db/c", true)));
        // Handlers are registered by asset type; a type without one would pass unnoticed by the
        // announced list. The list has no lock, so the checks rely on handlers being called one
        // after another, also for the concurrent batch.
        manager.installDoneHandler(
            kKXComponentAssetTypePreset,
            [this](const KXComponentMgrAsset& asset, const KXQtPath&, int) { announced << asset.uuid; });
        manager.installDoneHandler(
            kKXComponentAssetTypeAppData,
            [this](const KXComponentMgrAsset& asset, const KXQtPath&, int) { announced << asset.uuid; });
    }

    /// The concurrent batch, or the sequential one.
    int installAll(const KXComponentAssetPackageSet& set, __KXProgress* progress, bool& installed)
    {
        return GetParam() ? manager.installPackagesMultiThreaded(set, progress, installed)
                          : manager.installPackagesSingleThreaded(set, progress, installed);
    }

    // Two checksums are at work: checksum belongs to the extracted file, urlChecksum to the
    // archive it comes in. Presets made here share the address and the archive's checksum, so the
    // set puts them into one package. The size is what assetInstalled later reports as bytes.
    KXComponentMgrAsset preset(const QString& uuid, const QString& path, const QByteArray& content) const
    {
        KXComponentMgrAsset asset;
        asset.uuid = uuid;
        asset.type = kKXComponentAssetTypePreset;
        asset.path = path;
        asset.checksum = sha256(content);
        asset.url = server.url("/presets.zip").toString();
        asset.compress = "zip";
        asset.urlChecksum = sha256(zip);
        asset.size = content.size();
        return asset;
    }

    // Without compression the downloaded file is the asset itself, so the one checksum serves for
    // both. Two of these with different paths still share one download.
    KXComponentMgrAsset appData(const QString& uuid, const QString& path) const
    {
        KXComponentMgrAsset asset;
        asset.uuid = uuid;
        asset.type = kKXComponentAssetTypeAppData;
        asset.path = path;
        asset.checksum = sha256("data");
        asset.url = server.url("/data").toString();
        return asset;
    }

    QTemporaryDir folder;
    QByteArray zip;
    KXComponentMgrConfig config;
    KXComponentMgr manager;
    QStringList announced;
    // Last member, so it goes first on destruction and no handler can read the archive after it is
    // gone.
    LoopbackServer server {[this](const HttpRequest& request) {
        if (request.path() == "/presets.zip")
            return HttpReply {.body = zip};
        if (request.path() == "/data")
            return HttpReply {.body = "data"};
        return HttpReply {.status = 404};
    }};
};

} // namespace

TEST_P(Install, PackagesArriveInTheirPlacesAndAreRecorded)
{
    KXComponentMgrManifest manifest;
    KXComponentAssetPackageSet set;
    // "p1" is found by its uuid although it lies in a folder of the archive; the two app data share one file.
    set.insert(manifest, preset("p1", "Portraits/Soft", "first"));
    set.insert(manifest, preset("p2", "Portraits/Warm", "second"));
    set.insert(manifest, appData("d1", "one/data.bin"));
    set.insert(manifest, appData("d2", "two/data.bin"));
    // Four assets make two packages: one for the zip with both presets, one for the file that both
    // app data use.
    ASSERT_EQ(set.size(), 2u);

    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    bool installed = false;
    ASSERT_OK(installAll(set, progress.get(), installed));
    EXPECT_TRUE(installed);
    EXPECT_EQ(readFile(folder.path() + "/presets/Portraits/Soft"), "first");
    EXPECT_EQ(readFile(folder.path() + "/presets/Portraits/Warm"), "second");
    EXPECT_EQ(filesBelow(folder.path() + "/assets"), QStringList({"one/data.bin", "two/data.bin"}));
    EXPECT_TRUE(filesBelow(config.packageCacheFolder.path()).isEmpty());
    // Sorted because concurrent packages may finish in either order. A handler isn't called for
    // each asset: the two packages lead to one call each, with the last asset inserted, "p2" and
    // "d2".
    announced.sort();
    EXPECT_EQ(announced, QStringList({"d2", "p2"}));

    // Installed assets are not fetched again.
    const size_t requests = server.requests().size();
    // The flag is still true from the first run, so this also shows that the call resets it. The
    // cache is empty by now, so the decision rests on the recorded assets.
    ASSERT_OK(installAll(set, nullptr, installed));
    EXPECT_FALSE(installed);
    EXPECT_EQ(server.requests().size(), requests);
}

TEST_F(Install, APackagesAssetsAreCountedFromOneToTheirNumber)
{
    KXComponentMgrManifest manifest;
    KXComponentAssetPackageSet set;
    set.insert(manifest, preset("p1", "Portraits/Soft", "first"));
    set.insert(manifest, preset("p2", "Portraits/Warm", "second"));
    ASSERT_EQ(set.size(), 1u);
    // The callback is a plain function pointer and can't capture anything, so it gets this object
    // through the progress context.
    struct Seen {
        QStringList stages;
    } seen;
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    KXProgressSetCB(
        progress.get(),
        [](__KXProgress* reported, KXProgressCmdType command) {
            const QString name = KXProgressGetStageName(reported);
            // Downloading may set stages of its own; the name filter keeps just those of the
            // install step.
            if (command == kKXProgressCmdUpdateStage && name.startsWith("Installing"))
                static_cast<Seen*>(KXProgressGetContext(reported))
                    ->stages.append(name + ' ' + QString::number(KXProgressGetStageValue(reported)));
            return 0;
        },
        &seen);
    bool installed = false;
    ASSERT_OK(manager.installPackagesSingleThreaded(set, progress.get(), installed));
    // Each entry is the stage name followed by the stage value, so "Installing 1 of 2 1" means
    // that text and number both start at one.
    EXPECT_EQ(seen.stages, QStringList({"Installing 1 of 2 1", "Installing 2 of 2 2"}));
}

// A cached package installs from the package cache folder, and its one progress object both shows the assets'
// stages and is the one that the installed assets are reported with.
TEST_F(Install, ACachedPackageInstallsFromThePackageCacheWithOneProgress)
{
    KXComponentMgrManifest manifest;
    KXComponentAssetPackageSet set;
    set.insert(manifest, preset("p1", "Portraits/Soft", "first"));
    set.insert(manifest, preset("p2", "Portraits/Warm", "second"));
    // Refers to an element of the set, which must stay alive and unchanged while the package is
    // used.
    const KXComponentAssetPackage& package = *set.begin();
    // installCachedPackage works on a file that is already in the cache, so the download has to be
    // done first.
    ASSERT_OK(manager.downloadPackageCache(package, nullptr));
    ASSERT_EQ(filesBelow(config.packageCacheFolder.path()), QStringList {package.checksum + ".zip"});

    std::vector<std::pair<KXProgressRef, qlonglong>> reported;
    QObject::connect(&manager, &KXComponentMgr::assetInstalled,
                     [&](KXProgressRef progress, qlonglong bytes) { reported.emplace_back(progress, bytes); });
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    bool installed = false;
    std::vector<KXComponentMgrAsset> records;
    // The records come back in the order in which the assets were inserted, one for each asset
    // installed by this call.
    ASSERT_OK(KXComponentMgrTestAccess::installCachedPackage(manager, package, progress.get(), installed, &records));
    EXPECT_TRUE(installed);
    EXPECT_EQ(readFile(folder.path() + "/presets/Portraits/Soft"), "first");
    EXPECT_EQ(readFile(folder.path() + "/presets/Portraits/Warm"), "second");
    EXPECT_TRUE(filesBelow(config.packageCacheFolder.path()).isEmpty());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].uuid, "p1");
    EXPECT_EQ(records[1].uuid, "p2");
    EXPECT_EQ(KXProgressGetStageName(progress.get()), "Installing 2 of 2");
    EXPECT_EQ(KXProgressGetStageCount(progress.get()), 2);
    // The byte counts are the asset sizes: 5 for "first" and 6 for "second". Both carry the same
    // progress object that was passed in.
    const std::vector<std::pair<KXProgressRef, qlonglong>> expected {{progress.get(), 5}, {progress.get(), 6}};
    EXPECT_EQ(reported, expected);
    // This step records and reports assets but calls no handlers; those are left to the batch
    // calls, which know when every package is done.
    EXPECT_TRUE(announced.isEmpty());

    // Installed already: nothing more is reported, and without a record list none is asked for.
    ASSERT_OK(KXComponentMgrTestAccess::installCachedPackage(manager, package, nullptr, installed, nullptr));
    EXPECT_FALSE(installed);
    EXPECT_EQ(reported.size(), 2u);
}

TEST_P(Install, HostilePathsWriteNothingOutsideTheirRoot)
{
    writeFile(folder.path() + "/victim", "keep");
    KXComponentMgrManifest manifest;
    // An asset without a path installs under its name, which comes from the same manifest.
    const struct {
        QString path;
        QString name;
    } rows[] = {{"../../victim", ""}, {"a/../../../victim", ""}, {"", "../victim"}, {"", "a/../../victim"}};
    // Starting at the assets folder, the name "a/../../victim" goes down one level and up two,
    // which ends at the "victim" file written above. The path must therefore be judged as a whole,
    // and a name used in its place needs the same check.
    for (const auto& row : rows) {
        KXComponentAssetPackageSet set;
        KXComponentMgrAsset asset = appData("evil", row.path);
        asset.name = row.name;
        set.insert(manifest, asset);
        // Starts as true, so that the call has to clear it even when it fails.
        bool installed = true;
        EXPECT_EQ(installAll(set, nullptr, installed), kKXErrBadPath) << qPrintable(row.path + row.name);
        EXPECT_FALSE(installed);
    }
    EXPECT_EQ(readFile(folder.path() + "/victim"), "keep");
    EXPECT_TRUE(filesBelow(folder.path() + "/assets").isEmpty());
    EXPECT_TRUE(announced.isEmpty());

    // Empty parts add nothing: a path that begins with "/" lies below the root like any other.
    KXComponentAssetPackageSet set;
    set.insert(manifest, appData("rooted", "/" + folder.path() + "/victim"));
    bool installed = false;
    ASSERT_OK(installAll(set, nullptr, installed));
    EXPECT_TRUE(installed);
    EXPECT_EQ(readFile(folder.path() + "/victim"), "keep");
    // With a temporary folder "/tmp/x", the asset lands in "assets/tmp/x/victim". Dropping the
    // first character turns the absolute folder into the relative form that filesBelow returns.
    EXPECT_EQ(filesBelow(folder.path() + "/assets"), QStringList {folder.path().mid(1) + "/victim"});
    EXPECT_EQ(readFile(folder.path() + "/assets" + folder.path() + "/victim"), "data");
}

TEST_F(Install, AManifestsChecksumNamesNoFileOutsideTheCache)
{
    const QString cache = folder.path() + "/cache";
    writeFile(folder.path() + "/victim", "keep");
    // This is the file that a proper checksum would find, so the cache isn't empty and the refusal
    // is due to the checksum below.
    writeFile(cache + "/" + sha256("data"), "data");
    // A checksum that is a path would take a file from outside the cache and move it into the assets.
    KXComponentMgrAsset asset = appData("evil", "evil.bin");
    asset.checksum = "../victim";
    // Seen from the cache, "../victim" is the file written above. At this step the answer is
    // kKXErrBadPath, whereas downloadPackageCache answers such a checksum with a mismatch.
    EXPECT_EQ(KXComponentMgrTestAccess::installAsset(manager, {.cachePath = KXQtPath(cache, true), .asset = asset}),
              kKXErrBadPath);
    EXPECT_EQ(readFile(folder.path() + "/victim"), "keep");
    EXPECT_TRUE(filesBelow(folder.path() + "/assets").isEmpty());
}

TEST_P(Install, AZipAssetsChecksumExtractsNothingOutsideTheCache)
{
    KXComponentMgrManifest manifest;
    KXComponentAssetPackageSet set;
    KXComponentMgrAsset asset = preset("p1", "Portraits/Soft", "first");
    // The asset's file is extracted into the cache under its checksum.
    asset.checksum = "../outside";
    set.insert(manifest, asset);
    bool installed = true;
    EXPECT_EQ(installAll(set, nullptr, installed), kKXErrBadPath);
    EXPECT_FALSE(installed);
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/outside"));
}

// The handlers hear of a batch's assets only once every package of it is in.
TEST_P(Install, AFailedBatchAnnouncesNothing)
{
    KXComponentMgrManifest manifest;
    KXComponentAssetPackageSet set;
    set.insert(manifest, appData("good", "good.bin"));
    // Its own address and archive checksum keep it in a package apart from "good", so one package
    // can succeed while the other gets a 404.
    KXComponentMgrAsset missing = preset("gone", "x", "first");
    missing.url = server.url("/missing.zip").toString();
    missing.urlChecksum = sha256("other");
    set.insert(manifest, missing);
    bool installed = false;
    EXPECT_EQ(installAll(set, nullptr, installed), kKXErrNoSuitableAsset);
    // The flag tells whether anything was installed, not whether the batch succeeded: it is true
    // here together with an error. A caller has to look at both.
    EXPECT_TRUE(installed);
    EXPECT_TRUE(announced.isEmpty());
    // A failed batch isn't rolled back; what was installed before the failure stays in place.
    EXPECT_EQ(readFile(folder.path() + "/assets/good.bin"), "data");
}

// testing::Bool gives false and true, which run as "Sequential" and "Concurrent". This applies to
// the TEST_P tests; the TEST_F ones run once.
INSTANTIATE_TEST_SUITE_P(Batches, Install, testing::Bool(),
                         [](const auto& info) { return info.param ? "Concurrent" : "Sequential"; });

// A package whose assets the disk can't hold is refused as a full disk: nothing is announced and no part of an asset
// stays where it was to go; once the disk has room the same package installs from its cached file.
TEST(InstallDisk, AnInstallThatTheDiskRefusesSaysItIsFullAndAnnouncesNothing)
{
    SmallDisk disk(4 << 20);
    if (!disk.made())
        GTEST_SKIP() << "mounting a small disk takes root";
    // Lies outside the small disk and holds the database, so that filling the disk hits the asset
    // files and not the store that records them.
    QTemporaryDir work;
    const QString zipPath = work.filePath("made.zip");
    // Random bytes make the content different in each run, so its checksum has to be taken from
    // the archive afterwards.
    const ProgramResult made = runPython("import os, sys, zipfile\n"
                                         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                         "    z.writestr('p1', os.urandom(300000))\n",
                                         {zipPath});
    ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
    const QByteArray zip = readFile(zipPath);
    QByteArray content;
    {
        // The content is passed as hex because Python's standard output is in text mode here, and
        // raw bytes would not get through unchanged.
        const ProgramResult read = runPython("import sys, zipfile\n"
                                             "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('p1').hex())\n",
                                             {zipPath});
        ASSERT_EQ(read.exitCode, 0) << read.errors.toStdString();
        content = QByteArray::fromHex(read.output);
    }
    LoopbackServer server([&](const HttpRequest&) { return HttpReply {.body = zip}; });

    KXComponentMgrConfig config;
    config.product = KXProductGetProduct(kKXProductPriskLayers);
    config.factoryExtrasFolder = KXQtPath(disk.filePath("extras"), true);
    config.assetFolder = KXQtPath(disk.filePath("assets"), true);
    config.userPresetsFolder = KXQtPath(disk.filePath("presets"), true);
    config.packageCacheFolder = KXQtPath(disk.filePath("cache"), true);
    for (const KXQtPath& each : {config.factoryExtrasFolder, config.packageCacheFolder})
        QDir().mkpath(each.path());
    KXComponentMgr manager;
    manager.initialize(config);
    KXComponentMgrTestAccess::database(manager) = std::make_unique<KXComponentMgrDB>();
    ASSERT_OK(
        KXComponentMgrTestAccess::database(manager)->open("L", "main", "1", KXQtPath(work.filePath("db/c"), true)));
    QStringList announced;
    manager.installDoneHandler(kKXComponentAssetTypePreset, [&](const KXComponentMgrAsset& asset, const KXQtPath&,
                                                                int) { announced << asset.uuid; });

    KXComponentMgrAsset asset;
    asset.uuid = "p1";
    asset.type = kKXComponentAssetTypePreset;
    asset.path = "Big";
    asset.checksum = sha256(content);
    asset.url = server.url("/presets.zip").toString();
    asset.compress = "zip";
    asset.urlChecksum = sha256(zip);
    asset.size = content.size();
    KXComponentMgrManifest manifest;
    KXComponentAssetPackageSet set;
    set.insert(manifest, asset);
    // The archive has to be in the cache before the disk is filled. Otherwise the batch would fail
    // with the same code while downloading, and the install step would never be tried.
    ASSERT_OK(manager.downloadPackageCache(*set.begin(), nullptr));

    disk.fill();
    bool installed = false;
    EXPECT_EQ(manager.installPackagesSingleThreaded(set, nullptr, installed), kKXErrDiskFull);
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(filesBelow(disk.filePath("presets")).isEmpty());

    disk.freeUp();
    // The failed attempt must have left no record of the asset, or this call would treat it as
    // installed and leave the flag false.
    ASSERT_OK(manager.installPackagesSingleThreaded(set, nullptr, installed));
    EXPECT_TRUE(installed);
    EXPECT_EQ(readFile(disk.filePath("presets/Big")), content);
    EXPECT_EQ(announced, QStringList({"p1"}));
}

TEST_F(Install, IdenticalPackagesOfOneBatchGetFoldersOfTheirOwn)
{
    KXComponentMgrManifest manifest;
    KXComponentAssetPackageSet set;
    set.insert(manifest, preset("p1", "a", "first"));
    const KXComponentAssetPackage& package = *set.begin();
    // Three installs of the very same package would extract files with the same names, so they
    // can't all work in one folder at the same time.
    std::vector<KXComponentMgr::PackageInstall> installs(3);
    for (KXComponentMgr::PackageInstall& install : installs) {
        install.package = &package;
        // Each starts with the common cache folder; the call below replaces it where a separate
        // one is needed.
        install.cachePath = config.packageCacheFolder;
    }
    ASSERT_OK(manager.preparePackageInstallCachePaths(installs));
    // The first install keeps the common folder. The later ones get folders named after a shared
    // key with a counter, "-1" and "-2", and these exist when the call returns.
    EXPECT_FALSE(installs[0].isolatedCache);
    EXPECT_EQ(installs[0].cachePath, config.packageCacheFolder);
    ASSERT_TRUE(installs[1].isolatedCache && installs[2].isolatedCache);
    EXPECT_TRUE(installs[1].cachePath.path().endsWith("-1")) << qPrintable(installs[1].cachePath.path());
    EXPECT_TRUE(installs[2].cachePath.path().endsWith("-2"));
    EXPECT_TRUE(QFileInfo(installs[1].cachePath.path()).isDir());
    // Cutting the two characters of "-1" leaves the bare key, which the next step uses as the name
    // of a leftover folder.
    const QString key = QFileInfo(installs[1].cachePath.path()).fileName().chopped(2);

    // A folder left from an earlier run is used again, also without a collision.
    QDir().mkpath(config.packageCacheFolder.path() + "/" + key);
    std::vector<KXComponentMgr::PackageInstall> alone(1);
    alone[0].package = &package;
    alone[0].cachePath = config.packageCacheFolder;
    ASSERT_OK(manager.preparePackageInstallCachePaths(alone));
    // A single install would normally stay in the common folder, as the first of the three did.
    // The existing folder with the bare key is what makes it separate, and no counter is added
    // since nothing else in the batch claims it.
    EXPECT_TRUE(alone[0].isolatedCache);
    EXPECT_EQ(QFileInfo(alone[0].cachePath.path()).fileName(), key);
}
