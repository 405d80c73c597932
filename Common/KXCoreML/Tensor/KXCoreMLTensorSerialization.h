#pragma once

#include "Common/KXCoreML/Tensor/KXCoreMLFeatureValue.h"
#include "Platform/Foundation/CFDictionary.h"

#include <vector>

/// Tensors as dictionaries of "dtype", "shape" and "data", and lists of named tensors as dictionaries of those.
class KXCoreMLTensorSerialization {
public:
    /// Leaves out values that have no name or no elements.
    static CFMutableDictionaryPtr createFeatureValuesDictionary(const std::vector<KXCoreMLFeatureValue>& values);
    /// Null for a tensor without elements.
    static CFMutableDictionaryPtr createTensorDictionary(const KXCoreMLFeatureValue& value);
    static CFMutableArrayPtr createShapeArray(const KXCoreMLShape& shape);

    /// After a failure, `values` holds those that were read before it.
    static int featureValuesFromDictionary(CFDictionaryRef dictionary, std::vector<KXCoreMLFeatureValue>& values);
    /// Changes `value` only on success.
    static int tensorFromDictionary(CFStringRef name, CFDictionaryRef dictionary, KXCoreMLFeatureValue& value);
    static int shapeFromArray(CFArrayRef array, KXCoreMLShape& shape);

    /// Such as "float32"; "none" for a type without a name.
    static const char* dataTypeString(KXCoreMLTensorDataType type);
    static KXCoreMLTensorDataType dataTypeFromString(CFStringRef name);

private:
    static CFNumberPtr createNumber(int64_t value);
};
