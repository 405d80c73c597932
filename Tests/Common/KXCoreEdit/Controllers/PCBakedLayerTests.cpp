/*
 * Checks the layers that a document controller bakes from its only RAW layer, once for healing and
 * once for outpainting. A fixture writes a DNG to a temporary folder, loads it through a document
 * builder and keeps the filled controller with the stack of layer 0. A derived fixture adds an
 * inference service and a constant model, so that an outpainting can succeed. The tests take
 * ownership of the layer they get back, then compare its size, name and stack with the source, and
 * check that the document still counts one layer.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCropInfo.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreML/Features/KXCoreMLImageGenerationParams.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Effects/KXEffectsBlendMode.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

/// Layers made of a RAW document's layer with its pixels baked.
class PCBakedLayer : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the process-wide setup isn't repeated for
    // each document that SetUp loads.
    static void SetUpTestSuite()
    {
        KXCoreFilterRAWDecodeStage2::initialize(KXProductGetProduct(kKXProductPriskLayers));
        ASSERT_OK(registerPCModel());
    }

    // Builds a fresh document for each test, so edits to the stack don't leak into the next. A
    // failed assertion here returns early, and GoogleTest then skips the test body, which would
    // otherwise use a null mStack.
    void SetUp() override
    {
        ASSERT_TRUE(mDNG.write(mFolder.filePath("raw.dng")));
        KXSharedPtrC<__KXDoc> doc;
        const auto options = KXImageFormatOptionsCreate();
        ASSERT_OK(KXImageFormatCreateDocFromFile(CFURL::fromPath(mFolder.filePath("raw.dng")).get(), nullptr,
                                                 options.get(), doc.out()));
        // The builder and the loaded document are local. What the tests use later has to be in
        // mDoc before this method returns.
        KXCoreStackDocBuilder builder;
        ASSERT_OK(builder.loadDoc(doc.get(), nullptr, 2, false, false, false, nullptr));
        builder.setUseGPU(false);
        mDoc = KXMakeShared<PCStackDocCtrlr>();
        ASSERT_OK(builder.fillInDocCtrlr(mDoc.get()));
        mStack = dynamic_cast<PCStackCtrlr*>(mDoc->layerAtIndex(0)->imageStackCtrlr());
        ASSERT_TRUE(mStack);
    }

    // Members are destroyed in reverse order, so mDoc goes before the folder that holds its DNG.
    QTemporaryDir mFolder;
    SyntheticDNG mDNG;
    KXSharedPtrCpp<PCStackDocCtrlr> mDoc;
    // Borrowed from layer 0 of mDoc, so it is valid only while that layer keeps its stack.
    PCStackCtrlr* mStack = nullptr;
};

} // namespace

// The healed layer is the layer's picture at full size, at the origin, fully opaque and normally blended, under a new
// name; it keeps the development but not the retouching or the crop, and isn't inserted.
TEST_F(PCBakedLayer, AHealedLayerCarriesTheSettingsButNotTheRetouchingOrCrop)
{
    KXCoreStackBundle* erase = nullptr;
    ASSERT_OK(mStack->makeRetouchEraseBundle(erase));
    const KXSharedPtrCpp<KXCoreStackBundle> heldErase = KXAdopt(erase);
    KXCoreStackBundleCrop* crop = nullptr;
    ASSERT_OK(mStack->makeCropBundle(crop));
    crop->setEnabled(true);
    crop->setCropInfo({true, 3, {10, 10, 100, 60}});
    // These checks make sure the source has a development, one retouch and a crop; otherwise the
    // checks for what is missing below would pass without proving anything.
    ASSERT_TRUE(mStack->colorBundle());
    ASSERT_TRUE(mStack->retouchGroup() && mStack->retouchGroup()->childCount() == 1);
    ASSERT_EQ(mStack->cropBundle()->cropInfo().rect.width, 100);

    KXCoreStackLayer* made = nullptr;
    // The document has one layer, so index 5 is out of range: the call must fail and leave the
    // output null.
    EXPECT_EQ(mDoc->createLayerWithChromaModificationsApplied(5, nullptr, made), kKXErrBadParam);
    EXPECT_FALSE(made);
    ASSERT_OK(mDoc->createLayerWithChromaModificationsApplied(0, nullptr, made));
    const KXSharedPtrCpp<KXCoreStackLayer> layer = KXAdopt(made);
    ASSERT_TRUE(layer);
    EXPECT_EQ(mDoc->numLayers(), 1) << "not inserted";
    EXPECT_NE(layer->name(), mDoc->layerAtIndex(0)->name());
    EXPECT_FLOAT_EQ(layer->opacity(), 1.0f);
    EXPECT_EQ(layer->blendMode(), kKXBlendModeNormal);
    EXPECT_EQ(layer->origin().x, 0);
    EXPECT_EQ(layer->origin().y, 0);
    auto* ctrlr = dynamic_cast<PCStackCtrlr*>(layer->imageStackCtrlr());
    ASSERT_TRUE(ctrlr && ctrlr->chromaMips());
    EXPECT_EQ(ctrlr->chromaMips()->bounds().width, mStack->chromaMips()->bounds().width);
    EXPECT_EQ(ctrlr->chromaMips()->bounds().height, mStack->chromaMips()->bounds().height);
    EXPECT_TRUE(ctrlr->colorBundle()) << "the development comes along";
    // The group may be missing or empty; either means that no retouching came along.
    EXPECT_FALSE(ctrlr->retouchGroup() && ctrlr->retouchGroup()->childCount() > 0);
    KXCoreStackBundleCrop* newCrop = ctrlr->cropBundle();
    // A missing crop, a disabled one or one of another width passes; only the source's enabled
    // crop, 100 wide, fails.
    EXPECT_FALSE(newCrop && newCrop->enabled() && newCrop->cropInfo().rect.width == 100);
}

// Outpainting with a method this installation lacks makes no layer.
TEST_F(PCBakedLayer, AnOutpaintingThatFailsMakesNoLayer)
{
    // No generation ID is set, so the call goes with the default one.
    KXCoreMLImageOutpaintParams params;
    params.setCanvasOffset({20, 10});
    params.setCanvasSize({300, 200});
    KXCoreMLImageGenerationResult result;
    KXCoreStackLayer* made = nullptr;
    EXPECT_NE(mDoc->createOutpaintedLayer(params, 0, nullptr, made, result), kKXNoError);
    EXPECT_FALSE(made);
}

namespace {

/// With a constant inpainting model installed, as the generation's own tests install it.
class PCOutpaintedLayer : public PCBakedLayer {
protected:
    static void SetUpTestSuite()
    {
        // This method hides the base fixture's, and GoogleTest calls only this one, so the base
        // setup has to be called explicitly.
        PCBakedLayer::SetUpTestSuite();
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        sModels = new QTemporaryDir;
        const std::vector<OnnxWriter::Dim> image {{1}, {3}, {512}, {512}};
        const std::vector<OnnxWriter::Dim> mask {{1}, {1}, {512}, {512}};
        // The model returns 200 for each of its 3 * 512 * 512 = 786432 output values, whatever the
        // image and mask are.
        registerModelArchive(writeModelArchive(
            sModels->path(), "Inpaint", problemManifest("image-inpaint", 1),
            OnnxWriter::constantsOf({{"image", image}, {"mask", mask}},
                                    {{"output", {1, 3, 512, 512}, std::vector<float>(3 * 512 * 512, 200.0f)}})));
    }
    // Deleting null does nothing, so this also works when the setup stopped before creating the
    // folder.
    static void TearDownTestSuite() { delete std::exchange(sModels, nullptr); }

    static inline QTemporaryDir* sModels = nullptr;
};

} // namespace

// An outpainting that succeeds makes a layer of the whole new canvas, with the generation's result, and doesn't
// insert it.
TEST_F(PCOutpaintedLayer, ASuccessfulOutpaintingMakesALayerOfTheCanvas)
{
    KXCoreMLImageOutpaintParams params;
    params.setGenerationID(KXCoreMLImageGenerationID((1u << 8) | 4));
    params.setUseSuperResolution(false);
    params.setCanvasOffset({20, 10});
    // The canvas grows by twice the offset: 2 * 20 = 40 in width and 2 * 10 = 20 in height.
    params.setCanvasSize({float(mDNG.width + 40), float(mDNG.height + 20)});
    KXCoreMLImageGenerationResult result;
    KXCoreStackLayer* made = nullptr;
    // Has to exist before the call, so that a failure can print what was logged during it.
    const LogCapture log;
    ASSERT_OK(mDoc->createOutpaintedLayer(params, 0, nullptr, made, result)) << log.text();
    const KXSharedPtrCpp<KXCoreStackLayer> layer = KXAdopt(made);
    ASSERT_TRUE(layer);
    EXPECT_EQ(result.status(), KXCoreMLImageGenerationResult::kSuccess);
    ASSERT_TRUE(result.pixels());
    EXPECT_EQ(KXImageGetBounds(result.pixels().get()), (_KXRect {0, 0, mDNG.width + 40, mDNG.height + 20}));
    EXPECT_EQ(mDoc->numLayers(), 1) << "not inserted";
    EXPECT_NE(layer->name(), mDoc->layerAtIndex(0)->name());
    auto* ctrlr = dynamic_cast<PCStackCtrlr*>(layer->imageStackCtrlr());
    ASSERT_TRUE(ctrlr && ctrlr->chromaMips());
    EXPECT_EQ(ctrlr->chromaMips()->bounds().width, mDNG.width + 40);
    EXPECT_EQ(ctrlr->chromaMips()->bounds().height, mDNG.height + 20);
}
