#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Tests/Support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using Params = KXExploreSearchParams;

QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(SearchParamsJson, NewSetWritesOnlyItsVersion)
{
    const QJsonObject json = Params().createJson();
    EXPECT_EQ(json, QJsonObject({{QStringLiteral("version"), 13}}));

    Params read;
    read.loadJson({});
    EXPECT_EQ(read.version(), 0);
    EXPECT_EQ(read, Params()) << "the keys read always give what a new set holds";
}

TEST(SearchParamsJson, CriteriaRoundTrip)
{
    Params params;
    params.setWidth(Params::_Value(100, 400), kSearchOpBetween);
    params.setFileSize(Params::_Value(12.5), kSearchOpGreaterThan);
    params.setEverything(QStringLiteral("beach"), kSearchOpContains);
    params.setUserFlags({1, 2}, kSearchOpIs);
    params.setLabels({QStringLiteral("Red")}, kSearchOpIs);
    params.setTypes({2, 7}, kSearchOpIs);
    params.addName(QStringLiteral("IMG"), kSearchOpStartsWith);
    params.setFilePath(QStringLiteral("/photos"), kSearchOpContains);
    params.setFileType(Params::kFileTypeJpeg, kSearchOpIsNot);
    params.addHierarchicalKeyword(QStringLiteral("a|b"), kSearchOpContains);
    params.setCameraModel(QStringLiteral("X100"), kSearchOpIs);
    params.setISO(Params::_Value(400), kSearchOpGreaterOrEqual);
    params.setFlash(Params::kFlashFired, kSearchOpIs);
    params.setSeason(Params::kNorthSummer, kSearchOpIs);
    params.setCountry(QString(), kSearchOpIsEmpty);
    params.setCloudConnectState(4, kSearchOpIs);
    params.setCatalog(true);
    const QDateTime from(QDate(2024, 5, 1), QTime(10, 0, 0), Qt::UTC);
    const QDateTime to(QDate(2024, 6, 1), QTime(12, 30, 0), Qt::UTC);
    params.setFileModificationDate(Params::_Value(from, to), kSearchOpBetween);
    params.setEditDate(Params::_Value(30), kSearchOpWithinLastDays);

    const QJsonObject json = params.createJson();
    EXPECT_EQ(json.value(QStringLiteral("file_mod_date")).toString(), QStringLiteral("2024-05-01T10:00:00Z"));
    EXPECT_EQ(json.value(QStringLiteral("file_mod_date_end")).toString(), QStringLiteral("2024-06-01T12:30:00Z"));
    EXPECT_EQ(json.value(QStringLiteral("edit_date")).toInt(), 30);
    EXPECT_FALSE(json.contains(QStringLiteral("edit_date_end")));
    EXPECT_EQ(json.value(QStringLiteral("file_size")).toString(), QStringLiteral("12.5"));

    Params read;
    read.loadJson(json);
    EXPECT_EQ(read.width(), params.width());
    EXPECT_EQ(read.userFlags(), params.userFlags());
    EXPECT_EQ(read.types(), params.types());
    EXPECT_EQ(read.hierarchicalKeywordsOperator(), kSearchOpContains);
    Params::_Value date;
    auto op = kSearchOpNone;
    ASSERT_TRUE(read.fileModificationDate(date, op));
    EXPECT_EQ(date.value.toDateTime(), from);
    EXPECT_EQ(date.endValue.toDateTime(), to);
    ASSERT_TRUE(read.editDate(date, op));
    EXPECT_EQ(date.value.toInt(), 30);
    EXPECT_EQ(op, kSearchOpWithinLastDays);
    // A value read from the stored form has an (empty) end text, so the second form gains "file_size_end"; from
    // then on the form is stable.
    const QJsonObject again = read.createJson();
    EXPECT_EQ(again.value(QStringLiteral("file_size_end")), QJsonValue(QString()));
    Params reread;
    reread.loadJson(again);
    EXPECT_EQ(reread.createJson(), again);
    EXPECT_EQ(reread, read);
}

TEST(SearchParamsJson, ReadsOlderForms)
{
    Params params;
    params.loadJson(parse(R"({"rating": 3, "rating_operator": 2, "rating2": "5",
        "date_range_type": 1, "names": [{"name": "a", "comparison_op": 3}], "keywords_op": 7,
        "iso": "400", "aperture": "f/2.8", "width": 0, "width_end": 50})"));
    Params::_Value value;
    auto op = kSearchOpNone;
    ASSERT_TRUE(params.rating(value, op));
    EXPECT_EQ(value.value.toInt(), 3);
    EXPECT_EQ(op, kSearchOpLessThan);
    QDateTime start, end;
    EXPECT_TRUE(params.captureDate(start, end, op));
    EXPECT_EQ(op, kSearchOpLast7Days);
    ASSERT_EQ(params.names().size(), 1);
    EXPECT_EQ(params.names().first().op, kSearchOpStartsWith);
    EXPECT_EQ(params.hierarchicalKeywordsOperator(), kSearchOpIs);
    EXPECT_EQ(params.ISO().value.toInt(), 400);
    EXPECT_EQ(params.aperture().value.toString(), QStringLiteral("2.8"));
    EXPECT_TRUE(params.width().isEmpty()) << "a width of 0 restores nothing";

    Params twice;
    const QJsonObject lists = parse(R"({"user_flags": [1], "types": [2]})");
    twice.loadJson(lists);
    twice.loadJson(lists);
    EXPECT_EQ(twice.userFlags().size(), 2);
    EXPECT_EQ(twice.types().size(), 1);
}

} // namespace
