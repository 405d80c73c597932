#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Common/KXServices/NDService/IKXNDServicePresetProcessor.h"
#include "Common/KXServices/NDService/KXNDApplyParams.h"
#include "Common/KXServices/NDService/KXNDFileMetadataModel.h"
#include "Common/KXServices/NDService/KXNDServiceLevelDB.h"
#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Common/KXServices/NDService/NDServiceFixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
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

/// The service with a folder of shared presets.
class SharedPresetServiceTest : public ServiceTest {
protected:
    void customize(KXNDServiceParams* params) override
    {
        QDir().mkpath(sharedPresets());
        params->setCommonPresetFileLocation(KXQtPath(sharedPresets(), true));
    }
    QString sharedPresets() const { return mFolder.path() + "/shared"; }
};

/// Renders by copying the source and counts its renders.
class CopyingProcessor final : public IKXNDServicePresetProcessor {
public:
    int process(KXNDApplyParams* params, __KXImage*& image) override
    {
        ++renders;
        return KXImageCreateCopy(params->sourceImage(), &image);
    }
    int renders = 0;
};

/// The service started by a host that renders settings.
class RenderingServiceTest : public ServiceTest {
protected:
    void customize(KXNDServiceParams* params) override { params->setPresetProcessor(&processor); }
    CopyingProcessor processor;
};

} // namespace

// What the service refuses rather than act on: a uuid that a deletion or a preview would be filed under left empty, no
// category, a shared preset whose uuid would name a file outside the shared folder, and a chain of parent categories
// that comes back to where it started, which an export would otherwise climb for ever.
TEST_F(SharedPresetServiceTest, RefusesWhatItCannotTake)
{
    auto category = KXMakeShared<KXNDPresetCategory>();
    category->setType("User");
    category->setName("Mine");
    category->setUsage(kKXNDUsagePreset);
    ASSERT_OK(service->saveCategory(category.get(), {}));
    auto looped = KXMakeShared<KXNDPresetCategory>();
    looped->setType("User");
    looped->setName("Its own parent");
    looped->setUsage(kKXNDUsagePreset);
    looped->setParentUUID(looped->uuid());
    ASSERT_OK(service->saveCategory(looped.get(), {}));
    auto shared = makeSettings("shared");
    shared->setUsage(kKXNDUsagePreset);
    shared->setUUID("../escaped");
    shared->addCategoryMembership(category->uuid());
    auto exported = makeSettings("exported");
    exported->setUsage(kKXNDUsagePreset);
    const QString exportPath = mFolder.path() + "/exported.kxp";
    const struct {
        const char* input;
        std::function<int()> call;
        int expected;
    } rows[] = {
        {"a preset deleted under no uuid", [&] { return service->deletePreset({}, true, {}); }, kKXErrBadParam},
        {"no category deleted", [&] { return service->deleteCategory(nullptr, {}); }, kKXErrBadParam},
        {"a preview filed under no uuid",
         [&] { return service->saveCategoryPreview({}, QImage(2, 2, QImage::Format_RGB32), {}); }, kKXErrBadParam},
        {"a shared preset whose uuid is a path", [&] { return service->writeCommonPreset(shared.get(), {}); },
         kKXErrBadParam},
        {"a sidecar brought up to date for no photo", [&] { return service->updateSidecar({}, false, false); },
         kKXErrBadParam},
        {"sidecar data copied from no photo", [&] { return service->copySidecarMetadataForPhotos({}, "target"); },
         kKXErrBadParam},
        {"an export under a category that is its own parent",
         [&] { return service->writePreset(exported.get(), KXQtPath(exportPath), looped.get()); }, kKXNoError},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.input;
    EXPECT_FALSE(QFile::exists(mFolder.path() + "/escaped.kxp"));
    EXPECT_TRUE(QFile::exists(exportPath));

    // A service that was never started has neither parameters nor a model.
    stop();
    service = KXNDService::sharedInstanceAddRef();
    const struct {
        const char* input;
        std::function<int()> call;
        int expected;
    } unstarted[] = {
        {"sidecars turned off before the start", [&] { return service->setWriteSidecars(false); }, kKXErrFailed},
        {"sidecars always read before the start", [&] { return service->setAlwaysUpdateFromSidecar(true); },
         kKXErrFailed},
        {"a pause with no store to close", [&] { return service->pause(); }, kKXNoError},
        {"its resume", [&] { return service->resume(); }, kKXNoError},
    };
    for (const auto& row : unstarted)
        EXPECT_EQ(row.call(), row.expected) << row.input;
    EXPECT_FALSE(service->isPaused());
}

// An update of a preset or category that is only written while it is here: one deleted meanwhile stays deleted.
TEST_F(SharedPresetServiceTest, AnUpdateOfAPresetOrCategoryStillHereWritesNothingBackOnceItIsDeleted)
{
    auto preset = makeSettings("kept");
    preset->setUsage(kKXNDUsagePreset);
    bool saved = true;
    EXPECT_OK(service->savePresetIfPresent(preset.get(), QDateTime(), false, {}, saved));
    EXPECT_FALSE(saved) << "a preset that was never here";
    ASSERT_OK(service->savePreset(preset.get(), false, {}));
    preset->setName("Renamed");
    EXPECT_OK(service->savePresetIfPresent(preset.get(), QDateTime(), false, {}, saved));
    EXPECT_TRUE(saved);
    KXSharedPtrCpp<KXNDPresetWrapper> read;
    ASSERT_OK(service->getPresetCopy(preset->uuid(), read));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name(), "Renamed");
    ASSERT_OK(service->deletePreset(preset->uuid(), false, {}));
    EXPECT_OK(service->savePresetIfPresent(preset.get(), QDateTime(), false, {}, saved));
    EXPECT_FALSE(saved);
    bool exists = true;
    ASSERT_OK(service->presetExists(preset->uuid(), exists));
    EXPECT_FALSE(exists) << "the deleted preset was written back";
    EXPECT_EQ(service->savePresetIfPresent(nullptr, QDateTime(), false, {}, saved), kKXErrBadParam);

    auto category = KXMakeShared<KXNDPresetCategory>();
    category->setType("User");
    category->setName("Mine");
    category->setUsage(kKXNDUsagePreset);
    EXPECT_OK(service->saveCategoryIfPresent(category.get(), {}, saved));
    EXPECT_FALSE(saved) << "a category that was never here";
    ASSERT_OK(service->saveCategory(category.get(), {}));
    category->setCloudConnect(true);
    EXPECT_OK(service->saveCategoryIfPresent(category.get(), {}, saved));
    EXPECT_TRUE(saved);
    KXSharedPtrCpp<KXNDPresetCategory> readCategory;
    ASSERT_OK(service->getCategoryByUUIDCopy(category->uuid(), readCategory));
    ASSERT_TRUE(readCategory);
    EXPECT_TRUE(readCategory->getCloudConnect());
    ASSERT_OK(service->deleteCategory(category.get(), {}));
    EXPECT_OK(service->saveCategoryIfPresent(category.get(), {}, saved));
    EXPECT_FALSE(saved);
    ASSERT_OK(service->getCategoryByUUIDCopy(category->uuid(), readCategory));
    EXPECT_FALSE(readCategory) << "the deleted category was written back";
    EXPECT_EQ(service->saveCategoryIfPresent(nullptr, {}, saved), kKXErrBadParam);
}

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

TEST_F(ServiceTest, UpdatingTheSidecarOfAPhotoThatHasNoCatalogMetadataKeepsItsEntry)
{
    // The test catalog's photo data carries no metadata record, as a photo whose metadata was never read: an update
    // that is not forced merges the catalog's record into the entry, and there is none to merge.
    const QString guid = addPhoto("a.jpg");
    ASSERT_OK(service->setSettingForPhoto(guid, kTestType, makeSettings("mine").get(), false, true, {}));
    EXPECT_OK(service->updateSidecar(guid, false, false));
    EXPECT_TRUE(readJson(photo("a.vyn")).value("photos").toObject().contains(guid));
    EXPECT_EQ(settingsOf(guid), "mine");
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
    // The photos took the sidecar's GUIDs, so what the sidecar holds stays as it was, whether or not it is written
    // again, now or when the service stops.
    const QJsonObject before = QJsonDocument::fromJson(written).object();
    for (int pass = 0; pass < 2; ++pass) {
        const QJsonObject sidecar = readJson(photo("a.vyn"));
        EXPECT_EQ(sidecar.value("photos"), before.value("photos")) << pass;
        EXPECT_EQ(sidecar.value("settings").toObject().keys(), before.value("settings").toObject().keys()) << pass;
        EXPECT_EQ(sidecar.value("settings").toObject().size(), 2);
        stop();
    }
}

TEST_F(ServiceTest, ReadingAPhotoOfASidecarFromElsewhereKeepsWhatTheOtherPhotosEntryHoldsBeyondTheCatalog)
{
    const QString jpg = addPhoto("a.jpg");
    const QString raw = addPhoto("a.cr2");
    ASSERT_OK(service->setSettingForPhoto(jpg, kTestType, makeSettings("jpg").get(), false, true, {}));
    ASSERT_OK(service->setSettingForPhoto(raw, kTestType, makeSettings("raw").get(), false, true, {}));
    stop();
    // Another machine put the raw photo in a cull group, which the catalog doesn't take in from a sidecar.
    QJsonObject sidecar = readJson(photo("a.vyn"));
    QJsonObject photos = sidecar.value("photos").toObject();
    QJsonObject entry = photos.value(raw).toObject();
    entry.insert("cull_group_index", 3);
    photos.insert(raw, entry);
    sidecar.insert("photos", photos);
    writeFile(photo("a.vyn"), QJsonDocument(sidecar).toJson());

    // A new store and a catalog under other GUIDs: reading the first photo takes the sidecar in and has it written
    // again, which happens at the latest when the service stops.
    QDir(mFolder.path() + "/db").removeRecursively();
    catalog = KXMakeShared<NDTestCatalog>();
    const QString fresh = catalog->addPhoto(photo("a.jpg"));
    catalog->addPhoto(photo("a.cr2"));
    ASSERT_OK(start());
    EXPECT_EQ(settingsOf(fresh), "jpg");
    stop();
    const QJsonObject written = readJson(photo("a.vyn")).value("photos").toObject().value(raw).toObject();
    EXPECT_EQ(written.value("cull_group_index").toInt(-1), 3);
    EXPECT_EQ(written.value("name").toString(), "a.cr2");
}

TEST_F(ServiceTest, EditingOnePhotoOfASidecarLeavesTheOthersEntryAsItWas)
{
    const QString jpg = addPhoto("a.jpg");
    const QString raw = addPhoto("a.cr2");
    ASSERT_OK(service->setSettingForPhoto(jpg, kTestType, makeSettings("first").get(), false, true, {}));
    ASSERT_OK(service->setSettingForPhoto(raw, kTestType, makeSettings("raw").get(), false, true, {}));
    const auto entryOf = [&](const QString& guid) {
        const QJsonObject entry = readJson(photo("a.vyn")).value("photos").toObject().value(guid).toObject();
        return QJsonDocument(entry).toJson(QJsonDocument::Compact).toStdString();
    };
    const std::string before = entryOf(raw);
    ASSERT_NE(before, "{}");
    // A restart, so that the sidecar is read back from the disk before it is written again.
    stop();
    ASSERT_OK(start());
    ASSERT_OK(service->setSettingForPhoto(jpg, kTestType, makeSettings("second").get(), false, true, {}));
    stop();
    EXPECT_EQ(entryOf(raw), before);
    EXPECT_EQ(entryOf(jpg).find("layer_count"), std::string::npos);
}

TEST_F(ServiceTest, APhotoLeavingTheCatalogLeavesItsSidecarWhichGoesWithTheLastPhoto)
{
    const QString jpg = addPhoto("a.jpg");
    const QString raw = addPhoto("a.cr2");
    ASSERT_OK(service->setSettingForPhoto(jpg, kTestType, makeSettings("jpg edit").get(), false, true, {}));
    ASSERT_OK(service->setSettingForPhoto(raw, kTestType, makeSettings("raw edit").get(), false, true, {}));
    const QJsonObject before = readJson(photo("a.vyn"));
    const QString rawSetting = before.value("photos")
                                   .toObject()
                                   .value(raw)
                                   .toObject()
                                   .value("settings")
                                   .toObject()
                                   .value(QString::fromStdString(kTestType))
                                   .toString();
    ASSERT_FALSE(rawSetting.isEmpty());

    // The first photo's entry and the record it linked leave the sidecar; the other photo's stay as they were.
    ASSERT_OK(service->deletePhoto(jpg, {}));
    catalog->removePhoto(jpg);
    const QJsonObject after = readJson(photo("a.vyn"));
    EXPECT_EQ(after.value("photos").toObject().keys(), QStringList({raw}));
    EXPECT_EQ(after.value("photos").toObject().value(raw), before.value("photos").toObject().value(raw));
    EXPECT_EQ(after.value("settings").toObject().keys(), QStringList({rawSetting}));
    EXPECT_EQ(settingsOf(jpg), QByteArray());
    EXPECT_EQ(settingsOf(raw), "raw edit");

    // The last photo takes the sidecar and its file record along.
    ASSERT_OK(service->deletePhoto(raw, {}));
    catalog->removePhoto(raw);
    EXPECT_FALSE(QFile::exists(photo("a.vyn")));
    KXSharedPtrCpp<KXNDFileMetadata> record;
    bool created = false;
    ASSERT_OK(service->model()->fileMetadataModel()->metadataForPath(KXQtPath(photo("a.vyn")), record.out(), created));
    EXPECT_TRUE(created) << "no record of the sidecar is left";
}

// Where no sidecar is to be written, a photo leaving the catalog leaves its sidecar on disk as it was, though it was
// the sidecar's only photo: when the model is asked not to write, and when sidecar writing is off.
TEST_F(ServiceTest, APhotoLeavingTheCatalogWritesNoSidecarWhereNoneIsToBeWritten)
{
    for (const bool writeSidecars : {true, false}) {
        const QString name = writeSidecars ? "a" : "b";
        const QString guid = addPhoto(name + ".jpg");
        ASSERT_OK(service->setSettingForPhoto(guid, kTestType, makeSettings("first").get(), false, true, {}));
        const QByteArray first = readFile(photo(name + ".vyn"));
        // With writing off, a sidecar that exists is still written, and is in hand when the photo leaves.
        stop();
        ASSERT_OK(start(writeSidecars));
        ASSERT_OK(service->setSettingForPhoto(guid, kTestType, makeSettings("second").get(), false, true, {}));
        const QByteArray written = readFile(photo(name + ".vyn"));
        ASSERT_NE(written, first);
        if (writeSidecars)
            ASSERT_OK(service->model()->deletePhoto(guid, false));
        else
            ASSERT_OK(service->deletePhoto(guid, {}));
        EXPECT_EQ(readFile(photo(name + ".vyn")), written) << (writeSidecars ? "not asked to write" : "writing off");
        EXPECT_EQ(settingsOf(guid), QByteArray());
    }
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
    EXPECT_EQ(second.open(KXQtPath(storeFolder(), true)), kKXErrDatabase);
    EXPECT_EQ(settingsOf(guid), "live");
}

TEST_F(ServiceTest, ApplyingWithoutAProcessorFailsAfterItsChecks)
{
    auto params = KXMakeShared<KXNDApplyParams>();
    KXSharedPtrC<__KXImage> image;
    EXPECT_EQ(service->applySync(nullptr, image), kKXErrBadParam) << "no parameters";
    EXPECT_EQ(service->applySync(params.get(), image), kKXErrBadParam) << "no pixels";
    auto pixels = std::make_shared<std::vector<uint8_t>>(4 * 4, 0);
    KXSharedPtrC<__KXImage> source;
    ASSERT_OK(KXImageCreateMemory({0, 0, 4, 4}, 8, 1, kKXColorSpaceTypeGray, 0, pixels->data(), source.out(), pixels));
    params->setSourceImage(source.get());
    params->setPreset(makeSettings("a preset").get());
    EXPECT_EQ(service->applySync(params.get(), image), kKXErrBadParam) << "a preset alone";
    params->setPhotoSettings({makeSettings("settings").get()});
    EXPECT_EQ(service->applySync(params.get(), image), kKXErrFailed) << "no processor";
    EXPECT_FALSE(image);
}

TEST_F(RenderingServiceTest, AStartWithoutParametersKeepsTheHostsProcessor)
{
    ASSERT_EQ(service->initialize(nullptr), kKXErrBadParam);
    auto pixels = std::make_shared<std::vector<uint8_t>>(4 * 4, 7);
    KXSharedPtrC<__KXImage> source;
    ASSERT_OK(KXImageCreateMemory({0, 0, 4, 4}, 8, 1, kKXColorSpaceTypeGray, 0, pixels->data(), source.out(), pixels));
    auto params = KXMakeShared<KXNDApplyParams>();
    params->setSourceImage(source.get());
    params->setPhotoSettings({makeSettings("settings").get()});
    KXSharedPtrC<__KXImage> image;
    EXPECT_OK(service->applySync(params.get(), image));
    EXPECT_TRUE(image);
    EXPECT_EQ(processor.renders, 1);
}

namespace {

/// A sidecar of one photo a.jpg under `guid` with settings `bytes`, as another machine would have written it.
QByteArray foreignSidecar(const QString& guid, const QByteArray& bytes,
                          const QString& uuid = "9a8b7c6d-1111-4222-8333-444455556666")
{
    return QJsonDocument(
               QJsonObject {
                   {"type", 1},
                   {"settings", QJsonObject {{uuid, QJsonObject {{"data", QString(bytes.toBase64())},
                                                                 {"metadata", QJsonObject {{"usage", 1}}}}}}},
                   {"photos",
                    QJsonObject {
                        {guid, QJsonObject {{"type", 2},
                                            {"name", "a.jpg"},
                                            {"settings", QJsonObject {{QString::fromStdString(kTestType), uuid}}}}}}},
               })
        .toJson(QJsonDocument::Compact);
}

} // namespace

// A sidecar is outside input: a record whose key is no uuid of the service's form, here the key of a category entry of
// the store, gets a uuid of its own before it reaches the store, and the category stays what it was.
TEST_F(ServiceTest, ASidecarRecordKeyedLikeAnotherStoreEntryOverwritesNothing)
{
    auto category = KXMakeShared<KXNDPresetCategory>();
    category->setName("Mine");
    category->setType("User");
    category->setUsage(kKXNDUsagePreset);
    ASSERT_OK(service->saveCategory(category.get(), {}));
    writeFile(photo("a.jpg"), "pixels");
    const QString hostile = "CAT_" + QString::fromStdString(category->uuid());
    writeFile(photo("a.vyn"), foreignSidecar("1f2e3d4c-aaaa-4bbb-8ccc-ddddeeeeffff", "not a category", hostile));
    QString guid = catalog->addPhoto(photo("a.jpg"));
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    ASSERT_OK(service->getSettingForPhotoCopy2(guid, record, kTestType, false, true));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->data()->toQByteArray(), "not a category");
    EXPECT_NE(QString::fromStdString(record->uuid()), hostile);
    KXSharedPtrCpp<KXNDPresetCategory> read;
    ASSERT_OK(service->getCategoryByUUIDCopy(category->uuid(), read));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name(), "Mine");
}

TEST_F(ServiceTest, TheSidecarsGuidWinsUnlessTheCatalogsIsLockedOrNeitherCanBeGiven)
{
    const QString theirs = "1f2e3d4c-aaaa-4bbb-8ccc-ddddeeeeffff";
    writeFile(photo("a.jpg"), "pixels");
    writeFile(photo("a.vyn"), foreignSidecar(theirs, "from the sidecar"));

    // Locked: the sidecar's entry takes the catalog's GUID. The sidecar is rewritten by the writer thread, and a stop
    // drops the writes it has not taken up yet, so each part waits for the rewrite before stopping.
    const QString ours = catalog->addPhoto(photo("a.jpg"));
    catalog->locked = {ours};
    EXPECT_EQ(settingsOf(ours), "from the sidecar");
    EXPECT_EQ(catalog->guidOf(photo("a.jpg")), ours);
    EXPECT_TRUE(
        waitUntil([&] { return readJson(photo("a.vyn")).value("photos").toObject().keys() == QStringList {ours}; }));
    stop();

    // Locked, and the sidecar's GUID is another photo's: the entry moves from the sidecar's GUID to the catalog's,
    // though the GUID offered in between was a fresh one.
    QDir(mFolder.path() + "/db").removeRecursively();
    writeFile(photo("a.vyn"), foreignSidecar(theirs, "from the sidecar"));
    catalog = KXMakeShared<NDTestCatalog>();
    const QString lockedOurs = catalog->addPhoto(photo("a.jpg"));
    catalog->addPhoto(photo("b.jpg"), theirs);
    catalog->locked = {lockedOurs};
    ASSERT_OK(start());
    EXPECT_EQ(settingsOf(lockedOurs), "from the sidecar");
    EXPECT_EQ(catalog->guidOf(photo("a.jpg")), lockedOurs);
    EXPECT_EQ(catalog->guidOf(photo("b.jpg")), theirs);
    EXPECT_TRUE(waitUntil(
        [&] { return readJson(photo("a.vyn")).value("photos").toObject().keys() == QStringList {lockedOurs}; }));
    stop();

    // Free: the catalog's photo takes the sidecar's GUID.
    QDir(mFolder.path() + "/db").removeRecursively();
    writeFile(photo("a.vyn"), foreignSidecar(theirs, "from the sidecar"));
    catalog = KXMakeShared<NDTestCatalog>();
    const QString fresh = catalog->addPhoto(photo("a.jpg"));
    ASSERT_OK(start());
    EXPECT_EQ(settingsOf(fresh), "from the sidecar");
    EXPECT_EQ(catalog->guidOf(photo("a.jpg")), theirs);
    stop();

    // Neither: nothing changes GUID, and the sidecar's settings go to no photo that isn't theirs.
    QDir(mFolder.path() + "/db").removeRecursively();
    writeFile(photo("a.vyn"), foreignSidecar(theirs, "from the sidecar"));
    catalog = KXMakeShared<NDTestCatalog>();
    const QString stuck = catalog->addPhoto(photo("a.jpg"));
    catalog->refuseEveryGuid = true;
    ASSERT_OK(start());
    EXPECT_EQ(settingsOf(stuck), QByteArray());
    EXPECT_EQ(catalog->guidOf(photo("a.jpg")), stuck);
    EXPECT_EQ(readJson(photo("a.vyn")).value("photos").toObject().keys(), QStringList {theirs});
}

// A sidecar written while the catalog can't record it among the photo's metafiles is still recorded as this model's
// own write, so that the next look at the disk does not take it for a change made elsewhere.
TEST_F(ServiceTest, ASidecarWrittenWhileTheCatalogRefusesItsMetafilesIsStillRecordedAsOurs)
{
    const QString guid = addPhoto("a.jpg");
    catalog->refuseMetafiles = true;
    service->setSettingForPhoto(guid, kTestType, makeSettings("new").get(), false, true, {});
    ASSERT_TRUE(readJson(photo("a.vyn")).value("photos").toObject().contains(guid));
    KXSharedPtrCpp<KXNDFileMetadata> record;
    bool created = false;
    ASSERT_OK(service->model()->fileMetadataModel()->metadataForPath(KXQtPath(photo("a.vyn")), record.out(), created));
    EXPECT_FALSE(created);
    EXPECT_EQ(record->size(), uint64_t(QFileInfo(photo("a.vyn")).size()));
    EXPECT_EQ(record->timestamp().toSecsSinceEpoch(), QFileInfo(photo("a.vyn")).lastModified().toSecsSinceEpoch());
}

TEST_F(ServiceTest, AnUnreadableSidecarIsMovedAsideAndTheNextWriteStartsAfresh)
{
    const QString guid = addPhoto("a.jpg");
    writeFile(photo("a.vyn"), "{\"photos\": {\"cut short");
    EXPECT_EQ(settingsOf(guid), QByteArray());
    ASSERT_OK(service->setSettingForPhoto(guid, kTestType, makeSettings("new").get(), false, true, {}));
    EXPECT_EQ(readFile(photo("a.vyn.damaged")), "{\"photos\": {\"cut short");
    EXPECT_TRUE(readJson(photo("a.vyn")).value("photos").toObject().contains(guid));
}

// A damaged sidecar that can't be kept aside, here because its name leaves no room for the suffix, is not written over:
// what it holds stays on disk, and the photo's settings can't be set until it is dealt with.
TEST_F(ServiceTest, ADamagedSidecarThatCannotBeKeptAsideIsNotWrittenOver)
{
    const QString name = QString(250, u'n');
    const QString guid = addPhoto(name + ".jpg");
    writeFile(photo(name + ".vyn"), "{\"photos\": {\"cut short");
    EXPECT_NE(service->setSettingForPhoto(guid, kTestType, makeSettings("new").get(), false, true, {}), kKXNoError);
    EXPECT_EQ(readFile(photo(name + ".vyn")), "{\"photos\": {\"cut short");
    EXPECT_NE(service->setSettingForPhoto(guid, kTestType, makeSettings("newer").get(), false, true, {}), kKXNoError);
    EXPECT_EQ(readFile(photo(name + ".vyn")), "{\"photos\": {\"cut short");
}

TEST_F(ServiceTest, OnAFullDiskTheOldSidecarStaysWhole)
{
    const QString jpg = addPhoto("a.jpg");
    const QString raw = addPhoto("a.cr2");
    ASSERT_OK(service->setSettingForPhoto(jpg, kTestType, makeSettings("before").get(), false, true, {}));
    ASSERT_OK(service->setSettingForPhoto(raw, kTestType, makeSettings("raw").get(), false, true, {}));
    const QByteArray before = readFile(photo("a.vyn"));
    {
        const FileSizeLimit full(before.size() / 2);
        service->setSettingForPhoto(jpg, kTestType, makeSettings(QByteArray(before.size(), 'x')).get(), false, true,
                                    {});
    }
    EXPECT_EQ(readFile(photo("a.vyn")), before);
    EXPECT_EQ(QDir(photosFolder()).entryList(QDir::Files | QDir::Hidden).filter(".vyn").size(), 1);
}

TEST_F(ServiceTest, AnEditAfterAForeignChangeKeepsTheOtherPhotosForeignSettings)
{
    const QString jpg = addPhoto("a.jpg");
    const QString raw = addPhoto("a.cr2");
    ASSERT_OK(service->setSettingForPhoto(jpg, kTestType, makeSettings("jpg 1").get(), false, true, {}));
    ASSERT_OK(service->setSettingForPhoto(raw, kTestType, makeSettings("raw 1").get(), false, true, {}));
    // Another machine changes the raw photo's settings in the shared sidecar.
    QJsonObject sidecar = readJson(photo("a.vyn"));
    QJsonObject settings = sidecar.value("settings").toObject();
    const QString rawUuid = sidecar.value("photos")
                                .toObject()
                                .value(raw)
                                .toObject()
                                .value("settings")
                                .toObject()
                                .value(QString::fromStdString(kTestType))
                                .toString();
    QJsonObject entry = settings.value(rawUuid).toObject();
    QJsonObject metadata = entry.value("metadata").toObject();
    metadata.insert("timestamp", "Mon Jan 01 00:00:00 2035");
    entry.insert("metadata", metadata);
    entry.insert("data", QString::fromLatin1(QByteArray("raw from elsewhere").toBase64()));
    settings.insert(rawUuid, entry);
    sidecar.insert("settings", settings);
    waitForTheNextCheck();
    writeFile(photo("a.vyn"), QJsonDocument(sidecar).toJson());

    EXPECT_EQ(settingsOf(jpg), "jpg 1");
    ASSERT_OK(service->setSettingForPhoto(jpg, kTestType, makeSettings("jpg 2").get(), false, true, {}));
    EXPECT_EQ(settingsOf(raw), "raw from elsewhere");
    const QJsonObject written = readJson(photo("a.vyn"));
    const QString writtenUuid = written.value("photos")
                                    .toObject()
                                    .value(raw)
                                    .toObject()
                                    .value("settings")
                                    .toObject()
                                    .value(QString::fromStdString(kTestType))
                                    .toString();
    EXPECT_EQ(
        QByteArray::fromBase64(
            written.value("settings").toObject().value(writtenUuid).toObject().value("data").toString().toLatin1()),
        "raw from elsewhere");
}

namespace {

/// A photo file being removed, as the catalog hands it over.
class FileLocation final : public KXPhotoLocation {
public:
    explicit FileLocation(const QString& path)
        : mPath(path)
    {
        mItemType = kExploreItemTypePhoto;
    }
    bool isFile() const override { return true; }
    bool isValid() const override { return true; }
    bool isRaw() const override { return false; }
    bool isXMP() const override { return mPath.isXMP(); }
    bool isVyn() const override { return mPath.isVyn(); }
    bool isVideo() const override { return false; }
    QString name() const override { return mPath.filename(); }
    KXQtPath path() const override { return mPath; }
    KXExploreKey exploreKey() const override { return {}; }
    QString guid() const override { return {}; }

private:
    bool equals(const KXPhotoLocation& other) const override { return other.path() == mPath; }
    KXQtPath mPath;
};

} // namespace

TEST_F(ServiceTest, ASharedSidecarGoesOnlyWithTheLastPhotoOfItsName)
{
    addPhoto("a.jpg");
    addPhoto("a.cr2");
    writeFile(photo("a.vyn"), "{}");
    const auto jpg = KXMakeShared<FileLocation>(photo("a.jpg"));
    const auto raw = KXMakeShared<FileLocation>(photo("a.cr2"));
    bool canRemove = true;
    ASSERT_OK(service->canRemoveVynSidecar(KXQtPath(photo("a.vyn")), {jpg.get()}, canRemove));
    EXPECT_FALSE(canRemove);
    QFile::remove(photo("a.cr2"));
    ASSERT_OK(service->canRemoveVynSidecar(KXQtPath(photo("a.vyn")), {jpg.get()}, canRemove));
    EXPECT_TRUE(canRemove);
    const QList<KXQtPath> both {KXQtPath(photo("a.jpg")), KXQtPath(photo("a.cr2"))};
    ASSERT_OK(service->canRemoveVynSidecar(KXQtPath(photo("a.vyn")), {jpg.get(), raw.get()}, both, canRemove));
    EXPECT_FALSE(canRemove) << "two photos of the name are more than one";
}

TEST_F(ServiceTest, SettingsCopyToAnotherPhotoAndCorruptOnesAreDropped)
{
    const QString source = addPhoto("a.jpg");
    const QString target = addPhoto("b.jpg");
    ASSERT_OK(service->setSettingForPhoto(source, kTestType, makeSettings("copied").get(), false, true, {}));
    ASSERT_OK(service->copySettingsForPhotos(source, target, {}));
    EXPECT_EQ(settingsOf(target), "copied");

    QString guid = target;
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    ASSERT_OK(service->getSettingForPhotoCopy2(guid, record, kTestType, false, true));
    ASSERT_OK(service->updateCorruptSettings({{target, "5e0d5a4c-0b7e-4c55-9f7a-3c1f0000ffff"}}));
    EXPECT_EQ(settingsOf(target), "copied") << "a uuid that no longer matches changes nothing";
    ASSERT_OK(service->updateCorruptSettings({{target, record->uuid()}}));
    EXPECT_EQ(settingsOf(target), QByteArray());
    guid = target;
    ASSERT_OK(service->getSettingForPhotoCopy2(guid, record, kTestType, true, true));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->corrupt());
    EXPECT_EQ(settingsOf(source), "copied");
}

TEST_F(ServiceTest, AVersionThatAnotherProgramWroteJustNowIsWrittenOverAndNothingIsAddedBeside)
{
    const QString jpg = addPhoto("a.jpg");
    ASSERT_OK(service->setSettingForPhoto(jpg, kTestType, makeSettings("first").get(), false, true, {}));

    // Within the interval in which the service doesn't look at the sidecar again, another program writes it: the
    // next write of the service replaces that version, and no other file appears in the photo's folder.
    QJsonObject sidecar = readJson(photo("a.vyn"));
    sidecar.insert("written elsewhere", true);
    writeFile(photo("a.vyn"), QJsonDocument(sidecar).toJson());
    ASSERT_OK(service->setSettingForPhoto(jpg, kTestType, makeSettings("second").get(), false, true, {}));
    EXPECT_EQ(settingsOf(jpg), "second");
    EXPECT_FALSE(readJson(photo("a.vyn")).contains("written elsewhere"));
    EXPECT_EQ(QDir(photosFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList({"a.jpg", "a.vyn"}));
}
