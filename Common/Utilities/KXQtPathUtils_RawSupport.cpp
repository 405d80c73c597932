#include "Common/Utilities/IKXPathCatalog.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageFormat.h"

// These two questions about a file ask the document library, and for a camera's support level the catalog, whose
// metadata of the photo names the camera.

int KXQtPathUtils::isRawTier1(const KXQtPath& path, bool& isTier1)
{
    isTier1 = false;
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
    IKXPathCatalog* const catalog = IKXPathCatalog::instance();
    KX_REQUIRE(catalog && catalog->isRunning(), kKXErrNoObject);
    if (path.isDNG()) {
        const CFURLPtr url = CFURLPtr::adopt(path.createCFUrl());
        KX_TRY(KXImageFormatIsDNGRaw(url.get(), &isTier1));
        return kKXNoError;
    }
    QString make;
    QString model;
    KX_TRY(catalog->cameraOfPhoto(path, make, model));
    if (make.isEmpty() || model.isEmpty())
        return kKXNoError;
    const CFStringPtr makeText = KXQtStringUtils::createCFStringSharedFromQString(make);
    const CFStringPtr modelText = KXQtStringUtils::createCFStringSharedFromQString(model);
    KX_TRY(KXImageFormatIsTier1(makeText.get(), modelText.get(), &isTier1));
    return kKXNoError;
}

int KXQtPathUtils::isSmartPhotoPSD(const KXQtPath& path, bool& isSmartPhoto)
{
    isSmartPhoto = false;
    const CFURLPtr url = CFURLPtr::adopt(path.createCFUrl());
    return KXImageFormatIsSmartPhotoPSD(url.get(), &isSmartPhoto);
}
