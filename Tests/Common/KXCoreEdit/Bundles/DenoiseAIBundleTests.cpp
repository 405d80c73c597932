/*
 * Checks the denoise bundle without rendering through it: its enable state, its archive keys, its
 * presets, and what an idle or incomplete bundle answers. Tests build their bundles with
 * makeDenoise() and mostly continue with a cast pointer to the same object, so a call through
 * either pointer is seen through the other. Archives are made with createInfo(), edited as plain
 * dictionaries and read back with loadInfo(). The default enable state is static to the class, so
 * the test that changes it sets it back to off.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDenoiseAI.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBundleParams.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterDenoiseAI.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The result has the base type; a test that needs the denoise methods casts it and asserts the
// cast before use.
KXSharedPtrCpp<KXCoreStackBundle> makeDenoise()
{
    return makeBundle("bundle_denoise_ai", {"KXCoreFilterDenoiseAI"});
}

} // namespace

TEST(DenoiseAIBundle, StartsAndResetsToTheDefaultEnableStateButKeepsAnArchivedOne)
{
    auto bundle = makeDenoise();
    ASSERT_TRUE(KXDynamicCast<KXCoreStackBundleDenoiseAI>(bundle));
    EXPECT_FALSE(bundle->enabled()) << "a photo is denoised only when asked";
    EXPECT_FALSE(bundle->needsToBuildPixels());

    // On is the opposite of the default, so the load below can show that the stored state won and
    // not the default.
    bundle->setEnabled(true);
    CFMutableDictionaryPtr info;
    ASSERT_OK(bundle->createInfo(nullptr, info));
    auto loaded = makeDenoise();
    ASSERT_OK(loaded->loadInfo(nullptr, info.get()));
    EXPECT_TRUE(loaded->enabled()) << "a saved edit keeps its denoise on";
    EXPECT_TRUE(loaded->needsToBuildPixels());
    // The same object goes from on to off here: reset() returns to the class default, not to the
    // state that was loaded.
    ASSERT_OK(loaded->reset());
    EXPECT_FALSE(loaded->enabled());

    // New bundles take up the default when they are built. It is shared by the whole process, so
    // leaving it on would start the bundles of later tests enabled.
    KXCoreStackBundleDenoiseAI::setDefaultEnableState(true);
    EXPECT_TRUE(makeDenoise()->enabled());
    KXCoreStackBundleDenoiseAI::setDefaultEnableState(false);
    EXPECT_FALSE(makeDenoise()->enabled());
}

TEST(DenoiseAIBundle, ReadsOlderArchivesAndWritesItsMethod)
{
    auto bundle = makeDenoise();
    const auto denoise = KXDynamicCast<KXCoreStackBundleDenoiseAI>(bundle);
    ASSERT_TRUE(denoise);
    CFMutableDictionaryPtr info;
    ASSERT_OK(bundle->createInfo(nullptr, info));
    // Turns a current archive into an older one that knows only `model_id`. Its 2 is read as
    // denoise ID 3, while the missing deblur key gives 0 and the missing `auto_luma` gives false.
    info->set(CFSTR("model_id"), int32_t(2));
    info->remove(CFSTR("denoise_model_id"));
    info->remove(CFSTR("deblur_model_id"));
    info->remove(CFSTR("auto_luma"));
    auto older = makeDenoise();
    ASSERT_OK(older->loadInfo(nullptr, info.get()));
    const auto loaded = KXDynamicCast<KXCoreStackBundleDenoiseAI>(older);
    EXPECT_EQ(loaded->denoiseID(), 3);
    EXPECT_EQ(loaded->deblurID(), 0);
    EXPECT_FALSE(loaded->isAutoLuma());

    // The newer keys win over the older one, and the chroma cache key goes only into photo settings.
    info->set(CFSTR("denoise_model_id"), int32_t(5));
    // `model_id` is still 2 in this dictionary, so reading 5 and not 3 shows which key wins. The
    // same bundle is loaded a second time, so the load must also replace the 3, 0 and false it
    // held.
    info->set(CFSTR("deblur_model_id"), int32_t(2));
    info->set(CFSTR("auto_luma"), true);
    ASSERT_OK(older->loadInfo(nullptr, info.get()));
    EXPECT_EQ(loaded->denoiseID(), 5);
    EXPECT_EQ(loaded->deblurID(), 2);
    EXPECT_TRUE(loaded->isAutoLuma());
    CFMutableDictionaryPtr written;
    ASSERT_OK(older->createInfo(nullptr, written));
    EXPECT_EQ(written->get<int32_t>(CFSTR("denoise_model_id"), 0), 5);
    EXPECT_FALSE(written->contains(CFSTR("denoise_chroma_cache_key")));
}

TEST(DenoiseAIBundle, PresetNamesChooseTheFeatureAndItsAmounts)
{
    auto bundle = makeDenoise();
    const auto denoise = KXDynamicCast<KXCoreStackBundleDenoiseAI>(bundle);
    ASSERT_TRUE(denoise);
    KXCoreStackResetNameParams params;
    params.setName(KXCoreStackBundleDenoiseAI::kDetailsDeblur);
    ASSERT_OK(bundle->resetName(params));
    EXPECT_EQ(denoise->denoiseID(), 0);
    EXPECT_NE(denoise->deblurID(), 0) << "no model, so the automatic choice stays";
    EXPECT_EQ(denoise->noiseLumaAmount(), 0);
    EXPECT_EQ(denoise->noiseDetailAmount(), 0);
    EXPECT_EQ(denoise->noiseColorAmount(), 0);
    EXPECT_EQ(denoise->deblurAmount(), 1.0f);
    EXPECT_FALSE(denoise->isAutoLuma());

    // The second preset is applied to the same bundle, so it has to clear what the first one left:
    // the deblur ID returns to 0 and the deblur amount drops from 1 to 0.
    params.setName(KXCoreStackBundleDenoiseAI::kDetailsHighNoise);
    ASSERT_OK(bundle->resetName(params));
    EXPECT_EQ(denoise->deblurID(), 0);
    EXPECT_TRUE(denoise->isAutoLuma());
    EXPECT_EQ(denoise->noiseLumaAmount(), KXCoreStackBundleDenoiseAI::autoLumaValue());
    EXPECT_EQ(denoise->noiseColorAmount(), 1.0f);
    EXPECT_EQ(denoise->deblurAmount(), 0.0f);
    // The amounts are those of the blend filter, the filter of item 0.
    ASSERT_TRUE(denoise->blendFilter() && denoise->blendStackItem());
    // Both accessors must lead to the same filter object, or an amount set through the bundle
    // would not be the one the item's filter works with.
    EXPECT_EQ(denoise->blendStackItem()->filter(), denoise->blendFilter());
    EXPECT_EQ(denoise->blendFilter()->noiseLumaAmount(), KXCoreStackBundleDenoiseAI::autoLumaValue());

    EXPECT_EQ(KXCoreStackBundleDenoiseAI::lumaAmountForStyle(0), 0.5f);
    EXPECT_EQ(KXCoreStackBundleDenoiseAI::lumaAmountForStyle(1), 0.7f);
    EXPECT_EQ(KXCoreStackBundleDenoiseAI::lumaAmountForStyle(2), 1.0f);
}

TEST(DenoiseAIBundle, AnIdleBundlePassesItsPictureThroughAndNeitherPausesNorApplies)
{
    auto bundle = makeDenoise();
    const auto denoise = KXDynamicCast<KXCoreStackBundleDenoiseAI>(bundle);
    ASSERT_TRUE(denoise);
    EXPECT_FALSE(denoise->isAdjustable());
    // Asked twice because a first call that left the bundle paused could change the second answer,
    // and would give pause(false) something to resume.
    EXPECT_FALSE(denoise->pause(true));
    EXPECT_FALSE(denoise->pause(true)) << "twice";
    EXPECT_FALSE(denoise->pause(false));
    // With nothing to apply the call must report success, even though its second argument is null.
    EXPECT_OK(denoise->applyAdjustment(1, nullptr, false));
    EXPECT_EQ(denoise->pattern(), kKXCFAPatternRGB);
    EXPECT_FALSE(denoise->denoiseProgress());
}

// What the denoise steps would read through a null: a bundle whose archive lost its filter item answers no amounts and
// takes none, a copy from a bundle of another kind takes nothing, and there is no state to copy from no bundle.
TEST(DenoiseAIBundle, WithoutItsFilterOrASourceItTakesNothing)
{
    auto bare = KXDynamicCast<KXCoreStackBundleDenoiseAI>(makeBundle("bundle_denoise_ai", {}));
    ASSERT_TRUE(bare);
    // The 0.4 given to the setters differs from the 0 read back, so a value stored in spite of the
    // missing filter would show.
    bare->setAutoLuma(true);
    bare->setNoiseLumaAmount(0.4f);
    bare->setDeblurAmount(0.4f);
    EXPECT_EQ(bare->noiseLumaAmount(), 0);
    EXPECT_EQ(bare->deblurAmount(), 0);
    EXPECT_OK(bare->reset());

    auto denoise = KXDynamicCast<KXCoreStackBundleDenoiseAI>(makeDenoise());
    ASSERT_TRUE(denoise);
    const auto other = makeCountingBundle();
    // A source of the wrong kind is not an error, the call just leaves the bundle as it was; a
    // null source for copyDenoiseState() is one.
    EXPECT_OK(denoise->copyPixels(other.get(), KXCoreStackCopyParams()));
    EXPECT_FALSE(denoise->isAdjustable());
    EXPECT_EQ(denoise->copyDenoiseState(nullptr), kKXErrBadParam);
}
