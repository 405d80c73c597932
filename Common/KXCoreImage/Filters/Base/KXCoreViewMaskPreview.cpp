/*
 * Moves a mask preview into its composite or cleared state, changing held references, index and
 * flag together.
 */
#include "Common/KXCoreImage/Filters/Base/KXCoreViewMaskPreview.h"

#include <QColor>

void KXCoreViewMaskPreview::setOverlayColor(const QColor& color)
{
    mOverlayColor = {float(color.redF()), float(color.greenF()), float(color.blueF()), float(color.alphaF())};
}

void KXCoreViewMaskPreview::setCompositeMaskPreview(KXCoreStackBundle* bundle)
{
    setBundle(bundle);
    mMaskBundle.reset();
    mMaskBundleIndex = -1;
    // Set even for a null bundle; `hasMask` then still answers false, since it also needs a
    // bundle.
    mMaskSet = true;
}

void KXCoreViewMaskPreview::clearMask()
{
    mBundle.reset();
    mMaskBundle.reset();
    mMaskBundleIndex = -1;
    mMaskSet = false;
}
