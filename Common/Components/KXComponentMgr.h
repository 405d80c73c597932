#pragma once

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXProduct.h"

#include <memory>

/// A downloadable asset of the product, and where it is installed: kept by the component manager and passed through
/// the model store unchanged.
struct KXComponentMgrAsset;
enum KXComponentMgrInstallScope : int32_t;

/// Finds the product's downloadable assets. Until it is given a component folder of its own, which only installing
/// components does, it finds them where the product keeps its support files.
class KXComponentMgr {
public:
    static std::shared_ptr<KXComponentMgr> instance();

    /// The file `name` in the `category` folder of the product's assets of a kind, the user's own or the shared ones.
    /// With `create`, a missing category folder is made. Returns a status; 1002 when the product has no such folder.
    int createFilePath(const __KXProduct* product, bool user, KXProductSupportType type, CFStringRef category,
                       CFStringRef name, bool create, KXQtPath& path) const;
};
