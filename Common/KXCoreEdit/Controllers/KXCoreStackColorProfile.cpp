/*
 * Prepares a stack's finished image for the screen and turns the mask overlay colour into display
 * values. An enabled soft proof goes first; otherwise the request's display profile is applied,
 * and without one the input is handed back as it is. Profiles for named displays come from a map
 * shared under one mutex, while each object also holds the profile it used last, so repeated
 * requests for the same name don't reach the map. The overlay colour uses the same map entries,
 * but with its own pair of profiles.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackColorProfile.h"

#include "Common/KXCoreEdit/Stack/KXCoreStackSoftProof.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFString.h"

#include <QMutex>

#include <atomic>
#include <cstring>
#include <map>

namespace {

/// What the process keeps for one display profile name.
struct DisplayEntry {
    // Null in an entry that only the overlay colour has touched, so finding an entry doesn't mean
    // that a cube exists.
    KXColorProfilePtr converting; ///< The working profile with a colour cube to the display.
    KXColorProfilePtr device;
    KXColorProfilePtr standard;
    _KXVec4F lastOverlayColor;
    _KXVec4F convertedOverlayColor;
};

struct DisplayCache {
    QMutex mutex;
    std::map<QString, DisplayEntry> entries; ///< Guarded by `mutex`.
};

DisplayCache& displayCache()
{
    static DisplayCache cache;
    return cache;
}

// Atomic because the default display's cube is counted without the cache's mutex.
std::atomic<int> sCubesBuilt {0};

} // namespace

int KXCoreStackColorProfile::colorCubesBuilt()
{
    return sCubesBuilt.load();
}

void KXCoreStackColorProfile::setDisplayProfile(__KXColorProfile* profile)
{
    mDisplayProfile = KXSharedPtrC<__KXColorProfile>::retain(profile);
}

__KXColorProfile* KXCoreStackColorProfile::getNamedProfileCopy(const QString& name)
{
    // QMutex is not recursive and createNamedDisplayProfile already holds it here, so locking
    // again would deadlock.
    const DisplayCache& cache = displayCache();
    const auto found = cache.entries.find(name);
    if (found == cache.entries.end() || !found->second.converting)
        return nullptr;
    // The temporary copy takes a reference and detach passes it to the caller; the map keeps its
    // own.
    return KXSharedPtrC<__KXColorProfile>(found->second.converting).detach();
}

int KXCoreStackColorProfile::createNamedDisplayProfile(const QString& name, __KXColorProfile*& profile)
{
    profile = nullptr;
    DisplayCache& cache = displayCache();
    // Held while the cube is built, so two stacks that ask for the same new name build one cube:
    // the second waits and then finds it.
    const QMutexLocker lock(&cache.mutex);
    if ((profile = getNamedProfileCopy(name)))
        return kKXNoError;
    const auto device = KXColorProfileCreateDeviceNamed(CFString::make(name).get());
    KX_REQUIRE(device, kKXErrMemory);
    auto converting = KXColorProfileCreateFromDisk(kKXColorProfileNameProPhoto22);
    KX_REQUIRE(converting, kKXErrMemory);
    if (const int status
        = KXColorProfileCreateRGBColorCube4(converting.get(), device.get(), kKXRenderingIntentRelativeColorimetric);
        status != kKXNoError) {
        // The profile goes out even without its cube and the caller must release it; nothing is
        // cached, so the next call tries again.
        profile = converting.detach();
        return KX_LOGGED(status);
    }
    ++sCubesBuilt;
    cache.entries[name].converting = converting;
    profile = converting.detach();
    return kKXNoError;
}

int KXCoreStackColorProfile::createColorProfileForImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                        KXCoreImage*& image)
{
    image = nullptr;
    if (KXCoreStackSoftProof* proof = params.softProof(); proof && proof->enabled()) {
        KX_TRY(proof->createSoftProofImage(input, image));
        return kKXNoError;
    }
    if (params.applyDisplayProfile()) {
        const QString name = params.displayProfileName();
        if (name != mDisplayProfileName) {
            mDisplayProfileName = name;
            mDisplayProfile.reset();
        }
        if (!mDisplayProfile) {
            if (!name.isEmpty()) {
                // A failure returns before the move below, so mDisplayProfile stays null and the
                // next request tries again.
                KXSharedPtrC<__KXColorProfile> named;
                KX_TRY(createNamedDisplayProfile(name, named.outRef()));
                mDisplayProfile = std::move(named);
            } else {
                // The default display: this stack's own standard profile, with a cube of its own.
                mDisplayProfile = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
                if (!KXColorProfileGetColorCube(mDisplayProfile.get())) {
                    KX_TRY(KXColorProfileCreateRGBColorCube(mDisplayProfile.get(),
                                                            kKXRenderingIntentRelativeColorimetric));
                    ++sCubesBuilt;
                }
            }
        }
        KXSharedPtrCpp<KXCoreImage> converted;
        KX_TRY(KXCoreImageUtils::createImageWithColorProfile(input, mDisplayProfile.get(), converted));
        image = converted.detach();
        return kKXNoError;
    }
    // The caller releases one reference whichever way the image was made, so the unchanged input
    // needs one more.
    input->AddRef();
    image = input;
    return kKXNoError;
}

_KXVec4F KXCoreStackColorProfile::maskOverlayColorDisplay(KXCoreStackCreateImageParams& params, _KXVec4F color)
{
    DisplayCache& cache = displayCache();
    const QMutexLocker lock(&cache.mutex);
    const QString name = params.displayProfileName();
    DisplayEntry& entry = cache.entries[name];
    // Each display remembers one colour, compared bit by bit; two colours used in turn are
    // converted every time.
    if (std::memcmp(&color, &entry.lastOverlayColor, sizeof color) != 0) {
        entry.lastOverlayColor = color;
        // Stands as the answer if the conversion fails, which isn't tried again until the colour
        // changes.
        entry.convertedOverlayColor = color;
        if (!entry.device)
            entry.device = KXColorProfileCreateDeviceNamed(CFString::make(name).get());
        if (!entry.standard)
            entry.standard = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
        _KXVec3F rgb = color.xyz();
        if (KX_LOGGED(KXColorProfileConvertColorKXVec3F(entry.standard.get(), entry.device.get(), rgb,
                                                        kKXRenderingIntentRelativeColorimetric))
            == kKXNoError)
            entry.convertedOverlayColor = {rgb.x, rgb.y, rgb.z, color.w};
    }
    return entry.convertedOverlayColor;
}
