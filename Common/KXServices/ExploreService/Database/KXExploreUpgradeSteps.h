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
    /// The schema version that the store has once the step is done; it runs on stores below it.
    int reaches = 0;
    std::function<int(const Context&)> run;
};

const std::vector<Step>& steps();

} // namespace KXExploreUpgradeSteps
