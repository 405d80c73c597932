/*
 * Maps points and rectangles through a 4x4 matrix, for Qt's types and the library's own alike. The
 * library's types go through Qt's and come back narrowed to `float`.
 */
#include "Common/Utilities/KXMatrixUtils.h"

#include "Platform/Core/KXLog.h"

_KXPointF KXMatrixMap(const QMatrix4x4& matrix, const _KXPointF& point)
{
    const QPointF mapped = matrix.map(QPointF(point.x, point.y));
    return {float(mapped.x()), float(mapped.y())};
}

QPointF KXMatrixMap(const QMatrix4x4& matrix, const QPointF& point)
{
    return matrix.map(point);
}

_KXRectF KXMatrixMapRect(const QMatrix4x4& matrix, const _KXRectF& rect)
{
    const QRectF mapped = matrix.mapRect(QRectF(rect.x, rect.y, rect.width, rect.height));
    return {float(mapped.x()), float(mapped.y()), float(mapped.width()), float(mapped.height())};
}

QRectF KXMatrixMapRect(const QMatrix4x4& matrix, const QRectF& rect)
{
    return matrix.mapRect(rect);
}

std::string KXMatrixDumpToString(const QMatrix4x4& matrix)
{
    std::string text;
    for (int row = 0; row < 4; ++row) {
        // The line end leads every row but the first. Entries keep two decimals, so 0.004 prints
        // as 0.00.
        text += KXUtilsFormat("%s%8.2f %8.2f %8.2f %8.2f", row == 0 ? "" : "\n", matrix(row, 0), matrix(row, 1),
                              matrix(row, 2), matrix(row, 3));
    }
    return text;
}
