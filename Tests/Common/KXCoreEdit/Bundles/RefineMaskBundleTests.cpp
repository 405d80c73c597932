/*
 * Checks a refine mask bundle made through the node factory: its filter, name and pixel use, then
 * a round trip of its flags through an archive dictionary, and last its preview image.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRefine.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskDB.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRefineMask.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"

#include <gtest/gtest.h>

TEST(RefineMaskBundle, IsTheFirstRefineKindAndArchivesItsFlags)
{
    KXCoreStackMaskDB::registerMaskKinds();
    KXCoreStackNode* node = KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeMaskBundle, "mask_bundle_id_refine");
    const auto refine = KXDynamicCast<KXCoreStackMaskBundleRefine>(KXAdopt(node));
    // Stops the test on a null cast, since every later check dereferences the bundle.
    ASSERT_TRUE(refine);
    EXPECT_TRUE(refine->refineMaskFilter());
    EXPECT_EQ(refine->displayName(), "Refine Mask");
    EXPECT_TRUE(refine->usesPixels());

    refine->setFlags(6);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(refine->createInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(info->get<int32_t>(CFSTR("flags")), 6);
    auto loaded = KXMakeShared<KXCoreStackMaskBundleRefine>();
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(loaded->flags(), 6);
    // The bundle still holds 6 from the load before, so reading 0 next shows that an absent key
    // resets the flags instead of keeping the old value.
    info->remove(CFSTR("flags"));
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(loaded->flags(), 0);

    // A preview without refined pixels shows the mask below as it is.
    auto below = makeGreyImage();
    KXCoreStackCreateImageParams params("preview");
    params.setPreview(true);
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(refine->createBrushImage(params, below, out), kKXNoError);
    // Compares addresses, not pixels: an equal copy would fail.
    EXPECT_EQ(out.get(), below.get());
}
