#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChild.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCmdAutoDevelop.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXMutex.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Tests/Common/KXCoreEdit/Controllers/SensorDocSupport.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUndoStack>

#include <thread>

namespace {

/// The images that an application layer stack hands out, on a stack of plain pixels and on a RAW document's.
class PCStackCtrlrImage : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        KXCoreFilterRAWDecodeStage2::initialize(KXProductGetProduct(kKXProductPriskLayers));
        ASSERT_OK(registerPCModel());
    }

    void SetUp() override
    {
        RenderTest::SetUp();
        mPicture = makeTestPicture({0, 0, 64, 48});
        mCtrlr->setChromaPixels(mPicture.get());
        mCtrlr->setOrigRectAt100({0, 0, 64, 48});
    }

    KXSharedPtrCpp<KXCoreImage> image(const QString& type, int expected = kKXNoError)
    {
        KXCoreStackCreateImageParams params(QStringLiteral("test"));
        params.setImageType(type);
        KXSharedPtrCpp<KXCoreImage> made;
        EXPECT_EQ(mCtrlr->createImage(params, made.outRef()), expected) << type.toStdString();
        return made;
    }

    /// The application document of a default DNG, written into the folder as "raw.dng", built as the tests of a RAW
    /// document build it.
    static void buildRawDoc(const QString& folder, KXSharedPtrCpp<KXCoreStackDocCtrlr>& docCtrlr,
                            const SyntheticDNG& dng = {})
    {
        const QString path = folder + QStringLiteral("/raw.dng");
        ASSERT_TRUE(dng.write(path));
        const KXSharedPtrC<__KXDoc> doc = openDocWithSensorData(path);
        ASSERT_TRUE(doc);
        ASSERT_OK(buildPCDocCtrlr(doc.get(), 2, docCtrlr));
    }

    /// The DNG as the host opens a photo: an application document filled in with the saved settings, its pixels read
    /// first where `loadPixels` says so.
    static void openAsTheHostDoes(const QString& path, CFDataRef settings, bool loadPixels,
                                  KXSharedPtrCpp<PCStackDocCtrlr>& docCtrlr)
    {
        const KXSharedPtrC<__KXDoc> doc = openDocWithSensorData(path);
        ASSERT_TRUE(doc);
        KXCoreStackDocBuilder builder;
        ASSERT_OK(builder.loadDoc(doc.get(), settings, 2, false, false, false, nullptr));
        builder.setUseGPU(false);
        if (loadPixels)
            ASSERT_TRUE(builder.loadPixels());
        docCtrlr = KXMakeShared<PCStackDocCtrlr>();
        ASSERT_OK(builder.fillInDocCtrlr(docCtrlr.get()));
    }

    /// The stack of the document's first layer; null where it has none.
    static PCStackCtrlr* firstStack(KXCoreStackDocCtrlr* docCtrlr)
    {
        KXCoreStackLayer* layer = docCtrlr ? docCtrlr->layerAtIndex(0) : nullptr;
        return layer ? dynamic_cast<PCStackCtrlr*>(layer->imageStackCtrlr()) : nullptr;
    }

    static KXCoreStackBundleColorTone* colorToneOf(PCStackCtrlr* stack)
    {
        return stack ? dynamic_cast<KXCoreStackBundleColorTone*>(stack->colorBundle()) : nullptr;
    }

    /// Starts inference with the automatic development's model, registered from `models`.
    static void startAutoDevelop(const QString& models)
    {
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        registerAutoDevelopArchive(models, "AutoDevelop.document.1");
    }

    /// The document's settings archive; the document is let go.
    static KXSharedPtrC<CFDataRef> archiveAndClose(KXSharedPtrCpp<PCStackDocCtrlr>& docCtrlr)
    {
        const __CFData* raw = nullptr;
        EXPECT_OK(docCtrlr->createArchive(nullptr, raw));
        docCtrlr.reset();
        return KXSharedPtrC<CFDataRef>::adopt(raw);
    }

    /// Opens the DNG with the settings again, and finds its automatic development on with the exposure it had.
    static void expectTheAutomaticExposureBack(const QString& path, CFDataRef settings, bool loadPixels,
                                               float automatic)
    {
        KXSharedPtrCpp<PCStackDocCtrlr> reopened;
        ASSERT_NO_FATAL_FAILURE(openAsTheHostDoes(path, settings, loadPixels, reopened));
        ASSERT_TRUE(reopened);
        auto* againTone = colorToneOf(firstStack(reopened.get()));
        ASSERT_TRUE(againTone);
        EXPECT_TRUE(againTone->autoDevelopEnabled());
        EXPECT_FLOAT_EQ(againTone->exposure(), automatic);
    }

    KXImagePtr mPicture;
    const KXSharedPtrCpp<PCStackCtrlr> mCtrlr = KXMakeShared<PCStackCtrlr>();
};

} // namespace

// The request's type picks the image, exactly as written; the named images likewise.
TEST_F(PCStackCtrlrImage, EachImageTypeAndNameGivesItsImage)
{
    const KXSharedPtrCpp<KXCoreImage> top = image({});
    const KXSharedPtrCpp<KXCoreImage> full = image("full_stack");
    ASSERT_TRUE(top && full);
    EXPECT_NE(top->name().find("top_image"), std::string::npos);
    EXPECT_NE(full->name().find("top_image"), std::string::npos);
    // A stack without the RAW engine shows its base pixels as its original.
    const KXSharedPtrCpp<KXCoreImage> original = image("original_image");
    const KXSharedPtrCpp<KXCoreImage> uncropped = image("original_image_uncropped");
    ASSERT_TRUE(original && uncropped);
    EXPECT_EQ(maxDifference(renderImage(original, KXCorePixelJob::kRenderModeCPU).get(), mPicture.get()), 0);
    EXPECT_EQ(maxDifference(renderImage(uncropped, KXCorePixelJob::kRenderModeCPU).get(), mPicture.get()), 0);
    EXPECT_FALSE(image("Original_Image", kKXErrBadData));
    EXPECT_FALSE(image("stack", kKXErrBadData));

    KXCoreStackCreateImageParams params(QStringLiteral("test"));
    for (const char* name : {"original_image", "original_image_with_heal", "chroma_image"}) {
        KXSharedPtrCpp<KXCoreImage> named;
        ASSERT_OK(mCtrlr->createNamedImage(name, params, named.outRef())) << name;
        ASSERT_TRUE(named);
        EXPECT_EQ(maxDifference(renderImage(named, KXCorePixelJob::kRenderModeCPU).get(), mPicture.get()), 0) << name;
    }
    KXSharedPtrCpp<KXCoreImage> none;
    EXPECT_EQ(mCtrlr->createNamedImage("original", params, none.outRef()), kKXErrNotFound);
    EXPECT_FALSE(none);
}

// The original image is built once per render ID and then taken from the cache; another render ID builds its own.
TEST_F(PCStackCtrlrImage, TheOriginalImageIsCachedPerRenderID)
{
    KXCoreStackCreateImageParams params(QStringLiteral("first"));
    params.setDisableColorCorrection(true);
    KXSharedPtrCpp<KXCoreImage> once, twice, other;
    ASSERT_OK(mCtrlr->createNamedImage("original_image", params, once.outRef()));
    ASSERT_OK(mCtrlr->createNamedImage("original_image", params, twice.outRef()));
    EXPECT_EQ(once.get(), twice.get());
    KXCoreStackCreateImageParams second(QStringLiteral("second"));
    second.setDisableColorCorrection(true);
    ASSERT_OK(mCtrlr->createNamedImage("original_image", second, other.outRef()));
    EXPECT_TRUE(other);
}

// Without a target bundle the grayscale mask is white over the whole photo; a down-sampled request comes back at
// the full size.
TEST_F(PCStackCtrlrImage, WithoutATargetTheMaskIsWhiteAndDownSampledImagesAreScaledBack)
{
    const KXSharedPtrCpp<KXCoreImage> mask = image("current_grayscale_mask");
    ASSERT_TRUE(mask);
    const KXImagePtr pixels = renderImage(mask, KXCorePixelJob::kRenderModeCPU);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->bounds(), (_KXRect {0, 0, 64, 48}));
    EXPECT_FLOAT_EQ(KXImageGetPixel(pixels, 0, 0).x, 1.0f);
    EXPECT_FLOAT_EQ(KXImageGetPixel(pixels, 63, 47).x, 1.0f);

    KXCoreStackCreateImageParams params(QStringLiteral("down"));
    params.setDownSampleScale(2.0f);
    params.setDownSample(true);
    KXSharedPtrCpp<KXCoreImage> down;
    ASSERT_OK(mCtrlr->createImage(params, down.outRef()));
    ASSERT_TRUE(down);
    EXPECT_NEAR(down->extent().width, 64, 1);
}

// The CPU copy of the original at 100 % is rendered once and kept until the base pixels change; moving the origin
// moves the half-size maps by half as much.
TEST_F(PCStackCtrlrImage, ThePixelCopyIsKeptUntilTheBasePixelsChange)
{
    KXImagePtr first, second, third;
    ASSERT_OK(mCtrlr->imagePixelsAt100Copy(*first.out()));
    ASSERT_OK(mCtrlr->imagePixelsAt100Copy(*second.out()));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(maxDifference(first.get(), mPicture.get()), 0);

    const KXImagePtr red = makeTestPicture({0, 0, 64, 48}, {.variant = 1});
    ASSERT_OK(mCtrlr->applyPixelsToBaseImage(red.get(), false));
    ASSERT_OK(mCtrlr->imagePixelsAt100Copy(*third.out()));
    ASSERT_TRUE(third);
    EXPECT_NE(third.get(), first.get());
    EXPECT_EQ(maxDifference(third.get(), red.get()), 0);
    EXPECT_EQ(mCtrlr->applyPixelsToBaseImage(nullptr, false), kKXErrBadParam);

    ASSERT_OK(mCtrlr->adjustOrigin({100, 40}));
    EXPECT_EQ(mCtrlr->origImageRectAt100().x, 100);
    EXPECT_EQ(mCtrlr->origImageRectAt100().y, 40);
}

// Pixels put back after retouching a photo without RAW data take the stack's place at once: there are no RAW maps to
// build again from them, and no RAW data to lock.
TEST_F(PCStackCtrlrImage, RetouchedPixelsOfAPhotoWithoutRawDataNeedNoMaps)
{
    ASSERT_FALSE(mCtrlr->rawData());
    const KXImagePtr red = makeTestPicture({0, 0, 64, 48}, {.variant = 1});
    ASSERT_OK(mCtrlr->applyPixelsToBaseImage(red.get(), true));
    KXImagePtr now;
    ASSERT_OK(mCtrlr->imagePixelsAt100Copy(*now.out()));
    ASSERT_TRUE(now);
    EXPECT_EQ(maxDifference(now.get(), red.get()), 0);
}

// A RAW document's original image is the RAW decode of its base pixels with the default development: it ignores the
// user's exposure, and it is built once per render ID.
TEST_F(PCStackCtrlrImage, ARawOriginalIsTheDefaultDevelopment)
{
    QTemporaryDir folder;
    KXSharedPtrCpp<KXCoreStackDocCtrlr> docCtrlr;
    ASSERT_NO_FATAL_FAILURE(buildRawDoc(folder.path(), docCtrlr));
    auto* stack = firstStack(docCtrlr.get());
    ASSERT_TRUE(stack);
    ASSERT_TRUE(stack->rawEngineEnabled());

    KXCoreStackCreateImageParams params(QStringLiteral("raw"));
    params.setDisableColorCorrection(true);
    KXSharedPtrCpp<KXCoreImage> before, cached;
    ASSERT_OK(stack->createNamedImage("original_image", params, before.outRef()));
    ASSERT_OK(stack->createNamedImage("original_image", params, cached.outRef()));
    EXPECT_EQ(before.get(), cached.get());
    const KXImagePtr plain = renderImage(before, KXCorePixelJob::kRenderModeCPU);
    ASSERT_TRUE(plain);

    auto* colorTone = colorToneOf(stack);
    ASSERT_TRUE(colorTone);
    colorTone->setExposure(2.0f);
    KXCoreStackCreateImageParams fresh(QStringLiteral("raw-again"));
    fresh.setDisableColorCorrection(true);
    KXSharedPtrCpp<KXCoreImage> after, edited;
    ASSERT_OK(stack->createNamedImage("original_image_with_heal", fresh, after.outRef()));
    ASSERT_OK(stack->createImage(fresh, edited.outRef()));
    const KXImagePtr again = renderImage(after, KXCorePixelJob::kRenderModeCPU);
    ASSERT_TRUE(again);
    EXPECT_LT(maxDifference(again.get(), plain.get()), 1e-3) << "the original doesn't follow the edit";
}

// A text layer's base pixels are its rendered text: a new layer gets a disabled text bundle once, the text renders
// into the stack, the same text again renders nothing, and new text renders at once when nobody listens.
TEST_F(PCStackCtrlrImage, ATextLayerRendersItsTextIntoItsBasePixels)
{
    const auto text = KXMakeShared<PCStackCtrlr>();
    const auto element = KXMakeShared<KXCoreStackTextElement>(
        "box", "<p style=\"font-family:'DejaVu Sans'; font-size:14pt; color:#ff2000\">Hello</p>",
        QRectF {0.1, 0.2, 0.8, 0.6});
    EXPECT_EQ(text->setLayerTextElement(element.get(), false), kKXErrBadData);
    ASSERT_OK(text->initializeLayerText(element.get()));
    EXPECT_EQ(text->initializeLayerText(element.get()), kKXErrBadData);
    ASSERT_TRUE(text->layerTextBundle());
    EXPECT_FALSE(text->layerTextBundle()->enabled()) << "a new text bundle waits to be enabled";
    EXPECT_TRUE(text->layerTextNewlyCreated());
    EXPECT_TRUE(text->hasLayerText());

    ASSERT_OK(text->configureLayerText({0, 0, 120, 40}, {}, nullptr));
    ASSERT_TRUE(text->base100Image());
    const KXImagePtr first = KXRetainC(text->base100Image());
    int inked = 0;
    for (int y = 0; y < first->height(); ++y)
        for (int x = 0; x < first->width(); ++x)
            inked += KXImageGetPixel(first.get(), x, y).w > 0.2f;
    EXPECT_GT(inked, 20) << "the text is drawn";

    ASSERT_OK(text->setLayerTextElement(element.get(), false));
    EXPECT_EQ(text->base100Image(), first.get()) << "the same text renders nothing";
    const auto other = KXMakeShared<KXCoreStackTextElement>(
        "box", "<p style=\"font-family:'DejaVu Sans'; font-size:20pt; color:#0020ff\">Other words</p>",
        QRectF {0.1, 0.2, 0.8, 0.6});
    ASSERT_OK(text->setLayerTextElement(other.get(), false));
    EXPECT_NE(text->base100Image(), first.get()) << "new text renders at once without listeners";
}

// A fill layer given a new colour shows it as a layer made in that colour does: the fill becomes base pixels as a
// photo's do.
TEST_F(PCStackCtrlrImage, ANewFillColourShowsAsALayerMadeInIt)
{
    const auto doc = KXMakeShared<PCStackDocCtrlr>();
    ASSERT_OK(doc->addLayer("Photo", nullptr));
    doc->localStackCtrlr()->setCanvasRect100({0, 0, 32, 24});
    const auto shown = [&](KXCoreStackLayer* layer) {
        auto* stack = dynamic_cast<PCStackCtrlr*>(layer->imageStackCtrlr());
        KXCoreStackCreateImageParams params(QStringLiteral("test"));
        KXSharedPtrCpp<KXCoreImage> made;
        EXPECT_OK(stack->createImage(params, made.outRef()));
        const KXImagePtr pixels = renderImage(made, KXCorePixelJob::kRenderModeCPU, stack->origImageRectAt100());
        return pixels ? KXImageGetPixel(pixels.get(), 5, 5) : _KXVec4F {-1, -1, -1, -1};
    };
    const QColor blue(40, 90, 200);
    KXCoreStackLayer* raw = nullptr;
    ASSERT_OK(doc->createColorFillLayer("Blue", blue, raw));
    const KXSharedPtrCpp<KXCoreStackLayer> made = KXAdopt(raw);
    ASSERT_OK(doc->createColorFillLayer("Red", QColor(255, 0, 0), raw));
    const KXSharedPtrCpp<KXCoreStackLayer> changed = KXAdopt(raw);
    ASSERT_OK(changed->setFillColor(blue, true));
    const _KXVec4F expected = shown(made.get());
    const _KXVec4F pixel = shown(changed.get());
    EXPECT_NEAR(pixel.x, expected.x, 0.01f);
    EXPECT_NEAR(pixel.y, expected.y, 0.01f);
    EXPECT_NEAR(pixel.z, expected.z, 0.01f);
}

// A new size drops what was made for the old one: the original rectangle follows and the pixel copy is made again.
TEST_F(PCStackCtrlrImage, AResizedStackKeepsNothingOfTheOldSize)
{
    // A configured stack, which has RAW data to resize.
    const auto stack = KXMakeShared<PCStackCtrlr>();
    const auto params = KXMakeShared<KXCoreStackImageParams>();
    params->setBaseImage(mPicture.get());
    params->setEdit(true);
    ASSERT_OK(stack->loadImage(params.get()));
    ASSERT_OK(stack->configure());
    KXImagePtr before, after;
    ASSERT_OK(stack->imagePixelsAt100Copy(*before.out()));
    ASSERT_OK(stack->resize({0, 0, 32, 24}, false, false, nullptr));
    EXPECT_EQ(stack->origImageRectAt100().width, 32);
    EXPECT_EQ(stack->origImageRectAt100().height, 24);
    ASSERT_OK(stack->imagePixelsAt100Copy(*after.out()));
    ASSERT_TRUE(after);
    EXPECT_NE(after.get(), before.get()) << "the copy of the old size is gone";
}

namespace {

/// A retouch bundle whose after tile is another picture over part of the photo; its before tile is the photo's own.
class TileRetouch final : public KXCoreStackBundle, public IKXCoreStackRetouchBundle {
public:
    TileRetouch(KXImagePtr before, KXImagePtr after)
        : mBefore(std::move(before))
        , mAfter(std::move(after))
    {
    }
    __KXImage* retouchTileForReplay(bool after, KXCorePixelPair*, bool) override { return after ? mAfter : mBefore; }

private:
    KXImagePtr mBefore;
    KXImagePtr mAfter;
};

} // namespace

// Switching the retouch group replays its tiles into the photo's pixels, and nothing made from the old pixels is
// handed out after.
TEST_F(PCStackCtrlrImage, SwitchingTheRetouchGroupRenewsWhatWasMadeOfThePixels)
{
    auto group = KXMakeShared<KXCoreStackGroupRetouch>();
    group->setClassID(QLatin1String(PCModel::kGroupRetouch));
    ASSERT_OK(mCtrlr->insertGroupAtIndex(group.get(), -1));
    const KXImagePtr after = makeTestPicture({8, 8, 16, 16}, {.variant = 2});
    KXImagePtr before;
    ASSERT_OK(KXImageCreateSubImageFromImage(mPicture.get(), {8, 8, 16, 16}, before.out()));
    group->insertNodeAtIndex(KXMakeShared<TileRetouch>(before, after).get(), -1);
    KXCoreStackGroup* switched = group.get(); // as the stack switches a group

    KXImagePtr first, second;
    ASSERT_OK(mCtrlr->imagePixelsAt100Copy(*first.out()));
    ASSERT_OK(switched->setEnabledExt(true, nullptr));
    ASSERT_OK(mCtrlr->imagePixelsAt100Copy(*second.out()));
    EXPECT_NEAR(KXImageGetPixel(second.get(), 12, 12).x, KXImageGetPixel(after.get(), 12, 12).x, 0.01f);
    EXPECT_NEAR(KXImageGetPixel(second.get(), 40, 40).x, KXImageGetPixel(mPicture.get(), 40, 40).x, 0.01f);

    ASSERT_OK(switched->setEnabledExt(false, nullptr));
    KXImagePtr third;
    ASSERT_OK(mCtrlr->imagePixelsAt100Copy(*third.out()));
    EXPECT_NEAR(KXImageGetPixel(third.get(), 12, 12).x, KXImageGetPixel(mPicture.get(), 12, 12).x, 0.01f);
}

// A configured stack has let go of its document but not of its RAW data: a resize resizes the RAW object too.
TEST_F(PCStackCtrlrImage, AResizedConfiguredStackResizesItsRawData)
{
    QTemporaryDir folder;
    KXSharedPtrCpp<KXCoreStackDocCtrlr> docCtrlr;
    ASSERT_NO_FATAL_FAILURE(buildRawDoc(folder.path(), docCtrlr));
    PCStackCtrlr* stack = firstStack(docCtrlr.get());
    ASSERT_TRUE(stack && stack->rawData());
    EXPECT_FALSE(stack->doc()) << "configuration lets go of the document";
    IKXRawlixData* data = nullptr;
    ASSERT_OK(KXDocRawDataGetRawlixData(stack->rawData(), &data));
    ASSERT_TRUE(data);
    const _KXRect grown {0, 0, data->width() + 20, data->height() + 10};
    ASSERT_OK(stack->resize(grown, false, false, nullptr));
    EXPECT_EQ(data->width(), grown.width);
    EXPECT_EQ(data->height(), grown.height);
    EXPECT_EQ(stack->origImageRectAt100(), KXRectToKXRectF(grown));
}

// Rebuilding the maps after a heal keeps the photo's RAW data locked throughout, also once configuration has let the
// document go: whenever the work reports progress, another thread finds the RAW data taken.
TEST_F(PCStackCtrlrImage, RebuildingTheMapsOfAConfiguredStackHoldsItsRawData)
{
    QTemporaryDir folder;
    KXSharedPtrCpp<KXCoreStackDocCtrlr> docCtrlr;
    ASSERT_NO_FATAL_FAILURE(buildRawDoc(folder.path(), docCtrlr));
    auto* stack = firstStack(docCtrlr.get());
    ASSERT_TRUE(stack && stack->rawData() && stack->rawEngineEnabled());
    EXPECT_FALSE(stack->doc()) << "configuration lets go of the document";
    IKXRawlixData* data = nullptr;
    ASSERT_OK(KXDocRawDataGetRawlixData(stack->rawData(), &data));
    ASSERT_TRUE(data && data->mutex());

    struct Watch {
        __KXMutex* mutex;
        std::atomic<int> reports {0};
        std::atomic<int> free {0};
    } watch {data->mutex()};
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    KXProgressAddCB(
        progress.get(),
        [](__KXProgress*, KXProgressCmdType, void* context) {
            auto* seen = static_cast<Watch*>(context);
            ++seen->reports;
            std::thread([seen] {
                if (seen->mutex->mutex.try_lock()) {
                    ++seen->free;
                    seen->mutex->mutex.unlock();
                }
            }).join();
            return int(kKXNoError);
        },
        &watch);
    ASSERT_OK(stack->invalidateHeal(progress.get()));
    EXPECT_GT(watch.reports.load(), 0);
    EXPECT_EQ(watch.free.load(), 0) << "of " << watch.reports.load() << " progress reports";
}

// The maps rebuilt after a heal come from the chroma pixels, which already stand upright: a photo taken on its side
// gets upright maps again, not maps turned once more.
TEST_F(PCStackCtrlrImage, MapsRebuiltOnTheCpuFromATurnedPhotoStayUpright)
{
    QTemporaryDir folder;
    KXSharedPtrCpp<KXCoreStackDocCtrlr> docCtrlr;
    SyntheticDNG dng;
    dng.orientation = 6;
    ASSERT_NO_FATAL_FAILURE(buildRawDoc(folder.path(), docCtrlr, dng));
    auto* stack = firstStack(docCtrlr.get());
    ASSERT_TRUE(stack && stack->rawEngineEnabled());
    ASSERT_FALSE(stack->useBasePixelTextures()) << "the maps are rebuilt on the CPU";
    const auto mapBounds = [&] {
        KXCoreStackMips* const maps = stack->mapRefMips();
        return maps && maps->pixelPair() ? maps->pixelPair()->bounds() : _KXRect {};
    };
    const _KXRect before = mapBounds();
    ASSERT_GT(before.height, before.width) << "the maps stand upright";
    ASSERT_OK(stack->invalidateHeal(nullptr));
    EXPECT_EQ(mapBounds(), before);
}

// Undoing an automatic development gives the picture from before it, and redoing it the picture after it.
TEST_F(PCStackCtrlrImage, UndoAndRedoOfAnAutomaticDevelopmentGiveThePicturesBeforeAndAfter)
{
    QTemporaryDir folder;
    KXSharedPtrCpp<KXCoreStackDocCtrlr> docCtrlr;
    ASSERT_NO_FATAL_FAILURE(buildRawDoc(folder.path(), docCtrlr));
    auto* stack = firstStack(docCtrlr.get());
    ASSERT_TRUE(stack);
    auto* colorTone = colorToneOf(stack);
    ASSERT_TRUE(colorTone && stack->autoDevelopBundle());
    const auto picture = [&] {
        KXCoreStackCreateImageParams params(QStringLiteral("undo"));
        KXSharedPtrCpp<KXCoreImage> image;
        EXPECT_OK(docCtrlr->createImage(params, image.outRef()));
        return renderImage(image, KXCorePixelJob::kRenderModeCPU);
    };
    const KXImagePtr before = picture();
    ASSERT_TRUE(before);

    QUndoStack undo;
    auto* command = new PCStackCmdAutoDevelopChange(stack, stack->developGroup(), stack->autoDevelopBundle());
    ASSERT_OK(command->loadBeforeSnapShot(stack));
    // What an automatic development does to the develop settings.
    colorTone->setAutoDevelopEnabled(true);
    colorTone->setExposure(1.2f);
    colorTone->setContrast(0.3f);
    ASSERT_OK(command->loadAfterSnapShot(stack));
    const KXImagePtr after = picture();
    ASSERT_TRUE(after);
    ASSERT_GT(maxDifference(after.get(), before.get()), 0.05f);
    command->setSkipFirstRedo(true);
    undo.push(command);
    EXPECT_EQ(maxDifference(picture().get(), after.get()), 0) << "pushing it changes nothing";

    undo.undo();
    EXPECT_EQ(maxDifference(picture().get(), before.get()), 0);
    EXPECT_FALSE(colorTone->autoDevelopEnabled());
    undo.redo();
    EXPECT_EQ(maxDifference(picture().get(), after.get()), 0);
    EXPECT_TRUE(colorTone->autoDevelopEnabled());
}

// Automatic development of a RAW document computes its values once; the document read back from its settings has
// them again without the model, whose archive is gone by then.
TEST_F(PCStackCtrlrImage, AutomaticDevelopmentValuesComeBackWithoutTheModel)
{
    QTemporaryDir models;
    ASSERT_NO_FATAL_FAILURE(startAutoDevelop(models.path()));
    QTemporaryDir folder;
    const QString path = folder.filePath("raw.dng");
    ASSERT_TRUE(SyntheticDNG().write(path));
    KXSharedPtrCpp<PCStackDocCtrlr> first;
    ASSERT_NO_FATAL_FAILURE(openAsTheHostDoes(path, nullptr, false, first));
    auto* colorTone = colorToneOf(firstStack(first.get()));
    ASSERT_TRUE(colorTone);
    const float manual = colorTone->exposure();
    const LogCapture log;
    colorTone->setAutoDevelopEnabled(true);
    const float automatic = colorTone->exposure();
    ASSERT_NE(automatic, manual) << "the model set the exposure " << log.text();

    const KXSharedPtrC<CFDataRef> settings = archiveAndClose(first);
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QFile::remove(models.filePath("AutoDevelop.document.1.kxmlc")));
    expectTheAutomaticExposureBack(path, settings.get(), false, automatic);
}

// A photo whose automatic development asks for local adjustment layers opens without the models that make them: its
// edit configuration fails and is left out, the development values stay.
TEST_F(PCStackCtrlrImage, AnAutomaticDevelopmentWhoseEditConfigurationFailsStillOpens)
{
    QTemporaryDir models;
    ASSERT_NO_FATAL_FAILURE(startAutoDevelop(models.path()));
    QTemporaryDir folder;
    const QString path = folder.filePath("raw.dng");
    ASSERT_TRUE(SyntheticDNG().write(path));
    KXSharedPtrCpp<PCStackDocCtrlr> first;
    ASSERT_NO_FATAL_FAILURE(openAsTheHostDoes(path, nullptr, true, first));
    auto* stack = firstStack(first.get());
    auto* colorTone = colorToneOf(stack);
    ASSERT_TRUE(colorTone);
    colorTone->setAutoDevelopEnabled(true);
    const float automatic = colorTone->exposure();
    stack->setAutoDevelopLocalAdjustmentsEnabled(true, nullptr);

    const KXSharedPtrC<CFDataRef> settings = archiveAndClose(first);
    ASSERT_TRUE(settings);
    KXCoreMLInferenceService::sharedInstance().archiveManager().clear();
    expectTheAutomaticExposureBack(path, settings.get(), true, automatic);
}

// A white balance picked on a coloured patch makes that patch grey in the developed picture: the pick turns into a
// temperature and tint (the picked colour itself is consumed by that conversion). Clipped or outside points change
// nothing.
TEST_F(PCStackCtrlrImage, APickedWhiteBalanceMakesThePickedPatchGrey)
{
    QTemporaryDir folder;
    // The patches lie where the default DNG that `buildRawDoc` writes has them.
    const SyntheticDNG dng;
    // A negative is balanced before it is inverted, so a pick on it balances its positive as it does a photo.
    std::vector<float> greens;
    for (const RawDecodeMode mode : {kRawDecodeModeNormal, kRawDecodeModeColorNegative}) {
        SCOPED_TRACE(mode);
        KXSharedPtrCpp<KXCoreStackDocCtrlr> docCtrlr;
        ASSERT_NO_FATAL_FAILURE(buildRawDoc(folder.path(), docCtrlr));
        auto* stack = firstStack(docCtrlr.get());
        ASSERT_TRUE(stack && stack->chromaMips());
        auto* colorTone = colorToneOf(stack);
        ASSERT_TRUE(colorTone);
        colorTone->setDecodeMode(mode);

        // Patch 5 is a strong blue-green; its middle in the mips' and in the picture's coordinates.
        const _KXRect patch = dng.patchRect(5);
        const _KXRect mips = stack->chromaMips()->bounds();
        const _KXPointF pick {(patch.x + patch.width / 2.0f) * mips.width / dng.width,
                              (patch.y + patch.height / 2.0f) * mips.height / dng.height};
        float green = 0;
        const auto spread = [&] {
            KXCoreStackCreateImageParams params(QStringLiteral("wb"));
            KXSharedPtrCpp<KXCoreImage> image;
            EXPECT_OK(docCtrlr->createImage(params, image.outRef()));
            const KXImagePtr picture = renderImage(image, KXCorePixelJob::kRenderModeCPU);
            const _KXRect bounds = KXImageGetBounds(picture.get());
            const _KXVec4F pixel
                = KXImageGetPixel(picture.get(), bounds.x + (patch.x + patch.width / 2) * bounds.width / dng.width,
                                  bounds.y + (patch.y + patch.height / 2) * bounds.height / dng.height);
            const float high = std::max({pixel.x, pixel.y, pixel.z});
            const float low = std::min({pixel.x, pixel.y, pixel.z});
            green = pixel.y;
            return high / std::max(low, 1e-4f);
        };
        const float before = spread();
        greens.push_back(green);
        ASSERT_GT(before, 1.2f) << "the patch is coloured";

        ASSERT_OK(stack->setCustomWB({-50, -50}));
        EXPECT_FLOAT_EQ(spread(), before) << "a point outside the photo changes nothing";
        ASSERT_OK(stack->setCustomWB(pick));
        const float after = spread();
        EXPECT_LT(after, 1.06f) << "the picked patch is grey";
    }
    EXPECT_GT(std::abs(greens[0] - greens[1]), 0.1f) << "the negative develops inverted";
}

// The lens facts read from a photo become the lens correction's lens, and its first automatic settings stay.
TEST_F(PCStackCtrlrImage, LensCorrectionDataOfThePhotoNameTheLens)
{
    EXPECT_EQ(mCtrlr->setLensCorrectionData(nullptr), kKXErrNotImplemented);
    void* data = nullptr;
    ASSERT_OK(KXImageFormatCreateLensCorrectionData2(CFSTR("Maker"), CFSTR("Body 1"), CFSTR("Optics"),
                                                     CFSTR("Zoom 24-70"), 4, 35, 35, &data));
    const std::unique_ptr<void, void (*)(void*)> held(data, KXImageFormatReleaseLensCorrectionData);
    EXPECT_EQ(mCtrlr->setLensCorrectionData(data), kKXErrNoObject) << "no develop group";
    ASSERT_OK(mCtrlr->makeGroups(false));
    auto* lens = dynamic_cast<KXCoreStackBundleChildLensCorrection*>(mCtrlr->lensCorrectionBundle());
    ASSERT_TRUE(lens);
    ASSERT_OK(mCtrlr->setLensCorrectionData(data));
    EXPECT_EQ(lens->cameraMake(), "Maker");
    EXPECT_EQ(lens->cameraModel(), "Body 1");
    EXPECT_EQ(lens->lensMaker(), "Optics");
    EXPECT_EQ(lens->lensModel(), "Zoom 24-70");
}
