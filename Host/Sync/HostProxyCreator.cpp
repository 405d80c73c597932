#include "Host/Sync/HostProxyCreator.h"

#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"

#include <QTemporaryDir>

KXCloudConnect::ProxyCreator makeHostProxyCreator()
{
    return [](const KXExploreKey& key, int, __KXProgress* progress, const __CFData*& data) -> int {
        data = nullptr;
        const KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
        KX_REQUIRE(catalog, kKXErrNotReady);
        // A cloud photo's path is another machine's: nothing is read at it here.
        KX_REQUIRE(key.origin() != KXExploreKey::kOriginCloudConnect, kKXErrBadParam);
        KXQtPath path;
        KX_TRY(catalog->makePhotoPath(key, 0, path));
        KX_REQUIRE(!path.isEmpty(), kKXErrBadPath);
        const auto source = KXAdoptC(path.createCFUrl());
        __KXDoc* opened = nullptr;
        const int read = KXImageFormatCreateDocFromFile(source.get(), progress, nullptr, &opened);
        const auto doc = KXAdoptC(opened);
        if (read != kKXNoError)
            return read == kKXErrCancelled ? read : KX_LOGGED(read);
        KX_REQUIRE(doc, kKXErrFailed);
        if (KXProgressGetCancel(progress))
            return kKXErrCancelled;
        // The document is written beside nothing of the user's: into a folder of its own that goes with it.
        QTemporaryDir folder;
        KX_REQUIRE(folder.isValid(), kKXErrCannotOpen);
        const KXQtPath proxy(folder.filePath("proxy.kxphoto"));
        const auto target = KXAdoptC(proxy.createCFUrl());
        KX_TRY(KXImageFormatSaveDoc(doc.get(), target.get(), kKXImageFormatKXPhoto, nullptr, progress));
        CFDataRef bytes = nullptr;
        KX_TRY(KXFileMgrGetFileContentsCopy(target.get(), &bytes));
        data = bytes;
        return kKXNoError;
    };
}
