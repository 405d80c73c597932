#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"
#include "Common/Utilities/KXQtDateUtils.h"
#include "Tests/Common/KXServices/NDService/NDServiceFixture.h"

#include <QJsonArray>
#include <QThread>

namespace {

const QString kUuidA = "aaaaaaaa-1111-4222-8333-444455556666";
const QString kUuidB = "bbbbbbbb-1111-4222-8333-444455556666";

QJsonObject settingEntry(const QByteArray& bytes, const QString& timestamp = {})
{
    QJsonObject metadata {{"usage", 1}, {"pluginID", QJsonArray {QString::fromStdString(kTestType)}}};
    if (!timestamp.isEmpty())
        metadata.insert("timestamp", timestamp);
    return {{"data", QString(bytes.toBase64())}, {"metadata", metadata}};
}

QJsonObject photoEntry(const QString& name, const QString& uuid = {})
{
    QJsonObject entry {{"type", 2}, {"name", name}};
    if (!uuid.isEmpty())
        entry.insert("settings", QJsonObject {{QString::fromStdString(kTestType), uuid}});
    return entry;
}

class ReconcileTest : public NDServiceFixture {
protected:
    void writeSidecar(const QString& name, const QJsonObject& photos, const QJsonObject& settings)
    {
        writeFile(photo(name), QJsonDocument(QJsonObject {{"type", 1}, {"photos", photos}, {"settings", settings}})
                                   .toJson(QJsonDocument::Compact));
    }
    QByteArray settingsOf(QString guid)
    {
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        EXPECT_OK(service->getSettingForPhotoCopy2(guid, record, kTestType, false, false));
        return record && record->data() ? record->data()->toQByteArray() : QByteArray();
    }
    int takeIn(const QString& name)
    {
        bool agreed = true;
        return service->updateFromSidecar(KXQtPath(photo(name)), agreed);
    }
};

} // namespace

TEST_F(ReconcileTest, OfTwoEntriesOfOneNameTheOneWithSettingsStays)
{
    writeFile(photo("IMG_1.CR2"), "raw");
    const QString linked = "0c2e8f7a-27b5-4c7e-9a0b-1d1d3a5e0101";
    const QString bare = "0c2e8f7a-27b5-4c7e-9a0b-1d1d3a5e0102";
    writeSidecar("IMG_1.vyn", {{linked, photoEntry("IMG_1.CR2", kUuidA)}, {bare, photoEntry("IMG_1.CR2")}},
                 {{kUuidA, settingEntry("edit")}});
    ASSERT_OK(takeIn("IMG_1.vyn"));
    EXPECT_EQ(catalog->guidOf(photo("IMG_1.CR2")), linked);
    EXPECT_EQ(settingsOf(linked), "edit");
    // The entry without settings is dropped from the sidecar by the rewrite that the model queues.
    EXPECT_TRUE(waitUntil(
        [&] { return readJson(photo("IMG_1.vyn")).value("photos").toObject().keys() == QStringList {linked}; }));
}

// Of the entries of one name that link settings, the one whose setting is the latest stays: by the settings' modified
// times when both have one, else by their created times.
TEST_F(ReconcileTest, OfEntriesOfOneNameWithSettingsTheLatestSettingStays)
{
    const auto at
        = [](int year) { return KXQtDateUtils::safeDateToString(QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC)); };
    const auto dated = [&](const QByteArray& bytes, int created, int modified) {
        QJsonObject entry = settingEntry(bytes);
        QJsonObject metadata = entry.value("metadata").toObject();
        metadata.insert("created", at(created));
        if (modified != 0)
            metadata.insert("modified", at(modified));
        entry.insert("metadata", metadata);
        return entry;
    };
    struct Case {
        const char* what;
        int secondModified; ///< 0: the second entry's setting has no modified time.
        bool firstStays;
    };
    // The first entry's setting was created in 2020 and modified in 2026, the second's created in 2023.
    const Case cases[] = {
        {"both modified: the later modified time", 2025, true},
        {"one modified: the later created time", 0, false},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++row;
        const QString name = QStringLiteral("IMG_6%1.CR2").arg(row);
        writeFile(photo(name), "raw");
        const QString first = QStringLiteral("0c2e8f7a-27b5-4c7e-9a0b-1d1d3a5e060%1").arg(row);
        const QString second = QStringLiteral("0c2e8f7a-27b5-4c7e-9a0b-1d1d3a5e070%1").arg(row);
        const QString bare = QStringLiteral("0c2e8f7a-27b5-4c7e-9a0b-1d1d3a5e080%1").arg(row);
        const QString sidecar = QStringLiteral("IMG_6%1.vyn").arg(row);
        writeSidecar(sidecar,
                     {{first, photoEntry(name, kUuidA)}, {second, photoEntry(name, kUuidB)}, {bare, photoEntry(name)}},
                     {{kUuidA, dated("first", 2020, 2026)}, {kUuidB, dated("second", 2023, c.secondModified)}});
        ASSERT_OK(takeIn(sidecar));
        EXPECT_EQ(catalog->guidOf(photo(name)), c.firstStays ? first : second);
    }
}

TEST_F(ReconcileTest, AnEntryNamedForAnotherPhotoTakesTheSidecarsNameWhenThatFileExists)
{
    writeFile(photo("IMG_2.jpg"), "pixels");
    const QString guid = "0c2e8f7a-27b5-4c7e-9a0b-1d1d3a5e0201";
    writeSidecar("IMG_2.vyn", {{guid, photoEntry("IMG_1.JPG", kUuidA)}}, {{kUuidA, settingEntry("renamed")}});
    ASSERT_OK(takeIn("IMG_2.vyn"));
    EXPECT_EQ(catalog->guidOf(photo("IMG_2.jpg")), guid);
    EXPECT_EQ(settingsOf(guid), "renamed");

    const QString missing = "0c2e8f7a-27b5-4c7e-9a0b-1d1d3a5e0202";
    writeSidecar("IMG_3.vyn", {{missing, photoEntry("IMG_1.jpg", kUuidB)}}, {{kUuidB, settingEntry("skipped")}});
    ASSERT_OK(takeIn("IMG_3.vyn"));
    EXPECT_TRUE(catalog->guidOf(photo("IMG_3.jpg")).isEmpty());
    EXPECT_EQ(catalog->registered(), 1);
}

TEST_F(ReconcileTest, TheFilesSettingWinsOnlyWhenItIsNewer)
{
    const QString guid = addPhoto("a.jpg");
    ASSERT_OK(service->setSettingForPhoto(guid, kTestType, makeSettings("store").get(), false, false, {}));
    KXSharedPtrCpp<KXNDPresetWrapper> stored;
    QString photoGuid = guid;
    ASSERT_OK(service->getSettingForPhotoCopy2(photoGuid, stored, kTestType, false, false));
    const QString storeTime = KXQtDateUtils::safeDateToString(stored->timestamp());

    writeSidecar("a.vyn", {{guid, photoEntry("a.jpg", kUuidA)}}, {{kUuidA, settingEntry("same time", storeTime)}});
    ASSERT_OK(takeIn("a.vyn"));
    EXPECT_EQ(settingsOf(guid), "store");
    const QString later = KXQtDateUtils::safeDateToString(stored->timestamp().addSecs(1));
    writeSidecar("a.vyn", {{guid, photoEntry("a.jpg", kUuidA)}}, {{kUuidA, settingEntry("one second later", later)}});
    ASSERT_OK(takeIn("a.vyn"));
    EXPECT_EQ(settingsOf(guid), "one second later");
    // Under the store's own uuid: the link of the photo stays.
    photoGuid = guid;
    ASSERT_OK(service->getSettingForPhotoCopy2(photoGuid, stored, kTestType, false, false));
    EXPECT_NE(stored->uuid(), kUuidA.toStdString());
}

// Taking in a photo sidecar whose setting is no newer than the store's asks for no rewrite: the ingest succeeds, the
// store keeps its setting and the file stays as it was.
TEST_F(ReconcileTest, APhotoSidecarNoNewerThanTheStoreIngestsAndStaysAsItIs)
{
    const QString guid = addPhoto("a.jpg");
    ASSERT_OK(service->setSettingForPhoto(guid, kTestType, makeSettings("store").get(), false, false, {}));
    KXSharedPtrCpp<KXNDPresetWrapper> stored;
    QString photoGuid = guid;
    ASSERT_OK(service->getSettingForPhotoCopy2(photoGuid, stored, kTestType, false, false));
    const QString earlier = KXQtDateUtils::safeDateToString(stored->timestamp().addSecs(-60));
    // The reads above looked at the sidecar's path; a look within the check interval would take nothing in.
    QThread::msleep(2100);
    writeSidecar("a.vyn", {{guid, photoEntry("a.jpg", kUuidA)}}, {{kUuidA, settingEntry("older", earlier)}});
    const QByteArray written = readFile(photo("a.vyn"));
    ASSERT_OK(service->ingest(KXQtPath(photo("a.vyn")), false, true));
    EXPECT_EQ(settingsOf(guid), "store");
    EXPECT_EQ(readFile(photo("a.vyn")), written);
}

TEST_F(ReconcileTest, APresetFilesHigherVersionWinsAndAnEqualOneIsLeft)
{
    auto preset = makeSettings("v1");
    preset->setUsage(kKXNDUsagePreset);
    preset->setName("Look");
    preset->setPresetVersion(1);
    ASSERT_OK(service->savePreset(preset.get(), false, {}));
    const auto fileOf = [&](const QByteArray& bytes, int version, const QDateTime& modified) {
        auto copy = makeSettings(bytes);
        copy->setUUID(preset->uuid());
        copy->setUsage(kKXNDUsagePreset);
        copy->setName("Look");
        copy->setPresetVersion(version);
        copy->setModified(modified);
        auto file = KXMakeShared<KXNDSettingsFile>();
        file->setType(KXNDSettingsFile::kTypePresetFile);
        file->setSetting(copy->uuid(), copy.get());
        KXNDServiceSidecarTools tools;
        int64_t written = 0;
        EXPECT_OK(tools.writeSidecar(KXQtPath(mFolder.path() + "/look.kxp"), file.get(), written));
    };
    const auto stored = [&] {
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        EXPECT_OK(service->getPresetCopy(preset->uuid(), record));
        return record ? record->data()->toQByteArray() : QByteArray();
    };
    fileOf("same version", 1, preset->modified());
    ASSERT_OK(service->ingest(KXQtPath(mFolder.path() + "/look.kxp"), false, true));
    EXPECT_EQ(stored(), "v1");
    QThread::msleep(2100);
    fileOf("v2, older", 2, preset->modified().addDays(-10));
    ASSERT_OK(service->ingest(KXQtPath(mFolder.path() + "/look.kxp"), false, true));
    EXPECT_EQ(stored(), "v2, older");
}

// A record's name is joined to the sidecar's folder, so a name that climbs out of it, goes down into another folder,
// stands for a folder or holds a NUL names no photo of the sidecar: the record is passed over, and a version of it
// is not given the catalog photo found at that path as its original.
TEST_F(ReconcileTest, ARecordWhoseNameIsNoPlainFileNameIsPassedOver)
{
    struct Case {
        const char* what;
        QString name;
        QString sidecar; ///< Of the record's base name, so that the name is taken as it stands.
    };
    const Case cases[] = {
        {"the parent folder's file", "../x1.jpg", "x1.vyn"},
        {"a file of a subfolder", "sub/x2.jpg", "x2.vyn"},
        {"an absolute path", mFolder.path() + "/x3.jpg", "x3.vyn"},
        {"the parent folder", "..", "..vyn"},
        {"the folder itself", ".", ".vyn"},
        {"a NUL in the name", QStringLiteral("x6.") + QChar(0) + QStringLiteral("jpg"), "x6.vyn"},
    };
    service->model()->setLogLevel(1);
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString guid = QStringLiteral("0c2e8f7a-27b5-4c7e-9a0b-1d1d3a5e030%1").arg(++row);
        const QString version = QStringLiteral("0c2e8f7a-27b5-4c7e-9a0b-1d1d3a5e090%1").arg(row);
        catalog->addPhoto(KXQtPath(photo(c.sidecar)).pathOnly().appended(c.name).path());
        const QJsonObject versionEntry {{"type", 6}, {"name", QStringLiteral("v%1.jpg").arg(row)}, {"original", guid}};
        writeSidecar(c.sidecar, {{guid, photoEntry(c.name, kUuidA)}, {version, versionEntry}},
                     {{kUuidA, settingEntry("outside")}});
        const int registered = catalog->registered();
        LogCapture log;
        ASSERT_OK(takeIn(c.sidecar));
        EXPECT_EQ(catalog->registered(), registered);
        EXPECT_TRUE(settingsOf(guid).isEmpty());
        EXPECT_EQ(log.text().find("Need to rewrite side car"), std::string::npos) << log.text();
    }
}

// Each change of a version's record that the disk copy lacks says, at the INFO level, that the sidecar must be
// written again: the original's GUID found through its photo, and the fresh GUID for a version the catalog knows
// under another GUID or under none.
TEST_F(ReconcileTest, EachChangeOfAVersionsRecordSaysTheSidecarMustBeRewritten)
{
    struct Case {
        const char* what;
        bool known;             ///< The catalog has a version of the record's GUID.
        const char* catalogHas; ///< The GUID of the catalog's version of that name: none, the record's or another.
        int lines;
    };
    const Case cases[] = {
        {"a new version, its original found through its photo", false, "none", 1},
        {"a known version without one of its name", true, "none", 2},
        {"a known version whose name has another GUID", true, "other", 1},
        {"a known version that agrees", true, "same", 0},
    };
    service->model()->setLogLevel(1);
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++row;
        const QString name = QStringLiteral("IMG_8%1.CR2").arg(row);
        const QString versionName = QStringLiteral("IMG_8%1-2.CR2").arg(row);
        const QString original = QStringLiteral("0c2e8f7a-27b5-4c7e-9a0b-1d1d3a5e040%1").arg(row);
        const QString version = QStringLiteral("0c2e8f7a-27b5-4c7e-9a0b-1d1d3a5e050%1").arg(row);
        writeFile(photo(name), "raw");
        catalog->addPhoto(photo(name), original);
        if (c.known)
            catalog->versions.insert(version);
        if (QString(c.catalogHas) == "same")
            catalog->versionGuids.insert(versionName, version);
        else if (QString(c.catalogHas) == "other")
            catalog->versionGuids.insert(versionName, KXQtStringUtils::createUniqueID());
        const QJsonObject versionEntry {{"type", 6}, {"name", versionName}, {"original", original}};
        const QString sidecar = QStringLiteral("IMG_8%1.vyn").arg(row);
        writeSidecar(sidecar, {{original, photoEntry(name)}, {version, versionEntry}}, {});
        LogCapture log;
        ASSERT_OK(takeIn(sidecar));
        const std::string text = log.text();
        int lines = 0;
        for (size_t at = text.find("Need to rewrite side car"); at != std::string::npos;
             at = text.find("Need to rewrite side car", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.lines) << text;
    }
}
