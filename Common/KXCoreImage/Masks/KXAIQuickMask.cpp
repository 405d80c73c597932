#include "Common/KXCoreImage/Masks/KXAIQuickMask.h"

#include "Common/KXCoreImage/Masks/KXAIQuickMaskMgr.h"
#include "Platform/Core/KXErrors.h"

int KXAIQuickMask::initialize(__KXImage* /*segmentImage*/)
{
    return KX_NOT_BUILT("quick masks");
}

KXAIQuickMaskMgr* KXAIQuickMaskMgr::sharedInstance()
{
    static KXAIQuickMaskMgr manager;
    return &manager;
}

int KXAIQuickMaskMgr::saveAIQuickMask(const QString& /*key*/, KXAIQuickMask* /*mask*/)
{
    return KX_NOT_BUILT("quick masks");
}
