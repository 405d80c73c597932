/*
 * Runs the text comparison over a table of criterion, text, operator and expected answer, repeats
 * the partial matches with a null text, and looks up face labels by id. The table rows don't
 * depend on one another, so a new operator case needs just a new row. The label lookup answers
 * through its return value and an output string, and one string is passed through the lookups in
 * turn.
 */
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreMLFaceModel.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreSearchOperator.h"
#include "Tests/Support/TestSupport.h"

namespace {

// The criterion is what is searched for and the text is the field searched in. Their order matters
// for partial matches: "EAC" is contained in "beach", not the other way round.
struct TextCase {
    const char* criterion;
    const char* text;
    KXExploreSearchOperator op;
    bool expected;
};

TEST(SearchOperator, TextOperatorsFollowTheirMeaning)
{
    const TextCase cases[] = {
        {"Beach", "beach", kSearchOpIs, true},
        {"Beach", "beach", kSearchOpIsMatchingCase, false},
        {"Beach", "Beach", kSearchOpIsMatchingCase, true},
        {"Beach", "BEACH", kSearchOpIsNot, false},
        {"Beach", "Dune", kSearchOpIsNot, true},
        {"x", "", kSearchOpIsEmpty, true},
        {"x", "a", kSearchOpIsEmpty, false},
        {"x", "a", kSearchOpIsNotEmpty, true},
        {"x", "", kSearchOpAny, true},
        {"EAC", "beach", kSearchOpContains, true},
        {"", "beach", kSearchOpContains, true},
        {"sea", "beach", kSearchOpDoesNotContain, true},
        {"BE", "beach", kSearchOpStartsWith, true},
        {"", "beach", kSearchOpStartsWith, true},
        {"ACH", "beach", kSearchOpEndsWith, true},
        {"be", "beach", kSearchOpEndsWith, false},
        // Operators that aren't about text never hold, not even on equal texts.
        {"a", "a", kSearchOpNone, false},
        {"a", "a", kSearchOpYes, false},
        {"a", "a", kSearchOpGreaterThan, false},
        {"a", "a", kSearchOpSameDayOfYear, false},
        {"a", "a", static_cast<KXExploreSearchOperator>(99), false},
    };
    // One loop checks the whole table, so the failure message has to name the row.
    for (const auto& c : cases)
        EXPECT_EQ(KXExploreCompareText(QString::fromUtf8(c.criterion), QString::fromUtf8(c.text), c.op), c.expected)
            << c.criterion << " / " << c.text << " / " << c.op;

    // A field that was never set is a null text: an empty criterion is in it, and it starts and ends with it, as in
    // any other text.
    const QString unset;
    // This string is empty but not null, while a default QString is null. Using both shows that
    // the comparison treats them alike.
    const QString empty = QStringLiteral("");
    EXPECT_TRUE(KXExploreCompareText(empty, unset, kSearchOpContains));
    EXPECT_FALSE(KXExploreCompareText(empty, unset, kSearchOpDoesNotContain));
    EXPECT_TRUE(KXExploreCompareText(empty, unset, kSearchOpStartsWith));
    EXPECT_TRUE(KXExploreCompareText(empty, unset, kSearchOpEndsWith));
    EXPECT_TRUE(KXExploreCompareText(unset, unset, kSearchOpStartsWith));
}

TEST(FaceModel, LabelsHaveTextsAndOtherIdsNone)
{
    QString text = QStringLiteral("stale");
    EXPECT_TRUE(KXExploreMLFaceModel::getLabel(KXExploreMLFaceModel::kTeenYoungAdultID, text));
    EXPECT_EQ(text, QStringLiteral("Teenager/Young Adult"));
    EXPECT_TRUE(KXExploreMLFaceModel::getLabel(300000, text));
    EXPECT_EQ(text, QStringLiteral("1 Face"));
    // The string still holds "1 Face" here, so finding it empty afterwards proves that a failed
    // lookup clears its output.
    EXPECT_FALSE(KXExploreMLFaceModel::getLabel(300001, text));
    EXPECT_TRUE(text.isEmpty());
}

} // namespace
