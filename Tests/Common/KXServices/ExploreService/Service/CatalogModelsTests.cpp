#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogPipelineRequest.h"
#include "Common/KXServices/ExploreService/Sources/KXCatalogPerformanceModel.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreCatalogStatusModel.h"
#include "Common/Utilities/KXQtPath.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

namespace {

KXExploreKey photoKey(const QString& path)
{
    KXExploreKey key;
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
    model->setPreviewsPending(c, 2);
    model->setFolderScanning(photoKey("/p"), false);

    model->refresh();
    KXExploreCatalogStatus status;
    model->getStatus(status);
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
    model->setPhotoAnalyzed(photoKey("/p/a.jpg"), false);
    model->setPhotoAnalyzed(photoKey("/p/b.jpg"), false);
    model->setPhotoAnalyzed(photoKey("/p/c.jpg"), true);
    model->setPreviewsPending(photoKey("/p/a.jpg"), 1);
    model->refresh();
    QString report;
    model->statusReport(report);
    EXPECT_EQ(report, "KXExploreCatalogStatusModel:\nPhotos: 3\nPreviews Pending: 1 (33.333333333333336%)\n"
                      "Needs Analysis: 2  (66.66666666666667%)\nScanning: No\n");

    const auto empty = KXMakeShared<KXExploreCatalogStatusModel>(nullptr);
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
    model->setAnalysisTimes(key, {.segmentationMs = 11, .facesMs = 0, .histogramMs = 4, .locationMs = 6});
    QList<KXCatalogPerformanceRecord> records = model->records(key);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].objectDetectionMs, 11);
    EXPECT_EQ(records[0].faceDetectionMs, 0);
    EXPECT_EQ(records[0].histogramMs, 4);
    EXPECT_EQ(records[0].locationMs, 6);
    EXPECT_EQ(records[0].previewGenerationMs, 0);

    model->addPerformanceRecord(key, {.timelineSeconds = 99, .previewGenerationMs = 7, .faceDetectionMs = 3});
    model->setAnalysisTimes(key, {.segmentationMs = -1, .facesMs = 0, .histogramMs = 8});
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
    EXPECT_OK(model->writeCsv(path));
    EXPECT_FALSE(QFile::exists(path.toString()));
}

} // namespace
