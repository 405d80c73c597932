#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSplitField.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

INSTANTIATE_FILTER_TESTS(
    SplitField,
    filterCase<KXCoreFilterSplitField>("Defaults", {},
                                       {.inputs = 2,
                                        .tolerance = 0.01f,
                                        .outliers = 0.02f,
                                        .inertParams = {kKXSplitFieldTransition, kKXSplitFieldAngle}}),
    filterCase<KXCoreFilterSplitField>(
        "BlurredOffCentre",
        {{kKXSplitFieldBlur, 60.0f},
         {kKXSplitFieldDistance, 0.5f},
         {kKXSplitFieldAngle, 30.0f},
         {kKXSplitFieldCenter, _KXPointF {0.6f, 0.45f}}},
        {.inputs = 2, .tolerance = 0.01f, .outliers = 0.02f, .inertParams = {kKXSplitFieldTransition}}));

TEST(SplitFieldGeometry, EnlargesAboutThePointThatDistanceAndAngleSet)
{
    KXCoreFilterSplitField filter;
    filter.setInputImage(makeTestImage({0, 0, 200, 100}).get());
    EXPECT_EQ(filter.enlargement().map(QPointF(100, 50)), QPointF(100, 50)) << "the centre stays by default";
    EXPECT_EQ(filter.enlargement().map(QPointF(0, 0)), QPointF(-25, -12.5));
    filter.setDistance(1);
    filter.setAngle(0);
    EXPECT_EQ(filter.enlargement().map(QPointF(200, 50)), QPointF(200, 50)) << "the middle of the right edge";
    filter.setScale(0);
    filter.setCenter({1, 0.5f});
    EXPECT_EQ(filter.enlargement().map(QPointF(10, 10)), QPointF(110, 10)) << "shifted by half the width";
}
