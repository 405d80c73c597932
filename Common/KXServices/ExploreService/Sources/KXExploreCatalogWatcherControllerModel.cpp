/*
 * Turns a folder's counters into a progress percentage: 2 previews queued, 3 done and 1 failed of
 * 8 photos give 75.
 */
#include "Common/KXServices/ExploreService/Sources/KXExploreCatalogWatcherControllerModel.h"

#include <algorithm>

int KXWatchedFolderStats::percentage() const
{
    // Also keeps the division below from dividing by zero.
    if (photoCount == 0)
        return 100;
    const double processed = double(previewsQueued) + double(previewsDone) + double(previewErrors);
    return int(std::min(100.0, processed * 100.0 / double(photoCount)));
}
