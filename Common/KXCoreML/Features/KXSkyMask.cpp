#include "Common/KXCoreML/Features/KXSkyMask.h"

#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"
#include "Platform/Core/KXErrors.h"

int KXSkyMask::initialize(IKXCoreStackCtrlr* ctrlr, SkyMaskMethod method, bool, __KXProgress*)
{
    KX_REQUIRE(ctrlr, kKXErrBadParam);
    mModelID = ctrlr->modelID();
    mMethod = method;
    return kKXNoError;
}

int KXSkyMask::makePixels()
{
    return KX_NOT_BUILT("sky masks");
}

QString KXSkyMask::subjectKey() const
{
    return QStringLiteral("aimodel-sky-segmentation-%1").arg(int(mMethod));
}

bool KXSkyMask::getPath(KXQtPath& path) const
{
    return !mModelID.isEmpty() && KXPhotoSettingsCacheMgr::sharedInstance()->path(mModelID, subjectKey(), path);
}
