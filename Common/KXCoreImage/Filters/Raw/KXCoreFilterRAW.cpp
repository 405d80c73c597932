/*
 * Converts RAW pixels between float triples and the two 16-bit encodings, and interpolates in
 * tables and in the proxy builder's half-size maps. Both float conversions run through one writer
 * that differs only in scale, rounding and upper limit. The conversion between the encodings and
 * the lookups are static and depend on their arguments alone, while the writer also reads the full
 * scale held by the object.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAW.h"

#include "Platform/Core/KXImage.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"

KXCoreFilterRAW::~KXCoreFilterRAW() = default;

int KXCoreFilterRAW::writeFloats(const float* source, _KXRect rect, __KXImage* destination, float offset,
                                 bool fixedPoint) const
{
    KX_REQUIRE(source && destination && destination->depth() == 16, kKXErrBadParam);
    KX_REQUIRE(destination->planes() >= 3, kKXErrBadFormat);
    // The source holds the whole rectangle's rows; only the part over the destination is written.
    const _KXRect area = KXRectIntersect(rect, destination->bounds());
    const int planes = destination->planes();
    const bool alpha = destination->hasAlpha();
    const auto opaque = uint16_t(mMaximum & 0xffff);
    // In fixed point 1.0 becomes 65535 / 32 = 2047.97, which the added 0.5 brings to 2048. In
    // uint16 it becomes 65535.
    const float scale = fixedPoint ? float(mMaximum) / kFloat16Range : float(mMaximum);
    // Only fixed point rounds to nearest. The uint16 encoding drops the fraction, so 0.5 gives
    // 32767.5 and is stored as 32767.
    const float rounding = fixedPoint ? 0.5f : 0.0f;
    const float limit = fixedPoint ? float(mMaximum) : 65535.0f;
    const auto encode = [&](float value) {
        const float scaled = value * scale + rounding;
        // The negated comparison also sends NaN to 0. Both ends are tested before the cast because
        // converting a float outside the range of uint16_t is undefined.
        return !(scaled >= 1.0f) ? uint16_t(0) : scaled >= limit ? uint16_t(limit) : uint16_t(scaled);
    };
    // Rows are counted from the full rectangle, not from the clipped area. With rect.x = 10, a
    // width of 100 and area.x = 12, the second row starts (100 + 2) * 3 = 306 floats in.
    const auto rowOf = [&](int y) { return source + (size_t(y - rect.y) * rect.width + size_t(area.x - rect.x)) * 3; };
    // A row of `step` samples a pixel, with the fourth opaque where `opaque4`: one loop of each layout, which the
    // compiler makes vector code of.
    const auto writeRows = [&]<int step, bool opaque4>() {
        for (int y = area.y; y < area.bottom(); ++y) {
            const float* __restrict in = rowOf(y);
            uint16_t* __restrict out = destination->pixel<uint16_t>(area.x, y);
            for (int x = 0; x < area.width; ++x) {
                out[step * x] = encode(in[3 * x]);
                out[step * x + 1] = encode(in[3 * x + 1] + offset);
                out[step * x + 2] = encode(in[3 * x + 2] + offset);
                if constexpr (opaque4)
                    out[step * x + 3] = opaque;
            }
        }
    };
    // Four planes without alpha leave the fourth sample as it was.
    if (planes == 3 && !alpha)
        writeRows.template operator()<3, false>();
    else if (planes == 4 && alpha)
        writeRows.template operator()<4, true>();
    else if (planes == 4)
        writeRows.template operator()<4, false>();
    else
        for (int y = area.y; y < area.bottom(); ++y) {
            const float* in = rowOf(y);
            uint16_t* out = destination->pixel<uint16_t>(area.x, y);
            for (int x = 0; x < area.width; ++x, in += 3, out += planes) {
                out[0] = encode(in[0]);
                out[1] = encode(in[1] + offset);
                out[2] = encode(in[2] + offset);
                if (alpha)
                    out[3] = opaque;
            }
        }
    return kKXNoError;
}

int KXCoreFilterRAW::floatToFloat16(const float* source, _KXRect rect, __KXImage* destination, float offset) const
{
    return writeFloats(source, rect, destination, offset, true);
}

int KXCoreFilterRAW::floatToUint16(const float* source, _KXRect rect, __KXImage* destination, float offset) const
{
    return writeFloats(source, rect, destination, offset, false);
}

int KXCoreFilterRAW::float16ToUint16(const __KXImage* source, _KXRect rect, __KXImage** out)
{
    // The new image takes the source's parameters with only the bounds replaced. `*out` is set on
    // success alone; an early return leaves it untouched.
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(source, &params));
    // The samples are read as 16 bits from within the source: another depth, or a rectangle that reaches past the
    // source, would be read past its pixels.
    KX_REQUIRE(source->depth() == 16 && KXRectEqual(KXRectIntersect(rect, source->bounds()), rect), kKXErrBadParam);
    params.bounds = rect;
    KXSharedPtrC<__KXImage> image;
    KX_TRY(KXImageCreateWithParams3(params, image.out()));
    const int planes = source->planes();
    const int colors = source->colorPlanes();
    for (int y = rect.y; y < rect.bottom(); ++y) {
        const uint16_t* in = source->pixel<uint16_t>(rect.x, y);
        uint16_t* pixels = image->pixel<uint16_t>(rect.x, y);
        // The whole row is copied first so that alpha arrives unscaled; the loop below then
        // overwrites the colours.
        if (source->hasAlpha())
            std::copy_n(in, size_t(rect.width) * planes, pixels);
        for (int x = 0; x < rect.width; ++x, in += planes, pixels += planes) {
            // 1000 becomes 32000. White, 2048, would become 65536 and is held at 65535, so
            // highlights above white are lost here.
            for (int c = 0; c < colors; ++c)
                pixels[c] = uint16_t(std::min(int(float(in[c]) * 32 + 0.5f), 65535));
        }
    }
    *out = image.detach();
    return kKXNoError;
}

float KXCoreFilterRAW::interpolateTable(const float* table, float value)
{
    // 4095 is the last index, not the number of entries: 32767.5 maps to 2047.5, halfway between
    // entries 2047 and 2048.
    return interpolateTable(table, value * (1.0f / 65535), 4095);
}

float KXCoreFilterRAW::interpolateTable(const float* table, float value, int n)
{
    const float t = std::clamp(value, 0.0f, 1.0f); // NaN stays, so it is caught below.
    const float x = (t == t ? t : 0.0f) * float(n);
    const int i = int(x);
    // At a value of 1 the index is already n, and the minimum keeps the second read inside the
    // table.
    return table[i] + (table[std::min(i + 1, n)] - table[i]) * (x - float(i));
}

void KXCoreFilterRAW::getMapValue(const KXRawProxyBuilder* proxy, float x, float y, int& a, int& b, float& c)
{
    // The results are cleared first, so a caller gets zeros when there are no smoothed maps.
    a = b = 0;
    c = 0;
    const KXRawMaps::Smoothed* smoothed = proxy ? proxy->smoothedMaps() : nullptr;
    const int width = proxy ? proxy->mapWidth() : 0;
    const int height = proxy ? proxy->mapHeight() : 0;
    // Each sample reads a 2 × 2 block, and stepping back from the edge in a map one cell wide
    // would give index -1.
    if (!smoothed || width < 2 || height < 2)
        return;
    // Halves an image position into a map cell and a fraction: position 7 gives cell 3 and
    // fraction 0.5. The last cell is stepped back by one so that the neighbour read beside it
    // stays in the map.
    const auto place = [](float position, int size, double& fraction) {
        const double half = double(position) * 0.5;
        int index = std::max(int(half), 0);
        fraction = half - int(half);
        if (index + 1 >= size)
            index = size - 2;
        return index;
    };
    double fx = 0;
    double fy = 0;
    const int ix = place(x, width, fx);
    const int iy = place(y, height, fy);
    const auto sample = [&](const auto& map) {
        const auto* upper = map.data() + size_t(iy) * width + ix;
        const auto* lower = upper + width;
        return (upper[1] * fx + upper[0] * (1 - fx)) * (1 - fy) + (lower[1] * fx + lower[0] * (1 - fx)) * fy;
    };
    a = int(sample(proxy->maps()->proxy()));
    b = int(sample(smoothed->map));
    c = float(sample(smoothed->edges));
}
