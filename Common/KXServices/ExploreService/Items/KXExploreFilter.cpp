#include "Common/KXServices/ExploreService/Items/KXExploreFilter.h"

#include "Platform/Core/KXErrors.h"

bool KXExploreFilter::matchAdvanced(KXExploreSearchNode* /*node*/, KXExploreBaseItem* /*item*/, bool /*first*/,
                                    bool /*second*/, IKXExploreToolsForFilter* /*tools*/)
{
    // Search trees match items in the catalog's search.
    KX_NOT_BUILT("catalog search trees");
    return false;
}
