#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"

/// The argument of the stack changes. What `removeFromStack` fills in is what `addToStack` needs to put the item back
/// where it was.
struct t_KXExploreStackOpParams {
    /// In for an addition: the stack to add to. Out for a removal: the stack the item left.
    KXExploreKey stack;
    /// In for an addition: the position to insert at, -1 for the end. Out for a removal: the item's position before,
    /// -1 when the stack's order didn't hold it.
    int index = -1;
};
