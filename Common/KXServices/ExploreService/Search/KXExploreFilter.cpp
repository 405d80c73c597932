/*
 * Passes the match on to the search node and returns its answer unchanged; `node` is dereferenced
 * unchecked, so it must not be null.
 */
#include "Common/KXServices/ExploreService/Search/KXExploreFilter.h"

#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"

bool KXExploreFilter::matchAdvanced(KXExploreSearchNode* node, KXExploreBaseItem* item, bool lockItem,
                                    bool useObjectCache, IKXExploreToolsForFilter* tools)
{
    return node->matchAdvanced(item, lockItem, useObjectCache, tools);
}
