#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRoundBrush.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

std::function<void(KXCoreFilterRoundBrush&)> cursor(KXCoreFilterRoundBrushMode mode)
{
    return [mode](KXCoreFilterRoundBrush& filter) {
        filter.setExtent({37, -21, 96, 72});
        filter.setCenter({80, 12});
        filter.setOuterRadius(25);
        filter.setMode(mode);
        if (mode == kKXRoundBrushClonePreview) {
            filter.setCloneImage(makeTestImage({37, -21, 96, 72}, {.variant = 1}).get());
            filter.setCloneAnchor({60, 20});
        }
        if (mode == kKXRoundBrushCloneMarker)
            filter.setCloneOffset({-20, 10});
        if (mode == kKXRoundBrushTip) {
            filter.setOverlayImage(makeTestImage({0, 0, 32, 32}, {.planes = 1}).get());
            filter.setAngle(30);
        }
    };
}

const FilterTestOptions kCursor {.tolerance = 0.01f, .outliers = 0.01f};

} // namespace

INSTANTIATE_FILTER_TESTS(
    RoundBrush,
    filterCase<KXCoreFilterRoundBrush>("Rings", {{kKXRoundBrushInnerRadius, 12.0f}}, kCursor,
                                       cursor(kKXRoundBrushRings)),
    filterCase<KXCoreFilterRoundBrush>("Plus", {{kKXRoundBrushInnerRadius, 8.0f}}, kCursor, cursor(kKXRoundBrushPlus)),
    filterCase<KXCoreFilterRoundBrush>("ClonePreview", {{kKXRoundBrushInnerRadius, 8.0f}}, kCursor,
                                       cursor(kKXRoundBrushClonePreview)),
    filterCase<KXCoreFilterRoundBrush>(
        "Marker", {}, {.tolerance = 0.01f, .outliers = 0.01f, .inertParams = {kKXRoundBrushInnerRadius}},
        cursor(kKXRoundBrushCloneMarker)),
    filterCase<KXCoreFilterRoundBrush>(
        "Tip", {}, {.tolerance = 0.01f, .outliers = 0.01f, .inertParams = {kKXRoundBrushInnerRadius}},
        cursor(kKXRoundBrushTip)));

TEST(RoundBrushRules, ScalesItsRadiiAndKnowsWhenToPreview)
{
    KXCoreFilterRoundBrush filter;
    filter.setScaleFactor(0.5f);
    EXPECT_FLOAT_EQ(filter.innerRadius(), 50);
    ASSERT_OK(filter.resetParameters());
    EXPECT_FLOAT_EQ(filter.innerRadius(), 5) << "the declared default of 10, at half scale";
    EXPECT_EQ(filter.extent(), (_KXRectF {-500000, -500000, 1000000, 1000000}));
    const auto tip = makeTestImage({0, 0, 8, 8});
    filter.setOverlayImage(tip.get());
    EXPECT_EQ(filter.overlayImage(), tip.get());
    EXPECT_EQ(filter.cloneImage(), nullptr);
    filter.setCloneImage(tip.get());
    EXPECT_EQ(filter.overlayImage(), nullptr);
}
