#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSetAlphaTo1.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Tests/Support/RenderTest.h"

// A filter's description names the filter itself, so that a dumped graph tells one mask from another.
TEST(FilterDescriptions, NameTheirOwnFilter)
{
    for (const auto& [className, title] : {std::pair {"KXCoreFilterColorRangeMask", "COLOR RANGE MASK filter<"},
                                           {"KXCoreFilterLuminosityMask", "LUMINOSITY MASK filter<"},
                                           {"KXCoreFilterMaskBug", "MASK BUG filter<"},
                                           {"KXCoreFilterQuickMask", "QUICK MASK filter<"},
                                           {"KXCoreFilterRefineMask", "REFINE MASK filter<"},
                                           {"KXCoreFilterTrimap", "TRIMAP filter<"}}) {
        KXSharedPtrCpp<KXCoreFilter> filter;
        ASSERT_OK(
            KXCoreFilterMgr::sharedInstance()->createFilterWithParams(CFString::make(className).get(), nullptr, filter))
            << className;
        EXPECT_EQ(filter->description().rfind(title, 0), 0u) << className << ": " << filter->description();
    }
    EXPECT_EQ(KXCoreFilterInvert().description().rfind("INVERT filter<", 0), 0u);
    EXPECT_EQ(KXCoreFilterSetAlphaTo1().description().rfind("SET ALPHA TO 1 filter<", 0), 0u);
}
