#include "Common/KXServices/NDService/KXNDApplyParams.h"
#include "Common/KXServices/NDService/KXNDServiceLevelDB.h"
#include "Tests/Common/KXServices/NDService/NDServiceFixture.h"

#include <QFile>
#include <QThread>

namespace {

class ServiceTest : public NDServiceFixture {
protected:
    QByteArray settingsOf(QString guid)
    {
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        EXPECT_OK(service->getSettingForPhotoCopy2(guid, record, kTestType, false, true));
        return record && record->data() ? record->data()->toQByteArray() : QByteArray();
    }
    /// Waits out the interval within which a sidecar is not looked at again.
    static void waitForTheNextCheck() { QThread::msleep(2100); }
};

} // namespace

TEST_F(ServiceTest, SettingsSetForAPhotoAreReadBackAndWrittenBesideIt)
{
    const QString jpg = addPhoto("a.jpg");
    const QString raw = addPhoto("a.cr2");
    ASSERT_OK(service->setSettingForPhoto(jpg, kTestType, makeSettings("jpg edit").get(), false, true, {}));
    ASSERT_OK(service->setSettingForPhoto(raw, kTestType, makeSettings("raw edit").get(), false, true, {}));
    EXPECT_EQ(settingsOf(jpg), "jpg edit");
    EXPECT_EQ(settingsOf(raw), "raw edit");

    const QJsonObject sidecar = readJson(photo("a.vyn"));
    const QJsonObject photos = sidecar.value("photos").toObject();
    EXPECT_EQ(photos.size(), 2);
    EXPECT_EQ(photos.value(jpg).toObject().value("name").toString(), "a.jpg");
    EXPECT_EQ(photos.value(raw).toObject().value("name").toString(), "a.cr2");
    EXPECT_EQ(sidecar.value("settings").toObject().size(), 2);

    QList<std::string> types;
    ASSERT_OK(service->getSettingTypesForPhoto(jpg, types));
    EXPECT_EQ(types, QList<std::string> {kTestType});
    QString none = addPhoto("b.jpg");
    EXPECT_EQ(settingsOf(none), QByteArray());
    EXPECT_FALSE(QFileInfo::exists(photo("b.vyn")));
}

TEST_F(ServiceTest, ASidecarChangedByAnotherProgramIsTakenIn)
{
    const QString guid = addPhoto("a.jpg");
    ASSERT_OK(service->setSettingForPhoto(guid, kTestType, makeSettings("mine").get(), false, true, {}));
    QJsonObject sidecar = readJson(photo("a.vyn"));
    QJsonObject settings = sidecar.value("settings").toObject();
    const QString uuid = settings.keys().front();
    QJsonObject entry = settings.value(uuid).toObject();
    QJsonObject metadata = entry.value("metadata").toObject();
    metadata.insert("timestamp", "Mon Jan 01 00:00:00 2035");
    entry.insert("metadata", metadata);
    entry.insert("data", QString::fromLatin1(QByteArray("theirs").toBase64()));
    settings.insert(uuid, entry);
    sidecar.insert("settings", settings);
    waitForTheNextCheck();
    writeFile(photo("a.vyn"), QJsonDocument(sidecar).toJson());
    EXPECT_EQ(settingsOf(guid), "theirs");
}

TEST_F(ServiceTest, AnExistingSidecarIsReadOnAnotherCatalogNeverBlanked)
{
    const QString guid = addPhoto("a.jpg");
    const QString other = addPhoto("a.cr2");
    ASSERT_OK(service->setSettingForPhoto(guid, kTestType, makeSettings("kept").get(), false, true, {}));
    ASSERT_OK(service->setSettingForPhoto(other, kTestType, makeSettings("kept too").get(), false, true, {}));
    const QByteArray written = readFile(photo("a.vyn"));
    stop();

    // Another machine: a new store, and a catalog that knows the photos under other GUIDs.
    QDir(mFolder.path() + "/db").removeRecursively();
    catalog = KXMakeShared<NDTestCatalog>();
    QString fresh = catalog->addPhoto(photo("a.jpg"));
    QString freshOther = catalog->addPhoto(photo("a.cr2"));
    ASSERT_OK(start());
    EXPECT_EQ(settingsOf(fresh), "kept");
    // Taking the sidecar in gave the catalog's photos the sidecar's GUIDs.
    EXPECT_EQ(catalog->guidOf(photo("a.jpg")), guid);
    EXPECT_EQ(settingsOf(catalog->guidOf(photo("a.cr2"))), "kept too");
    EXPECT_EQ(readFile(photo("a.vyn")), written);
    const QJsonObject sidecar = readJson(photo("a.vyn"));
    EXPECT_EQ(sidecar.value("photos").toObject().size(), 2);
    EXPECT_EQ(sidecar.value("settings").toObject().size(), 2);
}

TEST_F(ServiceTest, PhotosRemovedFromTheCatalogAndAddedAgainKeepTheirEdits)
{
    const QString guid = addPhoto("a.jpg");
    ASSERT_OK(service->setSettingForPhoto(guid, kTestType, makeSettings("kept").get(), false, true, {}));
    const QByteArray written = readFile(photo("a.vyn"));
    ASSERT_OK(service->deletePhoto(guid, {}));
    catalog->removePhoto(guid);
    EXPECT_EQ(readFile(photo("a.vyn")), written);

    QString again = catalog->addPhoto(photo("a.jpg"));
    EXPECT_EQ(settingsOf(again), "kept");
    EXPECT_EQ(readJson(photo("a.vyn")).value("photos").toObject().size(), 1);
}

TEST_F(ServiceTest, ASecondProcessOnTheStoreIsRefusedAndNothingIsRestored)
{
    const QString guid = addPhoto("a.jpg");
    ASSERT_OK(service->setSettingForPhoto(guid, kTestType, makeSettings("live").get(), false, true, {}));
    // The store stays open here; another process opening it finds it locked.
    const ProgramResult other = runPython("import fcntl,os,sys\n"
                                          "f=os.open(sys.argv[1]+'/LOCK',os.O_RDWR)\n"
                                          "try:\n fcntl.lockf(f,fcntl.LOCK_EX|fcntl.LOCK_NB); print('free')\n"
                                          "except OSError: print('locked')\n",
                                          {storeFolder()});
    EXPECT_EQ(other.output.trimmed(), "locked");
    KXNDServiceLevelDB second;
    EXPECT_EQ(second.open(KXQtPath(storeFolder(), true)), kKXErrNDStoreLocked);
    EXPECT_EQ(settingsOf(guid), "live");
}

TEST_F(ServiceTest, ApplyingWithoutAProcessorFailsAfterItsChecks)
{
    auto params = KXMakeShared<KXNDApplyParams>();
    KXSharedPtrC<__KXImage> image;
    EXPECT_EQ(service->applySync(params.get(), image), kKXErrBadParam);
}
