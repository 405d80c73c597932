#pragma once

#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Platform/Core/KXErrors.h"

/// A host that offers everything.
class PCTestHost final : public IKXHostConfig {
public:
    QString productName() const override { return "Test"; }
#define KX_TRUE_QUERY(name)                                                                                            \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        return true;                                                                                                   \
    }
    KX_HOST_CONFIG_QUERIES(KX_TRUE_QUERY)
#undef KX_TRUE_QUERY
};

/// The host the photo model is registered with, one for the program.
inline PCTestHost& pcTestHost()
{
    static PCTestHost host;
    return host;
}

/// Registers the photo model's bundles with the test host, as at start-up, unless the program has them already.
/// Other tests of the program may have registered a module of their own first: those make way.
inline int registerPCModel()
{
    if (!KXCoreStackCtrlr::bundleInfos("group_develop").empty())
        return kKXNoError;
    for (const PCModel::Module& module : PCModel::kCatalogueModules)
        KXCoreStackCtrlr::unRegisterBundleInfoMgr(QLatin1String(module.groupClassID));
    return PCStackCtrlr::registerModel(&pcTestHost());
}
