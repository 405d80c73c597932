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
