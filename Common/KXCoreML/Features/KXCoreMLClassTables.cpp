#include "Common/KXCoreML/Features/KXCoreMLClassModel.h"
#include "Common/KXCoreML/Features/KXCoreMLClassNames.h"

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXSharedPtr.h"

#include <mutex>

// The two class tables. Until the host loads them they are empty, and every look-up answers that it doesn't know the
// class. Loading their files is not built yet.

KXCoreMLClassModel* KXCoreMLClassModel::sharedInstance()
{
    static const KXSharedPtrCpp<KXCoreMLClassModel> instance = KXMakeShared<KXCoreMLClassModel>();
    return instance.get();
}

int KXCoreMLClassModel::initialize(const KXQtPath& path)
{
    return load(path);
}

int KXCoreMLClassModel::load(const KXQtPath& /*path*/)
{
    return KX_NOT_BUILT("the class model file");
}

bool KXCoreMLClassModel::idToOpenImagesClass(int id, std::string& name) const
{
    std::shared_lock lock(mMutex);
    const auto found = mEntries.find(id);
    if (found == mEntries.end())
        return false;
    name = found->second.openImagesClass;
    return true;
}

bool KXCoreMLClassModel::openImagesClassToID(const std::string& name, int& id) const
{
    std::shared_lock lock(mMutex);
    for (const auto& [classID, entry] : mEntries) {
        if (entry.openImagesClass == name) {
            id = classID;
            return true;
        }
    }
    return false;
}

bool KXCoreMLClassModel::parent(int id, int& parentID) const
{
    std::shared_lock lock(mMutex);
    const auto found = mEntries.find(id);
    if (found == mEntries.end() || found->second.parent <= 0)
        return false;
    parentID = found->second.parent;
    return true;
}

KXCoreMLClassNames* KXCoreMLClassNames::sharedInstance()
{
    static const KXSharedPtrCpp<KXCoreMLClassNames> instance = KXMakeShared<KXCoreMLClassNames>();
    return instance.get();
}

int KXCoreMLClassNames::initialize(const KXQtPath& /*path*/)
{
    return KX_NOT_BUILT("the class names file");
}

bool KXCoreMLClassNames::lookup(int id, QString& name) const
{
    std::shared_lock lock(mMutex);
    const auto found = mNames.find(id);
    if (found == mNames.end())
        return false;
    name = found->second;
    return true;
}
