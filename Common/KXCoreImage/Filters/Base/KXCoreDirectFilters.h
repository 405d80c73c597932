#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"

/// The filter classes that archives never name: stages that another filter makes, a view's overlays, a mask's
/// strokes. Their users make them directly; this list lets a host or a test reach each of them by its class name, as
/// the registry does its own. Filled on first use; any thread may look classes up afterwards.
class KXCoreDirectFilters final {
public:
    static const KXCoreDirectFilters* sharedInstance();

    /// Makes a filter of the named class with its default settings: 1006 for no name, 1005 for a class that isn't
    /// listed here.
    int createFilter(CFStringRef name, KXSharedPtrCpp<KXCoreFilter>& filter) const;

    /// Appends every entry, and sorts the whole list by display name.
    int sortedFilterInfos(std::vector<KXCoreFilterInfo*>& infos) const;

private:
    KXCoreDirectFilters();

    std::map<QString, KXSharedPtrCpp<KXCoreFilterInfo>> mInfos;
};
