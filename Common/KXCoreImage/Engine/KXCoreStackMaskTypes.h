#pragma once

#include <QFlags>

#include <cstdint>

/// How a mask combines its own mask with the composite of the masks below it. Also a set of flags, where a set of
/// operations is meant (there is no value 3).
enum KXCoreStackMaskCompositeOp : uint32_t {
    /// The own mask replaces the composite below.
    kKXCoreStackMaskCompositeOpNone = 0,
    kKXCoreStackMaskCompositeOpAdd = 1,
    kKXCoreStackMaskCompositeOpSubtract = 2,
    kKXCoreStackMaskCompositeOpIntersect = 4,
};
using KXCoreStackMaskCompositeOps = QFlags<KXCoreStackMaskCompositeOp>;
Q_DECLARE_OPERATORS_FOR_FLAGS(KXCoreStackMaskCompositeOps)

/// A value stored in every mask for the host; the library only keeps and archives it.
enum KXCoreStackMaskInitialPaintMode : uint32_t {
    kKXCoreStackMaskInitialPaintMode0 = 0,
    kKXCoreStackMaskInitialPaintMode1 = 1,
    kKXCoreStackMaskInitialPaintMode2 = 2,
};

/// What a new mask gets from the caller that asks a mask group for it.
struct KXCoreStackCreateMaskParams {
    /// None lets the group choose.
    KXCoreStackMaskCompositeOp compositeOp = kKXCoreStackMaskCompositeOpNone;
    /// Reverses the group's choice.
    bool reverseDefaultOp = false;
};

/// A kind of mask, as the mask definition registry numbers them.
using KXCoreStackMaskID = uint32_t;
inline constexpr KXCoreStackMaskID kKXCoreStackMaskIDNone = 0;
