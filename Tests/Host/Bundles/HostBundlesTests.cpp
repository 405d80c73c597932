#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestSupport.h"

TEST(HostBundles, ListsEachKindWithItsModulesItemsAndSettings)
{
    const HostRun run = kxhost({"bundles"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("bundle_adjustment  KXCoreStackBundleAdjustment  in group_adjustment\n"
                                 "    item 0  KXCoreFilterToneEnhancer\n"
                                 "        ToneEnhancerExposure  float  starts at -1  range -5 to 5\n"))
        << run.out.toStdString();
    EXPECT_TRUE(
        run.out.contains("bundle_crop, bundle_crop_doc  KXCoreStackBundleCrop  in group_develop, group_crop_doc\n"
                         "    item 0  KXCoreFilterRotationTransform\n"));
    EXPECT_TRUE(run.out.contains("    crop_mode  int32_t  default -1\n"));
    EXPECT_TRUE(run.out.contains("bundle_vignette  KXCoreStackBundleVignette  in group_develop, group_effects\n"));
    EXPECT_TRUE(run.out.contains("bundle_empty  KXCoreStackBundle  in group_effects\n"));
}
