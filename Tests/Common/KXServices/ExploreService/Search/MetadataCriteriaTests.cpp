#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Tests/Support/TestSupport.h"

namespace {

using Params = KXExploreSearchParams;

// Every odd flash value fired: the low bit says so, whatever the mode and return-light bits.
TEST(MetadataCriteria, FlashFiredFollowsItsBit)
{
    for (int fired : {1, 5, 7, 9, 13, 15, 25, 29, 31, 65, 79, 95, 121})
        EXPECT_TRUE(Params::compareFlash(Params::kFlashFired, fired, kSearchOpIs)) << fired;
    for (int notFired : {0, 16, 24, 32, 80})
        EXPECT_TRUE(Params::compareFlash(Params::kFlashNotFired, notFired, kSearchOpIs)) << notFired;
    EXPECT_TRUE(Params::compareFlash(Params::kFlashFired, 16, kSearchOpIsNot));
    EXPECT_FALSE(Params::compareFlash(Params::kFlashFired, 1, kSearchOpContains));
}

TEST(MetadataCriteria, LabelsByTheirEnglishNames)
{
    EXPECT_TRUE(Params::compareLabels({QStringLiteral("Red")}, QStringLiteral("Rot"), kSearchOpIs));
    EXPECT_TRUE(Params::compareLabels({QStringLiteral("Yellow")}, QStringLiteral("Jaune "), kSearchOpIs));
    EXPECT_FALSE(Params::compareLabels({QStringLiteral("Yellow")}, QStringLiteral("Jaune"), kSearchOpIs));
    EXPECT_TRUE(Params::compareLabels({Params::kLabelNone}, QString(), kSearchOpIs));
    EXPECT_FALSE(Params::compareLabels({Params::kLabelNone}, QStringLiteral("Red"), kSearchOpIs));
    EXPECT_TRUE(Params::compareLabels({QStringLiteral("Blue")}, QStringLiteral("Red"), kSearchOpIsNot));
}

TEST(MetadataCriteria, HierarchicalKeywords)
{
    Params params;
    params.addHierarchicalKeyword(QStringLiteral("Places|Europe|"), kSearchOpStartsWith);
    EXPECT_TRUE(params.hierarchicalKeywordMatch({QStringLiteral("Places|Europe|Oslo")}));
    EXPECT_TRUE(params.hierarchicalKeywordMatch({QStringLiteral("Places|Europe")})) << "same depth: equal";
    EXPECT_FALSE(params.hierarchicalKeywordMatch({QStringLiteral("Places|Asia")}));
    params.setHierarchicalKeywordOperator(kSearchOpDoesNotContain);
    EXPECT_FALSE(params.hierarchicalKeywordMatch({QStringLiteral("places|europe|x")}));
    EXPECT_TRUE(params.hierarchicalKeywordMatch({QStringLiteral("Animals")}));
    params.setHierarchicalKeywordOperator(kSearchOpIsEmpty);
    EXPECT_TRUE(params.hierarchicalKeywordMatch({}));
}

TEST(MetadataCriteria, OrientationSeasonAndTimeOfDay)
{
    Params params;
    params.setOrientation(Params::kPortrait, kSearchOpIs);
    EXPECT_TRUE(params.orientationSatisfied(2000, 3000, kSearchOpIs));
    EXPECT_FALSE(params.orientationSatisfied(2000, 3000, kSearchOpIsNot));

    const auto at = [](int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(12, 0)); };
    EXPECT_TRUE(Params::seasonSatisfied(Params::kNorthWinter, at(2024, 2, 29), kSearchOpIs));
    EXPECT_TRUE(Params::seasonSatisfied(Params::kNorthWinter, at(2023, 12, 1), kSearchOpIs));
    EXPECT_FALSE(Params::seasonSatisfied(Params::kNorthWinter, at(2023, 3, 1), kSearchOpIs));
    EXPECT_TRUE(Params::seasonSatisfied(Params::kSouthSummer, at(2024, 1, 10), kSearchOpIs));
    EXPECT_TRUE(Params::seasonSatisfied(Params::kSouthWinter, at(2024, 1, 10), kSearchOpIsNot));
    EXPECT_FALSE(Params::seasonSatisfied(Params::kSeasonNone, at(2024, 1, 10), kSearchOpIs));

    params.setTimeOfDay(Params::kMorning, kSearchOpIs);
    const QDate day(2024, 5, 1);
    EXPECT_TRUE(params.timeOfDateSatisfied(QDateTime(day, QTime(6, 0))));
    EXPECT_TRUE(params.timeOfDateSatisfied(QDateTime(day, QTime(11, 59, 59))));
    EXPECT_FALSE(params.timeOfDateSatisfied(QDateTime(day, QTime(12, 0))));
    EXPECT_FALSE(params.timeOfDateSatisfied(QDateTime()));
}

TEST(MetadataCriteria, ShutterSpeedsAndEditKinds)
{
    double seconds = 0;
    EXPECT_TRUE(Params::parseShutterSpeed(QStringLiteral("1/250"), seconds));
    EXPECT_DOUBLE_EQ(seconds, 0.004);
    EXPECT_TRUE(Params::parseShutterSpeed(QStringLiteral("0.5 s"), seconds));
    EXPECT_DOUBLE_EQ(seconds, 0.5);
    EXPECT_FALSE(Params::parseShutterSpeed(QStringLiteral("a/b"), seconds));
    EXPECT_EQ(Params::editTypeToSearchEnum(64), 50);
    EXPECT_EQ(Params::editTypeToSearchEnum(3), 0);
}

} // namespace
