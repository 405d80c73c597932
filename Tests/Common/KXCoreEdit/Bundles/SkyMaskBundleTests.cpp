#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSky.h"
#include "Common/KXCoreML/Features/IKXSkyBundleMaker.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

// What the sky mask hands over becomes a sky bundle: the bundle of the sky group, its mask fully faded in, and the
// horizon on its sky filter. Without a mask there is no bundle.
TEST(SkyMaskBundle, TheSkyMasksMakeTheSkyGroupsBundle)
{
    ASSERT_OK(registerPCModel());
    IKXSkyBundleMaker* const maker = IKXSkyBundleMaker::instance();
    ASSERT_TRUE(maker) << "the editing model answers as the library loads";
    const KXImagePtr mask = KXImageMake({0, 0, 60, 40}, 8, 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 60; ++x)
            mask->pixel<uint8_t>(x, y)[0] = 255;
    const KXImagePtr reflection = KXImageMake({0, 0, 60, 40}, 8, 1);

    KXCoreStackBundle* raw = nullptr;
    ASSERT_OK(maker->makeSkyBundle(mask.get(), 0.5f, nullptr, reflection.get(), 0.6f, raw));
    const KXSharedPtrCpp<KXCoreStackBundle> bundle = KXAdopt(raw);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->classID(), "bundle_sky");
    ASSERT_TRUE(bundle->mask());
    EXPECT_EQ(bundle->mask()->maskFade(), 100);
    KXCoreStackItem* item = bundle->stackItemAtIndex(0);
    auto* sky = item ? dynamic_cast<KXCoreFilterSky*>(item->filter()) : nullptr;
    ASSERT_TRUE(sky);
    EXPECT_FLOAT_EQ(sky->horizon(), 0.6f);

    raw = reinterpret_cast<KXCoreStackBundle*>(1);
    LogCapture log;
    EXPECT_EQ(maker->makeSkyBundle(nullptr, 1.0f, nullptr, nullptr, 0, raw), kKXErrNoObject);
    EXPECT_EQ(raw, nullptr);
}
