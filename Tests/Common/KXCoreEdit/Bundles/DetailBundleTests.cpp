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

const QList<QString> kSharpening {"KXCoreFilterSharpenHighPass", "KXCoreFilterSharpenProgressive",
                                  "KXCoreFilterUnsharpMask", "KXCoreFilterProtectColors"};
const QList<QString> kBlur {"KXCoreFilterGaussianBlur", "KXCoreFilterMotionBlur", "KXCoreFilterRadialBlur",
                            "KXCoreFilterSurfaceBlur",  "KXCoreFilterBoxBlur",    "KXCoreFilterRadialZoomBlur"};

template <class Bundle>
KXSharedPtrCpp<Bundle> make(const QString& classID, const QList<QString>& filters)
{
    auto bundle = KXDynamicCast<Bundle>(makeBundle(classID, filters));
    EXPECT_TRUE(bundle) << classID.toStdString();
    return bundle;
}

KXSharedPtrCpp<KXCoreImage> filtersImage(KXCoreStackBundle& bundle, KXCoreImage* input, float scale = 1)
{
    KXCoreStackCreateImageParams params("render");
    params.setScaleFactor(scale);
    KXSharedPtrCpp<KXCoreImage> out;
    EXPECT_EQ(bundle.createFiltersImage(params, input, out.outRef()), kKXNoError);
    return out;
}

} // namespace

TEST(SharpeningBundle, EndsWithTheColourProtectionWithoutSwitchingItsItem)
{
    auto bundle = make<KXCoreStackBundleSharpening>("bundle_sharpening", kSharpening);
    EXPECT_TRUE(bundle->isProgressiveFilterEnabled());
    EXPECT_FALSE(bundle->isHighPassFilterEnabled());
    EXPECT_FALSE(bundle->isUnsharpMaskFilterEnabled());
    auto group = KXMakeShared<TestGroup>();
    group->insertNodeAtIndex(bundle, -1);
    bundle->setProgressiveFilterEnabled(false);
    const int changes = group->changes;

    auto input = makeGreyImage();
    ASSERT_TRUE(filtersImage(*bundle, input));
    const KXCoreFilter* protect = bundle->getProtectColorsStackItem()->filter();
    EXPECT_EQ(protect->inputImageAtIndex(0), input.get());
    EXPECT_EQ(protect->inputImageAtIndex(1), input.get());
    EXPECT_EQ(group->changes, changes); // Nothing was switched off and on.
    EXPECT_TRUE(bundle->getProtectColorsStackItem()->enabled());

    auto other = make<KXCoreStackBundleSharpening>("bundle_sharpening", kSharpening);
    EXPECT_FALSE(*bundle == *other);
    other->setProgressiveFilterEnabled(false);
    EXPECT_TRUE(*bundle == *other);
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
    EXPECT_EQ(blend->inputImageAtIndex(1), input.get());
    EXPECT_NE(blend->inputImageAtIndex(0), input.get());
    EXPECT_FALSE(blur->inputImage()); // The blur after the blending options is not applied.

    bundle->blendingOptionsStackItem()->setEnabled(false);
    ASSERT_TRUE(filtersImage(*bundle, input));
    ASSERT_TRUE(blur->inputImage());
    EXPECT_NE(blur->inputImage(), input.get());

    EXPECT_TRUE(bundle->setShowLumaOnly(true));
    EXPECT_FALSE(bundle->setShowLumaOnly(true));
    EXPECT_TRUE(bundle->noiseReductionStackItem()->paramBool(kKXNoiseReductionShowLumaOnly));
    bundle->setBlendApplyColor({255, 0, 51, 255});
    EXPECT_EQ(bundle->blendingOptionsStackItem()->paramInt(kKXBlendingOptionsApplyType), 13);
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
    CFMutableArrayPtr items = info->get<CFArrayRef>(kKXCoreStackKeyItems)->copy();
    CFMutableArrayPtr five = CFArray::make();
    for (CFIndex i = 0; i < 5; ++i)
        five->append(items->at(i));
    info->set(kKXCoreStackKeyItems, five.get());
    KXCoreStackNode* node = nullptr;
    ASSERT_EQ(KXCoreStackNode::createNodeWithInfo(kKXCoreStackNodeTypeBundle, nullptr, info, node), kKXNoError);
    const auto loaded = KXDynamicCast<KXCoreStackBundleBlur>(KXAdopt(node));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->childCount(), 6);
    EXPECT_EQ(loaded->stackItemAtIndex(5), loaded->radialZoomBlurStackItem());
    EXPECT_FALSE(loaded->isRadialZoomBlurFilterEnabled());

    bundle->setGaussianBlurFilterEnabled(false);
    bundle->setMotionBlurFilterEnabled(true);
    bundle->setRadialBlurFilterEnabled(true);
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
    bundle->motionBlurStackItem()->setParamInt(kKXMotionBlurSmoothing, 0);
    bundle->setRadialBlurFilterEnabled(false);
    EXPECT_FALSE(describe(filtersImage(*bundle, input, 0.5f)).contains("GAUSSIAN BLUR"));

    bundle->setBlurCenterPoint(0.25f, 0.75f);
    EXPECT_FLOAT_EQ(bundle->radialZoomBlurStackItem()->paramFloat(CFSTR("RadialZoomBlurCenterY")), 0.75f);
    EXPECT_FLOAT_EQ(bundle->radialBlurStackItem()->paramFloat(kKXRadialBlurCenterX), 0.25f);
    auto other = make<KXCoreStackBundleBlur>("bundle_blur", kBlur);
    EXPECT_FALSE(*other == *bundle);
}
