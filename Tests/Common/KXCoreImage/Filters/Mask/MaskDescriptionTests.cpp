#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreDirectFilters.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFocusFusionStage1.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFocusFusionStage2.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSetAlphaTo1.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Tests/Support/RenderTest.h"

#include <regex>

// A filter's description is what logs and dumped graphs carry: the mask filters that pass through another's work
// describe themselves as the filter they stand for.
TEST(FilterDescriptions, AreTheTextsThatLogsCarry)
{
    for (const auto& [className, title] : {std::pair {"KXCoreFilterColorRangeMask", "CLIPPING MASK filter<0x"},
                                           {"KXCoreFilterLuminosityMask", "IDENTITY filter<0x"},
                                           {"KXCoreFilterMaskBug", "IDENTITY filter<0x"},
                                           {"KXCoreFilterQuickMask", "IDENTITY filter<0x"},
                                           {"KXCoreFilterRefineMask", "IDENTITY filter<0x"},
                                           {"KXCoreFilterRefineMaskV2", "IDENTITY filter<0x"},
                                           {"KXCoreFilterTrimap", "IDENTITY filter<0x"},
                                           {"KXCoreFilterFocusFusion", "FOCUS FUSION filter<0x"},
                                           {"KXCoreFilterFocusFusionMask", "FOCUS FUSION MASK filter<0x"},
                                           {"KXCoreFilterFocusFusionStage1", "FOCUS FUSION STAGE 1 filter<0x"},
                                           {"KXCoreFilterFocusFusionStage2", "FOCUS FUSION STAGE 2 filter<0x"}}) {
        // The fusion's stages are made by the fusion alone, not through the registry.
        KXSharedPtrCpp<KXCoreFilter> filter;
        if (std::string_view(className) == "KXCoreFilterFocusFusionStage1")
            filter = KXMakeShared<KXCoreFilterFocusFusionStage1>();
        else if (std::string_view(className) == "KXCoreFilterFocusFusionStage2")
            filter = KXMakeShared<KXCoreFilterFocusFusionStage2>();
        else if (std::string_view(className) == "KXCoreFilterTrimap")
            ASSERT_OK(KXCoreDirectFilters::sharedInstance()->createFilter(CFSTR("KXCoreFilterTrimap"), filter));
        else
            ASSERT_OK(KXCoreFilterMgr::sharedInstance()->createFilterWithParams(CFString::make(className).get(),
                                                                                nullptr, filter))
                << className;
        const std::string text = filter->description();
        EXPECT_EQ(text.rfind(title, 0), 0u) << className << ": " << text;
        // The focus fusion filters have no comma before the input; none adds settings of its own.
        const std::string separator = std::string(className).starts_with("KXCoreFilterFocusFusion") ? " " : ", ";
        const std::regex form(std::string("[A-Z0-9 ]+ filter<0x[0-9a-f]+") + separator
                              + R"(inputImage:<[^,]+, extent:\(l:-?[0-9.]+ t:-?[0-9.]+ w:[0-9.]+ h:[0-9.]+\)>>)");
        EXPECT_TRUE(std::regex_match(text, form)) << text;
    }
    EXPECT_EQ(KXCoreFilterInvert().description().rfind("IDENTITY filter<", 0), 0u);
    KXCoreFilterSpotColor spot;
    spot.setColor({0.25f, 0.5f, 0.75f, 1});
    spot.setExtent({1, 2, 30, 40});
    const std::string spotText = spot.description();
    EXPECT_TRUE(spotText.starts_with("SPOT COLOR filter<0x")) << spotText;
    EXPECT_TRUE(spotText.ends_with(", color(r:0.25, g:0.50, b:0.75, a:1.00) extent:"
                                   + KXCoreImageUtils::extentStringFromRect({1, 2, 30, 40}) + ">"))
        << spotText;
    // The blur has no text of its own.
    EXPECT_EQ(KXCoreFilterGaussianBlur().description(), "");
    // Making a picture opaque is, to a reader of the log, passing it through.
    EXPECT_EQ(KXCoreFilterSetAlphaTo1().description().rfind("IDENTITY filter<", 0), 0u);
}
