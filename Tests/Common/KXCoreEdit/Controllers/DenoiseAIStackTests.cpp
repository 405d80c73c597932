/*
 * Runs AI denoising on a small RAW photo through its whole life: off, adjustable with tiles
 * computed in the background, applied to the pixels, and off again. The suite installs a model
 * that returns its input, so the result can be checked against the photo's own chroma pixels. Each
 * test then writes and opens a fresh photo, builds a document controller and borrows the stack and
 * its denoise bundle from it. The second test covers a photo whose pixels have no texture.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDenoiseAI.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreML/Features/KXCoreMLDenoiseOutput.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Common/KXCoreEdit/Controllers/SensorDocSupport.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

namespace {

/// A denoise model of RGB pixels that gives its input back.
QByteArray identityDenoiseManifest()
{
    // The version 7 written here is what the bundle later reports as its denoise ID, so the two
    // must change together.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>models</key><array>
  <dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict>
</array>
<key>problems</key><dict><key>denoise</key><dict><key>version</key><integer>7</integer><key>pattern</key><string>rgb</string></dict></dict>
</dict></plist>)";
}

/// A RAW photo opened as an application document, with an identity denoise model installed.
class DenoiseAIStack : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        KXCoreFilterRAWDecodeStage2::initialize(KXProductGetProduct(kKXProductPriskLayers));
        ASSERT_OK(registerPCModel());
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        // The folder belongs to the suite, because the model archive written into it is registered
        // once and serves all the tests.
        sFolder = new QTemporaryDir;
        // One picture of three planes, 512 by 512. The photo of 240 x 160 is smaller than that on
        // both sides.
        const std::vector<OnnxWriter::Dim> shape {{1}, {3}, {512}, {512}};
        registerModelArchive(writeModelArchive(sFolder->path(), "Denoise", identityDenoiseManifest(),
                                               OnnxWriter::identityNamed("lq_chroma", "hq_chroma", shape)));
    }
    // The exchange leaves null behind, so no dangling folder pointer remains after the suite.
    static void TearDownTestSuite() { delete std::exchange(sFolder, nullptr); }

    void SetUp() override
    {
        RenderTest::SetUp();
        SyntheticDNG dng;
        dng.width = 240;
        dng.height = 160;
        const QString photo = sFolder->filePath("photo.dng");
        ASSERT_TRUE(dng.write(photo));
        mDoc = openDocWithSensorData(photo);
        ASSERT_TRUE(mDoc);
        ASSERT_OK(buildPCDocCtrlr(mDoc.get(), 4, mDocCtrlr));
        // The stack and the bundle are borrowed from the controller and are valid only while it
        // lives. A failed cast gives null, and the assertion then keeps the test body from
        // running.
        mStack = dynamic_cast<PCStackCtrlr*>(mDocCtrlr->layerAtIndex(0)->imageStackCtrlr());
        ASSERT_TRUE(mStack);
        mBundle = dynamic_cast<KXCoreStackBundleDenoiseAI*>(mStack->denoiseAIBundle());
        ASSERT_TRUE(mBundle);
    }

    static inline QTemporaryDir* sFolder = nullptr;
    // Members are destroyed in reverse order, so the controller lets go before this handle to the
    // document does.
    KXSharedPtrC<__KXDoc> mDoc;
    KXSharedPtrCpp<KXCoreStackDocCtrlr> mDocCtrlr;
    PCStackCtrlr* mStack = nullptr;
    KXCoreStackBundleDenoiseAI* mBundle = nullptr;
};

} // namespace

TEST_F(DenoiseAIStack, AnAdjustableDenoiseComputesTheTilesOfARegionAndAppliesOnce)
{
    EXPECT_FALSE(mStack->denoiseAIEnabled()) << "off until asked for";
    EXPECT_TRUE(mStack->denoisePaused()) << "a new stack starts in a region change";
    // The return value tells whether work resumes, not whether the pause ended: it is false here,
    // yet the pause is over on the next line.
    EXPECT_FALSE(mStack->endDenoiseROIChange()) << "the bundle wasn't adjustable, so nothing resumes";
    EXPECT_FALSE(mStack->denoisePaused());
    EXPECT_FALSE(mStack->endDenoiseROIChange()) << "nothing paused";

    KXCoreStackConfig adjust;
    ASSERT_OK(mStack->configureDenoiseAI(adjust, true, true));
    EXPECT_TRUE(mStack->denoiseAIEnabled());
    ASSERT_TRUE(mStack->denoiseAIAdjustable());
    EXPECT_EQ(mBundle->denoiseID(), 7) << "the automatic choice is the installed model";
    EXPECT_EQ(mBundle->pattern(), kKXCFAPatternBayer);

    // The preview asks for a region: its tiles are computed in the background.
    ASSERT_OK(mBundle->scheduleJob({0, 0, 240, 160}));
    // The tiles arrive from the background, so the test waits for the first published version;
    // reading the output at once could find no image.
    ASSERT_TRUE(waitUntil([&] { return mBundle->denoiseOutput()->version() >= 1; }));
    KXSharedPtrC<__KXImage> denoised;
    uint64_t version = 0;
    mBundle->denoiseOutput()->imageCopy(denoised, version);
    ASSERT_TRUE(denoised);
    KXCoreStackMips* chroma = mStack->chromaMips();
    ASSERT_TRUE(chroma && chroma->pixelPair());
    // The CPU pixels have to be fetched before they are read, as the photo may be held as a
    // texture.
    ASSERT_OK(chroma->pixelPair()->downloadPixels());
    __KXImage* original = chroma->pixelPair()->cpuPixels();
    ASSERT_TRUE(original);
    // Equal bounds are needed before the loops below, which use one set of row and column limits
    // for both images.
    ASSERT_EQ(KXImageGetBounds(denoised), KXImageGetBounds(original));
    int worst = 0;
    // Walks every 16-bit sample, with planes interleaved: a row has 240 times the plane count. The
    // largest difference is kept, so a single wrong sample fails the check.
    for (int y = 0; y < 160; ++y)
        for (int i = 0; i < 240 * KXImageGetNumPlanes(original); ++i)
            worst = std::max(worst, std::abs(int(denoised->row<uint16_t>(y)[i]) - int(original->row<uint16_t>(y)[i])));
    // One step of 16 bits is allowed for rounding on the way through the model.
    EXPECT_LE(worst, 1) << "an identity model gives the chroma pixels back";

    // Pausing drops the queued work and resuming asks for a render.
    mStack->beginDenoiseROIChange();
    EXPECT_TRUE(mStack->denoisePaused());
    // True this time, unlike at the start, because the bundle is now adjustable and has work to
    // resume.
    EXPECT_TRUE(mStack->endDenoiseROIChange());

    KXCoreStackConfig apply;
    ASSERT_OK(mStack->applyDenoiseAI(apply));
    EXPECT_TRUE(mStack->denoiseAIEnabled());
    EXPECT_FALSE(mStack->denoiseAIAdjustable()) << "applied, the model state is dropped";
    // The pixels before denoising can be had again: from the photo's file where the stack can read them there, else
    // from a copy kept.
    const bool fromFile = !mStack->originalFilePath().isEmpty() && mStack->originalFilePath().exists()
                       && (mStack->originalLayerIndex() >= 0 || mStack->originalLayerIndex() == -2);
    EXPECT_TRUE(fromFile || mStack->originalChromaPixels()) << "the pixels before denoising can be had again";
    // Checks both directions: a copy held beside a readable file would waste memory, and no copy
    // without one would lose the original pixels.
    EXPECT_EQ(mStack->originalChromaPixels() == nullptr, fromFile) << "a copy is kept only without the file";

    KXCoreStackConfig off;
    // Turning off has to work after the apply too, when the model state is already gone.
    ASSERT_OK(mStack->configureDenoiseAI(off, false, false));
    EXPECT_FALSE(mStack->denoiseAIEnabled());
}

// Where the photo's pixels are held only on the CPU, that copy is the one that the denoised pixels are written into:
// purged before the replacement, the photo would be left with no pixels and the apply would fail.
TEST_F(DenoiseAIStack, APhotoHeldOnlyOnTheCPUIsDenoisedInPlace)
{
    KXCoreStackMips* chroma = mStack->chromaMips();
    ASSERT_TRUE(chroma && chroma->pixelPair());
    // The download must come before the texture is dropped, or the photo would have no pixels in
    // either place.
    ASSERT_OK(chroma->pixelPair()->downloadPixels());
    chroma->pixelPair()->setTexture(nullptr);
    ASSERT_FALSE(chroma->pixelPair()->hasTexture());

    KXCoreStackConfig adjust;
    ASSERT_OK(mStack->configureDenoiseAI(adjust, true, true));
    KXCoreStackConfig apply;
    ASSERT_OK(mStack->applyDenoiseAI(apply));
    // The mips are asked for again rather than taken from the earlier pointer, so the check looks
    // at what the stack holds after the apply.
    ASSERT_TRUE(mStack->chromaMips() && mStack->chromaMips()->pixelPair());
    EXPECT_TRUE(mStack->chromaMips()->pixelPair()->isValid()) << "the photo kept its pixels";
}
