#pragma once

#include "Platform/Core/CBaseCore.h"

class IKXExploreCore;
class IKXExploreToolsForFilter;

/// Implemented by the host: makes the tools through which searches and album loads ask the catalog service.
class IKXExploreToolsForFilterFactory : public CBaseCore {
public:
    /// Tools over `core`, with a reference for the caller. `lockOnRegister` is for their `registerItem`.
    virtual IKXExploreToolsForFilter* create(IKXExploreCore* core, bool lockOnRegister) = 0;
};
