#include "Common/KXServices/ExploreService/Service/KXExploreUtils.h"

#include "Platform/Core/KXErrors.h"

int KXExploreUtils::detectPeople(KXExploreService*, const KXExploreKey&, __KXImage*, __KXProgress*, int)
{
    return KX_NOT_BUILT("face detection");
}
int KXExploreUtils::detectPeople(KXExploreService*, KXExploreBaseItem*, __KXImage*, __KXProgress*, int)
{
    return KX_NOT_BUILT("face detection");
}
int KXExploreUtils::detectThings(KXExploreService*, const KXExploreKey&, __KXImage*, __KXProgress*, int)
{
    return KX_NOT_BUILT("object labelling");
}
int KXExploreUtils::detectThings(KXExploreService*, KXExploreBaseItem*, __KXImage*, __KXProgress*, int)
{
    return KX_NOT_BUILT("object labelling");
}
int KXExploreUtils::detectThingsAsync(KXExploreService*, const KXExploreKey&, __KXImage*, __KXProgress*, int)
{
    return KX_NOT_BUILT("object labelling");
}
int KXExploreUtils::runPanoptic(KXExploreService*, const KXExploreKey&, __KXImage*, __KXColorProfile*, __KXProgress*,
                                int)
{
    return KX_NOT_BUILT("panoptic segmentation");
}
int KXExploreUtils::runPanoptic(KXExploreService*, KXExploreBaseItem*, __KXImage*, __KXColorProfile*, __KXProgress*,
                                int)
{
    return KX_NOT_BUILT("panoptic segmentation");
}
int KXExploreUtils::runPanopticAsync(KXExploreService*, const KXExploreKey&, __KXImage*, __KXColorProfile*,
                                     __KXProgress*, int)
{
    return KX_NOT_BUILT("panoptic segmentation");
}
int KXExploreUtils::identifyLocations(KXExploreService*, const KXExploreKey&, __KXProgress*, int)
{
    return KX_NOT_BUILT("location names");
}
int KXExploreUtils::identifyLocations(KXExploreService*, KXExploreBaseItem*, __KXProgress*, int)
{
    return KX_NOT_BUILT("location names");
}
int KXExploreUtils::updateClassification(KXExploreService*, KXExploreBaseItem*, const QString&,
                                         const QList<KXCoreMLClass>&, int)
{
    return KX_NOT_BUILT("classifications");
}
