#pragma once

#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Foundation/CFString.h"

/// A model's input or output: a tensor with its name, which may be null.
class KXCoreMLFeatureValue {
public:
    explicit KXCoreMLFeatureValue(CFStringRef name = nullptr, KXCoreMLTensor tensor = {})
        : mTensor(std::move(tensor))
        , mName(KXRetainC(name))
    {
    }

    CFStringRef name() const { return mName; }
    void setName(CFStringRef name) { mName = KXRetainC(name); }

    KXCoreMLTensor& tensor() { return mTensor; }
    const KXCoreMLTensor& tensor() const { return mTensor; }
    void setTensor(const KXCoreMLTensor& tensor) { mTensor = tensor; }

private:
    KXCoreMLTensor mTensor;
    CFStringPtr mName;
};
