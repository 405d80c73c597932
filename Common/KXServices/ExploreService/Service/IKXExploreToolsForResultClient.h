#pragma once

#include "Platform/Core/CBaseCore.h"

#include <functional>

/// The tools through which a data-source result client changes the catalog; one object per client of a listing.
/// A synchronous listing sets `progress` to its request's progress function before it calls the client.
class IKXExploreToolsForResultClient : public CBaseCore {
public:
    std::function<int()> progress;
};
