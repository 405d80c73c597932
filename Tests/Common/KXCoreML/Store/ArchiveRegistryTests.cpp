#include "Common/Components/KXComponentMgrAPI.h"
#include "Common/Config/KXConfig.h"
#include "Common/KXCoreML/Inference/KXCoreMLDevice.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveManager.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Common/Utilities/KXSecretStore.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXProgress.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

const QByteArray& kManifest = kOneOnnxModelManifest;

CFURLPtr modelFolder(bool user)
{
    CFURLPtr folder;
    EXPECT_OK(KXProductGetSupportURLCopy(KXProductGetProduct(kKXProductPriskLayers), user, kKXProductSupportAIModels,
                                         nullptr, true, folder.out()));
    return folder;
}

QString writeArchive(CFURLRef folder, const QString& name)
{
    const QString path = folder->path() + u'/' + name;
    const CFURLPtr url = CFURL::fromPath(path);
    KXCoreMLArchiveWriterFlat writer;
    EXPECT_OK(writer.create(url, 0, false));
    EXPECT_OK(writer.writeFile(CFSTR("manifest"), CFData::make(kManifest).get()));
    EXPECT_OK(writer.writeFile(CFSTR("model.onnx"), CFData::make(OnnxWriter::identity({{1}, {4}})).get()));
    EXPECT_OK(writer.close());
    return path;
}

// A callback replaces the one kept under its key; an empty one leaves none, and the next change calls nothing.
TEST(ArchiveRegistry, AnEmptyManifestCallbackReplacesTheOneUnderItsKey)
{
    const CFURLPtr user = modelFolder(true);
    ASSERT_TRUE(user);
    const QString path = writeArchive(user, "RegistryEmptyCallback.kxmlc");
    const auto cleanUp = qScopeGuard([&] { QFile::remove(path); });
    KXCoreMLArchiveManager registry;
    int notified = 0;
    const int key = 0;
    registry.addManifestCallback([&](const KXCoreMLArchiveManager::Manifests&, const void*) { ++notified; }, &key);
    ASSERT_OK(registry.registerArchives(KXProductGetProduct(kKXProductPriskLayers)));
    const int before = notified;
    EXPECT_GE(before, 1);
    registry.addManifestCallback({}, &key);
    EXPECT_NO_THROW(registry.registerArchives(KXProductGetProduct(kKXProductPriskLayers)));
    EXPECT_EQ(notified, before);
}

TEST(ArchiveRegistry, DiskArchivesOfBothFoldersAreListedTheUsersFirstAndVanishWithTheirFiles)
{
    const CFURLPtr user = modelFolder(true);
    const CFURLPtr shared = modelFolder(false);
    ASSERT_TRUE(user && shared);
    const QString userPath = writeArchive(user, "RegistryTwin.kxmlc");
    const QString sharedPath = writeArchive(shared, "RegistryTwin.kxmlc");
    writeFile(user->path() + "/RegistryNotes.txt", "not an archive");

    KXCoreMLArchiveManager registry;
    int replaced = 0;
    int notified = 0;
    const int key = 0;
    registry.addManifestCallback([&](const KXCoreMLArchiveManager::Manifests&, const void*) { ++replaced; }, &key);
    registry.addManifestCallback(
        [&](const KXCoreMLArchiveManager::Manifests& manifests, const void* context) {
            EXPECT_EQ(context, &key);
            notified += manifests.contains(KXString("RegistryTwin"));
        },
        &key);
    ASSERT_OK(registry.registerArchives(KXProductGetProduct(kKXProductPriskLayers)));
    EXPECT_EQ(replaced, 0);
    EXPECT_GE(notified, 1);
    EXPECT_FALSE(registry.manifests().contains(KXString("RegistryNotes")));

    auto cpu = std::make_shared<KXCoreMLDevice>();
    cpu->name = "CPU";
    cpu->executionProvider = "CPUExecutionProvider";
    cpu->type = kKXCoreMLDeviceTypeCPU;
    // Stands in for the runtime's device: only its presence is looked at.
    const int runtimeDevice = 0;
    cpu->epDevice = reinterpret_cast<const OrtEpDevice*>(&runtimeDevice);
    const std::vector<std::shared_ptr<KXCoreMLDevice>> devices {cpu};
    std::vector<KXCoreMLArchiveDeviceSource> sources;
    ASSERT_TRUE(registry.archiveDeviceSources(CFSTR("RegistryTwin"), {}, devices, sources));
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].source.url()->path(), userPath);
    EXPECT_EQ(sources[1].source.url()->path(), sharedPath);
    EXPECT_FALSE(registry.archiveDeviceSources(CFSTR("RegistryTwin"), {}, {}, sources));
    EXPECT_TRUE(sources.empty());
    EXPECT_FALSE(registry.hasSupportedArchive(CFSTR("RegistryNone"), {}, devices));

    ASSERT_TRUE(QFile::remove(userPath) && QFile::remove(sharedPath));
    QFile::remove(user->path() + "/RegistryNotes.txt");
    notified = 0;
    ASSERT_OK(registry.registerArchives(KXProductGetProduct(kKXProductPriskLayers)));
    EXPECT_FALSE(registry.manifests().contains(KXString("RegistryTwin")));
    EXPECT_FALSE(registry.hasSupportedArchive(CFSTR("RegistryTwin"), {}, devices));
    EXPECT_EQ(replaced, 0);
}

TEST(ArchiveRegistry, ASourceWithoutAFileGivesNoURL)
{
    KXCoreMLArchiveManager registry;
    KXCoreMLConfigureParams params;
    const CFURLPtr before = CFURL::fromPath("/nonexistent/Before.kxmlc");
    params.setSourceURL(before);
    KXCoreMLConfigureParams resolved;
    EXPECT_EQ(registry.archiveURLCopy(CFSTR("Nothing"), params, KXCoreMLArchiveSource(), nullptr, nullptr, resolved),
              kKXErrNotFound);
    EXPECT_TRUE(resolved == params);
    EXPECT_FALSE(registry.downloaded(KXCoreMLArchiveSource()));
    EXPECT_OK(registry.scheduleDownload(CFSTR("Nothing"), KXCoreMLArchiveSource()));
    EXPECT_OK(registry.scheduleDownloadSync(CFSTR("Nothing"), nullptr, KXCoreMLArchiveSource()));
}

/// A device of the runtime's kind, made by hand: a compile cache key, and a runtime device that only has to exist.
std::shared_ptr<KXCoreMLDevice> handMadeCPU()
{
    static const int runtimeDevice = 0;
    auto cpu = std::make_shared<KXCoreMLDevice>();
    cpu->name = "CPU";
    cpu->executionProvider = "CPUExecutionProvider";
    cpu->setCompileCacheKey("hand-made");
    cpu->epDevice = reinterpret_cast<const OrtEpDevice*>(&runtimeDevice);
    return cpu;
}

// What the registry refuses rather than crash on: a null device in the caller's list can run no source.
TEST(ArchiveRegistry, RefusesWhatItCannotTake)
{
    const CFURLPtr user = modelFolder(true);
    const QString path = writeArchive(user, "RegistryGuards.kxmlc");
    const auto cleanUp = qScopeGuard([&] { QFile::remove(path); });
    KXCoreMLArchiveManager registry;
    ASSERT_OK(registry.registerArchives(KXProductGetProduct(kKXProductPriskLayers)));
    struct Row {
        const char* name;
        std::vector<std::shared_ptr<KXCoreMLDevice>> devices;
        size_t pairs;
    };
    const Row rows[] = {
        {"a null device", {nullptr}, 0},
        {"a null device before a usable one", {nullptr, handMadeCPU()}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<KXCoreMLArchiveDeviceSource> sources;
        EXPECT_EQ(registry.archiveDeviceSources(CFSTR("RegistryGuards"), {}, row.devices, sources), row.pairs > 0);
        EXPECT_EQ(sources.size(), row.pairs);
    }
}

TEST(ArchiveRegistry, ADiskArchiveResolvesOnlyOnceTheStoreIsOpenAndTheDeviceHasACompileCacheKey)
{
    const CFURLPtr user = modelFolder(true);
    const QString path = writeArchive(user, "Resolved.kxmlc");
    std::shared_ptr<KXCoreMLDevice> keyless = handMadeCPU();
    keyless->compileCacheKey.clear();

    // A store that was never opened answers kKXErrNotFound: ModelCacheStore's own tests show it.
    struct Case {
        const char* name;
        bool withKey;
        int status;
    };
    KXCoreMLModelCacheStore store;
    ASSERT_OK(store.open(KXProductGetProduct(kKXProductPriskLayers)));
    for (const Case& test : {Case {"no compile cache key", false, kKXErrBadParam},
                             Case {"open store and a keyed device", true, kKXNoError}}) {
        SCOPED_TRACE(test.name);
        KXCoreMLArchiveManager registry;
        ASSERT_OK(registry.registerArchives(KXProductGetProduct(kKXProductPriskLayers)));
        const std::shared_ptr<KXCoreMLDevice> device = test.withKey ? handMadeCPU() : keyless;
        std::vector<KXCoreMLArchiveDeviceSource> sources;
        ASSERT_TRUE(registry.archiveDeviceSources(CFSTR("Resolved"), {}, {device}, sources));
        KXCoreMLConfigureParams resolved;
        EXPECT_EQ(registry.archiveURLCopy(CFSTR("Resolved"), {}, sources.front().source, device, nullptr, resolved),
                  test.status);
        if (test.status != kKXNoError) {
            EXPECT_TRUE(resolved == KXCoreMLConfigureParams());
            continue;
        }
        EXPECT_EQ(resolved.sourceURL()->path(), path);
        // The CPU runs from the source archive: no compiled archive, a runtime cache of the store's.
        EXPECT_FALSE(resolved.compiledURL());
        ASSERT_TRUE(resolved.runtimeCacheURL());
        EXPECT_EQ(resolved.runtimeCacheURL()->path(), store.rootURL()->path() + "/"
                                                          + QString::fromStdString(device->compileCacheKey)
                                                          + "/Resolved/runtime");
    }
    QFile::remove(path);
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

/// The bytes of a FLAT archive with the manifest and an identity model.
QByteArray archiveBytes()
{
    const QTemporaryDir scratch;
    return readFile(writeArchive(CFURL::fromPath(scratch.path()).get(), "Scratch.kxmlc"));
}

constexpr auto kToken = "c8Rw2Ln6Tq0Vx4Hz9Bm3Kd7Fp1Sj5Gy";

/// A component server that lists AI-model assets and serves their archives, counting the downloads.
class ModelServer {
public:
    struct Model {
        QString uuid;
        QString path;
        int version = 0;
        bool factory = true;
        /// The Base64 model manifest; "" for none.
        QString metadata = QString::fromLatin1(kManifest.toBase64());
        /// The server has the file.
        bool served = true;
    };

    explicit ModelServer(const std::vector<Model>& models)
    {
        for (const Model& model : models) {
            if (model.served)
                mFiles.insert("/files/" + model.uuid, mArchive);
            mAssets.append(QJsonObject {{"uuid", model.uuid},
                                        {"type", "aimodel"},
                                        {"active", true},
                                        {"factory", model.factory},
                                        {"path", model.path},
                                        {"version", model.version},
                                        {"metadata", model.metadata},
                                        {"checksum", sha256(mArchive)},
                                        {"size", mArchive.size()},
                                        {"url", mServer.url("/files/" + model.uuid).toString()}});
        }
    }

    QUrl base() const { return mServer.url("/"); }
    QByteArray archive() const { return mArchive; }
    int downloads(const QString& uuid) const
    {
        return int(std::ranges::count_if(
            mServer.requests(), [&](const HttpRequest& request) { return request.path() == "/files/" + uuid; }));
    }

private:
    HttpReply serve(const HttpRequest& request)
    {
        if (request.path() == "/api/manifest")
            return HttpReply::json({{"api_version", 1}, {"assets", mAssets}});
        if (mFiles.contains(request.path()))
            return {.body = mFiles.value(request.path())};
        return {.status = 404};
    }

    const QByteArray mArchive = archiveBytes();
    QMap<QString, QByteArray> mFiles;
    QJsonArray mAssets;
    LoopbackServer mServer {[this](const HttpRequest& request) { return serve(request); }};
};

/// The process's component manager, started against a model server, with its database and package cache in a
/// folder of the test's own. Installed models land in the user's AI-model folder and are removed afterwards.
class ComponentRegistry : public testing::Test {
protected:
    void start(const std::vector<ModelServer::Model>& models)
    {
        mServer = std::make_unique<ModelServer>(models);
        startDefaultConfig();
        setConfigString("cman", "cman_auth_token",
                        KXSecretStore(KXComponentMgrAPI::secretFile()).put("component-server-token", kToken));
        setConfigString("cman", "cman_local_server_url", mServer->base().toString());
        KXComponentMgrConfig config;
        config.product = KXProductGetProduct(kKXProductPriskLayers);
        config.productName = "PriskLayers";
        config.productBranch = "main";
        config.productVersion = "2027";
        config.useLocalServer = true;
        config.databaseFolder = KXQtPath(mFolder.path() + "/db/components", true);
        config.factoryExtrasFolder = KXQtPath(mFolder.path(), true);
        config.assetFolder = KXQtPath(mFolder.path() + "/assets", true);
        config.packageCacheFolder = KXQtPath(mFolder.path() + "/cache", true);
        QDir().mkpath(config.packageCacheFolder.path());
        KXComponentMgr::instance()->initialize(config);
        ASSERT_OK(KXComponentMgr::instance()->startup(nullptr));
        for (const ModelServer::Model& model : models)
            mInstalled << modelFolder(true)->path() + "/" + model.path;
        ASSERT_OK(mRegistry.registerArchives(KXProductGetProduct(kKXProductPriskLayers)));
    }

    void TearDown() override
    {
        mRegistry.clear();
        KXComponentMgr::instance()->shutdown();
        for (const QString& path : mInstalled)
            QFile::remove(path);
    }

    std::vector<KXCoreMLArchiveDeviceSource> sources(CFStringRef modelID) const
    {
        std::vector<KXCoreMLArchiveDeviceSource> found;
        mRegistry.archiveDeviceSources(modelID, {}, {mDevice}, found);
        return found;
    }

    QTemporaryDir mFolder;
    std::unique_ptr<ModelServer> mServer;
    KXCoreMLArchiveManager mRegistry;
    const std::shared_ptr<KXCoreMLDevice> mDevice = handMadeCPU();
    QStringList mInstalled;
};

TEST_F(ComponentRegistry, FactoryModelAssetsArePublishedUnderTheirPathAndInstalledWhenFirstResolved)
{
    start({{.uuid = "upscale-7", .path = "Upscale.kxmlc"},
           {.uuid = "nested-1", .path = "Faces/Detector.KXMLC.v2"},
           {.uuid = "notes-1", .path = "Notes.txt"},
           {.uuid = "bare-1", .path = "Bare.kxmlc", .metadata = ""},
           {.uuid = "garbled-1",
            .path = "Garbled.kxmlc",
            .metadata = QString::fromLatin1(QByteArray("<plist").toBase64())},
           {.uuid = "user-1", .path = "Mine.kxmlc", .factory = false}});
    // Keyed by the path before ".kxmlc", in any case; assets without it, without a manifest or not from the factory
    // are passed over.
    const KXCoreMLArchiveManager::Manifests manifests = mRegistry.manifests();
    EXPECT_EQ(manifests.size(), 2u);
    EXPECT_TRUE(manifests.contains(KXString("Upscale")));
    EXPECT_TRUE(manifests.contains(KXString("Faces/Detector")));

    std::vector<KXCoreMLArchiveDeviceSource> listed = sources(CFSTR("Upscale"));
    ASSERT_EQ(listed.size(), 1u);
    const KXCoreMLArchiveSource pending = listed.front().source;
    EXPECT_EQ(pending.sourceType(), kKXCoreMLArchiveSourceTypeComponentMgr);
    EXPECT_EQ(pending.componentUUID(), "upscale-7");
    EXPECT_FALSE(pending.url());
    EXPECT_FALSE(mRegistry.downloaded(pending));
    EXPECT_EQ(mServer->downloads("upscale-7"), 0);

    // Resolving installs the archive, on the given progress, and the listed source keeps its file.
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    KXCoreMLConfigureParams resolved;
    ASSERT_OK(mRegistry.archiveURLCopy(CFSTR("Upscale"), {}, pending, mDevice, progress.get(), resolved));
    EXPECT_EQ(mServer->downloads("upscale-7"), 1);
    ASSERT_TRUE(resolved.sourceURL());
    EXPECT_EQ(resolved.sourceURL()->path(), mInstalled.front());
    EXPECT_EQ(readFile(mInstalled.front()), mServer->archive());
    EXPECT_TRUE(resolved.runtimeCacheURL());
    listed = sources(CFSTR("Upscale"));
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_TRUE(listed.front().source.url());
    EXPECT_EQ(listed.front().source.url()->path(), mInstalled.front());
    EXPECT_EQ(listed.front().source.uniqueArchiveID(), pending.uniqueArchiveID());
    ASSERT_OK(mRegistry.archiveURLCopy(CFSTR("Upscale"), {}, listed.front().source, mDevice, nullptr, resolved));
    EXPECT_EQ(mServer->downloads("upscale-7"), 1);

    // Installed into the user's AI-model folder, the archive is also a disk source now. At one version the
    // component's source comes first. Each of the two passes tells the listeners.
    int notified = 0;
    mRegistry.addManifestCallback([&](const KXCoreMLArchiveManager::Manifests&, const void*) { ++notified; }, this);
    ASSERT_OK(mRegistry.registerArchives(KXProductGetProduct(kKXProductPriskLayers)));
    mRegistry.removeManifestCallback(this);
    EXPECT_EQ(notified, 2);
    listed = sources(CFSTR("Upscale"));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].source.sourceType(), kKXCoreMLArchiveSourceTypeComponentMgr);
    EXPECT_EQ(listed[1].source.sourceType(), kKXCoreMLArchiveSourceTypeDisk);
    ASSERT_TRUE(listed[0].source.url() && listed[1].source.url());
    EXPECT_EQ(listed[0].source.url()->path(), mInstalled.front());
    EXPECT_EQ(listed[1].source.url()->path(), mInstalled.front());
}

TEST_F(ComponentRegistry, DownloadsAreScheduledInTheBackgroundOrRunAtOnce)
{
    start({{.uuid = "later-1", .path = "Later.kxmlc"}, {.uuid = "now-1", .path = "Now.kxmlc"}});
    const KXCoreMLArchiveSource later = sources(CFSTR("Later")).at(0).source;
    const KXCoreMLArchiveSource now = sources(CFSTR("Now")).at(0).source;

    // In the background, the registry's own source is not told of the file.
    ASSERT_OK(mRegistry.scheduleDownload(CFSTR("Later"), later));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(mInstalled[0]); }));
    EXPECT_EQ(readFile(mInstalled[0]), mServer->archive());
    EXPECT_FALSE(sources(CFSTR("Later")).at(0).source.url());

    // At once, it is.
    ASSERT_OK(mRegistry.scheduleDownloadSync(CFSTR("Now"), nullptr, now));
    EXPECT_EQ(readFile(mInstalled[1]), mServer->archive());
    const KXCoreMLArchiveSource installed = sources(CFSTR("Now")).at(0).source;
    ASSERT_TRUE(installed.url());
    EXPECT_EQ(installed.url()->path(), mInstalled[1]);
    EXPECT_TRUE(mRegistry.downloaded(installed));

    // What is there already is not fetched again.
    ASSERT_OK(mRegistry.scheduleDownload(CFSTR("Now"), installed));
    ASSERT_OK(mRegistry.scheduleDownloadSync(CFSTR("Now"), nullptr, installed));
    EXPECT_EQ(mServer->downloads("now-1"), 1);
    EXPECT_EQ(mServer->downloads("later-1"), 1);
}

TEST_F(ComponentRegistry, AFailedOrCancelledInstallGivesItsCodeAndNoURL)
{
    start({{.uuid = "gone-1", .path = "Gone.kxmlc", .served = false}, {.uuid = "slow-1", .path = "Slow.kxmlc"}});
    KXCoreMLConfigureParams params;
    const CFURLPtr before = CFURL::fromPath("/nonexistent/Before.kxmlc");
    params.setSourceURL(before);

    KXCoreMLConfigureParams resolved;
    const int failed = mRegistry.archiveURLCopy(CFSTR("Gone"), params, sources(CFSTR("Gone")).at(0).source, mDevice,
                                                nullptr, resolved);
    EXPECT_NE(failed, kKXNoError);
    EXPECT_NE(failed, kKXErrCancelled);
    EXPECT_TRUE(resolved == params);
    EXPECT_EQ(mRegistry.scheduleDownloadSync(CFSTR("Gone"), nullptr, sources(CFSTR("Gone")).at(0).source), failed);
    EXPECT_FALSE(sources(CFSTR("Gone")).at(0).source.url());

    const KXSharedPtrC<__KXProgress> cancelled = KXProgressCreate();
    KXProgressSetCancel(cancelled.get());
    const LogCapture log;
    EXPECT_EQ(mRegistry.archiveURLCopy(CFSTR("Slow"), params, sources(CFSTR("Slow")).at(0).source, mDevice,
                                       cancelled.get(), resolved),
              kKXErrCancelled);
    EXPECT_TRUE(resolved == params);
    EXPECT_FALSE(QFile::exists(mInstalled[1]));
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("KXCoreMLArchiveManager")));
}

} // namespace
