/*
 * Runs kxhost and checks the text it prints for its bundle and mask listings and for its help. The
 * listing tests stop at a nonzero exit code, since the output would then prove little, and show
 * the captured error text. Expected text is matched mostly as substrings with exact spaces and
 * newlines, so a changed indent or column gap fails a test, while further entries elsewhere in the
 * listing don't.
 */
#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestSupport.h"

TEST(HostBundles, ListsEachKindWithItsModulesItemsAndSettings)
{
    const HostRun run = kxhost({"bundles"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The adjacent literals join into one string, so the item and its setting must follow their
    // bundle's line directly.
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
    // A setting that holds a four-character code shows its letters.
    EXPECT_TRUE(run.out.contains("        DoubleExposureMode  uint32_t  default norm\n")) << run.out.toStdString();
}

// Each mask kind that `kxhost edit` takes after '@' is listed with its settings: a gradient's are its model's keys,
// each with its type, its value in a new mask of the kind and its range.
TEST(HostBundles, ListsEachMaskKindWithItsSettings)
{
    const HostRun run = kxhost({"bundles", "--masks"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("Radial Gradient  mask_bundle_id_bug\n")) << run.out.toStdString();
    // This fixes the order of the first five settings; later ones may follow, such as the one
    // checked on its own below.
    EXPECT_TRUE(run.out.contains("Radial Gradient  mask_bundle_id_bug\n"
                                 "    bugModelVersion  int  default 2  range 1 to 2\n"
                                 "    bugCenterRIx  float  default 0.5  range 0 to 1\n"
                                 "    bugCenterRIy  float  default 0.5  range 0 to 1\n"
                                 "    bugShape  shape  default bsRO  one of bsNO, bsRO, bsRI, bsGR, bsGI, bsPL, bsPI\n"
                                 "    bugHorzRadiusPercent  float  default 0.25  range 0.01 to 2\n"))
        << run.out.toStdString();
    // The radial gradient's default is bsRO, so a bsGR default has to come from another kind with
    // the same key.
    EXPECT_TRUE(run.out.contains("    bugShape  shape  default bsGR  one of"));
    EXPECT_TRUE(run.out.contains("    bugIsInverted  bool  default 0\n"));
    // The two trailing spaces mark the end of the name, and the newline or startsWith ties it to a
    // line's start, even for the first line of output.
    for (const char* kind : {"Brush  ", "Luminosity  ", "Linear Gradient  ", "Color Range  "})
        EXPECT_TRUE(run.out.contains(QString("\n") + kind) || run.out.startsWith(kind)) << kind;
}

// `kxhost help COMMAND` and `kxhost COMMAND --help` explain that command, not every one.
TEST(HostBundles, HelpOfACommandExplainsIt)
{
    for (const QStringList& words : {QStringList {"help", "edit"}, QStringList {"edit", "--help"}}) {
        const HostRun run = kxhost(words);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith("usage: kxhost edit IN OUT")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("kxhost bundles --masks"));
        EXPECT_FALSE(run.out.contains("kxhost catalog")) << "only the command asked about";
    }
    const HostRun general = kxhost({"help"});
    // Shows that the text ruled out above does occur in the general help.
    EXPECT_TRUE(general.out.contains("kxhost catalog"));
    EXPECT_EQ(kxhost({"help", "nothing"}).exitCode, 1);
}
