#include "Common/KXServices/ExploreService/Database/KXFeatureVectorUtils.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFString.h"

CFStringRef KXFeatureVectorUtils::clipImageEncoderID()
{
    return CFSTR("OpenClipImageEncoder");
}

int KXFeatureVectorUtils::createFeatureVector(__KXImage* /*image*/, __KXColorProfile* /*profile*/, int /*priority*/,
                                              KXCoreMLTensor& /*vector*/)
{
    return KX_NOT_BUILT("image encoder");
}
