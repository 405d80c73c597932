#pragma once

#include "Platform/Rawlix/KXRawSensorInfo.h"

#include <QByteArray>

/// What is stored beside a layer's base pixels, so that they can be developed again without the RAW file.
class KXRawLinearImageInfo {
public:
    void setCalibrateInfo(const KXRAWCALIBRATION& record) { calibration = record; }

    /// The record as JSON.
    QByteArray createInfo() const;
    /// False, with the record unchanged, when the bytes are not such a record.
    bool loadInfo(const QByteArray& bytes);

    int version = kKXRawCurrentProcessVersion;
    KXRawSensorInfo sensor;
    KXRAWCALIBRATION calibration;
    bool hasFileSupport = false; ///< The pixels came from a RAW file.
    bool isDNG = false;
    QString lensMaker;
    QString lensModel;
    float aperture = 0;
    float focalLength = 0;
    float focalLengthIn35mm = 0;
};
