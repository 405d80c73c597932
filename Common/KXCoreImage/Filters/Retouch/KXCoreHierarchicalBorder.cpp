/*
 * Renders a mask image, walks the outline of its set pixels into an ordered list of points, and
 * answers geometric questions from that list. `initWithImage` has to run first: it stores the
 * origin and size, lets `trace` fill `mBorder` and `mPointSet` together through `insertPoint`,
 * then thins `mBorder` alone. The side test in `isInteriorPoint` and the index arithmetic of the
 * subset methods rely on `mBorder` staying in trace order and closing from its last point to its
 * first. Points are kept in local pixels, and `mOrigin` is added or taken away at the
 * world-coordinate methods.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreHierarchicalBorder.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

namespace {

/// The eight neighbours in the order the trace tries them, with y downward.
constexpr int kDirections[8][2] = {{1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}};

_KXVec2F minus(_KXPointF a, _KXPointF b)
{
    return {a.x - b.x, a.y - b.y};
}

} // namespace

KXCoreHierarchicalBorder::~KXCoreHierarchicalBorder() = default;

// Pairs two coordinates into one number by counting along diagonals: (3, 2) has s = 5 and gives 15
// + 2 = 17, while (2, 3) gives 18. The product is formed in double and narrowed to float at the
// end.
float KXCoreHierarchicalBorder::pointKey(_KXPointF p)
{
    const float s = p.x + p.y;
    return float(0.5 * double(s) * (double(s) + 1) + double(p.y));
}

int KXCoreHierarchicalBorder::initWithImage(KXCoreImage* image, int sampleLevel, int channel)
{
    KX_REQUIRE(image, kKXErrUnexpected);
    mImage = KXRetain(image);
    mOrigin = KXPointFToKXPointFISQ(image->extent().origin());
    KXCorePixelJob job(image, KXCorePixelJob::kRenderModeAuto);
    job.setKXImageDataSourceType(KXImageDataSourceType(1));
    // A cancelled render is passed on without a log entry, while other failures are logged.
    if (const int status = KXCorePixelCreator::sharedInstance()->renderJobSync(&job); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    KXImagePtr pixels = job.pixelsShared();
    KX_REQUIRE(pixels, kKXErrUnexpected);
    // Copies the wanted plane into a one-plane image, because `trace` counts a pixel as set when
    // any of its planes is not 0. A negative `channel` keeps all planes.
    if (channel >= 0 && pixels->planes() > 1) {
        KXImagePtr plane;
        KX_TRY(KXImageCreateWithParams2(pixels->bounds(), pixels->depth(), 1, pixels->params().colorSpace, 0,
                                        pixels->params().dataSourceType, plane.out()));
        std::vector<uint8_t> samples(size_t(pixels->width()) * pixels->height() * pixels->planeBytes());
        KX_TRY(KXImageRead2(pixels.get(), pixels->bounds(), channel, channel, samples.data()));
        KX_TRY(KXImageWrite2(plane.get(), plane->bounds(), 0, 0, samples.data()));
        pixels = std::move(plane);
    }
    mSize = {pixels->width(), pixels->height()};
    // Other depths end here without an error and leave the border empty, with `mSize` already set.
    if (pixels->depth() != 8 && pixels->depth() != 16)
        return kKXNoError;
    KX_TRY(trace(pixels.get()));
    // Level 2 gives a step of 4, so ten traced points keep indices 0, 4 and 8. A negative level
    // truncates to 0, and the `max` below then keeps the loop advancing. `mPointSet` is not
    // thinned.
    const int step = int(std::exp2(sampleLevel));
    std::vector<_KXPointF> kept;
    for (size_t i = 0; i < mBorder.size(); i += size_t(std::max(step, 1)))
        kept.push_back(mBorder[i]);
    mBorder = std::move(kept);
    return kKXNoError;
}

// Follows the outline by neighbour search. With y downward the walk runs counterclockwise on
// screen: a 2 by 2 block at the origin is stored as (0,1), (1,1), (1,0), (0,0), with the start
// pixel last. `isInteriorPoint` depends on this direction.
int KXCoreHierarchicalBorder::trace(const __KXImage* pixels)
{
    const int width = pixels->width();
    const int height = pixels->height();
    const int planes = pixels->planes();
    const bool wide = pixels->depth() == 16;
    const _KXRect bounds = pixels->bounds();
    // Pixels outside the image count as unset, so the walk can follow a region that touches the
    // image edge.
    const auto isSet = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return false;
        const uint8_t* pixel = pixels->pixel<uint8_t>(bounds.x + x, bounds.y + y);
        for (int c = 0; c < planes; ++c) {
            if (wide ? reinterpret_cast<const uint16_t*>(pixel)[c] != 0 : pixel[c] != 0)
                return true;
        }
        return false;
    };
    // The first set pixel in row order has nothing set above it or directly to its left, which
    // fixes the side from which the walk sets out.
    int startX = -1, startY = -1;
    for (int y = 0; y < height && startX < 0; ++y) {
        for (int x = 0; x < width; ++x) {
            if (isSet(x, y)) {
                startX = x;
                startY = y;
                break;
            }
        }
    }
    if (startX < 0)
        return KX_LOGGED(kKXErrBadData);

    // Direction 5 is straight down, as if the walk had just come from above; the first search then
    // begins at (5 + 5) % 8 = 2, up and to the left.
    int x = startX, y = startY, d = 5;
    // The trace ends back at its start, or at once for a lone pixel.
    for (;;) {
        bool moved = false;
        for (int k = 0; k < 8; ++k) {
            // The search begins one place past the way back and tries the way back last. After a
            // move right (7) it starts at 4, down-left, and ends at 3, left, so the walk can turn
            // round at the tip of a line one pixel wide.
            const int dir = (d + 5 + k) % 8;
            const int nx = x + kDirections[dir][0];
            const int ny = y + kDirections[dir][1];
            if (!isSet(nx, ny))
                continue;
            x = nx;
            y = ny;
            d = dir;
            insertPoint({float(x), float(y)});
            moved = true;
            break;
        }
        if (!moved) {
            insertPoint({float(startX), float(startY)});
            break;
        }
        if (x == startX && y == startY)
            break;
    }
    return kKXNoError;
}

// Keeps the first visit of a pixel only; a line one pixel wide is walked out and back but stored
// once.
void KXCoreHierarchicalBorder::insertPoint(_KXPointF p)
{
    if (isPointOnBorder(p))
        return;
    mPointSet.emplace(pointKey(p), p);
    mBorder.push_back(p);
}

bool KXCoreHierarchicalBorder::isPointOnBorder(_KXPointF p) const
{
    return mPointSet.count(pointKey(p)) != 0;
}

// Converts on the first call and returns the same vector afterwards. The vector belongs to this
// object, so the pointer must not outlive it.
const std::vector<_KXPointF>* KXCoreHierarchicalBorder::borderVecInWorld()
{
    if (!mWorldBorder) {
        mWorldBorder = std::make_unique<std::vector<_KXPointF>>();
        for (const _KXPointF p : mBorder)
            mWorldBorder->push_back(localToWorldPointF(p));
    }
    return mWorldBorder.get();
}

_KXPointF KXCoreHierarchicalBorder::borderSize() const
{
    float maxX = 0, maxY = 0;
    for (const _KXPointF p : mBorder) {
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    return {maxX + 1, maxY + 1};
}

_KXPointF KXCoreHierarchicalBorder::localToWorldPointF(_KXPointF p) const
{
    return {p.x + mOrigin.x, p.y + mOrigin.y};
}

_KXPointF KXCoreHierarchicalBorder::worldToLocalPointF(_KXPointF p) const
{
    return {p.x - mOrigin.x, p.y - mOrigin.y};
}

// Throws `std::out_of_range` for an empty border, through `at`.
_KXPointF KXCoreHierarchicalBorder::representativePointWS() const
{
    const _KXPointF first = mBorder.at(0);
    return {first.x + mOrigin.x, first.y + mOrigin.y + 40};
}

CFDataPtr KXCoreHierarchicalBorder::createBorderDataRef() const
{
    if (mBorder.empty())
        return nullptr;
    std::vector<float> values;
    for (const _KXPointF p : mBorder) {
        values.push_back(p.x);
        values.push_back(p.y);
    }
    return CFData::make(values.data(), CFIndex(values.size() * sizeof(float)));
}

void KXCoreHierarchicalBorder::dump() const
{
    dumpBorder(&mBorder);
}

void KXCoreHierarchicalBorder::dumpBorder(const std::vector<_KXPointF>* border)
{
    std::string text = "\n";
    char line[64];
    for (const _KXPointF p : *border) {
        std::snprintf(line, sizeof line, "%f %f\n", p.x, p.y);
        text += line;
    }
    KXLogUTF8("%s", text.c_str());
}

// Counts the halvings that bring the border down to `mLevelBase` points: 256 points give log2(256
// / 16) = 4, and 8 points give -1.
int KXCoreHierarchicalBorder::maxLevel() const
{
    return int(std::log2(float(mBorder.size()) / float(mLevelBase)));
}

// Appends every 2^`level`-th index without clearing `out`; the step is held at 1 or more so that
// the loop ends.
int KXCoreHierarchicalBorder::borderAtLevel(int level, std::vector<int>* out) const
{
    KX_REQUIRE(out, kKXErrUnexpected);
    const int step = std::max(int(std::exp2(level)), 1);
    for (int i = 0; i < int(mBorder.size()); i += step)
        out->push_back(i);
    return kKXNoError;
}

// Decides whether sample `index` is too coarse as seen from `p`: it is when `p` lies close to it,
// or when the gap to either neighbour at this level spans a wide angle.
bool KXCoreHierarchicalBorder::borderPointNeedsRefinement(_KXPointF p, int index, int level) const
{
    const int n = int(mBorder.size());
    // k grows as the level gets finer, and both limits shrink with it. For 256 points, level 4
    // gives k = 0, an angle of 0.75 and a distance of 16; level 2 gives k = 2, 0.48 and 2.56.
    const int k = int(std::log2(float(n) / float(mLevelBase))) - level;
    const float angle = float(0.75 * std::pow(0.8, k));
    const int step = int(std::exp2(level));
    // Wraps round the closed outline. With n = 10, a step of 4 and index 0, the neighbours are 6
    // and 4.
    const _KXVec2F previous = minus(mBorder[size_t((n - step % n + index) % n)], p);
    const _KXVec2F current = minus(mBorder[size_t(index)], p);
    const _KXVec2F next = minus(mBorder[size_t((step + index) % n)], p);
    const float distance = float(double(n) / (std::pow(2.5, k) * mLevelBase));
    const float currentLength = KXVec2FLength(current);
    if (distance >= currentLength)
        return true;
    const auto subtends = [&](_KXVec2F other) {
        const float lengths = KXVec2FLength(other) * currentLength;
        // A zero length means that `p` sits on the neighbour, where no angle exists and the
        // division would fail.
        if (lengths == 0)
            return false;
        return std::acos(KXVec2FDot(other, current) / lengths) >= angle;
    };
    return subtends(previous) || subtends(next);
}

// Starts with the coarsest samples and halves the spacing level by level, adding the midpoints on
// both sides of each sample that needs them. Samples are never dropped on the way. An empty border
// succeeds and leaves `out` as it was.
int KXCoreHierarchicalBorder::borderSubsetForPoint(_KXPointF p, std::vector<_KXPointF>* out) const
{
    KX_REQUIRE(out, kKXErrUnexpected);
    const int n = int(mBorder.size());
    if (n == 0)
        return kKXNoError;
    int level = int(std::log2(double(n)));
    std::vector<int> current;
    KX_TRY(borderAtLevel(level, &current));
    while (level >= 1) {
        const int half = int(std::exp2(level - 1));
        std::vector<int> next;
        std::set<int> seen;
        const auto add = [&](int index) {
            if (seen.insert(index).second)
                next.push_back(index);
        };
        for (const int i : current) {
            add(i);
            if (borderPointNeedsRefinement(p, i, level)) {
                // In C++ the remainder of a negative number is negative: for i = 0, half = 4 and n
                // = 10 it is -4, and adding n gives index 6.
                add(((i - half) % n + n) % n);
                add((i + half) % n);
            }
        }
        current = std::move(next);
        --level;
    }
    // Midpoints were added out of order, and sorting the indices restores trace order.
    std::sort(current.begin(), current.end());
    for (const int i : current)
        out->push_back(mBorder[size_t(i)]);
    return kKXNoError;
}

// Scans all points by squared distance, which ranks them as the distance would. A tie keeps the
// lower index, and an empty border gives -1.
int KXCoreHierarchicalBorder::findNearestBorderPointIndex(_KXPointF p) const
{
    int best = -1;
    float bestDistance = 0;
    for (size_t i = 0; i < mBorder.size(); ++i) {
        const _KXVec2F d = minus(mBorder[i], p);
        const float distance = KXVec2FDot(d, d);
        if (best < 0 || distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
        }
    }
    return best;
}

_KXPointF KXCoreHierarchicalBorder::findNearestBorderPoint(_KXPointF p) const
{
    const int index = findNearestBorderPointIndex(p);
    if (index < 0)
        throw std::out_of_range("empty border");
    return mBorder.at(size_t(index));
}

int KXCoreHierarchicalBorder::isPointLeftOfLine(_KXPointF p, _KXPointF a, _KXPointF b)
{
    return int((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x));
}

// Takes the nearest border point and tests on which side of the segment to its successor `p` lies.
// Going down a left edge from (0,1) to (0,2), the point (3,1) gives 1 * 3 - 0 = 3, so it is
// inside. An empty border throws once `p` has passed the bounds test.
bool KXCoreHierarchicalBorder::isInteriorPoint(_KXPointF p) const
{
    if (p.x < 0 || p.y < 0 || p.x > float(mSize.width) || p.y > float(mSize.height))
        return false;
    if (isPointOnBorder(p))
        return true;
    const int index = findNearestBorderPointIndex(p);
    if (index < 0)
        throw std::out_of_range("empty border");
    const _KXPointF a = mBorder.at(size_t(index));
    // The remainder joins the last point to the first.
    const _KXPointF b = mBorder.at(size_t(index + 1) % mBorder.size());
    const _KXVec2F t = minus(b, a);
    const _KXVec2F d = minus(p, a);
    return t.y * d.x - t.x * d.y >= 0;
}

bool KXCoreHierarchicalBorder::isInteriorPointWS(_KXPointF p) const
{
    // Without an image the origin has not been set, so the conversion to local coordinates would
    // mean nothing.
    if (!mImage) {
        KX_LOGGED(kKXErrUnexpected);
        return false;
    }
    return isInteriorPoint(worldToLocalPointF(p));
}
