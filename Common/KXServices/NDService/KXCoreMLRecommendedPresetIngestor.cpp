/*
 * Opens a photo, looks in its JSON sidecar for settings that can become a preset, and hands the
 * photo's image to the base encoder. All of it happens in `willEvaluate`, before the model runs,
 * so `preset()` has its answer only after that call. A missing or unusable sidecar leaves the
 * photo to be encoded without a preset, whereas a photo that can't be opened ends the run with an
 * error.
 */
#include "Common/KXServices/NDService/KXCoreMLRecommendedPresetIngestor.h"

#include "Common/KXServices/NDService/KXCoreMLRecommendedPresetDatabase.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"

#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>

KXCoreMLRecommendedPresetIngestor::KXCoreMLRecommendedPresetIngestor() = default;
KXCoreMLRecommendedPresetIngestor::~KXCoreMLRecommendedPresetIngestor() = default;

// A record lacking either key gives null with no error, so the caller moves on to the next one.
// Metadata that can't be read is an error.
int KXCoreMLRecommendedPresetIngestor::createPhotoSettings(const QJsonObject& record, KXNDPresetWrapper*& photoSettings)
{
    photoSettings = nullptr;
    if (!record.contains(QLatin1String("metadata")) || !record.contains(QLatin1String("data")))
        return kKXNoError;
    const auto made = KXMakeShared<KXNDPresetWrapper>();
    const QByteArray data = QByteArray::fromBase64(record.value(QLatin1String("data")).toString().toLatin1());
    made->setData(KXAdoptC(CFDataCreate(nullptr, data.constData(), data.size())).get(), false);
    KX_TRY(made->readJsonMetadata(false, record.value(QLatin1String("metadata")).toObject()));
    photoSettings = made.get();
    photoSettings->AddRef();
    return kKXNoError;
}

int KXCoreMLRecommendedPresetIngestor::willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model,
                                                    __KXProgress* progress)
{
    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    // `idealThreadCount` can return -1 when the number of cores is unknown, hence the lower limit
    // of 1.
    KXImageFormatOptionsSetThreadCount(options.get(), std::max(QThread::idealThreadCount(), 1));
    const CFURLPtr url = CFURL::fromPath(mImagePath.toString());
    __KXDoc* opened = nullptr;
    KX_TRY(KXImageFormatCreateDocFromFile(url.get(), progress, options.get(), &opened));
    const KXDocPtr doc = KXAdoptC(opened);

    QFile sidecar(mSidecarPath.toString());
    if (!mSidecarPath.toString().isEmpty() && sidecar.open(QIODevice::ReadOnly)) {
        // Invalid JSON reads as an empty object.
        const QJsonObject root = QJsonDocument::fromJson(sidecar.readAll()).object();
        const QJsonObject settings = root.value(QLatin1String("settings")).toObject();
        QStringList keys = settings.keys();
        // The first usable entry wins, so the order has to depend on the keys alone.
        std::sort(keys.begin(), keys.end());
        for (const QString& key : keys) {
            KXNDPresetWrapper* made = nullptr;
            // An error here ends the whole run; only a null result goes on to the next key.
            KX_TRY(createPhotoSettings(settings.value(key).toObject(), made));
            const auto photoSettings = KXAdopt(made);
            if (!photoSettings)
                continue;
            KXSharedPtrCpp<KXNDPresetWrapper> preset;
            KX_TRY(
                KXCoreMLRecommendedPresetDatabase::createPresetFromPhotoSettings(photoSettings.get(), preset.outRef()));
            if (!preset)
                continue;
            mPreset = std::move(preset);
            break;
        }
    }

    // The composite shows the whole picture; the first layer's image stands in when there is none.
    __KXImage* image = doc->composite.get();
    if (!image && !doc->layers.empty())
        image = KXLayerGetImage(doc->layers.front().get());
    KX_TRY(initializeWithColorProfile(image, doc->colorProfile.get()));
    // The base class goes last, once the image and its colour profile are set.
    KX_TRY(KXCoreMLImageEncoder::willEvaluate(params, model, progress));
    return kKXNoError;
}
