/*
 * Checks how a set of search criteria is stored as JSON and read back. Setters fill a set,
 * createJson writes it, loadJson reads the object into another set, and getters or a second
 * createJson show what arrived. Other tests read hand-written objects with older keys, or compare
 * the whole stored text with a fixed string. Reading adds to the target set and leaves its run
 * settings alone, so the tests use a fresh set unless they examine that behaviour.
 */
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Tests/Support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using Params = KXExploreSearchParams;

// Text that isn't valid JSON gives an empty object here, not an error. A typo in a literal
// therefore shows up as criteria that fail to appear in the set.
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
    // An object without a version key reads as version 0, yet the set must still compare equal to
    // a new one.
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
    // No text is given because the operator alone states this criterion.
    params.setCountry(QString(), kSearchOpIsEmpty);
    params.setCloudConnectState(4, kSearchOpIs);
    params.setCatalog(true);
    const QDateTime from(QDate(2024, 5, 1), QTime(10, 0, 0), Qt::UTC);
    const QDateTime to(QDate(2024, 6, 1), QTime(12, 30, 0), Qt::UTC);
    params.setFileModificationDate(Params::_Value(from, to), kSearchOpBetween);
    // With this operator the value is a count of days, not a date. It is stored as the number 30
    // and gets no end key, unlike the date range above.
    params.setEditDate(Params::_Value(30), kSearchOpWithinLastDays);

    const QJsonObject json = params.createJson();
    // The dates are built in UTC, so the stored text ends in Z and doesn't depend on the time zone
    // of the machine running the test.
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
    // The same two output variables are used again, so the checks below hold only if this call
    // overwrites the range left by the previous one.
    ASSERT_TRUE(read.editDate(date, op));
    EXPECT_EQ(date.value.toInt(), 30);
    EXPECT_EQ(op, kSearchOpWithinLastDays);
    // A value read from the stored form has an (empty) end text, so the second form gains "file_size_end"; from
    // then on the form is stable.
    const QJsonObject again = read.createJson();
    // The comparison is with a JSON string value because toString() would also give an empty text
    // for a key that is absent.
    EXPECT_EQ(again.value(QStringLiteral("file_size_end")), QJsonValue(QString()));
    Params reread;
    reread.loadJson(again);
    // The first object can't be used for this check, as it has no "file_size_end". Stability is
    // shown one round later: what is read from the second form writes that same form again.
    EXPECT_EQ(reread.createJson(), again);
    EXPECT_EQ(reread, read);
}

TEST(SearchParamsJson, ReadsOlderForms)
{
    Params params;
    // The older operator keys have their own numbering. A "comparison_op" of 3 means "starts
    // with", which the current "name_op" stores as 11, while 3 in the current keys is "is not".
    // Both rating keys are present to show which one counts.
    params.loadJson(parse(R"({"rating": 3, "rating_operator": 2, "rating2": "5",
        "date_range_type": 1, "names": [{"name": "a", "comparison_op": 3}], "keywords_op": 7,
        "iso": "400", "aperture": "f/2.8", "width": 0, "width_end": 50})"));
    Params::_Value value;
    auto op = kSearchOpNone;
    ASSERT_TRUE(params.rating(value, op));
    // The older "rating" of 3 wins over the "rating2" of 5.
    EXPECT_EQ(value.value.toInt(), 3);
    EXPECT_EQ(op, kSearchOpLessThan);
    QDateTime start, end;
    EXPECT_TRUE(params.captureDate(start, end, op));
    // The older range type 1 has no dates of its own and turns into an operator.
    EXPECT_EQ(op, kSearchOpLast7Days);
    ASSERT_EQ(params.names().size(), 1);
    EXPECT_EQ(params.names().first().op, kSearchOpStartsWith);
    EXPECT_EQ(params.hierarchicalKeywordsOperator(), kSearchOpIs);
    // The ISO value is accepted as text here, although createJson writes it as a number.
    EXPECT_EQ(params.ISO().value.toInt(), 400);
    // The "f/" prefix is dropped, so "f/2.8" is read as "2.8".
    EXPECT_EQ(params.aperture().value.toString(), QStringLiteral("2.8"));
    EXPECT_TRUE(params.width().isEmpty()) << "a width of 0 restores nothing";

    Params twice;
    const QJsonObject lists = parse(R"({"user_flags": [1], "types": [2]})");
    twice.loadJson(lists);
    twice.loadJson(lists);
    // User flags are a list, so the second load appends another 1. Types are a set, so the
    // repeated 2 stays a single entry.
    EXPECT_EQ(twice.userFlags().size(), 2);
    EXPECT_EQ(twice.types().size(), 1);
}

TEST(SearchParamsJson, ASavedSearchReadsBackWhatItMatchesButNotHowItRuns)
{
    // What decides which items match comes back (a smart album of missing files would otherwise show every photo);
    // the limits, the grouping and the offline counting are written and the set keeps its own.
    Params saved;
    // Zero is a real criterion here and differs from leaving it unset, which existsEmpty()
    // reports.
    saved.setExists(0);
    saved.setRecursive(true);
    saved.setVirtual(true);
    saved.setSourceOnline(true);
    saved.setGroupRawPlusJpg(true);
    saved.setIgnoreOfflineStatus(true);
    saved.setResultLimit(7);
    saved.setTimeLimit(5);
    const QJsonObject json = saved.createJson();
    for (const char* name :
         {"mIgnoreOfflineStatus", "mGroupRawPlusJpg", "mResultLimit", "mResultLimitSet", "mTimeLimit"})
        EXPECT_TRUE(json.contains(QLatin1String(name))) << name;
    Params read;
    read.loadJson(json);
    EXPECT_FALSE(read.existsEmpty());
    EXPECT_FALSE(read.exists());
    EXPECT_TRUE(read.recursive());
    EXPECT_TRUE(read.isVirtual());
    EXPECT_TRUE(read.sourceOnline());
    // The object holds true, 7 and 5 for these settings, so seeing the values of a new set proves
    // that the keys were passed over.
    EXPECT_FALSE(read.groupRawPlusJpg());
    EXPECT_FALSE(read.ignoreOfflineStatus());
    EXPECT_EQ(read.resultLimit(), 0);
    EXPECT_TRUE(read.resultLimitEmpty());
    EXPECT_EQ(read.timeLimit(), 0);

    // A set read into keeps its own run settings, and its flags where the object has no key for them.
    Params kept;
    kept.setResultLimit(3);
    kept.setGroupRawPlusJpg(true);
    kept.setRecursive(true);
    // The object carries a result limit of 7, and the limit of 3 set above must survive it.
    kept.loadJson(json);
    EXPECT_EQ(kept.resultLimit(), 3);
    EXPECT_FALSE(kept.resultLimitEmpty());
    EXPECT_TRUE(kept.groupRawPlusJpg());
    // The limit and grouping keys contradict the set and must have no effect. There is no
    // "mRecursive" key, so that flag stays true, while "mExists" changes from the false loaded
    // just before to true.
    kept.loadJson(parse(R"({"mExists": true, "mResultLimit": 9, "mGroupRawPlusJpg": false})"));
    EXPECT_EQ(kept.resultLimit(), 3);
    EXPECT_TRUE(kept.groupRawPlusJpg());
    EXPECT_TRUE(kept.recursive());
    EXPECT_TRUE(kept.exists());
}

/// Every criterion of the table set one way, for a test of the stored form's keys.
Params everyCriterion(bool withValues)
{
    Params params;
    // Values are built from the ids, so a swapped key shows up in the stored text: id 0 writes
    // "path":"t0". Renumbering the ids changes the expected strings below.
    for (int id = 0; id < Params::kTextCount; ++id)
        params.setText(Params::TextId(id), withValues ? QStringLiteral("t%1").arg(id) : QString(), kSearchOpIsNot);
    const QDateTime from(QDate(2024, 5, 1), QTime(10, 0, 0), Qt::UTC);
    const QDateTime to(QDate(2024, 6, 1), QTime(12, 30, 0), Qt::UTC);
    for (int id = 0; id < Params::kValueCount; ++id) {
        // This relies on the date ids coming first, up to and including this one. The ids after
        // them get the numbers id + 1 and id + 2; width, with id 4, writes 5 and 6.
        const bool date = id <= Params::kFileModificationDate;
        const Params::_Value value = !withValues ? Params::_Value()
                                   : date        ? Params::_Value(from, to)
                                                 : Params::_Value(id + 1, id + 2);
        params.setValue(Params::ValueId(id), value, withValues ? kSearchOpBetween : kSearchOpIsNot);
    }
    // A number has no empty state of its own in this call, so -1 stands for no value. With values,
    // id 0 writes 3.
    for (int id = 0; id < Params::kNumberCount; ++id)
        params.setNumber(Params::NumberId(id), withValues ? id + 3 : -1, kSearchOpIsNot);
    // And what lies outside the table.
    params.setUserFlags(withValues ? QList<int> {1, 3} : QList<int> {}, kSearchOpIs);
    // The empty list still writes "labels_op", because "is not" is used here. The empty flags and
    // types, set with "is", leave no keys at all.
    params.setLabels(withValues ? QStringList {"Red"} : QStringList {}, kSearchOpIsNot);
    params.setTypes(withValues ? QSet<int> {2} : QSet<int> {}, kSearchOpIs);
    // These are skipped in the empty pass, so the second expected string has no keys for them.
    if (withValues) {
        params.addName(QStringLiteral("IMG"), kSearchOpStartsWith);
        params.addHierarchicalKeyword(QStringLiteral("a|b"), kSearchOpContains);
        params.setSyncClient(QStringLiteral("client"));
        params.setPublishedToService(2);
        params.setTimeLimit(5);
        params.setResultLimit(7);
        params.setGroupRawPlusJpg(true);
        params.setIgnoreOfflineStatus(true);
    }
    params.setCatalog(withValues);
    // This is the opposite of the catalog flag, so the two keys differ in both expected strings
    // and can't be mistaken for each other.
    params.setCatalogRoot(!withValues);
    params.setFavorite(withValues);
    params.setCloudConnectRoot(withValues);
    // Zero is written as "mExists":false, whereas a false recursive, online or virtual flag below
    // is left out of the stored form.
    params.setExists(withValues ? 1 : 0);
    params.setCloudConnectObject(withValues, kSearchOpIsNot);
    params.setRecursive(withValues);
    params.setSourceOnline(withValues);
    params.setVirtual(withValues);
    return params;
}

TEST(SearchParamsJson, EveryCriterionOfTheTableWritesItsKeys)
{
    // The stored form that other versions read, key for key.
    const auto text = [](const Params& params) {
        // QJsonObject keeps its keys sorted, so the compact text depends on what was set and not
        // on the order of the setter calls.
        return QString::fromUtf8(QJsonDocument(params.createJson()).toJson(QJsonDocument::Compact));
    };
    // With values set, width, height and ISO are stored as numbers, while the other numeric ranges
    // are stored as text, such as "megapixels":"9". Operator 17 is "between" and 3 is "is not".
    EXPECT_EQ(
        text(everyCriterion(true)),
        QStringLiteral(
            R"({"ai_class":"t18","ai_class_op":3,"album_name":"t1","album_name_op":3,"aperture":"14","aperture_end":"15","aperture_op":17,"author":"t8","author_op":3,"camera":"t14","camera_make":"t15","camera_make_op":3,"camera_op":3,"capture_date":"2024-05-01T10:00:00Z","capture_date_end":"2024-06-01T12:30:00Z","capture_date_op":17,"cataloged":true,"cataloged_root":false,"city":"t11","city_op":3,"cloudConnectClient":"client","cloudConnectObject":true,"cloudConnectObjectOp":3,"cloudConnectRoot":true,"cloudConnectState":13,"cloudConnectStateOp":3,"copyright_status":"t7","copyright_status_op":3,"country":"t9","country_op":3,"description":"t5","description_op":3,"edit_date":"2024-05-01T10:00:00Z","edit_date_end":"2024-06-01T12:30:00Z","edit_date_op":17,"exposure_bias":"16","exposure_bias_end":"17","exposure_bias_op":17,"exposure_program":10,"exposure_program_op":3,"face_age_enum":6,"face_age_enum_op":3,"face_count":"18","face_count_end":"19","face_count_op":17,"face_gender":"19","face_gender_end":"20","face_gender_op":17,"favorite":true,"file_cr_date":"2024-05-01T10:00:00Z","file_cr_date_end":"2024-06-01T12:30:00Z","file_cr_date_op":17,"file_mod_date":"2024-05-01T10:00:00Z","file_mod_date_end":"2024-06-01T12:30:00Z","file_mod_date_op":17,"file_size":"10","file_size_end":"11","file_size_op":17,"file_type":5,"file_type_op":3,"flash":9,"flash_op":3,"focal_length":"13","focal_length_end":"14","focal_length_op":17,"gps":"t13","gps_altitude":"12","gps_altitude_end":"13","gps_altitude_op":17,"gps_op":3,"height":6,"height_end":7,"height_op":17,"iso":17,"iso_end":18,"iso_op":17,"job_identifier":"t6","job_identifier_op":3,"keywords":["a|b"],"keywords_op2":9,"label_text":"t3","label_text_op":3,"labels":["Red"],"labels_op":3,"layer_count":"20","layer_count_end":"21","layer_count_op":17,"lens":"t17","lens_op":3,"long_edge":"7","long_edge_end":"8","long_edge_op":17,"mExists":true,"mGroupRawPlusJpg":true,"mIgnoreOfflineStatus":true,"mRecursive":true,"mResultLimit":7,"mResultLimitSet":true,"mSourceOnline":true,"mTimeLimit":5,"mVirtual":true,"megapixels":"9","megapixels_end":"10","megapixels_op":17,"metadata_changed":8,"metadata_changed_op":3,"names":[{"name":"IMG","name_op":11}],"nde_settings":7,"nde_settings_op":3,"orientation":4,"orientation_op":3,"path":"t0","path_op":3,"published":2,"rating2":"11","rating2_end":"12","rating2_op":17,"season":11,"season_op":3,"short_edge":"8","short_edge_end":"9","short_edge_op":17,"shutter_speed":"15","shutter_speed_end":"16","shutter_speed_op":17,"sn":"t16","sn_op":3,"state":"t10","state_op":3,"sublocation":"t12","sublocation_op":3,"sync":12,"sync_op":3,"text":"t2","text_op":3,"time_of_day":3,"time_of_day_op":3,"title":"t4","title_op":3,"types":[2],"types_op":1,"user_flags":[1,3],"user_flags_op":1,"version":13,"width":5,"width_end":6,"width_op":17})"));
    // Without values the keys fall into three groups. Some write an empty value with the operator,
    // such as "author":"" or "season":-1; some write the operator alone, such as "city_op"; and
    // others, such as the camera, width and flash, write nothing. Moving a criterion from one
    // group to another changes the stored form.
    EXPECT_EQ(
        text(everyCriterion(false)),
        QStringLiteral(
            R"({"ai_class_op":3,"album_name_op":3,"author":"","author_op":3,"capture_date":"","capture_date_op":3,"cataloged":false,"cataloged_root":true,"city_op":3,"cloudConnectObject":false,"cloudConnectObjectOp":3,"cloudConnectRoot":false,"cloudConnectState":-1,"cloudConnectStateOp":3,"copyright_status":"","copyright_status_op":3,"country_op":3,"description":"","description_op":3,"edit_date":"","edit_date_op":3,"face_age_enum":-1,"face_age_enum_op":3,"favorite":false,"file_cr_date":"","file_cr_date_op":3,"file_mod_date":"","file_mod_date_op":3,"file_type":-1,"file_type_op":3,"gps_altitude_op":3,"gps_op":3,"job_identifier":"","job_identifier_op":3,"label_text_op":3,"labels_op":3,"mExists":false,"nde_settings":-1,"nde_settings_op":3,"orientation":-1,"orientation_op":3,"rating2":"","rating2_op":3,"season":-1,"season_op":3,"state_op":3,"sublocation_op":3,"time_of_day":-1,"time_of_day_op":3,"title":"","title_op":3,"version":13})"));
}

} // namespace
