#pragma once

class IKXExploreToolsForFilter;
class KXExploreBaseItem;
class KXExploreSearchNode;

/// The entry through which the catalog's filter code matches one item against a search tree.
class KXExploreFilter {
public:
    static bool matchAdvanced(KXExploreSearchNode* node, KXExploreBaseItem* item, bool first, bool second,
                              IKXExploreToolsForFilter* tools);
};
