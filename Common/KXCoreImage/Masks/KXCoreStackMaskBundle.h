#pragma once

#include <QString>

/// How a mask combines with the masks before it.
enum class KXCoreStackMaskCompositeOp : uint32_t {};

/// The part of a mask bundle that resource accounting reads. The library has no mask bundles of its own.
class KXCoreStackMaskBundle {
public:
    virtual ~KXCoreStackMaskBundle() = default;

    virtual QString classID() const = 0;
    virtual KXCoreStackMaskCompositeOp compositeOp() const = 0;
};
