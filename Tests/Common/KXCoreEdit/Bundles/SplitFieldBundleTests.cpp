/*
 * Renders a split field bundle twice with a changed angle between, and compares the gradients
 * found at the filter's second input: each render must have made a new one.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleSplitField.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSplitField.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"

#include <gtest/gtest.h>

TEST(SplitFieldBundle, BuildsItsGradientAtEveryRenderFromTheLine)
{
    TestStackCtrlr ctrlr;
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>();
    model.insertNodeAtIndex(group, -1);
    auto bundle
        = KXDynamicCast<KXCoreStackBundleSplitField>(makeBundle("bundle_split_field", {"KXCoreFilterSplitField"}));
    ASSERT_TRUE(bundle);
    group->insertNodeAtIndex(bundle, -1);
    EXPECT_FALSE(bundle->mobileSafe());
    KXCoreStackItem* const item = bundle->stackItemAtIndex(0);
    item->setParamFloat(kKXSplitFieldTransition, 1.0f);

    // Each call brings its own render ID, so an output cached under an earlier ID cannot answer
    // for it.
    const auto render = [&](const QString& renderID) {
        KXCoreStackCreateImageParams params(renderID);
        KXSharedPtrCpp<KXCoreImage> out;
        EXPECT_EQ(bundle->createImage(params, makeGreyImage().get(), out.outRef()), kKXNoError);
        // Retained, so that the first gradient outlives the second render. Otherwise its memory
        // could be freed and reused for the new one, and comparing the two addresses would prove
        // nothing.
        return KXRetain(item->filter()->inputImageAtIndex(1));
    };
    const auto first = render("first");
    ASSERT_TRUE(first);
    item->setParamFloat(kKXSplitFieldAngle, 45.0f);
    const auto second = render("second");
    ASSERT_TRUE(second);
    EXPECT_NE(first.get(), second.get());

    // Without an input the render fails.
    KXCoreStackCreateImageParams params("third");
    KXSharedPtrCpp<KXCoreImage> out;
    EXPECT_EQ(bundle->createImage(params, nullptr, out.outRef()), kKXErrBadParam);
}
