#pragma once

#include "Common/DeferredJobs/PCDeferredJob.h"

#include <QImage>
#include <QPixmap>
#include <QString>

class KXCoreImage;
class KXCorePixelJob;
class KXCoreStackDocCtrlr;

/// One brush dab drawn with the current brush settings, as a pixmap for the host's brush controls: light grey where
/// the brush paints, transparent elsewhere. It starts at once; a newer preview still waiting for its render takes the
/// older one's place, which is then discarded and never reaches a listener.
class PCDeferredJobStrokePreview final : public PCDeferredJob {
public:
    PCDeferredJobStrokePreview();
    ~PCDeferredJobStrokePreview() override;

    void setPaintOut(bool paintOut) { mPaintOut = paintOut; }
    void setUniquePtr(void* token) { mUniquePtr = token; }
    /// The brush diameter in logical pixels.
    void setSize(float size) { mSize = size; }
    int featherPercent() const { return mFeatherPercent; }
    void setFeatherPercent(int percent) { mFeatherPercent = percent; }
    void setAngle(float angle) { mAngle = angle; }
    float devicePixelRatio() const { return mDevicePixelRatio; }
    void setDevicePixelRatio(float ratio) { mDevicePixelRatio = ratio; }
    QPixmap pixmap() const { return mPixmap; }
    void setPixmap(const QPixmap& pixmap) { mPixmap = pixmap; }
    /// Empty for the round brush.
    void setBrushCategory(const QString& category) { mBrushCategory = category; }
    void setBrushName(const QString& name) { mBrushName = name; }
    void setBrushIsUser(bool user) { mBrushIsUser = user; }
    void setDocCtrlr(KXCoreStackDocCtrlr* doc) { mDocCtrlr = KXSharedPtrC<KXCoreStackDocCtrlr>::retain(doc); }
    KXCorePixelJob* pixelJob() const { return mPixelJob.get(); }
    void setPixelJob(KXCorePixelJob* job);

    QString jobID() const override;
    bool async() override { return true; }
    int scheduleAsyncWork() override;
    void* listenerToken() override { return mUniquePtr; }

protected:
    /// The dab's lazy image: its radius is half the size in physical pixels.
    int createImage(KXSharedPtrCpp<KXCoreImage>& image);

private:
    bool mPaintOut = false;
    void* mUniquePtr = nullptr;
    float mSize = 1.0f;
    int mFeatherPercent = 0;
    float mAngle = 0.0f;
    float mDevicePixelRatio = 1.0f;
    QPixmap mPixmap;
    QString mBrushCategory;
    QString mBrushName;
    KXSharedPtrC<KXCoreStackDocCtrlr> mDocCtrlr;
    bool mBrushIsUser = false;
    KXSharedPtrC<KXCorePixelJob> mPixelJob;
};
