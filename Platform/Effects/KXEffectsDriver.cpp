/*
 * Feeds pixel effects with float RGBA and writes their results back, whatever the images' sample
 * types. An input wrapper reads an image by row, by texel or interpolated, and answers positions
 * outside with a border colour or the nearest edge; a tile holds a rectangle of such rows in
 * memory. The band runner clips the rectangle to the destination, splits it into bands of rows,
 * has the effect fill a row buffer and writes that out. Large integer images can take a lookup
 * table instead.
 */
#include "Platform/Effects/KXEffectsDriver.h"

#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Core/KXPixelRun.h"

namespace {

/// Fewer pixels than this aren't worth a thread of their own.
constexpr int kMinPixelsPerBand = 16 * 1024;
/// Keeps a position, however wild, within what an int holds.
constexpr float kFarthestPosition = 1 << 24;

// Rows of one type are handed to the image functions as rows of the other by reinterpret_cast,
// which needs the same stride.
static_assert(sizeof(KXPixel) == sizeof(_KXVec4F));

// Alpha is read from the last plane, or is 1 where the image has none. With fewer than three
// colour planes the first one is repeated as grey.
template <class Sample>
KXPixel loadPixel(const __KXImage& image, int x, int y)
{
    const Sample* samples = image.pixel<Sample>(x, y);
    const float alpha = image.hasAlpha() ? KXSampleToFloat(samples[image.planes() - 1]) : 1;
    if (image.colorPlanes() < 3)
        return {glm::vec3(KXSampleToFloat(samples[0])), alpha};
    return {KXSampleToFloat(samples[0]), KXSampleToFloat(samples[1]), KXSampleToFloat(samples[2]), alpha};
}

} // namespace

KXEffectsInput::KXEffectsInput(const __KXImage* image, _KXVec4F borderColor)
    : mImage(image)
    , mBorderColor(KXPixelMake(borderColor))
{
}

KXEffectsInput KXEffectsInput::clampedToEdge(const __KXImage* image)
{
    // A null image stays unclamped: it has no edge to repeat, and readRow would otherwise ask for
    // the whole row from it.
    KXEffectsInput input(image);
    input.mClampsToEdge = image != nullptr;
    return input;
}

void KXEffectsInput::readRow(int x, int y, std::span<KXPixel> pixels) const
{
    const _KXRect row {x, y, int(pixels.size()), 1};
    // When clamping, the whole row goes to the image reader, positions outside included. Otherwise
    // only the overlap is read: for an image spanning 0 to 9 and five pixels from x = -2, all five
    // get the border colour, then the last three are overwritten from x = 0.
    const _KXRect inside = mClampsToEdge ? row : KXRectIntersect(row, KXImageGetBounds(mImage));
    if (inside != row)
        std::ranges::fill(pixels, mBorderColor);
    if (!KXRectEmpty(inside))
        KXImageReadRGBARow(mImage, y, inside.x, inside.width, reinterpret_cast<_KXVec4F*>(&pixels[inside.x - x]));
}

KXPixel KXEffectsInput::texel(int x, int y) const
{
    const _KXRect bounds = KXImageGetBounds(mImage);
    if (!KXPointInRect({x, y}, bounds)) {
        if (!mClampsToEdge)
            return mBorderColor;
        x = std::clamp(x, bounds.x, bounds.right() - 1);
        y = std::clamp(y, bounds.y, bounds.bottom() - 1);
    }
    return KXVisitSampleType(mImage->depth(), [&]<class Sample>(Sample) { return loadPixel<Sample>(*mImage, x, y); });
}

KXPixel KXEffectsInput::sample(glm::vec2 position) const
{
    // In this order of arguments, what is not a number is limited too.
    const auto limit = [](float value) { return std::max(-kFarthestPosition, std::min(kFarthestPosition, value)); };
    const glm::vec2 centered(limit(position.x - 0.5f), limit(position.y - 0.5f));
    // Rounding down, not towards zero, keeps the weight within 0 ... 1 left of the first centre:
    // -0.25 gives corner -1 and weight 0.75.
    const glm::vec2 corner = glm::floor(centered);
    const glm::vec2 weight = centered - corner;
    const int x = int(corner.x);
    const int y = int(corner.y);
    return glm::mix(glm::mix(texel(x, y), texel(x + 1, y), weight.x),
                    glm::mix(texel(x, y + 1), texel(x + 1, y + 1), weight.x), weight.y);
}

KXEffectsTile::KXEffectsTile(const KXEffectsInput& input, _KXRect rect)
    : mRect(rect)
    , mPixels(KXRectEmpty(rect) ? 0 : size_t(rect.width) * rect.height)
{
    // An empty rectangle has no pixels, so the loop never runs and its width of 0 is never divided
    // by.
    for (size_t first = 0; first < mPixels.size(); first += rect.width)
        input.readRow(rect.x, rect.y + int(first / rect.width), std::span(mPixels).subspan(first, rect.width));
}

// `makeFunction` is called once for each band with that band's rectangle, so an effect can prepare
// data, such as a tile, for just those rows. Bands may run at the same time, so whatever they
// share must allow that.
int KXEffectsRunBands(__KXImage* destination, _KXRect rect, __KXProgress* progress,
                      const std::function<KXEffectsRowFunction(_KXRect)>& makeFunction)
{
    KX_REQUIRE(destination, kKXErrBadParam);
    rect = KXRectIntersect(rect, destination->bounds());
    if (KXRectEmpty(rect))
        return kKXNoError;

    const auto runBand = [&](int top, int bottom) {
        const KXEffectsRowFunction function = makeFunction({rect.x, top, rect.width, bottom - top});
        // The buffer is reused from row to row, so the function has to set every pixel or the
        // previous row shows through.
        std::vector<KXPixel> row(rect.width);
        for (int y = top; y < bottom; ++y) {
            function(row, rect.x, y);
            KXImageWriteRGBARow(destination, y, rect.x, rect.width, reinterpret_cast<const _KXVec4F*>(row.data()));
        }
    };
    // The minimum band height follows from the width: 512 pixels across gives 32 rows, while 4000
    // would give 4 and is raised to 16. The early return for an empty rectangle keeps the divisor
    // above 0.
    return KXParallelRows(rect.y, rect.bottom(), progress, runBand, std::max(16, kMinPixelsPerBand / rect.width));
}

int KXEffectsRunRows(__KXImage* destination, _KXRect rect, __KXProgress* progress, const KXEffectsRowFunction& function)
{
    // The reference spares a copy for each band; all bands then call the one function, which must
    // cope with concurrent calls.
    return KXEffectsRunBands(destination, rect, progress, [&](_KXRect) { return std::cref(function); });
}

// Maps the colour channels by evaluating `function` once per possible sample value. It returns
// kKXErrUnsupported before writing anything when the images don't suit this, so a caller can still
// take the pixel path. The function is called from several parts of the table at once and must
// depend on its argument alone.
int KXEffectsMapChannelsByTable(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                const std::function<float(float)>& function)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const int planes = source->planes();
    const int depth = source->depth();
    const _KXRect area = KXRectIntersect(*rect, destination->bounds());
    const bool alpha = planes == 4;
    // Samples are copied plane by plane without conversion or edge handling, so both images need
    // the same layout and the source has to cover the whole area.
    const bool fits = (depth == 8 || depth == 16) && destination->depth() == depth && destination->planes() == planes
                   && (planes == 1 || planes == 3 || planes == 4) && source->hasAlpha() == alpha
                   && destination->hasAlpha() == alpha && !KXRectEmpty(area)
                   && KXRectIntersect(area, source->bounds()) == area;
    const size_t values = depth == 8 ? 256 : 65536;
    const int colors = std::min(planes, 3);
    // A table pays where the pixels have several times as many samples as it has entries.
    constexpr size_t kSamplesPerEntry = 4;
    // For three colour channels this asks for at least 342 pixels at 8 bits and 87382 at 16 bits.
    if (!fits || size_t(area.width) * size_t(area.height) * size_t(colors) < kSamplesPerEntry * values)
        return kKXErrUnsupported;
    return KXVisitSampleType(depth, [&]<class Sample>(Sample) -> int {
        // A floating-point sample can't index the table, so the table code must not be compiled
        // for it.
        if constexpr (std::is_floating_point_v<Sample>) {
            return kKXErrUnsupported;
        } else {
            // Each entry is what the pixel path makes of the value: read as a float, mapped, written back.
            std::vector<Sample> table(values);
            constexpr int kParts = 16;
            KX_TRY(KXParallelFor(kParts, nullptr, [&](int part) {
                // Each part ends where the next begins, so the parts fill the table without gaps
                // or shared entries; at 8 bits each takes 16 values.
                for (size_t v = values * size_t(part) / kParts; v < values * size_t(part + 1) / kParts; ++v)
                    table[v] = KXSampleFromFloat<Sample>(function(KXSampleToFloat(Sample(v))));
                return kKXNoError;
            }));
            return KXPixelRunBands(area, nullptr, [&](int top, int bottom) {
                for (int y = top; y < bottom; ++y) {
                    const Sample* in = source->pixel<Sample>(area.x, y);
                    Sample* out = destination->pixel<Sample>(area.x, y);
                    for (int x = 0; x < area.width; ++x, in += planes, out += planes) {
                        for (int c = 0; c < colors; ++c)
                            out[c] = table[in[c]];
                        // Alpha skips the table but makes the same trip through float as the
                        // colours.
                        if (alpha)
                            out[3] = KXSampleFromFloat<Sample>(KXSampleToFloat(in[3]));
                    }
                }
            });
        }
    });
}
