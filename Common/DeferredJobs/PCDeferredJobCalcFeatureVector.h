#pragma once

#include "Common/DeferredJobs/PCDeferredJob.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"

#include <QElapsedTimer>
#include <QString>

class KXCoreImage;
class KXCorePixelJob;
class KXCoreStackDocCtrlr;
class PCPlugin;
struct __KXImage;

/// The image embedding of a document's unedited picture, for finding similar photos: the picture rendered at about
/// 600 pixels, encoded by the image encoder model, and stored under the photo's catalog identifier when it has one.
/// The job always ends once it has started; without a vector when the encoder could not run.
class PCDeferredJobCalcFeatureVector final : public PCDeferredJob {
public:
    ~PCDeferredJobCalcFeatureVector() override;

    static int scheduleJob(PCPlugin* plugin, const QString& guid, KXCoreStackDocCtrlr* doc);
    static void setLogPerformance(bool log);

    void setGuid(const QString& guid) { mGuid = guid; }
    /// Not owned: the host's plug-in serves only as the token.
    void setPlugin(PCPlugin* plugin) { mPlugin = plugin; }
    void setDocCtrlr(KXCoreStackDocCtrlr* doc) { mDocCtrlr = KXSharedPtrC<KXCoreStackDocCtrlr>::retain(doc); }
    KXCorePixelJob* pixelJob() const { return mPixelJob.get(); }
    void setPixelJob(KXCorePixelJob* job);
    __KXImage* pixels() const { return mPixels.get(); }
    void setPixels(__KXImage* pixels) { mPixels = KXRetainC(pixels); }
    /// Empty until the encoder has given one.
    KXCoreMLTensor featureVector() const { return mFeatureVector; }
    void setFeatureVector(const KXCoreMLTensor& vector) { mFeatureVector = vector; }

    QString jobID() const override;
    bool async() override { return true; }
    int scheduleAsyncWork() override;
    void* listenerToken() override { return mPlugin; }

private:
    void encode(float scale);
    void finish(float scale);

    QString mGuid;
    PCPlugin* mPlugin = nullptr;
    KXSharedPtrC<KXCoreStackDocCtrlr> mDocCtrlr;
    KXSharedPtrC<KXCorePixelJob> mPixelJob;
    KXSharedPtrC<__KXImage> mPixels;
    KXCoreMLTensor mFeatureVector; ///< Written by the encoder's callback before the job reports.
    QElapsedTimer mTimer;
};
