#pragma once

#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Rawlix/KXRawTypes.h"

#include <QJsonObject>

#include <memory>

struct __KXImageFormatOptions;

/// A photo's RAW calibration: the corrections that make its default development match the camera's own. It is kept as
/// JSON in catalog records and sync messages, and handed to the document library when the photo is opened. It may
/// hold no record at all, which is not the same as a record of version 0.
class KXQtCoreRawCalibration : public CBaseCore {
public:
    /// Gives the object a record of zeros.
    void createEmpty() { mRecord = std::make_unique<KXRAWCALIBRATION>(); }
    /// A new object with a copy of the record, or with none.
    KXSharedPtrCpp<KXQtCoreRawCalibration> createCopy() const;

    bool isValid() const { return mRecord && mRecord->version != 0; }
    int version() const { return mRecord ? mRecord->version : 0; }

    /// Every field from its key; a key that is missing or of another kind gives 0 or false.
    int fromJson(const QJsonObject& json);
    /// Empty without a record.
    QJsonObject toJson() const;

    /// Leaves `calibration` as it is without a record.
    void getCalibration(KXRAWCALIBRATION& calibration) const;
    void setOnParams(__KXImageFormatOptions* options) const;
    void getFromParams(const __KXImageFormatOptions* options);

private:
    std::unique_ptr<KXRAWCALIBRATION> mRecord;
};
