/*
 * Turns the input by one matrix, built in rotationMatrix() from the angle, the centre and the
 * filter's scale. The extent, the point and rectangle mappings and the GPU quad go through that
 * matrix or its inverse, while the CPU path builds its own transform from the same angle and
 * centre, so a change to the turn has to be made in both. On the GPU the turn lies in the vertex
 * positions: the corners move and their texture coordinates stay those of the upright input.
 */
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterRotationTransform.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreGeometryQuad.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Effects/KXEffectsGeometry.h"

#include <numbers>

namespace {

constexpr float kDegreesToRadians = std::numbers::pi_v<float> / 180;
// In degrees, and applied around both 0 and 360: 359.995 counts as no turn, 359.9 does not.
constexpr float kIdentityTolerance = 0.01f;

// Qt maps in double precision here; the result is narrowed to the float points that the filters
// use.
_KXPointF map(const QMatrix4x4& matrix, _KXPointF point)
{
    const QPointF mapped = matrix.map(QPointF(point.x, point.y));
    return {float(mapped.x()), float(mapped.y())};
}

} // namespace

const KXFilterDefinition KXCoreFilterRotationTransform::kDefinition {
    .className = "KXCoreFilterRotationTransform",
    .displayName = "Rotation Transform",
    .name = "RotationTransform",
    .title = "ROTATION TRANSFORM",
    .params = {
        floatParam(kKXRotationAngle, "Angle", {.initial = 0, .identity = 0, .min = 0, .max = 360}),
        typedParam<_KXPointF>(kKXRotationCenter, "Center", "KXPointF", {.initial = kKXRotationNoCenter}),
    },
};

KX_REGISTER_FILTER(KXCoreFilterRotationTransform);

KXCoreFilterRotationTransform::KXCoreFilterRotationTransform()
{
    // Reads at the quad's border repeat the input's edge pixels instead of mixing in something
    // from beyond them.
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    // The quad covers only the turned input; the rest of the target keeps this, as the CPU path leaves it.
    setClearColor({0, 0, 0, 0});
}

bool KXCoreFilterRotationTransform::hasCenter() const
{
    // The value for no centre is the finite pair (1000000, 1000000), so this holds only while
    // KXVec2FIsInfinite counts that pair as infinite.
    return !KXVec2FIsInfinite(center());
}

_KXPointF KXCoreFilterRotationTransform::rotationCenter(_KXRectF rect) const
{
    // A given centre is stored at 100 % and has to be brought to the scale of the extents: (200,
    // 100) at a scale of 0.5 becomes (100, 50). The centre of `rect` is already at that scale.
    return hasCenter() ? KXPointFScale(center(), scaleFactor()) : KXRectFCenter(rect);
}

QMatrix4x4 KXCoreFilterRotationTransform::rotationMatrix(int index) const
{
    const _KXPointF c = rotationCenter(inputExtent(index));
    QMatrix4x4 matrix;
    // QMatrix4x4 multiplies each step on the right, so the last call acts first: the centre goes
    // to the origin, the turn follows, then the centre goes back. With centre (50, 50) and 90
    // degrees, (100, 50) becomes (50, 0), then (0, 50), then (50, 100), which is clockwise with y
    // pointing down.
    matrix.translate(c.x, c.y);
    matrix.rotate(angle(), 0, 0, 1);
    matrix.translate(-c.x, -c.y);
    return matrix;
}

void KXCoreFilterRotationTransform::copy(const KXCoreFilter* from)
{
    // The mask flag is a plain member and not a parameter, so it is copied by hand, and only when
    // copyBase() accepts the source.
    if (const auto* source = copyBase(from))
        mRasterizingMask = source->mRasterizingMask;
}

int KXCoreFilterRotationTransform::loadInfo(CFDictionaryRef info)
{
    const int status = KXCoreFilter::loadInfo(info);
    // Older settings have no centre, and turn about the image's.
    if (!hasParam(kKXRotationCenter))
        setCenter(kKXRotationNoCenter);
    // The base's result is passed on unchanged, even when the centre had to be filled in.
    return status;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRotationTransform::outputImage()
{
    const float degrees = angle();
    if (KXFloatsEqual(degrees, 0, kIdentityTolerance) || KXFloatsEqual(degrees, 360, kIdentityTolerance))
        return inputImageAtIndexShared(0);
    // The extent has to hold the turned corners: a 100 by 50 input at the origin, turned by 90
    // degrees about its centre, covers x 25..75 and y -25..75.
    return KXCoreImage::imageFromKXCoreFilter(this, KXCoreImageUtils::KXRectFMap(rotationMatrix(), inputExtent()));
}

std::string KXCoreFilterRotationTransform::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat(
        "ROTATION TRANSFORM filter<%p, angle:%.2f, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
        angle(), inputImage(), e.x, e.y, e.width, e.height);
}

std::string KXCoreFilterRotationTransform::graphvizInfo() const
{
    return KXUtilsFormat("angle%0.2f", angle());
}

_KXRectF KXCoreFilterRotationTransform::roiForRect(int index, _KXRectF rect) const
{
    // One pixel more on each side leaves neighbours to read where a mapped position falls between
    // pixels at the border.
    return KXRectFOutset(mapRectBackward(index, rect), 1);
}

_KXPointF KXCoreFilterRotationTransform::mapPointForward(int index, _KXPointF point) const
{
    return map(rotationMatrix(index), point);
}

_KXPointF KXCoreFilterRotationTransform::mapPointBackward(int index, _KXPointF point) const
{
    return map(rotationMatrix(index).inverted(), point);
}

int KXCoreFilterRotationTransform::mapPointsForward(int index, int count, _KXPointF* points) const
{
    // Built once for the whole batch, as the matrix does not depend on the point. The points are
    // overwritten in place, and a count of 0 leaves them alone.
    const QMatrix4x4 matrix = rotationMatrix(index);
    for (int i = 0; i < count; ++i)
        points[i] = map(matrix, points[i]);
    return kKXNoError;
}

int KXCoreFilterRotationTransform::mapPointsBackward(int index, int count, _KXPointF* points) const
{
    // A turn with two shifts can always be inverted, so the result needs no check.
    const QMatrix4x4 inverse = rotationMatrix(index).inverted();
    for (int i = 0; i < count; ++i)
        points[i] = map(inverse, points[i]);
    return kKXNoError;
}

_KXRectF KXCoreFilterRotationTransform::mapRectForward(int index, _KXRectF rect) const
{
    return KXCoreImageUtils::KXRectFMap(rotationMatrix(index), rect);
}

_KXRectF KXCoreFilterRotationTransform::mapRectBackward(int index, _KXRectF rect) const
{
    return KXCoreImageUtils::KXRectFMap(rotationMatrix(index).inverted(), rect);
}

float KXCoreFilterRotationTransform::mapAngleForward(int, float radians) const
{
    // The angle is subtracted although points turn by plus angle(), so the radians passed here
    // count the opposite way to the filter's degrees. The result is not wrapped: 0 at 90 degrees
    // gives about -1.571.
    return radians - angle() * kDegreesToRadians;
}

float KXCoreFilterRotationTransform::mapAngleBackward(int, float radians) const
{
    return radians + angle() * kDegreesToRadians;
}

int KXCoreFilterRotationTransform::vertexData(_KXRectF, KXGPUVertexData* data) const
{
    KX_REQUIRE(data, kKXErrUnexpected);
    const KXCoreImage* input = inputImage();
    KX_REQUIRE(input, kKXErrNoObject);

    const QMatrix4x4 matrix = rotationMatrix();
    const _KXRectF e = input->extent();
    data->setGeometryMode(KXGPUTopology::TriangleStrip);
    data->setVertexCount(4);
    KX_TRY(data->addContiguousArrayDescVec2F(data->dataSize()));
    // Top left, top right, bottom left, bottom right is the order in which a triangle strip of
    // four vertices fills the quad. The texture coordinates below must keep the same order.
    for (const _KXPointF corner : {KXRectFTopLeft(e), KXRectFTopRight(e), KXRectFBottomLeft(e), KXRectFBottomRight(e)})
        data->addKXVec2F(map(matrix, corner));

    const _KXRectF t = input->textureExtent();
    // The texture may be larger than the input's extent, so the coordinates are the extent's share
    // of it. An extent starting at 10 and 100 wide, in a texture starting at 0 and 200 wide, gives
    // left 0.05 and right 0.55.
    const float left = (e.x - t.x) / t.width;
    const float top = (e.y - t.y) / t.height;
    const float right = left + e.width / t.width;
    const float bottom = top + e.height / t.height;
    // dataSize() is read again after the positions have been added, so the second array is
    // described as starting behind them.
    KX_TRY(data->addContiguousArrayDescVec2F(data->dataSize()));
    for (const _KXPointF corner : {_KXPointF {left, top}, {right, top}, {left, bottom}, {right, bottom}})
        data->addKXVec2F(corner);
    return kKXNoError;
}

int KXCoreFilterRotationTransform::updateShaderVariables(KXGPUShaderVariables* variables) const
{
    KX_REQUIRE(variables, kKXErrBadParam);
    // The vertices already stand at their turned output positions, so the rotation must not be
    // added to this matrix as well.
    KXFilterUniforms(*variables).vertexStage().set("mvpMatrix", mvpMatrix());
    return kKXNoError;
}

int KXCoreFilterRotationTransform::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    if (!source)
        return kKXErrGeneric;
    const _KXPointF c = rotationCenter(inputExtent());
    const KXAffineTransform transform = KXAffineTransformMake(angle(), 1, 1, c.x, c.y, 0, 0);
    const std::optional<_KXVec4F> fill = mRasterizingMask ? std::optional<_KXVec4F>({1, 1, 1, 1}) : std::nullopt;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsTransformImage(source, destination, &integerRect, transform, fill, nullptr));
}

KXCoreImageDesc KXCoreFilterRotationTransform::outputImageDesc() const
{
    // The corners that the turn uncovers are transparent.
    return KXCoreGeometryDescWithAlpha(KXCoreFilter::outputImageDesc());
}
