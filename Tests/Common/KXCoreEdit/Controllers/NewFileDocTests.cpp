/*
 * Tests the document builder where it makes documents from a template, layers from pictures in
 * memory, and the document for the preset processor. The fixture saves a 64 x 48 picture as a JPEG
 * and opens it, so that a document with a real path can serve as template or photo. The builder's
 * create calls hand out plain pointers through their last argument, and the tests adopt these at
 * once so that they are released. The refusals are checked beside the successes, by their error
 * codes.
 */
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QColor>
#include <QTemporaryDir>

namespace {

/// Documents and layers that come from no photo file, after a 64 x 48 photo as the template.
class NewFileDoc : public RenderTest {
protected:
    static void SetUpTestSuite() { ASSERT_OK(registerPCModel()); }

    void SetUp() override
    {
        RenderTest::SetUp();
        const KXImagePtr picture = makeTestPicture({0, 0, 64, 48}, {.depth = 8, .planes = 3});
        CFDataRef data = nullptr;
        ASSERT_OK(KXImageFormatSaveImageToData(picture, kKXImageFormatJPEG, &data));
        // Takes over the reference that the save call created. The data stays valid for the byte
        // access below and is released when SetUp returns.
        const auto bytes = KXSharedPtrC<CFDataRef>::adopt(data);
        const QString path = folder.filePath("template.jpg");
        writeFile(path, QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), int(CFDataGetLength(data))));
        // Opened from a file rather than made in memory, because the builder refuses a template
        // without a path.
        ASSERT_OK(KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, nullptr, templateDoc.out()));
    }

    /// The document's picture at 100 %, rendered on the CPU.
    KXImagePtr render(PCStackDocCtrlr* docCtrlr)
    {
        KXCoreStackCreateImageParams request("new");
        KXSharedPtrCpp<KXCoreImage> image;
        EXPECT_OK(docCtrlr->createImage(request, image));
        // A failed createImage leaves nothing to render. The caller then gets a null picture and
        // has to test for it before reading pixels.
        return image ? renderImage(image, kOnCPU) : KXImagePtr();
    }

    // Declared before templateDoc, so the document is destroyed first and the folder with its file
    // afterwards.
    QTemporaryDir folder;
    KXSharedPtrC<__KXDoc> templateDoc;
};

} // namespace

TEST_F(NewFileDoc, ANewDocumentHasTheTemplatesCanvasAndNoLayersOrOneFirstLayer)
{
    PCStackDocCtrlr* made = nullptr;
    ASSERT_OK(KXCoreStackDocBuilder::createNewFileDocCtrlr(templateDoc.get(), made));
    KXSharedPtrCpp<PCStackDocCtrlr> empty = KXAdopt(made);
    EXPECT_EQ(empty->numLayers(), 0);
    EXPECT_EQ(empty->canvasSize(), (_KXSize {64, 48}));

    __KXColorProfile* profile = nullptr;
    // Still holds the pointer that empty has adopted, so it is cleared before it serves as an
    // output again.
    made = nullptr;
    ASSERT_OK(
        KXCoreStackDocBuilder::createNewFileDocCtrlr(templateDoc.get(), QColor(255, 0, 0), nullptr, profile, made));
    KXSharedPtrCpp<PCStackDocCtrlr> filled = KXAdopt(made);
    ASSERT_EQ(filled->numLayers(), 1);
    EXPECT_EQ(filled->layerAtIndex(0)->name(), "Layer 0");
    const KXImagePtr red = render(filled.get());
    ASSERT_TRUE(red);
    std::vector<_KXVec4F> row(64);
    // Reads the whole of row 24, halfway down the 48 rows, which needs room for 64 entries. The
    // checks then use pixel 32, the middle of the row, well away from the edges.
    KXImageReadRGBARow(red, 24, 0, 64, row.data());
    // The document's pixels are in the working space: sRGB's red in ProPhoto with gamma 2.2.
    _KXVec3F expected {1, 0, 0};
    // Converts expected in place, so the checks below compare with red's coordinates in the
    // document's space and not with {1, 0, 0}.
    ASSERT_OK(KXColorProfileConvertColorKXVec3F(KXColorProfileCreateStandard(kKXColorProfileSRGB).get(),
                                                KXColorProfileCreateStandard(kKXColorProfileProPhoto22).get(), expected,
                                                kKXRenderingIntentRelativeColorimetric));
    EXPECT_NEAR(row[32].x, expected.x, 0.02f);
    EXPECT_NEAR(row[32].y, expected.y, 0.02f);
    EXPECT_NEAR(row[32].z, expected.z, 0.02f);

    made = nullptr;
    // A default-constructed QColor is invalid, which stands for no colour. Qt::transparent, used
    // in the next test, is a valid colour whose alpha is 0.
    ASSERT_OK(KXCoreStackDocBuilder::createNewFileDocCtrlr(templateDoc.get(), QColor(), nullptr, profile, made));
    KXSharedPtrCpp<PCStackDocCtrlr> clear = KXAdopt(made);
    ASSERT_EQ(clear->numLayers(), 1);
    EXPECT_EQ(clear->layerAtIndex(0)->opacity(), 0.0f) << "no colour and no image: a transparent layer";

    PCStackDocCtrlr* none = nullptr;
    // The two refusals differ: a missing template is a bad parameter, while a document that came
    // from no file is reported as not found.
    EXPECT_EQ(KXCoreStackDocBuilder::createNewFileDocCtrlr(nullptr, none), kKXErrBadParam);
    const KXDocPtr pathless = KXDocCreate();
    EXPECT_EQ(KXCoreStackDocBuilder::createNewFileDocCtrlr(pathless.get(), none), kKXErrNotFound);
}

TEST_F(NewFileDoc, AnImageLargerThanTheCanvasIsCentredOnIt)
{
    const KXImagePtr large = makeTestPicture({0, 0, 100, 80}, {.depth = 16, .planes = 3, .variant = 2});
    KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    // A plain pointer that owns nothing; sRGB keeps the profile alive for the whole test.
    __KXColorProfile* profile = sRGB.get();
    PCStackDocCtrlr* made = nullptr;
    ASSERT_OK(KXCoreStackDocBuilder::createNewFileDocCtrlr(templateDoc.get(), QColor(Qt::transparent), large.get(),
                                                           profile, made));
    KXSharedPtrCpp<PCStackDocCtrlr> doc = KXAdopt(made);
    ASSERT_EQ(doc->numLayers(), 1);
    const KXOrientation placed = doc->layerAtIndex(0)->transform();
    // Half the difference in size: (64 - 100) / 2 = -18 and (48 - 80) / 2 = -16. The negative
    // origin lets the image overhang the canvas equally on opposite sides.
    EXPECT_FLOAT_EQ(placed.origin.x, -18.0f);
    EXPECT_FLOAT_EQ(placed.origin.y, -16.0f);
}

TEST_F(NewFileDoc, LayersOfImagesAreDevelopedAndTakeTheThreadCountTheyAreGiven)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 40, 30}, {.depth = 16, .planes = 3});
    KXCoreStackBuilderParams params;
    // Zero has to arrive in both stacks unchanged, and not be replaced by a count of processors.
    params.maxCPUs = 0;
    KXCoreStackLayer* made = nullptr;
    ASSERT_OK(KXCoreStackDocBuilder::createLayer(params, picture.get(), nullptr, nullptr, nullptr, made));
    KXSharedPtrCpp<KXCoreStackLayer> layer = KXAdopt(made);
    auto* stack = dynamic_cast<PCStackCtrlr*>(layer->imageStackCtrlr());
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack->developGroup());
    EXPECT_TRUE(stack->effectsGroup());
    EXPECT_TRUE(stack->linearImageInfo());
    EXPECT_EQ(stack->maxCPUs(), 0);

    const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    made = nullptr;
    ASSERT_OK(KXCoreStackDocBuilder::createPixelLayer(params, "pasted", picture.get(), sRGB.get(), made));
    // Drops the reference to the first layer, so stack must not be used again until it is fetched
    // from the new one.
    layer = KXAdopt(made);
    EXPECT_EQ(layer->name(), "pasted");
    stack = dynamic_cast<PCStackCtrlr*>(layer->imageStackCtrlr());
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack->developGroup());
    EXPECT_FALSE(stack->effectsGroup()) << "a pixel layer has no effects group";
    EXPECT_EQ(stack->maxCPUs(), 0);

    KXCoreStackLayer* none = nullptr;
    // A pixel layer needs a profile and a layer needs a picture; lacking either gives the same
    // error and leaves the output null.
    EXPECT_EQ(KXCoreStackDocBuilder::createPixelLayer(params, "x", picture.get(), nullptr, none), kKXErrNoObject);
    EXPECT_EQ(KXCoreStackDocBuilder::createLayer(params, nullptr, nullptr, nullptr, nullptr, none), kKXErrNoObject);
    EXPECT_EQ(none, nullptr);
}

TEST_F(NewFileDoc, ThePresetProcessorsDocumentIsHandedOutOnlyWhenItIsBuilt)
{
    KXCoreStackDocBuilder builder;
    // Before a document is loaded the builder has no valid depth and colour, yet doesn't count as
    // partially loaded either.
    EXPECT_FALSE(builder.isValidDepthAndColor());
    EXPECT_FALSE(builder.isPartiallyLoaded());
    ASSERT_OK(builder.loadDoc(templateDoc.get(), nullptr, 2, false, false, false, nullptr));
    EXPECT_TRUE(builder.isValidDepthAndColor()) << "an 8-bit RGB photo";
    EXPECT_FALSE(builder.isPartiallyLoaded());
    PCStackDocCtrlr* made = nullptr;
    ASSERT_OK(builder.createDocCtrlrPresetProcessor(made));
    const KXSharedPtrCpp<PCStackDocCtrlr> docCtrlr = KXAdopt(made);
    EXPECT_EQ(docCtrlr->numLayers(), 1);

    KXCoreStackDocBuilder cancelled;
    ASSERT_OK(cancelled.loadDoc(templateDoc.get(), nullptr, 2, false, false, false, nullptr));
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    // Cancelled before the build begins, so the outcome doesn't depend on timing. The document was
    // loaded before the progress was attached, so the error can only come from the build.
    KXProgressSetCancel(progress.get(), true);
    cancelled.setCancelProgress(progress.get());
    made = nullptr;
    EXPECT_EQ(cancelled.createDocCtrlrPresetProcessor(made), kKXErrCancelled);
    EXPECT_EQ(made, nullptr) << "nothing is handed out when the build fails";
}
