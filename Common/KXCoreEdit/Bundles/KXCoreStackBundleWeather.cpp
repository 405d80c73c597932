/*
 * Describes the weather bundle for registration and gives typed access to its item 0. The fog
 * values are read and written as float parameters by key, while the texture name and the canvas
 * fit go through the filter object itself, which can be null and is checked first.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleWeather.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterWeather.h"

const KXCoreStackBundleKind KXCoreStackBundleWeather::kKind {
    .classIDs = {PCModel::kBundleWeather},
    .className = "KXCoreStackBundleWeather",
    .items = {{"KXCoreFilterWeather"}},
    .settings = {boolSetting(kAutoFitToCanvas, true, kKeepWhenAbsent)},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleWeather);

// A bundle of another class makes the cast null and compares unequal; for two weather bundles
// `canvasPlacedEqual` decides.
bool KXCoreStackBundleWeather::operator==(const KXCoreStackBundle& other) const
{
    const auto* const that = dynamic_cast<const KXCoreStackBundleWeather*>(&other);
    return that && canvasPlacedEqual(*that);
}

KXCoreFilterWeather* KXCoreStackBundleWeather::weatherFilter() const
{
    return filterAtIndex<KXCoreFilterWeather>(0);
}

// The cast drops the fraction toward zero: a stored 44.9 reads as 44 and -0.5 as 0.
int KXCoreStackBundleWeather::fogRotation() const
{
    return int(itemParamFloat(0, kKXWeatherFogRotation));
}

float KXCoreStackBundleWeather::fogDistance() const
{
    return itemParamFloat(0, kKXWeatherFogDistance);
}

float KXCoreStackBundleWeather::fogTransition() const
{
    return itemParamFloat(0, kKXWeatherFogTransition);
}

void KXCoreStackBundleWeather::updatePosition(const int& rotation, const float& distance, const float& transition)
{
    setItemParamFloat(0, kKXWeatherFogRotation, float(rotation));
    setItemParamFloat(0, kKXWeatherFogDistance, distance);
    setItemParamFloat(0, kKXWeatherFogTransition, transition);
}

// Null when there is no weather filter, so callers have to allow for it.
CFStringRef KXCoreStackBundleWeather::textureName() const
{
    const KXCoreFilterWeather* const filter = weatherFilter();
    return filter ? filter->textureName() : nullptr;
}

CFStringRef KXCoreStackBundleWeather::categoryName() const
{
    return KXCoreFilterWeather::categoryName();
}

void KXCoreStackBundleWeather::setFitToCanvas(bool fit)
{
    if (KXCoreFilterWeather* const filter = weatherFilter())
        filter->setFitToCanvas(fit);
}
