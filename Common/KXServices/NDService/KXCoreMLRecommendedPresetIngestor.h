#pragma once

#include "Common/KXCoreML/Features/KXCoreMLImageEncoder.h"
#include "Common/Utilities/KXQtPath.h"

#include <QJsonObject>

class KXNDPresetWrapper;

/// Prepares one photo for the recommended-preset database: the image encoder run on the photo, which first turns the
/// first usable edit of the photo's settings sidecar into a recommended preset. After the run the caller stores the
/// embedding and `preset()` together.
class KXCoreMLRecommendedPresetIngestor : public KXCoreMLImageEncoder {
public:
    KXCoreMLRecommendedPresetIngestor();
    ~KXCoreMLRecommendedPresetIngestor() override;

    void setImagePath(const KXQtPath& path) { mImagePath = path; }
    void setSidecarPath(const KXQtPath& path) { mSidecarPath = path; }
    /// The preset found, borrowed; null when the sidecar gave none.
    KXNDPresetWrapper* preset() const { return mPreset.get(); }

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;

private:
    int createPhotoSettings(const QJsonObject& record, KXNDPresetWrapper*& photoSettings);

    KXQtPath mImagePath;
    KXQtPath mSidecarPath;
    KXSharedPtrCpp<KXNDPresetWrapper> mPreset;
};
