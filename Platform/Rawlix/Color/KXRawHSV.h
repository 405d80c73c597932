/*
 * Converts between RGB and HSV, with hue as an angle that may run past a full turn on the way
 * back.
 */
#pragma once

#include "Platform/Rawlix/KXRawMath.h"

/// A colour by hue, in degrees from red, saturation and value.
struct KXRawHSV {
    float hue = 0;
    float saturation = 0;
    float value = 0;

    static KXRawHSV fromRGB(KXRawMath::Color c)
    {
        const float high = largest(c);
        const float spread = high - smallest(c);
        // A grey has no hue, and black would divide 0 by 0 below.
        if (!(spread > 0))
            return {0, 0, high};
        // The 6 keeps hue from going negative: (1, 0, 0.5) gives -0.5 + 6 = 5.5, or 330 degrees.
        const float sector = high == c.r ? (c.g - c.b) / spread + (c.g < c.b ? 6 : 0)
                           : high == c.g ? (c.b - c.r) / spread + 2
                                         : (c.r - c.g) / spread + 4;
        return {sector * 60, spread / high, high};
    }

    /// The hue may lie outside 0 to 360.
    KXRawMath::Color toRGB() const
    {
        const auto channel = [this](float channelHue) {
            // The shorter way round the circle. A channel is full within 60 degrees of its own hue
            // and lowest from 120 on; at hue 90, red is 90 away and loses half the saturation.
            const float distance = std::abs(std::remainder(hue - channelHue, 360.0f));
            return value * (1 - saturation * KXRawMath::unit(distance / 60 - 1));
        };
        return {channel(0), channel(120), channel(240)};
    }
};
