#pragma once

#include "Platform/Core/KXGeometry.h"

#include <QString>

#include <cstdint>

class QDataStream;

/// One sample of a brush along the pointer's path, in image pixels at 100 %. The dab has full strength within
/// `innerRadius` and falls off to nothing at `outerRadius`; `opacity` is on the scale of the stroke's opacity, so an
/// element of the stroke's opacity has full strength. `modifiers` are the input event's keys, as Qt encodes them.
struct StrokeElement {
    _KXPointF center {};
    float innerRadius = 0;
    float outerRadius = 0;
    float opacity = 1;
    int32_t modifiers = 0;

    /// Lays the dab exactly at its centre: nothing is interpolated from the dab before.
    static constexpr int32_t kPlaceExactly = 0x40000000;

    /// (outer − inner) / outer.
    float feather() const { return (outerRadius - innerRadius) / outerRadius; }
    bool operator==(const StrokeElement&) const = default;

    /// The stream form, 44 bytes: the five floats as doubles, then the modifiers. The stream must be a big-endian
    /// QDataStream of double precision. The write gives kKXErrWrite and the read kKXErrRead when the stream fails.
    static constexpr int kStreamSize = 5 * 8 + 4;
    int write(QDataStream& stream) const;
    int read(QDataStream& stream);
};

/// The options of one `addToStroke`.
struct _AddToStrokeParams {
    /// Lays evenly spaced dabs from the stroke's last dab to the new element.
    bool infill = true;
};

/// What a mask stroke does. A stroke's mode parameter also takes 2, which is no mask mode: such a stroke paints its
/// inner and outer colours.
enum KXCorePaintMode : int32_t {
    /// Starts white and moves towards 1 − opacity; combined with the mask by intersection.
    kKXCorePaintModeErase = 0,
    /// Starts black and moves towards the opacity; combined by union.
    kKXCorePaintModePaint = 1,
};

/// The settings of a whole stroke, as the host hands them to `beginStroke`. Every layer copies it field by field.
struct KXCoreFilterBrushMaskParams {
    KXCorePaintMode paintMode = kKXCorePaintModePaint;
    /// The host's own; the library only copies them.
    int32_t reserved[4] = {};
    float size = 0; ///< Image pixels at 100 %.
    float opacity = 1;
    float flow = 1;
    float angle = 0;   ///< Degrees; rotates a custom brush image.
    float spacing = 0; ///< 0 for automatic spacing.
    bool brushIsUser = false;
    QString brushCategory; ///< Empty for the round brush.
    QString brushName;
    bool smart = false; ///< Stops at colour edges.
    float smartThreshold = 0;
    float smartTransition = 0;
    bool connectToLast = false; ///< Starts at the last element of the stroke before.
    /// 0 a brush-mask stroke, 1 a chisel-mask stroke, 2 a blur-mask stroke, 3 a liquify stroke.
    int32_t tool = 0;
    float amount = 1;
    float mipMagnification = 1; ///< Filled in by the stack controller from `mipKey`.
    QString mipKey;
};
