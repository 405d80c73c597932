#include "Common/KXServices/NDService/KXNDService.h"

#include "Platform/Core/KXErrors.h"

KXSharedPtrCpp<KXNDService> KXNDService::sharedInstanceAddRef()
{
    return nullptr;
}

int KXNDService::getCategoryCopy(KXNDUsage, const QString&, const std::string&,
                                 KXSharedPtrCpp<KXNDPresetCategory>& category)
{
    category = nullptr;
    return KX_NOT_BUILT("the settings service");
}

int KXNDService::saveCategory(KXNDPresetCategory*, const QString&)
{
    return KX_NOT_BUILT("the settings service");
}

int KXNDService::getPresetCopy(const std::string&, KXSharedPtrCpp<KXNDPresetWrapper>& preset)
{
    preset = nullptr;
    return KX_NOT_BUILT("the settings service");
}

int KXNDService::savePreset(KXNDPresetWrapper*, bool, const QString&)
{
    return KX_NOT_BUILT("the settings service");
}

void KXNDService::addListener(Listener*)
{
    KX_NOT_BUILT("the settings service");
}

int KXNDService::sidecarDeleted(const KXQtPath&)
{
    return KX_NOT_BUILT("the settings service");
}
