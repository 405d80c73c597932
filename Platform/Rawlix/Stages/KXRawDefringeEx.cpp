/*
 * Looks for fringes only near strong luma edges, and replaces their chroma by that of neighbours
 * that are less fringed. `findFringes` measures the edges, spreads them over a square and turns
 * them into a mask by colour. `rect` uses that mask twice: to choose the pixels to change, and to
 * weigh the neighbours they borrow from. Luma is left as it is.
 */
#include "Platform/Rawlix/Stages/KXRawDefringeEx.h"

using namespace KXRawMath;

namespace {

constexpr float kEdgeThreshold = 10.0f / 255;
constexpr float kMaskThreshold = 3.0f / 255;

KX_RAW_ROW_LOOP void measureEdgeRow(const float* row, ptrdiff_t right, ptrdiff_t down, int count, float* __restrict out)
{
    // Zero on flat areas, and positive where a pixel is darker than its surroundings: 0.2 with
    // three neighbours at 0.3 and five at 0.2 gives 0.3.
    for (int x = 0; x < count; ++x) {
        const float* c = row + x;
        out[x] = c[-down - right] + c[-down] + c[-down + right] + c[-right] + c[right] + c[down - right] + c[down]
               + c[down + right] - 8 * c[0];
    }
}

KX_RAW_ROW_LOOP void keepStrongerEdges(const float* edges, int count, float* __restrict strongest)
{
    for (int x = 0; x < count; ++x)
        strongest[x] = greater(edges[x], strongest[x]);
}

/// High for purple and for green, but not for red, which is more likely the subject's own.
KX_RAW_ROW_LOOP void maskFringeRow(const float* cbs, const float* crs, int count, float* __restrict edgesToMask)
{
    for (int x = 0; x < count; ++x) {
        // Red has cr but hardly any cb. A cr of 0.4 with cb at or below 0 gives about 0.72; with
        // cb also 0.4 it gives about 0.04. The 0.001 keeps the division from zero.
        const float redness = std::sqrt(lesser(1, unit(crs[x]) / (unit(cbs[x]) + 0.001f) * 0.0013f));
        // Purple raises cb and cr together and green lowers both, so their sum is large for
        // either: 0.05 and 0.05 give 0.6.
        const float mask = lesser(1, std::abs(cbs[x] + crs[x]) * 6) * (1 - redness);
        edgesToMask[x] = edgesToMask[x] > kEdgeThreshold ? mask : 0;
    }
}

} // namespace

KXRawPlane KXRawDefringeEx::findFringes(const Planes& planes, _KXRect area) const
{
    // The edges are needed this much further out than the mask, as a mask pixel looks that far for
    // its strongest edge.
    const int reach = tap(kRange);
    KXRawPlane edges(KXRectOutset(area, reach));
    const _KXRect wide = edges.area();
    for (int y = wide.y; y < wide.bottom(); ++y)
        measureEdgeRow(planes[0].at(wide.x, y), tap(1), tap(1) * planes[0].stride(), wide.width, edges.at(wide.x, y));
    repeatEdges(edges);

    KXRawPlane mask(area);
    std::vector<float> columns;
    for (int y = area.y; y < area.bottom(); ++y) {
        columns.assign(size_t(wide.width), 0);
        // Starting from zero drops the negative values, so the bright side of an edge counts only
        // through dark pixels within reach.
        std::fill_n(mask.at(area.x, y), area.width, 0.0f);
        // The maximum over a square is taken first down the columns and then along the row, which
        // takes far fewer passes than visiting the whole square.
        for (int step = -kRange; step <= kRange; ++step)
            keepStrongerEdges(edges.at(wide.x, y + tap(step)), wide.width, columns.data());
        for (int step = -kRange; step <= kRange; ++step)
            keepStrongerEdges(&columns[reach + tap(step)], area.width, mask.at(area.x, y));
        // The row of the mask holds edge strengths until this call, which overwrites them with the
        // mask itself.
        maskFringeRow(planes[1].at(area.x, y), planes[2].at(area.x, y), area.width, mask.at(area.x, y));
    }
    repeatEdges(mask);
    return mask;
}

void* KXRawDefringeEx::rect(int x, int y, int width, int height)
{
    const _KXRect area {x, y, width, height};
    Planes planes;
    // One range for the neighbours' mask, one for the edges around those, and one tap for the edge
    // filter's own neighbours.
    if (!pullPlanes(KXRectOutset(area, 2 * tap(kRange) + tap(1)), planes))
        return nullptr;
    const KXRawPlane mask = findFringes(planes, KXRectOutset(area, tap(kRange)));
    std::vector<_KXPoint> neighbors;
    for (int dy = -kRange; dy <= kRange; dy += kStep) {
        for (int dx = -kRange; dx <= kRange; dx += kStep)
            neighbors.push_back({tap(dx), tap(dy)});
    }

    const auto chromaAt = [&](_KXPoint p) { return _KXVec2F {*planes[1].at(p.x, p.y), *planes[2].at(p.x, p.y)}; };
    const auto defringed = [&](_KXPoint p) {
        const _KXVec2F own = chromaAt(p);
        if (*mask.at(p.x, p.y) <= kMaskThreshold)
            return own;
        // The more a pixel is fringed, the less its own chroma counts. The extra 0.001 keeps the
        // total above zero when the pixel and its neighbours are fully masked.
        float total = 1.001f - *mask.at(p.x, p.y);
        _KXVec2F sum = own * total;
        for (const _KXPoint offset : neighbors) {
            const float weight = 1 - *mask.at(p.x + offset.x, p.y + offset.y);
            sum = sum + chromaAt(p + offset) * weight;
            total += weight;
        }
        const _KXVec2F mean = sum * (1 / total);
        // A mean with stronger chroma than the pixel's own is refused, so as not to spread colour
        // into it. Otherwise `mStrength` sets how far to go: at 0.5, 0.2 with a mean of 0.1
        // becomes 0.15.
        return KXVec2FDot(mean, mean) <= KXVec2FDot(own, own) ? own + (mean - own) * mStrength : own;
    };

    Buffer<float> pixels = makeBuffer<float>(area, 3);
    float* out = pixels.get();
    for (int row = y; row < area.bottom(); ++row) {
        for (int column = x; column < area.right(); ++column, out += 3) {
            const _KXVec2F chroma = defringed({column, row});
            store(out, 0, {*planes[0].at(column, row), chroma.x, chroma.y});
        }
    }
    return pixels.release();
}
