#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"

/// The catalog item of a plain file. It has no attributes and no item type of its own.
class KXExploreFile : public KXExploreBaseItem {
public:
    KXExploreFile* instantiate() const override { return new KXExploreFile; }
    int copy(KXExploreBaseItem* target) const override { return KXExploreBaseItem::copy(target); }
};
