#pragma once

#include "Common/Components/KXComponentMgrAsset.h"

#include <vector>

/// The assets that the component server offers, as groups: each group holds the variants of one component, assets
/// of one type and one path, of which the manager installs one.
struct KXComponentMgrManifest {
    std::vector<std::vector<KXComponentMgrAsset>> groups;
};
