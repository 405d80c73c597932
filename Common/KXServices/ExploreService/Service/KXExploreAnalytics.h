#pragma once

/// The catalog's summary counts, which the host reports for analytics.
struct KXExploreAnalytics {
    /// Folders that are catalog roots.
    int rootFolderCount = 0;
    /// Folders that carry the catalog flag, roots included.
    int catalogedFolderCount = 0;
    /// Photo records directly inside cataloged folders; versions, videos and stacks don't count.
    int catalogedPhotoCount = 0;
};
