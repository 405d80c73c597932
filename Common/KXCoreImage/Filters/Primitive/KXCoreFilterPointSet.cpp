/*
 * Draws a stored list of points as squares, on the GPU as a point list and on the CPU as filled
 * rectangles. setPoints() packs the points as bytes into a parameter and caches their bounds, and
 * pointsVec() unpacks them for measuring, for the vertices and for CPU drawing. Both paths use the
 * same transform, size and colour, so a change to one needs the same change in the other.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterPointSet.h"

#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Effects/KXEffectsCopy.h"

#include <cfloat>
#include <cmath>
#include <cstring>

const KXFilterDefinition KXCoreFilterPointSet::kDefinition {
    .className = "KXCoreFilterPointSet",
    .displayName = "PointSet",
    .title = "PointSet",
    .params = {
        hiddenParam(kKXPointSetColor, _KXVec4F {1, 1, 1, 1}, "uPointColor"),
        hiddenParam(kKXPointSetSize, 1.0f),
        hiddenParam(kKXPointSetTransform, QMatrix4x4()),
    },
    .vertex = KX_KERNEL(PointSet_vert),
    .fragment = KX_KERNEL(PointSet_frag),
};

KXCoreFilterPointSet::KXCoreFilterPointSet()
{
    // Pixels that no square covers keep this colour; the CPU path starts with the same transparent
    // black.
    setClearColor({0, 0, 0, 0});
}

void KXCoreFilterPointSet::setPoints(const std::vector<_KXPointF>* points)
{
    if (!points || points->empty())
        return;
    // The parameter holds bare x, y float pairs, so three points make 24 bytes. pointsVec() and
    // the vertex layout rely on there being no padding.
    static_assert(sizeof(_KXPointF) == 8);
    setParamCFDataRef(kKXPointSetPoints, CFData::make(QByteArray(reinterpret_cast<const char*>(points->data()),
                                                                 qsizetype(points->size() * sizeof(_KXPointF))))
                                             .get());
    // Has to follow the parameter change, because calcBounds() reads the points back from it.
    mBounds = calcBounds();
}

std::vector<_KXPointF> KXCoreFilterPointSet::pointsVec() const
{
    const CFDataRef data = pointsDataRef();
    if (!data)
        return {};
    const QByteArray bytes = data->toQByteArray();
    // An archived set of another length keeps only its whole points.
    std::vector<_KXPointF> points(size_t(bytes.size()) / sizeof(_KXPointF));
    // An empty vector may give a null data(), which memcpy must not receive even for zero bytes.
    if (!points.empty())
        std::memcpy(points.data(), bytes.constData(), points.size() * sizeof(_KXPointF));
    return points;
}

// Points (2, 3) and (10, 7) give origin (2, 3) and size 8 by 4. A lone point (-5, -5) gives size 5
// by 5, since the maxima start at 0.
_KXRectF KXCoreFilterPointSet::calcBounds() const
{
    // The largest coordinates start at 0, as sets of points have always been measured.
    float minX = FLT_MAX, minY = FLT_MAX, maxX = 0, maxY = 0;
    for (const _KXPointF point : pointsVec()) {
        minX = std::min(minX, point.x);
        minY = std::min(minY, point.y);
        maxX = std::max(maxX, point.x);
        maxY = std::max(maxY, point.y);
    }
    return KXRectFMake(minX, minY, maxX - minX, maxY - minY);
}

void KXCoreFilterPointSet::copy(const KXCoreFilter* from)
{
    // The bounds are a plain member and not a parameter, so they are carried over here by hand.
    if (const KXCoreFilterPointSet* source = copyBase(from))
        mBounds = source->mBounds;
}

_KXRectF KXCoreFilterPointSet::outputExtent() const
{
    // The extent takes in the bounds both before and after the transform: 0, 0, 10, 10 moved right
    // by 20 gives 0, 0, 30, 10.
    const QRectF moved = transform().mapRect(QRectF(mBounds.x, mBounds.y, mBounds.width, mBounds.height));
    return KXRectFSupersect(mBounds, KXRectFMake(moved.x(), moved.y(), moved.width(), moved.height()));
}

int KXCoreFilterPointSet::vertexData(_KXRectF, KXGPUVertexData* data) const
{
    KX_REQUIRE(data, kKXErrUnexpected);
    data->clear();
    const std::vector<_KXPointF> points = pointsVec();
    for (const _KXPointF point : points)
        data->addKXVec2F(point);
    data->setVertexCount(int(points.size()));
    data->setGeometryMode(KXGPUTopology::PointList);
    // A single attribute: a float pair at offset 0, repeating every 8 bytes, which must match what
    // the loop above appended.
    KX_TRY(data->beginInterleaveArrayDesc(sizeof(_KXPointF)));
    KX_TRY(data->addInterleaveArrayDescVec2F(0));
    KX_TRY(data->endInterleaveArrayDesc());
    return kKXNoError;
}

void KXCoreFilterPointSet::setUniforms(KXFilterUniforms& uniforms) const
{
    // The colour is bound through the uniform name in kDefinition. The size and transform have no
    // name there, so they are handed to the vertex stage here.
    KXFilterUniforms vertex = uniforms.vertexStage();
    vertex.set("uPointSize", pointSize());
    vertex.set("uPointMat", transform());
}

int KXCoreFilterPointSet::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    KX_REQUIRE(destination, kKXErrBadParam);
    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), KXImageGetBounds(destination));
    KX_TRY(KXEffectsFillColor(destination, &area, {0, 0, 0, 0}));
    const QMatrix4x4 placement = transform();
    const float half = pointSize() / 2;
    const _KXVec4F color = pointColor();
    for (const _KXPointF point : pointsVec()) {
        const QPointF centre = placement.map(QPointF(point.x, point.y));
        // The pixels whose centres lie in the square from the centre less half the size, up to the centre plus half.
        const auto first = [&](double from) { return int(std::ceil(from - 0.5)); };
        // Centre 10 with size 3 spans 8.5 to 11.5. The left edge gives ceil(8.0) = 8 and the right
        // edge ceil(11.0) = 11, which is excluded, so columns 8, 9 and 10 are filled.
        const int left = first(centre.x() - half);
        const int top = first(centre.y() - half);
        const _KXRect square = KXRectMakeWithBounds(left, top, first(centre.x() + half), first(centre.y() + half));
        // A small square can miss every pixel centre: size 0.5 at 10 gives 10 for both edges, so
        // nothing is drawn. Clipping to the area also keeps fills inside the destination.
        const _KXRect covered = KXRectIntersect(square, area);
        if (!KXRectEmpty(covered))
            KX_TRY(KXEffectsFillColor(destination, &covered, color));
    }
    return kKXNoError;
}
