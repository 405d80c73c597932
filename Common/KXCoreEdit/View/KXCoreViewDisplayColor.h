#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

class KXCoreImage;
class KXCoreStackColorProfile;
class KXCoreStackCreateImageParams;
class KXCoreViewDataProvider;

/// The last step of every image that a canvas shows: the provider's pixels turned from the document's working space
/// into the display's, or soft-proofed. A RAW document's stacks develop into ProPhoto with gamma 2.2; any other photo's
/// document keeps its pixels in linear ProPhoto. The provider is asked for the working space's pixels and the
/// conversion is made here, from the space that they are in.
///
/// An sRGB display (the default) gets the matrix from the working primaries into linear sRGB, a clip and the exact sRGB
/// curve: a colour cube can't follow the curve's steep shadows or the clip at the gamut's edge, and misses either by
/// several levels. Any other display gets the stacks' own
/// conversion from ProPhoto with gamma 2.2, to which linear pixels are first encoded (the primaries are the same, so
/// the power is the whole conversion). Used on the thread that owns the view.
class KXCoreViewDisplayColor final : public CBaseCore {
public:
    KXCoreViewDisplayColor();
    ~KXCoreViewDisplayColor() override;

    /// The space of the provider's pixels before the display step: ProPhoto with gamma 2.2 for a RAW document (and for
    /// a provider that is no stack), linear ProPhoto for any other photo's.
    static KXColorProfileStandardProfile workingSpace(KXCoreViewDataProvider* provider);

    /// The provider's image for the request, converted as the request says: its soft proof, else its display profile
    /// when `applyDisplayProfile`, else neither. On 0 `image` holds one reference for the caller; 1007 means
    /// cancelled. A display profile name that names no profile gives 1002. `params` is left as it came.
    int createImage(KXCoreViewDataProvider* provider, KXCoreStackCreateImageParams& params, KXCoreImage*& image);

    /// The pixels in `working` turned into the named display's (the default display for an empty name).
    int createDisplayImage(KXCoreImage* pixels, KXColorProfileStandardProfile working,
                           KXCoreStackCreateImageParams& params, KXCoreImage*& image);

private:
    KXSharedPtrCpp<KXCoreStackColorProfile> mColorProfile; ///< Made on first use, for a display that isn't sRGB.
    QString mDisplayName;                                  ///< The display that `mDisplayIsSRGB` was found for.
    bool mDisplayIsSRGB = true;
};
