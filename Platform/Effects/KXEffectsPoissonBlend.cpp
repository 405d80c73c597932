#include "Platform/Effects/KXEffectsPoissonBlend.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXProgress.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

/// The linear system of the hole: one unknown per hole pixel, with the pixel's neighbours inside the image.
struct HoleSystem {
    int width = 0, height = 0;
    std::vector<int32_t> unknownOf;                 ///< Per pixel: its unknown, or -1 for a known pixel.
    std::vector<int32_t> pixelOf;                   ///< Per unknown: its pixel.
    std::vector<float> diagonal;                    ///< Per unknown: the number of its neighbours inside the image.
    std::vector<std::array<int32_t, 4>> neighbours; ///< Per unknown: neighbouring unknowns, -1 for none.
    /// Per unknown and direction: the weight of the montage's gradient towards that neighbour (0 across a seam).
    std::vector<std::array<float, 4>> weights;
    std::vector<std::array<int32_t, 4>> knownNeighbours; ///< Per unknown: neighbouring known pixels, -1 for none.
    /// Per unknown and direction: where the gradient towards that neighbour is read. A pair of one label reads the
    /// montage (all -1). A pair across a seam reads the target at up to two pairs of source pixels, (a0, b0) and
    /// (a1, b1), one for each side's shift whose sources are both known; with none the gradient is dropped.
    std::vector<std::array<std::array<int32_t, 4>, 4>> sources;
    std::vector<std::array<bool, 4>> crossesSeam; ///< Per unknown and direction: the pair has two different sources.
};

template <class Sample>
float sampleAt(const __KXImage* image, int pixel, int plane)
{
    const int x = pixel % image->width(), y = pixel / image->width();
    return float(image->pixel<Sample>(image->bounds().x + x, image->bounds().y + y)[plane]);
}

int labelAt(const __KXImage* labels, int x, int y)
{
    const _KXPoint o = labels->bounds().origin();
    return labels->depth() == 8 ? *labels->pixel<uint8_t>(o.x + x, o.y + y)
                                : *labels->pixel<uint16_t>(o.x + x, o.y + y);
}

bool holeAt(const __KXImage* mask, int x, int y)
{
    const _KXPoint o = mask->bounds().origin();
    return mask->depth() == 8 ? *mask->pixel<uint8_t>(o.x + x, o.y + y) != 0
                              : *mask->pixel<uint16_t>(o.x + x, o.y + y) != 0;
}

/// The first three samples of a pixel, packed into one number.
template <class Sample>
uint64_t colourAt(const __KXImage* image, int pixel)
{
    const Sample* samples
        = image->pixel<Sample>(image->bounds().x + pixel % image->width(), image->bounds().y + pixel / image->width());
    return uint64_t(samples[0]) | uint64_t(samples[1]) << 16 | uint64_t(samples[2]) << 32;
}

/// Entry v - 1: where the copy of label v was taken (source pixel = pixel + shift), or none where no source holds it.
using Shifts = std::vector<std::optional<_KXPoint>>;

/// Each label's shift, read back from the montage: every pixel of a copy holds its source's colour, so a label's shift
/// is one under which each of its pixels finds its own colour at its source, a known pixel of the target unless the
/// shift is none. A copy's pixels are looked for first where one of them, the rarest of a few spread over the copy,
/// occurs among the known pixels; of the shifts that hold for the whole copy the shortest is taken, and none only where
/// no other holds.
template <class Sample>
Shifts findShifts(const __KXImage* target, const __KXImage* montage, const __KXImage* mask, const __KXImage* labels)
{
    const int w = mask->width(), h = mask->height();
    std::vector<std::vector<int32_t>> members;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (holeAt(mask, x, y)) {
                const int label = labelAt(labels, x, y);
                if (label < 1)
                    continue;
                if (members.size() < size_t(label))
                    members.resize(size_t(label));
                members[size_t(label - 1)].push_back(y * w + x);
            }
    Shifts shifts(members.size());
    constexpr int kAnchors = 8;
    std::vector<std::vector<int32_t>> anchors(members.size());
    const auto holds = [&](int sx, int sy, const std::vector<int32_t>& pixels) {
        for (const int32_t p : pixels) {
            const int x = p % w + sx, y = p / w + sy;
            if (x < 0 || x >= w || y < 0 || y >= h || ((sx != 0 || sy != 0) && holeAt(mask, x, y))
                || colourAt<Sample>(target, y * w + x) != colourAt<Sample>(montage, p))
                return false;
        }
        return true;
    };
    // A copy that matches the hole's own pixels holds under no shift too: where the hole still shows what a copy from
    // elsewhere brings, that copy's seams need that shift's gradients, so none is taken only where no shift finds it.
    std::vector<bool> unshifted(members.size(), false);
    std::unordered_map<uint64_t, int64_t> counts;
    for (size_t label = 0; label < members.size(); ++label) {
        const std::vector<int32_t>& pixels = members[label];
        if (pixels.empty())
            continue;
        unshifted[label] = holds(0, 0, pixels);
        for (int k = 0; k < kAnchors; ++k) {
            const int32_t anchor = pixels[size_t(k) * pixels.size() / kAnchors];
            if (anchors[label].empty() || anchors[label].back() != anchor)
                anchors[label].push_back(anchor);
            counts.emplace(colourAt<Sample>(montage, anchor), 0);
        }
    }
    const auto unshiftedWhereNoneFound = [&] {
        for (size_t label = 0; label < members.size(); ++label)
            if (unshifted[label] && !shifts[label])
                shifts[label] = _KXPoint {0, 0};
        return shifts;
    };
    if (counts.empty())
        return unshiftedWhereNoneFound();
    for (int q = 0; q < w * h; ++q)
        if (!holeAt(mask, q % w, q / w))
            if (const auto found = counts.find(colourAt<Sample>(target, q)); found != counts.end())
                ++found->second;
    std::vector<int32_t> chosen(members.size(), -1);
    std::unordered_map<uint64_t, std::vector<int32_t>> places;
    for (size_t label = 0; label < members.size(); ++label) {
        int64_t fewest = 0;
        for (const int32_t anchor : anchors[label]) {
            const int64_t count = counts[colourAt<Sample>(montage, anchor)];
            if (count > 0 && (chosen[label] < 0 || count < fewest)) {
                chosen[label] = anchor;
                fewest = count;
            }
        }
        if (chosen[label] >= 0)
            places.emplace(colourAt<Sample>(montage, chosen[label]), std::vector<int32_t>());
    }
    for (int q = 0; q < w * h; ++q)
        if (!holeAt(mask, q % w, q / w))
            if (const auto found = places.find(colourAt<Sample>(target, q)); found != places.end())
                found->second.push_back(q);
    for (size_t label = 0; label < members.size(); ++label) {
        const int32_t anchor = chosen[label];
        if (anchor < 0)
            continue;
        const int ax = anchor % w, ay = anchor / w;
        std::vector<std::pair<int64_t, _KXPoint>> candidates;
        for (const int32_t q : places[colourAt<Sample>(montage, anchor)]) {
            const _KXPoint shift {q % w - ax, q / w - ay};
            candidates.emplace_back(int64_t(shift.x) * shift.x + int64_t(shift.y) * shift.y, shift);
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [distance, shift] : candidates) {
            if (holds(shift.x, shift.y, anchors[label]) && holds(shift.x, shift.y, members[label])) {
                shifts[label] = shift;
                break;
            }
        }
    }
    return unshiftedWhereNoneFound();
}

HoleSystem buildSystem(const __KXImage* mask, const __KXImage* labels, int seamWidth, const Shifts& shifts)
{
    HoleSystem s;
    s.width = mask->width();
    s.height = mask->height();
    const int w = s.width, h = s.height;
    const size_t count = size_t(w) * size_t(h);
    s.unknownOf.assign(count, -1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (holeAt(mask, x, y)) {
                s.unknownOf[size_t(y) * size_t(w) + size_t(x)] = int32_t(s.pixelOf.size());
                s.pixelOf.push_back(y * w + x);
            }
    // Seam pixels: hole pixels next to a hole pixel of another label or to the known part. Their distance, through the
    // hole, weakens the gradients near them.
    std::vector<uint8_t> seamDistance(count, 255);
    std::vector<int32_t> queue;
    const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
    for (const int p : s.pixelOf) {
        const int x = p % w, y = p / w, l = labelAt(labels, x, y);
        for (int d = 0; d < 4; ++d) {
            const int nx = x + dx[d], ny = y + dy[d];
            if (nx >= 0 && nx < w && ny >= 0 && ny < h
                && (s.unknownOf[size_t(ny) * size_t(w) + size_t(nx)] < 0 || labelAt(labels, nx, ny) != l)) {
                seamDistance[size_t(p)] = 0;
                queue.push_back(p);
                break;
            }
        }
    }
    for (size_t head = 0; head < queue.size(); ++head) {
        const int p = queue[head];
        if (seamDistance[size_t(p)] >= seamWidth)
            continue;
        const int x = p % w, y = p / w;
        for (int d = 0; d < 4; ++d) {
            const int nx = x + dx[d], ny = y + dy[d];
            const size_t q = size_t(ny) * size_t(w) + size_t(nx);
            if (nx >= 0 && nx < w && ny >= 0 && ny < h && s.unknownOf[q] >= 0 && seamDistance[q] == 255) {
                seamDistance[q] = uint8_t(seamDistance[size_t(p)] + 1);
                queue.push_back(int32_t(q));
            }
        }
    }
    const size_t unknowns = s.pixelOf.size();
    s.diagonal.resize(unknowns);
    s.neighbours.resize(unknowns);
    s.weights.resize(unknowns);
    s.knownNeighbours.resize(unknowns);
    s.sources.resize(unknowns);
    s.crossesSeam.resize(unknowns);
    // The source pixel of (x, y) under label `label`'s shift, or -1 when that is unknown, outside or a hole pixel.
    // Known pixels are their own source.
    auto sourceOf = [&](int x, int y, int label) -> int32_t {
        if (label < 1 || size_t(label) > shifts.size() || !shifts[size_t(label - 1)])
            return -1;
        const int sx = x + shifts[size_t(label - 1)]->x, sy = y + shifts[size_t(label - 1)]->y;
        if (sx < 0 || sx >= w || sy < 0 || sy >= h || s.unknownOf[size_t(sy) * size_t(w) + size_t(sx)] >= 0)
            return -1;
        return sy * w + sx;
    };
    for (size_t i = 0; i < unknowns; ++i) {
        const int p = s.pixelOf[i], x = p % w, y = p / w, l = labelAt(labels, x, y);
        int degree = 0;
        for (int d = 0; d < 4; ++d) {
            const int nx = x + dx[d], ny = y + dy[d];
            s.neighbours[i][size_t(d)] = -1;
            s.knownNeighbours[i][size_t(d)] = -1;
            s.weights[i][size_t(d)] = 0;
            s.sources[i][size_t(d)] = {-1, -1, -1, -1};
            s.crossesSeam[i][size_t(d)] = false;
            if (nx < 0 || nx >= w || ny < 0 || ny >= h)
                continue;
            ++degree;
            const size_t q = size_t(ny) * size_t(w) + size_t(nx);
            const bool known = s.unknownOf[q] < 0;
            if (known || labelAt(labels, nx, ny) != l) {
                // Across a seam the montage's difference holds the jump between two copies; the gradient of either
                // side's source over both pixels holds what the picture does there.
                s.crossesSeam[i][size_t(d)] = true;
                auto& src = s.sources[i][size_t(d)];
                const int32_t a0 = sourceOf(x, y, l), b0 = sourceOf(nx, ny, l);
                if (a0 >= 0 && b0 >= 0) {
                    src[0] = a0;
                    src[1] = b0;
                }
                if (!known) {
                    const int m = labelAt(labels, nx, ny);
                    const int32_t a1 = sourceOf(x, y, m), b1 = sourceOf(nx, ny, m);
                    if (a1 >= 0 && b1 >= 0) {
                        src[2] = a1;
                        src[3] = b1;
                    }
                }
            }
            if (known) {
                s.knownNeighbours[i][size_t(d)] = int32_t(q);
                s.weights[i][size_t(d)] = 1.0f / float(seamWidth + 1);
                continue;
            }
            s.neighbours[i][size_t(d)] = s.unknownOf[q];
            // A pair that crosses a seam is at distance 0; the weight grows by steps back to 1 at the band's edge.
            const int near = labelAt(labels, nx, ny) != l ? 0 : std::min(seamDistance[size_t(p)], seamDistance[q]);
            s.weights[i][size_t(d)] = near >= seamWidth ? 1.0f : float(near + 1) / float(seamWidth + 1);
        }
        s.diagonal[i] = float(degree);
    }
    return s;
}

void multiply(const HoleSystem& s, const std::vector<double>& v, std::vector<double>& out)
{
    for (size_t i = 0; i < v.size(); ++i) {
        double sum = s.diagonal[i] * v[i];
        for (const int32_t j : s.neighbours[i])
            if (j >= 0)
                sum -= v[size_t(j)];
        out[i] = sum;
    }
}

/// Solves one colour plane by conjugate gradients, starting from the montage.
template <class Sample>
int solvePlane(const HoleSystem& s, const __KXImage* target, const __KXImage* montage, int plane, int maxIterations,
               __KXProgress* progress, std::vector<double>& solution)
{
    const size_t n = s.pixelOf.size();
    std::vector<double> b(n), r(n), d(n), q(n);
    solution.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const int p = s.pixelOf[i];
        const float g = sampleAt<Sample>(montage, p, plane);
        double rhs = 0;
        for (int k = 0; k < 4; ++k) {
            const float weight = s.weights[i][size_t(k)];
            const int32_t j = s.neighbours[i][size_t(k)], known = s.knownNeighbours[i][size_t(k)];
            if (j < 0 && known < 0)
                continue;
            double gradient = 0;
            if (s.crossesSeam[i][size_t(k)]) {
                const auto& src = s.sources[i][size_t(k)];
                int found = 0;
                for (int side = 0; side < 2; ++side)
                    if (src[size_t(2 * side)] >= 0) {
                        gradient += sampleAt<Sample>(target, src[size_t(2 * side)], plane)
                                  - sampleAt<Sample>(target, src[size_t(2 * side + 1)], plane);
                        ++found;
                    }
                gradient = found ? gradient / found : 0.0;
            } else {
                gradient = g - sampleAt<Sample>(montage, s.pixelOf[size_t(j)], plane);
            }
            rhs += weight * gradient;
            if (known >= 0)
                rhs += sampleAt<Sample>(target, known, plane);
        }
        b[i] = rhs;
        solution[i] = g;
    }
    multiply(s, solution, q);
    double bNorm = 0, rr = 0;
    for (size_t i = 0; i < n; ++i) {
        r[i] = b[i] - q[i];
        d[i] = r[i];
        rr += r[i] * r[i];
        bNorm += b[i] * b[i];
    }
    const double tolerance = 1e-12 * std::max(bNorm, 1.0);
    for (int iteration = 0; iteration < maxIterations && rr > tolerance; ++iteration) {
        if (iteration % 32 == 0 && progress && KXProgressGetCancel(progress))
            return kKXErrCancelled;
        multiply(s, d, q);
        double dq = 0;
        for (size_t i = 0; i < n; ++i)
            dq += d[i] * q[i];
        if (!(dq > 0))
            break;
        const double step = rr / dq;
        double next = 0;
        for (size_t i = 0; i < n; ++i) {
            solution[i] += step * d[i];
            r[i] -= step * q[i];
            next += r[i] * r[i];
        }
        const double beta = next / rr;
        rr = next;
        for (size_t i = 0; i < n; ++i)
            d[i] = r[i] + beta * d[i];
    }
    return kKXNoError;
}

} // namespace

int KXEffectsPoissonBlend(const __KXImage* target, const __KXImage* montage, const __KXImage* holeMask,
                          const __KXImage* labelMap, int iterationHundreds, int seamWidth, int threads,
                          __KXProgress* progress, __KXImage* output)
{
    KX_REQUIRE(target && montage && holeMask && labelMap && output, kKXErrBadParam);
    const _KXSize size = target->bounds().size();
    KX_REQUIRE(montage->bounds().size() == size && holeMask->bounds().size() == size
                   && labelMap->bounds().size() == size && output->bounds().size() == size,
               kKXErrBadParam);
    KX_REQUIRE(iterationHundreds >= 0 && seamWidth >= 0 && seamWidth <= 8, kKXErrBadParam);
    KX_REQUIRE(target->depth() == montage->depth() && target->depth() == output->depth()
                   && target->planes() == montage->planes() && target->planes() == output->planes()
                   && target->planes() >= 3 && (target->depth() == 8 || target->depth() == 16),
               kKXErrBadFormat);
    KX_REQUIRE((holeMask->depth() == 8 || holeMask->depth() == 16)
                   && (labelMap->depth() == 8 || labelMap->depth() == 16) && labelMap->planes() == 1,
               kKXErrBadFormat);

    if (progress && KXProgressGetCancel(progress))
        return kKXErrCancelled;
    return KXCatchErrors([&]() -> int {
        KX_TRY(KXImageBlit(target, target->bounds(), output, output->bounds()));
        const Shifts shifts = KXVisitSampleType(target->depth(), [&]<class Sample>(Sample) {
            return findShifts<Sample>(target, montage, holeMask, labelMap);
        });
        const HoleSystem system = buildSystem(holeMask, labelMap, seamWidth, shifts);
        const int pixelBytes = output->colBytes();
        for (const int p : system.pixelOf) {
            const int x = p % size.width, y = p / size.width;
            std::memcpy(output->pixel(output->bounds().x + x, output->bounds().y + y),
                        montage->pixel(montage->bounds().x + x, montage->bounds().y + y), size_t(pixelBytes));
        }
        const bool anyKnown = system.pixelOf.size() < size_t(size.width) * size_t(size.height);
        if (iterationHundreds == 0 || system.pixelOf.empty() || !anyKnown)
            return kKXNoError; // nothing to solve, or no edge to meet: the montage stands

        const int maxIterations = iterationHundreds * 100;
        std::vector<double> solutions[3];
        int results[3] = {kKXNoError, kKXNoError, kKXNoError};
        std::atomic<int> nextPlane = 0;
        auto work = [&] {
            for (int plane; (plane = nextPlane++) < 3;) {
                results[plane] = KXVisitSampleType(target->depth(), [&]<class Sample>(Sample) {
                    return solvePlane<Sample>(system, target, montage, plane, maxIterations, progress,
                                              solutions[plane]);
                });
            }
        };
        const int threadCount = std::clamp(threads > 0 ? threads : KXProcessGetNumProcessors(), 1, 3);
        std::vector<std::thread> workers;
        for (int t = 1; t < threadCount; ++t)
            workers.emplace_back(work);
        work();
        for (std::thread& worker : workers)
            worker.join();
        for (const int result : results)
            if (result != kKXNoError)
                return result == kKXErrCancelled ? result : KX_LOGGED(result);

        KXVisitSampleType(target->depth(), [&]<class Sample>(Sample) {
            for (size_t i = 0; i < system.pixelOf.size(); ++i) {
                const int p = system.pixelOf[i];
                Sample* out
                    = output->pixel<Sample>(output->bounds().x + p % size.width, output->bounds().y + p / size.width);
                for (int plane = 0; plane < 3; ++plane)
                    out[plane] = Sample(std::clamp(std::lround(solutions[plane][i]), 0L, long(kKXSampleMax<Sample>)));
            }
            return 0;
        });
        return kKXNoError;
    });
}
