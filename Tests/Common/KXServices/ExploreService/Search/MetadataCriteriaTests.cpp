/*
 * Tests how search criteria judge a photo's metadata, from single criteria up to a whole search
 * node. The narrower tests set one criterion on a parameter object and either pass it a record
 * directly or call the check for one property with a plain value. The final test attaches a full
 * record to a photo and runs the criteria through a node's left parameters, as a search would
 * combine them. Most cases build new parameters, since a criterion once set stays in its object
 * and would count in the next check.
 */
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Platform/Core/KXGeometry.h"
#include "Tests/Support/TestSupport.h"

namespace {

using Params = KXExploreSearchParams;

/// The metadata criteria of `params` for a photo with this record.
bool satisfied(const Params& params, const KXExploreMetadataProperties* record)
{
    // This photo is given no metadata of its own, so the values under test come from the record
    // passed beside it.
    auto photo = KXAdopt(new KXExplorePhoto);
    return params.metadataCriteriaSatisifed(photo.get(), record, true);
}

// Every odd flash value fired: the low bit says so, whatever the mode and return-light bits. (A record holds only the
// values that have a description.)
TEST(MetadataCriteria, FlashFiredFollowsItsBit)
{
    const auto matches = [](int flash, Params::FlashValue criterion, KXExploreSearchOperator op) {
        auto record = KXAdopt(new KXExploreMetadataProperties);
        EXPECT_TRUE(record->setFlash(flash)) << flash;
        Params params;
        params.setFlash(criterion, op);
        return satisfied(params, record.get());
    };
    for (int fired : {1, 5, 7, 9, 13, 15, 25, 29, 31, 65, 79, 95})
        EXPECT_TRUE(matches(fired, Params::kFlashFired, kSearchOpIs)) << fired;
    // These are even, so the low bit is clear whatever else is set: 24 is 16 + 8 and 80 is 64 +
    // 16.
    for (int notFired : {0, 16, 24, 32, 80})
        EXPECT_TRUE(matches(notFired, Params::kFlashNotFired, kSearchOpIs)) << notFired;
    EXPECT_TRUE(matches(16, Params::kFlashFired, kSearchOpIsNot));
    // The flash did fire here; the criterion fails because of its operator, which does not apply
    // to a flash value.
    EXPECT_FALSE(matches(1, Params::kFlashFired, kSearchOpContains));
}

TEST(MetadataCriteria, LabelsByTheirEnglishNames)
{
    const auto matches = [](const QStringList& labels, const QString& label, KXExploreSearchOperator op) {
        auto record = KXAdopt(new KXExploreMetadataProperties);
        // A null label stands for a record whose label was never set, the case that the "none"
        // criterion has to match.
        if (!label.isNull())
            record->setLabel(label);
        Params params;
        params.setLabels(labels, op);
        return satisfied(params, record.get());
    };
    EXPECT_TRUE(matches({QStringLiteral("Red")}, QStringLiteral("Rot"), kSearchOpIs));
    // The trailing space belongs to the French name that is recognised. The comparison is exact,
    // so the next case, without the space, finds no yellow.
    EXPECT_TRUE(matches({QStringLiteral("Yellow")}, QStringLiteral("Jaune "), kSearchOpIs));
    EXPECT_FALSE(matches({QStringLiteral("Yellow")}, QStringLiteral("Jaune"), kSearchOpIs));
    EXPECT_TRUE(matches({Params::kLabelNone}, QString(), kSearchOpIs));
    EXPECT_FALSE(matches({Params::kLabelNone}, QStringLiteral("Red"), kSearchOpIs));
    EXPECT_TRUE(matches({QStringLiteral("Blue")}, QStringLiteral("Red"), kSearchOpIsNot));
}

TEST(MetadataCriteria, HierarchicalKeywords)
{
    Params params;
    // The closing bar asks for keywords below Europe, yet the bare "Places|Europe" passes too,
    // being compared as equal at its own depth.
    params.addHierarchicalKeyword(QStringLiteral("Places|Europe|"), kSearchOpStartsWith);
    EXPECT_TRUE(params.hierarchicalKeywordMatch({QStringLiteral("Places|Europe|Oslo")}));
    EXPECT_TRUE(params.hierarchicalKeywordMatch({QStringLiteral("Places|Europe")})) << "same depth: equal";
    EXPECT_FALSE(params.hierarchicalKeywordMatch({QStringLiteral("Places|Asia")}));
    // Only the operator changes; the keyword added above stays in force. The lower-case path still
    // counts as containing it, so case does not matter, and the negated criterion fails.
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
    EXPECT_TRUE(params.orientationSatisfied(_KXSize {2000, 3000}, kSearchOpIs));
    EXPECT_FALSE(params.orientationSatisfied(_KXSize {2000, 3000}, kSearchOpIsNot));

    // Captures nothing and has parameters of its own, which hide the outer ones, so the portrait
    // criterion set above plays no part. Noon keeps the capture time well away from either end of
    // the day.
    const auto inSeason = [](Params::Season season, int y, int m, int d, KXExploreSearchOperator op) {
        auto record = KXAdopt(new KXExploreMetadataProperties);
        record->setCaptureDate(QDateTime(QDate(y, m, d), QTime(12, 0)));
        Params params;
        params.setSeason(season, op);
        return satisfied(params, record.get());
    };
    // Winter in the north takes whole months, December to February: the leap day is still in and 1
    // March is out. The south has its summer in the same months.
    EXPECT_TRUE(inSeason(Params::kNorthWinter, 2024, 2, 29, kSearchOpIs));
    EXPECT_TRUE(inSeason(Params::kNorthWinter, 2023, 12, 1, kSearchOpIs));
    EXPECT_FALSE(inSeason(Params::kNorthWinter, 2023, 3, 1, kSearchOpIs));
    EXPECT_TRUE(inSeason(Params::kSouthSummer, 2024, 1, 10, kSearchOpIs));
    EXPECT_TRUE(inSeason(Params::kSouthWinter, 2024, 1, 10, kSearchOpIsNot));
    // No season matches no date, even one that has a season.
    EXPECT_FALSE(inSeason(Params::kSeasonNone, 2024, 1, 10, kSearchOpIs));

    params.setTimeOfDay(Params::kMorning, kSearchOpIs);
    const QDate day(2024, 5, 1);
    // Morning includes its first moment, 6:00, and excludes its last, 12:00. An invalid date, as a
    // photo without a capture time would give, belongs to no time of day.
    EXPECT_TRUE(params.timeOfDateSatisfied(QDateTime(day, QTime(6, 0))));
    EXPECT_TRUE(params.timeOfDateSatisfied(QDateTime(day, QTime(11, 59, 59))));
    EXPECT_FALSE(params.timeOfDateSatisfied(QDateTime(day, QTime(12, 0))));
    EXPECT_FALSE(params.timeOfDateSatisfied(QDateTime()));
}

// No criterion reads a shutter speed as a number of seconds; the classes built on the parameters may.
class ShutterSpeeds : public Params {
public:
    using Params::parseShutterSpeed;
};

TEST(MetadataCriteria, ShutterSpeedsAndEditKinds)
{
    double seconds = 0;
    // A fraction is divided out, 1 / 250 = 0.004, and a unit after a decimal number is accepted;
    // text that holds no numbers is refused through the return value.
    EXPECT_TRUE(ShutterSpeeds::parseShutterSpeed(QStringLiteral("1/250"), seconds));
    EXPECT_DOUBLE_EQ(seconds, 0.004);
    EXPECT_TRUE(ShutterSpeeds::parseShutterSpeed(QStringLiteral("0.5 s"), seconds));
    EXPECT_DOUBLE_EQ(seconds, 0.5);
    EXPECT_FALSE(ShutterSpeeds::parseShutterSpeed(QStringLiteral("a/b"), seconds));
    EXPECT_EQ(Params::editTypeToSearchEnum(64), 50);
    EXPECT_EQ(Params::editTypeToSearchEnum(3), 0);
}

} // namespace

#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"

namespace {

TEST(MetadataCriteria, PhotosMatchOnTheirRecords)
{
    // The cases below rest on these values: 6000 x 4000 is 24 megapixels and wider than high, 7
    // has the low flash bit set, and the keyword " Sea " has spaces and a capital that the search
    // for "sea" must see past.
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

    // One criterion and the answer expected for the photo above. The fill function gets the
    // parameters of a new node, so no case sees the criterion of another.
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
             // The photo has the first keyword but not the second, so the case fails only if both
             // are required.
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
        // Each of these criteria must report that it needs the record, besides giving the right
        // answer.
        EXPECT_TRUE(node.getLeftParams()->requiresMetadata()) << c.what;
        EXPECT_EQ(node.matchAdvanced(photo.get(), false, false, nullptr), c.expected) << c.what;
        // The answer must be the same when the caller says that it holds the lock already.
        EXPECT_EQ(node.matchAdvanced(photo.get(), true, false, nullptr), c.expected) << c.what << ", locked";
    }

    // Without a record, a photo passes no metadata criterion.
    auto bare = KXAdopt(new KXExplorePhoto);
    KXExploreSearchNode node;
    // Nearly any real width exceeds 1, so it is the missing record that makes this fail and not
    // the value.
    node.getLeftParams()->setWidth(Params::_Value(1), kSearchOpGreaterThan);
    EXPECT_FALSE(node.matchAdvanced(bare.get(), false, false, nullptr));
}

} // namespace
