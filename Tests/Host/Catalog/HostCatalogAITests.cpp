#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Common/KXServices/NDService/KXCoreMLRecommendedPresetDatabase.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/TestSupport.h"

#include <leveldb/db.h>

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// `kxhost catalog DB add FOLDER --models DIR` with generated models: the photos get labels, segments and feature
// vectors, searches by the labels' and segments' names find them, and a second add runs no model.

namespace {

struct CatalogRun {
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

CatalogRun catalog(const QStringList& arguments)
{
    QProcess process;
    process.start(buildPath("bin/kxhost"), QStringList {"catalog"} + arguments);
    EXPECT_TRUE(process.waitForFinished(300000));
    CatalogRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void writePlainJpeg(const QString& path, uint8_t red, uint8_t green, uint8_t blue)
{
    const KXImagePtr picture = KXImageMake({0, 0, 48, 32}, 8, 3);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            uint8_t* pixel = picture->pixel<uint8_t>(x, y);
            pixel[0] = red;
            pixel[1] = green;
            pixel[2] = blue;
        }
    CFDataPtr data;
    ASSERT_OK(KXImageFormatSaveImageToData(picture.get(), kKXImageFormatJPEG, data.out()));
    writeFile(path, data->toQByteArray());
}

/// The models of the catalog's analyses, under the names the catalog runs them by, and the names of their classes.
void writeModels(const QString& folder)
{
    // Labels: class 101 for a red photo, 102 for a green one, 103 for a blue one (logit 20 × the channel's mean - 10).
    std::vector<float> weights(9, 0.0f);
    weights[0] = weights[4] = weights[8] = 20;
    writeClassifierArchive(folder, "tresnet_m", 8, weights, {-10, -10, -10}, {101, 102, 103});
    // Segments: the semantic class is the strongest channel; green is mapped to 7001, blue to 7002, red to nothing.
    // The one detection scores too low to count.
    OnnxWriter::PanopticDetections detections;
    detections.boxes = {0, 0, 4, 4};
    detections.classes = {0};
    detections.scores = {0.1f};
    detections.masks = {1.0f};
    std::vector<int> segmentClasses(60, -1);
    segmentClasses[1] = 7001;
    segmentClasses[2] = 7002;
    writePanopticArchive(folder, "KXPanopticSegmenterV0", detections, segmentClasses);
    // Feature vectors: the three channel means.
    writeEncoderArchive(folder, "OpenClipImageEncoder", 8, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
    writeFile(folder + "/class_names.json", R"({"en": [{"id": 101, "string": "Crimson"},
        {"id": 102, "string": "Emerald"}, {"id": 103, "string": "Sapphire"}, {"id": 7001, "string": "Meadow"},
        {"id": 7002, "string": "Ocean"}]})");
}

QSet<QString> found(const QString& database, const QString& models, const QString& name)
{
    const CatalogRun run = catalog(
        {database, "search", QString(R"({"ai_class": "%1", "ai_class_op": 1})").arg(name), "--models", models});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QSet<QString> names;
    for (const QString& line : run.lines)
        names.insert(QFileInfo(line).fileName());
    return names;
}

int recordCount(const QString& folder)
{
    leveldb::DB* raw = nullptr;
    leveldb::Options options;
    EXPECT_TRUE(leveldb::DB::Open(options, folder.toStdString(), &raw).ok()) << folder.toStdString();
    const std::unique_ptr<leveldb::DB> db(raw);
    if (!db)
        return -1;
    int count = 0;
    const std::unique_ptr<leveldb::Iterator> records(db->NewIterator({}));
    for (records->SeekToFirst(); records->Valid(); records->Next())
        ++count;
    return count;
}

/// The host that asks for recommendations: kxhost's product, whose user database the catalog fills, and the plug-in of
/// the photo settings that kxhost edit saves.
class RecommendingHost final : public IKXHostConfig {
public:
    QString productName() const override { return QStringLiteral("kxhost"); }
    void pluginGroups(std::map<std::string, std::vector<std::string>>& groups) const override
    {
        groups = {{kKXVeskPluginIDProcess, {kKXVeskPluginIDDevelop}}};
    }
#define KX_ANSWER(name)                                                                                                \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        return true;                                                                                                   \
    }
    KX_HOST_CONFIG_QUERIES(KX_ANSWER)
#undef KX_ANSWER
};

} // namespace

// An edited photo that gets its feature vector teaches the user's recommended-preset database its look: a photo whose
// look is near is recommended the edit's effects as a preset of "My Style". An unedited photo teaches nothing, and a
// second add, which computes no vector, learns nothing again.
TEST(HostCatalogAI, AnEditedPhotosLookIsLearnedAsARecommendedPreset)
{
    const QTemporaryDir work;
    const QString photos = work.filePath("photos");
    const QString models = work.filePath("models");
    const QString database = work.filePath("catalog");
    const QString data = work.filePath("data");
    ASSERT_TRUE(QDir().mkpath(photos) && QDir().mkpath(models) && QDir().mkpath(data));
    writePlainJpeg(photos + "/red.jpg", 250, 10, 10);
    writePlainJpeg(photos + "/blue.jpg", 10, 10, 250);
    // Embeddings of the recommended presets' size: the three channel means, each spread over a third of the values.
    constexpr int kSize = 640;
    std::vector<float> weights(3 * kSize, 0.0f);
    for (int index = 0; index < kSize; ++index)
        weights[size_t(index % 3) * kSize + size_t(index)] = 1;
    writeEncoderArchive(models, "OpenClipImageEncoder", 8, kSize, weights, std::vector<float>(kSize, 0.0f));

    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    QProcess edit;
    edit.start(buildPath("bin/kxhost"),
               {"edit", photos + "/red.jpg", work.filePath("red.png"), "--cpu", "KXCoreStackBundleBlur",
                "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1"});
    ASSERT_TRUE(edit.waitForFinished(120000));
    ASSERT_EQ(edit.exitCode(), 0) << edit.readAllStandardError().toStdString();

    const CatalogRun first = catalog({database, "add", photos, "--models", models});
    const CatalogRun second = catalog({database, "add", photos, "--models", models});
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    EXPECT_TRUE(first.lines.contains("1 recommended presets learned")) << first.lines.join('\n').toStdString();
    ASSERT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_TRUE(second.lines.contains("0 recommended presets learned")) << second.lines.join('\n').toStdString();

    RecommendingHost host;
    KXCoreMLRecommendedPresetDatabase* presets = KXCoreMLRecommendedPresetDatabase::sharedInstance();
    ASSERT_OK(presets->startup(&host));
    const QString user = KXCoreMLRecommendedPresetDatabase::userDatabase();
    EXPECT_EQ(presets->size(user), 1u);
    KXCoreMLTensor reddish(KXCoreMLShape {1, kSize}, kKXCoreMLTensorFloat32);
    for (int index = 0; index < kSize; ++index)
        reddish.data<float>()[index] = index % 3 == 0 ? 0.9f : 0.1f;
    std::vector<KXNDPresetWrapper*> found;
    ASSERT_OK(presets->recommendedPresetsCopy(user, reddish, 3, kKXVeskPluginIDDevelop, found));
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> held;
    for (KXNDPresetWrapper* preset : found)
        held.push_back(KXAdopt(preset));
    presets->shutdown();
    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held.front()->name(), "My Style");
    ASSERT_TRUE(held.front()->data());
    EXPECT_GT(CFDataGetLength(held.front()->data()), 0);
}

TEST(HostCatalogAI, GeneratedModelsLabelSegmentAndEncodeEachPhotoOnce)
{
    const QTemporaryDir work;
    const QString photos = work.filePath("photos");
    const QString models = work.filePath("models");
    const QString database = work.filePath("catalog");
    ASSERT_TRUE(QDir().mkpath(photos) && QDir().mkpath(models));
    writePlainJpeg(photos + "/red.jpg", 250, 10, 10);
    writePlainJpeg(photos + "/green.jpg", 10, 250, 10);
    writePlainJpeg(photos + "/blue.jpg", 10, 10, 250);
    writeModels(models);

    const CatalogRun first = catalog({database, "add", photos, "--models", models});
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    EXPECT_TRUE(
        first.lines.contains("3 photos labelled, 3 segmented, 3 searched for faces, 3 feature vectors computed"))
        << first.lines.join('\n').toStdString();
    EXPECT_EQ(recordCount(database + "/FeatureVectors"), 3);

    EXPECT_EQ(found(database, models, "Crimson"), QSet<QString> {"red.jpg"});
    EXPECT_EQ(found(database, models, "Emerald"), QSet<QString> {"green.jpg"});
    EXPECT_EQ(found(database, models, "Meadow"), QSet<QString> {"green.jpg"});
    EXPECT_EQ(found(database, models, "Ocean"), QSet<QString> {"blue.jpg"});
    EXPECT_EQ(found(database, models, "Sapphire"), QSet<QString> {"blue.jpg"});

    // Every photo has its analyses: nothing runs again.
    const CatalogRun second = catalog({database, "add", photos, "--models", models});
    ASSERT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_TRUE(
        second.lines.contains("0 photos labelled, 0 segmented, 0 searched for faces, 0 feature vectors computed"))
        << second.lines.join('\n').toStdString();
}

TEST(HostCatalogAI, PreviewsAndModelsTogetherGiveEveryPhotoItsPreviewAndItsAnalyses)
{
    const QTemporaryDir work;
    const QString photos = work.filePath("photos");
    const QString models = work.filePath("models");
    const QString database = work.filePath("catalog");
    ASSERT_TRUE(QDir().mkpath(photos) && QDir().mkpath(models));
    writePlainJpeg(photos + "/red.jpg", 250, 10, 10);
    writePlainJpeg(photos + "/green.jpg", 10, 250, 10);
    writePlainJpeg(photos + "/blue.jpg", 10, 10, 250);
    writeModels(models);

    // The analyses read the previews that the same run made: the preview service serves both.
    const CatalogRun run = catalog({database, "add", photos, "--previews", "--models", models});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString() << run.lines.join('\n').toStdString();
    EXPECT_TRUE(run.lines.contains("3 previews made or found, 0 failed")) << run.lines.join('\n').toStdString();
    EXPECT_TRUE(run.lines.contains("3 photos labelled, 3 segmented, 3 searched for faces, 3 feature vectors computed"))
        << run.lines.join('\n').toStdString();
    EXPECT_FALSE(run.lines.join('\n').contains("not ready")) << run.lines.join('\n').toStdString();
    EXPECT_FALSE(run.errors.contains("not ready")) << run.errors.toStdString();
    EXPECT_EQ(found(database, models, "Crimson"), QSet<QString> {"red.jpg"});
    EXPECT_EQ(found(database, models, "Ocean"), QSet<QString> {"blue.jpg"});
}

// The feature vectors' store says why its disk refuses it, with its path, and the add fails.
TEST(HostCatalogAI, FeatureVectorsThatTheirDiskRefusesAreSaidWithTheReason)
{
    const struct {
        const char* name;
        std::function<void(SmallDisk&)> inject;
        const char* says;
    } faults[] = {
        {"no byte free", [](SmallDisk& disk) { disk.fill(); }, "no space left on %1"},
        {"a read-only disk", [](SmallDisk& disk) { disk.setReadOnly(true); }, "%1 can only be read"},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        SmallDisk disk(1 << 20);
        if (!disk.made())
            GTEST_SKIP() << "mounting a small disk takes root";
        const QTemporaryDir work;
        const QString photos = work.filePath("photos");
        const QString models = work.filePath("models");
        const QString database = work.filePath("catalog");
        ASSERT_TRUE(QDir().mkpath(photos) && QDir().mkpath(models) && QDir().mkpath(database));
        writePlainJpeg(photos + "/red.jpg", 250, 10, 10);
        // The catalog's own store has room; only its feature vectors lie on the small disk.
        ASSERT_TRUE(QDir().mkpath(disk.filePath("vectors")));
        const QString vectors = database + "/FeatureVectors";
        ASSERT_TRUE(QFile::link(disk.filePath("vectors"), vectors));
        fault.inject(disk);

        const CatalogRun run = catalog({database, "add", photos, "--models", models});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(
            run.errors.trimmed(),
            QString("kxhost: cannot open the catalog's feature vectors: %1").arg(QString(fault.says).arg(vectors)));
    }
}
