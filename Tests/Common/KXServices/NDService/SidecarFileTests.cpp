#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"
#include "Common/KXServices/NDService/KXNDUuid.h"
#include "Tests/Common/KXServices/NDService/NDServiceFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kGuidA = "0c2e8f7a-27b5-4c7e-9a0b-1d1d3a5e0001";
const QString kGuidB = "0c2e8f7a-27b5-4c7e-9a0b-1d1d3a5e0002";

/// A sidecar of two photos that share one settings record and each link one of their own.
KXSharedPtrCpp<KXNDSettingsFile> twoPhotoFile()
{
    auto file = KXMakeShared<KXNDSettingsFile>();
    file->setType(KXNDSettingsFile::kTypePhotoSidecar);
    for (const auto& [guid, name] : {std::pair {kGuidA, "a.jpg"}, std::pair {kGuidB, "a.cr2"}}) {
        const auto record = makeSettings(QByteArray("settings of ") + name);
        file->setSettingForPhoto(guid, 2, kTestType, record.get());
        file->photoSettings(guid)->setName(name);
    }
    return file;
}

class SidecarFileTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return mFolder.path() + "/" + name; }
    QTemporaryDir mFolder;
    KXNDServiceSidecarTools tools;
};

} // namespace

TEST_F(SidecarFileTest, PhotosOfOneBaseNameShareOneSidecarThatOtherProgramsRead)
{
    EXPECT_EQ(KXNDService::sidecarPathForImage(KXQtPath(path("a.jpg"))).path(), path("a.vyn"));
    EXPECT_EQ(KXNDService::sidecarPathForImage(KXQtPath(path("a.cr2"))).path(), path("a.vyn"));
    EXPECT_EQ(KXNDService::sidecarPathForImage(KXQtPath(path("a.b.tif"))).path(), path("a.b.vyn"));
    EXPECT_EQ(KXNDService::sidecarPathForImage(KXQtPath(path("photo"))).path(), path("photo.vyn"));

    int64_t written = 0;
    ASSERT_OK(tools.writeSidecar(KXQtPath(path("a.vyn")), twoPhotoFile().get(), written));
    EXPECT_EQ(written, QFileInfo(path("a.vyn")).size());
    const ProgramResult read
        = runPython("import json,sys\nd=json.load(open(sys.argv[1]))\n"
                    "print(sorted(p['name'] for p in d['photos'].values()), len(d['settings']), d['type'])",
                    {path("a.vyn")});
    ASSERT_EQ(read.exitCode, 0) << read.errors.toStdString();
    EXPECT_EQ(read.output.trimmed(), "['a.cr2', 'a.jpg'] 2 1");

    KXSharedPtrCpp<KXNDSettingsFile> back;
    ASSERT_OK(tools.readSidecar(KXQtPath(path("a.vyn")), back.out()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->photoKeys(), (QList<QString> {kGuidA, kGuidB}));
    const KXNDPresetWrapper* record = back->setting(back->photoSettings(kGuidB)->settingFor(kTestType));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->data()->toQByteArray(), "settings of a.cr2");
    EXPECT_EQ(back->photoSettings(kGuidA)->layerCount, -1) << "a count not yet known is written, and comes back";

    back->photoSettings(kGuidA)->layerCount = 0;
    back->photoSettings(kGuidB)->layerCount = 3;
    ASSERT_OK(tools.writeSidecar(KXQtPath(path("a.vyn")), back.get(), written));
    const QJsonObject photos = QJsonDocument::fromJson(readFile(path("a.vyn"))).object().value("photos").toObject();
    EXPECT_FALSE(photos.value(kGuidA).toObject().contains("layer_count")) << "0 is left out";
    EXPECT_EQ(photos.value(kGuidB).toObject().value("layer_count").toInt(), 3);
    // The count left out comes back as the 0 that was written, not as a count that nobody knows.
    ASSERT_OK(tools.readSidecar(KXQtPath(path("a.vyn")), back.out()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->photoSettings(kGuidA)->layerCount, 0);
    EXPECT_EQ(back->photoSettings(kGuidB)->layerCount, 3);
}

TEST_F(SidecarFileTest, AFailedWriteLeavesTheOldSidecarWhole)
{
    int64_t written = 0;
    const KXQtPath sidecar(path("a.vyn"));
    ASSERT_OK(tools.writeSidecar(sidecar, twoPhotoFile().get(), written));
    const QByteArray before = readFile(sidecar.path());
    const auto file = twoPhotoFile();
    file->photoSettings(kGuidA)->setName("changed.jpg");
    {
        // The disk takes no more than a few bytes, as a full one would.
        const FileSizeLimit full(64);
        EXPECT_NE(tools.writeSidecar(sidecar, file.get(), written), kKXNoError);
    }
    EXPECT_EQ(readFile(sidecar.path()), before);
    EXPECT_EQ(QDir(mFolder.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"a.vyn"});
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(qPrintable(mFolder.path()), 0500), 0);
        EXPECT_EQ(tools.writeSidecar(sidecar, file.get(), written), kKXErrCannotOpen);
        ::chmod(qPrintable(mFolder.path()), 0700);
        EXPECT_EQ(readFile(sidecar.path()), before);
    }
}

TEST_F(SidecarFileTest, ARecordWithoutSettingsDataFailsTheWriteAndTheOldSidecarStays)
{
    int64_t written = 0;
    const KXQtPath sidecar(path("a.vyn"));
    ASSERT_OK(tools.writeSidecar(sidecar, twoPhotoFile().get(), written));
    const QByteArray before = readFile(sidecar.path());
    const auto file = twoPhotoFile();
    const auto empty = KXMakeShared<KXNDPresetWrapper>();
    empty->setPluginID({"KXPluginOther"});
    file->setSettingForPhoto(kGuidA, 2, "KXPluginOther", empty.get());
    std::string raw;
    const int code = empty->makeRawSettings(raw);
    ASSERT_NE(code, kKXNoError);
    EXPECT_EQ(tools.writeSidecar(sidecar, file.get(), written), code);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(readFile(sidecar.path()), before);
}

TEST_F(SidecarFileTest, TrailingGarbageIsCutAndAnUnparsableSidecarIsMovedAsideNotReplaced)
{
    int64_t written = 0;
    ASSERT_OK(tools.writeSidecar(KXQtPath(path("a.vyn")), twoPhotoFile().get(), written));
    const QByteArray good = readFile(path("a.vyn"));
    writeFile(path("a.vyn"), good + "}\0\0\0");
    KXSharedPtrCpp<KXNDSettingsFile> read;
    ASSERT_OK(tools.readSidecar(KXQtPath(path("a.vyn")), read.out()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->photoKeys().size(), 2);

    const QByteArray damaged = good.left(good.size() / 2);
    writeFile(path("a.vyn"), damaged);
    ASSERT_OK(tools.readSidecar(KXQtPath(path("a.vyn")), read.out()));
    EXPECT_FALSE(read);
    EXPECT_FALSE(QFileInfo::exists(path("a.vyn")));
    EXPECT_EQ(readFile(path("a.vyn.damaged")), damaged);
}

// What the reader refuses before it reads: what isn't a regular file, which reads as no file and is left where it is
// (a pipe would hold a reader that waited for a writer for ever), and a file longer than the parser takes, which is
// moved aside as an unparsable one is, without being read into memory (one larger than memory would end the program).
TEST_F(SidecarFileTest, OnlyARegularFileIsReadAndNoneLongerThanTheParserTakes)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.vyn")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(path("folder.vyn")));
    for (const QString name : {"pipe.vyn", "folder.vyn"}) {
        auto reading = std::async(std::launch::async, [&] {
            KXSharedPtrCpp<KXNDSettingsFile> read;
            const int code = tools.readSidecar(KXQtPath(path(name)), read.out());
            return code == kKXNoError && !read;
        });
        if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            QFile writer(path(name));
            EXPECT_TRUE(writer.open(QIODevice::WriteOnly)) << "releases the blocked reader";
            reading.wait();
            ADD_FAILURE() << "the reader waited on " << qPrintable(name);
            continue;
        }
        EXPECT_TRUE(reading.get()) << "no file, no failure: " << qPrintable(name);
        EXPECT_TRUE(QFileInfo::exists(path(name))) << qPrintable(name);
    }
    KXSharedPtrCpp<KXNDSettingsFile> missing;
    EXPECT_OK(tools.readSidecar(KXQtPath(path("none.vyn")), missing.out()));
    EXPECT_FALSE(missing);

    // One byte longer than the parser takes, although it begins with a sidecar (sparse: no disk), and with less
    // memory left to the reader than the file holds.
    int64_t written = 0;
    ASSERT_OK(tools.writeSidecar(KXQtPath(path("b.vyn")), twoPhotoFile().get(), written));
    ASSERT_TRUE(QFile::resize(path("b.vyn"), KXNDServiceSidecarTools::kMaxSidecarSize + 1));
    {
        const AddressSpaceLimit limit(qint64(1) << 30);
        KXSharedPtrCpp<KXNDSettingsFile> large;
        EXPECT_OK(tools.readSidecar(KXQtPath(path("b.vyn")), large.out()));
        EXPECT_FALSE(large);
    }
    EXPECT_FALSE(QFileInfo::exists(path("b.vyn")));
    EXPECT_EQ(QFileInfo(path("b.vyn.damaged")).size(), KXNDServiceSidecarTools::kMaxSidecarSize + 1);
    // One of the parser's length itself is read: the sidecar, with the zeros after it cut as garbage.
    ASSERT_OK(tools.writeSidecar(KXQtPath(path("c.vyn")), twoPhotoFile().get(), written));
    ASSERT_TRUE(QFile::resize(path("c.vyn"), KXNDServiceSidecarTools::kMaxSidecarSize));
    KXSharedPtrCpp<KXNDSettingsFile> largest;
    ASSERT_OK(tools.readSidecar(KXQtPath(path("c.vyn")), largest.out()));
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->photoKeys().size(), 2);
}

// A file that is there but whose bytes the system won't give is no missing sidecar: read as none, the next write
// would replace what it holds. This one opens as a regular file whose every read fails.
TEST_F(SidecarFileTest, ASidecarWhoseBytesCannotBeReadFailsTheRead)
{
    ASSERT_TRUE(QFile::link("/proc/self/mem", path("a.vyn")));
    KXSharedPtrCpp<KXNDSettingsFile> read;
    EXPECT_EQ(tools.readSidecar(KXQtPath(path("a.vyn")), read.out()), kKXErrRead);
    EXPECT_FALSE(read);
    EXPECT_EQ(QFileInfo(path("a.vyn")).symLinkTarget(), "/proc/self/mem");
}

// A damaged sidecar that can't be moved aside (here its name leaves no room for the suffix) is left as it is, and the
// read fails: read as none, the next write would replace the damaged file before anybody could look at it.
TEST_F(SidecarFileTest, ADamagedSidecarThatCannotBeMovedAsideFailsTheRead)
{
    const QString name = QString(250, u'n') + ".vyn";
    writeFile(path(name), "{\"photos\": {\"cut short");
    KXSharedPtrCpp<KXNDSettingsFile> read;
    EXPECT_EQ(tools.readSidecar(KXQtPath(path(name)), read.out()), kKXErrBadData);
    EXPECT_FALSE(read);
    EXPECT_EQ(QDir(mFolder.path()).entryList(QDir::Files | QDir::Hidden), QStringList {name});
    EXPECT_EQ(readFile(path(name)), "{\"photos\": {\"cut short");
}

TEST_F(SidecarFileTest, SettingsKeysOfAnyOtherFormBecomeNewUuidsAndTheLinksToThemFollow)
{
    const QByteArray foreign = R"({"type":2,"categories":{"CAT_x":{"name":"C","usage":2,"default":"../x"}},)"
                               R"("settings":{"../x":{"data":"AAE=","metadata":{"name":"P","usage":2,)"
                               R"("categories":["CAT_x"]}}},)"
                               R"("photos":{"evil":{"type":2,"name":"p.jpg","settings":{"T":"../x"}}}})";
    writeFile(path("p.kxp"), foreign);
    KXSharedPtrCpp<KXNDSettingsFile> read;
    ASSERT_OK(tools.readSidecar(KXQtPath(path("p.kxp")), read.out()));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->settings().size(), 1u);
    const KXNDPresetWrapper* preset = read->settings().front();
    EXPECT_TRUE(KXNDIsValidUuid(preset->uuid()));
    // Category and photo keys are no store keys of their own: they stay as the file gives them.
    ASSERT_EQ(read->categories().size(), 1u);
    EXPECT_EQ(read->categories().front()->uuid(), "CAT_x");
    EXPECT_EQ(read->categories().front()->defaultPreset(), preset->uuid());
    EXPECT_EQ(preset->categories(), QList<std::string> {"CAT_x"});
    ASSERT_EQ(read->photoKeys(), QList<QString> {"evil"});
    EXPECT_EQ(read->photoSettings("evil")->settingFor("T"), preset->uuid());
}

TEST(SettingsFile, RemovingAPhotoKeepsTheRecordsThatAnotherPhotoLinks)
{
    auto file = KXMakeShared<KXNDSettingsFile>();
    const auto shared = makeSettings("shared");
    file->setSettingForPhoto(kGuidA, 2, kTestType, shared.get());
    file->setSettingForPhoto(kGuidB, 2, kTestType, shared.get());
    file->removePhoto(kGuidA);
    EXPECT_EQ(file->setting(shared->uuid()), shared.get());
    file->setSettingForPhoto(kGuidB, 2, kTestType, nullptr);
    EXPECT_EQ(file->setting(shared->uuid()), nullptr);
    EXPECT_TRUE(file->isEmpty() == false);
}

TEST(SettingsFile, RelinkingOneOfTwoPhotosKeepsTheRecordTheOtherLinks)
{
    auto file = KXMakeShared<KXNDSettingsFile>();
    const auto shared = makeSettings("shared");
    const auto own = makeSettings("own");
    file->setSettingForPhoto(kGuidA, 2, kTestType, shared.get());
    file->setSettingForPhoto(kGuidB, 2, kTestType, shared.get());
    file->setSettingForPhoto(kGuidA, 2, kTestType, own.get());
    EXPECT_EQ(file->setting(shared->uuid()), shared.get()) << "the other photo's record";
    file->setSettingForPhoto(kGuidA, 2, kTestType, nullptr);
    file->setSettingForPhoto(kGuidA, 2, kTestType, shared.get());
    file->setSettingForPhoto(kGuidA, 2, kTestType, nullptr);
    EXPECT_EQ(file->setting(shared->uuid()), shared.get()) << "unlinked from one photo, still linked by the other";
}

TEST_F(SidecarFileTest, SettingsBytesThatAreNotBase64MoveTheSidecarAsideInsteadOfLoadingAsGarbage)
{
    int64_t written = 0;
    ASSERT_OK(tools.writeSidecar(KXQtPath(path("a.vyn")), twoPhotoFile().get(), written));
    QJsonObject top = QJsonDocument::fromJson(readFile(path("a.vyn"))).object();
    QJsonObject settings = top.value("settings").toObject();
    ASSERT_FALSE(settings.isEmpty());
    QJsonObject entry = settings.begin().value().toObject();
    // A decoder that skipped the stray characters would load "settings of" and the next write would keep it.
    entry.insert("data", "c2V0dGl*uZ3Mgb2Y=");
    settings.insert(settings.begin().key(), entry);
    top.insert("settings", settings);
    const QByteArray damaged = QJsonDocument(top).toJson(QJsonDocument::Compact);
    writeFile(path("a.vyn"), damaged);

    KXSharedPtrCpp<KXNDSettingsFile> read;
    ASSERT_OK(tools.readSidecar(KXQtPath(path("a.vyn")), read.out()));
    EXPECT_FALSE(read) << "reads as no file";
    EXPECT_FALSE(QFileInfo::exists(path("a.vyn")));
    EXPECT_EQ(readFile(path("a.vyn.damaged")), damaged) << "the user's edit is kept, byte for byte";
}

TEST_F(SidecarFileTest, ADocumentLongerThanTheParserTakesIsNotWrittenAndTheOldSidecarStays)
{
    int64_t written = 0;
    const KXQtPath sidecar(path("a.vyn"));
    ASSERT_OK(tools.writeSidecar(sidecar, twoPhotoFile().get(), written));
    const QByteArray before = readFile(sidecar.path());

    // Settings bytes whose Base64 text is a few bytes shorter than the parser takes, in a document that is longer.
    {
        const auto file = twoPhotoFile();
        const auto huge = makeSettings(QByteArray((KXNDServiceSidecarTools::kMaxSidecarSize / 4) * 3, 'x'));
        file->setSettingForPhoto(kGuidA, 2, kTestType, huge.get());
        EXPECT_EQ(tools.writeSidecar(sidecar, file.get(), written), kKXErrSizeMismatch);
        EXPECT_EQ(written, 0);
        EXPECT_EQ(readFile(sidecar.path()), before);
        EXPECT_EQ(QDir(mFolder.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"a.vyn"});
    }

    // A large one that the parser takes is written, and reads back whole.
    const auto file = twoPhotoFile();
    const QByteArray large(qsizetype(200) << 20, 'x');
    file->setSettingForPhoto(kGuidA, 2, kTestType, makeSettings(large).get());
    ASSERT_OK(tools.writeSidecar(sidecar, file.get(), written));
    EXPECT_GT(written, qint64(256) << 20);
    KXSharedPtrCpp<KXNDSettingsFile> back;
    ASSERT_OK(tools.readSidecar(sidecar, back.out()));
    ASSERT_TRUE(back);
    const KXNDPresetWrapper* record = back->setting(back->photoSettings(kGuidA)->settingFor(kTestType));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->data()->toQByteArray() == large);
}

TEST_F(SidecarFileTest, NoFileToFillOrToSerialiseIsRefused)
{
    QByteArray bytes;
    const struct {
        const char* call;
        int code;
    } cases[] = {
        {"parse", tools.parseSidecarData(nullptr, R"({"type":1})", KXQtPath(path("a.vyn")))},
        {"make", tools.makeSidecarData(nullptr, bytes)},
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.code, kKXErrBadParam) << row.call;
}
