/*
 * Drives a layered document controller through its public calls and checks the images, rectangles,
 * sizes and error codes that come back. Most tests share a fixture whose document has one opaque
 * layer, so a composed result can be compared directly with the picture that went in; image
 * contents are judged by rendering on the CPU and comparing within a tolerance. Bundle
 * descriptions live in a static registry that outlasts a single test, so they are registered only
 * when absent and before a controller needs them. The last test builds photo stacks of its own
 * instead and checks the reported rectangle against the drawn one.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleText.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackListener.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayerGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Common/KXCoreEdit/Controllers/StackCtrlrTestKind.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

/// Notes the dimensions that document messages announce.
class DimensionsJournal final : public KXCoreStackListener {
public:
    // Adds an entry for each message, so the length of the list also tells how many messages were
    // sent.
    void docModelDidChange(KXCoreStackChangeMsg* message) override { sizes.push_back(message->newDimensions()); }
    std::vector<_KXSize> sizes;
};

/// A 64 x 48 document whose one layer shows the test picture.
class DocImages : public RenderTest {
protected:
    // A fatal assertion here ends the set-up, and gtest then skips the test body, so the tests can
    // use the document and its layer without checking them again.
    void SetUp() override
    {
        RenderTest::SetUp();
        // The registry is static and may already be filled by an earlier test in the same process,
        // hence the lookup before registering.
        if (!KXCoreStackCtrlr::bundleInfoWithClassIDStatic(KXCoreStackCtrlrLayer::kGroupLayer,
                                                           KXCoreStackCtrlrLayer::kBundleLayer)) {
            const auto manager = KXAdopt(PCModel::createLayerBundleInfoMgr());
            KXCoreStackCtrlr::registerBundleInfoMgr(KXCoreStackCtrlrLayer::kGroupLayer, manager);
        }
        if (KXCoreStackCtrlr::bundleInfos(KXCoreStackSchema::kGroupCrop).empty())
            ASSERT_EQ(KXCoreStackCtrlr::registerBundleInfoMgr(KXCoreStackSchema::kGroupCrop,
                                                              KXCoreStackSchema::kCropBundleInfo),
                      kKXNoError);
        doc = KXMakeShared<KXCoreStackDocCtrlr>();
        doc->setCanvasRect100(_KXRectF {0, 0, 64, 48});
        layer = makeLayer(pixels);
        ASSERT_EQ(doc->insertLayerAtIndex(layer, 0), kKXNoError);
    }

    // Gives the layer a stub image controller that reports a 64 x 48 original whatever picture is
    // passed, so pictures handed in should have that size. Being independent of the fixture's own
    // layer, it also serves tests that need a second one.
    static KXSharedPtrCpp<KXCoreStackLayer> makeLayer(__KXImage* picture)
    {
        auto made = KXMakeShared<KXCoreStackLayer>();
        auto image = KXMakeShared<StackCtrlrTestKind>();
        image->setOrigRectAt100({0, 0, 64, 48});
        image->setChromaPixels(picture);
        made->setImageStackCtrlr(image);
        return made;
    }

    // Returns null when the document built no image, so callers assert on the result before
    // reading pixels. The status is checked with a non-fatal EXPECT because gtest's ASSERT macros
    // can't be used in a function that returns a value.
    KXImagePtr render(KXCoreStackCreateImageParams& params)
    {
        KXSharedPtrCpp<KXCoreImage> image;
        EXPECT_EQ(doc->createImage(params, image), kKXNoError);
        return image ? renderImage(image, kOnCPU, {0, 0, 64, 48}) : KXImagePtr();
    }

    // Initialised during construction, thus before SetUp hands it to the layer; it stays the
    // reference picture for the comparisons.
    KXImagePtr pixels = makeTestPicture({0, 0, 64, 48});
    KXSharedPtrCpp<KXCoreStackDocCtrlr> doc;
    KXSharedPtrCpp<KXCoreStackLayer> layer;
};

} // namespace

TEST_F(DocImages, TheImageTypePicksWhatIsBuiltAndAnUnknownOneIsRefused)
{
    // With one opaque layer and no crop, the listed types must all give the same picture. The loop
    // therefore shows that each is accepted, not how they differ.
    for (const char* type : {"", "full_stack", "original_image", "original_image_uncropped"}) {
        KXCoreStackCreateImageParams params(QStringLiteral("render"));
        params.setImageType(QString::fromLatin1(type));
        const KXImagePtr rendered = render(params);
        ASSERT_NE(rendered, nullptr) << type;
        EXPECT_TRUE(picturesMatch(rendered, pixels, kHalfFloatTolerance)) << type;
    }
    KXCoreStackCreateImageParams params(QStringLiteral("render"));
    params.setImageType(QStringLiteral("abc"));
    // Starts out null and must still be null after the refusal, so an error leaves no image
    // behind.
    KXSharedPtrCpp<KXCoreImage> image;
    EXPECT_EQ(doc->createImage(params, image), kKXErrBadData);
    EXPECT_EQ(image, nullptr);
}

TEST_F(DocImages, ABottomLayerBelowFullOpacityIsComposedOverTheTransparentCanvas)
{
    // Full opacity is the control: it shows that the picture itself is opaque at the sampled
    // pixel, so the 0.5 read in the second pass comes from the layer's opacity alone.
    for (const float opacity : {1.0f, 0.5f}) {
        layer->setOpacity(opacity);
        KXCoreStackCreateImageParams params(QStringLiteral("render"));
        const KXImagePtr rendered = render(params);
        ASSERT_NE(rendered, nullptr);
        const _KXVec4F shown = KXImageGetPixel(rendered.get(), 20, 20);
        EXPECT_NEAR(shown.w, opacity, 0.01f) << "the canvas shows through a layer at opacity " << opacity;
    }
}

TEST_F(DocImages, AnUpSampledRequestIsScaledByItsDownSampleScale)
{
    KXCoreStackCreateImageParams params(QStringLiteral("render"));
    // With a scale of 2 the 64 x 48 canvas is rendered at 32 x 24 and then enlarged by 2, which
    // gives 64 x 48 again. Only the extent is compared, not the pixels.
    params.setDownSampleScale(2.0f);
    params.setUpSample(true);
    KXSharedPtrCpp<KXCoreImage> image;
    ASSERT_EQ(doc->createImage(params, image), kKXNoError);
    ASSERT_NE(image, nullptr);
    // The stacks render at half size; the result is scaled back by the down-sample scale.
    EXPECT_FLOAT_EQ(image->extent().width, 64.0f);
    EXPECT_FLOAT_EQ(image->extent().height, 48.0f);
}

TEST_F(DocImages, ARequestForThePreviewGetsThePreviewScaled)
{
    // Half the canvas in each direction, and a different variant from the layer's picture so that
    // the two can be told apart.
    const KXImagePtr preview = makeTestPicture({0, 0, 32, 24}, {.variant = 3});
    const KXSharedPtrCpp<KXCoreImage> previewImage = KXCoreImage::imageFromKXImage(preview);
    doc->setDocPreview(previewImage);
    // The scale is the preview's size over the canvas size: 32 / 64 and 24 / 48 both give 0.5.
    EXPECT_FLOAT_EQ(doc->docPreviewScale(), 0.5f);
    KXCoreStackCreateImageParams params(QStringLiteral("render"));
    params.setUseDocPreview(true);
    // Asking for the very scale the preview has means that it needs no resampling and can be
    // compared pixel by pixel.
    params.setScaleFactor(0.5f);
    KXSharedPtrCpp<KXCoreImage> image;
    ASSERT_EQ(doc->createImage(params, image), kKXNoError);
    const KXImagePtr rendered = renderImage(image, kOnCPU, {0, 0, 32, 24});
    ASSERT_NE(rendered, nullptr);
    EXPECT_TRUE(picturesMatch(rendered, preview, kHalfFloatTolerance));

    params.setUseDocPreview(false);
    ASSERT_EQ(doc->createImage(params, image), kKXNoError);
    const KXImagePtr layers = renderImage(image, kOnCPU, {0, 0, 32, 24});
    // A lower bound on the difference: were the preview still returned with the flag off, the
    // difference would be about 0 and this would fail.
    EXPECT_GT(maxDifference(layers, preview), 0.05f) << "without the flag the layers are composed";
}

TEST_F(DocImages, LayersOfAListAreComposedBottomToTopSkippingDisabledOnes)
{
    KXCoreStackCreateImageParams params(QStringLiteral("render"));
    // A list without layers is refused as bad data rather than answered with an empty canvas.
    KXCoreStackLayerList empty;
    KXCoreImage* none = nullptr;
    EXPECT_EQ(doc->createImageForLayers(params, empty, none), kKXErrBadData);

    const KXImagePtr other = makeTestPicture({0, 0, 64, 48}, {.variant = 1});
    const auto top = makeLayer(other);
    // Index 0 is the top of the stack, so this insertion pushes the fixture's layer down to index
    // 1. The list below repeats that order.
    ASSERT_EQ(doc->insertLayerAtIndex(top, 0), kKXNoError);
    KXCoreStackLayerList list;
    list.addLayer(top, 0, true);
    list.addLayer(layer, 1, false);
    KXSharedPtrCpp<KXCoreImage> composed;
    ASSERT_EQ(doc->createImageForLayers(params, list, composed.outRef()), kKXNoError);
    const KXImagePtr both = renderImage(composed, kOnCPU, {0, 0, 64, 48});
    // The top layer is opaque and covers the whole canvas, so the composition must equal its
    // picture alone. Composing in the reverse order would show the fixture's picture instead.
    EXPECT_TRUE(picturesMatch(both, other, kHalfFloatTolerance));

    // The disabled layer stays in the list; it is skipped while composing, so the same list now
    // yields the bottom picture.
    top->setEnabled(false);
    ASSERT_EQ(doc->createImageForLayers(params, list, composed.outRef()), kKXNoError);
    const KXImagePtr bottomOnly = renderImage(composed, kOnCPU, {0, 0, 64, 48});
    EXPECT_TRUE(picturesMatch(bottomOnly, pixels, kHalfFloatTolerance));
}

TEST_F(DocImages, ASingleLayerComesOnTheCanvasAndNoLayerIsRefused)
{
    const KXImagePtr other = makeTestPicture({0, 0, 64, 48}, {.variant = 2});
    const auto top = makeLayer(other);
    // The new layer covers the fixture's layer completely, so if it slipped into the single-layer
    // image the comparison below would fail.
    ASSERT_EQ(doc->insertLayerAtIndex(top, 0), kKXNoError);
    KXCoreStackCreateImageParams params(QStringLiteral("single"));
    KXSharedPtrCpp<KXCoreImage> image;
    ASSERT_EQ(doc->createSingleLayerImage(params, layer, false, image.outRef()), kKXNoError);
    const KXImagePtr single = renderImage(image, kOnCPU, {0, 0, 64, 48});
    EXPECT_TRUE(picturesMatch(single, pixels, kHalfFloatTolerance)) << "only the layer asked for, not the one above it";

    // Passed to both refused calls and checked once after them: neither may set it when there is
    // no layer.
    KXCoreImage* none = nullptr;
    EXPECT_EQ(doc->createSingleLayerImage(params, nullptr, false, none), kKXErrNoObject);
    EXPECT_EQ(doc->createSingleLayerMaskImage(params, nullptr, none), kKXErrNoObject);
    EXPECT_EQ(none, nullptr);
}

TEST_F(DocImages, ALayerImageAtHalfScaleIsTheWholePhotoAtHalfScale)
{
    KXCoreStackCreateImageParams params(QStringLiteral("half"));
    params.setScaleFactor(0.5f);
    // The controller's own image for the same parameters is the reference, so the test isolates
    // what the layer adds on its way from controller to layer image.
    KXSharedPtrCpp<KXCoreImage> stack;
    ASSERT_EQ(layer->imageStackCtrlr()->createImage(params, stack.outRef()), kKXNoError);
    KXSharedPtrCpp<KXCoreImage> image;
    ASSERT_EQ(layer->createLayerImage(params, image.outRef()), kKXNoError);
    ASSERT_NE(image, nullptr);
    // 64 x 48 at scale 0.5 is 32 x 24. The extent needs its own check, because rendering just the
    // 32 x 24 region below would not reveal an image that reaches beyond it.
    EXPECT_FLOAT_EQ(image->extent().width, 32.0f);
    EXPECT_FLOAT_EQ(image->extent().height, 24.0f);
    const KXImagePtr expected = renderImage(stack, kOnCPU, {0, 0, 32, 24});
    const KXImagePtr layered = renderImage(image, kOnCPU, {0, 0, 32, 24});
    EXPECT_TRUE(picturesMatch(layered, expected, kHalfFloatTolerance))
        << "the photo is cut at its own half-size rectangle";
}

TEST_F(DocImages, TheMaskOfNoTargetIsABlackCanvas)
{
    // With no target layer there is no mask to show, yet the request must still succeed and
    // deliver an image.
    doc->setTargetLayer(nullptr);
    KXCoreStackCreateImageParams params(QStringLiteral("mask"));
    params.setImageType(QStringLiteral("current_grayscale_mask"));
    const KXImagePtr rendered = render(params);
    ASSERT_NE(rendered, nullptr);
    // One canvas row of 64 pixels, refilled for each row that is read.
    std::vector<_KXVec4F> row(64);
    // Samples rows 0, 7, 14 and so on up to 42, which covers the height without reading every row.
    for (int y = 0; y < 48; y += 7) {
        KXImageReadRGBARow(rendered, y, 0, 64, row.data());
        for (const _KXVec4F& pixel : row)
            ASSERT_EQ(pixel.x, 0.0f);
    }
}

TEST_F(DocImages, ResizingTheCanvasMovesTheLayersByHalfTheGrowthAndSaysSo)
{
    DimensionsJournal journal;
    doc->addListener(&journal);
    // Resizing to the current rectangle counts as success but sends no message, so listeners
    // aren't told of a change that did not happen.
    EXPECT_EQ(doc->resizeCanvas({0, 0, 64, 48}, true, 0, 0), kKXNoError);
    EXPECT_TRUE(journal.sizes.empty()) << "the same rectangle changes nothing";

    // The growth is 200 in each direction, (264 - 64) and (248 - 48), and half of it moves the
    // layer's origin from 0 to 100.
    ASSERT_EQ(doc->resizeCanvas({0, 0, 264, 248}, true, 0, 0), kKXNoError);
    EXPECT_EQ(doc->canvasSize(), (_KXSize {264, 248}));
    EXPECT_FLOAT_EQ(layer->transform().origin.x, 100.0f);
    EXPECT_FLOAT_EQ(layer->transform().origin.y, 100.0f);
    // One resize must announce itself exactly once, and with the new size rather than the old one.
    ASSERT_EQ(journal.sizes.size(), 1u);
    EXPECT_EQ(journal.sizes[0], (_KXSize {264, 248}));

    // Here the first argument is where the old canvas lands in the new one, so it is added to the
    // origin as it stands: 100 + 10 = 110 and 100 + 20 = 120. Nothing is centred, although the
    // canvas grows from 264 x 248 to 300 x 300.
    ASSERT_EQ(doc->extendCanvas({10, 20}, {300, 300}), kKXNoError);
    EXPECT_EQ(doc->canvasSize(), (_KXSize {300, 300}));
    EXPECT_FLOAT_EQ(layer->transform().origin.x, 110.0f);
    EXPECT_FLOAT_EQ(layer->transform().origin.y, 120.0f);
    // The journal is a local that is destroyed before the fixture's document, so it has to be
    // taken off first or the document would keep a dangling pointer.
    doc->removeListener(&journal);
}

TEST_F(DocImages, TheDocumentTextKeepsItsPlaceInThePictureWhenTheCanvasChanges)
{
    // The text group is registered here because the fixture sets up only the layer and crop
    // bundles; without its description no text bundle could be created below.
    if (KXCoreStackCtrlr::bundleInfos(KXCoreStackSchema::kGroupText).empty())
        ASSERT_OK(
            KXCoreStackCtrlr::registerBundleInfoMgr(KXCoreStackSchema::kGroupText, KXCoreStackSchema::kTextBundleInfo));
    const auto group = KXMakeShared<KXCoreStackGroup>();
    group->setClassID(KXCoreStackSchema::kGroupText);
    ASSERT_OK(doc->docStackCtrlr()->insertGroupAtIndex(group.get(), -1));
    KXCoreStackBundle* raw = nullptr;
    ASSERT_OK(KXCoreStackCtrlr::createBundleInstance(
        KXCoreStackCtrlr::bundleInfoWithClassIDStatic(KXCoreStackSchema::kGroupText, KXCoreStackSchema::kBundleText),
        raw));
    // Takes over the created instance at once, so it is released even if an assertion below leaves
    // the test early.
    const KXSharedPtrCpp<KXCoreStackBundle> bundle = KXAdopt(raw);
    auto* text = dynamic_cast<KXCoreStackBundleText*>(bundle.get());
    ASSERT_TRUE(text);
    const auto elements = KXMakeShared<KXCoreStackTextElements>();
    // Two boxes with the same rectangle: both must be moved, so an update that reached only the
    // first element would be caught.
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b")})
        elements->addElement(
            KXMakeShared<KXCoreStackTextElement>(id, "<p>Words</p>", QRectF {0.25, 0.25, 0.5, 0.5}).get());
    text->setTextInfo(elements.get());
    ASSERT_TRUE(text->textInfo()) << "a text filter holds the boxes";
    ASSERT_OK(group->insertNodeAtIndex(bundle.get(), -1));
    // Reads the text info afresh at each call, so it sees what the last canvas change stored. With
    // no info it returns an empty list, which then fails the count of 2 in expectRects.
    const auto placed = [&] {
        std::vector<_KXRectF> rects;
        const KXSharedPtrCpp<KXCoreStackTextElements> info = text->textInfo();
        if (!info)
            return rects;
        for (const auto& element : info->textElements())
            rects.push_back(element->oRelativeRectAt100());
        return rects;
    };
    // The ASSERT returns from this lambda only, so after a wrong count the test still goes on to
    // the next canvas change.
    const auto expectRects = [&](_KXRectF expected, const char* what) {
        const std::vector<_KXRectF> rects = placed();
        ASSERT_EQ(rects.size(), 2u);
        for (const _KXRectF& rect : rects) {
            EXPECT_NEAR(rect.x, expected.x, 1e-5) << what;
            EXPECT_NEAR(rect.y, expected.y, 1e-5) << what;
            EXPECT_NEAR(rect.width, expected.width, 1e-5) << what;
            EXPECT_NEAR(rect.height, expected.height, 1e-5) << what;
        }
    };

    // 64 x 48 to 128 x 96, centred: the box (16, 12, 32, 24) is now at (48, 36) of the larger canvas.
    ASSERT_OK(doc->resizeCanvas({0, 0, 128, 96}, true, 0, 0));
    // The shift is (128 - 64) / 2 = 32 and (96 - 48) / 2 = 24, so 16 + 32 = 48 and 12 + 24 = 36.
    // As fractions of the new canvas: 48 / 128 = 36 / 96 = 0.375, and 32 / 128 = 24 / 96 = 0.25.
    expectRects({0.375f, 0.375f, 0.25f, 0.25f}, "resized");
    // Extended to 200 x 200 with the picture at (10, 20): the box is at (58, 56).
    ASSERT_OK(doc->extendCanvas({10, 20}, {200, 200}));
    // 48 + 10 = 58 and 36 + 20 = 56, over 200, give 0.29 and 0.28. The box keeps its 32 x 24 size,
    // now 32 / 200 = 0.16 and 24 / 200 = 0.12.
    expectRects({0.29f, 0.28f, 0.16f, 0.12f}, "extended");
    // Without layers moved, the text stays relative to the canvas.
    ASSERT_OK(doc->resizeCanvas({0, 0, 100, 100}, false, 0, 0));
    // The fractions stay as they were, so on the 100 x 100 canvas the box itself is now 16 x 12 at
    // (29, 28).
    expectRects({0.29f, 0.28f, 0.16f, 0.12f}, "not moved");
    // An empty canvas divides by nothing: the text keeps its place.
    ASSERT_OK(doc->extendCanvas({0, 0}, {0, 0}));
    expectRects({0.29f, 0.28f, 0.16f, 0.12f}, "empty canvas");
}

TEST_F(DocImages, ACropCountsOnlyWhenItsBundleIsOnAndItCropsSomething)
{
    KXCoreStackCropInfo info;
    EXPECT_FALSE(doc->cropInfo(info)) << "no crop bundle";
    KXCoreStackCropInfo crop;
    crop.enabled = true;
    // Reaches from -500000 to 500000 on both axes and so encloses the 64 x 48 canvas completely.
    crop.rect = {-500000, -500000, 1000000, 1000000};
    ASSERT_EQ(doc->setCropInfo(crop), kKXNoError);
    // The bundle exists although the crop cuts nothing, so the false below is due to the rectangle
    // and not to a missing bundle.
    ASSERT_NE(doc->cropBundle(), nullptr);
    EXPECT_FALSE(doc->cropInfo(info)) << "the whole-image rectangle crops nothing";

    crop.rect = {8, 8, 32, 24};
    ASSERT_EQ(doc->setCropInfo(crop), kKXNoError);
    EXPECT_TRUE(doc->cropInfo(info));
    EXPECT_EQ(info.rect, crop.rect);
    // The stored rectangle stays {8, 8, 32, 24}; switching the bundle off is enough to make the
    // crop not count.
    doc->cropBundle()->setEnabled(false);
    EXPECT_FALSE(doc->cropInfo(info)) << "a disabled crop bundle";

    // The fit starts from the whole canvas with angle 0, not from the rectangle still held by the
    // disabled bundle. The result comes back enabled all the same.
    const KXCoreStackCropInfo fitted = doc->createCropInfoWithAspectRatio(3, 2);
    EXPECT_TRUE(fitted.enabled);
    EXPECT_EQ(fitted.angle, 0.0f) << "a disabled crop lends nothing";
    EXPECT_EQ(fitted.rect, KXRectFApplyAspectRatio(doc->canvasRectAt100(), 1.0f, 1.0f));
}

TEST_F(DocImages, ACropInfoForAStraighteningThatCutsNothingKeepsItsAngleAroundTheWholeCanvas)
{
    KXCoreStackCropInfo straightened;
    straightened.enabled = true;
    straightened.angle = 7.5f;
    straightened.rect = {-500000, -500000, 1000000, 1000000};
    ASSERT_EQ(doc->setCropInfo(straightened), kKXNoError);
    KXCoreStackCropInfo stored;
    // The return value only says whether something is cut. The info is filled in even when it is
    // false, so the angle can still be read from it.
    ASSERT_FALSE(doc->cropInfo(stored));
    ASSERT_EQ(stored.angle, 7.5f);

    const KXCoreStackCropInfo fitted = doc->createCropInfoWithAspectRatio(3, 2);
    EXPECT_TRUE(fitted.enabled);
    EXPECT_EQ(fitted.angle, 7.5f);
    // The enclosing rectangle is not used for the fit; the canvas takes its place, while the angle
    // is carried over.
    EXPECT_EQ(fitted.rect, KXRectFApplyAspectRatio(doc->canvasRectAt100(), 1.0f, 1.0f));

    // A crop that cuts keeps its angle too, its own rectangle fitted.
    straightened.rect = {8, 8, 32, 24};
    ASSERT_EQ(doc->setCropInfo(straightened), kKXNoError);
    const KXCoreStackCropInfo cut = doc->createCropInfoWithAspectRatio(3, 2);
    EXPECT_TRUE(cut.enabled);
    EXPECT_EQ(cut.angle, 7.5f);
    // Now that the crop cuts something, the fit starts from its own 32 x 24 rectangle at (8, 8)
    // instead of the canvas.
    EXPECT_EQ(cut.rect, KXRectFApplyAspectRatio(_KXRectF {8, 8, 32, 24}, 1.0f, 1.0f));
}

TEST_F(DocImages, AnEmptyPreviewIsNeverUsedAndAHugeCanvasHasNoSize)
{
    // A colour fill with an empty extent gives an image object that exists but covers nothing,
    // which a plain null check would let through.
    const auto nothing = KXMakeShared<KXCoreFilterSpotColor>();
    nothing->setColor({1, 1, 1, 1});
    nothing->setExtent({0, 0, 0, 0});
    const KXSharedPtrCpp<KXCoreImage> empty = nothing->outputImage();
    ASSERT_TRUE(empty);
    doc->setDocPreview(empty);
    // A scale of 0 marks a preview that can't be used, since no finite enlargement would make it
    // fill the canvas.
    EXPECT_EQ(doc->docPreviewScale(), 0.0f);
    KXCoreStackCreateImageParams params(QStringLiteral("render"));
    params.setUseDocPreview(true);
    const KXImagePtr rendered = render(params);
    ASSERT_NE(rendered, nullptr);
    EXPECT_TRUE(picturesMatch(rendered, pixels, kHalfFloatTolerance)) << "the layers, not a preview of no size";

    // Each side is judged on its own: a side too large to be expressed as a size becomes 0, while
    // the other keeps its value. The second case does the same with a huge negative height.
    doc->setCanvasRect100(_KXRectF {0, 0, 1e30f, 48});
    EXPECT_EQ(doc->canvasSize(), (_KXSize {0, 48}));
    doc->setCanvasRect100(_KXRectF {0, 0, 64, -1e30f});
    EXPECT_EQ(doc->canvasSize(), (_KXSize {64, 0}));
}

TEST_F(DocImages, ExportNeedsLayersAndTheCatalogsMetadata)
{
    __KXDoc* exported = nullptr;
    // The catalog service is absent for this document too, yet the answer is bad data and not "not
    // ready", so the layers are checked before the service.
    const auto bare = KXMakeShared<KXCoreStackDocCtrlr>();
    EXPECT_EQ(bare->createNativeDoc(true, false, exported), kKXErrBadData) << "no layers to export";
    // Without the catalog service there is no metadata to give the document.
    EXPECT_EQ(doc->createNativeDoc(true, false, exported), kKXErrNotReady);
    EXPECT_EQ(doc->createNativeDocProxy(false, kKXMetaDataOrientationRotate90CW, exported), kKXErrNotReady);
    __KXMetaData* metadata = nullptr;
    EXPECT_EQ(doc->createNativeMetaData(metadata), kKXErrNotReady);
    // None of the failed calls may have set its output pointer.
    EXPECT_EQ(exported, nullptr);
    EXPECT_EQ(metadata, nullptr);
}

namespace {

/// A photo's stack with its own picture, as a loaded layer brings.
KXSharedPtrCpp<PCStackCtrlr> photoStack(const KXImagePtr& picture)
{
    // The picture is loaded before the stack is configured. The checks are non-fatal because the
    // function returns a value, so a stack comes back even after a failure, which is then reported
    // by the EXPECT.
    auto stack = KXMakeShared<PCStackCtrlr>();
    const auto params = KXMakeShared<KXCoreStackImageParams>();
    params->setBaseImage(picture.get());
    params->setEdit(true);
    EXPECT_OK(stack->loadImage(params.get()));
    EXPECT_OK(stack->configure());
    return stack;
}

} // namespace

// The document's filtered rectangle is the picture that it draws: a photo cropped by its own stack, alone on the
// canvas, is drawn as its crop, and so the view fits and the previews are scaled to that crop. Where the layers are
// composed on the whole canvas, the canvas is the picture, cropped or not.
TEST(DocFilteredRect, IsThePictureThatTheDocumentDraws)
{
    // This test has no fixture to set anything up, so it registers the model itself before the
    // first stack is made.
    ASSERT_OK(registerPCModel());
    const KXImagePtr picture = makeTestPicture({0, 0, 48, 32}, {.depth = 16});
    struct Case {
        const char* what;
        bool layerCrop;
        bool docCrop;
        bool secondLayer;
        float opacity;
        // The expected rectangle at 100 percent, in the coordinates of the 48 x 32 canvas.
        _KXRectF drawn;
    };
    for (const Case& c : {
             // In the second case the two crops intersect: {24, 16, 24, 16} and {0, 0, 36, 24}
             // share 24 to 36 across and 16 to 24 down, which is {24, 16, 12, 8}. The last two
             // cases keep the photo's crop but expect the full 48 x 32, since a second layer or a
             // half-opaque one forces composition on the canvas.
             Case {"a photo cropped by its own stack, off centre", true, false, false, 1.0f, {24, 16, 24, 16}},
             Case {"and by the document's crop too", true, true, false, 1.0f, {24, 16, 12, 8}},
             Case {"the document's crop alone", false, true, false, 1.0f, {0, 0, 36, 24}},
             Case {"an uncropped photo", false, false, false, 1.0f, {0, 0, 48, 32}},
             Case {"a cropped photo with a second layer", true, false, true, 1.0f, {0, 0, 48, 32}},
             Case {"a cropped photo at half opacity", true, false, false, 0.5f, {0, 0, 48, 32}},
         }) {
        // A new document and stack for each case, so no crop or opacity carries over from the case
        // before; only the source picture is shared.
        const auto doc = KXMakeShared<PCStackDocCtrlr>();
        const KXSharedPtrCpp<PCStackCtrlr> stack = photoStack(picture);
        ASSERT_OK(doc->addLayer("Photo", stack.get()));
        if (c.layerCrop) {
            KXCoreStackBundleCrop* crop = nullptr;
            ASSERT_OK(stack->makeCropBundle(crop));
            crop->setEnabled(true);
            crop->setCropInfo({true, 0, {24, 16, 24, 16}});
            // Makes sure that the stack's own crop took effect, so a wrong rectangle further down
            // points to the document and not to the stack.
            ASSERT_EQ(stack->filteredImageRectAt100(), (_KXRectF {24, 16, 24, 16})) << c.what;
        }
        if (c.docCrop)
            ASSERT_OK(doc->setCropInfo({true, 0, {0, 0, 36, 24}}));
        // Stays null in the cases with one layer, which the test below uses to leave out the
        // second addLayer.
        const KXSharedPtrCpp<PCStackCtrlr> other = c.secondLayer ? photoStack(picture) : nullptr;
        if (other)
            ASSERT_OK(doc->addLayer("Other", other.get()));
        // The bottom layer, which alone may be composed on nothing.
        doc->layerAtIndex(doc->numLayers() - 1)->setOpacity(c.opacity);
        // Neither crop may shrink the canvas. It keeps the photo's full size, against which the
        // expected rectangles are written.
        ASSERT_EQ(doc->canvasRectAt100(), (_KXRectF {0, 0, 48, 32})) << c.what;

        EXPECT_EQ(doc->filteredImageRectAt100(), c.drawn) << c.what;
        KXCoreStackCreateImageParams params(QStringLiteral("drawn"));
        KXSharedPtrCpp<KXCoreImage> image;
        ASSERT_OK(doc->createImage(params, image));
        ASSERT_TRUE(image) << c.what;
        // The same rectangle is expected of the built image as of filteredImageRectAt100 above, so
        // the reported and the drawn rectangle can't drift apart unnoticed.
        EXPECT_EQ(image->extent(), c.drawn) << c.what;
    }
}
