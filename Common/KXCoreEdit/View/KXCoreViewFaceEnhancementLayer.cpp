/*
 * Keeps the list of found faces with their on/off flags and maps each to a square that serves both
 * as the frame drawn and as the click target. A click goes from local coordinates to 100 % image
 * pixels to be tested; drawing goes the other way. A toggle changes only the stored flag, so the
 * overlay shows it after the next onUpdateOverlayImage.
 */
#include "Common/KXCoreEdit/View/KXCoreViewFaceEnhancementLayer.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterFaceEnhancementOverlay.h"

KXCoreViewFaceEnhancementLayer::KXCoreViewFaceEnhancementLayer()
    : mOverlay(KXMakeShared<KXCoreFilterFaceEnhancementOverlay>())
{
}

KXCoreViewFaceEnhancementLayer::~KXCoreViewFaceEnhancementLayer() = default;

void KXCoreViewFaceEnhancementLayer::setFaceEnhancements(const std::vector<KXCoreStackFaceEnhancementInfo>& faces)
{
    if (&faces != &mFaces)
        mFaces = faces;
}

_KXRectF KXCoreViewFaceEnhancementLayer::overlayFaceRect(_KXRectF face)
{
    // A face of 100 x 120 at the origin gets a side of 165 about (50, 45.6), so the square starts
    // at (-32.5, -36.9).
    const float side = 0.75f * (face.width + face.height);
    const _KXPointF centre {face.x + face.width / 2, face.y + face.height - 0.5f * face.height - 0.12f * face.height};
    return {centre.x - side / 2, centre.y - side / 2, side, side};
}

int KXCoreViewFaceEnhancementLayer::faceIndexAtPoint(_KXPointF local) const
{
    const _KXPointF q = localToWorld100(local);
    for (size_t index = 0; index < mFaces.size(); ++index) {
        if (KXPointFInRectF(q, overlayFaceRect(mFaces[index].faceRect)))
            return int(index);
    }
    return -1;
}

bool KXCoreViewFaceEnhancementLayer::toggleFaceAtPoint(_KXPointF local)
{
    const int index = faceIndexAtPoint(local);
    if (index < 0)
        return false;
    mFaces[size_t(index)].enabled = !mFaces[size_t(index)].enabled;
    return true;
}

_KXRectF KXCoreViewFaceEnhancementLayer::overlayRectForFaceIndex(uint64_t index) const
{
    if (index >= mFaces.size())
        return {0, 0, 0, 0};
    // Past 100 % the zoom stays at 1, as it does in localToWorld100, so the frame drawn and the
    // square clicked keep matching.
    const float z = std::clamp(overlayImageMag(), 0.0f, 1.0f);
    return worldToLocal(KXRectFZoom(overlayFaceRect(mFaces[index].faceRect), 1, z));
}

void KXCoreViewFaceEnhancementLayer::onUpdateOverlayImage(KXCoreImage* image)
{
    KXCoreFilterFaceEnhancementOverlay::FaceList faces;
    for (uint64_t index = 0; index < mFaces.size(); ++index)
        faces.emplace_back(overlayRectForFaceIndex(index), mFaces[index].enabled);
    mOverlay->setInputImage(image);
    mOverlay->setDevicePixelRatio(devicePixelRatio());
    mOverlay->setFaceEnhancements(faces);
    const KXSharedPtrCpp<KXCoreImage> output = mOverlay->outputImage();
    setOverlayImage(output.get());
}
