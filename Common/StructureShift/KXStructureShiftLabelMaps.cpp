/*
 * Enlarges label maps, marks the band around label seams, and composes montages by copying to each
 * hole pixel the pixel that its label's shift points to. The public functions choose sample types
 * from the images' plane bytes and run a template on locked pixels. The full-size montage and the
 * label check share one walk over the hole, so the check applies the montage's rules without
 * writing. Both montages take their sources from the output, which must therefore hold the image's
 * pixels before the call.
 */
#include "Common/StructureShift/KXStructureShiftLabelMaps.h"

#include "Common/StructureShift/KXStructureShiftSamples.h"
#include "Platform/Core/KXImageAccess.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

/// The locked pixels of one image, addressed from the top-left corner of its bounds.
template <class Sample>
struct Plane {
    // Null when the lock failed; callers test it before they address a pixel.
    uint8_t* base = nullptr;
    int32_t rowBytes = 0;
    int planes = 1;

    // Rows are stepped in bytes before the cast and columns in samples after it. Planes are
    // interleaved: with 3 planes, pixel x = 2 starts at sample 6.
    Sample* at(int x, int y) const
    {
        return reinterpret_cast<Sample*>(base + ptrdiff_t(y) * rowBytes) + ptrdiff_t(x) * planes;
    }
    // Reads the first plane only, which decides alone for masks and label maps that have more.
    Sample first(int x, int y) const { return *at(x, y); }
};

// The const is cast away so that read-only and writable locks share one type; nothing may be
// written through a plane obtained here. The access object has to outlive the plane.
template <class Sample>
Plane<Sample> lockRead(KXImageAccess& access, __KXImage* image, _KXRect rect)
{
    Plane<Sample> plane;
    plane.base = const_cast<uint8_t*>(access.ReadRect<uint8_t>(rect, plane.rowBytes));
    plane.planes = KXImageGetNumPlanes(image);
    return plane;
}

// Locked for reading as well as writing because the montages fetch their sources from the plane
// they write.
template <class Sample>
Plane<Sample> lockReadWrite(KXImageAccess& access, __KXImage* image, _KXRect rect)
{
    Plane<Sample> plane;
    plane.base = access.ReadWriteRect<uint8_t>(rect, plane.rowBytes);
    plane.planes = KXImageGetNumPlanes(image);
    return plane;
}

// Picks one source label for each destination pixel and never blends, since a value between two
// labels would name an unrelated entry. An error ends the loop at once, so the destination may
// then be partly written.
template <class In, class Out>
int upsample(__KXImage* source, const std::vector<int32_t>& remap, __KXImage* destination)
{
    const _KXRect from = KXImageGetBounds(source), to = KXImageGetBounds(destination);
    KXImageAccess sourceAccess(source), destinationAccess(destination);
    const Plane<In> in = lockRead<In>(sourceAccess, source, from);
    const Plane<Out> out = lockReadWrite<Out>(destinationAccess, destination, to);
    if (!in.base || !out.base)
        return kKXErrGeneric;
    const int sw = from.width, sh = from.height, dw = to.width, dh = to.height;
    // Maps each destination column to a source column by rounding down: 3 columns stretched to 6
    // give 0, 0, 1, 1, 2, 2. The product is taken in 64 bits because i * sw can exceed an int.
    std::vector<int32_t> columns(size_t(std::max(dw, 0)));
    for (int i = 0; i < dw; ++i)
        columns[size_t(i)] = int32_t(std::min<int64_t>(int64_t(i) * sw / dw, sw - 1));
    for (int j = 0; j < dh; ++j) {
        const int row = int(std::min<int64_t>(int64_t(j) * sh / dh, sh - 1));
        for (int i = 0; i < dw; ++i) {
            const In v = in.first(columns[size_t(i)], row);
            // No label stays no label and has no entry in remap.
            if (v == 0) {
                *out.at(i, j) = 0;
                continue;
            }
            // Value v stands for entry v - 1 on both sides: v = 3 with remap[2] = 7 is stored as
            // 8. In an 8-bit destination, entry 254 still fits as 255 and entry 255 is refused.
            const size_t k = size_t(v) - 1;
            // A label that the destination's samples can't hold is refused: stored, it would wrap round to another.
            if (k >= remap.size() || remap[k] < 0 || int64_t(remap[k]) + 1 > std::numeric_limits<Out>::max())
                return kKXErrBadParam;
            *out.at(i, j) = Out(remap[k] + 1);
        }
    }
    return kKXNoError;
}

// A breadth-first walk from the seam pixels through the hole, in steps to the four direct
// neighbours. The band gets 1 for each hole pixel at most radius steps from a seam; steps go
// around known pixels, not across them. A radius of 0 or less marks the seam pixels alone.
template <class MaskSample, class LabelSample>
int markBand(__KXImage* mask, __KXImage* labels, int32_t radius, std::vector<uint8_t>& band)
{
    const _KXRect bounds = KXImageGetBounds(mask);
    const int w = bounds.width, h = bounds.height;
    const size_t count = size_t(std::max(w, 0)) * size_t(std::max(h, 0));
    // Sized and zeroed before the locks are taken, so a failed lock still leaves a band of the
    // right size without marks.
    band.assign(count, 0);
    std::vector<uint8_t> distance(count, 255);
    // A distance of 255 means not reached yet, so real distances must stop at 254; a larger radius
    // acts as 254.
    const int32_t r = std::min<int32_t>(radius, 254);
    KXImageAccess maskAccess(mask), labelAccess(labels);
    const Plane<MaskSample> m = lockRead<MaskSample>(maskAccess, mask, bounds);
    const Plane<LabelSample> l = lockRead<LabelSample>(labelAccess, labels, bounds);
    if (!m.base || !l.base)
        return kKXErrGeneric;
    auto hole = [&](int x, int y) { return m.first(x, y) != 0; };
    std::vector<int32_t> queue;
    queue.reserve(count / 4 + 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!hole(x, y))
                continue;
            const LabelSample v = l.first(x, y);
            // A hole pixel is a seam if it has no label, lies on the image's border, or touches a
            // known pixel or another label. In a row labelled 1 1 2 2, both middle pixels are
            // seams.
            bool seed = v == 0;
            const int nx[4] = {x - 1, x + 1, x, x};
            const int ny[4] = {y, y, y - 1, y + 1};
            // The range tests come first and short-circuit, which keeps the mask and label reads
            // inside the image.
            for (int d = 0; d < 4 && !seed; ++d)
                seed = nx[d] < 0 || nx[d] >= w || ny[d] < 0 || ny[d] >= h || !hole(nx[d], ny[d])
                    || l.first(nx[d], ny[d]) != v;
            if (seed) {
                const int32_t n = y * w + x;
                distance[size_t(n)] = 0;
                queue.push_back(n);
            }
        }
    }
    // The queue grows while it is walked, so it is indexed: a reallocation would invalidate
    // iterators. All seams enter at distance 0 before the walk, so pixels leave in order of
    // distance and the first visit is the shortest path.
    for (size_t head = 0; head < queue.size(); ++head) {
        const int32_t n = queue[head];
        // Marked before the distance test, so pixels exactly r steps away belong to the band but
        // are not extended.
        band[size_t(n)] = 1;
        if (distance[size_t(n)] >= r)
            continue;
        const int x = n % w, y = n / w;
        auto visit = [&](int qx, int qy) {
            const int32_t q = qy * w + qx;
            // The distance is set when the pixel is queued, not when it is taken out, so no pixel
            // enters twice.
            if (distance[size_t(q)] == 255 && hole(qx, qy)) {
                distance[size_t(q)] = uint8_t(distance[size_t(n)] + 1);
                queue.push_back(q);
            }
        };
        // The visit does not test coordinates itself; without these conditions a step left from
        // column 0 would land on the end of the row above.
        if (x > 0)
            visit(x - 1, y);
        if (x + 1 < w)
            visit(x + 1, y);
        if (y > 0)
            visit(x, y - 1);
        if (y + 1 < h)
            visit(x, y + 1);
    }
    return kKXNoError;
}

/// Visits the hole pixels of the locked mask in raster order and hands each one's source to copy; the first hole
/// pixel whose label is not a usable shift ends the walk with 1005.
template <class MaskSample, class LabelSample, class Copy>
int walkSources(const Plane<MaskSample>& m, const Plane<LabelSample>& l, const KXStructureShiftLabelList& shifts,
                _KXSize size, Copy&& copy)
{
    const int64_t w = size.width, h = size.height;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (m.first(x, y) == 0)
                continue;
            const LabelSample v = l.first(x, y);
            // Each hole pixel needs a label: with 3 shifts the values 1 to 3 pass, while 0 and 4
            // are refused.
            if (v == 0 || size_t(v) - 1 >= shifts.size())
                return kKXErrBadParam;
            const KXStructureShiftLabel& shift = shifts[size_t(v) - 1];
            // Summed in 64 bits so that a large shift cannot overflow before the range test.
            const int64_t sx = x + int64_t(shift.dx), sy = y + int64_t(shift.dy);
            if (sx < 0 || sx >= w || sy < 0 || sy >= h)
                return kKXErrBadParam;
            // A zero shift is let through because the pixel then only reads itself. Any other
            // source must be known, which makes the result independent of the order of the walk.
            if ((shift.dx != 0 || shift.dy != 0) && m.first(int(sx), int(sy)) != 0)
                return kKXErrBadParam;
            // Pixels before a refused one have already been handed over by the time the error is
            // returned.
            copy(x, y, int(sx), int(sy));
        }
    }
    return kKXNoError;
}

// Halves go away from zero whatever the rounding mode, so opposite shifts stay opposite: 2.5 gives
// 3 and -2.5 gives -3.
int roundHalfAway(double value)
{
    return int(std::lround(value));
}

} // namespace

int KXStructureShiftUpsampleLabelMap(__KXImage* source, const std::vector<int32_t>& remap, __KXImage* destination)
{
    // The lambda's arguments carry no values of interest; they only let the sample types be
    // deduced.
    return KXStructureShiftWithSamples(
        KXImageGetPlaneBytes(source), KXImageGetPlaneBytes(destination), [&]<class In, class Out>(In, Out) {
            return KXStructureShiftGuarded([&] { return upsample<In, Out>(source, remap, destination); });
        });
}

// The band must not be null and comes back with one byte a pixel, row by row. The mask's bounds
// are used to lock the labels too, so the map has to cover them.
int KXStructureShiftMarkSeamBand(__KXImage* mask, __KXImage* labels, int32_t radius, std::vector<uint8_t>* band)
{
    return KXStructureShiftWithSamples(
        KXImageGetPlaneBytes(mask), KXImageGetPlaneBytes(labels), [&]<class M, class L>(M, L) {
            return KXStructureShiftGuarded([&] { return markBand<M, L>(mask, labels, radius, *band); });
        });
}

// The image gives only its bounds and sample size; its pixels are not read here. On an error the
// output may be partly composed.
int KXStructureShiftComposeMontage(__KXImage* image, __KXImage* mask, const KXStructureShiftLabelList& shifts,
                                   __KXImage* labels, __KXImage* output)
{
    return KXStructureShiftWithSamples(
        KXImageGetPlaneBytes(image), KXImageGetPlaneBytes(mask), KXImageGetPlaneBytes(labels),
        [&]<class S, class M, class L>(S, M, L) {
            return KXStructureShiftGuarded([&] {
                const _KXRect bounds = KXImageGetBounds(image);
                // Declared in the order mask, labels, output, so they are let go in the order output, labels, mask.
                KXImageAccess maskAccess(mask), labelAccess(labels), outputAccess(output);
                const Plane<M> m = lockRead<M>(maskAccess, mask, bounds);
                const Plane<L> l = lockRead<L>(labelAccess, labels, bounds);
                const Plane<S> out = lockReadWrite<S>(outputAccess, output, bounds);
                if (!m.base || !l.base || !out.base)
                    return int(kKXErrGeneric);
                // A non-zero shift only ever reads a known pixel, which the montage never writes, so reading the
                // sources from the output itself is the same as reading them from the image.
                return walkSources<M, L>(m, l, shifts, bounds.size(), [&](int x, int y, int sx, int sy) {
                    const S* from = out.at(sx, sy);
                    S* to = out.at(x, y);
                    // Only the three colour planes are copied, so a fourth plane keeps what the
                    // output held.
                    to[0] = from[0];
                    to[1] = from[1];
                    to[2] = from[2];
                });
            });
        });
}

// Any failure gives false, a failed lock as well as an unusable label, so false does not prove
// that the map is wrong.
bool KXStructureShiftCheckLabelMap(__KXImage* mask, const KXStructureShiftLabelList& shifts, __KXImage* labels)
{
    const int status = KXStructureShiftWithSamples(
        KXImageGetPlaneBytes(mask), KXImageGetPlaneBytes(labels), [&]<class M, class L>(M, L) {
            return KXStructureShiftGuarded([&] {
                const _KXRect bounds = KXImageGetBounds(mask);
                KXImageAccess maskAccess(mask), labelAccess(labels);
                const Plane<M> m = lockRead<M>(maskAccess, mask, bounds);
                const Plane<L> l = lockRead<L>(labelAccess, labels, bounds);
                if (!m.base || !l.base)
                    return int(kKXErrGeneric);
                return walkSources<M, L>(m, l, shifts, bounds.size(), [](int, int, int, int) {});
            });
        });
    return status == kKXNoError;
}

// Composes at image size from a label map of another size, with shifts measured in map pixels. It
// is more lenient than the full-size montage: pixels without a label or a usable source are
// skipped and keep the output's content, and only a label beyond the list is an error.
int KXStructureShiftComposeScaledMontage(__KXImage* image, __KXImage* mask, const std::vector<_KXPoint>& shifts,
                                         __KXImage* labels, __KXImage* output)
{
    return KXStructureShiftWithSamples(
        KXImageGetPlaneBytes(image), KXImageGetPlaneBytes(mask), KXImageGetPlaneBytes(labels),
        [&]<class S, class M, class L>(S, M, L) {
            return KXStructureShiftGuarded([&] {
                const _KXRect bounds = KXImageGetBounds(image);
                const _KXRect mapBounds = KXImageGetBounds(labels);
                const int w = bounds.width, h = bounds.height;
                const int mw = mapBounds.width, mh = mapBounds.height;
                const double scaleX = double(w) / mw, scaleY = double(h) / mh;
                KXImageAccess maskAccess(mask), labelAccess(labels), outputAccess(output);
                const Plane<M> m = lockRead<M>(maskAccess, mask, bounds);
                // The map is locked over its own bounds, while the mask and the output share the
                // image's.
                const Plane<L> l = lockRead<L>(labelAccess, labels, mapBounds);
                const Plane<S> out = lockReadWrite<S>(outputAccess, output, bounds);
                if (!m.base || !l.base || !out.base)
                    return int(kKXErrGeneric);
                // Each image column's label column, worked out once so that the pixel loop divides nothing.
                std::vector<int> column(size_t(std::max(w, 0)));
                for (int x = 0; x < w; ++x)
                    column[size_t(x)] = int(std::min<int64_t>(int64_t(x) * mw / w, mw - 1));
                for (int y = 0; y < h; ++y) {
                    const int row = int(std::min<int64_t>(int64_t(y) * mh / h, mh - 1));
                    for (int x = 0; x < w; ++x) {
                        if (m.first(x, y) == 0)
                            continue;
                        const L v = l.first(column[size_t(x)], row);
                        if (v == 0)
                            continue;
                        if (size_t(v) > shifts.size())
                            return int(kKXErrBadParam);
                        const _KXPoint shift = shifts[size_t(v) - 1];
                        // The shift is scaled on each axis and then rounded to whole pixels: with
                        // an image 250 wide and a map 100 wide, a shift of 3 becomes 7.5 and then
                        // 8.
                        const int dx = roundHalfAway(shift.x * scaleX), dy = roundHalfAway(shift.y * scaleY);
                        const int64_t sx = int64_t(x) + dx, sy = int64_t(y) + dy;
                        if (sx < 0 || sx >= w || sy < 0 || sy >= h)
                            continue;
                        // Scaling and rounding can move a source into the hole even if it was
                        // known at map size. Such a pixel is skipped, since its source might or
                        // might not have been overwritten already.
                        if ((dx != 0 || dy != 0) && m.first(int(sx), int(sy)) != 0)
                            continue;
                        const S* from = out.at(int(sx), int(sy));
                        S* to = out.at(x, y);
                        to[0] = from[0];
                        to[1] = from[1];
                        to[2] = from[2];
                    }
                }
                return int(kKXNoError);
            });
        });
}
