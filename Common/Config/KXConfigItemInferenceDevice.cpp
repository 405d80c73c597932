/*
 * Keeps a device for each ML model and stores the choices as a JSON array. An all-zero device
 * means no choice: it can sit in the map, but is neither written nor loaded. The device check is
 * shared by all items and held in an atomic, so it can be swapped while another thread loads.
 */
#include "Common/Config/KXConfigItemInferenceDevice.h"

#include "Platform/Core/KXErrors.h"

#include <QJsonArray>

#include <atomic>

namespace {

constexpr QLatin1String kKeyModel("model");
constexpr QLatin1String kKeyDevice("device");
constexpr KXCoreMLDeviceID kNoDevice;

constinit std::atomic<KXConfigItemInferenceDevice::DeviceCheck> gDeviceCheck;

} // namespace

KXConfigItemInferenceDevice::DeviceCheck KXConfigItemInferenceDevice::setDeviceCheck(DeviceCheck check)
{
    return gDeviceCheck.exchange(check);
}

KXCoreMLDeviceID KXConfigItemInferenceDevice::deviceForModel(CFStringRef modelID) const
{
    const auto found = mDevices.find(modelID);
    return found == mDevices.end() ? kNoDevice : found->second;
}

void KXConfigItemInferenceDevice::setDeviceForModel(CFStringRef modelID, const KXCoreMLDeviceID& device)
{
    mDevices[modelID] = device;
}

int KXConfigItemInferenceDevice::loadInfo(const QJsonObject& info)
{
    KX_TRY(KXConfigItem::loadInfo(info));
    KX_REQUIRE(info.contains(kKXConfigItemKeyValue), kKXErrNotFound);

    // Read once, so that one load judges all its entries by the same check.
    const DeviceCheck exists = gDeviceCheck;
    for (const QJsonValue entry : info[kKXConfigItemKeyValue].toArray()) {
        const QJsonValue numbers = entry[kKeyDevice];
        // Missing numbers read as 0: [5, 7] becomes 5, 7, 0, while an entry without an array
        // becomes all zero and is skipped.
        const KXCoreMLDeviceID device {numbers[0].toInteger(), numbers[1].toInteger(), numbers[2].toInteger()};
        // Entries are merged into the map, so a skipped one leaves an earlier choice for its model
        // in place.
        if (device != kNoDevice && (!exists || exists(device)))
            mDevices[entry[kKeyModel].toString()] = device;
    }
    return kKXNoError;
}

int KXConfigItemInferenceDevice::createInfo(QJsonObject& info)
{
    KX_TRY(KXConfigItem::createInfo(info));
    QJsonArray entries;
    for (const auto& [model, device] : mDevices) {
        const QJsonArray numbers {qint64(device.vendorID), qint64(device.deviceID), qint64(device.adapterIndex)};
        if (device != kNoDevice)
            entries.append(QJsonObject {{kKeyModel, model.toQString()}, {kKeyDevice, numbers}});
    }
    info[kKXConfigItemKeyValue] = entries;
    return kKXNoError;
}

int KXConfigItemInferenceDevice::updateValue(KXConfigItem* other)
{
    if (const auto* item = dynamic_cast<KXConfigItemInferenceDevice*>(other)) {
        // All-zero devices are copied too, so the other item can reset a choice to none.
        for (const auto& [model, device] : item->mDevices)
            mDevices[model] = device;
    }
    return kKXNoError;
}
