#pragma once

#include "Common/KXCoreML/Tensor/KXCoreMLShape.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensorDataType.h"
#include "Platform/Foundation/CFString.h"

/// What a model declares of one of its inputs or outputs. The shape may hold wild cards.
class KXCoreMLValueInfo {
public:
    KXCoreMLValueInfo() = default;
    KXCoreMLValueInfo(CFStringRef name, const KXCoreMLShape& shape, KXCoreMLTensorDataType type)
        : mName(KXRetainC(name))
        , mShape(shape)
        , mType(type)
    {
    }
    KXCoreMLValueInfo(const KXCoreMLValueInfo&) = default;
    KXCoreMLValueInfo& operator=(const KXCoreMLValueInfo&) = default;
    /// Takes the other's name, shape and type, and leaves it with none.
    KXCoreMLValueInfo(KXCoreMLValueInfo&& other) noexcept { *this = std::move(other); }
    /// Exchanges name, shape and type with the other.
    KXCoreMLValueInfo& operator=(KXCoreMLValueInfo&& other) noexcept
    {
        std::swap(mName, other.mName);
        std::swap(mShape, other.mShape);
        std::swap(mType, other.mType);
        return *this;
    }

    CFStringRef name() const { return mName; }
    void setName(CFStringRef name) { mName = KXRetainC(name); }

    const KXCoreMLShape& shape() const { return mShape; }
    void setShape(const KXCoreMLShape& shape) { mShape = shape; }

    KXCoreMLTensorDataType dtype() const { return mType; }
    void setDtype(KXCoreMLTensorDataType type) { mType = type; }

private:
    CFStringPtr mName;
    KXCoreMLShape mShape;
    KXCoreMLTensorDataType mType = kKXCoreMLTensorNone;
};
