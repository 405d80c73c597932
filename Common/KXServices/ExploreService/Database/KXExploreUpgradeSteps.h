#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"

#include <functional>
#include <vector>

class IKXExploreToolsForUpgrade;
class KXExploreLevelDB;
class KXExploreService;
struct __KXProgress;

/// The steps that bring an older catalog's store up to the current schema, in the order in which they run.
namespace KXExploreUpgradeSteps {

struct Context {
    KXExploreLevelDB* database = nullptr;
    KXExploreService* service = nullptr;
    IKXExploreToolsForUpgrade* tools = nullptr;
    std::vector<KXExploreKey>* changedKeys = nullptr; ///< Receives the keys of the items that a step changed.
    __KXProgress* progress = nullptr;
};

struct Step {
    /// The step runs on stores whose schema is older than this.
    int runsBelow = 0;
    /// The schema that the store has once the step is done. Two steps share the last version before 8, so the first of
    /// them records one less, and runs again if the second fails.
    int reaches = 0;
    std::function<int(const Context&)> run;
};

const std::vector<Step>& steps();

} // namespace KXExploreUpgradeSteps
