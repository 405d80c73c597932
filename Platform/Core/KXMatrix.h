#pragma once

#include "Platform/Core/KXGeometry.h"

// Matrices and affine transforms. They act on column vectors, so in a product the right factor acts first. Each starts
// as the identity.

/// Four floats, stored column by column.
struct _KXMatrix2x2F {
    float m[4] = {1, 0, 0, 1};

    friend constexpr bool operator==(const _KXMatrix2x2F&, const _KXMatrix2x2F&) = default;
};

/// Nine floats, stored column by column.
struct _KXMatrix3x3F {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    constexpr float& at(int row, int column) { return m[3 * column + row]; }
    constexpr float at(int row, int column) const { return m[3 * column + row]; }
    friend constexpr bool operator==(const _KXMatrix3x3F&, const _KXMatrix3x3F&) = default;
};

/// Sixteen floats, stored column by column.
struct _KXMatrix4x4F {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    constexpr float& at(int row, int column) { return m[4 * column + row]; }
    constexpr float at(int row, int column) const { return m[4 * column + row]; }
    friend constexpr bool operator==(const _KXMatrix4x4F&, const _KXMatrix4x4F&) = default;
};

/// Maps (x, y) to (a x + b y + tx, c x + d y + ty).
struct KXAffineTransform {
    float a = 1;
    float b = 0;
    float c = 0;
    float d = 1;
    float tx = 0;
    float ty = 0;

    friend constexpr bool operator==(const KXAffineTransform&, const KXAffineTransform&) = default;
};

/// Takes the elements row by row.
constexpr _KXMatrix3x3F KXMatrix3x3FMake(float m00, float m01, float m02, float m10, float m11, float m12, float m20,
                                         float m21, float m22)
{
    return {{m00, m10, m20, m01, m11, m21, m02, m12, m22}};
}
_KXMatrix3x3F KXMatrix3x3FMultiply(const _KXMatrix3x3F& left, const _KXMatrix3x3F& right);
/// The inverse; that of a singular matrix is not finite.
_KXMatrix3x3F KXMatrix3x3FInvert(const _KXMatrix3x3F& matrix);
constexpr _KXVec3F KXMatrix3x3FMapKXVec3F(const _KXMatrix3x3F& matrix, _KXVec3F v)
{
    const float* m = matrix.m;
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

/// Takes the elements row by row.
constexpr _KXMatrix4x4F KXMatrix4x4FMake(float m00, float m01, float m02, float m03, float m10, float m11, float m12,
                                         float m13, float m20, float m21, float m22, float m23, float m30, float m31,
                                         float m32, float m33)
{
    return {{m00, m10, m20, m30, m01, m11, m21, m31, m02, m12, m22, m32, m03, m13, m23, m33}};
}
_KXMatrix4x4F KXMatrix4x4FMakeScale2F(float sx, float sy);
_KXMatrix4x4F KXMatrix4x4FMakeTranslate2F(float tx, float ty);
_KXMatrix4x4F KXMatrix4x4FMultiply(const _KXMatrix4x4F& left, const _KXMatrix4x4F& right);
/// `matrix` multiplied on the right by a scaling.
_KXMatrix4x4F KXMatrix4x4FScale2F(const _KXMatrix4x4F& matrix, float sx, float sy);
/// `matrix` multiplied on the right by a translation.
_KXMatrix4x4F KXMatrix4x4FTranslate2F(const _KXMatrix4x4F& matrix, float tx, float ty);
/// The inverse; that of a singular matrix is not finite.
_KXMatrix4x4F KXMatrix4x4FInvert(const _KXMatrix4x4F& matrix);
/// Scales the matrix to a bottom right element of 1, unless that element is 0.
_KXMatrix4x4F KXMatrix4x4FNormalizeHomogeneous(const _KXMatrix4x4F& matrix);
/// Maps a point of the plane z = 0, dividing by w.
_KXPointF KXMatrix4x4FMapKXPointF(const _KXMatrix4x4F& matrix, _KXPointF p);
/// The bounds of the four mapped corners.
_KXRectF KXMatrix4x4FMapKXRectF(const _KXMatrix4x4F& matrix, _KXRectF r);
/// The projective map that carries `count` (at least four) sources onto their destinations; with more than four, the
/// closest fit. Points that fix no such map give kKXErrBadData and the identity.
int KXMatrix4x4FHomography(const _KXPointF* sources, const _KXPointF* destinations, int count, _KXMatrix4x4F& out);

constexpr KXAffineTransform KXAffineTransformIdentity()
{
    return {};
}
/// Scales and then rotates about the centre, then translates. A positive angle turns clockwise on the screen, as
/// QMatrix4x4::rotate about z does.
KXAffineTransform KXAffineTransformMake(float degrees, float scaleX, float scaleY, float centerX, float centerY,
                                        float translateX, float translateY);
/// The transform that applies `inner` and then `outer`.
KXAffineTransform KXAffineTransformConcat(const KXAffineTransform& outer, const KXAffineTransform& inner);
/// The inverse; the identity for a transform that has none.
KXAffineTransform KXAffineTransformInvert(const KXAffineTransform& transform);
constexpr _KXPointF KXAffineTransformTransformPointF(const KXAffineTransform& t, _KXPointF p)
{
    return {t.a * p.x + t.b * p.y + t.tx, t.c * p.x + t.d * p.y + t.ty};
}
/// The bounds of the four mapped corners.
_KXRectF KXAffineTransformTransformRectF(const KXAffineTransform& transform, _KXRectF r);
