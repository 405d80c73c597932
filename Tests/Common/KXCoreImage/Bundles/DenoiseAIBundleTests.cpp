/*
 * Checks that the AI denoise bundle starts switched off, carries its enable state through an
 * archive, and falls back on reset to a default held by the class rather than by each bundle.
 */
#include "Common/KXCoreImage/Bundles/KXCoreStackBundleDenoiseAI.h"
#include "Tests/Common/KXCoreImage/Bundles/BundleTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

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

    bundle->setEnabled(true);
    CFMutableDictionaryPtr info;
    ASSERT_OK(bundle->createInfo(nullptr, info));
    auto loaded = makeDenoise();
    ASSERT_OK(loaded->loadInfo(nullptr, info.get()));
    EXPECT_TRUE(loaded->enabled()) << "a saved edit keeps its denoise on";
    EXPECT_TRUE(loaded->needsToBuildPixels());
    ASSERT_OK(loaded->reset());
    EXPECT_FALSE(loaded->enabled());

    // The default is static, so it reaches bundles made after the call. It ends as false here
    // because a leftover true would change what later tests in the process start from.
    KXCoreStackBundleDenoiseAI::setDefaultEnableState(true);
    EXPECT_TRUE(makeDenoise()->enabled());
    KXCoreStackBundleDenoiseAI::setDefaultEnableState(false);
    EXPECT_FALSE(makeDenoise()->enabled());
}
