#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"

#include <cstdint>

class KXCoreStackBundle;
class KXCoreStackMaskBundle;
class QColor;

/// How the canvas previews a mask. The code that builds preview images gives the values their meaning.
enum KXCoreViewMaskPreviewMode : uint32_t {
    kKXCoreViewMaskPreviewOff = 0,
    kKXCoreViewMaskPreviewOverlay = 1, ///< The mask laid over the picture in the overlay colour.
    /// As the overlay; where the view controller is told so, only while the mouse or pen is down.
    kKXCoreViewMaskPreviewOverlayWhileInteracting = 2,
    /// The picture desaturated where the mask is off; the canvas asks for the grey mask image.
    kKXCoreViewMaskPreviewDesaturated = 3,
};

/// How a mask is previewed on the canvas: mode, overlay colour and amount, and which bundle and mask. A plain value
/// that holds one reference on its bundle and one on its mask bundle while it points to them. The view controller keeps
/// one and every image request carries a copy. Not locked: used on one thread at a time.
class KXCoreViewMaskPreview {
public:
    KXCoreViewMaskPreview() = default;
    KXCoreViewMaskPreview(const KXCoreViewMaskPreview&) = default;
    KXCoreViewMaskPreview& operator=(const KXCoreViewMaskPreview&) = default;

    KXCoreViewMaskPreviewMode mode() const { return mMode; }
    void setMode(KXCoreViewMaskPreviewMode mode) { mMode = mode; }

    _KXVec4F overlayColor() const { return mOverlayColor; }
    /// Stores the colour's red, green, blue and alpha as floats.
    void setOverlayColor(const QColor& color);

    bool overlayShowAffected() const { return mOverlayShowAffected; }
    void setOverlayShowAffected(bool show) { mOverlayShowAffected = show; }

    float overlayAmount() const { return mOverlayAmount; }
    void setOverlayAmount(float amount) { mOverlayAmount = amount; }

    KXCoreStackBundle* bundle() const { return mBundle.get(); }
    /// Holds the new bundle (null drops it). The mask-set flag is left as it is.
    void setBundle(KXCoreStackBundle* bundle) { mBundle = KXSharedPtrC<KXCoreStackBundle>::retain(bundle); }

    KXCoreStackMaskBundle* maskBundle() const { return mMaskBundle.get(); }
    /// Holds the new mask bundle (null drops it). The mask-set flag is left as it is.
    void setMaskBundle(KXCoreStackMaskBundle* maskBundle)
    {
        mMaskBundle = KXSharedPtrC<KXCoreStackMaskBundle>::retain(maskBundle);
    }

    int32_t maskBundleIndex() const { return mMaskBundleIndex; }
    /// Stores the index and marks the mask as set.
    void setMaskBundleIndex(int32_t index)
    {
        mMaskBundleIndex = index;
        mMaskSet = true;
    }

    /// Previews the composite of the bundle's whole mask: holds the bundle, drops the mask bundle, index -1.
    void setCompositeMaskPreview(KXCoreStackBundle* bundle);
    /// Drops the bundle and the mask bundle, index -1, no mask set.
    void clearMask();
    /// A mask was set and a bundle is held.
    bool hasMask() const { return mMaskSet && mBundle; }
    bool isCompositeMaskPreview() const { return hasMask() && !mMaskBundle && mMaskBundleIndex == -1; }

private:
    // Bundles and mask bundles are stack nodes, whose first base is `CBaseCore`, so they are held as handles and this
    // header needs neither class.
    KXCoreViewMaskPreviewMode mMode {};
    _KXVec4F mOverlayColor {1, 0, 0, 0.5f};
    bool mOverlayShowAffected = true;
    float mOverlayAmount = 0.5f;
    KXSharedPtrC<KXCoreStackBundle> mBundle;
    KXSharedPtrC<KXCoreStackMaskBundle> mMaskBundle;
    int32_t mMaskBundleIndex = -1;
    bool mMaskSet = false;
};
