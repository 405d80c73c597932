/*
 * Checks when the double exposure bundle writes its two model versions to an archive and how
 * loading treats an archive that lacks them. It also covers the bundle's state before any mask
 * exists and its refusal to render outside a stack.
 */
#include "Common/KXCoreImage/Bundles/KXCoreStackBundleDoubleExposure.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackArchiveDelegates.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterDoubleExposure.h"
#include "Tests/Common/KXCoreImage/Bundles/BundleTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Handing this to createInfo marks the archive as a preset, while a null delegate gives the
// ordinary archive that carries the versions.
class PresetDelegate final : public IKXCoreStackCreateArchiveDelegate {
public:
    KXCoreStackArchiveContext context() override { return kKXCoreStackArchiveContextPreset; }
};

} // namespace

TEST(DoubleExposureBundle, ArchivesItsModelVersionsOutsidePresetsAndKeepsThemOverArchivesWithout)
{
    auto bundle = KXDynamicCast<KXCoreStackBundleDoubleExposure>(
        makeBundle("bundle_double_exposure", {"KXCoreFilterDoubleExposure"}));
    ASSERT_TRUE(bundle && bundle->doubleExposureFilter());
    EXPECT_TRUE(bundle->needMaskGeneration()) << "no cached item yet";
    EXPECT_FALSE(bundle->mobileSafe());

    CFMutableDictionaryPtr info;
    ASSERT_OK(bundle->createInfo(nullptr, info));
    EXPECT_EQ(info->find<int32_t>(CFSTR("depth_generation_version")), -1);
    EXPECT_EQ(info->find<int32_t>(CFSTR("subject_id_version")), -1);
    PresetDelegate preset;
    CFMutableDictionaryPtr presetInfo;
    ASSERT_OK(bundle->createInfo(&preset, presetInfo));
    EXPECT_FALSE(presetInfo->contains(CFSTR("depth_generation_version")));
    EXPECT_FALSE(presetInfo->contains(CFSTR("subject_id_version")));

    // 3 and 2 differ from the -1 of a new bundle, so reloading the preset archive afterwards would
    // show at once if a missing key reset a version.
    info->set(CFSTR("depth_generation_version"), int32_t(3));
    info->set(CFSTR("subject_id_version"), int32_t(2));
    ASSERT_OK(bundle->loadInfo(nullptr, info));
    EXPECT_EQ(bundle->depthGenerationVersion(), 3);
    EXPECT_EQ(bundle->subjectIDVersion(), 2);
    ASSERT_OK(bundle->reloadInfo(presetInfo));
    EXPECT_EQ(bundle->depthGenerationVersion(), 3) << "an archive without the versions leaves them";

    // The bundle keeps its filter in step: the flag set here is read back from the filter.
    bundle->setVisualizeDepth(true);
    EXPECT_TRUE(bundle->doubleExposureFilter()->visualizeDepth());
    EXPECT_EQ(bundle->categoryName()->toQString(), QStringLiteral("Light"));

    // The masks come from the photo, which only a stack has.
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    EXPECT_EQ(bundle->createImage(params, makeGreyImage().get(), out.outRef()), kKXErrNoObject);
}
