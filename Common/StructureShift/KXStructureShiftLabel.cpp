/*
 * Ranks shift labels and interns them into lists; interning compares dx and dy alone, so an entry
 * already present keeps its own weight and index.
 */
#include "Common/StructureShift/KXStructureShiftLabel.h"

#include <algorithm>

void KXStructureShiftSortOffsets(KXStructureShiftLabel* first, KXStructureShiftLabel* last)
{
    std::sort(first, last, KXStructureShiftRanksBefore);
}

int32_t KXStructureShiftInternLabel(const KXStructureShiftLabel& label, KXStructureShiftLabelList& list)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].dx == label.dx && list[i].dy == label.dy)
            return int32_t(i);
    }
    list.push_back(label);
    return int32_t(list.size() - 1);
}
