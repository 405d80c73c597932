/*
 * Checks two models of a photo catalog: one counts photos by state, the other collects timing
 * records per key and writes them as a CSV report. The first tests run without a catalog service;
 * the fixture tests then use a running one that holds a photo and a folder. Status counts move in
 * two steps: setters change the entries, and `refresh` turns them into the record that `getStatus`
 * hands out. Timing records are kept only after `setEnabled(true)`, and `setAnalysisTimes` fills
 * in the last record of its key.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Service/KXCatalogPerformanceModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogPipelineRequest.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogStatusModel.h"
#include "Common/Utilities/KXQtPath.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

KXExploreKey photoKey(const QString& path)
{
    KXExploreKey key;
    // A fatal `ASSERT_OK` would not compile here, since it returns without a value; after a
    // failure the test is marked failed and goes on with the key as it stands.
    EXPECT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypePhoto, path, key));
    return key;
}

TEST(CatalogStatusModel, CountsPhotosPreviewsAnalysesAndExclusions)
{
    const auto model = KXMakeShared<KXExploreCatalogStatusModel>(nullptr);
    const KXExploreKey a = photoKey("/p/a.jpg");
    const KXExploreKey b = photoKey("/p/b.jpg");
    const KXExploreKey c = photoKey("/p/c.jpg");
    model->setPreviewsPending(a, 3);
    EXPECT_TRUE(model->isPreviewPending(a));
    EXPECT_FALSE(model->isPreviewPending(b)) << "an unknown photo has nothing pending";
    model->setPhotoAnalyzed(b, true);
    model->setPhotoExcluded(c, true);
    // Pending previews on an excluded photo must not reach the pending count, which is why c gets
    // some too.
    model->setPreviewsPending(c, 2);
    model->setFolderScanning(photoKey("/p"), false);

    model->refresh();
    KXExploreCatalogStatus status;
    model->getStatus(status);
    // Traced: a has 3 previews pending but counts as one photo, and it is the one not analyzed; b
    // is analyzed with nothing pending; c is excluded, so it is left out of `photos` and the other
    // two counts. That gives 2, 1, 1 and 1.
    EXPECT_EQ(status,
              (KXExploreCatalogStatus {
                  .photos = 2, .photosWithPendingPreviews = 1, .photosNeedingAnalysis = 1, .excludedPhotos = 1}));

    model->setFolderScanning(photoKey("/q"), true);
    model->getStatus(status);
    EXPECT_FALSE(status.scanning) << "the record changes only on a refresh";
    model->refresh();
    model->getStatus(status);
    EXPECT_TRUE(status.scanning);

    QString report;
    model->statusReport(report);
    EXPECT_EQ(report, "KXExploreCatalogStatusModel:\nPhotos: 2\nPreviews Pending: 1 (50%)\nNeeds Analysis: 1  (50%)\n"
                      "Scanning: Yes\n");
}

TEST(CatalogStatusModel, AReportOfNoPhotosShowsNoPercentages)
{
    const auto model = KXMakeShared<KXExploreCatalogStatusModel>(nullptr);
    // Reporting `false` still enters the photo, so a and b are the 2 of 3 that need analysis.
    model->setPhotoAnalyzed(photoKey("/p/a.jpg"), false);
    model->setPhotoAnalyzed(photoKey("/p/b.jpg"), false);
    model->setPhotoAnalyzed(photoKey("/p/c.jpg"), true);
    model->setPreviewsPending(photoKey("/p/a.jpg"), 1);
    model->refresh();
    QString report;
    model->statusReport(report);
    // The shares are 100 / 3 and 200 / 3 printed as doubles with all their digits, so rounding
    // them in the report would break this comparison. The two spaces after the analysis count are
    // part of the text.
    EXPECT_EQ(report, "KXExploreCatalogStatusModel:\nPhotos: 3\nPreviews Pending: 1 (33.333333333333336%)\n"
                      "Needs Analysis: 2  (66.66666666666667%)\nScanning: No\n");

    const auto empty = KXMakeShared<KXExploreCatalogStatusModel>(nullptr);
    // No `refresh` comes first, and 0 of 0 has to print as 0% rather than as the result of a
    // division by zero. `report` still holds the text from above, so this also shows that the call
    // replaces the string and doesn't append to it.
    empty->statusReport(report);
    EXPECT_EQ(report, "KXExploreCatalogStatusModel:\nPhotos: 0\nPreviews Pending: 0 (0%)\nNeeds Analysis: 0  (0%)\n"
                      "Scanning: No\n");
}

TEST(CatalogPerformanceModel, AnalysisTimesFillTheLastRecordOnlyWhereAStepRan)
{
    const auto model = KXMakeShared<KXCatalogPerformanceModel>();
    const KXExploreKey key = photoKey("/p/a.jpg");
    model->addPerformanceRecord(key, {.previewGenerationMs = 5});
    model->setAnalysisTimes(key, {.segmentationMs = 9});
    EXPECT_TRUE(model->records(key).isEmpty()) << "nothing is collected while recording is off";

    model->setEnabled(true);
    // With no record yet for the key, this call makes one. `segmentationMs` lands in
    // `objectDetectionMs`, and fields it has no time for, such as `previewGenerationMs`, stay 0.
    model->setAnalysisTimes(key, {.segmentationMs = 11, .facesMs = 0, .histogramMs = 4, .locationMs = 6});
    QList<KXCatalogPerformanceRecord> records = model->records(key);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].objectDetectionMs, 11);
    EXPECT_EQ(records[0].faceDetectionMs, 0);
    EXPECT_EQ(records[0].histogramMs, 4);
    EXPECT_EQ(records[0].locationMs, 6);
    EXPECT_EQ(records[0].previewGenerationMs, 0);

    // The 99 is there to be overwritten. The 0 expected below holds as long as the test gets here
    // within a second of making the model.
    model->addPerformanceRecord(key, {.timelineSeconds = 99, .previewGenerationMs = 7, .faceDetectionMs = 3});
    // Traced on the second record: -1 leaves object detection at 0, 0 leaves face detection at 3,
    // and 8 replaces the histogram's 0.
    model->setAnalysisTimes(key, {.segmentationMs = -1, .facesMs = 0, .histogramMs = 8});
    // The list is the test's own copy, so it has to be fetched again to show the new record.
    records = model->records(key);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].histogramMs, 4) << "only the last record changes";
    EXPECT_EQ(records[1].timelineSeconds, 0) << "the model sets the timeline: whole seconds since it was made";
    EXPECT_EQ(records[1].previewGenerationMs, 7);
    EXPECT_EQ(records[1].faceDetectionMs, 3) << "a time of 0 or below leaves the stored one";
    EXPECT_EQ(records[1].objectDetectionMs, 0);
    EXPECT_EQ(records[1].histogramMs, 8);
}

TEST(CatalogPerformanceModel, WithoutTheServiceNoReportIsWritten)
{
    QTemporaryDir folder;
    const auto model = KXMakeShared<KXCatalogPerformanceModel>();
    model->setEnabled(true);
    const KXQtPath path(folder.filePath(KXCatalogPerformanceModel::kReportFileName), false);
    // Recording is on, yet the call reports success and leaves no file. With the service running,
    // the same call on a model without records writes the header.
    EXPECT_OK(model->writeCsv(path));
    EXPECT_FALSE(QFile::exists(path.toString()));
}

} // namespace

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"

namespace {

/// The models on a running catalog with one photo and one folder.
class CatalogModelsServiceTest : public ExploreServiceFixture {
protected:
    // The base class goes first because `service()` and `photosFolder()` are used right after it.
    // A failed `ASSERT_OK` in here keeps the test body from running.
    void SetUp() override
    {
        ExploreServiceFixture::SetUp();
        const KXQtPath photo(photosFolder().toString() + "/a.jpg", false);
        writeFile(photo.toString(), "not really a photo");
        KXSharedPtrCpp<KXExploreBaseItem> item;
        bool created = false;
        ASSERT_OK(service()->makePhoto(photo, item.outRef(), created));
        ASSERT_OK(service()->update(item.get(), 0, QStringLiteral("test")));
        mPhoto = item->id();
        mPhotoPath = photo;
        // `item` is reused for the folder, so the photo's id has to be taken before this call.
        ASSERT_OK(service()->makeFolder(photosFolder(), item.outRef(), created, false));
        mFolder = item->id();
    }

    KXExploreKey mPhoto;
    KXQtPath mPhotoPath;
    // The key of an item that isn't a photo, for the calls that must ignore it or must accept any
    // item.
    KXExploreKey mFolder;
};

TEST_F(CatalogModelsServiceTest, PreviewAndAnalysisReportsCountOnlyForPhotos)
{
    const auto model = KXMakeShared<KXExploreCatalogStatusModel>(service());
    model->photoPreviewDone(mFolder, 5);
    model->photoAnalysisDone(mFolder, 0);
    model->addPhotoEntry(mFolder);
    KXExploreCatalogStatusModel::PhotoEntry entry;
    EXPECT_FALSE(model->photoEntry(mFolder, entry)) << "a folder gets no entry";

    model->setPreviewsPending(mPhoto, 3);
    EXPECT_TRUE(model->isPreviewPending(mPhoto));
    // The non-zero result counts as one error, not five, and the photo still has a preview
    // afterwards. One such report also ends the pending state, though 3 previews were set as
    // pending.
    model->photoPreviewDone(mPhoto, 5);
    EXPECT_FALSE(model->isPreviewPending(mPhoto));
    ASSERT_TRUE(model->photoEntry(mPhoto, entry));
    EXPECT_TRUE(entry.hasPreview);
    EXPECT_EQ(entry.previewErrors, 1);
    EXPECT_FALSE(entry.analyzed);
    // A failed analysis still marks the photo as analyzed.
    model->photoAnalysisDone(mPhoto, 1025);
    ASSERT_TRUE(model->photoEntry(mPhoto, entry));
    EXPECT_TRUE(entry.analyzed);

    model->removePhotoEntry(mPhoto);
    EXPECT_FALSE(model->photoEntry(mPhoto, entry));
    // An entry added again starts afresh: the preview reported before the removal is forgotten.
    model->addPhotoEntry(mPhoto);
    ASSERT_TRUE(model->photoEntry(mPhoto, entry));
    EXPECT_FALSE(entry.hasPreview);
}

TEST_F(CatalogModelsServiceTest, TheReportHasARowPerRecordUnderTheHeader)
{
    // Eleven columns. There is none for the location time, so the 99 given below must not turn up
    // in any row.
    const QString header = "Path, Timeline (s), Preview Generation (ms), NDE Apply (ms), Write Cache time (ms), Job "
                           "Latency (ms), Preview Service (ms), Object Detection (ms), Face Det (ms), Histogram (ms), "
                           "PS Job ID\n";
    const auto model = KXMakeShared<KXCatalogPerformanceModel>();
    const KXQtPath report(tempPath(KXCatalogPerformanceModel::kReportFileName), false);
    EXPECT_OK(model->writeCsv(report));
    EXPECT_FALSE(QFile::exists(report.toString())) << "nothing while recording is off";

    model->setEnabled(true);
    EXPECT_OK(model->writeCsv(report));
    EXPECT_EQ(QString::fromUtf8(readFile(report.toString())), header);

    // The values differ from field to field, so two swapped columns would show in the row.
    model->addPerformanceRecord(mPhoto, {.previewGenerationMs = 1,
                                         .ndeApplyMs = 2,
                                         .writeCacheMs = 3,
                                         .jobLatencyMs = 4,
                                         .previewServiceMs = 5,
                                         .objectDetectionMs = 6,
                                         .faceDetectionMs = 7,
                                         .histogramMs = 8,
                                         .locationMs = 99,
                                         .previewJobId = 10});
    // Only the histogram time is above 0, so 8 becomes 12 while object detection stays 6 and face
    // detection stays 7.
    model->setAnalysisTimes(mPhoto, {.histogramMs = 12});
    model->addPerformanceRecord(mFolder, {.previewJobId = -1});
    // The file already holds a header from the write above. The exact comparison below shows that
    // it is replaced, since an append would leave a second header.
    EXPECT_OK(model->writeCsv(report));
    const QString path = mPhotoPath.platformSpecificPath();
    const QString folder = photosFolder().platformSpecificPath();
    // Keys in key order: the folder's ("FOLD…") before the photo's ("PICT…").
    EXPECT_EQ(QString::fromUtf8(readFile(report.toString())),
              header + folder + ",0,0,0,0,0,0,0,0,0,-1\n" + path + ",0,1,2,3,4,5,6,7,12,10\n");

    // The report's folder doesn't exist, and the call fails rather than creating it.
    EXPECT_EQ(model->writeCsv(KXQtPath(tempPath("missing/folder/report.csv"), false)), kKXErrFailed);

    // A photo that has left the catalog keeps its rows, with no path to take.
    KXExploreKey gone(QString("PICTgone"), KXExploreKey::kOriginExploreService);
    gone.setItemType(kExploreItemTypePhoto);
    model->addPerformanceRecord(gone, {.previewJobId = 3});
    EXPECT_OK(model->writeCsv(report));
    // The line break directly before the comma shows that the path field is empty while the other
    // ten columns keep their places.
    EXPECT_TRUE(QString::fromUtf8(readFile(report.toString())).contains("\n,0,0,0,0,0,0,0,0,0,3\n"));
}

// A report that the disk can't hold, whole or in part, is no report: the call fails and the report written before
// stays as it was, with nothing beside it.
TEST_F(CatalogModelsServiceTest, AReportThatTheDiskRefusesFailsAndKeepsTheOneBefore)
{
    struct Case {
        const char* name;
        // Bytes left free on the disk when the second report is written.
        qint64 leave;
    };
    const Case cases[] = {{"no byte free", 0}, {"room for part of the report", 1'000}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SmallDisk disk(1 << 20);
        if (!disk.made())
            GTEST_SKIP() << "mounting a small disk takes root";
        const auto model = KXMakeShared<KXCatalogPerformanceModel>();
        model->setEnabled(true);
        model->addPerformanceRecord(mPhoto, {.previewJobId = 1});
        const KXQtPath report(disk.filePath(KXCatalogPerformanceModel::kReportFileName), false);
        // This has to succeed while the disk still has room, as it is the earlier report that must
        // survive.
        ASSERT_OK(model->writeCsv(report));
        const QByteArray before = readFile(report.toString());
        // Each row takes at least 27 bytes even without its path, so 2,000 rows come to over
        // 54,000 bytes, far more than the 1,000 left in the roomier case.
        for (int i = 0; i < 2'000; ++i)
            model->addPerformanceRecord(mPhoto, {.previewJobId = 1'000'000 + i});
        disk.fill(test.leave);
        EXPECT_EQ(model->writeCsv(report), kKXErrFailed);
        EXPECT_EQ(readFile(report.toString()), before);
        // Hidden files are listed too, so a partly written temporary file left behind would make
        // three, even under a dot name.
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "the report and the filler";
        disk.freeUp();
    }
}

TEST_F(CatalogModelsServiceTest, APathWithASeparatorAQuoteOrALineBreakStaysOneField)
{
    // A comma, a quote or a line break would shift every later column; a %n marker would take another column's value
    // in.
    for (const QString& name :
         {QStringLiteral("b, \"c\".jpg"), QStringLiteral("b\nc.jpg"), QStringLiteral("b %1 %11.jpg")}) {
        SCOPED_TRACE(name.toStdString());
        const KXQtPath odd(photosFolder().toString() + "/" + name, false);
        writeFile(odd.toString(), "not really a photo");
        KXSharedPtrCpp<KXExploreBaseItem> item;
        bool created = false;
        ASSERT_OK(service()->makePhoto(odd, item.outRef(), created));
        ASSERT_OK(service()->update(item.get(), 0, QStringLiteral("test")));
        // A new model for each name keeps the report to a single row, and each pass overwrites the
        // report of the one before.
        const auto model = KXMakeShared<KXCatalogPerformanceModel>();
        model->setEnabled(true);
        model->addPerformanceRecord(item->id(), {.previewJobId = 7});
        const KXQtPath report(tempPath(KXCatalogPerformanceModel::kReportFileName), false);
        ASSERT_OK(model->writeCsv(report));
        const QString text = QString::fromUtf8(readFile(report.toString()));
        QString expected = odd.platformSpecificPath();
        expected.replace(u'"', QStringLiteral("\"\""));
        // For example, b, "c".jpg has its quotes doubled and the whole path wrapped in quotes:
        // "…/b, ""c"".jpg". The name with % signs holds no comma, quote or line break, so it is
        // expected bare and unchanged.
        const QString quoted = name.contains(u'%') ? expected : u'"' + expected + u'"';
        // The first line break ends the header, even for the name that contains one, because the
        // path comes only after it.
        EXPECT_EQ(text.mid(text.indexOf(u'\n') + 1), quoted + QStringLiteral(",0,0,0,0,0,0,0,0,0,7\n"));
    }
}

} // namespace
