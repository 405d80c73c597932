#include "Common/KXServices/ExploreService/Service/IExplorePreviewBridge.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogPipeline.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogStatusModel.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Common/KXServices/ExploreService/Proof/ProofFixture.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogPipelineTestAccess.h"
#include "Tests/Common/KXServices/ExploreService/Service/QuietPreviewBridge.h"

namespace {

/// The host's preview bridge: every photo has a small preview, and the pipeline's reads of it are counted.
class PreviewingBridge final : public QuietPreviewBridge {
public:
    int requestPreview(KXPhotoLocation*, bool& hasPreview, bool& valid) override
    {
        hasPreview = valid = true;
        return kKXNoError;
    }
    int getPreview(const KXExploreKey&, bool, __KXImage*& image) override
    {
        ++reads;
        image = KXImageMake({0, 0, 32, 24}, 8, 3).detach();
        return kKXNoError;
    }
    bool hasPreview(const KXExploreKey&) override { return true; }

    std::atomic<int> reads = 0;
};

class UnavailableAnalysisTest : public ProofFixture {
protected:
    void SetUp() override
    {
        // The host asks for the keyword analyses that wait for the ML features; faces run, and are tested apart.
        for (const QString& name : {KXExploreParams::kKeylume_Enabled, KXExploreParams::kKeylume_ScanObjects})
            params().addParam(name, true);
        ProofFixture::SetUp();
    }
    void TearDown() override
    {
        if (service())
            service()->detachPreviewGeneratorSync();
        ProofFixture::TearDown();
        for (const QString& name : {KXExploreParams::kKeylume_Enabled, KXExploreParams::kKeylume_ScanObjects})
            KXExploreParams::globalInstance()->removeParam(name);
    }
};

// Label and segment analyses, which this build can't run, leave no record: the photo gets no face record, face-scan
// time or analysis record, which would say "no faces", and so the next audit asks for them again.
TEST_F(UnavailableAnalysisTest, AnAnalysisThatCannotRunRecordsNothingAndIsAskedForAgain)
{
    const KXQtPath path = writeJpeg("a.jpg", 40, 30);
    const KXExploreKey root = catalogRoot();
    scanToEnd(root);
    const KXExploreKey photo = keyOf(path);
    // The host reads the photo's metadata, as after every scan.
    ASSERT_OK(service()->catalogFileSync(photo, 0, nullptr));
    KXExploreCatalogWatcherController* watcher = service()->catalogWatcherController();
    ASSERT_TRUE(watcher);
    const auto idle = [&] { return KXExploreCatalogPipelineTestAccess::pending(*watcher->pipeline()).isEmpty(); };

    // Attaching the bridge audits the catalog and hands the photo to the pipeline.
    LogCapture first;
    auto bridge = KXMakeShared<PreviewingBridge>();
    service()->setPreviewGenerator(bridge.get());
    ASSERT_TRUE(waitUntil([&] { return bridge->reads > 0 && idle(); })) << first.text();

    const int reads = bridge->reads;
    LogCapture log;
    const int audits = watcher->auditCount();
    ASSERT_OK(service()->queueCatalogAudit(true));
    ASSERT_TRUE(waitUntil([&] { return watcher->auditCount() > audits && bridge->reads > reads && idle(); }))
        << log.text();
    EXPECT_NE(log.text().find("1 photos needs anaylsis."), std::string::npos) << log.text();

    KXSharedPtrCpp<KXExplorePhoto> stored;
    ASSERT_OK(service()->readPhotoCopy(photo, stored.outRef()));
    ASSERT_TRUE(stored);
    const KXExploreItemLocker locker(stored.get());
    QDateTime scanned;
    EXPECT_FALSE(stored->getFaceScanTimestamp(scanned));
    EXPECT_EQ(stored->faceCount(), 0);
    EXPECT_FALSE(stored->getClassification(QStringLiteral("PartialLabelingCSL")));
    EXPECT_FALSE(stored->getClassification(QStringLiteral("KXPanopticSegmenterV0")));
}

} // namespace
