#pragma once

#include "Platform/Core/KXGeometry.h"

#include <QMatrix4x4>

#include <string>

_KXPointF KXMatrixMap(const QMatrix4x4& matrix, const _KXPointF& point);
QPointF KXMatrixMap(const QMatrix4x4& matrix, const QPointF& point);

/// The bounds of the four mapped corners.
_KXRectF KXMatrixMapRect(const QMatrix4x4& matrix, const _KXRectF& rect);
QRectF KXMatrixMapRect(const QMatrix4x4& matrix, const QRectF& rect);

/// A line for each row, with no line end after the last.
std::string KXMatrixDumpToString(const QMatrix4x4& matrix);
