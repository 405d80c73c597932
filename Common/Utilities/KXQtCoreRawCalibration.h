#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QJsonObject>

#include <memory>

struct __KXImageFormatOptions;
struct KXRAWCALIBRATION;

/// Holds the RAW calibration of a photo on its way between the catalog, sync messages and the RAW decoder.
/// A new object holds no record; its operations then do nothing.
class KXQtCoreRawCalibration : public CBaseCore {
public:
    /// A copy, which the caller releases.
    KXQtCoreRawCalibration* createCopy() const { return new KXQtCoreRawCalibration(*this); }
    /// Gives the object a record of zeros.
    void createEmpty();

    /// 0 means no calibration.
    int version() const;
    bool isValid() const { return version() != 0; }
    void getCalibration(KXRAWCALIBRATION& calibration) const;

    QJsonObject toJson() const;
    int fromJson(const QJsonObject& json);

    /// These hand the record to, and take it from, the options that a photo is opened with.
    void setOnParams(__KXImageFormatOptions* options) const;
    void getFromParams(const __KXImageFormatOptions* options);

private:
    /// Never changed once it is made, so copies share it.
    std::shared_ptr<const KXRAWCALIBRATION> mRecord;
};
