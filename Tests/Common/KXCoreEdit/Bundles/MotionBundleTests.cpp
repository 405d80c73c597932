#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleMotion.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterMotionBlur.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterRadialBlur.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterRadialZoomBlur.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const QList<QString> kMotion {"KXCoreFilterMotionBlur", "KXCoreFilterRadialBlur", "KXCoreFilterRadialZoomBlur"};

KXSharedPtrCpp<KXCoreStackBundleMotion> makeMotion()
{
    auto bundle = KXDynamicCast<KXCoreStackBundleMotion>(makeBundle("bundle_motion", kMotion));
    EXPECT_TRUE(bundle);
    return bundle;
}

QString describe(const KXSharedPtrCpp<KXCoreImage>& image)
{
    return QString::fromStdString(image && image->rootFilter() ? image->rootFilter()->description() : "");
}

} // namespace

TEST(MotionBundle, StartsPanningAndNeedsItsThreeBlurs)
{
    auto bundle = makeMotion();
    EXPECT_TRUE(bundle->isPanFilterEnabled());
    EXPECT_FALSE(bundle->isZoomFilterEnabled());
    EXPECT_FALSE(bundle->isTwistFilterEnabled());
    EXPECT_EQ(bundle->protectedObject(), -1);
    EXPECT_EQ(bundle->stackItemWithClassID("mask_options"), bundle->stackItemMaskOptions());
    ASSERT_TRUE(bundle->stackItemMaskOptions());

    auto lacking = KXMakeShared<KXCoreStackBundleMotion>();
    EXPECT_EQ(lacking->initWithBundleInfo(makeInfo("bundle_motion", kMotion.mid(0, 2)).get()), kKXErrNotFound);

    bundle->setZoomCenterPoint(0.2f, 0.3f);
    bundle->setTwistCenterPoint(0.6f, 0.7f);
    EXPECT_FLOAT_EQ(bundle->zoomStackItem()->paramFloat(kKXRadialBlurCenterY), 0.3f);
    EXPECT_FLOAT_EQ(bundle->twistStackItem()->paramFloat(kKXRadialZoomBlurCenterX), 0.6f);
}

TEST(MotionBundle, ArchivesTheProtectionAndTheMaskOptionsAndComparesThem)
{
    auto bundle = makeMotion();
    bundle->setProtectedObject(1);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(bundle->createInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(info->get<int32_t>(CFSTR("protected_object")), 1);
    ASSERT_TRUE(info->get<CFDictionaryRef>(CFSTR("mask_options")));
    KXCoreStackNode* node = nullptr;
    ASSERT_EQ(KXCoreStackNode::createNodeWithInfo(kKXCoreStackNodeTypeBundle, nullptr, info, node), kKXNoError);
    const auto loaded = KXDynamicCast<KXCoreStackBundleMotion>(KXAdopt(node));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->protectedObject(), 1);
    EXPECT_TRUE(*loaded == *bundle);

    // A bundle loaded from an archive without mask options can be archived again, with its mask options: with a bare
    // item in their place the edit could never be saved again.
    CFMutableDictionaryPtr bare = info->copy();
    bare->remove(CFSTR("mask_options"));
    node = nullptr;
    ASSERT_EQ(KXCoreStackNode::createNodeWithInfo(kKXCoreStackNodeTypeBundle, nullptr, bare, node), kKXNoError);
    const auto older = KXDynamicCast<KXCoreStackBundleMotion>(KXAdopt(node));
    ASSERT_TRUE(older && older->stackItemMaskOptions());
    CFMutableDictionaryPtr again;
    EXPECT_EQ(older->createInfo(nullptr, again), kKXNoError);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->get<CFDictionaryRef>(CFSTR("mask_options")));
    older->setProtectedObject(-1);
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    const KXSharedPtrCpp<KXCoreImage> grey = makeGreyImage();
    EXPECT_EQ(older->createFiltersImage(params, grey.get(), out.outRef()), kKXNoError);
    EXPECT_TRUE(out);
    loaded->setTwistFilterEnabled(true);
    EXPECT_FALSE(*loaded == *bundle);
    ASSERT_EQ(loaded->reset(), kKXNoError);
    EXPECT_EQ(loaded->protectedObject(), -1);
    EXPECT_FALSE(loaded->isTwistFilterEnabled());
}

TEST(MotionBundle, TheFirstEnabledStyleSmoothsAndAFailedSubjectMaskIsTriedAgain)
{
    auto bundle = makeMotion();
    bundle->setTwistFilterEnabled(true);
    bundle->panStackItem()->setParamInt(kKXMotionBlurSmoothing, 2);
    bundle->twistStackItem()->setParamInt(kKXRadialZoomBlurSmoothing, 8);
    auto input = makeGreyImage();
    KXCoreStackCreateImageParams params("render");
    params.setScaleFactor(0.5f);
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(bundle->createFiltersImage(params, input, out.outRef()), kKXNoError);
    EXPECT_TRUE(describe(out).contains("radius:1.00")) << describe(out).toStdString();

    // Without a subject model the protected render fails, and keeps failing rather than rendering unprotected.
    TestStackCtrlr ctrlr;
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>();
    model.insertNodeAtIndex(group, -1);
    group->insertNodeAtIndex(bundle, -1);
    bundle->setProtectedObject(0);
    const int first = bundle->createFiltersImage(params, input, out.outRef());
    EXPECT_NE(first, kKXNoError);
    EXPECT_FALSE(bundle->stackMipsValid());
    EXPECT_EQ(bundle->createFiltersImage(params, input, out.outRef()), first);
    EXPECT_EQ(bundle->protectedObject(), 0);
}

// A motion bundle that lacks its blurs (one made without its kind's items) takes every setting without a change.
TEST(MotionBundle, WithoutItsBlursItsSettersChangeNothing)
{
    auto bare = KXMakeShared<KXCoreStackBundleMotion>();
    const std::pair<const char*, std::function<void()>> setters[] = {
        {"pan", [&] { bare->setPanFilterEnabled(true); }},
        {"zoom", [&] { bare->setZoomFilterEnabled(true); }},
        {"twist", [&] { bare->setTwistFilterEnabled(true); }},
        {"zoom centre", [&] { bare->setZoomCenterPoint(0.2f, 0.3f); }},
        {"twist centre", [&] { bare->setTwistCenterPoint(0.6f, 0.7f); }},
    };
    for (const auto& [what, set] : setters) {
        set();
        EXPECT_FALSE(bare->panStackItem() || bare->zoomStackItem() || bare->twistStackItem()) << what;
    }
    // Nor does it take the pixels of a bundle of another kind, which has no subject mask to give. (A copy of a subject
    // mask, with the magnification it was made at, is shown beside the generated subject model, in
    // DoubleExposureBundleTests.cpp.)
    const auto other = makeCountingBundle();
    EXPECT_EQ(bare->copyPixels(other.get(), KXCoreStackCopyParams()), kKXErrBadParam);
    // A render has no blur to clear or to give the mask: the image passes as it is.
    const KXSharedPtrCpp<KXCoreImage> grey = makeGreyImage();
    KXCoreStackCreateImageParams params("render");
    KXCoreImage* out = nullptr;
    EXPECT_EQ(bare->createFiltersImage(params, grey.get(), out), kKXNoError);
    EXPECT_EQ(KXSharedPtrCpp<KXCoreImage>::adopt(out).get(), grey.get());
}
