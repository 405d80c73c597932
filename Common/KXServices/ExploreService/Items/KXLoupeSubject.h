#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"

/// Something that was found in a photo and that the loupe can frame. It holds nothing itself: each kind keeps its
/// own guid, time and version.
class KXLoupeSubject : public CBaseCore {
public:
    /// Where it lies, as fractions of the photo's size.
    virtual _KXRectF boundsIR() const = 0;

protected:
    KXLoupeSubject() = default;
};
