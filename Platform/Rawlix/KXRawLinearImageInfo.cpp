/*
 * Turns the record of a developed layer into compact JSON and back. One list of keys and members,
 * `forEachField`, serves both directions, so that writing and reading can't drift apart; the
 * overloads of `toJson` and `fromJson` deal with single values and arrays. The colour model is
 * handled apart, as a list of calibrations from which reading builds the model anew. Reading fills
 * a separate record and replaces this one only after its checks pass.
 */
#include "Platform/Rawlix/KXRawLinearImageInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

/// Calls `visit` with the key and the member of each field but the colour model.
template <class Info, class Visit>
void forEachField(Info& info, const Visit& visit)
{
    // The keys are the stored format: renaming one makes records already written lose that field.
    // `Info` is const when writing and mutable when reading.
    visit("version", info.version);
    visit("hasFileSupport", info.hasFileSupport);
    visit("isDNG", info.isDNG);
    visit("lensMaker", info.lensMaker);
    visit("lensModel", info.lensModel);
    visit("aperture", info.aperture);
    visit("focalLength", info.focalLength);
    visit("focalLengthIn35mm", info.focalLengthIn35mm);
    visit("maker", info.sensor.maker);
    visit("model", info.sensor.model);
    visit("altId", info.sensor.altId);
    visit("iso", info.sensor.iso);
    visit("identity", info.sensor.identity);
    visit("bayer", info.sensor.bayer);
    visit("multipliers", info.sensor.multipliers);
    visit("baselineExposure", info.sensor.baselineExposure);
    visit("noise", info.sensor.noise);
    visit("calibrationVersion", info.calibration.version);
    visit("brightnessBias", info.calibration.brightnessBias);
    visit("evBias", info.calibration.evBias);
    visit("shadowBias", info.calibration.shadowBias);
    visit("correctedWB", info.calibration.correctedWB);
    visit("redCoef", info.calibration.redCoef);
    visit("greenCoef", info.calibration.greenCoef);
    visit("blueCoef", info.calibration.blueCoef);
}

template <class Value>
QJsonValue toJson(const Value& value)
{
    return value;
}

template <class Number, size_t Size>
QJsonValue toJson(const std::array<Number, Size>& values)
{
    QJsonArray array;
    // Each number widens to double, the type in which JSON values are held.
    for (const double value : values)
        array.append(value);
    return array;
}

template <class Value>
void fromJson(const QJsonValue& json, Value& value)
{
    // A missing key gives an invalid variant, and so the type's default value, not the member's
    // initial one: without "version" the version reads as 0.
    value = json.toVariant().value<Value>();
}

template <class Number, size_t Size>
void fromJson(const QJsonValue& json, std::array<Number, Size>& values)
{
    // Entries missing from a short list read as 0; surplus ones are ignored.
    for (size_t index = 0; index < Size; ++index)
        fromJson(json[qsizetype(index)], values[index]);
}

} // namespace

QByteArray KXRawLinearImageInfo::createInfo() const
{
    QJsonObject json;
    forEachField(*this, [&](const char* key, const auto& member) { json[QLatin1String(key)] = toJson(member); });
    QJsonArray calibrations;
    // `forward` is dereferenced, so each calibration of the model must hold one.
    for (const KXRawColorCalibration& color : sensor.colorModel.calibrations()) {
        calibrations.append(QJsonObject {{"illuminant", color.illuminant},
                                         {"xyzToCamera", toJson(color.xyzToCamera)},
                                         {"forward", toJson(*color.forward)}});
    }
    json["colors"] = calibrations;
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

bool KXRawLinearImageInfo::loadInfo(const QByteArray& bytes)
{
    // Bytes that aren't JSON give an empty object. The multipliers then read as 0 and fail the
    // check below, so no separate test for a parse error is needed.
    const QJsonObject json = QJsonDocument::fromJson(bytes).object();
    KXRawLinearImageInfo loaded;
    forEachField(loaded, [&](const char* key, auto& member) { fromJson(json[QLatin1String(key)], member); });

    std::vector<KXRawColorCalibration> calibrations;
    for (const QJsonValue entry : json["colors"].toArray()) {
        KXRawColorCalibration& color = calibrations.emplace_back();
        fromJson(entry["illuminant"], color.illuminant);
        fromJson(entry["xyzToCamera"], color.xyzToCamera);
        // `emplace` gives the optional a matrix to read into.
        fromJson(entry["forward"], color.forward.emplace());
    }
    const std::optional<KXRawColorModel> model = KXRawColorModel::make(std::move(calibrations));
    // Multipliers such as 2.1, 1 and 1.6 pass; 0, which a missing entry gives, and NaN fail the
    // comparison.
    const KXRawVec3& multipliers = loaded.sensor.multipliers;
    if (!model || !std::all_of(multipliers.begin(), multipliers.end(), [](float m) { return m >= 1 && m < 1e4f; }))
        return false;
    loaded.sensor.colorModel = *model;
    *this = std::move(loaded);
    return true;
}
