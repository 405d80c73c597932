#pragma once

class KXExploreBaseItem;
class KXExploreService;

/// The write of a new default order carries this bit; the local write doesn't read it, and it travels on to cloud
/// sync with the item.
inline constexpr int kUpdateDefaultChildOrder = 0x100;

/// Gives the children of `item` the order values 0 to n-1 by name, without writing it. The caller holds the item's
/// lock from before it decided that the order was missing, so that no child is added in between; `makeDefaultOrderMap`
/// is this under a lock of its own, followed by the write.
int setDefaultChildOrder(KXExploreService& service, KXExploreBaseItem* item);
