/*
 * Drives segment anything and its neighbours through a stack controller: model objects made and
 * dropped, prompts decoded into masks, previews tinted by temporary overlays, and masks refined by
 * background jobs. Prompts travel in a mask state, which the model object decodes into mask
 * pixels; an overlay then shows them as a tint, or a refinement job turns them into a mask of the
 * photo's size. Generated models are registered once per suite, while each test gets new
 * controllers and a new picture. Refinement also needs a loaded, configured stack with a segment
 * map, which the derived fixture adds. Job results arrive by listener or callback, so those tests
 * wait for them before they check.
 */
#include "Common/DeferredJobs/PCDeferredJobMgr.h"
#include "Common/DeferredJobs/PCDeferredJobSegmentAnythingPreview.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleAIQuickMaskOverlay.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleGenerativeEraserOverlay.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleSegmentAnythingOverlay.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig2.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigJobSegmentAnything.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterMaskOverlays.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnything.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingMaskState.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/Utilities/KXBackgroundTaskMgr.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

// Has to agree in three places: the manifests of both models, the states, and the version the
// controller is asked for.
constexpr int kVersion = 4;

/// Segment anything and the on-canvas overlays of an application layer stack of 64 × 48 plain pixels, with generated
/// segment-anything models (the decoder selects 10 pixels around a prompt).
class PCStackSegmentAnything : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        KXCoreFilterRAWDecodeStage2::initialize(KXProductGetProduct(kKXProductPriskLayers));
        ASSERT_OK(registerPCModel());
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        // Made anew for each suite: the derived fixture runs this setup again, after the teardown
        // of the suite before has cleared the pointer.
        sFolder = new QTemporaryDir;
        registerModelArchive(writeModelArchive(sFolder->path(), "StackSAMEncoder",
                                               problemManifest("segment-anything-encoder", kVersion),
                                               OnnxWriter::segmentAnythingEncoder()));
        // The sizes are those of the 64 × 48 picture times 16: 48 × 16 = 768 and 64 × 16 = 1024.
        // The selected distance scales alike, 10 × 16 = 160. A picture pixel (x, y) is therefore
        // found at (16x, 16y) in a decoded mask.
        registerModelArchive(writeModelArchive(sFolder->path(), "StackSAMDecoder",
                                               problemManifest("segment-anything-decoder", kVersion),
                                               OnnxWriter::segmentAnythingDecoder(768, 1024, 160)));
    }
    static void TearDownTestSuite()
    {
        // Deleting a QTemporaryDir also removes the folder with the archives written into it.
        delete sFolder;
        sFolder = nullptr;
    }

    void SetUp() override
    {
        RenderTest::SetUp();
        mPicture = makeTestPicture({0, 0, 64, 48});
        // The picture and its rectangle are handed straight to the controller, without loading an
        // image. The tests that need a loaded stack use the derived fixture's own one.
        mCtrlr->setChromaPixels(mPicture.get());
        mCtrlr->setOrigRectAt100({0, 0, 64, 48});
    }

    // Gives the same object on repeated calls until the controller drops it. The reference handed
    // out is adopted, so each caller holds its own; if making it fails, the test is marked failed
    // and the result is empty.
    KXSharedPtrCpp<KXCoreMLSegmentAnything> service()
    {
        KXCoreMLSegmentAnything* made = nullptr;
        EXPECT_OK(mCtrlr->makeSegmentAnything(nullptr, kVersion, made));
        return KXSharedPtrCpp<KXCoreMLSegmentAnything>::adopt(made);
    }

    /// A state of one prompt at (16, 24) whose mask has been made.
    KXCoreMLSegmentAnythingMaskState decodedState()
    {
        KXCoreMLSegmentAnythingMaskState state;
        state.setVersionID(kVersion);
        KXCoreMLSegmentAnythingPrompts prompts;
        prompts.addPoint({16, 24}, false);
        state.setPrompts(prompts);
        __KXImage* mask = nullptr;
        // The decoding is done here and now, without a job, so the state returned already has its
        // mask.
        EXPECT_OK(service()->createMaskPixels(16, state, nullptr, nullptr, 0, 1, nullptr, mask));
        state.setMaskPixels(0, mask);
        // Takes over the reference that createMaskPixels handed out and gives it up on return;
        // from then on the state is what keeps the mask alive.
        KXImagePtr owned = KXAdoptC(mask);
        return state;
    }

    static inline QTemporaryDir* sFolder = nullptr;
    KXImagePtr mPicture;
    // Googletest builds a new fixture object for each test, so no overlay or model object is
    // carried from one test to the next.
    const KXSharedPtrCpp<PCStackCtrlr> mCtrlr = KXMakeShared<PCStackCtrlr>();
};

} // namespace

TEST_F(PCStackSegmentAnything, OneObjectPerKindIsMadeOnDemandAndDroppedTogether)
{
    const auto first = service();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->versionID(), kVersion);
    // Making the object is enough to get the features: no mask has been asked for yet.
    EXPECT_FALSE(first->imageFeatures().empty()) << "the encoder ran";
    EXPECT_EQ(service().get(), first.get()) << "held";
    EXPECT_TRUE(mCtrlr->hasSegmentAnything(kVersion));
    KXCoreMLSegmentAnything* none = nullptr;
    // No model was registered under 77, so the call fails, leaves the output null and records
    // nothing under that version.
    EXPECT_NE(mCtrlr->makeSegmentAnything(nullptr, 77, none), kKXNoError) << "no model of that kind";
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(mCtrlr->hasSegmentAnything(77));

    // Rebuilding just drops the objects; the next request makes a new one.
    ASSERT_OK(mCtrlr->rebuildSegmentAnything());
    EXPECT_FALSE(mCtrlr->hasSegmentAnything(kVersion)) << "made again only when asked for";
    // The old object is still held by first, so its address can't have been given to the new one
    // and the comparison is sound.
    EXPECT_NE(service().get(), first.get());
}

TEST_F(PCStackSegmentAnything, TheSegmentAnythingOverlayTintsOnlyPreviewsWhereTheMaskSelects)
{
    KXCoreStackBundleSegmentAnythingOverlay* made = nullptr;
    ASSERT_OK(mCtrlr->makeSegmentAnythingOverlay(kVersion, made));
    const auto overlay = KXSharedPtrCpp<KXCoreStackBundleSegmentAnythingOverlay>::adopt(made);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(mCtrlr->segmentAnythingOverlay(), overlay.get());
    EXPECT_EQ(overlay->bundleName(), "SegmentAnythingOverlay");
    EXPECT_TRUE(overlay->temporary());
    KXCoreStackBundleSegmentAnythingOverlay* again = nullptr;
    // A second request finds the overlay in place and returns it again, with a reference that has
    // to be adopted too.
    ASSERT_OK(mCtrlr->makeSegmentAnythingOverlay(kVersion, again));
    EXPECT_EQ(KXSharedPtrCpp<KXCoreStackBundleSegmentAnythingOverlay>::adopt(again).get(), overlay.get());
    EXPECT_FALSE(overlay->setBlurRadius(1.0f));

    // A state still to be decoded keeps the shown mask; one with its mask shows it, and the same pixels again make no
    // new image.
    KXCoreMLSegmentAnythingMaskState current;
    KXCoreMLSegmentAnythingMaskState pending;
    KXCoreMLSegmentAnythingPrompts prompts;
    prompts.addPoint({16, 24}, false);
    pending.setVersionID(kVersion);
    pending.setPrompts(prompts);
    // With an overlay in place, the result tells whether a mask is still to be decoded: true for
    // this state, false for the decoded one below. The state now in use is written to the second
    // argument.
    EXPECT_TRUE(mCtrlr->setSegmentAnythingOverlayMaskState(pending, current));
    EXPECT_EQ(current, pending);
    EXPECT_EQ(overlay->maskImage(), nullptr);
    const KXCoreMLSegmentAnythingMaskState decoded = decodedState();
    EXPECT_FALSE(mCtrlr->setSegmentAnythingOverlayMaskState(decoded, current));
    // Kept as a bare pointer to compare by identity: the same address later means that no new
    // image was made.
    KXCoreImage* shown = overlay->maskImage();
    ASSERT_TRUE(shown);
    mCtrlr->setSegmentAnythingOverlayMaskStatePixels(decoded);
    EXPECT_EQ(overlay->maskImage(), shown);
    // One more prompt: its mask is still to be made, and the shown one stays until then.
    KXCoreMLSegmentAnythingMaskState more = decoded;
    // The prompts are now (16, 24) and (50, 10), while the mask that the state brings along was
    // decoded for the first alone. The state therefore counts as undecoded.
    prompts.addPoint({50, 10}, false);
    more.setPrompts(prompts);
    EXPECT_TRUE(mCtrlr->setSegmentAnythingOverlayMaskState(more, current));
    EXPECT_EQ(overlay->maskImage(), shown);
    // Going back to the earlier state needs no decoding, as that state still carries its own mask.
    EXPECT_FALSE(mCtrlr->setSegmentAnythingOverlayMaskState(decoded, current));

    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(mPicture.get());
    // The name of the requested image decides: "DocPreview" gets no tint, "PreviewerMain" does. An
    // overlay with nothing to add returns its input object itself, so comparing pointers is
    // enough.
    KXCoreStackCreateImageParams plain(QStringLiteral("DocPreview"));
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_OK(overlay->createFiltersImage(plain, input.get(), out.outRef()));
    EXPECT_EQ(out.get(), input.get()) << "not a preview";

    KXCoreStackCreateImageParams preview(QStringLiteral("PreviewerMain"));
    ASSERT_OK(overlay->createFiltersImage(preview, input.get(), out.outRef()));
    ASSERT_NE(out.get(), input.get());
    const KXImagePtr tinted = renderImage(out, KXCorePixelJob::kRenderModeCPU, {0, 0, 64, 48});
    ASSERT_TRUE(tinted);
    // Rendered in the same mode and rectangle as the tinted image, so that a difference between
    // the two comes from the overlay.
    const KXImagePtr original = renderImage(input, KXCorePixelJob::kRenderModeCPU, {0, 0, 64, 48});
    const auto channel
        = [](const KXImagePtr& image, int x, int y, int c) { return int(image->pixel<uint16_t>(x, y)[c]); };
    // On the 16-bit scale 3000 is about 4.6 % of 65535, and the 300 below about 0.5 %. The second
    // point lies 34 across and 14 up from the prompt, about 37 pixels away and so well outside the
    // 10 that are selected.
    EXPECT_GT(channel(tinted, 16, 24, 2) - channel(original, 16, 24, 2), 3000) << "blue over the selection";
    EXPECT_NEAR(channel(tinted, 50, 10, 2), channel(original, 50, 10, 2), 300) << "untouched outside";

    // True reports a change, so the same call again gives false.
    EXPECT_TRUE(mCtrlr->setSegmentAnythingOverlayEnabled(false));
    EXPECT_FALSE(mCtrlr->setSegmentAnythingOverlayEnabled(false));
    ASSERT_OK(mCtrlr->removeSegmentAnythingOverlay());
    EXPECT_EQ(mCtrlr->segmentAnythingOverlay(), nullptr);
    // Outside a stack the overlay has no controller to frame and place its tint: the input passes.
    const auto loose = KXMakeShared<KXCoreStackBundleSegmentAnythingOverlay>();
    KXCoreMLSegmentAnythingMaskState looseState;
    EXPECT_FALSE(loose->setMaskState(decoded, looseState));
    // The mask is there, so the input passes below for lack of a controller and not for lack of
    // something to show.
    ASSERT_TRUE(loose->maskImage());
    ASSERT_OK(loose->createFiltersImage(preview, input.get(), out.outRef()));
    EXPECT_EQ(out.get(), input.get());
    // Removing twice is allowed, and the setters below answer false when there is no overlay to
    // change.
    ASSERT_OK(mCtrlr->removeSegmentAnythingOverlay()) << "nothing to remove";
    EXPECT_FALSE(mCtrlr->setSegmentAnythingOverlayEnabled(true));
    EXPECT_FALSE(mCtrlr->setSegmentAnythingOverlayMaskState(decoded, current));
}

TEST_F(PCStackSegmentAnything, TheQuickMaskAndEraserOverlaysAreTheOneBundleOfTheirGroups)
{
    EXPECT_FALSE(mCtrlr->setAIQuickMaskOverlayBlurRadius(2)) << "no overlay";
    KXCoreStackBundleAIQuickMaskOverlay* made = nullptr;
    ASSERT_OK(mCtrlr->makeAIQuickMaskOverlay(made));
    const auto overlay = KXSharedPtrCpp<KXCoreStackBundleAIQuickMaskOverlay>::adopt(made);
    EXPECT_EQ(overlay->bundleName(), "AI QuickMask Overlay");
    EXPECT_TRUE(mCtrlr->setAIQuickMaskOverlayBlurRadius(2));
    // The same radius again is no change.
    EXPECT_FALSE(mCtrlr->setAIQuickMaskOverlayBlurRadius(2));
    KXAIQuickMaskSelection keep;
    keep.insert(3);
    EXPECT_TRUE(mCtrlr->setAIQuickMaskOverlaySelection(keep, {}));
    EXPECT_FALSE(mCtrlr->setAIQuickMaskOverlaySelection(keep, {})) << "the same selections";
    // Without a segment map the input passes through, preview or not.
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(mPicture.get());
    KXCoreStackCreateImageParams preview(QStringLiteral("PreviewerMain"));
    KXSharedPtrCpp<KXCoreImage> out;
    // A selection is set at this point, but segment numbers mean nothing without a map to look
    // them up in.
    ASSERT_OK(overlay->createFiltersImage(preview, input.get(), out.outRef()));
    EXPECT_EQ(out.get(), input.get());

    // A group of two bundles gets a third overlay.
    KXCoreStackGroup* group = mCtrlr->groupWithClassID(QLatin1String(PCModel::kGroupQuickMask));
    ASSERT_TRUE(group);
    ASSERT_OK(mCtrlr->insertBundleAtIndex(group, -1, KXMakeShared<KXCoreStackBundleAIQuickMaskOverlay>().get(),
                                          static_cast<KXCoreStackChangeMsg*>(nullptr)));
    KXCoreStackBundleAIQuickMaskOverlay* third = nullptr;
    ASSERT_OK(mCtrlr->makeAIQuickMaskOverlay(third));
    const auto thirdHeld = KXSharedPtrCpp<KXCoreStackBundleAIQuickMaskOverlay>::adopt(third);
    // One from the first request, one inserted by hand and one from the request just made.
    EXPECT_EQ(group->childCount(), 3);
    ASSERT_OK(mCtrlr->removeAIQuickMaskOverlay());
    // Removal takes the whole group with its three bundles, not just the overlay made last.
    EXPECT_EQ(mCtrlr->groupWithClassID(QLatin1String(PCModel::kGroupQuickMask)), nullptr);

    KXCoreStackBundleGenerativeEraserOverlay* eraser = nullptr;
    ASSERT_OK(mCtrlr->makeGenerativeEraserOverlay(eraser));
    const auto held = KXSharedPtrCpp<KXCoreStackBundleGenerativeEraserOverlay>::adopt(eraser);
    EXPECT_EQ(held->bundleName(), "GenerativeEraserOverlay");
    EXPECT_EQ(held->initialMaskType(), kKXCoreStackDefaultMaskBlack);
    EXPECT_TRUE(held->mask()) << "made with a mask";
    EXPECT_TRUE(held->temporary());
    const _KXVec4F red = held->spotColorFilter()->keepColor();
    // The limits fix the colour loosely, strong in x and weak in y, while w has to be one half.
    EXPECT_GT(red.x, 0.5f);
    EXPECT_LT(red.y, 0.2f);
    EXPECT_FLOAT_EQ(red.w, 0.5f);
    ASSERT_OK(held->createFiltersImage(preview, input.get(), out.outRef()));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->extent(), input->extent());
    // Its overlay's mask spans the input: without one the call is refused.
    EXPECT_EQ(held->createFiltersImage(preview, nullptr, out.outRef()), kKXErrBadParam);
    // The call before had left an image in out, so an empty pointer shows that a refused call
    // leaves no stale result behind.
    EXPECT_FALSE(out);
}

namespace {

class PreviewListener final : public IPCDeferredJobListener {
public:
    void deferredJobDone(PCDeferredJob* job) override
    {
        // Jobs of other types are passed over, so the size of the list counts finished previews.
        // The states are copied and can be read after the job is gone.
        if (auto* preview = dynamic_cast<PCDeferredJobSegmentAnythingPreview*>(job))
            states.push_back(preview->maskState());
    }
    std::vector<KXCoreMLSegmentAnythingMaskState> states;
};

} // namespace

TEST_F(PCStackSegmentAnything, APreviewJobDecodesTheStateAndHandsItToTheDocumentsListeners)
{
    const auto doc = KXMakeShared<PCStackDocCtrlr>();
    PreviewListener listener;
    // Registered for this one document, the same one that the jobs are scheduled with; that is how
    // their results find the listener.
    ASSERT_OK(PCDeferredJobMgr::sharedInstance()->addListener(doc.get(), &listener));

    KXCoreMLSegmentAnythingMaskState empty;
    empty.setVersionID(kVersion);
    // Having nothing to decode isn't an error. The model object isn't even made, which the next
    // check shows.
    ASSERT_OK(PCDeferredJobSegmentAnythingPreview::scheduleJob(doc.get(), mCtrlr.get(), empty));
    EXPECT_FALSE(mCtrlr->hasSegmentAnything(kVersion)) << "no prompts: nothing is scheduled";

    KXCoreMLSegmentAnythingMaskState state;
    state.setVersionID(kVersion);
    KXCoreMLSegmentAnythingPrompts prompts;
    prompts.addPoint({16, 24}, false);
    state.setPrompts(prompts);
    ASSERT_OK(PCDeferredJobSegmentAnythingPreview::scheduleJob(doc.get(), mCtrlr.get(), state));
    ASSERT_TRUE(waitUntil([&] { return listener.states.size() == 1; }));
    // Refers into the listener's vector, whose elements may move when the second result is added,
    // so it is for use before that. The mask taken below has its own reference and stays good.
    const KXCoreMLSegmentAnythingMaskState& decoded = listener.states.front();
    ASSERT_TRUE(decoded.hasLatestPixels());
    const KXImagePtr mask = decoded.latestMaskPixelsCopy();
    // Mask pixels are 16 times finer than the picture: the prompt (16, 24) lies at (256, 384) and
    // is fully selected. The point (800, 100) is 544 away in x alone, far beyond the selected 160,
    // so it is 0.
    EXPECT_EQ(mask->pixel<uint16_t>(256, 384)[0], 65535);
    EXPECT_EQ(mask->pixel<uint16_t>(800, 100)[0], 0);

    // A state whose mask is there completes at once, with that mask.
    ASSERT_OK(PCDeferredJobSegmentAnythingPreview::scheduleJob(doc.get(), mCtrlr.get(), decoded));
    ASSERT_TRUE(waitUntil([&] { return listener.states.size() == 2; }));
    // The very same pixels and not an equal copy, so nothing was decoded again.
    EXPECT_EQ(listener.states.back().latestMaskPixelsCopy().get(), mask.get());

    EXPECT_NE(PCDeferredJobSegmentAnythingPreview::scheduleJob(doc.get(), mCtrlr.get(),
                                                               [&] {
                                                                   // Differs from the state that worked in its version
                                                                   // alone, so the missing model is the cause. The
                                                                   // error comes from scheduling itself, without
                                                                   // waiting for a result.
                                                                   KXCoreMLSegmentAnythingMaskState other = state;
                                                                   other.setVersionID(77);
                                                                   return other;
                                                               }()),
              kKXNoError)
        << "no segment-anything model of that kind";
    EXPECT_NE(PCDeferredJobSegmentAnythingPreview::decoderJobTypeID(), 0u);
    // The listener is a local object and has to be taken out before it goes, or the manager would
    // keep a dangling pointer.
    PCDeferredJobMgr::sharedInstance()->removeListener(doc.get(), &listener);
}

namespace {

/// The refinement job, on a loaded and configured stack of 64 × 48 with a segment map and a whole-photo matting
/// model that gives back the selection it is prompted with.
class SegmentAnythingJob : public PCStackSegmentAnything {
protected:
    static void SetUpTestSuite()
    {
        // Has to come first: it creates the folder that the matting archive is written into.
        PCStackSegmentAnything::SetUpTestSuite();
        // A function-local static lives until the program ends, so the shared configuration keeps
        // a working task manager after this suite is over.
        static const KXSharedPtrCpp<KXBackgroundTaskMgr> manager = [] {
            auto made = KXMakeShared<KXBackgroundTaskMgr>();
            made->initialize();
            return made;
        }();
        if (KXCoreStackConfig2::sharedInstance()->runningJobsCount() == 0)
            KXCoreStackConfig2::sharedInstance()->initialize(manager);
        // Subtracting a mean of 0 and dividing by a deviation of 1 leaves each value as it is,
        // (0.7 − 0) / 1 = 0.7, so the model sees its input unchanged.
        const QByteArray preprocessing = R"(<key>preprocessing</key><dict>
<key>image_mean</key><array><real>0</real><real>0</real><real>0</real><real>0</real></array>
<key>image_std</key><array><real>1</real><real>1</real><real>1</real><real>1</real></array></dict>)";
        // The 2 in the manifest is the matting version that the states ask for and under which the
        // stack keeps the refinement pixels.
        registerModelArchive(writeModelArchive(sFolder->path(), "StackImageMatting2",
                                               problemManifest("image-matting", 2, preprocessing),
                                               OnnxWriter::promptedMatting(64, {1, 0, 0}, 0)));
    }

    void SetUp() override
    {
        // Makes mPicture, which is loaded into the second controller below.
        PCStackSegmentAnything::SetUp();
        const auto params = KXMakeShared<KXCoreStackImageParams>();
        params->setBaseImage(mPicture.get());
        params->setEdit(true);
        ASSERT_OK(stack->loadImage(params.get()));
        ASSERT_OK(stack->configure());
        const auto source = KXMakeShared<KXAIQuickMask>();
        // A map with one segment over the whole picture, numbered 0.
        ASSERT_OK(source->initializeFromRect({0, 0, 64, 48}));
        const __CFData* compressed = nullptr;
        ASSERT_OK(source->createCompressedData(compressed));
        // Adopted so that the compressed data handed out by the call is released when the setup
        // ends.
        const KXSharedPtrC<CFDataRef> held = KXSharedPtrC<CFDataRef>::adopt(compressed);
        stack->stackModel()->setCompresedSegmentMap(held.get());
    }

    // The same prompt as in decodedState(), but without a mask: the job has to do the decoding
    // itself before it can refine.
    static KXCoreMLSegmentAnythingMaskState pointState()
    {
        KXCoreMLSegmentAnythingMaskState state;
        state.setVersionID(kVersion);
        state.setMattingVersion(2);
        KXCoreMLSegmentAnythingPrompts prompts;
        prompts.addPoint({16, 24}, false);
        state.setPrompts(prompts);
        return state;
    }

    const KXSharedPtrCpp<PCStackCtrlr> stack = KXMakeShared<PCStackCtrlr>();
    // Handed to the jobs as the document they belong to; the stack isn't put into it here.
    const KXSharedPtrCpp<PCStackDocCtrlr> doc = KXMakeShared<PCStackDocCtrlr>();
};

} // namespace

TEST_F(SegmentAnythingJob, TheRefinementWorksOnACopyUntilTheStackHoldsThePhotosPixels)
{
    const auto copying = KXMakeShared<KXCoreStackConfigJobSegmentAnything>();
    ASSERT_OK(copying->initialize(doc.get(), stack.get(), pointState()));
    EXPECT_NE(copying->stackCtrlr(), stack.get()) << "the work doesn't touch the user's stack";
    EXPECT_EQ(copying->origStackCtrlr(), stack.get());
    // The model object is shared with the user's stack even though the job works on a copy, so the
    // photo needn't be encoded again for the job.
    EXPECT_EQ(copying->segmentAnything(), stack->segmentAnything(kVersion));
    EXPECT_EQ(copying->progressPresentation(), KXBackgroundTaskProgressPresentation(2));
    EXPECT_TRUE(copying->allowOneJob());
    EXPECT_EQ(copying->coalescingKey(), doc.get()) << "only jobs of one document replace each other";
    EXPECT_FALSE(copying->oringinalImagePixels());
    bool called = false;
    bool onSubmittingThread = false;
    copying->setCB([&](KXCoreStackConfigJob* finished) {
        // Set by the arrival of this very job. The locals are captured by reference, so the test
        // has to wait for the callback before they go out of scope.
        called = finished == copying.get();
        onSubmittingThread = QThread::currentThread() == qApp->thread();
    });
    ASSERT_OK(KXCoreStackConfig2::sharedInstance()->submitRefineSegmentAnythingJob(copying.get(), true));
    ASSERT_TRUE(waitUntil([&] { return called; }));
    EXPECT_TRUE(onSubmittingThread);
    ASSERT_TRUE(copying->canProcessMainThread()) << copying->error();
    EXPECT_TRUE(copying->createdOringinalImagePixels());
    ASSERT_TRUE(copying->refineMaskPixels());
    // The size of the photo, not the 1024 × 768 of the decoder's mask.
    EXPECT_EQ(copying->refineMaskPixels()->bounds(), (_KXRect {0, 0, 64, 48})) << "at full size";
    // About 76 % of full scale here and 23 % below. The limits leave room for scaling and matting,
    // and both points lie well away from the edge of the selection.
    EXPECT_GT(copying->refineMaskPixels()->pixel<uint16_t>(16, 24)[0], 50000);
    EXPECT_LT(copying->refineMaskPixels()->pixel<uint16_t>(50, 10)[0], 15000);
    ASSERT_TRUE(stack->refineMaskOriginalImagePixels(2)) << "handed back for the next job";

    const auto direct = KXMakeShared<KXCoreStackConfigJobSegmentAnything>();
    ASSERT_OK(direct->initialize(doc.get(), stack.get(), pointState()));
    // The stack now holds the photo's pixels for matting version 2, so the second job needs no
    // copy and takes both stack and pixels as they are.
    EXPECT_EQ(direct->stackCtrlr(), stack.get());
    EXPECT_EQ(direct->oringinalImagePixels(), stack->refineMaskOriginalImagePixels(2));
    // Still true from the first job; without the reset the wait below would end before the second
    // job is done.
    called = false;
    direct->setCB([&](KXCoreStackConfigJob*) { called = true; });
    ASSERT_OK(KXCoreStackConfig2::sharedInstance()->submitRefineSegmentAnythingJob(direct.get(), false));
    ASSERT_TRUE(waitUntil([&] { return called; }));
    EXPECT_TRUE(direct->canProcessMainThread()) << direct->error();
    // False, because the job found the pixels in the stack and had none to make or hand back.
    EXPECT_FALSE(direct->createdOringinalImagePixels());
    ASSERT_TRUE(direct->refineMaskPixels());
}

TEST_F(PCStackSegmentAnything, OldMattingVersionsOfBaseMasksAreRaised)
{
    KXCoreStackBundleGenerativeEraserOverlay* made = nullptr;
    ASSERT_OK(mCtrlr->makeGenerativeEraserOverlay(made));
    const auto bundle = KXSharedPtrCpp<KXCoreStackBundleGenerativeEraserOverlay>::adopt(made);
    ASSERT_TRUE(bundle->mask());
    // The last bundle of the overlay's mask group is its base colour mask, which carries the
    // matting version.
    auto* base = dynamic_cast<KXCoreStackMaskBundleColor*>(bundle->mask()->lastBundle());
    ASSERT_TRUE(base);
    base->setAIQuickMaskMattingVersion(1);
    ASSERT_OK(mCtrlr->updateAIQuickMaskMattingVersion());
    // The update sets a floor of 2: version 1 becomes 2, while 3 is left alone below.
    EXPECT_EQ(base->aiQuickMaskMattingVersion(), 2);
    base->setAIQuickMaskMattingVersion(3);
    ASSERT_OK(mCtrlr->updateAIQuickMaskMattingVersion());
    EXPECT_EQ(base->aiQuickMaskMattingVersion(), 3) << "a newer one stays";
}

TEST_F(PCStackSegmentAnything, ATurnedOverlayTakesANewSegmentAnythingObject)
{
    // Held for the whole test, so that its address can't be reused and the comparison after the
    // turn is sound.
    const auto before = service();
    KXCoreStackBundleSegmentAnythingOverlay* made = nullptr;
    ASSERT_OK(mCtrlr->makeSegmentAnythingOverlay(kVersion, made));
    const auto overlay = KXSharedPtrCpp<KXCoreStackBundleSegmentAnythingOverlay>::adopt(made);
    ASSERT_EQ(overlay->segmentAnything(), before.get());
    // The stack drops its objects when it turns, then its bundles turn.
    ASSERT_OK(mCtrlr->clearSegmentAnything());
    // Left at its defaults: the subject here is the model object and not the geometry of a turn.
    KXCoreRotateParams params;
    ASSERT_OK(overlay->rotate(params));
    ASSERT_TRUE(overlay->segmentAnything());
    EXPECT_NE(overlay->segmentAnything(), before.get());
    // The overlay had the stack make the new object, so both use one and the same instead of each
    // having its own.
    EXPECT_EQ(overlay->segmentAnything(), mCtrlr->segmentAnything(kVersion));

    // Outside a stack there is no controller to make a new one: the overlay keeps its object.
    const auto loose = KXMakeShared<KXCoreStackBundleSegmentAnythingOverlay>();
    loose->setSegmentAnything(before.get());
    ASSERT_OK(loose->rotate(params));
    EXPECT_EQ(loose->segmentAnything(), before.get());
}

TEST_F(SegmentAnythingJob, AClonedStackSharesTheSegmentAnythingObjectsAndRefinementPixels)
{
    KXCoreMLSegmentAnything* made = nullptr;
    ASSERT_OK(stack->makeSegmentAnything(nullptr, kVersion, made));
    const auto service = KXSharedPtrCpp<KXCoreMLSegmentAnything>::adopt(made);
    // The test picture stands for the refinement pixels, as it is identity and not content that is
    // compared below.
    stack->setRefineMaskOriginalImagePixels(2, mPicture.get());
    KXCoreStackCtrlr* raw = nullptr;
    ASSERT_OK(stack->createCopy(raw, KXCoreStackCopyParams()));
    const KXSharedPtrCpp<KXCoreStackCtrlr> copy = KXAdopt(raw);
    auto* clone = dynamic_cast<PCStackCtrlr*>(copy.get());
    ASSERT_TRUE(clone);
    // Equal pointers: the clone refers to the same object, which spares a second run of the
    // encoder.
    EXPECT_EQ(clone->segmentAnything(kVersion), service.get());
    EXPECT_EQ(clone->refineMaskOriginalImagePixels(2), mPicture.get());
}

TEST_F(PCStackSegmentAnything, TheQuickMaskOverlayTintsTheKeptSegmentsBlueAndTheDroppedRed)
{
    const auto map = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(map->initializeFromRect({0, 0, 64, 48}));
    // Set before the overlay is made, since the overlay is given the map that the stack holds at
    // that moment.
    mCtrlr->setAIQuickMask(map.get());
    KXCoreStackBundleAIQuickMaskOverlay* made = nullptr;
    ASSERT_OK(mCtrlr->makeAIQuickMaskOverlay(made));
    const auto overlay = KXSharedPtrCpp<KXCoreStackBundleAIQuickMaskOverlay>::adopt(made);
    ASSERT_EQ(overlay->aiQuickMask(), map.get()) << "given the held segment map";
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(mPicture.get());
    const KXImagePtr original = renderImage(input, KXCorePixelJob::kRenderModeCPU, {0, 0, 64, 48});
    KXCoreStackCreateImageParams preview(QStringLiteral("PreviewerMain"));
    const auto tinted = [&](const KXAIQuickMaskSelection& keep, const KXAIQuickMaskSelection& drop) {
        // Expected to report a change, so each call has to pass another selection than the one
        // before: first segment 0 kept, then segment 0 dropped.
        EXPECT_TRUE(overlay->setSelection(keep, drop));
        KXSharedPtrCpp<KXCoreImage> out;
        EXPECT_OK(overlay->createFiltersImage(preview, input.get(), out.outRef()));
        return renderImage(out, KXCorePixelJob::kRenderModeCPU, {0, 0, 64, 48});
    };
    // One point will do, as the single segment covers the whole picture. Index 0 is red and index
    // 2 is blue.
    const auto channel = [](const KXImagePtr& image, int c) { return int(image->pixel<uint16_t>(40, 24)[c]); };
    // The whole map is segment 0.
    const KXImagePtr kept = tinted(KXAIQuickMaskSelection({0}), {});
    ASSERT_TRUE(kept);
    EXPECT_GT(channel(kept, 2) - channel(original, 2), 3000) << "blue where kept";
    const KXImagePtr dropped = tinted({}, KXAIQuickMaskSelection({0}));
    ASSERT_TRUE(dropped);
    EXPECT_GT(channel(dropped, 0) - channel(original, 0), 3000) << "red where dropped";
    // The red tint covers part of the photo's own colour, so blue falls while red rises.
    EXPECT_LT(channel(dropped, 2), channel(original, 2));

    // Outside a stack the overlay has no controller to frame and place its tint: the input passes.
    const auto loose = KXMakeShared<KXCoreStackBundleAIQuickMaskOverlay>();
    loose->setAIQuickMask(map.get());
    // With both a map and a selection in place, the missing controller is what is left to make the
    // input pass.
    EXPECT_TRUE(loose->setSelection(KXAIQuickMaskSelection({0}), {}));
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_OK(loose->createFiltersImage(preview, input.get(), out.outRef()));
    EXPECT_EQ(out.get(), input.get());
    // Nor one to make a map of a turned photo: the overlay keeps its map.
    KXCoreRotateParams turn;
    // A real quarter turn of the 64 × 48 picture, so the map isn't kept merely because there was
    // nothing to turn.
    turn.initialize(kKXCoreRotate90CW, {0, 0, 64, 48});
    ASSERT_OK(loose->rotate(turn));
    EXPECT_EQ(loose->aiQuickMask(), map.get());
}

// A background job that asks for the stack's quick mask while the user's thread sets a new one never meets a mask
// that the other thread has just released.
TEST(PCStackQuickMask, ABackgroundRequestAndANewMaskDoNotRace)
{
    const auto stack = KXMakeShared<PCStackCtrlr>();
    // There is a mask from the start, so that the first request already finds one.
    stack->setAIQuickMask(KXMakeShared<KXAIQuickMask>().get());
    // Given to the request but not to setAIQuickMask, so what keeps the two threads apart has to
    // lie inside the stack.
    QRecursiveMutex jobMutex;
    std::atomic<bool> stop = false;
    // Counted in the thread and checked after the join. Both variables are atomic because the two
    // threads share them.
    std::atomic<int> failures = 0;
    std::thread job([&] {
        while (!stop) {
            KXAIQuickMask* mask = nullptr;
            if (stack->makeAIQuickMaskThreadSafe(nullptr, nullptr, &jobMutex, mask) != kKXNoError || !mask)
                ++failures;
            // The request hands out a reference, which is given up at the end of the round. Had
            // the mask been released in between, this is where a dead object would be touched.
            const KXSharedPtrCpp<KXAIQuickMask> held = KXAdopt(mask);
        }
    });
    // The temporary owner is gone after each statement, so the stack is left as the owner and the
    // next round releases the mask unless the job holds it. A clash depends on timing, hence the
    // many rounds.
    for (int round = 0; round < 200000; ++round)
        stack->setAIQuickMask(KXMakeShared<KXAIQuickMask>().get());
    stop = true;
    // The job uses locals of this test by reference, and destroying a std::thread that hasn't been
    // joined ends the program.
    job.join();
    EXPECT_EQ(failures, 0);
}
