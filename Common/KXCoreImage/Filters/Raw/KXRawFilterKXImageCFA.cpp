/*
 * Copies the first sample of each pixel into a one-channel buffer by way of the base's
 * forEachPixel.
 */
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageCFA.h"

#include <cstring>

void* KXRawFilterKXImageCFA::rect(int x, int y, int width, int height)
{
    Buffer<uint16_t> sites = makeBuffer<uint16_t>({x, y, width, height}, 1);
    // A row that can't be converted gets no visits and stays 0.
    std::memset(sites.get(), 0, size_t(width) * height * sizeof(uint16_t));
    for (int row = 0; mImage && row < height && !cancelled(); ++row) {
        uint16_t* out = &sites[size_t(row) * width];
        forEachPixel(x, y, width, row, [&](int i, const uint16_t* s) { out[i] = s[0]; });
    }
    return cancelled() ? nullptr : sites.release();
}
