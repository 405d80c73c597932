#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXGeometry.h"

#include <QString>

class KXCoreImage;
class KXCoreStackCreateImageParams;

/// The last step of a stack's image: the display profile's conversion, or a soft proof. The colour cubes that the
/// display conversions need are costly, so they are kept process-wide by display profile name and shared by all stacks
/// under one mutex; an object of this class belongs to one stack controller and is used on its thread.
class KXCoreStackColorProfile final : public CBaseCore {
public:
    /// The image to display for the request; `image` holds one reference for the caller. A display profile name that
    /// names no device profile gives 1002.
    int createColorProfileForImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& image);
    /// The mask overlay colour in display values, converted once per display profile and colour.
    _KXVec4F maskOverlayColorDisplay(KXCoreStackCreateImageParams& params, _KXVec4F color);

    /// How many colour cubes were built in this process, for the tests of the cache.
    static int colorCubesBuilt();

protected:
    /// The working profile with a cube to the named display, from the cache or built; `profile` is the caller's.
    static int createNamedDisplayProfile(const QString& name, __KXColorProfile*& profile);
    /// The cached converting profile of the display with one reference for the caller, or null. The caller holds the
    /// cache's mutex.
    static __KXColorProfile* getNamedProfileCopy(const QString& name);
    void setDisplayProfile(__KXColorProfile* profile);

private:
    KXColorProfilePtr mDisplayProfile;
    QString mDisplayProfileName;
};
