/*
 * Copies a stroke-shaped patch of the base image to another place and, in heal mode, corrects its
 * colours with a membrane: a smooth offset that makes the patch's border match its new
 * surroundings. The stroke image is traced into a border and a triangle mesh, and computeWeights
 * ties each vertex to weighted border points, which reach the GPU as an atlas texture. outputImage
 * primes mesh and atlas, draws the mesh and composites it over the base; move mode first heals the
 * old place with an inner filter of this class. A new stroke or scale drops the mesh.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterHealingStroke.h"

#include "Common/KXCoreImage/Engine/KXCoreImageBuilder.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSourceOver.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProgress.h"

#include <cmath>
#include <unordered_map>

// Both offsets start at the unset marker, by which reset() knows that a position still has to be
// found.
const KXFilterDefinition KXCoreFilterHealingStroke::kDefinition {
    .className = "KXCoreFilterHealingStroke",
    .displayName = "HealingStroke",
    .title = "HealingStroke",
    .params = {hiddenParam<_KXPointF>(kKXHealingStrokeSourceOffset, kKXHealingStrokeUnsetOffset),
               hiddenParam<_KXPointF>(kKXHealingStrokeDestOffset, kKXHealingStrokeUnsetOffset),
               hiddenParam<float>(kKXHealingStrokeOpacity, 1.0f),
               hiddenParam<_KXPointF>(kKXHealingStrokeTransformScale, _KXPointF {1, 1}),
               hiddenParam<float>(kKXHealingStrokeRotateAngle, 0.0f)},
    .vertex = KX_KERNEL(HealingStroke_vert),
    .fragment = KX_KERNEL(HealingStroke_frag),
};

KX_REGISTER_FILTER(KXCoreFilterHealingStroke);

namespace {

/// Within this many pixels of the base image's edges the destination isn't used.
constexpr float kEdgeGuard = 3;
// Lengths and weight sums up to this size count as zero, so that computeWeights doesn't divide by
// them.
constexpr float kZeroLength = 0.00001f;

// An exact comparison is right here, since the marker is stored and not calculated. Both
// coordinates have to match.
bool isMarker(_KXPointF p)
{
    return p.x == kKXHealingStrokeUnsetOffset.x && p.y == kKXHealingStrokeUnsetOffset.y;
}

_KXVec2F minus(_KXPointF a, _KXPointF b)
{
    return {a.x - b.x, a.y - b.y};
}

/// Source over, with the result described as `below` is.
KXSharedPtrCpp<KXCoreImage> sourceOver(KXCoreImage* above, KXCoreImage* below)
{
    const auto filter = KXMakeShared<KXCoreFilterSourceOver>();
    filter->setInputImageAbove(above);
    filter->setInputImageBelow(below);
    // An image without a root description leaves the filter's own output format in place.
    if (below->rootDesc())
        filter->setOutputImageDesc(*below->rootDesc());
    return filter->outputImage();
}

// Without an exponent the gamma filter keeps the value it was created with.
KXSharedPtrCpp<KXCoreImage> gamma(KXCoreImage* image, std::optional<float> exponent)
{
    const auto filter = KXMakeShared<KXCoreFilterGamma>();
    filter->setInputImage(image);
    if (exponent)
        filter->setGamma(*exponent);
    return filter->outputImage();
}

} // namespace

// Gives the tangent of half the angle between two vectors as the length of the difference of their
// unit vectors over the length of their sum. Both are multiplied by the two lengths, which cancels
// in the ratio and saves dividing by a length that may be 0. For (1, 0) and (0, 1) the sum is (1,
// 1) and the difference (1, -1), so the result is 1, the tangent of 45 degrees. The sign of the
// angle is lost.
float tanHalfAngle(_KXVec2F a, _KXVec2F b)
{
    const float la = KXVec2FLength(a);
    const float lb = KXVec2FLength(b);
    const _KXVec2F sum {lb * a.x + la * b.x, lb * a.y + la * b.y};
    const float d = KXVec2FLength(sum);
    // Opposite vectors, where the tangent would be infinite, and zero vectors both end here and
    // give 0.
    if (std::abs(d) <= 0.0001f)
        return 0;
    const _KXVec2F difference {lb * a.x - la * b.x, lb * a.y - la * b.y};
    return KXVec2FLength(difference) / d;
}

// The clear colour is fully transparent, so what the mesh doesn't cover lets the base show through
// when the heal is put over it.
KXCoreFilterHealingStroke::KXCoreFilterHealingStroke()
{
    setClearColor({0, 0, 0, 0});
}

KXCoreFilterHealingStroke::~KXCoreFilterHealingStroke() = default;

void KXCoreFilterHealingStroke::copy(const KXCoreFilter* from)
{
    const KXCoreFilterHealingStroke* source = copyBase(from);
    if (!source)
        return;
    // The border size has to travel with the mesh: it sets the row width of the atlas, and a mesh
    // with longer border lists than this would overrun its rows. The mesh itself is shared with
    // the source, not cloned.
    mMaxBorderArraySize = source->mMaxBorderArraySize;
    mSparseMesh = source->mSparseMesh;
    mFilterMode = source->mFilterMode;
}

std::string KXCoreFilterHealingStroke::description() const
{
    return describe();
}

std::string KXCoreFilterHealingStroke::graphvizInfo() const
{
    const _KXPointF s = sourceOffsetScaled();
    const _KXPointF d = destOffsetScaled();
    return KXUtilsFormat("source offset (%f, %f)\ndest offset (%f, %f)", s.x, s.y, d.x, d.y);
}

// The heal is drawn in RGBA16 whatever the base's format. sourceOver and the last blend of
// createHealTransformed bring the result back to the description of the image below.
KXCoreImageDesc KXCoreFilterHealingStroke::outputImageDesc() const
{
    KXCoreImageDesc desc;
    desc.setToRGBA16();
    return desc;
}

// Set-up.

void KXCoreFilterHealingStroke::setBaseImage(KXCoreImage* image)
{
    // The mesh is kept here, since it is traced from the stroke alone.
    if (mApplyGamma)
        setInputImageAtIndex(0, gamma(image, std::nullopt).get());
    else
        setInputImageAtIndex(0, image);
}

void KXCoreFilterHealingStroke::setStrokeImage(KXCoreImage* image)
{
    // Setting the same image again keeps the mesh and the atlas size; another one invalidates
    // both.
    if (image != strokeImage()) {
        setInputImageAtIndex(1, image);
        reset();
    }
}

// The mesh is in pixels of the stroke image at the current scale, so a different scale drops it.
// Setting the same value costs nothing.
void KXCoreFilterHealingStroke::setScaleFactor(float scaleFactor)
{
    if (scaleFactor != this->scaleFactor())
        reset();
    KXCoreFilter::setScaleFactor(scaleFactor);
}

void KXCoreFilterHealingStroke::setInputsCommon(KXCoreImage* base, KXCoreImage* stroke, float scale,
                                                KXCoreSparseMesh* mesh)
{
    setBaseImage(base);
    setStrokeImage(stroke);
    setScaleFactor(scale);
    // The mesh has to come last: setStrokeImage and setScaleFactor may both call reset(), which
    // would drop it again.
    setSparseMesh(mesh);
}

// Clone and copy draw the source unchanged, so they need the mesh but no weights and no atlas.
// Heal and move take the border size as well, move on behalf of its inner filter.
void KXCoreFilterHealingStroke::setInputs(KXCoreImage* base, KXCoreImage* stroke, float scale, KXCoreSparseMesh* mesh,
                                          int maxBorderArraySize)
{
    switch (healMode()) {
    case kHealModeHeal: return setInputsHeal(base, stroke, scale, mesh, maxBorderArraySize);
    case kHealModeMove: return setInputsMove(base, stroke, scale, mesh, maxBorderArraySize);
    default: return setInputsCommon(base, stroke, scale, mesh);
    }
}

void KXCoreFilterHealingStroke::setInputsHeal(KXCoreImage* base, KXCoreImage* stroke, float scale,
                                              KXCoreSparseMesh* mesh, int maxBorderArraySize)
{
    // The old values are noted before setInputsCommon overwrites them. The old mesh may be
    // released by that call, so its pointer is compared and not followed.
    const float oldScale = scaleFactor();
    const KXCoreSparseMesh* oldMesh = mSparseMesh.get();
    setInputsCommon(base, stroke, scale, mesh);
    // The atlas is rebuilt when the scale or the mesh has changed or when it isn't there yet as
    // the third input. Without a mesh nothing is built here, and primeOutputImage makes both
    // later.
    if (mesh && (oldScale != scale || oldMesh != mesh || inputImageCount() != 3)) {
        // This has to be at least the longest border list in the mesh, because
        // createBorderInfoAtlas writes the lists into rows of this size plus one.
        mMaxBorderArraySize = maxBorderArraySize;
        if (atlasFitsCurrentDevice()) {
            if (const KXSharedPtrCpp<KXCoreImage> atlas = createBorderInfoAtlas())
                setBorderInfoAtlasImage(atlas.get());
        }
    }
}

void KXCoreFilterHealingStroke::setInputsMove(KXCoreImage* base, KXCoreImage* stroke, float scale,
                                              KXCoreSparseMesh* mesh, int maxBorderArraySize)
{
    // The outer filter gets the mesh to draw the moved patch, and the inner one gets the same
    // inputs to heal the place it came from. If there is no inner filter yet, outputImage makes
    // it.
    setInputsCommon(base, stroke, scale, mesh);
    if (mMoveHealingStrokeFilter)
        mMoveHealingStrokeFilter->setInputsHeal(base, stroke, scale, mesh, maxBorderArraySize);
}

// Creates the inner filter on first use and returns it as a pointer that this filter owns.
KXCoreFilterHealingStroke* KXCoreFilterHealingStroke::makeMoveHealingStrokeFilter()
{
    if (!mMoveHealingStrokeFilter)
        setMoveHealingStrokeFilter(KXMakeShared<KXCoreFilterHealingStroke>().get());
    return mMoveHealingStrokeFilter.get();
}

_KXVec4F KXCoreFilterHealingStroke::_interpolateMembrane(_KXPointF point, const KXCoreSparseMesh::MeshFace* face) const
{
    std::array<const MeshNodeData*, 3> data {};
    for (int i = 0; i < 3; ++i) {
        data[size_t(i)] = dynamic_cast<const MeshNodeData*>(face->vertices[size_t(i)]->userData());
        if (!data[size_t(i)]) {
            KX_LOGGED(kKXErrUnexpected);
            return {};
        }
    }
    const _KXPointF q = mSparseMesh->worldToLocalPointF(point);
    const _KXVec2F a = minus(face->vertices[0]->vertexPos(), q);
    const _KXVec2F b = minus(face->vertices[1]->vertexPos(), q);
    const _KXVec2F c = minus(face->vertices[2]->vertexPos(), q);
    // Each weight is the area of the triangle between the point and the two other vertices, as a
    // share of the whole face. For vertices (0, 0), (4, 0) and (0, 4), an invArea of 1 / 8 and the
    // point (1, 1), the cross products 8, 4 and 4 times 1 / 16 give 0.5, 0.25 and 0.25. The
    // absolute values make the winding irrelevant, but the sum is 1 only for a point within the
    // face.
    const float k = 0.5f * face->invArea;
    const float w[3]
        = {std::abs(KXVec2FCross(b, c)) * k, std::abs(KXVec2FCross(c, a)) * k, std::abs(KXVec2FCross(a, b)) * k};
    _KXVec4F result {};
    for (int i = 0; i < 3; ++i)
        for (int channel = 0; channel < 4; ++channel)
            result[channel] += w[i] * data[size_t(i)]->membrane[channel];
    return result;
}

// Stores the flag that the pixel loop of applyHealToPixels polls. The context is the filter that
// applyToCPUImage registered.
void KXCoreFilterHealingStroke::_progressCancelCB(__KXProgress*, void* context, bool cancel)
{
    if (context)
        static_cast<const KXCoreFilterHealingStroke*>(context)->mCancelled = cancel;
}

// In move mode the mesh with the weights belongs to the inner filter, so this follows the chain to
// its end. maxBorderArraySize() looks into the inner filter too, so that mesh and size come as a
// pair.
KXCoreSparseMesh* KXCoreFilterHealingStroke::sparseMesh() const
{
    const KXCoreFilterHealingStroke* last = this;
    while (last->mMoveHealingStrokeFilter)
        last = last->mMoveHealingStrokeFilter.get();
    return last->mSparseMesh.get();
}

int KXCoreFilterHealingStroke::maxBorderArraySize() const
{
    return mMoveHealingStrokeFilter ? mMoveHealingStrokeFilter->mMaxBorderArraySize : mMaxBorderArraySize;
}

void KXCoreFilterHealingStroke::reset()
{
    mSparseMesh = nullptr;
    mMaxBorderArraySize = 0;
    // Offsets that have already been set survive a reset. A position is looked for only while one
    // of them is still the marker and both images are there.
    if (baseImage() && strokeImage() && (isMarker(sourceOffset100()) || isMarker(destOffset100())))
        computeSrcPos(baseImage(), strokeImage());
}

// Unlike reset(), this gives up the chosen offsets too: it looks for a position again and undoes
// scaling and rotation.
void KXCoreFilterHealingStroke::restartHeal()
{
    mSparseMesh = nullptr;
    mMaxBorderArraySize = 0;
    if (baseImage() && strokeImage())
        computeSrcPos(baseImage(), strokeImage());
    setTransformScale({1, 1});
    setTransformRotateAngle(0);
}

// Tries the eight places around the stroke, starting on the left, and takes the first that lies
// within the base, all measured at scale 1. A 50 by 40 stroke in the corner (0, 0) of a 200 by 100
// base fails with (-50, 0) and (-50, 40) and gets (0, 40).
void KXCoreFilterHealingStroke::computeSrcPos(KXCoreImage* base, KXCoreImage* stroke)
{
    const float s = scaleFactor();
    const _KXRectF b = KXRectFZoom(base->extent(), s, 1.0f);
    const _KXRectF r = KXRectFZoom(stroke->extent(), s, 1.0f);
    const float w = r.width;
    const float h = r.height;
    const _KXPointF tries[] = {{-w, 0}, {-w, h}, {0, h}, {w, h}, {w, 0}, {w, -h}, {0, -h}, {-w, -h}};
    // Used when none of the eight fits; it isn't checked against the base.
    _KXPointF displacement {-150, 100};
    for (const _KXPointF t : tries) {
        if (KXRectFOutcode(KXRectFOffset(r, t.x, t.y), b) == 0) {
            displacement = t;
            break;
        }
    }
    // Heal and clone keep the destination on the stroke and fetch from the displaced place. Copy
    // and move do the reverse: the stroke marks what is taken, and the displacement says where it
    // goes.
    switch (healMode()) {
    case kHealModeHeal:
    case kHealModeClone:
        setSourceOffset100(displacement);
        setDestOffset100({0, 0});
        break;
    case kHealModeCopy:
    case kHealModeMove:
        setSourceOffset100({0, 0});
        setDestOffset100(displacement);
        break;
    default: break;
    }
}

// Geometry.

_KXRectF KXCoreFilterHealingStroke::strokeExtent100() const
{
    if (!strokeImage())
        return {};
    const _KXRectF r = KXRectFZoom(strokeImage()->extent(), scaleFactor(), 1.0f);
    return KXRectFOffset(r, destOffset100().x, destOffset100().y);
}

KXHealPosInfo KXCoreFilterHealingStroke::posInfo100() const
{
    const _KXRectF rect = strokeExtent100();
    return {destOffset100(),
            transformRotateAngle(),
            transformScale(),
            {rect.x + rect.width / 2, rect.y + rect.height / 2},
            rect};
}

// Decides between the single draw and the costlier path that resamples the patch. The comparison
// is exact: a full turn of 360 counts as none, whereas a mirrored scale of -1 needs the transform.
bool KXCoreFilterHealingStroke::needsTransform() const
{
    const _KXPointF scale = transformScale();
    const float angle = transformRotateAngle();
    return scale.x != 1 || scale.y != 1 || !(angle == 0 || angle == 360);
}

QMatrix4x4 KXCoreFilterHealingStroke::transformMatrixImpl(float s, bool rotate, bool keepSign) const
{
    const _KXRectF r = strokeExtent100();
    const QVector3D c((r.x + r.width / 2) * s, (r.y + r.height / 2) * s, 0);
    _KXPointF scale = transformScale();
    if (!keepSign)
        scale = {std::abs(scale.x), std::abs(scale.y)};
    // Qt multiplies each further step on the right, so a point meets them from the last to the
    // first: the centre of the stroke goes to the origin, then come scale and rotation, then the
    // way back. The centre therefore stays where it is.
    QMatrix4x4 m;
    m.translate(c);
    if (rotate)
        m.rotate(transformRotateAngle(), 0, 0, 1);
    m.scale(scale.x, scale.y);
    m.translate(-c);
    return m;
}

// Maps the image's rectangle once in place and once at each offset, and takes the differences
// between the corners as the new offsets, so that the matrix's translation cancels. With a scale
// of 2 and a shift of (10, 0), a rectangle at the origin lands at (10, 0); with the offset (30, 5)
// it lands at (70, 10), which gives (60, 10).
int KXCoreFilterHealingStroke::applyTransform(const QMatrix4x4& matrix, KXCoreImage* image)
{
    const _KXRectF e = image->extent();
    const auto mapped = [&](_KXPointF offset) {
        const QRectF r = matrix.mapRect(QRectF(e.x + offset.x, e.y + offset.y, e.width, e.height));
        return _KXPointF {float(r.x()), float(r.y())};
    };
    const _KXPointF origin = mapped({0, 0});
    const _KXPointF source = mapped(sourceOffset100());
    const _KXPointF destination = mapped(destOffset100());
    setSourceOffset100({source.x - origin.x, source.y - origin.y});
    setDestOffset100({destination.x - origin.x, destination.y - origin.y});
    return kKXNoError;
}

int KXCoreFilterHealingStroke::containerRectChanged(_KXRectF oldRect, _KXRectF newRect)
{
    // The smaller ratio serves both axes: from 400 by 300 to 200 by 300 the offsets are halved in
    // x and y alike.
    const float k = std::min(newRect.height / oldRect.height, newRect.width / oldRect.width);
    setSourceOffset100(KXPointFScale(sourceOffset100(), k));
    setDestOffset100(KXPointFScale(destOffset100(), k));
    return kKXNoError;
}

int KXCoreFilterHealingStroke::loadInfo(CFDictionaryRef info)
{
    const int status = KXCoreFilter::loadInfo(info);
    if (status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    // Settings without a transform scale get the identity. Otherwise the filter would keep the
    // transform it had before loading.
    if (!(info && CFDictionaryContainsKey(info, kKXHealingStrokeTransformScale))) {
        setTransformScale({1, 1});
        setTransformRotateAngle(0);
    }
    return kKXNoError;
}

// The membrane.

int KXCoreFilterHealingStroke::primeOutputImage()
{
    // Noted before a mesh is made below. An atlas left over from an earlier mesh must not be used
    // with a new one, so the early return further down needs both the old mesh and its atlas.
    const bool hadMesh = bool(mSparseMesh);
    if (!mSparseMesh) {
        const auto border = KXMakeShared<KXCoreHierarchicalBorder>();
        KX_REQUIRE(border, kKXErrUnexpected);
        if (const int status = border->initWithImage(strokeImage(), 2, -1); status != kKXNoError)
            return status == kKXErrCancelled ? status : KX_LOGGED(status);
        const auto mesh = KXMakeShared<KXCoreSparseMesh>();
        KX_REQUIRE(mesh, kKXErrUnexpected);
        mSparseMesh = mesh;
        KX_TRY(mesh->initWithBorder(border.get()));
    }
    // The other modes need just the triangles to draw, not the weights.
    if (healMode() != kHealModeHeal)
        return kKXNoError;
    // Checked before the weights are worked out, to fail early if the mesh has too many vertices,
    // and again afterwards, because computeWeights may have raised the border size and with it the
    // atlas width.
    KX_REQUIRE(atlasFitsCurrentDevice(), kKXErrUnsupported);
    if (hadMesh && borderInfoAtlasImage())
        return kKXNoError;
    KX_TRY(computeWeights());
    KX_REQUIRE(atlasFitsCurrentDevice(), kKXErrUnsupported);
    const KXSharedPtrCpp<KXCoreImage> atlas = createBorderInfoAtlas();
    KX_REQUIRE(atlas, kKXErrUnexpected);
    setBorderInfoAtlasImage(atlas.get());
    return kKXNoError;
}

// Fills each vertex with mean value coordinates: the weights by which the values at its border
// points are mixed into a smooth value inside the border. primeOutputImage calls this before it
// builds the atlas, and the CPU path reads the same lists.
int KXCoreFilterHealingStroke::computeWeights()
{
    KX_REQUIRE(mSparseMesh && mSparseMesh->border(), kKXErrUnexpected);
    const KXCoreHierarchicalBorder* outline = mSparseMesh->border();
    std::vector<_KXPointF> subset;
    for (MeshVertex* vertex : mSparseMesh->vertexStream()) {
        auto* data = dynamic_cast<MeshNodeData*>(vertex->userData());
        if (!data) {
            const auto made = KXMakeShared<MeshNodeData>();
            KX_REQUIRE(made, kKXErrUnexpected);
            vertex->setUserData(made.get());
            data = made.get();
        }
        // The vertex may still carry lists from an earlier run, and these would be appended to.
        data->weights.clear();
        data->borderPoints.clear();
        // A vertex on the border takes its own value alone, so the correction meets the
        // surroundings exactly there.
        if (vertex->isBorderVertex()) {
            data->borderPoints.push_back(vertex->vertexPos());
            data->weights.push_back(1.0f);
        } else {
            const _KXPointF x = vertex->vertexPos();
            subset.clear();
            KX_TRY(outline->borderSubsetForPoint(x, &subset));
            const size_t n = subset.size();
            float sum = 0;
            for (size_t i = 0; i < n; ++i) {
                // The border points form a closed ring, so the neighbours of the first and the
                // last one wrap around.
                const _KXVec2F a = minus(subset[(i + n - 1) % n], x);
                const _KXVec2F b = minus(subset[i], x);
                const _KXVec2F c = minus(subset[(i + 1) % n], x);
                const float length = KXVec2FLength(b);
                float w = 0;
                // A border point that coincides with the vertex gets the weight 0 instead of a
                // division by zero.
                if (std::abs(length) <= kZeroLength)
                    KXLogUTF8("KXCoreFilterHealingStroke::computeWeights> ouch, it's a zero length vector!\n");
                else
                    w = (tanHalfAngle(a, b) + tanHalfAngle(b, c)) / length;
                // The two half-angle tangents beside the point, over its distance. For a vertex
                // amid four points at distance 2 and right angles to each other, each weight is (1
                // + 1) / 2 = 1, and dividing by the sum 4 leaves 0.25.
                data->weights.push_back(w);
                data->borderPoints.push_back(subset[i]);
                sum += w;
            }
            // Without usable weights the sum becomes 1, so the division below leaves them as they
            // are.
            if (std::abs(sum) <= kZeroLength)
                sum = 1;
            for (float& w : data->weights)
                w /= sum;
        }
        // Keeps the longest list seen, which becomes the width of the atlas rows.
        mMaxBorderArraySize = std::max(mMaxBorderArraySize, int32_t(data->borderPoints.size()));
    }
    return kKXNoError;
}

// The atlas has one row per vertex and one column more than the longest border list, and both have
// to stay below the device's texture limit: 900 vertices with up to 60 points need 61 by 900
// texels. A limit of 0 or a missing mesh counts as not fitting. The test for a negative size comes
// before the cast to unsigned.
bool KXCoreFilterHealingStroke::atlasFitsCurrentDevice() const
{
    const uint32_t limit = KXGPUDeviceMgr::maxTextureSize();
    return mSparseMesh && mMaxBorderArraySize >= 0 && limit != 0 && mSparseMesh->vertexStream().size() < size_t(limit)
        && uint32_t(mMaxBorderArraySize + 1) < limit;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterHealingStroke::createBorderInfoAtlas() const
{
    if (!mSparseMesh)
        return nullptr;
    // Row i is vertex i: texel 0 holds the count, texel k the k-th border point (x, y) and its weight, three floats a
    // texel.
    const int width = mMaxBorderArraySize + 1;
    const int height = int(mSparseMesh->vertexStream().size());
    std::vector<float> texels(size_t(width) * size_t(std::max(height, 1)) * 3, 0.0f);
    for (int row = 0; row < height; ++row) {
        const auto* data = dynamic_cast<const MeshNodeData*>(mSparseMesh->vertexStream()[size_t(row)]->userData());
        // The row stays zero, so its count reads 0.
        if (!data || data->borderPoints.empty())
            continue;
        // With rows of 5 texels, vertex 2 starts at float 2 * 5 * 3 = 30: its count goes there,
        // and its first border point with its weight goes to 33, 34 and 35.
        float* line = texels.data() + size_t(row) * size_t(width) * 3;
        line[0] = float(data->borderPoints.size());
        for (size_t k = 0; k < data->borderPoints.size(); ++k) {
            line[(k + 1) * 3] = data->borderPoints[k].x;
            line[(k + 1) * 3 + 1] = data->borderPoints[k].y;
            line[(k + 1) * 3 + 2] = data->weights[k];
        }
    }
    KXCoreImageDesc desc;
    desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 3, kKXImageDataTypeFloat));
    desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 3, kKXImageDataTypeFloat));
    desc.setDataSize({width, std::max(height, 1), 0});
    desc.setData(CFData::make(texels.data(), CFIndex(texels.size() * sizeof(float))).get());
    return KXCoreImage::imageFromDesc(&desc);
}

int KXCoreFilterHealingStroke::vertexData(_KXRectF, KXGPUVertexData* data) const
{
    KX_REQUIRE(data, kKXErrUnexpected);
    data->clear();
    data->clearIndexArray();
    // Nothing to draw is a success with empty vertex data.
    if (!mSparseMesh || !strokeImage())
        return kKXNoError;
    const _KXRectF stroke = strokeImage()->extent();
    const _KXPointF d = destOffsetScaled();
    // Mesh vertices are counted from the stroke's corner, so the stroke's origin and the
    // destination offset place them on the base.
    const _KXPointF origin {stroke.x + d.x, stroke.y + d.y};
    const std::vector<MeshVertex*>& vertices = mSparseMesh->vertexStream();
    for (size_t i = 0; i < vertices.size(); ++i) {
        const _KXPointF p = vertices[i]->vertexPos();
        data->addKXVec2F({origin.x + p.x, origin.y + p.y});
        // The vertex's number travels along as its row in the atlas. Both methods walk
        // vertexStream() in the same order, and that has to stay so.
        data->addFloat(float(i));
    }
    data->setVertexCount(int(vertices.size()));
    data->setGeometryMode(KXGPUTopology::TriangleList);
    for (const int index : mSparseMesh->vertexIndexStream())
        data->addIndex(uint16_t(index & 0xffff));
    // A vertex takes 12 bytes: two floats of position at 0 and the row number at 8.
    KX_TRY(data->beginInterleaveArrayDesc(12));
    KX_TRY(data->addInterleaveArrayDescVec2F(0));
    KX_TRY(data->addInterleaveArrayDescFloat(8));
    KX_TRY(data->endInterleaveArrayDesc());
    return kKXNoError;
}

// The render paths.

const KXKernel* KXCoreFilterHealingStroke::vertexKernel() const
{
    return KX_KERNEL(HealingStroke_vert);
}

const KXKernel* KXCoreFilterHealingStroke::fragmentKernel() const
{
    return KX_KERNEL(HealingStroke_frag);
}

void KXCoreFilterHealingStroke::setUniforms(KXFilterUniforms& uniforms) const
{
    const _KXPointF s = sourceOffsetScaled();
    const _KXPointF d = destOffsetScaled();
    const _KXRectF baseExtent = inputExtent(0);
    KXFilterUniforms vertex = uniforms.vertexStage();
    vertex.set("uHealMode", int(healMode()));
    vertex.set("uROI", baseImage() ? baseImage()->textureExtent() : _KXRectF {});
    vertex.set("uDOD", baseExtent);
    vertex.set("uStrokeROI", strokeImage() ? strokeImage()->textureExtent() : _KXRectF {});
    vertex.set("uSourceOffset", _KXVec2F {s.x, s.y});
    vertex.set("uDestOffset", _KXVec2F {d.x, d.y});
    uniforms.set("uOpacity", opacity());
    uniforms.set("uDOD", baseExtent);
    uniforms.set("uSourceOffset", _KXVec2F {s.x, s.y});
    uniforms.set("uDestOffset", _KXVec2F {d.x, d.y});
    // The heal mode goes to the vertex stage, whereas the filter mode, which picks the blend or
    // one of its two halves, goes to the fragment stage.
    uniforms.set("uMode", int(mFilterMode));
}

int KXCoreFilterHealingStroke::inputImageCountForRender(KXGPUDeviceType type) const
{
    // A device that can't vary its inputs gets all three slots, even in the modes that have no
    // atlas.
    return KXGPUDeviceMgr::supportsDynamicInputImages(type) ? inputImageCount() : 3;
}

KXCoreImage* KXCoreFilterHealingStroke::inputImageAtIndexForRender(int index, KXGPUDeviceType type) const
{
    KXCoreImage* image = inputImageAtIndex(index);
    // Fills the atlas slot with the base image where the device needs an image in it and there is
    // no atlas.
    if (!image && index == 2 && !KXGPUDeviceMgr::supportsDynamicInputImages(type))
        return inputImageAtIndex(0);
    return image;
}

_KXRectF KXCoreFilterHealingStroke::roiForRect(int index, _KXRectF rect) const
{
    if (!strokeImage())
        return rect;
    const _KXRectF stroke = strokeImage()->extent();
    switch (index) {
    case 0: {
        const _KXPointF s = sourceOffsetScaled();
        const _KXPointF d = destOffsetScaled();
        // The base is read at both places, so the region covers the stroke at the source and at
        // the destination, whatever part is asked for. A 40 by 40 stroke at the origin with
        // offsets (100, 0) and (0, 0) needs 140 by 40.
        return KXRectFSupersect(KXRectFOffset(stroke, s.x, s.y), KXRectFOffset(stroke, d.x, d.y));
    }
    case 1: return stroke;
    default: return rect;
    }
}

int KXCoreFilterHealingStroke::createHealImage(FilterMode mode, KXSharedPtrCpp<KXCoreImage>& out)
{
    out = nullptr;
    // Priming comes first, since the drawing needs the mesh and, in heal mode, the atlas as third
    // input. A cancel is passed on without a log entry, here and in the callers.
    if (const int status = primeOutputImage(); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    setFilterMode(mode);
    const _KXPointF d = destOffsetScaled();
    out = KXCoreImage::imageFromKXCoreFilter(this, KXRectFOffset(strokeImage()->extent(), d.x, d.y));
    return kKXNoError;
}

int KXCoreFilterHealingStroke::createTransformedHealImage(FilterMode mode, KXSharedPtrCpp<KXCoreImage>& out)
{
    KXSharedPtrCpp<KXCoreImage> heal;
    if (const int status = createHealImage(mode, heal); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    const auto builder = KXMakeShared<KXCoreImageBuilder>(heal.get());
    // Colours are premultiplied before the resampling, which mixes the patch's edge with
    // transparent surroundings.
    builder->alphaPremultiply(false);
    builder->affineTransformClampToBorderTransparent(transformMatrix(scaleFactor()), false, true);
    out = KXRetain(builder->latestImage());
    return kKXNoError;
}

int KXCoreFilterHealingStroke::createTransformedStroke(KXCoreImage* stroke, KXSharedPtrCpp<KXCoreImage>& out) const
{
    const _KXRectF e = stroke->extent();
    const QVector3D c(e.x + e.width / 2, e.y + e.height / 2, 0);
    const _KXPointF d = KXPointFToKXPointFISQ(destOffsetScaled());
    // As in transformMatrixImpl the last step acts first: the stroke is scaled and turned about
    // its own centre and then moved by the offset. That is the same as moving it first and turning
    // it about the moved centre, as the heal image is, so mask and patch stay aligned.
    QMatrix4x4 m;
    m.translate(d.x, d.y);
    m.translate(c);
    m.rotate(transformRotateAngle(), 0, 0, 1);
    m.scale(transformScale().x, transformScale().y);
    m.translate(-c);
    const auto builder = KXMakeShared<KXCoreImageBuilder>(stroke);
    builder->alphaPremultiply(false);
    builder->affineTransform(m, false, true);
    out = KXRetain(builder->latestImage());
    return kKXNoError;
}

// Renders the corrected source and, in heal mode, the destination as separate images, transforms
// them and the stroke alike, and blends only then. The kernel's own blend can't be used, because
// it would mix with base pixels that the transform then moves away from their place.
int KXCoreFilterHealingStroke::createHealTransformed(KXCoreImage* base, KXSharedPtrCpp<KXCoreImage>& out)
{
    KXSharedPtrCpp<KXCoreImage> source, destination, mask;
    int status = createTransformedStroke(strokeImage(), mask);
    const int sourceStatus = createTransformedHealImage(kFilterModeSource, source);
    // The first failure is the one reported, although the later steps still run.
    status = status ? status : sourceStatus;
    if (healMode() == kHealModeHeal) {
        const int destinationStatus = createTransformedHealImage(kFilterModeDestination, destination);
        status = status ? status : destinationStatus;
    }
    if (status != kKXNoError || !source || !mask)
        return status == kKXErrCancelled ? status : KX_LOGGED(status ? status : kKXErrMemory);
    // The blend onto the image below takes its format, and the crop keeps it.
    const auto blend
        = [](KXCoreImage* above, KXCoreImage* below, KXCoreImage* mask, float amount, const KXCoreImageDesc* desc) {
              const auto filter = KXMakeShared<KXCoreFilterBlend>();
              filter->setInputAboveImage(above);
              filter->setInputBelowImage(below);
              filter->setMaskImage(mask);
              filter->setAmount(amount);
              if (desc)
                  filter->setOutputImageDesc(*desc);
              return filter->outputImage();
          };
    KXSharedPtrCpp<KXCoreImage> result;
    if (healMode() == kHealModeHeal) {
        // The opacity enters in this first blend. The second one takes 1.0, or it would count
        // twice.
        const KXSharedPtrCpp<KXCoreImage> patch
            = blend(source.get(), destination.get(), mask.get(), opacity(), nullptr);
        result = blend(patch.get(), base, mask.get(), 1.0f, base->rootDesc());
    } else {
        result = blend(source.get(), base, mask.get(), opacity(), base->rootDesc());
    }
    KX_REQUIRE(result, kKXErrMemory);
    const auto crop = KXMakeShared<KXCoreFilterCrop>();
    crop->setInputImage(result.get());
    // A scaled or turned patch can reach beyond the base, and the crop brings the result back to
    // the base's extent.
    crop->setCropRect(base->extent());
    out = crop->outputImage();
    KX_REQUIRE(out, kKXErrMemory);
    return kKXNoError;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterHealingStroke::outputImage()
{
    if (!baseImage() || !strokeImage())
        return nullptr;
    KXSharedPtrCpp<KXCoreImage> below = inputImageAtIndexShared(0);
    if (healMode() == kHealModeMove) {
        KXCoreFilterHealingStroke* move = mMoveHealingStrokeFilter.get();
        if (!move) {
            move = makeMoveHealingStrokeFilter();
            move->setHealMode(kHealModeHeal);
            move->setScaleFactor(scaleFactor());
            // The base comes after mode, scale and stroke: without it the resets these trigger
            // look for no position. The offsets are set right below in any case.
            move->setStrokeImage(strokeImage());
            move->setBaseImage(baseImage());
        }
        // The inner filter works the other way round: it heals the place the patch was taken from.
        // With the outer source at (0, 0) and destination at (80, 0), it fetches from (80, 0) and
        // draws at (0, 0). The swap is repeated on each call, since the offsets may have changed.
        move->setSourceOffset100(destOffset100());
        move->setDestOffset100(sourceOffset100());
        KXSharedPtrCpp<KXCoreImage> healed;
        if (const int status = move->createHealImage(kFilterModeBlend, healed); status != kKXNoError) {
            if (status != kKXErrCancelled)
                KX_LOGGED(status);
            return nullptr;
        }
        // Both filters use the same stroke, so the inner one's mesh serves here too and the border
        // needn't be traced twice.
        if (!mSparseMesh)
            mSparseMesh = KXRetain(move->sparseMesh());
        // The moved patch is then drawn over the base with its old place already healed.
        below = sourceOver(healed.get(), baseImage());
    }
    KXSharedPtrCpp<KXCoreImage> result;
    if (!needsTransform()) {
        KXSharedPtrCpp<KXCoreImage> heal;
        if (const int status = createHealImage(kFilterModeBlend, heal); status != kKXNoError) {
            if (status != kKXErrCancelled)
                KX_LOGGED(status);
            return nullptr;
        }
        result = sourceOver(heal.get(), below.get());
    } else if (const int status = createHealTransformed(below.get(), result); status != kKXNoError) {
        if (status != kKXErrCancelled)
            KX_LOGGED(status);
        return nullptr;
    }
    // Runs last and on the whole picture, after the patch and the base have been put together.
    if (mRemoveGamma && result)
        result = gamma(result.get(), 2.2f);
    return result;
}

// The CPU path.

int KXCoreFilterHealingStroke::applyToCPUImage(__KXImage* destination, _KXRectF rectF, __KXProgress* progress) const
{
    const __KXImage* base = inputPixels(0);
    const __KXImage* stroke = inputPixels(1);
    KX_REQUIRE(base && stroke && destination, kKXErrUnexpected);
    // There must be no return between this and the removal below, or the progress object would
    // keep a pointer to this filter. That is why the switch stores its status.
    if (progress)
        KXProgressAddCancelCB(progress, _progressCancelCB, const_cast<KXCoreFilterHealingStroke*>(this));
    const _KXRect rect = KXRectFToKXRectISQ(rectF);
    int status;
    // The sample type follows the base. Its largest value is passed along as the unit in which the
    // stroke and the destination are converted.
    switch (base->planeBytes()) {
    case 1: status = applyHealToPixels<uint8_t>(base, stroke, destination, rect, 255.0f, progress); break;
    case 2: status = applyHealToPixels<uint16_t>(base, stroke, destination, rect, 65535.0f, progress); break;
    case 4: status = applyHealToPixels<float>(base, stroke, destination, rect, 1.0f, progress); break;
    default: status = kKXErrBadFormat; break;
    }
    if (progress) {
        KXProgressRemoveCancelCB(progress, _progressCancelCB, const_cast<KXCoreFilterHealingStroke*>(this));
        KXProgressDoProgressEndStage(progress);
    }
    if (status != kKXNoError && status != kKXErrCancelled)
        KX_LOGGED(status);
    return status;
}

namespace {

// The right and bottom edges are excluded: a rectangle at 0 with a width of 4 holds 0 to 3.
bool holds(_KXRect r, int x, int y)
{
    return x >= r.x && y >= r.y && x < r.right() && y < r.bottom();
}

/// How the CPU path reads and writes a heal's pixels: samples in units of the base's range, whatever each image's
/// depth.
struct HealPixels {
    float maximum;
    float inverse;
    _KXRectF baseExtent;

    /// Reads outside an image give a zero pixel.
    void read(const __KXImage* image, int planes, int x, int y, float* out) const
    {
        if (!holds(image->bounds(), x, y)) {
            std::fill(out, out + planes, 0.0f);
            return;
        }
        const uint8_t* pixel = image->pixel<uint8_t>(x, y);
        for (int c = 0; c < planes; ++c) {
            // Samples are brought to the base's range: with a 16-bit base, an 8-bit mask value of
            // 128 becomes 128 * 257 = 32896. Float samples count 1 as the full range.
            switch (image->planeBytes()) {
            case 1: out[c] = pixel[c] * (maximum / 255.0f); break;
            case 2: out[c] = reinterpret_cast<const uint16_t*>(pixel)[c] * (maximum / 65535.0f); break;
            default: out[c] = reinterpret_cast<const float*>(pixel)[c] * maximum;
            }
        }
    }

    /// The destination takes values in the base's range, converted to its own depth.
    template <class T>
    void write(__KXImage* destination, int x, int y, int c, float value) const
    {
        uint8_t* pixel = destination->pixel<uint8_t>(x, y);
        // At equal depth the value is stored directly; otherwise it passes through the range 0 to
        // 1. The casts cut off fractions and don't limit the value, so the caller clamps first.
        if (destination->planeBytes() == sizeof(T)) {
            reinterpret_cast<T*>(pixel)[c] = T(value);
            return;
        }
        const float unit = value * inverse;
        switch (destination->planeBytes()) {
        case 1: pixel[c] = uint8_t(unit * 255.0f); break;
        case 2: reinterpret_cast<uint16_t*>(pixel)[c] = uint16_t(unit * 65535.0f); break;
        default: reinterpret_cast<float*>(pixel)[c] = unit;
        }
    }

    // Measures the distance to each edge line on either side. With the base starting at 0, the
    // pixel centre 2.5 is near and 3.5 isn't.
    bool nearEdge(float x, float y) const
    {
        return std::abs(x - baseExtent.x) < kEdgeGuard || std::abs(x - baseExtent.right()) < kEdgeGuard
            || std::abs(y - baseExtent.y) < kEdgeGuard || std::abs(y - baseExtent.bottom()) < kEdgeGuard;
    }
};

/// The membranes of a mesh's vertices for one call, in storage of its own, since copies of the filter share the mesh:
/// the weighted differences between the destination's and the source's pixels at each vertex's border points.
class HealMembranes {
public:
    /// `so` and `dp` are the source and destination offsets, `strokeBounds` where the border points are counted from.
    int compute(const KXCoreSparseMesh& mesh, const HealPixels& pixels, const __KXImage* base, _KXPoint so, _KXPoint dp,
                _KXRect strokeBounds)
    {
        const int baseChannels = base->planes();
        const std::vector<MeshVertex*>& vertices = mesh.vertexStream();
        mMembranes.assign(vertices.size(), _KXVec4F {});
        float source[4], target[4];
        for (size_t v = 0; v < vertices.size(); ++v) {
            mIndexOf.emplace(vertices[v], v);
            const auto* data = dynamic_cast<const MeshNodeData*>(vertices[v]->userData());
            // The lists come from computeWeights, so a heal without primed weights ends here with
            // an error.
            KX_REQUIRE(data && !data->borderPoints.empty(), kKXErrUnexpected);
            _KXVec4F& m = mMembranes[v];
            for (size_t k = 0; k < data->borderPoints.size(); ++k) {
                const _KXPoint b = KXPointFToKXPointISQ(data->borderPoints[k]);
                const int px = b.x + strokeBounds.x;
                const int py = b.y + strokeBounds.y;
                pixels.read(base, baseChannels, px + so.x, py + so.y, source);
                // Near the base's edge the target is taken to equal the source, so these points
                // add no correction.
                if (pixels.nearEdge(float(px + dp.x), float(py + dp.y)))
                    std::copy(source, source + baseChannels, target);
                else
                    pixels.read(base, baseChannels, px + dp.x, py + dp.y, target);
                // With a weight of 1, a target of 200 and a source of 150 in 8 bits add 50 / 255,
                // about 0.196. Being a share of the range, it gives 50 again when multiplied by
                // the maximum later.
                for (int c = 0; c < baseChannels && c < 4; ++c)
                    m[c] += (target[c] - source[c]) * data->weights[k] * pixels.inverse;
            }
        }
        return kKXNoError;
    }

    /// The membrane at the centre of the destination pixel (x, y), which lies in the face, mixed from the face's
    /// vertices by its barycentric weights.
    _KXVec4F at(const KXCoreSparseMesh& mesh, const KXCoreSparseMesh::MeshFace& face, int x, int y, _KXPoint dp) const
    {
        // Subtracting the destination offset leads from the base back to the stroke, where the
        // mesh lies; the half reaches the pixel's centre. The weights then follow as in
        // _interpolateMembrane.
        const _KXPointF q = mesh.worldToLocalPointF({float(x - dp.x) + 0.5f, float(y - dp.y) + 0.5f});
        const _KXVec2F a = minus(face.vertices[0]->vertexPos(), q);
        const _KXVec2F b = minus(face.vertices[1]->vertexPos(), q);
        const _KXVec2F c = minus(face.vertices[2]->vertexPos(), q);
        const float k = 0.5f * face.invArea;
        const float w0 = std::abs(KXVec2FCross(b, c)) * k;
        const float w1 = std::abs(KXVec2FCross(c, a)) * k;
        const float w2 = std::abs(KXVec2FCross(a, b)) * k;
        // The lookup throws for a vertex that compute() hasn't seen, so compute() has to run first
        // with the same mesh.
        const _KXVec4F& m0 = mMembranes[mIndexOf.at(face.vertices[0])];
        const _KXVec4F& m1 = mMembranes[mIndexOf.at(face.vertices[1])];
        const _KXVec4F& m2 = mMembranes[mIndexOf.at(face.vertices[2])];
        return {w0 * m0.x + w1 * m1.x + w2 * m2.x, w0 * m0.y + w1 * m1.y + w2 * m2.y, w0 * m0.z + w1 * m1.z + w2 * m2.z,
                w0 * m0.w + w1 * m1.w + w2 * m2.w};
    }

private:
    std::vector<_KXVec4F> mMembranes;
    std::unordered_map<const MeshVertex*, size_t> mIndexOf;
};

} // namespace

template <class T>
int KXCoreFilterHealingStroke::applyHealToPixels(const __KXImage* base, const __KXImage* stroke, __KXImage* destination,
                                                 _KXRect rect, float maximum, __KXProgress*) const
{
    const HealPixels pixels {maximum, 1 / maximum, inputExtent(0)};
    const int baseChannels = base->planes();
    const int n = std::min(baseChannels, destination->planes());
    const int strokePlanes = stroke->planes();
    const _KXPoint so = KXPointFToKXPointISQ(sourceOffsetScaled());
    const _KXPoint dp = KXPointFToKXPointISQ(destOffsetScaled());
    const _KXRect destinationBounds = destination->bounds();
    const bool heal = healMode() == kHealModeHeal;
    const float amount = opacity();
    // A blend takes its alpha from the corrected source, as the kernel writes it.
    const int alpha = base->hasAlpha() && destination->hasAlpha() ? n - 1 : -1;
    // The loop reads memory copies of both images.
    KXImagePtr baseCopy;
    KXImagePtr strokeCopy;
    if (const int copied = KXImageCreateMemImageFromImage(base, baseCopy.out()); copied != kKXNoError)
        return copied == kKXErrCancelled ? copied : KX_LOGGED(copied);
    if (const int copied = KXImageCreateMemImageFromImage(stroke, strokeCopy.out()); copied != kKXNoError)
        return copied == kKXErrCancelled ? copied : KX_LOGGED(copied);
    base = baseCopy.get();
    stroke = strokeCopy.get();
    HealMembranes membranes;
    // Needs the primed mesh and comes after the switch to the memory copies, from which it reads
    // its samples.
    if (heal)
        KX_TRY(membranes.compute(*mSparseMesh, pixels, base, so, dp, stroke->bounds()));

    // The mesh's triangles cover what is drawn, as on the GPU: a pixel is covered where its centre lies in one.
    const auto faceAt = [&](int x, int y) -> const KXCoreSparseMesh::MeshFace* {
        if (!mSparseMesh)
            return nullptr;
        const KXCoreSparseMesh::MeshFace* face
            = mSparseMesh->findFaceForPoint({float(x - dp.x) + 0.5f, float(y - dp.y) + 0.5f});
        return face && !face->empty() ? face : nullptr;
    };
    float source[8], below[8], mask[8];
    for (int y = rect.y; y < rect.bottom(); ++y) {
        for (int x = rect.x; x < rect.right(); ++x) {
            // The progress object's cancel callback sets the flag, possibly from another thread.
            if (mCancelled)
                return kKXErrCancelled;
            if (!holds(destinationBounds, x, y))
                continue;
            const KXCoreSparseMesh::MeshFace* face = faceAt(x, y);
            if (!face) {
                // Outside the mesh nothing is drawn: the clear colour stays, and the base shows through.
                for (int c = 0; c < destination->planes(); ++c)
                    pixels.write<T>(destination, x, y, c, 0);
                continue;
            }
            const _KXVec4F m = heal ? membranes.at(*mSparseMesh, *face, x, y, dp) : _KXVec4F {};
            // A destination pixel goes back to the stroke and on to the source: with offsets of 10
            // for the destination and 50 for the source, x = 30 reads 70.
            pixels.read(base, baseChannels, x + so.x - dp.x, y + so.y - dp.y, source);
            // Within the edge guard the source takes the place of the base pixel, in step with the
            // membrane.
            if (pixels.nearEdge(float(x) + 0.5f, float(y) + 0.5f))
                std::copy(source, source + baseChannels, below);
            else
                pixels.read(base, baseChannels, x, y, below);
            pixels.read(stroke, strokePlanes, x - dp.x, y - dp.y, mask);
            // The mask's first channel times the opacity, as a share of the range: 128 of 255 at
            // opacity 0.5 gives about 0.25.
            const float t = mask[0] * amount * pixels.inverse;
            for (int c = 0; c < n; ++c) {
                // A source of 150 with a membrane of 0.196 becomes about 200. Mixed with 180 below
                // at t = 0.25, that gives 50 + 135 = 185.
                const float healed = source[c] + maximum * (c < 4 ? m[c] : 0.0f);
                float value = healed * t + below[c] * (1 - t);
                // The two single modes skip mask and opacity, since createHealTransformed applies
                // both after the transform.
                if (mFilterMode == kFilterModeSource)
                    value = healed;
                else if (mFilterMode == kFilterModeDestination)
                    value = below[c];
                else if (c == alpha)
                    value = healed;
                // The correction can leave the range, as 240 + 50 does in 8 bits, so the value is
                // limited before it is cast to an integer.
                pixels.write<T>(destination, x, y, c, std::clamp(value, 0.0f, maximum));
            }
        }
    }
    return kKXNoError;
}
