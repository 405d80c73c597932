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
    KXCoreMLFeatureValue(const KXCoreMLFeatureValue&) = default;
    KXCoreMLFeatureValue& operator=(const KXCoreMLFeatureValue&) = default;
    KXCoreMLFeatureValue(KXCoreMLFeatureValue&&) noexcept = default;
    /// Exchanges tensor and name with the other, which gives the former ones back when it is destroyed.
    KXCoreMLFeatureValue& operator=(KXCoreMLFeatureValue&& other) noexcept
    {
        std::swap(mTensor, other.mTensor);
        std::swap(mName, other.mName);
        return *this;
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
