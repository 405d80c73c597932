#pragma once

#include <algorithm>
#include <cstdint>

enum KXCoreMLTensorBaseDataType : int32_t {
    kKXCoreMLTensorBaseFloat = 0x10000,
    kKXCoreMLTensorBaseInt = 0x20000,
};

/// The type of a tensor's elements: a base type, and below it the width in bits.
enum KXCoreMLTensorDataType : int32_t {
    kKXCoreMLTensorNone = 0,
    kKXCoreMLTensorFloat16 = kKXCoreMLTensorBaseFloat | 16,
    kKXCoreMLTensorFloat32 = kKXCoreMLTensorBaseFloat | 32,
    kKXCoreMLTensorFloat64 = kKXCoreMLTensorBaseFloat | 64,
    kKXCoreMLTensorInt16 = kKXCoreMLTensorBaseInt | 16,
    kKXCoreMLTensorInt32 = kKXCoreMLTensorBaseInt | 32,
    kKXCoreMLTensorInt64 = kKXCoreMLTensorBaseInt | 64,
};

inline constexpr int32_t kKXCoreMLTensorBitsMask = 0xFFFF;

constexpr KXCoreMLTensorBaseDataType KXCoreMLTensorDataTypeBase(KXCoreMLTensorDataType type)
{
    return KXCoreMLTensorBaseDataType(type & ~kKXCoreMLTensorBitsMask);
}

/// The bytes of one element.
constexpr uint64_t KXCoreMLTensorDataTypeSize(KXCoreMLTensorDataType type)
{
    return (type & kKXCoreMLTensorBitsMask) / 8;
}

/// Whether the code is well formed: a known base and whole bytes. It need not be one of the named types.
constexpr bool KXCoreMLTensorDataTypeValid(KXCoreMLTensorDataType type)
{
    const KXCoreMLTensorBaseDataType base = KXCoreMLTensorDataTypeBase(type);
    return (base == kKXCoreMLTensorBaseFloat || base == kKXCoreMLTensorBaseInt) && type % 8 == 0;
}

/// The type for the result of an operation: as wide as the wider operand, and floating if either is.
constexpr KXCoreMLTensorDataType KXCoreMLTensorDataTypeResult(KXCoreMLTensorDataType a, KXCoreMLTensorDataType b)
{
    const int32_t base = KXCoreMLTensorDataTypeBase(KXCoreMLTensorDataTypeBase(b) == kKXCoreMLTensorBaseFloat ? b : a);
    return KXCoreMLTensorDataType(base | 8 * std::max(KXCoreMLTensorDataTypeSize(a), KXCoreMLTensorDataTypeSize(b)));
}

/// Calls `visit` with a zero of the C++ type of the elements. Does nothing for float16, which has none, and for codes
/// without a name.
template <class Visit>
void KXCoreMLVisitDataType(KXCoreMLTensorDataType type, Visit&& visit)
{
    switch (type) {
    case kKXCoreMLTensorInt16: return visit(int16_t {});
    case kKXCoreMLTensorInt32: return visit(int32_t {});
    case kKXCoreMLTensorInt64: return visit(int64_t {});
    case kKXCoreMLTensorFloat32: return visit(float {});
    case kKXCoreMLTensorFloat64: return visit(double {});
    default: return;
    }
}
