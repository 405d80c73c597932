/*
 * Gives each request for a preset or an entry the status of KX_NOT_BUILT and keeps nothing.
 */
#include "Common/KXCoreML/Features/KXCoreMLRecommendedPresetDatabase.h"

#include "Platform/Core/KXErrors.h"

KXCoreMLRecommendedPresetDatabase* KXCoreMLRecommendedPresetDatabase::sharedInstance()
{
    // Constructed on the first call, once even when threads race; callers must not delete it.
    static KXCoreMLRecommendedPresetDatabase instance;
    return &instance;
}

int KXCoreMLRecommendedPresetDatabase::createPresetFromPhotoSettings(KXNDPresetWrapper* /*photoSettings*/,
                                                                     KXNDPresetWrapper*& preset)
{
    // Cleared first, so that a caller never releases a stale pointer.
    preset = nullptr;
    return KX_NOT_BUILT("recommended presets");
}

int KXCoreMLRecommendedPresetDatabase::put(const QString&, const QString&, const KXCoreMLTensor&, KXNDPresetWrapper*)
{
    return KX_NOT_BUILT("recommended presets");
}

int KXCoreMLRecommendedPresetDatabase::contains(const QString&, const QString&, bool& contained)
{
    contained = false;
    return KX_NOT_BUILT("recommended presets");
}
