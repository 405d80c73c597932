#include "Common/KXCoreImage/Bundles/KXCoreStackBundleLensBlur.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensBlur.h"
#include "Common/KXCoreImage/Stack/KXCoreStackCache.h"
#include "Common/KXCoreImage/Stack/KXCoreStackItem.h"
#include "Tests/Common/KXCoreImage/Bundles/BundleTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

TEST(LensBlurBundle, HandsNoMaskToItsBlurWithoutOneAndRefusesWithoutACacheEntry)
{
    auto bundle = KXDynamicCast<KXCoreStackBundleLensBlur>(makeBundle("bundle_lens_blur", {"KXCoreFilterLensBlur"}));
    ASSERT_TRUE(bundle);
    auto* blur = dynamic_cast<KXCoreFilterLensBlur*>(bundle->stackItemAtIndex(0)->filter());
    ASSERT_TRUE(blur);

    KXCoreStackCreateImageParams params;
    KXCoreImage* out = reinterpret_cast<KXCoreImage*>(&params);
    EXPECT_EQ(bundle->createBrushImage(params, nullptr, out), kKXErrBadParam);
    EXPECT_EQ(out, nullptr);

    KXCoreStackCacheEntry* entry = bundle->stackCache()->makeEntry(params.renderID());
    ASSERT_OK(bundle->createBrushImage(params, entry, out));
    EXPECT_EQ(out, nullptr) << "no mask, no brush";
    EXPECT_EQ(blur->maskImage(), nullptr);
}
