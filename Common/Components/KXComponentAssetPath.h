#pragma once

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"

#include "Common/Utilities/KXQtPath.h"

/// Where the installed file `name` of the `category` folder of a product's assets of a kind lies: the user's own or
/// the shared ones, as `KXComponentMgr::createFilePath` finds it, without making folders. The filters that read
/// installed pictures and tables include this rather than the component manager itself. Any thread, once the
/// manager is initialised.
int KXComponentAssetFilePath(const __KXProduct* product, bool user, KXProductSupportType type, CFStringRef category,
                             CFStringRef name, KXQtPath& path);
