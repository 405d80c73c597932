#pragma once

#include "Common/Config/IKXHostConfig.h"

/// What kxhost tells the library of its host: its product name, which names the user's data folder, and that it offers
/// everything. A command that must say more derives from it.
class HostConfig : public IKXHostConfig {
public:
    QString productName() const override { return "kxhost"; }
#define KX_HOST_TRUE_QUERY(name)                                                                                       \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        return true;                                                                                                   \
    }
    KX_HOST_CONFIG_QUERIES(KX_HOST_TRUE_QUERY)
#undef KX_HOST_TRUE_QUERY
};
