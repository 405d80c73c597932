#pragma once

#include <cstdint>
#include <vector>

/// One shift of structure-shift inpainting: the pixel (x, y) of the hole takes the content of (x + dx, y + dy).
/// Lists of them are the label lists of the label maps: value v of a map names entry v - 1, and 0 names none.
/// Entries are the same by `dx` and `dy` alone; `weight` and `index` are the owner's.
struct KXStructureShiftLabel {
    int32_t dx = 0;
    int32_t dy = 0;
    float weight = 0;   ///< Strength of the histogram peak it came from; 0 for a derived shift.
    int32_t index = -1; ///< Its position in the list it was chosen into, or -1.
};
static_assert(sizeof(KXStructureShiftLabel) == 16);

/// The shift-list entry of the label problems is the same record.
using KXStructureShiftShiftEntry = KXStructureShiftLabel;
using KXStructureShiftLabelList = std::vector<KXStructureShiftLabel>;

/// The ranking of histogram peaks: stronger first, then smaller dy, then smaller dx. A strict weak order for finite
/// weights.
inline bool KXStructureShiftRanksBefore(const KXStructureShiftLabel& a, const KXStructureShiftLabel& b)
{
    if (a.weight != b.weight)
        return a.weight > b.weight;
    if (a.dy != b.dy)
        return a.dy < b.dy;
    return a.dx < b.dx;
}

/// Sorts a run of labels into ranking order.
void KXStructureShiftSortOffsets(KXStructureShiftLabel* first, KXStructureShiftLabel* last);

/// The index of the first entry of `list` with the shift of `label`; without one, `label` is appended whole and its
/// index returned. A linear scan, so a list built this way holds each shift once.
int32_t KXStructureShiftInternLabel(const KXStructureShiftLabel& label, KXStructureShiftLabelList& list);

inline int32_t KXStructureShiftFindOrAddShift(const KXStructureShiftShiftEntry& entry, KXStructureShiftLabelList& list)
{
    return KXStructureShiftInternLabel(entry, list);
}
