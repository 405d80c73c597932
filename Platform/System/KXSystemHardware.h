#pragma once

#include <QString>

/// What the firmware says of the computer.
enum class KXFirmwareValue {
    SystemManufacturer,
    BaseBoardManufacturer,
    BIOSVendor,
    SystemProductName,
    SystemVersion,
    SystemFamily,
    BaseBoardProduct,
};

/// The value as the firmware has it, untrimmed; empty when it has none.
QString KXSystemGetFirmwareValue(KXFirmwareValue value);

/// Returns 0, or an error with `name` unchanged.
int KXSystemGetProcessorName(QString& name);
