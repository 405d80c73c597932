#pragma once

#include "Platform/Core/KXOrientation.h"
#include "Platform/Rawlix/KXRawBase.h"

#include <QVariantMap>

/// A RAW file, and what decoding found in it besides its pixels.
class KXRawFileSupport : public KXRawBase {
public:
    /// The camera's crop factor, when the file tells it.
    static constexpr char kScaleFactor35efl[] = "ScaleFactor35efl";

    explicit KXRawFileSupport(QString path)
        : mPath(std::move(path))
    {
    }

    const QString& path() const { return mPath; }
    /// What must be done to the sensor's picture to show it upright.
    KXMetaDataOrientation orientation() const { return mOrientation; }
    void setOrientation(KXMetaDataOrientation orientation) { mOrientation = orientation; }
    /// Not valid when there is no such property.
    QVariant modelProperty(const QString& name) const { return mProperties.value(name); }
    void setModelProperty(const QString& name, const QVariant& value) { mProperties[name] = value; }
    /// Whether the file holds a preview of the camera's own rendering.
    bool hasEmbeddedPreview() const { return mHasEmbeddedPreview; }
    void setHasEmbeddedPreview(bool has) { mHasEmbeddedPreview = has; }

private:
    QString mPath;
    KXMetaDataOrientation mOrientation = kKXMetaDataOrientationNormal;
    QVariantMap mProperties;
    bool mHasEmbeddedPreview = false;
};
