/*
 * Exercises a layer that works over two stack controllers, an image stack and a layer stack, and
 * the group, list and target that refer to layers. An image controller that records its calls
 * takes the place of real rendering, so the tests can see what a layer asked of it. Some tests
 * leave out a stack or the layer bundle and compare the resulting errors or defaults. Others
 * register the bundle catalogue first, because the layer stack gets its layer bundle from there.
 * That registration belongs to KXCoreStackCtrlr as a class, so it outlasts the test that made it.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLayer.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayerGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackTarget.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Foundation/CFDictionary.h"

#include <gtest/gtest.h>

namespace {

// Plays the image stack without running a filter: it hands out a small image and keeps a record of
// the requested image types and fill colours. Set `fillStatus` or `chroma` before the call under
// test to choose what the layer gets back.
class ImageCtrlr final : public KXCoreStackCtrlr {
public:
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image) override
    {
        // Recorded on each call, so the length of the list counts the renders and its entries show
        // the type as it arrives here, after the layer has had its chance to change it.
        imageTypes << params.imageType();
        // The caller receives a raw pointer and with it the reference. Without `detach` the
        // temporary smart pointer would release the image at the end of this statement.
        image = KXCoreImage::imageFromKXImage(KXImageMake({0, 0, 8, 8}, 8, 4).get()).detach();
        return kKXNoError;
    }
    QStringList imageTypes;

    int fillBasePixelsWithColor(QColor& color) override
    {
        // The colour is noted even when `fillStatus` is a failure, so a refused fill still counts
        // as a fill that was asked for.
        fills << color;
        return fillStatus;
    }
    QList<QColor> fills;
    int fillStatus = kKXNoError;

    int createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams&) override
    {
        // A copy takes over the model ID alone. Its recorded lists start empty, and `fillStatus`
        // and `chroma` start at their defaults.
        auto made = KXMakeShared<ImageCtrlr>();
        made->setModelID(modelID());
        copy = made.detach();
        return kKXNoError;
    }

    /// What the clean chroma pixels are: none (a null pair) or a pair that holds no pixels in memory.
    enum class Chroma { Missing, WithoutPixels };
    // Starts as `Missing`, so a test that never sets it gets a null pair together with a success
    // status.
    Chroma chroma = Chroma::Missing;
    int createCleanChromaPixels(bool, KXCorePixelPair*& pixels) override
    {
        // Both cases are followed by kKXNoError. The caller therefore can't rely on the status and
        // has to look at the pair itself.
        pixels = chroma == Chroma::Missing ? nullptr : KXMakeShared<KXCorePixelPair>().detach();
        return kKXNoError;
    }
};

/// The bundle catalogue, as at start-up, for the modules that the program has none of yet: it gives a layer's stack
/// its layer bundle.
void registerTheCatalogue()
{
    for (const PCModel::Module& module : PCModel::kCatalogueModules) {
        // Several tests call this function in one process. A module whose class ID already has
        // bundle infos is skipped, so a later call doesn't register it again.
        if (!KXCoreStackCtrlr::bundleInfos(QLatin1String(module.groupClassID)).empty())
            continue;
        KXCoreStackBundleInfoMgr* manager = nullptr;
        // A failed ASSERT returns from this function and not from the test that called it, which
        // is why the callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(PCModel::createModuleBundleInfoMgr(module, manager), kKXNoError);
        // Creation hands over a reference through the raw pointer. Adopting it adds none, and
        // `held` gives it up at the end of the pass, after the registration.
        const KXSharedPtrCpp<KXCoreStackBundleInfoMgr> held = KXAdopt(manager);
        ASSERT_EQ(KXCoreStackCtrlr::registerBundleInfoMgr(QLatin1String(module.groupClassID), held.get()), kKXNoError);
    }
}

} // namespace

// A new layer already has a layer stack, which is also its target, but no image stack. Writing and
// loading both give kKXErrBadData until an image stack is set.
TEST(StackLayer, ArchivesBothStacksAndNeedsThem)
{
    auto layer = KXMakeShared<KXCoreStackLayer>();
    EXPECT_EQ(layer->classID(), "layer");
    EXPECT_EQ(layer->type(), kKXCoreStackNodeTypeBundle);
    EXPECT_EQ(layer->targetStackCtrlr(), layer->layerStackCtrlr());
    CFMutableDictionaryPtr info;
    EXPECT_EQ(layer->createInfo(nullptr, info), kKXErrBadData);

    auto image = KXMakeShared<ImageCtrlr>();
    image->setModelID("photo-7");
    layer->setImageStackCtrlr(image);
    ASSERT_EQ(layer->createInfo(nullptr, info), kKXNoError);
    ASSERT_TRUE(info->contains(kKXCoreStackKeyImageStack));
    ASSERT_TRUE(info->contains(kKXCoreStackKeyLayerStack));

    auto loaded = KXMakeShared<KXCoreStackLayer>();
    // The archive is complete here; what is lacking is the image controller on the receiving
    // layer. It has to be set before `loadInfo`, as the next two lines do.
    EXPECT_EQ(loaded->loadInfo(nullptr, info), kKXErrBadData);
    loaded->setImageStackCtrlr(KXMakeShared<ImageCtrlr>().get());
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    // The ID was given to the first layer's image controller and never to a layer, so this value
    // has travelled through the archive and is read by way of the image stack.
    EXPECT_EQ(loaded->modelID(), "photo-7");
    EXPECT_EQ(loaded->targetStackCtrlr(), loaded->layerStackCtrlr());
    CFMutableDictionaryPtr again;
    ASSERT_EQ(loaded->createInfo(nullptr, again), kKXNoError);
    // CFEqual compares contents, so writing the loaded layer again must give the same keys and
    // values as the first archive.
    EXPECT_TRUE(CFEqual(info, again));

    info->remove(kKXCoreStackKeyLayerStack);
    EXPECT_EQ(loaded->loadInfo(nullptr, info), kKXErrBadData);
    // No dictionary at all is kKXErrNoObject, while a dictionary that lacks a stack, as on the
    // line before, is kKXErrBadData.
    EXPECT_EQ(loaded->loadInfo(nullptr, nullptr), kKXErrNoObject);
}

// A layer without its image stack (or a source without its stacks) refuses what the written form would run through
// null.
TEST(StackLayer, RefusesWhatItsMissingStacksWouldBeNeededFor)
{
    auto bare = KXMakeShared<KXCoreStackLayer>();
    auto layer = KXMakeShared<KXCoreStackLayer>();
    KXCoreStackCreateImageParams params("render");
    KXCoreImage* out = nullptr;
    // A source that exists but lacks a stack gives kKXErrBadData. A null source gives
    // kKXErrNoObject, which TargetsTheImageStackForItsBundles checks.
    EXPECT_EQ(layer->copy(bare, KXCoreStackCopyParams()), kKXErrBadData) << "copy of a source without its stacks";
    EXPECT_EQ(layer->createImage(params, nullptr, true, out), kKXErrNoObject) << "createImage";
    EXPECT_EQ(layer->createLayerImage(params, out), kKXErrNoObject) << "createLayerImage";
    EXPECT_EQ(layer->rotate(KXMetaDataOrientation(6), false, false, nullptr), kKXErrNoObject) << "rotate";
    EXPECT_EQ(layer->makeUnique(), kKXErrNoObject) << "makeUnique";
    EXPECT_EQ(layer->saveToDoc(false, nullptr), kKXErrNoObject) << "saveToDoc";
    EXPECT_EQ(layer->createImageWithTransform(params, nullptr, out), kKXErrNoObject) << "createImageWithTransform";
    // `out` began as null and is still null after the three image calls, so a failure leaves the
    // caller nothing to release.
    EXPECT_FALSE(out);

    // An image stack but a layer stack without its layer bundle.
    auto image = KXMakeShared<ImageCtrlr>();
    layer->setImageStackCtrlr(image);
    // A controller made directly like this has no layer bundle, which the next line confirms
    // before any error code is compared.
    layer->setLayerStackCtrlr(KXMakeShared<KXCoreStackCtrlrLayer>().get());
    ASSERT_FALSE(layer->layerBundle());
    // The same call gave kKXErrNoObject while the image stack was missing. With that stack set,
    // the missing layer bundle gives kKXErrNotFound instead, so the code tells which part is
    // absent.
    EXPECT_EQ(layer->createImageWithTransform(params, nullptr, out), kKXErrNotFound) << "createImageWithTransform";
    EXPECT_FALSE(out);
    EXPECT_EQ(layer->reloadLayerProperties(CFDictionary::make().get()), kKXErrNoObject) << "reloadLayerProperties";
    CFMutableDictionaryPtr info;
    EXPECT_EQ(layer->createInfoLayerProperties(info), kKXErrNoObject) << "createInfoLayerProperties";

    // Clean chroma pixels that aren't there, or hold nothing in memory, give the document no layer.
    const KXDocPtr doc = KXDocCreate();
    for (const ImageCtrlr::Chroma chroma : {ImageCtrlr::Chroma::Missing, ImageCtrlr::Chroma::WithoutPixels}) {
        // The layer has its image stack and a real document in both rounds, and the controller
        // reports success, so the failure comes from what the layer finds in the pixels.
        image->chroma = chroma;
        EXPECT_EQ(layer->saveToDoc(false, doc.get()), kKXErrFailed) << "saveToDoc, chroma " << int(chroma);
    }
}

// A layer before its image stack is set, over a layer stack without its layer bundle, passes over what it lacks:
// the forwarding calls reach no controller or bundle that isn't there.
TEST(StackLayer, PassesOverTheStacksAndBundleItLacks)
{
    auto layer = KXMakeShared<KXCoreStackLayer>();
    layer->setLayerStackCtrlr(KXMakeShared<KXCoreStackCtrlrLayer>().get());
    ASSERT_FALSE(layer->imageStackCtrlr());
    ASSERT_FALSE(layer->layerBundle());

    // The fill is asked for, but there is no image stack to fill. The call still succeeds and the
    // colour is stored on the layer, as the next line reads back.
    EXPECT_EQ(layer->setFillColor(QColor(Qt::red), true), kKXNoError) << "setFillColor";
    EXPECT_EQ(layer->fillColor(), QColor(Qt::red));
    EXPECT_EQ(layer->invalidateAll(), kKXNoError) << "invalidateAll";
    // The calls from here to `setLayerMaskPixels` have no result that is checked. What counts is
    // that they return without going through a null controller or bundle.
    layer->invalidateOnLayerTransform();
    layer->resetMapPoint();
    layer->setMaxCPUs(2);
    layer->setUseBasePixelTextures(true);
    layer->updateModelID();
    layer->removeUnusedCPUPixels();
    layer->invalidateRenderID(QStringLiteral("render"));
    layer->setName(QStringLiteral("Name"));
    layer->setOpacity(0.5f);
    layer->setOrigin({3, 4});
    layer->setLayerMaskPixels(KXImageMake({0, 0, 4, 4}, 8, 1).get());
    EXPECT_FALSE(layer->cachedItemDirty()) << "cachedItemDirty";
    std::vector<t_KXCoreStackAsset> assets;
    layer->requiredAssets(assets);
    EXPECT_TRUE(assets.empty()) << "requiredAssets";
    // With no image stack to ask, the value is the one of the layer stack.
    EXPECT_EQ(layer->inferencePriorityBias(), layer->layerStackCtrlr()->inferencePriorityBias())
        << "inferencePriorityBias";
    EXPECT_FALSE(layer->imageLoaded()) << "imageLoaded";
    EXPECT_TRUE(layer->modelID().isEmpty()) << "modelID";
    EXPECT_EQ(layer->calcUncompressedSize(), 0u) << "calcUncompressedSize";
    EXPECT_EQ(layer->origImageRectAt100().width, 0) << "origImageRectAt100";
    // Opacity was set to 0.5 and the origin to (3, 4) above, yet 1.0 and 0 come back. Without a
    // layer bundle such settings are dropped, and the getters answer with defaults.
    EXPECT_EQ(layer->opacity(), 1.0f) << "opacity";
    EXPECT_EQ(layer->origin().x, 0) << "origin";
    EXPECT_EQ(layer->blendMode(), kKXBlendModeNormal) << "blendMode";
    EXPECT_TRUE(layer->name().isEmpty()) << "name";
    EXPECT_EQ(layer->resetLayerProperties(), kKXNoError) << "resetLayerProperties";

    layer->setImageStackCtrlr(KXMakeShared<ImageCtrlr>().get());
    KXCoreStackCreateImageParams params("render");
    KXCoreImage* out = nullptr;
    // The image stack is now present, so the layer bundle is what's missing. `createImage` reports
    // that as kKXErrNoObject, where `createImageWithTransform` uses kKXErrNotFound for the same
    // state.
    EXPECT_EQ(layer->createImage(params, nullptr, true, out), kKXErrNoObject) << "createImage without a layer bundle";
    EXPECT_FALSE(out);
}

TEST(StackLayer, TargetsTheImageStackForItsBundles)
{
    auto layer = KXMakeShared<KXCoreStackLayer>();
    layer->setImageStackCtrlr(KXMakeShared<ImageCtrlr>().get());
    // A null bundle makes the image stack the target. The result says whether the target changed:
    // true here, and false when the call is repeated below.
    EXPECT_TRUE(layer->setTargetBundle(nullptr));
    EXPECT_EQ(layer->targetStackCtrlr(), layer->imageStackCtrlr());
    EXPECT_FALSE(layer->setTargetBundle(nullptr));
    EXPECT_EQ(layer->copy(nullptr, KXCoreStackCopyParams()), kKXErrNoObject);
}

TEST(StackLayer, AReplacedTargetControllerHandsTheTargetToItsSuccessor)
{
    // The old controllers are kept alive here, so that a target left on them is seen and not merely dangling.
    auto layer = KXMakeShared<KXCoreStackLayer>();
    const KXSharedPtrCpp<KXCoreStackCtrlr> oldLayerStack = KXRetain(layer->targetStackCtrlr());
    auto layerStack = KXMakeShared<KXCoreStackCtrlrLayer>();
    layer->setLayerStackCtrlr(layerStack.get());
    // The target was the old layer stack, so it moves to the new one along with the replacement.
    EXPECT_EQ(layer->targetStackCtrlr(), layerStack.get());

    auto oldImage = KXMakeShared<ImageCtrlr>();
    auto image = KXMakeShared<ImageCtrlr>();
    layer->setImageStackCtrlr(oldImage);
    // Setting an image stack doesn't pull the target away from the layer stack; that takes the
    // `setTargetBundle` call that follows.
    EXPECT_EQ(layer->targetStackCtrlr(), layerStack.get());
    ASSERT_TRUE(layer->setTargetBundle(nullptr));
    layer->setImageStackCtrlr(image);
    EXPECT_EQ(layer->targetStackCtrlr(), image.get());
    // The layer stack keeps its own link to the image stack. Replacing the image stack must update
    // that link as well as the target, or the two would disagree.
    EXPECT_EQ(layerStack->imageStackCtrlr(), image.get());
    layer->setLayerStackCtrlr(KXMakeShared<KXCoreStackCtrlrLayer>().get());
    // The target is the image stack by now, so replacing the layer stack leaves it alone.
    EXPECT_EQ(layer->targetStackCtrlr(), image.get());
}

TEST(StackLayerGroup, ComposesNothingWhenNoLayerIsVisibleAndChecksItsIndices)
{
    auto group = KXMakeShared<KXCoreStackLayerGroup>();
    EXPECT_EQ(group->type(), kKXCoreStackNodeTypeLayerGroup);
    auto a = KXMakeShared<KXCoreStackLayer>();
    auto b = KXMakeShared<KXCoreStackLayer>();
    // An index of -1 appends, so `a` ends up at index 0 and `b` at index 1.
    group->insertNodeAtIndex(a, -1);
    group->insertNodeAtIndex(b, -1);
    a->setEnabled(false);
    b->setEnabled(false);
    EXPECT_EQ(group->bottomVisibleLayer(), nullptr);
    a->setEnabled(true);
    EXPECT_EQ(group->bottomVisibleLayer(), a.get());
    a->setEnabled(false);

    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(KXImageMake({0, 0, 4, 4}, 8, 4).get());
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(group->createImage(params, input, out.outRef()), kKXNoError);
    // With both layers disabled the group hands back the input itself. The comparison is by
    // address, so an equal copy wouldn't pass.
    EXPECT_EQ(out.get(), input.get());
    // The two layers have indices 0 and 1, which makes 2 the first index past the end. It gives
    // null.
    EXPECT_EQ(group->layerAtIndex(2), nullptr);
    EXPECT_EQ(group->layerWithStackCtrlr(b->layerStackCtrlr()), b.get());
}

TEST(StackLayerList, KeepsItsSelectionInOrder)
{
    auto a = KXMakeShared<KXCoreStackLayer>();
    KXSharedPtrCpp<KXCoreStackLayerList> list;
    ASSERT_EQ(KXCoreStackLayerList::createLayerListWithLayer(a, 3, list.outRef()), kKXNoError);
    ASSERT_EQ(list->numLayers(), 1);
    EXPECT_TRUE(list->layerAtIndex(0)->target());
    // The 3 passed at creation is stored in the entry and is separate from its position in the
    // list, which is 0.
    EXPECT_EQ(list->layerAtIndex(0)->index(), 3);
    EXPECT_EQ(list->removeLayer(nullptr), kKXErrNoObject);
    // Removing a layer that isn't in the list succeeds and changes nothing, whereas a null layer
    // is an error.
    EXPECT_EQ(list->removeLayer(KXMakeShared<KXCoreStackLayer>().get()), kKXNoError);
    EXPECT_EQ(list->numLayers(), 1);
    EXPECT_FALSE(list->anyLayerNeedsTransparency());
    EXPECT_EQ(list->removeLayer(a), kKXNoError);
    EXPECT_EQ(list->numLayers(), 0);

    // An entry made without a layer is passed over where the list asks its layers.
    list->addLayer(nullptr, 1, true);
    list->addLayer(a, 2, true);
    // This entry was added with true as its third argument, but without a layer its target still
    // tests as false.
    EXPECT_FALSE(list->layerAtIndex(0)->target());
    // The list has two entries, and the one without a layer isn't counted. The name below likewise
    // comes from `a`, although the empty entry stands before it.
    EXPECT_EQ(list->visibleLayerCount(), 1);
    EXPECT_EQ(list->name(), a->name());
    EXPECT_FALSE(list->anyLayerNeedsTransparency());
}

TEST(StackTarget, ACopyHoldsItsOwnReferences)
{
    auto layer = KXMakeShared<KXCoreStackLayer>();
    KXCoreStackTarget target;
    EXPECT_EQ(target.bundle(), nullptr);
    EXPECT_EQ(target.group(), nullptr);
    target.setLayer(layer);
    // Taken after `setLayer`, so whatever `target` holds is already included and the copy alone
    // accounts for the difference.
    const int before = layer->RefCount();
    {
        const KXCoreStackTarget copy = target;
        EXPECT_EQ(copy.layer(), layer.get());
        // The copy must add exactly one reference, because its destructor gives one back. A copy
        // that took none would leave `target` with a layer that could be freed too early.
        EXPECT_EQ(layer->RefCount(), before + 1);
    }
    EXPECT_EQ(layer->RefCount(), before);
}

TEST(StackLayer, ShowsItsWholeStackWhereTheOriginalIsAskedOfAnotherLayer)
{
    ASSERT_NO_FATAL_FAILURE(registerTheCatalogue());
    auto layer = KXMakeShared<KXCoreStackLayer>();
    auto image = KXMakeShared<ImageCtrlr>();
    layer->setImageStackCtrlr(image);
    // Rendering needs the layer bundle, which comes from the catalogue registered above. A failure
    // here points to the registration and not to the image type.
    ASSERT_TRUE(layer->layerBundle());
    KXCoreStackCreateImageParams params("render");
    params.setImageType("original_image");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(layer->createImage(params, nullptr, true, out.outRef()), kKXNoError);
    EXPECT_TRUE(out);
    ASSERT_EQ(image->imageTypes.size(), 1);
    // The layer was asked for "original_image" but passed "full_stack" on to its image stack, and
    // the single entry shows that it asked once.
    EXPECT_EQ(image->imageTypes[0], "full_stack");
}

// A colour fill layer stores its colour, and fills its base pixels with it only when asked; a failing fill is
// returned. Its origin moves through the layer's own stack.
TEST(StackLayer, FillsWithItsColourWhenAskedAndMovesThroughItsLayerStack)
{
    ASSERT_NO_FATAL_FAILURE(registerTheCatalogue());
    auto layer = KXMakeShared<KXCoreStackLayer>();
    auto image = KXMakeShared<ImageCtrlr>();
    layer->setImageStackCtrlr(image);
    EXPECT_EQ(layer->setFillColor(QColor(10, 20, 30), false), kKXNoError);
    EXPECT_EQ(layer->fillColor(), QColor(10, 20, 30));
    EXPECT_TRUE(image->fills.isEmpty());
    // This overload takes red, green, blue and alpha in the range 0 to 255: {200, 100, 50, 255}
    // reaches the controller as QColor(200, 100, 50, 255), without scaling.
    layer->setFillColor(_KXVec4 {200, 100, 50, 255}, true);
    ASSERT_EQ(image->fills.size(), 1);
    EXPECT_EQ(image->fills[0], QColor(200, 100, 50, 255));
    image->fillStatus = kKXErrFailed;
    EXPECT_EQ(layer->setFillColor(QColor(1, 2, 3), true), kKXErrFailed);
    // The new colour stays after the failed fill; nothing is rolled back. The stored colour can
    // therefore differ from the colour of the base pixels.
    EXPECT_EQ(layer->fillColor(), QColor(1, 2, 3));
    EXPECT_FALSE(layer->layerTextBundle());

    // Makes sure that the cast two lines below isn't null before its result is used.
    ASSERT_TRUE(dynamic_cast<KXCoreStackBundleLayer*>(layer->layerBundle()));
    layer->setOrigin({12, 34});
    EXPECT_EQ(dynamic_cast<KXCoreStackBundleLayer*>(layer->layerBundle())->origin().y, 34);
    layer->setUseBasePixelTextures(true);
    EXPECT_EQ(layer->useBasePixelTextures(), image->useBasePixelTextures());
}

TEST(StackLayerGroup, ComposesTheBottomLayerFirst)
{
    ASSERT_NO_FATAL_FAILURE(registerTheCatalogue());
    auto group = KXMakeShared<KXCoreStackLayerGroup>();
    // Holds a reference to each image controller, so the recorded types can be read after the
    // group has rendered.
    std::vector<KXSharedPtrCpp<ImageCtrlr>> images;
    for (int i = 0; i < 3; ++i) {
        auto layer = KXMakeShared<KXCoreStackLayer>();
        images.push_back(KXMakeShared<ImageCtrlr>());
        layer->setImageStackCtrlr(images.back());
        ASSERT_TRUE(layer->layerBundle());
        // Appending puts the first layer at index 0, the top, and the last at index 2, the bottom.
        group->insertNodeAtIndex(layer, -1);
    }
    group->layerAtIndex(2)->setEnabled(false);
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(group->createImage(params, nullptr, out.outRef()), kKXNoError);
    EXPECT_TRUE(out);
    // The disabled bottom layer draws nothing; the two above it render their stacks once each.
    EXPECT_TRUE(images[2]->imageTypes.isEmpty());
    EXPECT_EQ(images[1]->imageTypes.size(), 1);
    EXPECT_EQ(images[0]->imageTypes.size(), 1);
    // Index 2 is disabled, so the lowest layer that still shows is the one at index 1.
    EXPECT_EQ(group->bottomVisibleLayer(), group->layerAtIndex(1));
}
