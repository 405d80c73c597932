#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Tests/Support/TestSupport.h"

#include <QJsonObject>

namespace {

using Params = KXExploreSearchParams;

TEST(CriteriaCompare, NumbersListsAndRationals)
{
    const Params::_Value between(2, 5);
    for (int item : {2, 3, 5})
        EXPECT_TRUE(Params::compareValueInteger(between, item, kSearchOpBetween)) << item;
    EXPECT_FALSE(Params::compareValueInteger(between, 6, kSearchOpBetween));
    EXPECT_FALSE(Params::compareValueInteger(between, 3, kSearchOpContains));
    EXPECT_TRUE(Params::compareValueFloat(Params::_Value(QStringLiteral("1/250")), 0.002f, kSearchOpLessThan));

    EXPECT_EQ(Params::parseRational(QStringLiteral("1/250")), QStringLiteral("0.004"));
    EXPECT_EQ(Params::parseRational(QStringLiteral("1/3")), QStringLiteral("0.333333"));
    EXPECT_EQ(Params::parseRational(QStringLiteral("x/2")), QStringLiteral("0"));
    for (const char* same : {"3/0", "2/x", "a/b/c", "0.5"})
        EXPECT_EQ(Params::parseRational(QString::fromLatin1(same)), QString::fromLatin1(same));

    const QStringList ab {QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_TRUE(Params::compareValueList(QStringLiteral("a"), ab, kSearchOpIsNot)) << "b differs";
    EXPECT_FALSE(Params::compareValueList(QStringLiteral("c"), ab, kSearchOpIs));
    for (auto op : {kSearchOpIsNot, kSearchOpIsEmpty, kSearchOpDoesNotContain})
        EXPECT_TRUE(Params::compareValueList(QStringLiteral("a"), {}, op)) << op;
    EXPECT_FALSE(Params::compareValueList(QStringLiteral("a"), {}, kSearchOpIsNotEmpty));
    EXPECT_TRUE(Params::compareValueList(QStringLiteral("a"), {QStringLiteral("  ")}, kSearchOpIsEmpty));
}

TEST(CriteriaCompare, FileKindsByExtension)
{
    EXPECT_EQ(Params::getFileType(QStringLiteral("IMG_1.JPG")), Params::kFileTypeJpeg);
    EXPECT_EQ(Params::getFileType(QStringLiteral("a.tar.TIF")), Params::kFileTypeTiff);
    EXPECT_EQ(Params::getFileType(QStringLiteral("noextension")), Params::kFileTypeNone);
    EXPECT_EQ(Params::getFileType(QStringLiteral("a.jpeg ")), Params::kFileTypeJpeg);
    EXPECT_EQ(Params::getFileType(QStringLiteral("a.xyz")), Params::kFileTypeNone);
    EXPECT_EQ(Params::getFileType(QStringLiteral("a.NEF")), Params::kFileTypeRaw);
    EXPECT_EQ(Params::getFileType(QStringLiteral("clip.mp4")), Params::kFileTypeMpeg);
}

TEST(CriteriaCompare, RelativeDateRanges)
{
    const QDate today = QDate::currentDate();
    const QDateTime midnight(today, QTime(0, 0));
    const Params::_Value none;
    EXPECT_TRUE(Params::dateCriterionSatisfied(none, kSearchOpYesterday, midnight));
    EXPECT_TRUE(Params::dateCriterionSatisfied(none, kSearchOpLast7Days, QDateTime(today.addDays(-7), QTime(0, 0))));
    EXPECT_FALSE(
        Params::dateCriterionSatisfied(none, kSearchOpLast7Days, QDateTime(today.addDays(-8), QTime(23, 59, 59))));
    EXPECT_TRUE(Params::dateCriterionSatisfied(none, kSearchOpToday, midnight.addSecs(3600)));
    EXPECT_FALSE(Params::dateCriterionSatisfied(none, kSearchOpToday, midnight.addSecs(-1)));
    const Params::_Value date(midnight);
    EXPECT_FALSE(Params::dateCriterionSatisfied(date, kSearchOpGreaterOrEqual, midnight));
    EXPECT_TRUE(Params::dateCriterionSatisfied(date, kSearchOpIs, midnight.addSecs(7200)));

    const QDateTime now = QDateTime::currentDateTime();
    const Params::_Value threeDays(3);
    const QDateTime justBefore = now.addDays(-3).addSecs(-60);
    EXPECT_FALSE(Params::dateCriterionSatisfied(threeDays, kSearchOpWithinLastDays, justBefore));
    EXPECT_TRUE(Params::dateCriterionSatisfied(threeDays, kSearchOpNotWithinLastDays, justBefore));
}

// Only -1, no rating, counts as 0; a rating below it, as a file's metadata may hold one, is compared as it is.
TEST(CriteriaCompare, RatingOfABareNumber)
{
    struct Case {
        int criterion;
        KXExploreSearchOperator op;
        int rating;
        bool satisfied;
    };
    const Case cases[] = {
        {0, kSearchOpIs, -1, true},
        {0, kSearchOpIs, 0, true},
        {0, kSearchOpIs, -2, false},
        {-2, kSearchOpIs, -2, true},
        {-2, kSearchOpIs, 0, false},
        {3, kSearchOpGreaterOrEqual, 4, true},
        {3, kSearchOpGreaterOrEqual, 2, false},
    };
    for (const Case& test : cases) {
        Params params;
        params.setRating(Params::_Value(test.criterion), test.op);
        EXPECT_EQ(params.ratingSatisifed(test.rating), test.satisfied)
            << "criterion " << test.criterion << ", rating " << test.rating;
    }
}

// A saved "today" holds no date; after a reload it still means today.
TEST(CriteriaCompare, SavedTodayStillMatchesAfterReload)
{
    Params params;
    params.setCaptureDate({}, kSearchOpToday);
    Params reloaded;
    reloaded.loadJson(params.createJson());
    Params::_Value value;
    auto op = kSearchOpNone;
    ASSERT_TRUE(reloaded.captureDate(value, op));
    EXPECT_EQ(op, kSearchOpToday);
    EXPECT_TRUE(Params::dateCriterionSatisfied(value, op, QDateTime::currentDateTime()));
}

} // namespace
