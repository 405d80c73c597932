#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"

#include <cstdint>

/// A photo's map of segments as ML's features read it: every point carries a 16-bit segment value, the class of what it
/// shows in the low byte and the instance in the high byte (0 is no segment). The editing model's quick mask is one.
/// A map is only read here, from any thread.
class IKXSegmentMap : public CBaseCore {
public:
    /// The points the map covers.
    virtual _KXRect bounds() const = 0;
    /// The segment at the point; false outside the bounds or without data.
    virtual bool valueAtPoint(_KXPoint point, uint16_t& value) const = 0;
};
