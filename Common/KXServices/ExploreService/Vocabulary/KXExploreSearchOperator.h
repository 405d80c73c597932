#pragma once

#include <QStringView>

/// How a search criterion compares its value with an item's. The numbers are stored in saved searches.
enum KXExploreSearchOperator : int {
    kSearchOpNone = 0,
    kSearchOpIs = 1, ///< Text ignores case; dates compare by calendar day.
    kSearchOpIsMatchingCase = 2,
    kSearchOpIsNot = 3,
    kSearchOpYes = 4,
    kSearchOpNo = 5,
    kSearchOpIsEmpty = 6,
    kSearchOpIsNotEmpty = 7,
    kSearchOpAny = 8,
    kSearchOpContains = 9,
    kSearchOpDoesNotContain = 10,
    kSearchOpStartsWith = 11,
    kSearchOpEndsWith = 12,
    kSearchOpGreaterThan = 13,
    kSearchOpGreaterOrEqual = 14,
    kSearchOpLessThan = 15,
    kSearchOpLessOrEqual = 16,
    kSearchOpBetween = 17,
    kSearchOpWithinLastDays = 18,
    kSearchOpNotWithinLastDays = 19,
    kSearchOpToday = 20,
    kSearchOpYesterday = 21,
    kSearchOpLast7Days = 22,
    kSearchOpLast30Days = 23,
    kSearchOpThisYear = 24,
    kSearchOpSameDayOfYear = 25,
};

/// Whether an item's `text` satisfies a criterion. No text satisfies an operator that isn't about text.
bool KXExploreCompareText(QStringView criterion, QStringView text, KXExploreSearchOperator op);
