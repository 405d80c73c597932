#include "Common/KXServices/ExploreService/Database/KXExploreUpgradeSteps.h"

#include "Platform/Core/KXErrors.h"

namespace KXExploreUpgradeSteps {

const std::vector<Step>& steps()
{
    static const std::vector<Step> table = {
        {3, [](const Context&) { return KX_NOT_BUILT("the upgrade of schema 2"); }},
        {4, [](const Context&) { return KX_NOT_BUILT("the upgrade of schema 3"); }},
        {6, [](const Context&) { return KX_NOT_BUILT("the upgrade of schemas 4 and 5"); }},
        {7, [](const Context&) { return KX_NOT_BUILT("the path-derived keys of schema 8"); }},
        {8, [](const Context&) { return KX_NOT_BUILT("the upgrade of schema 7"); }},
        {9, [](const Context&) { return KX_NOT_BUILT("the upgrade of schema 8"); }},
        {10, [](const Context&) { return KX_NOT_BUILT("the upgrade of schema 9"); }},
    };
    return table;
}

} // namespace KXExploreUpgradeSteps
