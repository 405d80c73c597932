#pragma once

#include "Common/DeferredJobs/PCDeferredJobBundle.h"
#include "Platform/Core/KXGeometry.h"

#include <QImage>
#include <QPixmap>
#include <QSize>

class KXCoreImage;
class KXCorePixelJob;

/// The base of the thumbnail jobs of a bundle: a lazy image rendered by a pixel job and turned into a pixmap for the
/// host's layer, mask and style lists.
///
/// The render's callback makes the pixmap on the pixel engine's thread (the platform's pixmaps are images there),
/// before the job reports to the manager; the listeners read it on the manager's thread.
class PCDeferredJobUpdateThumbnail : public PCDeferredJobBundle {
public:
    ~PCDeferredJobUpdateThumbnail() override;

    bool async() override { return true; }

    float devicePixelRatio() const { return mDevicePixelRatio; }
    void setDevicePixelRatio(float ratio) { mDevicePixelRatio = ratio; }
    KXCorePixelJob* pixelJob() const { return mPixelJob.get(); }
    void setPixelJob(KXCorePixelJob* job);
    QPixmap pixmap() const { return mPixmap; }
    void setPixmap(const QPixmap& pixmap) { mPixmap = pixmap; }
    QSize thumbnailSize() const { return mThumbnailSize; }
    void setThumbnailSize(const QSize& size) { mThumbnailSize = size; }
    QSize smallThumbnailSize() const { return mSmallThumbnailSize; }
    void setSmallThumbnailSize(const QSize& size) { mSmallThumbnailSize = size; }

    /// The logical size times the device pixel ratio, each side rounded half away from zero.
    QSize physicalSize(const QSize& logical) const;
    /// The factor that fits the source proportionally into a rectangle of the size at the origin.
    static float calcThumbScale(const _KXRectF& source, const QSize& size);

protected:
    /// Renders the image on the pixel engine with the picture callback, or the mask callback that first makes an RGB
    /// picture of the mask. The job reports its end once the callback has run.
    int renderThumbnail(KXCoreImage* image, bool mask);

private:
    void pictureDone(KXCorePixelJob* job, bool mask);

    QPixmap mPixmap;
    float mDevicePixelRatio = 1.0f;
    KXSharedPtrCpp<KXCorePixelJob> mPixelJob;
    QSize mThumbnailSize {36, 36};
    QSize mSmallThumbnailSize {30, 20};
};
