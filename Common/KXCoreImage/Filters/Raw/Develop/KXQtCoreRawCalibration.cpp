/*
 * Moves a calibration record between three forms: the struct held here, JSON, and the document
 * library's image options. One table of keys and member pointers drives both JSON directions, so
 * they can't disagree on a float field. Reading creates a record if there is none; writing without
 * one does nothing or gives an empty object.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/KXQtCoreRawCalibration.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageFormat.h"

namespace {

using FloatField = float KXRAWCALIBRATION::*;

// A new float field needs only a row here. The keys are stored, so a renamed one would read as 0
// from older JSON.
constexpr std::pair<const char*, FloatField> kFloatFields[] {
    {"BrightnessBias", &KXRAWCALIBRATION::brightnessBias}, {"EVBias", &KXRAWCALIBRATION::evBias},
    {"ShadowBias", &KXRAWCALIBRATION::shadowBias},         {"RedCoef", &KXRAWCALIBRATION::redCoef},
    {"GreenCoef", &KXRAWCALIBRATION::greenCoef},           {"BlueCoef", &KXRAWCALIBRATION::blueCoef},
};
constexpr char kVersion[] = "Version";
constexpr char kCorrectedWB[] = "CorrectedWB";

} // namespace

KXSharedPtrCpp<KXQtCoreRawCalibration> KXQtCoreRawCalibration::createCopy() const
{
    auto copy = KXMakeShared<KXQtCoreRawCalibration>();
    // The record is duplicated, so later changes to either object don't reach the other.
    if (mRecord)
        copy->mRecord = std::make_unique<KXRAWCALIBRATION>(*mRecord);
    return copy;
}

int KXQtCoreRawCalibration::fromJson(const QJsonObject& json)
{
    if (!mRecord)
        createEmpty();
    const QJsonValue version = json.value(kVersion);
    // Only a whole number counts: 2 gives 2, while "2" and 2.5 give 0, which `isValid` takes as no
    // calibration.
    mRecord->version = version.isDouble() ? version.toInt() : 0;
    for (const auto& [key, field] : kFloatFields)
        (*mRecord).*field = float(json.value(key).toDouble(0));
    mRecord->correctedWB = json.value(kCorrectedWB).toBool(false);
    return kKXNoError;
}

QJsonObject KXQtCoreRawCalibration::toJson() const
{
    QJsonObject json;
    if (!mRecord)
        return json;
    json.insert(kVersion, mRecord->version);
    for (const auto& [key, field] : kFloatFields)
        json.insert(key, double((*mRecord).*field));
    json.insert(kCorrectedWB, mRecord->correctedWB);
    return json;
}

void KXQtCoreRawCalibration::getCalibration(KXRAWCALIBRATION& calibration) const
{
    if (mRecord)
        calibration = *mRecord;
}

void KXQtCoreRawCalibration::setOnParams(__KXImageFormatOptions* options) const
{
    if (mRecord)
        KXImageFormatOptionsSetCalibrationInfo(options, mRecord.get());
}

void KXQtCoreRawCalibration::getFromParams(const __KXImageFormatOptions* options)
{
    if (!mRecord)
        createEmpty();
    KXImageFormatOptionsGetCalibrationInfo(options, mRecord.get());
}
