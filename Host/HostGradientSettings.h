#pragma once

#include "Platform/Foundation/CFValue.h"

#include <QString>

#include <cstdint>
#include <vector>

// The settings that `kxhost edit` gives a gradient mask are the keys of its model's dictionary. Each has a type and a
// range here, which `kxhost bundles --masks` lists and `kxhost edit` checks, as it checks a filter's parameters.

struct HostGradientSetting {
    /// A key of the model's dictionary, such as bugCenterRIx.
    const char* key;
    /// "float", "int", "bool" or "shape" (a shape code: its four letters, such as bsRO, or its number).
    const char* type;
    double minimum = 0;
    double maximum = 0;
};

/// The shape that a new model of the named mask kind takes: both gradient kinds are one class, told apart by their
/// shape. None for another name.
uint32_t hostGradientShapeOf(const QString& kind);
/// Every key of a model's dictionary, in the order of the model.
const std::vector<HostGradientSetting>& hostGradientSettings();
/// The setting of the key, or null for a key that a model has not.
const HostGradientSetting* hostGradientSetting(const QString& key);
/// The value that `text` gives the setting, of the type that the model reads. Throws `HostError` naming the key for
/// text of another type, a number that isn't finite or one outside the setting's range.
CFValue hostGradientValue(const HostGradientSetting& setting, const QString& text);
/// The setting as `kxhost bundles --masks` lists it after its key: its type, its value in a new model and its range.
QString hostGradientDescription(const HostGradientSetting& setting, CFTypeRef initial);
