#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QString>

#include <map>
#include <shared_mutex>

class KXQtPath;

/// The display names of the classes that the photo classifiers report. The host loads them; any thread may read them.
class KXCoreMLClassNames : public CBaseCore {
public:
    static KXCoreMLClassNames* sharedInstance();

    /// Replaces the names with those of a JSON file.
    int initialize(const KXQtPath& path);
    /// False, with `name` untouched, for an unknown class.
    bool lookup(int id, QString& name) const;

private:
    mutable std::shared_mutex mMutex;
    std::map<int, QString> mNames; // Guarded by `mMutex`.
};
