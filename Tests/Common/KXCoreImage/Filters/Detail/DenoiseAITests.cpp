/*
 * Checks that the denoising filter takes over settings stored under earlier keys, and that its
 * output is a chain of filters in a fixed order. The first test creates the filter through the
 * manager from a dictionary and reads the migrated values back. The second walks down from the
 * output's root filter: sharpening on top and, beneath it, either the input itself or, once an
 * orientation is set, a turned picture. No pixels are compared; the tests look at the chain and
 * the parameters.
 */
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterDenoiseAI.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterMicroSharpening.h"
#include "Tests/Support/FilterTest.h"

using DenoiseAI = RenderTest;

TEST_F(DenoiseAI, MigratesEarlierSettings)
{
    struct Row {
        std::initializer_list<std::pair<CFStringRef, CFValue>> stored;
        float deblur;
        float microSharpen;
    };
    // The second row carries the earlier keys: a SharpenAmount of 2 must come out as a
    // micro-sharpen amount of 3, while the deblur amount of 0.6 passes unchanged. The first row
    // has no deblur key and expects 0.
    for (const Row& row :
         {Row {{{kKXDenoiseAILumaAmount, 0.7f}, {kKXDenoiseAIMicroSharpenAmount, 1.0f}}, 0, 1},
          Row {{{CFSTR("SharpenAmount"), 2.0f},
                {CFSTR("SharpenDetail"), 0.3f},
                {CFSTR("SharpenThreshold"), 4.0f},
                {kKXDenoiseAIDeblurAmount, 0.6f}},
               0.6f,
               3},
          Row {{{kKXDenoiseAIDeblurAmount, 0.25f}, {kKXDenoiseAIMicroSharpenAmount, 2.0f}}, 0.25f, 2}}) {
        KXSharedPtrCpp<KXCoreFilter> made;
        const CFMutableDictionaryPtr stored = CFDictionary::make(row.stored);
        KXCoreFilterMgr::sharedInstance()->createFilterWithParams(CFSTR("KXCoreFilterDenoiseAI"), stored, made);
        const auto* filter = dynamic_cast<const KXCoreFilterDenoiseAI*>(made.get());
        ASSERT_TRUE(filter);
        EXPECT_FLOAT_EQ(filter->deblurAmount(), row.deblur);
        EXPECT_FLOAT_EQ(filter->microSharpenAmount(), row.microSharpen);
        // The earlier keys must be gone after migration, not merely ignored.
        EXPECT_FALSE(filter->hasParam(CFSTR("SharpenAmount")));
        EXPECT_FALSE(filter->hasParam(CFSTR("SharpenDetail")));
        EXPECT_FALSE(filter->hasParam(CFSTR("SharpenThreshold")));
    }
}

TEST_F(DenoiseAI, TurnsTheSensorPictureUprightAndSharpensIt)
{
    const _KXRect bounds {0, 0, 40, 24};
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage(bounds);
    KXCoreFilterDenoiseAI filter;
    filter.setMicroSharpenAmount(2);
    filter.setInputImage(input.get());
    const KXSharedPtrCpp<KXCoreImage> upright = filter.outputImage();
    ASSERT_TRUE(upright);
    const auto* sharpening = dynamic_cast<const KXCoreFilterMicroSharpening*>(upright->rootFilter());
    ASSERT_TRUE(sharpening);
    EXPECT_EQ(sharpening->amount(), 2);
    // Without an orientation no turning step comes between, so this is the very image passed in,
    // compared by pointer.
    EXPECT_EQ(sharpening->inputImage(), input.get());

    filter.setOrientation(kKXMetaDataOrientationRotate90CW);
    filter.setSourceBoundsAt100(KXRectToKXRectF(bounds));
    const KXSharedPtrCpp<KXCoreImage> turned = filter.outputImage();
    ASSERT_TRUE(turned && turned->rootFilter());
    const KXCoreImage* beneath = turned->rootFilter()->inputImage();
    ASSERT_TRUE(beneath);
    EXPECT_NE(beneath, input.get());
    // A quarter turn swaps the sides.
    EXPECT_EQ(beneath->extent().width, 24);
    EXPECT_EQ(beneath->extent().height, 40);

    const KXSharedPtrCpp<KXCoreFilter> copy = filter.makeCopy();
    const auto* copied = dynamic_cast<const KXCoreFilterDenoiseAI*>(copy.get());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->orientation(), kKXMetaDataOrientationRotate90CW);
    EXPECT_EQ(copied->sourceBoundsAt100(), KXRectToKXRectF(bounds));
}
