#pragma once

#include "Common/KXCoreImage/Masks/KXCoreStackMaskTypes.h"

#include <QString>

/// The part of a mask bundle that resource accounting reads. The library has no mask bundles of its own.
class KXCoreStackMaskBundle {
public:
    virtual ~KXCoreStackMaskBundle() = default;

    virtual QString classID() const = 0;
    virtual KXCoreStackMaskCompositeOp compositeOp() const = 0;
};
