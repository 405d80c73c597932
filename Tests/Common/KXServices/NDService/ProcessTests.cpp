#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"
#include "Tests/Common/KXServices/NDService/NDServiceFixture.h"

#include <QCoreApplication>
#include <QProcess>

#include <random>

namespace {

const QString kChildFolder = QStringLiteral("KXND_REWRITE_FOLDER");
const QString kJpgGuid = "5e0d5a4c-0b7e-4c55-9f7a-3c1f00000001";
const QString kRawGuid = "5e0d5a4c-0b7e-4c55-9f7a-3c1f00000002";

/// The catalog of the two photos that share a.vyn in `folder`, under fixed GUIDs.
KXSharedPtrCpp<NDTestCatalog> twoPhotos(const QString& folder)
{
    auto catalog = KXMakeShared<NDTestCatalog>();
    catalog->addPhoto(folder + "/a.jpg", kJpgGuid);
    catalog->addPhoto(folder + "/a.cr2", kRawGuid);
    return catalog;
}

KXSharedPtrCpp<KXNDServiceParams> paramsFor(const QString& folder, NDTestCatalog* catalog)
{
    auto params = KXMakeShared<KXNDServiceParams>();
    params->setDatabaseLocation(KXQtPath(folder + "/db", true));
    params->setWriteSidecarFiles(true);
    params->setPhotoSettingPresetTypes(kKXVeskPluginIDProcess, {kTestType});
    params->setSidecarPathResolver(KXRetain<IKXNDSidecarPathResolver>(catalog).detach());
    params->setPhotoMetadataTools(catalog);
    return params;
}

} // namespace

// Run by the kill test in a process of its own: rewrites the two photos' settings until it is killed, noting each
// edit that has come back from the service.
TEST(SettingsProcess, RewritesSettingsUntilKilled)
{
    const QString folder = qEnvironmentVariable(qPrintable(kChildFolder));
    if (folder.isEmpty())
        GTEST_SKIP() << "run by the kill test";
    const auto catalog = twoPhotos(folder);
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    ASSERT_OK(service->initialize(paramsFor(folder, catalog.get()).get()));
    for (int edit = 1;; ++edit) {
        const QByteArray bytes = QByteArray("edit ") + QByteArray::number(edit) + QByteArray(4000, 'x');
        ASSERT_OK(service->setSettingForPhoto(kJpgGuid, kTestType, makeSettings(bytes).get(), false, true, {}));
        ASSERT_OK(service->setSettingForPhoto(kRawGuid, kTestType, makeSettings(bytes).get(), false, true, {}));
        writeFile(folder + "/done", QByteArray::number(edit));
    }
}

// Settings rewritten again and again, and the process killed at any point: every sidecar that is left parses, holds
// both photos, and holds the last edit that completed or the one after it; so does the store.
TEST(SettingsProcess, AKillAtAnyPointLeavesEverySidecarWholeWithTheLastEdit)
{
    QTemporaryDir folder;
    writeFile(folder.path() + "/a.jpg", "pixels");
    writeFile(folder.path() + "/a.cr2", "raw pixels");
    std::mt19937 random(7);
    int killed = 0;
    for (int round = 0; round < 12; ++round) {
        // Each child counts its edits from 1: a count left by the last round would stand for edits this one never
        // made when it is killed before it notes its first.
        QFile::remove(folder.path() + "/done");
        QProcess child;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildFolder, folder.path());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=SettingsProcess.RewritesSettingsUntilKilled"});
        ASSERT_TRUE(child.waitForStarted());
        if (!child.waitForFinished(int(100 + random() % 700))) {
            child.kill();
            ++killed;
        }
        ASSERT_TRUE(child.waitForFinished());
        const int done = readFile(folder.path() + "/done").toInt();
        if (done == 0)
            continue;

        const ProgramResult parsed = runPython("import json,sys\nd=json.load(open(sys.argv[1]))\n"
                                               "print(sorted(p['name'] for p in d['photos'].values()))",
                                               {folder.path() + "/a.vyn"});
        ASSERT_EQ(parsed.exitCode, 0) << "round " << round << ": " << parsed.errors.toStdString();
        EXPECT_EQ(parsed.output.trimmed(), "['a.cr2', 'a.jpg']") << "round " << round;

        // The store, restarted, agrees with what the sidecar holds.
        const auto catalog = twoPhotos(folder.path());
        const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
        ASSERT_OK(service->initialize(paramsFor(folder.path(), catalog.get()).get()));
        QString guid = kJpgGuid;
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        ASSERT_OK(service->getSettingForPhotoCopy2(guid, record, kTestType, false, true));
        ASSERT_TRUE(record) << "round " << round;
        const int stored = record->data()->toQByteArray().mid(5).split('x').front().toInt();
        EXPECT_GE(stored, done) << "round " << round;
        EXPECT_LE(stored, done + 1) << "round " << round;
        KXNDServiceSidecarTools tools;
        KXSharedPtrCpp<KXNDSettingsFile> file;
        ASSERT_OK(tools.readSidecar(KXQtPath(folder.path() + "/a.vyn"), file.out()));
        ASSERT_TRUE(file);
        const KXNDPresetWrapper* onDisk = file->setting(file->photoSettings(kJpgGuid)->settingFor(kTestType));
        ASSERT_TRUE(onDisk);
        // The store is written before the sidecar: a kill between the two leaves the sidecar one edit behind.
        const int written = onDisk->data()->toQByteArray().mid(5).split('x').front().toInt();
        EXPECT_GE(written, done) << "round " << round;
        EXPECT_LE(written, stored) << "round " << round;
        ASSERT_OK(KXNDService::shutdown());
    }
    EXPECT_GE(killed, 8);
}

// A second process that finds the store in use refuses to start with its own code, and restores nothing over it,
// though a backup of it is there to restore.
TEST(SettingsProcess, ASecondProcessOnTheSameStoreIsRefusedAndRestoresNothing)
{
    QTemporaryDir folder;
    writeFile(folder.path() + "/a.jpg", "pixels");
    writeFile(folder.path() + "/a.cr2", "raw pixels");
    {
        const auto catalog = twoPhotos(folder.path());
        const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
        ASSERT_OK(service->initialize(paramsFor(folder.path(), catalog.get()).get()));
        ASSERT_OK(service->setSettingForPhoto(kJpgGuid, kTestType, makeSettings("backed up").get(), false, true, {}));
        ASSERT_OK(KXNDService::shutdown());
    }
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildFolder, folder.path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SettingsProcess.RewritesSettingsUntilKilled"});
    ASSERT_TRUE(child.waitForStarted());
    // The child writes its count over and over, each time into an emptied file: the count is read once, and it may
    // take long to start on a busy machine.
    ASSERT_TRUE(waitUntil([&] { return !readFile(folder.path() + "/done").isEmpty(); }, std::chrono::seconds(120)))
        << "the child never edited the settings";
    const QStringList before = QDir(folder.path() + "/db").entryList(QDir::Dirs | QDir::NoDotAndDotDot);

    const auto catalog = twoPhotos(folder.path());
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    EXPECT_EQ(service->initialize(paramsFor(folder.path(), catalog.get()).get()), kKXErrNDStoreUnrecoverable);
    EXPECT_EQ(QDir(folder.path() + "/db").entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
    EXPECT_FALSE(service->wasDatabaseRestored());
    QString guid = kJpgGuid;
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    EXPECT_NE(service->getSettingForPhotoCopy2(guid, record, kTestType, false, true), kKXNoError);
    child.kill();
    child.waitForFinished();
    KXNDService::shutdown();
}
