#pragma once

#include "Common/Config/KXConfigItem.h"
#include "Common/Config/KXCoreMLDeviceID.h"
#include "Platform/Core/KXString.h"

#include <unordered_map>

/// The device that the user chose for each ML model.
class KXConfigItemInferenceDevice : public KXConfigItem {
public:
    using Devices = std::unordered_map<KXString, KXCoreMLDeviceID>;
    using DeviceCheck = bool (*)(const KXCoreMLDeviceID&);

    /// How loading asks the ML device manager whether a device exists, to drop the entries of those that are gone.
    /// Without a check, all are kept: the ML service installs it once its devices are known, which is after the
    /// configuration has first been read, and then drops what was kept of the devices that are gone. Returns the
    /// previous one.
    static DeviceCheck setDeviceCheck(DeviceCheck check);

    const Devices& value() const { return mDevices; }
    /// All zero for a model without an entry.
    KXCoreMLDeviceID deviceForModel(CFStringRef modelID) const;
    void setDeviceForModel(CFStringRef modelID, const KXCoreMLDeviceID& device);

    int loadInfo(const QJsonObject& info) override;
    int createInfo(QJsonObject& info) override;
    /// Merges the other's entries into this one's.
    int updateValue(KXConfigItem* other) override;

private:
    Devices mDevices;
};
