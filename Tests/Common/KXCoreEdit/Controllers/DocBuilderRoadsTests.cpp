#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChild.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Effects/KXEffectsBlendMode.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestPictures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <tuple>
#include <vector>

// The roads by which the document builder fills a controller, its displayed stage and its texture budget.

namespace {

/// The builder with its steps in reach.
class OpenBuilder : public KXCoreStackDocBuilder {
public:
    using KXCoreStackDocBuilder::applyLensData;
    using KXCoreStackDocBuilder::beginDisplayProgress;
    using KXCoreStackDocBuilder::beginLayerDisplayProgress;
    using KXCoreStackDocBuilder::configDisplayProgress;
    using KXCoreStackDocBuilder::endLayerDisplayProgress;
    using KXCoreStackDocBuilder::expectedSettingsLayerCountForDoc;
    using KXCoreStackDocBuilder::loadPixelsProgress;
    using KXCoreStackDocBuilder::setConfigDisplayProgress;
};

/// Every position the display is moved to.
int recordPosition(__KXProgress* progress, KXProgressCmdType command, void* context)
{
    if (command == kKXProgressCmdUpdateStage)
        static_cast<std::vector<int64_t>*>(context)->push_back(KXProgressGetStageValue(progress));
    return kKXNoError;
}

class DocBuilderRoads : public RenderTest {
protected:
    static void SetUpTestSuite() { ASSERT_OK(registerPCModel()); }

    /// A JPEG file of the size, opened.
    KXSharedPtrC<__KXDoc> jpeg(const QString& name, _KXRect bounds, int variant = 0)
    {
        const KXImagePtr picture = makeTestPicture(bounds, {.depth = 8, .variant = variant});
        CFDataRef data = nullptr;
        EXPECT_EQ(KXImageFormatSaveImageToData(picture, kKXImageFormatJPEG, &data), kKXNoError);
        const auto bytes = KXSharedPtrC<CFDataRef>::adopt(data);
        writeFile(mFolder.filePath(name),
                  QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), int(CFDataGetLength(data))));
        KXSharedPtrC<__KXDoc> doc;
        const auto options = KXImageFormatOptionsCreate();
        KXImageFormatOptionsSetLoadGPUData(options.get(), true);
        EXPECT_EQ(KXImageFormatCreateDocFromFile(CFURL::fromPath(mFolder.filePath(name)).get(), nullptr, options.get(),
                                                 doc.out()),
                  kKXNoError);
        return doc;
    }

    /// A layered document in memory, named as a layered file: a layer of 40 x 30 at (0, 0) and one of 10 x 8 at
    /// (5, 6) with opacity 128, a multiply blend and the target flag; the layers' rectangles at 100 % are empty.
    KXSharedPtrC<__KXDoc> layered(bool composite, bool marksTarget = true)
    {
        KXDocPtr doc
            = KXDocCreateWithParams({0, 0, 40, 30}, kKXColorSpaceTypeRGB, 8, 4, kKXDensityUnitsPerInch, 72, 72);
        KXDocSetPath(doc.get(), CFURL::fromPath(mFolder.filePath("layers.psd")).get());
        for (const _KXRect bounds : {_KXRect {0, 0, 40, 30}, _KXRect {5, 6, 10, 8}}) {
            const KXImagePtr picture = makeTestPicture({0, 0, bounds.width, bounds.height}, {.depth = 8});
            KXLayerPtr layer = KXLayerCreateWithParams(CFSTR("Layer"), kKXColorSpaceTypeRGB, 8, bounds, false);
            KXLayerSetImage(layer.get(), picture.get());
            KXLayerSetOrigRect100(layer.get(), {});
            if (bounds.x == 5) {
                KXLayerSetOpacity(layer.get(), 128);
                KXLayerSetBlend(layer.get(), kKXBlendModeMultiply);
                layer->target = marksTarget;
            }
            EXPECT_EQ(KXDocAddLayer(doc.get(), layer.get(), -1), kKXNoError);
        }
        if (composite)
            KXDocSetCompositeImage(doc.get(), makeTestPicture({0, 0, 40, 30}, {.depth = 8}).get());
        return KXSharedPtrC<__KXDoc>(std::move(doc));
    }

    /// A one-layer settings archive of an application document with the exposure given.
    KXSharedPtrC<CFDataRef> archiveWithExposure(__KXDoc* doc, float exposure)
    {
        KXCoreStackDocBuilder builder;
        EXPECT_EQ(builder.loadDoc(doc, nullptr, 2, false, false, false, nullptr), kKXNoError);
        PCStackDocCtrlr* made = nullptr;
        EXPECT_EQ(builder.createDocCtrlr(made), kKXNoError);
        const auto docCtrlr = KXAdopt(made);
        auto* stack = docCtrlr->localImageStackCtrlr(0);
        auto* tone = stack ? dynamic_cast<KXCoreStackBundleColorTone*>(stack->colorBundle()) : nullptr;
        EXPECT_TRUE(tone);
        if (tone)
            tone->setExposure(exposure);
        docCtrlr->layerAtIndex(0)->setName("Archived");
        const __CFData* archive = nullptr;
        EXPECT_EQ(docCtrlr->createArchive(nullptr, archive), kKXNoError);
        return KXSharedPtrC<CFDataRef>::adopt(archive);
    }

    static float exposureOf(KXCoreStackDocCtrlr* docCtrlr, int index)
    {
        auto* stack = dynamic_cast<PCStackCtrlr*>(docCtrlr->layerAtIndex(index)->imageStackCtrlr());
        auto* tone = stack ? dynamic_cast<KXCoreStackBundleColorTone*>(stack->colorBundle()) : nullptr;
        return tone ? tone->exposure() : -99.0f;
    }

    QTemporaryDir mFolder;
};

} // namespace

// The stage: loading takes 0 to 100000 and only moves forward; n layers share the rest in integer slices, each half
// for the stack's run and half for the layer's; a run's steps are mapped into its range and never beyond.
TEST_F(DocBuilderRoads, TheDisplayedStageMovesForwardThroughFixedSlices)
{
    OpenBuilder builder;
    auto display = KXProgressCreate();
    KXProgressSetTitle(display.get(), "Photo");
    std::vector<int64_t> positions;
    KXProgressAddCB(display.get(), &recordPosition, &positions);
    builder.setDisplayProgress(display.get());
    builder.beginDisplayProgress();
    EXPECT_EQ(KXProgressGetStageCount(display.get()), 300000);
    EXPECT_EQ(KXProgressGetTitle(display.get()), "Photo");

    auto loader = KXProgressCreate();
    KXProgressSetStageCount(loader.get(), 7);
    for (const int value : {1, 2, 3, 4, 2, 5, 6, 7}) {
        KXProgressSetStageValue(loader.get(), value);
        EXPECT_EQ(builder.loadPixelsProgress(loader.get(), kKXProgressCmdUpdateStage), kKXNoError);
    }
    EXPECT_EQ(positions, (std::vector<int64_t> {14285, 28571, 42857, 57142, 71428, 85714, 100000}))
        << "a value that goes back moves nothing";

    // A layers stage of several steps names the step in the title; one of a single step keeps the plain title.
    KXProgressSetStageName(loader.get(), "Layers");
    KXProgressSetStageCount(loader.get(), 3);
    KXProgressSetStageValue(loader.get(), 1);
    builder.loadPixelsProgress(loader.get(), kKXProgressCmdUpdateStage);
    EXPECT_EQ(KXProgressGetTitle(display.get()), "Photo (2 of 3)");
    KXProgressSetStageCount(loader.get(), 1);
    builder.loadPixelsProgress(loader.get(), kKXProgressCmdBeginStage);
    EXPECT_EQ(KXProgressGetTitle(display.get()), "Photo");

    for (const auto& [index, start, end] :
         {std::tuple {0, 100000, 166666}, std::tuple {1, 166666, 233333}, std::tuple {2, 233333, 300000}}) {
        positions.clear();
        builder.beginLayerDisplayProgress(index, 3);
        builder.endLayerDisplayProgress(true);
        EXPECT_EQ(positions, (std::vector<int64_t> {start, end})) << index;
    }
    EXPECT_EQ(KXProgressGetTitle(display.get()), "Photo (3 of 3)");

    // One layer: the stack's run from 100000 to 200000; a run that reports step 3 of 2 stops at its end.
    builder.beginLayerDisplayProgress(0, 1);
    KXCoreStackConfig run;
    builder.setConfigDisplayProgress(run, 100000, 200000);
    ASSERT_TRUE(run.displayProgress());
    positions.clear();
    auto steps = KXProgressCreate();
    KXProgressSetStageCount(steps.get(), 2);
    for (const int value : {1, 3}) {
        KXProgressSetStageValue(steps.get(), value);
        builder.configDisplayProgress(steps.get(), kKXProgressCmdUpdateStage);
    }
    EXPECT_EQ(positions, (std::vector<int64_t> {150000, 200000}));

    // Cancelling what the user sees cancels the build's own progress, and the next report answers 1007.
    KXProgressSetCancel(display.get());
    EXPECT_TRUE(KXProgressGetCancel(builder.cancelProgress()));
    EXPECT_EQ(builder.loadPixelsProgress(loader.get(), kKXProgressCmdUpdateStage), kKXErrCancelled);
    KXProgressRemoveCB(display.get(), &recordPosition, &positions);
}

// Without a display progress no step shows anything, and a run gets no display.
TEST_F(DocBuilderRoads, WithoutADisplayNothingIsShown)
{
    OpenBuilder builder;
    builder.beginDisplayProgress();
    builder.beginLayerDisplayProgress(0, 2);
    KXCoreStackConfig run;
    builder.setConfigDisplayProgress(run, 100000, 200000);
    EXPECT_FALSE(run.displayProgress());
    EXPECT_EQ(builder.loadPixelsProgress(builder.cancelProgress(), kKXProgressCmdUpdateStage), kKXNoError);
}

// The layer count a settings archive must have: one for a photo or a layered document built from its composite,
// the document's layers otherwise, any for the plug-in conduit.
TEST_F(DocBuilderRoads, TheSettingsMustHaveTheLayersOfTheRoadTheDocumentTakes)
{
    const auto settings = KXSharedPtrC<CFDataRef>::adopt(CFDataCreate(nullptr, nullptr, 0));
    OpenBuilder none;
    EXPECT_EQ(none.expectedSettingsLayerCountForDoc(settings.get()), 1);

    const auto photo = jpeg("photo.jpg", {0, 0, 32, 24});
    OpenBuilder plain;
    ASSERT_EQ(plain.loadDoc(photo.get(), nullptr, 1, false, false, false, nullptr), kKXNoError);
    EXPECT_EQ(plain.expectedSettingsLayerCountForDoc(settings.get()), 1);
    plain.setConduitHost(kKXProductConduitHostPhotoshop);
    EXPECT_EQ(plain.expectedSettingsLayerCountForDoc(settings.get()), -1);

    for (const bool composite : {false, true}) {
        const auto doc = layered(composite);
        OpenBuilder builder;
        ASSERT_EQ(builder.loadDoc(doc.get(), nullptr, 1, false, false, false, nullptr), kKXNoError);
        EXPECT_EQ(builder.expectedSettingsLayerCountForDoc(nullptr), 2) << composite;
        EXPECT_EQ(builder.expectedSettingsLayerCountForDoc(settings.get()), composite ? 1 : 2);
    }
}

// Each document layer becomes a layer: name, visibility, origin, blend mode and opacity (128 of 255), the target,
// and a rectangle at 100 % taken from the image's size at (0, 0) when the document gives none. Through the plug-in
// conduit only the target layer stays editable.
TEST_F(DocBuilderRoads, ALayeredDocumentGivesOneLayerPerDocumentLayer)
{
    for (const bool conduit : {false, true}) {
        SCOPED_TRACE(conduit);
        const auto doc = layered(false);
        KXCoreStackDocBuilder builder;
        ASSERT_EQ(builder.loadDoc(doc.get(), nullptr, 1, false, false, false, nullptr), kKXNoError);
        if (conduit)
            builder.setConduitHost(kKXProductConduitHostPhotoshop);
        KXSharedPtrCpp<PCStackDocCtrlr> docCtrlr;
        ASSERT_EQ(builder.createDocCtrlr(docCtrlr.outRef()), kKXNoError);
        ASSERT_EQ(docCtrlr->numLayers(), 2);
        // The document's top layer is the controller's first.
        KXCoreStackLayer* patch = docCtrlr->layerAtIndex(0);
        EXPECT_EQ(patch->origin(), (_KXPointF {5, 6}));
        EXPECT_FLOAT_EQ(patch->opacity(), 128.0f / 255.0f);
        EXPECT_EQ(patch->blendMode(), kKXBlendModeMultiply);
        EXPECT_EQ(patch->name(), "Layer");
        EXPECT_EQ(patch->imageStackCtrlr()->origImageRectAt100(), (_KXRectF {0, 0, 10, 8}));
        EXPECT_EQ(patch->imageStackCtrlr()->originalLayerIndex(), 1);
        EXPECT_EQ(docCtrlr->targetLayer(), patch);
        EXPECT_FLOAT_EQ(docCtrlr->layerAtIndex(1)->opacity(), 1.0f);
        EXPECT_EQ(docCtrlr->canvasRect100(), (_KXRectF {0, 0, 40, 30}));
        EXPECT_EQ(docCtrlr->layerAtIndex(1)->allowEdit(), !conduit);
        EXPECT_TRUE(patch->allowEdit());
        EXPECT_FALSE(patch->baseLayer()) << "two layers have no base layer";
    }
}

TEST_F(DocBuilderRoads, ALayeredDocumentThatMarksNoTargetIsBuiltWithoutOne)
{
    // The target is the document's to mark: the builder chooses none, and leaves the choice to the host.
    const auto doc = layered(false, false);
    KXCoreStackDocBuilder builder;
    ASSERT_EQ(builder.loadDoc(doc.get(), nullptr, 1, false, false, false, nullptr), kKXNoError);
    KXSharedPtrCpp<PCStackDocCtrlr> docCtrlr;
    ASSERT_EQ(builder.createDocCtrlr(docCtrlr.outRef()), kKXNoError);
    ASSERT_EQ(docCtrlr->numLayers(), 2);
    EXPECT_EQ(docCtrlr->targetLayerIndex(), -1);
    EXPECT_EQ(docCtrlr->targetLayer(), nullptr);
}

// Reopened with the settings saved from it, each layer of a layered document whose layers carry edits of their own
// gets back its own edit: the settings of the top layer stay with the top layer's pixels and those of the bottom layer
// with the bottom's.
TEST_F(DocBuilderRoads, ALayeredDocumentsSettingsReturnToTheLayersTheyWereMadeFor)
{
    const auto doc = layered(false);
    doc.get()->smartPhoto = true;
    const __CFData* archive = nullptr;
    {
        KXCoreStackDocBuilder builder;
        ASSERT_EQ(builder.loadDoc(doc.get(), nullptr, 1, false, false, false, nullptr), kKXNoError);
        KXSharedPtrCpp<PCStackDocCtrlr> first;
        ASSERT_EQ(builder.createDocCtrlr(first.outRef()), kKXNoError);
        ASSERT_EQ(first->numLayers(), 2);
        for (const auto& [index, name, exposure] : {std::tuple {0, "Patch", 0.5f}, std::tuple {1, "Ground", -0.25f}}) {
            auto* stack = dynamic_cast<PCStackCtrlr*>(first->layerAtIndex(index)->imageStackCtrlr());
            auto* tone = stack ? dynamic_cast<KXCoreStackBundleColorTone*>(stack->colorBundle()) : nullptr;
            ASSERT_TRUE(tone);
            tone->setExposure(exposure);
            first->layerAtIndex(index)->setName(name);
        }
        ASSERT_EQ(first->createArchive(nullptr, archive), kKXNoError);
    }
    const auto settings = KXSharedPtrC<CFDataRef>::adopt(archive);

    KXCoreStackDocBuilder builder;
    ASSERT_EQ(builder.loadDoc(doc.get(), settings.get(), 1, false, false, false, nullptr), kKXNoError);
    KXSharedPtrCpp<PCStackDocCtrlr> reopened;
    ASSERT_EQ(builder.createDocCtrlr(reopened.outRef()), kKXNoError);
    ASSERT_EQ(reopened->numLayers(), 2);
    KXCoreStackLayer* top = reopened->layerAtIndex(0);
    EXPECT_EQ(top->name(), "Patch");
    EXPECT_FLOAT_EQ(exposureOf(reopened.get(), 0), 0.5f);
    EXPECT_EQ(top->imageStackCtrlr()->origImageRectAt100(), (_KXRectF {0, 0, 10, 8}));
    EXPECT_EQ(top->imageStackCtrlr()->originalLayerIndex(), 1);
    KXCoreStackLayer* bottom = reopened->layerAtIndex(1);
    EXPECT_EQ(bottom->name(), "Ground");
    EXPECT_FLOAT_EQ(exposureOf(reopened.get(), 1), -0.25f);
    EXPECT_EQ(bottom->imageStackCtrlr()->origImageRectAt100(), (_KXRectF {0, 0, 40, 30}));
    EXPECT_EQ(bottom->imageStackCtrlr()->originalLayerIndex(), 0);
}

// A layered document with a one-layer archive and a composite becomes one layer of the composite, its document
// layers removed first; without pixels the stack gets its rectangle and groups only.
TEST_F(DocBuilderRoads, ALayeredDocumentWithOneLayerOfSettingsIsBuiltFromItsComposite)
{
    const auto doc = layered(true);
    const auto photo = jpeg("photo.jpg", {0, 0, 40, 30});
    const auto settings = archiveWithExposure(photo.get(), 0.5f);
    KXCoreStackDocBuilder builder;
    ASSERT_EQ(builder.loadDoc(doc.get(), settings.get(), 1, false, false, true, nullptr), kKXNoError);
    PCStackDocCtrlr* made = nullptr;
    ASSERT_EQ(builder.createDocCtrlr(made), kKXNoError);
    const auto docCtrlr = KXAdopt(made);
    ASSERT_EQ(docCtrlr->numLayers(), 1);
    EXPECT_EQ(KXDocGetLayerCount(doc.get()), 0) << "removeLayers";
    EXPECT_EQ(docCtrlr->layerAtIndex(0)->imageStackCtrlr()->originalLayerIndex(), -2);
    EXPECT_FLOAT_EQ(exposureOf(docCtrlr.get(), 0), 0.5f);
    EXPECT_TRUE(docCtrlr->layerAtIndex(0)->imageStackCtrlr()->hasPixels());
}

// A photo: an archive of two layers doesn't fit and is dropped (and the reset it calls for is done by the single
// layer's build); the one layer is named after the file, is the target and the base layer, and gives the canvas.
// Merging puts the archive's settings into the target layer of the photo built without them; a backup file's
// pixels replace the photo's.
TEST_F(DocBuilderRoads, APhotosSettingsAreCheckedMergedAndItsBackupPixelsUsed)
{
    const auto photo = jpeg("photo.jpg", {0, 0, 32, 24});
    const auto settings = archiveWithExposure(photo.get(), 0.75f);
    {
        KXCoreStackDocBuilder builder;
        ASSERT_EQ(builder.loadDoc(photo.get(), settings.get(), 1, false, false, false, nullptr), kKXNoError);
        builder.setMergePhotoSettings(true);
        PCStackDocCtrlr* made = nullptr;
        ASSERT_EQ(builder.createDocCtrlr(made), kKXNoError);
        const auto docCtrlr = KXAdopt(made);
        ASSERT_EQ(docCtrlr->numLayers(), 1);
        EXPECT_FLOAT_EQ(exposureOf(docCtrlr.get(), 0), 0.75f) << "merged";
        EXPECT_EQ(docCtrlr->layerAtIndex(0)->name(), "photo.jpg") << "the layer is the photo's, not the archive's";
        EXPECT_TRUE(docCtrlr->layerAtIndex(0)->baseLayer());
        EXPECT_EQ(docCtrlr->targetLayerIndex(), 0);
        EXPECT_EQ(docCtrlr->canvasRect100(), (_KXRectF {0, 0, 32, 24}));
    }
    {
        PCStackDocCtrlr* raw = nullptr;
        KXCoreStackDocBuilder first;
        ASSERT_EQ(first.loadDoc(photo.get(), settings.get(), 1, false, false, false, nullptr), kKXNoError);
        ASSERT_EQ(first.createDocCtrlr(raw), kKXNoError);
        const auto two = KXAdopt(raw);
        ASSERT_EQ(two->addLayer("Second", nullptr), kKXNoError);
        const __CFData* archive = nullptr;
        ASSERT_EQ(two->createArchive(nullptr, archive), kKXNoError);
        const auto twoLayers = KXSharedPtrC<CFDataRef>::adopt(archive);

        KXCoreStackDocBuilder builder;
        ASSERT_EQ(builder.loadDoc(photo.get(), twoLayers.get(), 1, false, false, false, nullptr), kKXNoError);
        PCStackDocCtrlr* made = nullptr;
        ASSERT_EQ(builder.createDocCtrlr(made), kKXNoError);
        const auto docCtrlr = KXAdopt(made);
        ASSERT_EQ(docCtrlr->numLayers(), 1);
        EXPECT_EQ(docCtrlr->layerAtIndex(0)->name(), "photo.jpg");
        EXPECT_FLOAT_EQ(exposureOf(docCtrlr.get(), 0), 0.0f) << "the archive was dropped";
        EXPECT_FALSE(builder.needsReset()) << "the single layer's build did the reset";
        EXPECT_EQ(builder.photoSettings(), nullptr);
    }
    {
        jpeg("backup.jpg", {0, 0, 20, 10}, 1);
        KXCoreStackDocBuilder builder;
        ASSERT_EQ(builder.loadDoc(photo.get(), nullptr, 1, false, false, false, nullptr), kKXNoError);
        builder.setBackupPath(KXQtPath(mFolder.filePath("missing.jpg")));
        KXSharedPtrCpp<PCStackDocCtrlr> docCtrlr;
        ASSERT_EQ(builder.createDocCtrlr(docCtrlr.outRef()), kKXNoError);
        EXPECT_EQ(docCtrlr->canvasRect100(), (_KXRectF {0, 0, 32, 24})) << "no backup file, no change";
        builder.setBackupPath(KXQtPath(mFolder.filePath("backup.jpg")));
        ASSERT_EQ(builder.createDocCtrlr(docCtrlr.outRef()), kKXNoError);
        EXPECT_EQ(docCtrlr->layerAtIndex(0)->imageStackCtrlr()->origImageRectAt100(), (_KXRectF {0, 0, 20, 10}));
    }
}

// The budget is projected along the road the build takes: a layer without pixels counts its rectangle at its
// depth with four planes, 6000 x 4000 x 8 bytes at 16 bits; without pixels to load nothing is projected.
TEST_F(DocBuilderRoads, TheTextureProjectionFollowsTheLayersRoad)
{
    KXDocPtr doc = KXDocCreateWithParams({0, 0, 6000, 4000}, kKXColorSpaceTypeRGB, 16, 3, kKXDensityUnitsNone, 72, 72);
    KXLayerPtr layer = KXLayerCreateWithParams(CFSTR(""), kKXColorSpaceTypeRGB, 16, {0, 0, 6000, 4000}, false);
    ASSERT_EQ(KXDocAddLayer(doc.get(), layer.get(), -1), kKXNoError);
    KXCoreStackDocBuilder builder;
    ASSERT_EQ(builder.loadDoc(doc.get(), nullptr, 1, true, false, false, nullptr), kKXNoError);
    EXPECT_EQ(builder.projectedDocBasePixelTextureBytes(nullptr), 192000000u);
    EXPECT_EQ(builder.projectedLayerBasePixelTextureBytes(doc.get(), 0), 192000000u);
    EXPECT_EQ(builder.projectedLayerBasePixelTextureBytes(doc.get(), 1), 0u);
    builder.setLoadPixels(false);
    EXPECT_EQ(builder.projectedDocBasePixelTextureBytes(nullptr), 0u);
}

// A photo's lens comes from its metadata when it names a lens make; a merged panorama gets none, but like any photo
// the burned-in state and the default; a photo whose corrections are in its pixels starts with them off.
TEST_F(DocBuilderRoads, TheLensOfThePhotoIsSetUpUnlessItIsAMergedPanorama)
{
    const auto doc = jpeg("lens.jpg", {0, 0, 32, 24});
    __KXMetaData* metadata = KXDocGetMetaData(doc.get());
    ASSERT_TRUE(metadata);
    ASSERT_EQ(KXMetaDataSetLensMake(metadata, CFSTR("Sigma")), kKXNoError);
    ASSERT_EQ(KXMetaDataSetLensModel(metadata, CFSTR("24mm F1.4")), kKXNoError);
    const auto lensMakerOf = [](PCStackCtrlr& stack) {
        auto* lens = dynamic_cast<KXCoreStackBundleChildLensCorrection*>(stack.lensCorrectionBundle());
        return lens ? lens->lensMaker() : QString("no bundle");
    };
    const auto freshStack = [] {
        auto stack = KXMakeShared<PCStackCtrlr>();
        KXCoreStackGroup* group = nullptr;
        EXPECT_EQ(stack->makeDevelopGroup(group), kKXNoError);
        return stack;
    };
    for (const bool panorama : {false, true}) {
        SCOPED_TRACE(panorama);
        if (panorama)
            ASSERT_EQ(KXMetaDataSetText(metadata, kKXMetaDataIsMergedPanorama, CFSTR("tRuE")), kKXNoError);
        OpenBuilder builder;
        ASSERT_EQ(builder.loadDoc(doc.get(), nullptr, 1, false, true, false, nullptr), kKXNoError);
        const auto stack = freshStack();
        ASSERT_EQ(lensMakerOf(*stack), "");
        ASSERT_EQ(builder.applyLensData(stack.get()), kKXNoError);
        EXPECT_EQ(lensMakerOf(*stack), panorama ? "" : "Sigma");
        EXPECT_FALSE(stack->lensCorrectionBurned());
        EXPECT_TRUE(stack->applyLensCorrectionRawDefault());
    }
    doc->lensCorrectionBurned = true;
    OpenBuilder burned;
    ASSERT_EQ(burned.loadDoc(doc.get(), nullptr, 1, false, true, false, nullptr), kKXNoError);
    const auto stack = freshStack();
    ASSERT_EQ(burned.applyLensData(stack.get()), kKXNoError);
    EXPECT_TRUE(stack->lensCorrectionBurned());
    EXPECT_FALSE(stack->applyLensCorrectionRawDefault());
}

// The one-call build: a thread count of 0 still gets a thread, settings are applied, and without a key the
// controller has none; the controller is handed out also when the build fails.
TEST_F(DocBuilderRoads, MakeDocCtrlrAdoptsAndBuildsInOneCall)
{
    const auto photo = jpeg("photo.jpg", {0, 0, 32, 24});
    const auto settings = archiveWithExposure(photo.get(), 0.25f);
    KXCoreStackBuilderParams params;
    EXPECT_EQ(params.maxCPUs, 0);
    EXPECT_TRUE(params.forceLoadLayers && params.applyLensCorrectionByDefault);
    KXCoreStackDocCtrlr* made = nullptr;
    ASSERT_EQ(KXCoreStackDocBuilder::makeDocCtrlr(photo.get(), settings.get(), KXExploreKey(), params, nullptr, made),
              kKXNoError);
    const auto docCtrlr = KXAdopt(made);
    ASSERT_EQ(docCtrlr->numLayers(), 1);
    EXPECT_FALSE(docCtrlr->docKey().isValid());
    EXPECT_FLOAT_EQ(exposureOf(docCtrlr.get(), 0), 0.25f);
    EXPECT_EQ(docCtrlr->layerAtIndex(0)->imageStackCtrlr()->maxCPUs(), 0);

    KXCoreStackDocCtrlr* none = nullptr;
    EXPECT_EQ(
        KXCoreStackDocBuilder::makeDocCtrlr(nullptr, nullptr, KXExploreKey(), 0, false, false, false, nullptr, none),
        kKXErrNoObject);
    const auto owned = KXAdopt(none);
    EXPECT_TRUE(owned) << "the caller owns the controller";
}
