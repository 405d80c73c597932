/*
 * Follows the automatic crop of a synthetic RAW photo from the models' answers through the crop
 * cache to the document's crop bundle. The suite registers two tiny models, one for the angle and
 * one for the box, and each test gets a fresh document with a photo id of its own. Configuring the
 * document applies a stored crop directly, or else queues an operation whose apply computes the
 * crop and stores it. Cache entries are keyed by the photo's id followed by the preset's name. The
 * image id in the bundle tells which photo the crop was made for, so the tests clear it to force
 * another look at the cache.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXAIAutoCropMgr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCropInfo.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// The size matches the 8 x 8 input that both models below declare.
const QByteArray kPreprocessing = "<key>preprocessing</key><dict><key>image_size</key><integer>8</integer></dict>";
constexpr float kLevel = -2.5f;
// The tests don't compare a crop with these numbers. They check that its width is positive and
// that the cache holds the same rect.
constexpr _KXRectF kBox {0.1f, 0.2f, 0.6f, 0.7f};

/// The automatic crop of a RAW document, with models whose answers are fixed.
class PCAutoCrop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        KXCoreFilterRAWDecodeStage2::initialize(KXProductGetProduct(kKXProductPriskLayers));
        ASSERT_OK(registerPCModel());
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        // Static, so that the archives stay on disk while the tests run; a local folder would be
        // deleted when this function returns.
        static QTemporaryDir models;
        registerModelArchive(
            writeModelArchive(models.path(), "AutoLevel.doc", problemManifest("auto-level", 1, kPreprocessing),
                              OnnxWriter::constants("input", {{1}, {3}, {8}, {8}}, {{"angle", {1, 1}, {kLevel}}})));
        registerModelArchive(
            writeModelArchive(models.path(), "AutoCrop.doc", problemManifest("auto-crop", 1, kPreprocessing),
                              OnnxWriter::constants("input", {{1}, {3}, {8}, {8}},
                                                    {{"box", {1, 4}, {kBox.x, kBox.y, kBox.width, kBox.height}}})));
        ASSERT_OK(KXAIAutoCropMgr::sharedInstance()->startup(QStringLiteral("PCAutoCropTest")));
    }

    void SetUp() override
    {
        ASSERT_TRUE(mDNG.write(mFolder.filePath("raw.dng")));
        KXSharedPtrC<__KXDoc> doc;
        const auto options = KXImageFormatOptionsCreate();
        ASSERT_OK(KXImageFormatCreateDocFromFile(CFURL::fromPath(mFolder.filePath("raw.dng")).get(), nullptr,
                                                 options.get(), doc.out()));
        KXCoreStackDocBuilder builder;
        ASSERT_OK(builder.loadDoc(doc.get(), nullptr, 2, false, false, false, nullptr));
        // Set before the document is filled in, so the choice already holds for the configuration
        // that filling in runs.
        builder.setUseGPU(false);
        mDoc = KXMakeShared<PCStackDocCtrlr>();
        ASSERT_OK(builder.fillInDocCtrlr(mDoc.get()));
        // Each test's photo is another one for the crop cache.
        mDoc->setExploreGuid(QStringLiteral("photo-%1-%2").arg(QCoreApplication::applicationPid()).arg(sCount++));
        ASSERT_OK(mDoc->makeCropBundle(mCrop));
        ASSERT_TRUE(mCrop);
        mCrop->setEnabled(true);
        mCrop->setAutoCropEnabled(true);
    }

    void preset(const QString& name, float horizontal, float vertical)
    {
        // Changes a copy of the current info and writes it back, which leaves its other fields as
        // they were. The name matters beyond display: it is the second half of the cache key.
        KXCoreStackCropPresetInfo info = mCrop->presetInfo();
        info.name = name;
        info.horizontal = horizontal;
        info.vertical = vertical;
        mCrop->setPresetInfo(info);
    }

    // Static because gtest makes a new fixture object for each test, and a plain member would
    // start at 0 every time. In process 42 the photos are photo-42-0, photo-42-1 and so on; the
    // process id separates one run's cache entries from another's.
    static inline int sCount = 0;
    QTemporaryDir mFolder;
    SyntheticDNG mDNG;
    KXSharedPtrCpp<PCStackDocCtrlr> mDoc;
    // A plain pointer that the test doesn't own; use it only while mDoc is alive.
    KXCoreStackBundleCrop* mCrop = nullptr;
};

} // namespace

// The first configuration computes the crop with both models and keeps it under the photo and ratio; the crop then
// names the photo, so configuring again does nothing; another ratio is another entry, and a stored entry is applied
// without the models.
TEST_F(PCAutoCrop, TheAutomaticCropIsComputedOnceAndKeptPerRatio)
{
    preset("Original Ratio", 3, 2);
    KXCoreStackConfig config;
    ASSERT_OK(mDoc->configureAutoCropForEditing(config));
    // Nothing is cached for this photo yet, so configuring only queues the work. The crop changes
    // when the operation is applied.
    ASSERT_EQ(config.opCount(), 1);
    ASSERT_OK(config.apply());
    const QString id = mDoc->autoCropImageID();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(mCrop->imageId(), id);
    const KXCoreStackCropInfo crop = mCrop->cropInfo();
    EXPECT_FLOAT_EQ(crop.angle, kLevel);
    EXPECT_GT(crop.rect.width, 0);
    float angle = 0;
    _KXRectF stored {};
    ASSERT_OK(KXAIAutoCropMgr::sharedInstance()->loadAutoCropInfo(id + "Original Ratio", angle, stored));
    EXPECT_FLOAT_EQ(angle, kLevel);
    // The store keeps six significant digits.
    EXPECT_NEAR(stored.x, crop.rect.x, 1e-3);
    EXPECT_NEAR(stored.y, crop.rect.y, 1e-3);
    EXPECT_NEAR(stored.width, crop.rect.width, 1e-3);
    EXPECT_NEAR(stored.height, crop.rect.height, 1e-3);

    // The same config goes in again, and its count must come out as 0 although it held an
    // operation before.
    ASSERT_OK(mDoc->configureAutoCropForEditing(config));
    EXPECT_EQ(config.opCount(), 0) << "the crop is current";

    preset("Square", 1, 1);
    // While the crop names this photo it counts as current. Clearing the id makes the document
    // look up the new ratio.
    mCrop->setImageId({});
    ASSERT_OK(mDoc->configureAutoCropForEditing(config));
    EXPECT_EQ(config.opCount(), 1) << "another ratio is another entry";
    ASSERT_OK(config.apply());

    preset("Original Ratio", 3, 2);
    mCrop->setImageId({});
    // Overwrites the computed entry with an angle that the models can't give, 1.5 instead of -2.5,
    // so the value read below can only come from the cache.
    ASSERT_OK(KXAIAutoCropMgr::sharedInstance()->saveAutoCropInfo(id + "Original Ratio", 1.5f, {4, 5, 60, 40}));
    ASSERT_OK(mDoc->configureAutoCropForEditing(config));
    EXPECT_EQ(config.opCount(), 0) << "a stored crop needs no model";
    // There was no apply this time: the configuration itself has written the stored crop and the
    // photo's id to the bundle.
    EXPECT_EQ(mCrop->imageId(), id);
    EXPECT_FLOAT_EQ(mCrop->cropInfo().angle, 1.5f);
}

// A cancelled run ends with 1007.
TEST_F(PCAutoCrop, ACancelledCropStopsWith1007)
{
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    // Set before the run starts, so the result doesn't depend on how fast the models answer.
    KXProgressSetCancel(progress.get());
    float angle = 0;
    _KXRectF rect {};
    EXPECT_EQ(mDoc->applyAutoCropAI(0, 0, progress.get(), angle, rect), kKXErrCancelled);
}

// Building a document configures it for editing: an automatic crop that is stored for the photo and its ratio is
// applied to the crop while the document is filled in, and the models compute one that is not stored yet.
TEST_F(PCAutoCrop, FillingInADocumentAppliesItsAutomaticCrop)
{
    // SetUp keeps its document handle to itself, so the file is opened again here.
    KXSharedPtrC<__KXDoc> doc;
    const auto options = KXImageFormatOptionsCreate();
    ASSERT_OK(KXImageFormatCreateDocFromFile(CFURL::fromPath(mFolder.filePath("raw.dng")).get(), nullptr, options.get(),
                                             doc.out()));
    // Fills the fixture's own mDoc a second time, so the preset and the photo id already set on it
    // take part. It returns the status for the caller to assert, since gtest's fatal assertions
    // work only in functions that return void.
    const auto fillIn = [&] {
        KXCoreStackDocBuilder builder;
        EXPECT_OK(builder.loadDoc(doc.get(), nullptr, 2, false, false, false, nullptr));
        builder.setUseGPU(false);
        return builder.fillInDocCtrlr(mDoc.get());
    };
    preset("Original Ratio", 3, 2);
    const QString id = mDoc->autoCropImageID();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_OK(KXAIAutoCropMgr::sharedInstance()->saveAutoCropInfo(id + "Original Ratio", 1.5f, {4, 5, 60, 40}));
    // Without this the check after filling in would prove nothing, as the crop might have named
    // the photo all along.
    ASSERT_NE(mCrop->imageId(), id);
    ASSERT_OK(fillIn());
    EXPECT_EQ(mCrop->imageId(), id);
    EXPECT_FLOAT_EQ(mCrop->cropInfo().angle, 1.5f);
    EXPECT_FLOAT_EQ(mCrop->cropInfo().rect.width, 60);

    preset("Square", 1, 1);
    mCrop->setImageId({});
    // The cache has no entry for Square, so this time the models run while the document is filled
    // in, and the angle is -2.5 again instead of the stored 1.5.
    ASSERT_OK(fillIn());
    EXPECT_EQ(mCrop->imageId(), id);
    EXPECT_FLOAT_EQ(mCrop->cropInfo().angle, kLevel) << "computed by the models";
    float angle = 0;
    _KXRectF stored {};
    // The crop computed on the way was also stored, under its own ratio.
    EXPECT_OK(KXAIAutoCropMgr::sharedInstance()->loadAutoCropInfo(id + "Square", angle, stored));
}
