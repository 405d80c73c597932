/*
 * Checks how the sharpening, noise reduction and blur bundles link their filters into a chain, and
 * how they deal with archives that lack some of their items. filtersImage() builds a chain without
 * rendering it, after which the tests look at the input images the filters hold and compare them
 * by pointer with the image passed in. loadWithout() makes a new bundle from a shortened archive,
 * whereas loadInto() reloads an existing one, which may still hold items from before. Items are
 * dropped and looked up by index, so the order of the filter lists matters throughout.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleSharpening.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterMotionBlur.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterNoiseReduction.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterRadialBlur.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterProtectColors.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The tests rely on this order: dropping index 0 removes the high pass, and dropping 0 and 3
// removes the high pass and the colour protection.
const QList<QString> kSharpening {"KXCoreFilterSharpenHighPass", "KXCoreFilterSharpenProgressive",
                                  "KXCoreFilterUnsharpMask", "KXCoreFilterProtectColors"};
// Box blur is at index 4 and radial zoom blur is last, at index 5, so the first five entries are a
// bundle from before the radial zoom blur.
const QList<QString> kBlur {"KXCoreFilterGaussianBlur", "KXCoreFilterMotionBlur", "KXCoreFilterRadialBlur",
                            "KXCoreFilterSurfaceBlur",  "KXCoreFilterBoxBlur",    "KXCoreFilterRadialZoomBlur"};

// A failed cast is recorded with the class ID and null is returned, so the test that called goes
// on and has to expect a null pointer.
template <class Bundle>
KXSharedPtrCpp<Bundle> make(const QString& classID, const QList<QString>& filters)
{
    auto bundle = KXDynamicCast<Bundle>(makeBundle(classID, filters));
    EXPECT_TRUE(bundle) << classID.toStdString();
    return bundle;
}

// No pixels are computed. The filters keep the inputs they were given after the call, and those
// are what the tests inspect.
KXSharedPtrCpp<KXCoreImage> filtersImage(KXCoreStackBundle& bundle, KXCoreImage* input, float scale = 1)
{
    KXCoreStackCreateImageParams params("render");
    params.setScaleFactor(scale);
    KXSharedPtrCpp<KXCoreImage> out;
    EXPECT_EQ(bundle.createFiltersImage(params, input, out.outRef()), kKXNoError);
    return out;
}

/// The archive of `bundle` without the items at `dropped`, loaded into a new bundle.
template <class Bundle>
KXSharedPtrCpp<Bundle> loadWithout(KXCoreStackBundle& bundle, const QList<int>& dropped)
{
    CFMutableDictionaryPtr info;
    EXPECT_EQ(bundle.createInfo(nullptr, info), kKXNoError);
    // `items` is borrowed from `info`. The wanted entries are copied to `kept` before set()
    // replaces the array, after which `items` must not be used any more.
    const CFArrayRef items = info->get<CFArrayRef>(kKXCoreStackKeyItems);
    CFMutableArrayPtr kept = CFArray::make();
    for (CFIndex i = 0; i < items->count(); ++i)
        if (!dropped.contains(int(i)))
            kept->append(items->at(i));
    info->set(kKXCoreStackKeyItems, kept.get());
    KXCoreStackNode* node = nullptr;
    EXPECT_EQ(KXCoreStackNode::createNodeWithInfo(kKXCoreStackNodeTypeBundle, nullptr, info, node), kKXNoError);
    // KXAdopt() takes over the reference that came with the raw pointer. A node of another class
    // makes the cast, and so the result, null.
    return KXDynamicCast<Bundle>(KXAdopt(node));
}

/// `bundle` reloaded in place from `source`'s archive.
void loadInto(KXCoreStackBundle& bundle, KXCoreStackBundle& source)
{
    CFMutableDictionaryPtr info;
    ASSERT_EQ(source.createInfo(nullptr, info), kKXNoError);
    ASSERT_EQ(bundle.loadInfo(nullptr, info), kKXNoError);
}

} // namespace

TEST(SharpeningBundle, EndsWithTheColourProtectionSwitchedOffForTheChainAndOnAgain)
{
    auto bundle = make<KXCoreStackBundleSharpening>("bundle_sharpening", kSharpening);
    EXPECT_TRUE(bundle->isProgressiveFilterEnabled());
    EXPECT_FALSE(bundle->isHighPassFilterEnabled());
    EXPECT_FALSE(bundle->isUnsharpMaskFilterEnabled());
    // The bundle is put into a group because the group counts the changes its children report.
    auto group = KXMakeShared<TestGroup>();
    group->insertNodeAtIndex(bundle, -1);
    bundle->setProgressiveFilterEnabled(false);
    KXCoreStackItem* const protectItem = bundle->getProtectColorsStackItem();
    protectItem->setEnabled(false);
    // Taken after the setters above, so a higher count later can only come from building the
    // chain, which switches the protection item on again.
    const int changes = group->changes;

    // With every sharpening off, the protection gets the input as both images, and ends switched on.
    auto input = makeGreyImage();
    ASSERT_TRUE(filtersImage(*bundle, input));
    const KXCoreFilter* protect = protectItem->filter();
    EXPECT_EQ(protect->inputImageAtIndex(0), input.get());
    EXPECT_EQ(protect->inputImageAtIndex(1), input.get());
    EXPECT_TRUE(protectItem->enabled());
    EXPECT_GT(group->changes, changes);

    // The chain runs without the protection item, which then mixes the sharpened image over the input.
    bundle->setProgressiveFilterEnabled(true);
    const auto sharpened = filtersImage(*bundle, input);
    EXPECT_EQ(protect->inputImageAtIndex(0), input.get());
    ASSERT_TRUE(sharpened);
    ASSERT_TRUE(protect->inputImageAtIndex(1));
    EXPECT_NE(protect->inputImageAtIndex(1), input.get());
    // The sharpening starts from the untouched input, so the protection has not been applied ahead
    // of it.
    EXPECT_EQ(bundle->getProgressiveStackItem()->filter()->inputImage(), input.get());
    EXPECT_TRUE(protectItem->enabled());

    auto other = make<KXCoreStackBundleSharpening>("bundle_sharpening", kSharpening);
    // Progressive is on by default, so this one flag is enough to make the two unequal. They are
    // equal again below although only `bundle` has been rendered and sits in a group: neither
    // counts in the comparison.
    other->setProgressiveFilterEnabled(false);
    EXPECT_FALSE(*bundle == *other);
    other->setProgressiveFilterEnabled(true);
    EXPECT_TRUE(*bundle == *other);
}

TEST(SharpeningBundle, KeepsItsItemsUntilOthersOfTheirClassReplaceThem)
{
    auto bundle = make<KXCoreStackBundleSharpening>("bundle_sharpening", kSharpening);
    KXCoreStackItem* const highPass = bundle->getHighPassStackItem();
    ASSERT_TRUE(highPass);
    // High pass is off in a new bundle, so finding it on after the load proves that the old item,
    // with its state, was kept.
    highPass->setEnabled(true);

    // An archive without the high pass: the bundle keeps the item it held, the others are the loaded ones.
    auto source = make<KXCoreStackBundleSharpening>("bundle_sharpening", kSharpening);
    source->setUnsharpMaskFilterEnabled(true);
    loadInto(*bundle, *loadWithout<KXCoreStackBundleSharpening>(*source, {0}));
    // The load leaves three children, so the unsharp mask moves from index 2 to 1. The high pass
    // is not among them but can still be reached, which means the bundle holds on to it apart from
    // its list of children.
    ASSERT_EQ(bundle->childCount(), 3);
    EXPECT_EQ(bundle->getHighPassStackItem(), highPass);
    EXPECT_TRUE(bundle->isHighPassFilterEnabled());
    EXPECT_EQ(bundle->getUnsharpMaskStackItem(), bundle->stackItemAtIndex(1));
    EXPECT_TRUE(bundle->isUnsharpMaskFilterEnabled());
}

TEST(SharpeningBundle, AnArchiveWithoutAnItemComparesAndRenders)
{
    // A stored bundle may lack items: those are off, and without the protection the sharpened image is the result.
    auto full = make<KXCoreStackBundleSharpening>("bundle_sharpening", kSharpening);
    auto bundle = loadWithout<KXCoreStackBundleSharpening>(*full, {0, 3});
    auto twin = loadWithout<KXCoreStackBundleSharpening>(*full, {0, 3});
    ASSERT_TRUE(bundle && twin);
    EXPECT_FALSE(bundle->isHighPassFilterEnabled());
    // There is no item to switch on, so the setter must do nothing; the bundle stays equal to its
    // twin, which was not touched.
    bundle->setHighPassFilterEnabled(true);
    EXPECT_TRUE(*bundle == *twin);
    auto input = makeGreyImage();
    const auto out = filtersImage(*bundle, input);
    ASSERT_TRUE(out);
    EXPECT_EQ(bundle->getProgressiveStackItem()->filter()->inputImage(), input.get());
    // The progressive filter is still there and on, so the result must be a new image and not the
    // input handed through.
    EXPECT_NE(out.get(), input.get());
}

TEST(NoiseReductionBundle, ChainsUpToTheBlendingOptionsAndTogglesTheViews)
{
    auto bundle = make<KXCoreStackBundleNoiseReduction>(
        "bundle_noise_reduction",
        {"KXCoreFilterNoiseReduction", "KXCoreFilterBlendingOptions", "KXCoreFilterGaussianBlur"});
    auto input = makeGreyImage();
    ASSERT_TRUE(filtersImage(*bundle, input));
    const KXCoreFilter* noise = bundle->noiseReductionStackItem()->filter();
    const KXCoreFilter* blend = bundle->blendingOptionsStackItem()->filter();
    const KXCoreFilter* blur = bundle->stackItemAtIndex(2)->filter();
    EXPECT_EQ(noise->inputImage(), input.get());
    // The blending options get two images: the noise-reduced one at index 0 and the original at
    // index 1 to mix it with.
    EXPECT_EQ(blend->inputImageAtIndex(1), input.get());
    EXPECT_NE(blend->inputImageAtIndex(0), input.get());
    EXPECT_FALSE(blur->inputImage()); // The blur after the blending options is not applied.

    // While enabled, the blending options end the chain. Once they are off the chain runs on, and
    // the blur receives the noise-reduced image.
    bundle->blendingOptionsStackItem()->setEnabled(false);
    ASSERT_TRUE(filtersImage(*bundle, input));
    ASSERT_TRUE(blur->inputImage());
    EXPECT_NE(blur->inputImage(), input.get());

    // The return value tells whether the setting changed, so the same call gives true the first
    // time and false the second.
    EXPECT_TRUE(bundle->setShowLumaOnly(true));
    EXPECT_FALSE(bundle->setShowLumaOnly(true));
    EXPECT_TRUE(bundle->noiseReductionStackItem()->paramBool(kKXNoiseReductionShowLumaOnly));
    bundle->setBlendApplyColor({255, 0, 51, 255});
    EXPECT_EQ(bundle->blendingOptionsStackItem()->paramInt(kKXBlendingOptionsApplyType), 13);
}

// What the noise reduction's chain refuses or passes over rather than read through null: no input, an item that
// holds no filter, and a filter that gives no image.
TEST(NoiseReductionBundle, RefusesNoInputAndPassesOverAnItemWithoutAFilter)
{
    auto bundle = make<KXCoreStackBundleNoiseReduction>("bundle_noise_reduction",
                                                        {"KXCoreFilterNoiseReduction", "KXCoreFilterBlendingOptions"});
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    // A missing input is refused with an error before any image is handed out, so `out` stays
    // null.
    EXPECT_EQ(bundle->createFiltersImage(params, nullptr, out.outRef()), kKXErrBadParam);
    EXPECT_FALSE(out);

    // The item stays in the chain without its filter and is skipped, so the blending options
    // receive the input itself as image 0.
    bundle->stackItemAtIndex(0)->setFilter(nullptr);
    auto input = makeGreyImage();
    ASSERT_TRUE(filtersImage(*bundle, input));
    EXPECT_EQ(bundle->blendingOptionsStackItem()->filter()->inputImageAtIndex(0), input.get());
    // A filter of the chain that gives no image leaves the image before it, and the bundle still gives one.
    auto failing = make<KXCoreStackBundleNoiseReduction>("bundle_noise_reduction",
                                                         {"KXTestCountingFilter", "KXCoreFilterBlendingOptions"});
    // With the blending options off, the failing filter is the whole chain, so the result shows
    // directly which image is passed on when it gives none.
    failing->stackItemAtIndex(1)->setEnabled(false);
    // The flag is static and affects each filter of this class, so it is cleared right after the
    // one call that needs it and before the result is checked.
    KXTestCountingFilter::sGivesNothing = true;
    const auto passed = filtersImage(*failing, input);
    KXTestCountingFilter::sGivesNothing = false;
    EXPECT_EQ(passed.get(), input.get());
}

TEST(BlurBundle, StartsGaussianCompletesOlderArchivesAndSmoothsOnlyTheFirstAskingBlur)
{
    auto bundle = make<KXCoreStackBundleBlur>("bundle_blur", kBlur);
    EXPECT_TRUE(bundle->isGaussianBlurFilterEnabled());
    for (bool enabled : {bundle->isMotionBlurFilterEnabled(), bundle->isRadialBlurFilterEnabled(),
                         bundle->isRadialZoomBlurFilterEnabled(), bundle->isSurfaceBlurFilterEnabled(),
                         bundle->isBoxBlurFilterEnabled()})
        EXPECT_FALSE(enabled);

    // An archive of five items gains a disabled radial zoom blur as its last child.
    auto older = make<KXCoreStackBundleBlur>("bundle_blur", kBlur.mid(0, 5));
    CFMutableDictionaryPtr info;
    ASSERT_EQ(bundle->createInfo(nullptr, info), kKXNoError);
    // copy() gives the test an array of its own, which stays valid when set() replaces the one in
    // `info`.
    CFMutableArrayPtr items = info->get<CFArrayRef>(kKXCoreStackKeyItems)->copy();
    CFMutableArrayPtr five = CFArray::make();
    for (CFIndex i = 0; i < 5; ++i)
        five->append(items->at(i));
    info->set(kKXCoreStackKeyItems, five.get());
    KXCoreStackNode* node = nullptr;
    ASSERT_EQ(KXCoreStackNode::createNodeWithInfo(kKXCoreStackNodeTypeBundle, nullptr, info, node), kKXNoError);
    const auto loaded = KXDynamicCast<KXCoreStackBundleBlur>(KXAdopt(node));
    ASSERT_TRUE(loaded);
    // Five items were archived and six are found. The added one takes index 5, the place it has in
    // a new bundle, so indexes mean the same for old and new archives.
    ASSERT_EQ(loaded->childCount(), 6);
    EXPECT_EQ(loaded->stackItemAtIndex(5), loaded->radialZoomBlurStackItem());
    EXPECT_FALSE(loaded->isRadialZoomBlurFilterEnabled());

    bundle->setGaussianBlurFilterEnabled(false);
    bundle->setMotionBlurFilterEnabled(true);
    bundle->setRadialBlurFilterEnabled(true);
    // Two enabled blurs ask for smoothing. Motion blur comes before radial blur, so its 3 is used;
    // at half scale the radial value would give a radius of 4.5, and the sum of both would give 6.
    bundle->motionBlurStackItem()->setParamInt(kKXMotionBlurSmoothing, 3);
    bundle->radialBlurStackItem()->setParamInt(kKXRadialBlurSmoothing, 9);
    auto input = makeGreyImage();
    const auto smoothed = filtersImage(*bundle, input, 0.5f);
    // The motion smoothing of 3 at half scale: a Gaussian blur of radius 1.5 over the chain.
    const auto describe = [](const KXSharedPtrCpp<KXCoreImage>& image) {
        return QString::fromStdString(image && image->rootFilter() ? image->rootFilter()->description() : "");
    };
    EXPECT_TRUE(describe(smoothed).contains("GAUSSIAN BLUR")) << describe(smoothed).toStdString();
    EXPECT_TRUE(describe(smoothed).contains("radius:1.50")) << describe(smoothed).toStdString();
    // The radial blur still has its smoothing of 9 but is switched off, and the motion blur is on
    // but asks for 0. Neither may bring the extra Gaussian blur back.
    bundle->motionBlurStackItem()->setParamInt(kKXMotionBlurSmoothing, 0);
    bundle->setRadialBlurFilterEnabled(false);
    EXPECT_FALSE(describe(filtersImage(*bundle, input, 0.5f)).contains("GAUSSIAN BLUR"));

    // One call sets the centre for both radial blurs. The test reads y from the zoom item and x
    // from the plain one, and the two values differ so that swapped axes would show.
    bundle->setBlurCenterPoint(0.25f, 0.75f);
    EXPECT_FLOAT_EQ(bundle->radialZoomBlurStackItem()->paramFloat(CFSTR("RadialZoomBlurCenterY")), 0.75f);
    EXPECT_FLOAT_EQ(bundle->radialBlurStackItem()->paramFloat(kKXRadialBlurCenterX), 0.25f);
    auto other = make<KXCoreStackBundleBlur>("bundle_blur", kBlur);
    EXPECT_FALSE(*other == *bundle);
}

TEST(BlurBundle, KeepsItsItemsAcrossALoadAndTakesAnArchiveWithoutOne)
{
    auto bundle = make<KXCoreStackBundleBlur>("bundle_blur", kBlur);
    KXCoreStackItem* const box = bundle->boxBlurStackItem();
    ASSERT_TRUE(box);
    // Box blur is off by default, so a flag that is still on after the load below must belong to
    // the old item.
    bundle->setBoxBlurFilterEnabled(true);

    // Loaded without the box blur: the bundle still reaches the item it held, and its flag counts.
    auto full = make<KXCoreStackBundleBlur>("bundle_blur", kBlur);
    auto withoutBox = loadWithout<KXCoreStackBundleBlur>(*full, {4});
    ASSERT_TRUE(withoutBox);
    // This bundle was created from the shortened archive and never held a box blur. The accessor
    // gives null, the flag reads as off, and switching it on has no effect, as the comparison with
    // the twin shows.
    EXPECT_FALSE(withoutBox->boxBlurStackItem());
    EXPECT_FALSE(withoutBox->isBoxBlurFilterEnabled());
    withoutBox->setBoxBlurFilterEnabled(true);
    auto twin = loadWithout<KXCoreStackBundleBlur>(*full, {4});
    EXPECT_TRUE(*withoutBox == *twin);

    loadInto(*bundle, *withoutBox);
    ASSERT_EQ(bundle->childCount(), 5);
    // Unlike `withoutBox`, this bundle had a box blur before the load and keeps that very item,
    // though it now has only five children.
    EXPECT_EQ(bundle->boxBlurStackItem(), box);
    EXPECT_TRUE(bundle->isBoxBlurFilterEnabled());
    EXPECT_EQ(bundle->gaussianBlurStackItem(), bundle->stackItemAtIndex(0));
    // The five loaded items match those of the twin. What makes the two differ is the box blur
    // that only `bundle` still holds, switched on.
    EXPECT_FALSE(*bundle == *twin);
}
