#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"

/// The watch state that only the catalog service sets and reads, for tests that stage or check it.
struct KXExploreFolderTestAccess {
    static void setWatchCount(KXExploreFolder& folder, int count) { folder.setWatchCount(count); }
    static void incrementWatchCount(KXExploreFolder& folder) { folder.incrementWatchCount(); }
    static void decrementWatchCount(KXExploreFolder& folder) { folder.decrementWatchCount(); }
    static void setWatchedRoot(KXExploreFolder& folder, bool isRoot) { folder.setWatchedRoot(isRoot); }
    static int watchedCount(const KXExploreFolder& folder) { return folder.watchedCount(); }
    static bool previouslyWatchedRoot(const KXExploreFolder& folder) { return folder.previouslyWatchedRoot(); }
    static bool watchedRootChanged(const KXExploreFolder& folder) { return folder.watchedRootChanged(); }
};
