#pragma once

#include "Common/KXCoreML/Tensor/KXCoreMLTensorStorage.h"

struct OrtValue;

/// Tensor elements that live in a runtime value, so that inputs are filled and outputs read without a copy. Owns the
/// value, which it gives back to the runtime unless the runtime has shut down first.
class KXCoreMLTensorStorageONNX final : public KXCoreMLTensorStorage {
public:
    KXCoreMLTensorStorageONNX(const KXCoreMLShape& shape, KXCoreMLTensorDataType type, OrtValue* value, void* data);
    ~KXCoreMLTensorStorageONNX() override;

    KXCoreMLShape shape() const override { return mShape; }
    KXCoreMLTensorDataType dtype() const override { return mType; }
    KXCoreMLStrides strides() const override { return mStrides; }
    void* data(const KXCoreMLShape& index) override { return address(index); }
    const void* data(const KXCoreMLShape& index) const override { return address(index); }

    OrtValue* value() const { return mValue; }

private:
    void* address(const KXCoreMLShape& index) const;

    const KXCoreMLTensorDataType mType;
    const KXCoreMLShape mShape;
    const KXCoreMLStrides mStrides;
    OrtValue* const mValue;
    void* const mData;
};
