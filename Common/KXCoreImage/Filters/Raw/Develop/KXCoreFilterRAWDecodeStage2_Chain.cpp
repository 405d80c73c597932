#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWColorAdv.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"

KXCoreFilterRAWColorAdv* KXCoreFilterRAWDecodeStage2::colorAdvFilter() const
{
    return static_cast<KXCoreFilterRAWColorAdv*>(mColorAdv.get());
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWDecodeStage2::outputImage()
{
    syncProcessSettingsToProxy();
    KX_NOT_BUILT("the stages of the develop chain");
    return nullptr;
}
