/*
 * Real files are written into a temporary folder, opened, run through KXCoreStackDocBuilder's
 * loadDoc and createDocCtrlr, and judged by the document controller that comes out. Archives made
 * from one built document go into a second builder, either as an argument of loadDoc or through
 * loadSettings, to see when settings are kept and when they are dropped. Progress and cancelling
 * travel in the progress object handed to loadDoc, while createDocCtrlr is where a cancelled build
 * reports its end. The suite's registrations have to come first, because archived layers are
 * rebuilt through them.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageCodec.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Common/KXCoreEdit/Controllers/SensorDocSupport.h"
#include "Tests/Common/KXCoreEdit/Controllers/StackCtrlrTestKind.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/SyntheticDNG.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <tuple>

namespace {

class DocBuilder : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_OK(registerPCModel());
        // The manager goes in only when the lookup finds none, so one registered earlier in the
        // same process, by another suite for example, stays in force.
        if (!KXCoreStackCtrlr::bundleInfoWithClassIDStatic(KXCoreStackCtrlrLayer::kGroupLayer,
                                                           KXCoreStackCtrlrLayer::kBundleLayer)) {
            const auto manager = KXAdopt(PCModel::createLayerBundleInfoMgr());
            KXCoreStackCtrlr::registerBundleInfoMgr(KXCoreStackCtrlrLayer::kGroupLayer, manager);
        }
        // Archived layers come back as layers whose image stacks are plain photos (the first registration stays).
        KXCoreStackNode::registerNode("layer", [] {
            // The layer needs its image stack before it leaves the factory: the cases below ask
            // archived layers for imageStackCtrlr() and expect pixels in it.
            auto* layer = new KXCoreStackLayer;
            const auto image = KXMakeShared<StackCtrlrTestKind>();
            layer->setImageStackCtrlr(image);
            return static_cast<KXCoreStackNode*>(layer);
        });
    }

    KXSharedPtrC<__KXDoc> openDoc(const QString& path) { return openDocWithSensorData(path); }

    /// Builds the document of the file.
    int build(__KXDoc* doc, __KXProgress* progress, KXSharedPtrCpp<KXCoreStackDocCtrlr>& docCtrlr)
    {
        // Neither an archive nor settings are given, so the result comes from the file alone.
        // loadDoc is expected to succeed for every caller, the cancelling case included, whereas
        // the status of createDocCtrlr is returned unchecked so that a case can expect a failure.
        KXCoreStackDocBuilder builder;
        EXPECT_EQ(builder.loadDoc(doc, nullptr, 0, false, false, false, progress), kKXNoError);
        EXPECT_EQ(builder.maxCPUs(), 0) << "0 leaves the stacks without a thread limit";
        builder.setMaxCPUs(4);
        PCStackDocCtrlr* made = nullptr;
        const int status = builder.createDocCtrlr(made);
        // The reference that createDocCtrlr hands out is taken over before anyone looks at the
        // status, so a controller handed out together with an error would still be released. If
        // nothing was made, the pointer is still null and docCtrlr ends up empty.
        docCtrlr = KXSharedPtrCpp<KXCoreStackDocCtrlr>::adopt(made);
        return status;
    }

    /// Writes a flat 8-bit photo of 64 × 48 as plain.jpg in the folder.
    void writePlainJpeg()
    {
        const KXImagePtr picture = makeTestPicture({0, 0, 64, 48}, {.depth = 8});
        CFDataRef data = nullptr;
        // A failed ASSERT returns from this helper but not from the case that called it, which is
        // why the callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(KXImageFormatSaveImageToData(picture, kKXImageFormatJPEG, &data), kKXNoError);
        // The encoded data is owned by this function and released at its end. That is early
        // enough, since QByteArray makes its own copy of the bytes when given a pointer and a
        // length.
        const auto bytes = KXSharedPtrC<CFDataRef>::adopt(data);
        writeFile(folder.filePath("plain.jpg"),
                  QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), int(CFDataGetLength(data))));
    }

    // gtest makes a new fixture object for each case, so each starts with an empty folder, and the
    // files go when the object is destroyed.
    QTemporaryDir folder;
};

/// Every value a progress object's stages take, in order; -1 where a stage begins, -2 where it ends.
int recordValue(__KXProgress* progress, KXProgressCmdType command, void* context)
{
    // The context is the vector registered along with the callback. It has to outlive the
    // registration, so the case removes the callback with the same function and context once the
    // build is over.
    auto* values = static_cast<std::vector<int64_t>*>(context);
    // Commands other than these three leave no entry. The marks are negative to keep them apart
    // from the stage values, which onlyRises relies on when it tells them from progress.
    if (command == kKXProgressCmdBeginStage)
        values->push_back(-1);
    if (command == kKXProgressCmdUpdateStage)
        values->push_back(KXProgressGetStageValue(progress));
    if (command == kKXProgressCmdEndStage)
        values->push_back(-2);
    return kKXNoError;
}

/// Within each stage the values never go back (stages may nest: an inner stage's values are its own).
bool onlyRises(const std::vector<int64_t>& values)
{
    // One entry for each open stage, holding the last value seen in it, above a bottom entry for
    // values outside any stage. For -1, 0, 50, -1, 0, 100, -2, 60, -2 the inner stage climbs to
    // 100 on its own entry, is popped, and 60 is then compared with 50, so the result is true.
    // With 40 in place of 60 it would be false. Equal values in a row pass.
    std::vector<int64_t> last {-1};
    for (const int64_t value : values) {
        if (value == -1)
            last.push_back(-1);
        else if (value == -2) {
            // The bottom entry stays even when an end mark has no matching begin, because
            // last.back() on an empty vector is undefined.
            if (last.size() > 1)
                last.pop_back();
        } else if (value < last.back())
            return false;
        else
            last.back() = value;
    }
    // An empty list gets here too and counts as rising.
    return true;
}

} // namespace

TEST_F(DocBuilder, RawTiffAndJpegFilesBecomeConfiguredDocuments)
{
    SyntheticDNG dng;
    // Orientation 6 is a quarter turn in the EXIF numbering, so the built image is as wide as the
    // sensor picture is high. That is why the expected size further down takes dng.height first.
    dng.orientation = 6;
    ASSERT_TRUE(dng.write(folder.filePath("photo.dng")));
    // The two flat formats differ in depth as well, 16 bits for the TIFF and 8 for the JPEG, so
    // both depths pass through the builder.
    for (const auto& [name, format, depth] :
         {std::tuple {"deep.tif", kKXImageFormatTIFF, 16}, std::tuple {"plain.jpg", kKXImageFormatJPEG, 8}}) {
        const KXImagePtr picture = makeTestPicture({0, 0, 64, 48}, {.depth = depth});
        CFDataRef data = nullptr;
        ASSERT_EQ(KXImageFormatSaveImageToData(picture, format, &data), kKXNoError);
        const auto bytes = KXSharedPtrC<CFDataRef>::adopt(data);
        writeFile(folder.filePath(name),
                  QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), int(CFDataGetLength(data))));
    }

    for (const auto& [file, size] : {std::pair {QString("photo.dng"), _KXSizeF {float(dng.height), float(dng.width)}},
                                     {QString("deep.tif"), _KXSizeF {64, 48}},
                                     {QString("plain.jpg"), _KXSizeF {64, 48}}}) {
        SCOPED_TRACE(file.toStdString());
        const auto doc = openDoc(folder.filePath(file));
        ASSERT_NE(doc, nullptr);
        auto progress = KXProgressCreate();
        std::vector<int64_t> values;
        KXProgressAddCB(progress, &recordValue, &values);
        KXSharedPtrCpp<KXCoreStackDocCtrlr> docCtrlr;
        ASSERT_EQ(build(doc, progress, docCtrlr), kKXNoError);
        // Removed before the values are read and before the vector goes out of scope at the end of
        // this turn of the loop.
        KXProgressRemoveCB(progress, &recordValue, &values);
        ASSERT_EQ(docCtrlr->numLayers(), 1);
        KXCoreStackCtrlr* image = docCtrlr->layerAtIndex(0)->imageStackCtrlr();
        EXPECT_TRUE(image->hasPixels());
        EXPECT_EQ(image->origImageRectAt100().size(), size);
        EXPECT_EQ(docCtrlr->targetLayerIndex(), 0);
        EXPECT_TRUE(onlyRises(values)) << "progress only rises";
        // onlyRises accepts an empty list, so this check is what shows that the build reported any
        // progress.
        EXPECT_FALSE(values.empty());
    }
}

TEST_F(DocBuilder, ALayeredPSDBecomesALayeredDocument)
{
    const KXImagePtr composite = makeTestPicture({0, 0, 64, 48}, {.depth = 8});
    // Layers are listed from the bottom: index 0 is the background, index 1 the patch above it.
    // KXDocGetLayerAtIndex counts the same way, while the document controller counts from the top.
    std::vector<KXDecodedLayer> layers(2);
    layers[0].name = "Background";
    layers[0].bounds = {0, 0, 64, 48};
    ASSERT_EQ(KXImageCreateConverted(composite, 8, 4, layers[0].image.out()), kKXNoError);
    layers[1].name = "Patch";
    // The patch is 20 wide and 16 high with its corner at 10, 8. The position has to come back as
    // the layer's origin and the size as the extent of its image stack.
    layers[1].bounds = {10, 8, 20, 16};
    const KXImagePtr patch = makeTestPicture({0, 0, 20, 16}, {.depth = 8});
    ASSERT_EQ(KXImageCreateConverted(patch, 8, 4, layers[1].image.out()), kKXNoError);
    QByteArray file;
    ASSERT_EQ(KXEncodePSD(composite, layers, file), kKXNoError);
    writeFile(folder.filePath("layers.psd"), file);
    // Starts as false so that the check below can pass only if the call sets it.
    bool smart = false;
    EXPECT_EQ(KXImageFormatIsSmartPhotoPSD(CFURL::fromPath(folder.filePath("layers.psd")).get(), &smart), kKXNoError);
    EXPECT_TRUE(smart);

    const auto doc = openDoc(folder.filePath("layers.psd"));
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(KXDocGetLayerCount(doc.get()), 2);
    EXPECT_EQ(KXLayerGetBounds(KXDocGetLayerAtIndex(doc.get(), 1)), (_KXRect {10, 8, 20, 16}));
    KXSharedPtrCpp<KXCoreStackDocCtrlr> docCtrlr;
    ASSERT_EQ(build(doc, nullptr, docCtrlr), kKXNoError);
    ASSERT_EQ(docCtrlr->numLayers(), 2);
    // The file's top layer is the controller's first.
    EXPECT_EQ(docCtrlr->layerAtIndex(0)->name(), "Patch");
    EXPECT_EQ(docCtrlr->layerAtIndex(1)->name(), "Background");
    EXPECT_EQ(docCtrlr->layerAtIndex(0)->origin(), (_KXPointF {10, 8}));
    KXCoreStackCtrlr* image = docCtrlr->layerAtIndex(0)->imageStackCtrlr();
    EXPECT_TRUE(image->hasPixels());
    EXPECT_EQ(image->origImageRectAt100().size(), (_KXSizeF {20, 16}));

    // Saved into a document again, the layers keep their order from the bottom and their places on the canvas.
    const KXDocPtr saved
        = KXDocCreateWithParams({0, 0, 64, 48}, kKXColorSpaceTypeRGB, 16, 4, kKXDensityUnitsPerInch, 72, 72);
    // The order flips once more on the way out: Background, index 1 in the controller, becomes
    // index 0 in the document. Patch's origin of 10, 8 and its 20 × 16 pixels together give its
    // bounds again.
    ASSERT_EQ(docCtrlr->docModel()->saveToDoc(false, saved.get()), kKXNoError);
    ASSERT_EQ(KXDocGetLayerCount(saved.get()), 2);
    EXPECT_EQ(CFStringToQString(KXDocGetLayerAtIndex(saved.get(), 0)->name), "Background");
    EXPECT_EQ(CFStringToQString(KXDocGetLayerAtIndex(saved.get(), 1)->name), "Patch");
    EXPECT_EQ(KXLayerGetBounds(KXDocGetLayerAtIndex(saved.get(), 1)), (_KXRect {10, 8, 20, 16}));
}

TEST_F(DocBuilder, SettingsComeFromASettingsServiceRecord)
{
    ASSERT_NO_FATAL_FAILURE(writePlainJpeg());
    const auto doc = openDoc(folder.filePath("plain.jpg"));
    ASSERT_NE(doc, nullptr);
    // The application's documents archive application stacks.
    KXSharedPtrCpp<KXCoreStackDocCtrlr> first;
    ASSERT_EQ(build(doc, nullptr, first), kKXNoError);
    first->docStackCtrlr()->setCanvasChanged(true);
    // The name is the telltale for the rest of the case: a layer called Edited can have got that
    // name only from this archive, not from the JPEG.
    first->layerAtIndex(0)->setName("Edited");
    const __CFData* archive = nullptr;
    ASSERT_EQ(first->createArchive(nullptr, archive), kKXNoError);
    // Keeps the archive alive until the end of the case, past the record that is given it and the
    // builder that reads it.
    const auto held = KXSharedPtrC<CFDataRef>::adopt(archive);

    auto record = KXMakeShared<KXNDPresetWrapper>();
    record->setData(held.get(), false);
    record->setUsage(kKXNDUsagePhotoSettings);
    KXCoreStackDocBuilder builder;
    // loadDoc gets no archive here, so whatever settings show up in the result must have come
    // through loadSettings.
    ASSERT_EQ(builder.loadDoc(doc, nullptr, 2, false, false, false, nullptr), kKXNoError);
    EXPECT_EQ(builder.loadSettings(nullptr), kKXNoError) << "no record changes nothing";
    EXPECT_EQ(builder.photoSettings(), nullptr);
    ASSERT_EQ(builder.loadSettings(record), kKXNoError);
    KXSharedPtrCpp<PCStackDocCtrlr> second;
    ASSERT_EQ(builder.createDocCtrlr(second.outRef()), kKXNoError);
    EXPECT_TRUE(second->docStackCtrlr()->canvasChanged());
    ASSERT_EQ(second->numLayers(), 1);
    EXPECT_EQ(second->layerAtIndex(0)->name(), "Edited");
    EXPECT_TRUE(second->layerAtIndex(0)->imageStackCtrlr()->hasPixels()) << "the archived layer gets the pixels";

    // An archive of two layers doesn't fit a flat photo: it is dropped and the photo builds as if it had none.
    auto* application = dynamic_cast<PCStackDocCtrlr*>(first.get());
    // Needed because the builder's product is held by its base type here, and addLayer is called
    // through PCStackDocCtrlr.
    ASSERT_TRUE(application);
    ASSERT_EQ(application->addLayer("Second", nullptr), kKXNoError);
    // The pointer is used a second time. The first archive isn't lost by this, since held already
    // owns it.
    ASSERT_EQ(first->createArchive(nullptr, archive), kKXNoError);
    const auto twoLayers = KXSharedPtrC<CFDataRef>::adopt(archive);
    KXCoreStackDocBuilder other;
    // This archive goes straight into loadDoc instead of through a settings record. Dropping it
    // must not make loadDoc or createDocCtrlr report an error.
    ASSERT_EQ(other.loadDoc(doc, twoLayers.get(), 2, false, false, false, nullptr), kKXNoError);
    KXSharedPtrCpp<PCStackDocCtrlr> third;
    ASSERT_EQ(other.createDocCtrlr(third.outRef()), kKXNoError);
    ASSERT_EQ(third->numLayers(), 1);
    // The archive is dropped whole: its first layer would have matched the photo, but its name
    // isn't taken over either.
    EXPECT_NE(third->layerAtIndex(0)->name(), "Edited");
}

// A photo whose saved settings hold a retouch that can't be configured here (one saved before its stroke was painted,
// one whose model isn't installed) still opens, with its settings: the retouch is left unconfigured, where ending the
// build on it would leave the photo unopenable.
TEST_F(DocBuilder, APhotoWhoseRetouchCannotBeConfiguredStillOpensWithItsSettings)
{
    ASSERT_NO_FATAL_FAILURE(writePlainJpeg());
    const auto doc = openDoc(folder.filePath("plain.jpg"));
    ASSERT_NE(doc, nullptr);
    for (const char* kind : {PCModel::kBundleRetouchFill, "bundle_retouch_dust"}) {
        SCOPED_TRACE(kind);
        // A new document for each kind, so each archive holds exactly one retouch and the child
        // count at the end can be 1 both times.
        KXSharedPtrCpp<KXCoreStackDocCtrlr> first;
        ASSERT_EQ(build(doc, nullptr, first), kKXNoError);
        auto* stack = dynamic_cast<PCStackCtrlr*>(first->layerAtIndex(0)->imageStackCtrlr());
        ASSERT_TRUE(stack);
        KXCoreStackGroup* group = nullptr;
        ASSERT_OK(stack->makeRetouchGroup(group));
        const KXSharedPtrCpp<KXCoreStackGroup> heldGroup = KXAdopt(group);
        KXCoreStackBundle* made = nullptr;
        ASSERT_OK(KXCoreStackCtrlr::createBundleInstance(
            stack->bundleInfoWithClassID(group->classID(), QLatin1String(kind)), made));
        const KXSharedPtrCpp<KXCoreStackBundle> retouch = KXAdopt(made);
        // The retouch goes into the group just as createBundleInstance made it, with no stroke
        // added, and that is the state the archive records.
        ASSERT_OK(group->insertNodeAtIndex(retouch.get(), -1));
        const __CFData* archive = nullptr;
        ASSERT_EQ(first->createArchive(nullptr, archive), kKXNoError);
        const auto held = KXSharedPtrC<CFDataRef>::adopt(archive);

        KXCoreStackDocBuilder builder;
        ASSERT_EQ(builder.loadDoc(doc, held.get(), 2, false, false, false, nullptr), kKXNoError);
        KXSharedPtrCpp<PCStackDocCtrlr> reopened;
        const int status = builder.createDocCtrlr(reopened.outRef());
        EXPECT_EQ(status, kKXNoError);
        // A failure is noted and the loop goes on, so a problem with the first kind doesn't hide
        // the result for the second. The checks below are skipped because they need a reopened
        // document.
        if (status != kKXNoError)
            continue;
        ASSERT_EQ(reopened->numLayers(), 1);
        auto* again = dynamic_cast<PCStackCtrlr*>(reopened->layerAtIndex(0)->imageStackCtrlr());
        ASSERT_TRUE(again && again->hasPixels());
        ASSERT_TRUE(again->retouchGroup());
        // The retouch is still in its group, so opening the photo didn't cost the user the saved
        // edit.
        ASSERT_EQ(again->retouchGroup()->childCount(), 1);
    }
}

TEST_F(DocBuilder, AFlatPhotosPixelsAreReadAgainFromItsFile)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 64, 48}, {.depth = 16});
    CFDataRef data = nullptr;
    ASSERT_EQ(KXImageFormatSaveImageToData(picture, kKXImageFormatTIFF, &data), kKXNoError);
    const auto bytes = KXSharedPtrC<CFDataRef>::adopt(data);
    writeFile(folder.filePath("deep.tif"),
              QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), int(CFDataGetLength(data))));
    const auto doc = openDoc(folder.filePath("deep.tif"));
    ASSERT_NE(doc, nullptr);
    KXSharedPtrCpp<KXCoreStackDocCtrlr> docCtrlr;
    ASSERT_EQ(build(doc, nullptr, docCtrlr), kKXNoError);
    KXCoreStackCtrlr* image = docCtrlr->layerAtIndex(0)->imageStackCtrlr();
    EXPECT_EQ(image->originalLayerIndex(), 0);
    ASSERT_EQ(image->saveOriginalChromaPixels(), kKXNoError) << "the file holds them: nothing is kept";
    KXCorePixelPair* pair = image->base100PixelPair();
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(pair->downloadPixels(), kKXNoError);
    KXImagePtr before;
    // A copy, because the pixels belong to the pair and are about to be overwritten.
    ASSERT_EQ(KXImageCreateCopy(pair->cpuPixels(), before.out()), kKXNoError);
    KXImagePtr black;
    ASSERT_EQ(KXImageCreateCopy(pair->cpuPixels(), black.out()), kKXNoError);
    for (int y = 0; y < black->height(); ++y)
        std::memset(black->row(y), 0, size_t(black->rowBytes()));
    // Blacks out the working pixels first. Otherwise the comparison at the end would hold even if
    // the restore did nothing.
    ASSERT_EQ(pair->applyPixels(black), kKXNoError);

    ASSERT_EQ(image->restoreOriginalChromaPixels(nullptr), kKXNoError);
    // The processor's copy is fetched again before it is compared, as it was before the first copy
    // was taken.
    ASSERT_EQ(pair->downloadPixels(), kKXNoError);
    const __KXImage* after = pair->cpuPixels();
    // The loop below runs over the rows of one image and reads the same rows of the other, so the
    // heights have to agree first.
    ASSERT_EQ(after->height(), before->height());
    for (int y = 0; y < after->height(); ++y)
        ASSERT_EQ(std::memcmp(after->row(y), before->row(y), size_t(before->rowBytes())), 0) << "row " << y;
}

TEST_F(DocBuilder, ACancelFromAnotherThreadEndsTheBuild)
{
    SyntheticDNG dng;
    // The picture is large so that the build is still at work when the cancel comes 50
    // milliseconds after the thread starts.
    dng.width = 3000;
    dng.height = 2000;
    ASSERT_TRUE(dng.write(folder.filePath("big.dng")));
    const auto doc = openDoc(folder.filePath("big.dng"));
    ASSERT_NE(doc, nullptr);
    auto progress = KXProgressCreate();
    std::atomic<std::chrono::steady_clock::time_point> cancelled {};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The time is taken before the cancel is set, so the span measured below covers the whole
        // reaction to it.
        cancelled = std::chrono::steady_clock::now();
        KXProgressSetCancel(progress);
    });
    KXSharedPtrCpp<KXCoreStackDocCtrlr> docCtrlr;
    const int status = build(doc, progress, docCtrlr);
    // Read before the join, so that waiting for the other thread doesn't count towards the build's
    // time.
    const auto ended = std::chrono::steady_clock::now();
    // The join comes before the checks because destroying a thread that is still joinable ends the
    // program. Nothing between the start and this line may return early, and build holds to that
    // by using EXPECT only.
    canceller.join();
    EXPECT_EQ(status, kKXErrCancelled);
    EXPECT_LT(ended - cancelled.load(), std::chrono::seconds(1));
}
