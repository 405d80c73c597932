#pragma once

#include "Common/Components/KXComponentMgrAsset.h"
#include "Common/Components/KXComponentMgrErrors.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXProduct.h"

#include <memory>

/// Finds the product's downloadable assets. Until it is given a component folder of its own, which only installing
/// components does, it finds them where the product keeps its support files. Any thread may call it.
class KXComponentMgr {
public:
    static std::shared_ptr<KXComponentMgr> instance();

    /// The file `name` in the `category` folder of the product's assets of a kind, the user's own or the shared ones;
    /// the folder itself without a name. Film grains lie in their folder of the common folder. With `create`, a
    /// missing category folder is made. Returns a status; 1002 when the product has no such folder, and
    /// `kKXErrBadPath` for a name or category that would leave it.
    int createFilePath(const __KXProduct* product, bool user, KXProductSupportType type, CFStringRef category,
                       CFStringRef name, bool create, KXQtPath& path) const;

    /// The folder name of an asset type's files; empty for the types that have none.
    static QString getAssetsName(KXComponentAssetType type);
};
