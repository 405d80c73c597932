#pragma once

#include "Platform/Core/CBaseCore.h"

#include <map>
#include <shared_mutex>
#include <string>

class KXQtPath;

/// The tree of the classes that the photo classifiers report. The host loads it; any thread may read it.
class KXCoreMLClassModel : public CBaseCore {
public:
    static KXCoreMLClassModel* sharedInstance();

    /// Adds the classes of a JSON file to those that are known.
    int initialize(const KXQtPath& path);

    /// These leave their result alone, and return false, for an unknown class.
    bool idToOpenImagesClass(int id, std::string& name) const;
    bool openImagesClassToID(const std::string& name, int& id) const;
    /// False for a class without a parent (0 or below, which `parentID` then holds) and for an unknown one (0).
    bool parent(int id, int& parentID) const;

private:
    struct Entry {
        int parent = 0;
        std::string openImagesClass;
    };

    int load(const KXQtPath& path);

    mutable std::shared_mutex mMutex;
    std::map<int, Entry> mEntries; // Guarded by `mMutex`.
};
