#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Tests/Support/TestSupport.h"

namespace {

using Params = KXExploreSearchParams;

// Every odd flash value fired: the low bit says so, whatever the mode and return-light bits.
TEST(MetadataCriteria, FlashFiredFollowsItsBit)
{
    for (int fired : {1, 5, 7, 9, 13, 15, 25, 29, 31, 65, 79, 95, 120, 121})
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

#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"

namespace {

TEST(MetadataCriteria, PhotosMatchOnTheirRecords)
{
    auto record = KXAdopt(new KXExploreMetadataProperties);
    record->setDimensions({6000, 4000});
    record->setModel(QStringLiteral("X100V"));
    record->setRating(4);
    record->setFlash(7); // fired, return light detected
    record->setKeywords({QStringLiteral(" Sea "), QStringLiteral("Beach")});
    record->setLabel(QStringLiteral("Rot"));
    auto photo = KXAdopt(new KXExplorePhoto);
    photo->setName(QStringLiteral("DSCF1.RAF"));
    photo->setMetadata(record.get());

    struct Case {
        const char* what;
        std::function<void(Params&)> fill;
        bool expected;
    };
    const Case cases[] = {
        {"width", [](Params& p) { p.setWidth(Params::_Value(5000), kSearchOpGreaterThan); }, true},
        {"megapixels", [](Params& p) { p.setMegapixels(Params::_Value(24), kSearchOpIs); }, true},
        {"landscape", [](Params& p) { p.setOrientation(Params::kPortrait, kSearchOpIs); }, false},
        {"camera", [](Params& p) { p.setCameraModel(QStringLiteral("x100"), kSearchOpContains); }, true},
        {"rating", [](Params& p) { p.setRating(Params::_Value(5), kSearchOpIs); }, false},
        {"flash", [](Params& p) { p.setFlash(Params::kFlashFired, kSearchOpIs); }, true},
        {"keywords", [](Params& p) { p.addKeyword(QStringLiteral("sea")); }, true},
        {"missing keyword",
         [](Params& p) {
             p.addKeyword(QStringLiteral("sea"));
             p.addKeyword(QStringLiteral("dune"));
         },
         false},
        {"label", [](Params& p) { p.setLabels({QStringLiteral("Red")}, kSearchOpIs); }, true},
        {"copyright unknown",
         [](Params& p) { p.setCopyrightStatus(QStringLiteral("http://ns.useplus.org/ldf/vocab/CS-UNK"), kSearchOpIs); },
         true},
    };
    for (const auto& c : cases) {
        KXExploreSearchNode node;
        c.fill(*node.getLeftParams());
        EXPECT_TRUE(node.getLeftParams()->requiresMetadata()) << c.what;
        EXPECT_EQ(node.matchAdvanced(photo.get(), false, false, nullptr), c.expected) << c.what;
        EXPECT_EQ(node.matchAdvanced(photo.get(), true, false, nullptr), c.expected) << c.what << ", locked";
    }

    // Without a record, a photo passes no metadata criterion.
    auto bare = KXAdopt(new KXExplorePhoto);
    KXExploreSearchNode node;
    node.getLeftParams()->setWidth(Params::_Value(1), kSearchOpGreaterThan);
    EXPECT_FALSE(node.matchAdvanced(bare.get(), false, false, nullptr));
}

} // namespace
