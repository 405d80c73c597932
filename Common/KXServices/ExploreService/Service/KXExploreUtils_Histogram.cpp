#include "Common/KXServices/ExploreService/Service/KXExploreUtils.h"

#include "Platform/Core/KXErrors.h"

int KXExploreUtils::computeHistogram(__KXImage*, KXExplorePhotoHistogram&)
{
    return KX_NOT_BUILT("histograms");
}
int KXExploreUtils::computeHistogram(KXExploreService*, const KXExploreKey&, __KXImage*,
                                     KXExplorePhotoHistogram::HistogramType)
{
    return KX_NOT_BUILT("histograms");
}
int KXExploreUtils::computeHistogram(KXExploreService*, KXExplorePhoto*, __KXImage*,
                                     KXExplorePhotoHistogram::HistogramType)
{
    return KX_NOT_BUILT("histograms");
}
int KXExploreUtils::storeHistogram(KXExploreService*, const KXExploreKey&, const KXExplorePhotoHistogram&)
{
    return KX_NOT_BUILT("histograms");
}
int KXExploreUtils::histogramAnalysis(KXExploreService*, const KXExploreKey&, const KXExplorePhotoHistogram&,
                                      __KXProgress*, int)
{
    return KX_NOT_BUILT("histograms");
}
int KXExploreUtils::histogramAnalysis(KXExploreService*, KXExploreBaseItem*, const KXExplorePhotoHistogram&,
                                      __KXProgress*, int)
{
    return KX_NOT_BUILT("histograms");
}
int KXExploreUtils::histogramAnalysis(KXExploreService*, const KXExploreKey&, __KXProgress*, int)
{
    return KX_NOT_BUILT("histograms");
}
int KXExploreUtils::histogramAnalysis(KXExploreService*, KXExploreBaseItem*, __KXProgress*, int)
{
    return KX_NOT_BUILT("histograms");
}
