#include "Common/KXServices/ExploreService/Vocabulary/KXExploreSearchOperator.h"

bool KXExploreCompareText(QStringView criterion, QStringView text, KXExploreSearchOperator op)
{
    switch (op) {
    case kSearchOpIs: return text.compare(criterion, Qt::CaseInsensitive) == 0;
    case kSearchOpIsMatchingCase: return text.compare(criterion, Qt::CaseSensitive) == 0;
    case kSearchOpIsNot: return text.compare(criterion, Qt::CaseInsensitive) != 0;
    case kSearchOpIsEmpty: return text.isEmpty();
    case kSearchOpIsNotEmpty: return !text.isEmpty();
    case kSearchOpAny: return true;
    case kSearchOpContains: return text.contains(criterion, Qt::CaseInsensitive);
    case kSearchOpDoesNotContain: return !text.contains(criterion, Qt::CaseInsensitive);
    // Every text starts and ends with an empty criterion, a field never set (a null text) too, which Qt's own
    // comparisons would not take.
    case kSearchOpStartsWith: return criterion.isEmpty() || text.startsWith(criterion, Qt::CaseInsensitive);
    case kSearchOpEndsWith: return criterion.isEmpty() || text.endsWith(criterion, Qt::CaseInsensitive);
    default: return false;
    }
}
