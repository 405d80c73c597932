#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <algorithm>
#include <cmath>

class KXRawProxyBuilder;

/// The base of every filter of RAW development: the conversions between floats and the two 16-bit encodings that RAW
/// pixels travel in, and table lookups.
///
/// uint16 holds 1.0 as `maximum()` (65535). float16 is fixed point, not the half float: 0 to 32 are stored, 1.0 being
/// `maximum()` / 32 (2048), so that highlights above white survive between stages.
class KXCoreFilterRAW : public KXCoreFilter {
public:
    ~KXCoreFilterRAW() override;

    /// The value that the float16 encoding's full scale stands for.
    static constexpr float kFloat16Range = 32;

    /// Full scale of the conversions; its low 16 bits are also the opaque alpha that they write.
    int maximum() const { return mMaximum; }

    static uint16_t clamp16u(float value) { return value > 65535.0f ? 65535 : !(value >= 0.0f) ? 0 : uint16_t(value); }
    static uint16_t pin16u(int value) { return uint16_t(std::clamp(value, 0, 65535)); }
    static float pin(float value) { return std::clamp(value, 0.0f, 1.0f); }
    /// p[i] × b − p[1] × a: the difference of a site to the green beside it.
    static float diff(const uint16_t* p, int i, float a, float b) { return float(p[i]) * b - float(p[1]) * a; }

    float float16ToFloat(uint16_t value) const { return kFloat16Range / float(mMaximum) * float(value); }
    uint16_t floatToFloat16(float value) const { return encode(float(mMaximum) / kFloat16Range * value + 0.5f); }
    uint16_t floatToUint16(float value) const { return encode(float(mMaximum) * value + 0.5f); }

    /// Write three floats a pixel, rows of `rect.width` pixels one after another, into `rect` of the destination, in
    /// the float16 or the uint16 encoding. `offset` is added to the second and third value, as YCbCr needs.
    int floatToFloat16(const float* source, _KXRect rect, __KXImage* destination, float offset) const;
    int floatToUint16(const float* source, _KXRect rect, __KXImage* destination, float offset) const;
    /// A new image of `rect` holding the float16 samples of the source in the uint16 encoding.
    static int float16ToUint16(const __KXImage* source, _KXRect rect, __KXImage** out);

    /// Linear lookup in a table of 4096 entries indexed by a value from 0 to 65535.
    static float interpolateTable(const float* table, float value);
    /// Linear lookup in a table of n + 1 entries indexed by a value from 0 to 1.
    static float interpolateTable(const float* table, float value, int n);
    /// The three half-size maps of the proxy builder bilinearly at an image position: the proxy, the smoothed map and
    /// the edge strength.
    static void getMapValue(const KXRawProxyBuilder* proxy, float x, float y, int& a, int& b, float& c);

protected:
    KXCoreFilterRAW() = default;

private:
    uint16_t encode(float value) const
    {
        return !(value >= 1.0f) ? 0 : value >= float(mMaximum) ? uint16_t(mMaximum) : uint16_t(value);
    }
    int writeFloats(const float* source, _KXRect rect, __KXImage* destination, float offset, bool fixedPoint) const;

    int mMaximum = 65535;
};
