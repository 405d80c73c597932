#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QString>

/// Implemented by the host: the user's preferences, as far as the library reads and writes them.
class IKXPreferences : public CBaseCore {
public:
    /// Leaves `value` alone when the key has none.
    virtual int getString(const QString& key, QString& value) = 0;
    virtual int setString(const QString& key, const QString& value) = 0;
};
