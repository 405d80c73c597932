#pragma once

#include "Platform/Core/CBaseCore.h"

class IExploreDatabase;

/// A run of operations on one connection to a catalog database.
class IKXExploreDatabaseSession : public CBaseCore {
public:
    /// The connection with a reference for the caller, or null.
    virtual IExploreDatabase* databaseCopy() = 0;
    virtual bool valid() = 0;
};
