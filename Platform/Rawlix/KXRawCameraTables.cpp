/*
 * Keeps two JSON tables for the process and overlays their entries on what a RAW file says about
 * its camera. `load` replaces the tables and `apply` reads them under the same mutex, so a sensor
 * is never corrected from a half-replaced pair. What a table leaves out mostly falls back to the
 * sensor's own value.
 */
#include "Platform/Rawlix/KXRawCameraTables.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <mutex>

namespace {

std::mutex sTablesMutex;
QJsonArray sCameraSpecs; // Both guarded by sTablesMutex.
QJsonArray sIsoSpecs;

// The old table is gone even when this fails: a file that can't be opened or parsed leaves an
// empty array. Only a file that exists makes that a failure.
bool readTable(const QString& path, QJsonArray& table)
{
    QFile file(path);
    const QJsonValue cameras = QJsonDocument::fromJson(file.open(QIODevice::ReadOnly) ? file.readAll() : "")["cameras"];
    table = cameras.toArray();
    return cameras.isArray() || !file.exists();
}

// The first match wins. Without one the result is a null value, whose keys all read as missing, so
// the callers need no test of their own.
QJsonValue findCamera(const QJsonArray& table, const KXRawSensorInfo& sensor)
{
    for (const QJsonValue camera : table) {
        if (camera["maker"].toString().compare(sensor.maker, Qt::CaseInsensitive) == 0
            && camera["model"].toString().compare(sensor.model, Qt::CaseInsensitive) == 0) {
            return camera;
        }
    }
    return {};
}

void applyCameraSpec(const QJsonValue& camera, KXRawSensorInfo& sensor)
{
    sensor.altId = camera["altId"].toString(sensor.altId);
    sensor.baselineExposure = float(camera["baselineExposure"].toDouble(sensor.baselineExposure));
    KXRawColorCalibration calibration;
    for (size_t index = 0; index < calibration.xyzToCamera.size(); ++index)
        calibration.xyzToCamera[index] = camera["xyzToCamera"][qsizetype(index)].toDouble();
    // When no model can be made from the nine numbers, the sensor keeps the one it had.
    sensor.colorModel = KXRawColorModel::make({calibration}).value_or(sensor.colorModel);
}

void applyIsoSpec(const QJsonValue& camera, KXRawSensorInfo& sensor)
{
    double leastStops = HUGE_VAL;
    for (const QJsonValue figures : camera["noise"].toArray()) {
        // Distance is counted in stops: for a photo at ISO 400, figures for 800 (1 stop) beat
        // those for 100 (2 stops). An entry without an ISO speed comes out infinitely far and is
        // skipped below.
        const double stops = std::abs(std::log2(figures["iso"].toDouble() / std::max(sensor.iso, 1.0f)));
        if (!(stops < leastStops))
            continue;
        leastStops = stops;
        for (int channel = 0; channel < 3; ++channel) {
            sensor.noise[channel] = figures["shot"][channel].toDouble();
            sensor.noise[3 + channel] = figures["read"][channel].toDouble();
        }
    }
}

} // namespace

bool KXRawCameraTables::load(const QString& cameraSpecPath, const QString& isoSpecPath)
{
    const std::lock_guard lock(sTablesMutex);
    // Read into a variable first, so that a bad camera table doesn't keep the ISO table from being
    // replaced.
    const bool camerasRead = readTable(cameraSpecPath, sCameraSpecs);
    return readTable(isoSpecPath, sIsoSpecs) && camerasRead;
}

void KXRawCameraTables::apply(KXRawSensorInfo& sensor)
{
    const std::lock_guard lock(sTablesMutex);
    applyCameraSpec(findCamera(sCameraSpecs, sensor), sensor);
    applyIsoSpec(findCamera(sIsoSpecs, sensor), sensor);
}
