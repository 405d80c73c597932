/*
 * Shrinks a mask without losing thin marks, by pooling maxima into a float buffer from 0 to 1 and
 * then writing that buffer out at the destination's depth.
 */
#include "Platform/Effects/KXEffectsMaxPoolResize.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImageAccess.h"

#include <algorithm>
#include <vector>

int KXEffectsMaxPoolResize(const __KXImage* source, __KXImage* destination)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    KX_REQUIRE((source->depth() == 8 || source->depth() == 16)
                   && (destination->depth() == 8 || destination->depth() == 16),
               kKXErrBadFormat);
    const int w = source->width(), h = source->height(), sw = destination->width(), sh = destination->height();
    KX_REQUIRE(w >= 1 && h >= 1 && sw >= 1 && sh >= 1, kKXErrBadParam);
    // Starts at 0, so destination pixels that no source pixel maps to, as when enlarging, stay 0.
    std::vector<float> pooled(size_t(sw) * size_t(sh), 0.0f);
    std::vector<int> columns(static_cast<size_t>(w));
    // From 10 columns to 4, x = 0 to 9 maps to 0, 0, 0, 1, 1, 2, 2, 2, 3, 3. The product is 64-bit
    // so that large sizes don't overflow.
    for (int x = 0; x < w; ++x)
        columns[size_t(x)] = int(std::min<int64_t>(int64_t(x) * sw / w, sw - 1));
    KXVisitSampleType(source->depth(), [&]<class In>(In) {
        for (int y = 0; y < h; ++y) {
            const int row = int(std::min<int64_t>(int64_t(y) * sh / h, sh - 1));
            const In* in = source->row<In>(source->bounds().y + y);
            float* out = pooled.data() + size_t(row) * size_t(sw);
            for (int x = 0; x < w; ++x, in += source->planes())
                out[columns[size_t(x)]] = std::max(out[columns[size_t(x)]], float(*in) / kKXSampleMax<In>);
        }
    });
    // A 16-bit sample of 100 is about 0.39 of an 8-bit step, yet it is written as at least 1.
    KXVisitSampleType(destination->depth(), [&]<class Out>(Out) {
        for (int y = 0; y < sh; ++y) {
            Out* out = destination->row<Out>(destination->bounds().y + y);
            for (int x = 0; x < sw; ++x)
                for (int p = 0; p < destination->planes(); ++p) {
                    // A value too small for the destination's depth still marks the pixel.
                    const float value = pooled[size_t(y) * size_t(sw) + size_t(x)];
                    *out++ = value > 0 ? std::max<Out>(1, KXSampleFromFloat<Out>(value)) : Out(0);
                }
        }
    });
    return kKXNoError;
}
