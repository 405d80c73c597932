/*
 * Provides the buffer handling, plane conversion and edge repetition that the pipeline's stages
 * share. A stage typically pulls its source's interleaved pixels apart into planes, works on
 * those, and joins them into a new buffer that `rect` returns.
 */
#include "Platform/Rawlix/KXRawFilter.h"

#include "Platform/Rawlix/KXRawMath.h"

namespace {

// `__restrict` promises that the three planes don't overlap anything else used here; the loop may
// be vectorised on that promise.
KX_RAW_ROW_LOOP void splitIntoPlanes(const float* pixels, size_t count, float* __restrict first,
                                     float* __restrict second, float* __restrict third)
{
    for (size_t index = 0; index < count; ++index) {
        first[index] = pixels[3 * index];
        second[index] = pixels[3 * index + 1];
        third[index] = pixels[3 * index + 2];
    }
}

KX_RAW_ROW_LOOP void joinPlaneRows(const float* first, const float* second, const float* third, int count,
                                   float* __restrict pixels)
{
    for (int x = 0; x < count; ++x)
        KXRawMath::store(pixels, x, {first[x], second[x], third[x]});
}

} // namespace

void* KXRawFilter::allocate(int width, int height, int channels, int bytesPerChannel)
{
    // An empty side counts as 1, so that `malloc` isn't asked for zero bytes, for which it may
    // return null without having failed.
    const size_t bytes = size_t(std::max(width, 1)) * size_t(std::max(height, 1)) * channels * bytesPerChannel;
    void* buffer = std::malloc(bytes);
    if (!buffer)
        throw std::bad_alloc();
    return buffer;
}

void KXRawFilter::release(void* buffer)
{
    FreeBuffer()(buffer);
}

int KXRawFilter::scaledDistance(int distance, float scale)
{
    // The nudge settles halves the same way as the kernels, whose scale has been through a division.
    constexpr float kNudge = 1.001f;
    // Distance 5 at scale 0.4999 is 2.4995, which would round to 2; nudged, it is about 2.502 and
    // gives 3.
    return int(std::lround(float(distance) * scale * kNudge));
}

bool KXRawFilter::pullPlanes(_KXRect area, Planes& planes) const
{
    const Buffer<float> pixels = pullSource<float>(area);
    if (!pixels)
        return false;
    for (KXRawPlane& plane : planes)
        plane = KXRawPlane(area);
    splitIntoPlanes(pixels.get(), planes[0].size(), planes[0].data(), planes[1].data(), planes[2].data());
    return true;
}

void* KXRawFilter::interleave(const KXRawPlane& first, const KXRawPlane& second, const KXRawPlane& third, _KXRect area)
{
    // The memory comes from the virtual `allocate`, but the holder frees it with `std::free` if
    // something throws, so an override must also return memory from `malloc`.
    Buffer<float> pixels = makeBuffer<float>(area, 3);
    for (int y = area.y; y < area.bottom(); ++y) {
        joinPlaneRows(first.at(area.x, y), second.at(area.x, y), third.at(area.x, y), area.width,
                      &pixels[size_t(y - area.y) * area.width * 3]);
    }
    return pixels.release();
}

void KXRawFilter::repeatEdges(KXRawPlane& plane) const
{
    const _KXRect area = plane.area();
    const _KXRect inside = KXRectIntersect(area, mBounds);
    // Bounds that were never set are empty, so such a plane is left as it is, as is one wholly
    // outside the picture.
    if (KXRectEmpty(inside) || inside == area)
        return;
    // Columns go first: the rows copied below are then already extended sideways, which fills the
    // corners too.
    for (int y = inside.y; y < inside.bottom(); ++y) {
        std::fill(plane.at(area.x, y), plane.at(inside.x, y), *plane.at(inside.x, y));
        std::fill(plane.at(inside.right(), y), plane.at(area.right(), y), *plane.at(inside.right() - 1, y));
    }
    for (int y = area.y; y < area.bottom(); ++y) {
        // With picture rows 0 to 9, rows -2 and -1 copy row 0, and row 10 copies row 9.
        if (const int nearest = std::clamp(y, inside.y, inside.bottom() - 1); nearest != y)
            std::copy_n(plane.at(area.x, nearest), area.width, plane.at(area.x, y));
    }
}
