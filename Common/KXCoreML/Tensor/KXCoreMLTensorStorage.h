#pragma once

#include "Common/KXCoreML/Tensor/KXCoreMLShape.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensorDataType.h"
#include "Platform/Core/CBaseCore.h"

#include <cstdlib>
#include <memory>
#include <optional>

/// The bytes that a dense tensor takes; nothing when a dimension is negative or the size is beyond any memory.
std::optional<size_t> KXCoreMLTensorByteCount(const KXCoreMLShape& shape, KXCoreMLTensorDataType type);

/// The elements that tensors share. They are not guarded: callers keep writers apart.
class KXCoreMLTensorStorage : public CBaseCore {
public:
    virtual KXCoreMLShape shape() const = 0;
    virtual KXCoreMLTensorDataType dtype() const = 0;
    virtual KXCoreMLStrides strides() const = 0;

    /// The first element whose leading coordinates are `index`; null when there is no such element.
    virtual void* data(const KXCoreMLShape& index) = 0;
    virtual const void* data(const KXCoreMLShape& index) const = 0;
};

/// A storage over a dense, row-major buffer. Subclasses say whose buffer it is.
class KXCoreMLTensorStorageDense : public KXCoreMLTensorStorage {
public:
    KXCoreMLShape shape() const override { return mShape; }
    KXCoreMLTensorDataType dtype() const override { return mType; }
    KXCoreMLStrides strides() const override { return mStrides; }
    void* data(const KXCoreMLShape& index) override { return address(index); }
    const void* data(const KXCoreMLShape& index) const override { return address(index); }

    /// The start of the buffer.
    void* data() const { return mBuffer; }

protected:
    KXCoreMLTensorStorageDense(const KXCoreMLShape& shape, KXCoreMLTensorDataType type, void* buffer);

private:
    void* address(const KXCoreMLShape& index) const;

    const KXCoreMLShape mShape;
    const KXCoreMLStrides mStrides;
    const KXCoreMLTensorDataType mType;
    void* const mBuffer;
};

/// Owns its buffer, which starts uninitialised. When the memory can't be had, `data` is null.
class KXCoreMLTensorStorageMalloc final : public KXCoreMLTensorStorageDense {
public:
    KXCoreMLTensorStorageMalloc(const KXCoreMLShape& shape, KXCoreMLTensorDataType type);

private:
    const std::unique_ptr<void, decltype(&std::free)> mOwner {data(), std::free};
};

/// Describes a buffer that its creator keeps alive. When the buffer is too short for the shape, `data` is null.
class KXCoreMLTensorStorageView final : public KXCoreMLTensorStorageDense {
public:
    KXCoreMLTensorStorageView(const KXCoreMLShape& shape, KXCoreMLTensorDataType type, void* buffer, uint64_t length);
};
