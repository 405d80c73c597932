/*
 * Checks how the component manager fetches packages over HTTP, using a loopback server and a cache
 * folder in temporary storage. A download is first written under a ".tmp" name and reaches its
 * final name only after its SHA-256 matches, and the tests follow that path through success, bad
 * replies, cancelling, a full disk and leftovers. The package calls build on it by deriving the
 * cached file's name from a checksum, so a file that is already there saves the request. The last
 * tests cover display names and the mapping of file errors, which need no server.
 */
#include "Common/Components/KXComponentAssetPackageSet.h"
#include "Common/Components/KXComponentMgr.h"
#include "Platform/Core/KXProgress.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

using testing::HasSubstr;

namespace {

// Gives 64 lower-case hex digits. The case matters, since the manager compares checksums as text.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

/// A file server with one file at "/pack.zip"; every other path is missing.
class PackageDownload : public testing::Test {
protected:
    PackageDownload()
    {
        config.product = KXProductGetProduct(kKXProductPriskLayers);
        config.factoryExtrasFolder = KXQtPath(folder.path(), true);
        config.packageCacheFolder = KXQtPath(folder.path() + "/cache", true);
        QDir().mkpath(config.packageCacheFolder.path());
        manager.initialize(config);
    }

    // The served body is no real archive and the inner checksum fits nothing in it. That is enough
    // here, because downloading checks the package's checksum and never unpacks.
    KXComponentAssetPackage zipPackage(const QString& checksum) const
    {
        KXComponentMgrAsset asset;
        asset.uuid = "a";
        asset.type = kKXComponentAssetTypeTexture;
        asset.checksum = sha256("inner");
        return {.url = server.url("/pack.zip").toString(), .compress = "zip", .checksum = checksum, .assets = {asset}};
    }

    QStringList cacheFiles() const { return QDir(config.packageCacheFolder.path()).entryList(QDir::Files); }

    const QByteArray body = QByteArray(300'000, 'p') + "end";
    QTemporaryDir folder;
    KXComponentMgrConfig config;
    KXComponentMgr manager;
    // Declared last, so it is destroyed first and its handler can't run after the body it reads is
    // gone.
    LoopbackServer server {[this](const HttpRequest& request) {
        if (request.path() == "/pack.zip")
            return HttpReply {.body = body};
        if (request.path() == "/broken")
            return HttpReply {.status = 500};
        return HttpReply {.status = 404};
    }};
};

} // namespace

TEST_F(PackageDownload, StoresOnlyProvenFiles)
{
    const KXQtPath destination(folder.path() + "/cache/file");
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    ASSERT_OK(manager.downloadURL(server.url("/pack.zip").toString(), sha256(body), destination, progress.get()));
    EXPECT_EQ(readFile(destination.path()), body);
    EXPECT_EQ(cacheFiles(), QStringList({"file"}));

    LogCapture log;
    // The order matters: the first row starts with the file stored above and so shows that a
    // failed download also removes an older file. The second row shows that the right digest in
    // upper case is still a mismatch.
    const struct {
        QString path;
        QString checksum;
        int expected;
    } failures[] {
        {"/pack.zip", "", kKXErrChecksumMismatch},
        {"/pack.zip", sha256(body).toUpper(), kKXErrChecksumMismatch},
        {"/missing", sha256(body), kKXErrNoSuitableAsset},
        {"/broken", sha256(body), kKXErrGeneric},
    };
    for (const auto& test : failures) {
        EXPECT_EQ(manager.downloadURL(server.url(test.path).toString(), test.checksum, destination, nullptr),
                  test.expected)
            << qPrintable(test.path);
        // The old file is gone too, and nothing partial stays.
        EXPECT_TRUE(cacheFiles().isEmpty()) << qPrintable(test.path);
    }
    EXPECT_THAT(log.text(), HasSubstr("CMAN: Downloaded asset checksum mismatch. URL: "));
    EXPECT_THAT(log.text(), HasSubstr("CMAN: Asset not found at URL: "));
    EXPECT_THAT(log.text(), HasSubstr("CMAN: Unexpected HTTP status 500 for URL: "));

    // A cancelled transfer brings no reply: the status alone decides.
    KXProgressSetCancel(progress.get(), true);
    EXPECT_EQ(manager.downloadURL(server.url("/pack.zip").toString(), sha256(body), destination, progress.get()),
              kKXErrGeneric);
    EXPECT_TRUE(cacheFiles().isEmpty());
    // An empty address is refused as a bad parameter, before the checksum or the server come into
    // play.
    EXPECT_EQ(manager.downloadURL("", sha256(body), destination, nullptr), kKXErrBadParam);
}

// A download that the disk can't hold, whole or in part, says that the disk is full and leaves no file under its name,
// at most its ".tmp"; once the disk has room the same download replaces that and is stored.
TEST(PackageDownloadDisk, ADownloadThatTheDiskRefusesSaysItIsFullAndLeavesNoFileUnderItsName)
{
    // The size is that of the served file, and leave is the number of bytes still free when the
    // download starts. With 300'000 and 100'000, for example, writing gets going and then fails
    // partway.
    struct Case {
        const char* name;
        qsizetype size;
        qint64 leave;
    };
    const Case cases[] = {
        {"a small file, no byte free", 4'000, 0},
        {"a small file, room for part", 4'000, 1'000},
        {"a large file, room for part", 300'000, 100'000},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SmallDisk disk(4 << 20);
        if (!disk.made())
            GTEST_SKIP() << "mounting a small disk takes root";
        const QByteArray body(test.size, 'd');
        LoopbackServer server([&](const HttpRequest&) { return HttpReply {.body = body}; });
        KXComponentMgrConfig config;
        config.product = KXProductGetProduct(kKXProductPriskLayers);
        config.factoryExtrasFolder = KXQtPath(disk.path(), true);
        config.packageCacheFolder = KXQtPath(disk.filePath("cache"), true);
        // The folder has to exist before the disk is filled, as there may be no room to create it
        // afterwards.
        ASSERT_TRUE(QDir().mkpath(config.packageCacheFolder.path()));
        KXComponentMgr manager;
        manager.initialize(config);
        const KXQtPath destination(disk.filePath("cache/file"));
        disk.fill(test.leave);
        EXPECT_EQ(manager.downloadURL(server.url("/pack").toString(), sha256(body), destination, nullptr),
                  kKXErrDiskFull);
        // Hidden files are listed too, so that a partial file under such a name would be noticed.
        const QStringList left = QDir(config.packageCacheFolder.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty() || left == QStringList {"file.tmp"}) << left.join(", ").toStdString();
        disk.freeUp();
        ASSERT_OK(manager.downloadURL(server.url("/pack").toString(), sha256(body), destination, nullptr));
        EXPECT_EQ(readFile(destination.path()), body);
        EXPECT_EQ(QDir(config.packageCacheFolder.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"file"});
    }
}

TEST_F(PackageDownload, CachedFilesAreTrustedAndLeftoversReplaced)
{
    const KXComponentAssetPackage package = zipPackage(sha256(body));
    // A zip package is cached under the package's own checksum with ".zip" added.
    const QString cached = config.packageCacheFolder.path() + "/" + sha256(body) + ".zip";
    ASSERT_OK(manager.downloadPackageCache(package, nullptr));
    EXPECT_EQ(readFile(cached), body);
    ASSERT_OK(manager.downloadPackageCache(package, nullptr));
    EXPECT_EQ(server.requests().size(), 1u);

    // A file in the cache is neither fetched nor checked again, even when it is damaged.
    writeFile(cached, body.left(1000));
    ASSERT_OK(manager.downloadPackageCache(package, nullptr));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(readFile(cached), body.left(1000));

    // A download cut off by a kill leaves only its ".tmp", which the next download replaces.
    QFile::remove(cached);
    writeFile(cached + ".tmp", body.left(500));
    ASSERT_OK(manager.downloadPackageCache(package, nullptr));
    EXPECT_FALSE(QFile::exists(cached + ".tmp"));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(readFile(cached), body);

    // A plain file is cached under its asset's checksum.
    KXComponentAssetPackage plain = package;
    // The comparison with "zip" is case-sensitive, so "ZIP" counts as a plain file. Its name is
    // the asset's checksum without an ending, which is why the cached ".zip" of the same bytes
    // doesn't stand in for it.
    plain.compress = "ZIP";
    plain.checksum = sha256(body);
    plain.assets.front().checksum = sha256(body);
    ASSERT_OK(manager.downloadPackageCache(plain, nullptr));
    EXPECT_EQ(readFile(config.packageCacheFolder.path() + "/" + sha256(body)), body);
}

TEST_F(PackageDownload, ChecksumsThatAreNoDigestsNameNoFile)
{
    // Seen from the cache folder, "../outside" with ".zip" added is this existing file. If the
    // checksum went into the path unchecked, the lookup would take the file as already cached and
    // report success.
    const QString outside = folder.path() + "/outside";
    writeFile(outside + ".zip", "keep");
    writeFile(outside, "keep");
    for (const QString& hostile : {QString("../outside"), QString("/") + outside, QString("")}) {
        KXComponentAssetPackage package = zipPackage(hostile);
        EXPECT_EQ(manager.downloadPackageCache(package, nullptr), kKXErrChecksumMismatch);
        package.compress.clear();
        package.assets.front().checksum = hostile;
        // With no compression the name comes from the asset's checksum instead of the package's,
        // so both sources need the same check.
        EXPECT_EQ(manager.downloadPackageCache(package, nullptr), kKXErrChecksumMismatch);
    }
    EXPECT_EQ(readFile(outside + ".zip"), "keep");
    EXPECT_EQ(readFile(outside), "keep");
    // The checksum is judged before any request goes out.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PackageDownload, ChecksumsMatchAnIndependentTool)
{
    const QString path = folder.path() + "/big";
    // The size is 3'145'735 bytes, an odd number, so reading in blocks of any even size ends with
    // a short block that must still be hashed.
    writeFile(path, QByteArray(3 * 1'048'576 + 7, 'x'));
    QString checksum;
    ASSERT_OK(manager.calculateChecksum(KXQtPath(path), checksum));
    const ProgramResult tool = runProgram("sha256sum", {path});
    // The tool prints the 64 digits first and then the file name.
    EXPECT_EQ(checksum, QString::fromLatin1(tool.output.left(64)));
    QString untouched = "kept";
    // On failure the caller's string is left as it was, not cleared.
    EXPECT_EQ(manager.calculateChecksum(KXQtPath(folder.path() + "/none"), untouched), kKXErrFileNotFound);
    EXPECT_EQ(untouched, "kept");
}

TEST(PackageNames, NameTheTypeAndTheCommonFolderOrDescription)
{
    const auto asset = [](KXComponentAssetType type, QString path, QString name, QString description = {}) {
        KXComponentMgrAsset made;
        made.type = type;
        made.path = std::move(path);
        made.name = std::move(name);
        made.description = std::move(description);
        return made;
    };
    // A folder shared by the assets comes first: "Portraits/Soft" and "portraits\Warm" agree once
    // separators and case are evened out, and the first spelling is shown. Otherwise a shared
    // description is used, with outer spaces trimmed, so " Blue " equals "Blue". Differing
    // descriptions leave just the plural type, as in "AI Models". A type without a name of its own
    // falls back to the asset's name.
    const std::pair<std::vector<KXComponentMgrAsset>, QString> cases[] {
        {{asset(kKXComponentAssetTypePreset, "Portraits/Soft", "Soft")}, "Preset - Portraits"},
        {{asset(kKXComponentAssetTypePreset, "Soft", "Soft")}, "Preset - Soft"},
        {{asset(kKXComponentAssetTypePreset, "Portraits/Soft", "Soft"),
          asset(kKXComponentAssetTypePreset, "portraits\\Warm", "Warm")},
         "Presets - Portraits"},
        {{asset(kKXComponentAssetTypeAIModel, "a", "a", "one"), asset(kKXComponentAssetTypeAIModel, "b", "b", "two")},
         "AI Models"},
        {{asset(kKXComponentAssetTypeAIModel, "m", "m")}, "AI Model"},
        {{asset(kKXComponentAssetTypeSky, "x/y", "y", " Blue "), asset(kKXComponentAssetTypeSky, "z", "z", "Blue")},
         "Skies - Blue"},
        {{asset(static_cast<KXComponentAssetType>(40), "", "thing")}, "thing"},
        // A package of no assets has no first asset to be named after: no name, where reading one would run past it.
        {{}, ""},
    };
    // Never initialised: naming a package depends on its assets alone and not on the
    // configuration.
    KXComponentMgr manager;
    for (const auto& [assets, expected] : cases)
        EXPECT_EQ(manager.packageDisplayName({.assets = assets}), expected);
}

TEST(PackageErrors, AFullDiskIsToldApart)
{
    EXPECT_EQ(KXComponentMgr::normalizeFileError(QFileDevice::ResourceError), kKXErrDiskFull);
    EXPECT_EQ(KXComponentMgr::normalizeFileError(QFileDevice::WriteError), kKXErrWrite);
    // Zero stays zero, and the disk-full code passes through unchanged. The raw codes 28, 112 and
    // 39 are turned into it as well, while any other failure listed here, even a cancel, becomes a
    // plain write error.
    const std::pair<int, int> cases[] {{0, 0},
                                       {kKXErrDiskFull, kKXErrDiskFull},
                                       {28, kKXErrDiskFull},
                                       {112, kKXErrDiskFull},
                                       {39, kKXErrDiskFull},
                                       {kKXErrCancelled, kKXErrWrite},
                                       {5, kKXErrWrite}};
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(KXComponentMgr::normalizeWriteError(code), expected) << code;
}
