#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Foundation/CFBase.h"

#include <QPainterPath>

#include <deque>
#include <limits>
#include <vector>

class QDataStream;
class QMatrix4x4;
class QPainter;
class QPointF;

/// The outline of a line mask: moves, lines and curves through chosen points, in the coordinates of the image at
/// 100 %. The line-mask filter holds one by value and stores its blob; the host edits it through the operations below.
/// A plain value: no references, no parent, no threads of its own.
class KXLineMaskShape {
public:
    enum Operation : int32_t {
        kOperationNone = 0,
        kOperationMoveTo = 1,
        kOperationLineTo = 2,
        /// A quadratic segment from the previous point to this one that passes through the curve point.
        kOperationCurveTo = 3,
    };

    /// What a handle hit is.
    enum Grabber : int32_t {
        kGrabberNone = 0,
        kGrabberPoint = 1,
        kGrabberCurvePoint = 2,
        /// The midpoint of a straight segment, where a curve point can be pulled out.
        kGrabberMidPoint = 3,
    };

    static constexpr float kUnset = std::numeric_limits<float>::infinity();
    /// The magic and format version of the stored blob.
    static constexpr int32_t kDataMagic = int32_t(0xDEAD1234);
    static constexpr int32_t kDataVersion = 2;

    struct Element {
        Operation operation = kOperationNone;
        _KXPointF point;
        _KXPointF curvePoint {kUnset, kUnset};
        /// The stroked outline of a curve for hit tests; built on first use, emptied by every edit.
        QPainterPath hitTestPath;
    };

    KXLineMaskShape() = default;

    const std::deque<Element>& elements() const { return mElements; }

    // Appending keeps the cached hit-test paths; every other edit clears them.
    void moveTo(const _KXPointF& point) { append(kOperationMoveTo, point); }
    void lineTo(const _KXPointF& point) { append(kOperationLineTo, point); }
    void curveTo(const _KXPointF& point) { append(kOperationCurveTo, point); }
    void addElement(const Element& element) { mElements.push_back(element); }
    /// Inserts a line to before the element at `index`; `index` == count appends. The caller gives an index in
    /// 0..count.
    void insertLineTo(int index, const _KXPointF& point);
    /// Appends a line to the first point and marks the shape closed; the shape has at least one element.
    void close();
    bool closed() const { return mClosed; }
    void setClosed(bool closed) { mClosed = closed; }
    void clear();
    /// The caller gives the index of an element.
    void deletePoint(int index);
    void deleteCurvePoint(int index);
    /// In a closed shape, the first and the last point move together.
    void setPointAtIndex(int index, const _KXPointF& point);
    void setCurvePointAtIndex(int index, const _KXPointF& point);
    void setFakeCurvePointAtIndex(int index);
    void setOperationAtIndex(int index, Operation operation);
    bool preview() const { return mPreview; }
    void setPreview(bool preview) { mPreview = preview; }

    Operation operationAtIndex(int index) const;
    bool hasPoints() const { return !mElements.empty(); }
    bool hasCurves() const;
    std::vector<_KXPointF> points() const;
    /// The control point of the quadratic from a to b that passes through m at its middle.
    static QPointF calcControlPoint(const QPointF& a, const QPointF& m, const QPointF& b);
    QPainterPath createPainterPath(float scale) const;
    _KXRectF extent() const;

    // Hit tests, in unscaled image coordinates.
    bool grabberIndexAtPoint(const _KXPointF& point, int& index, Grabber& grabber) const;
    int partIndexAtPoint(const _KXPointF& point) const;
    bool pointOnBorder(const _KXPointF& point) const { return partIndexAtPoint(point) >= 0; }
    bool pointInShape(const _KXPointF& point) const;

    QPainterPath createGripperPath(float scale, float handleSize) const;
    void paintGrippers(QPainter* painter, float handleSize) const;
    /// 24 bytes an element: point, curve point, and the operation twice, as floats in the machine's order.
    CFDataPtr createDataForOverlay() const;

    /// The mask of the shape at `scale` over the path's bounds: white inside (black when inverted), one 16-bit plane.
    /// kKXErrBadParam for any other `depth`; a failure to create the image is returned.
    int createMaskPixels(float scale, bool invert, int depth, KXImagePtr& out) const;

    int applyTransform(const QMatrix4x4& matrix);
    int containerRectChanged(const _KXRectF& oldRect, const _KXRectF& newRect);

    /// The blob: big-endian, magic, version 2, an Int64 count and 36 bytes an element. An empty shape gives none.
    int createData(CFDataPtr& out) const;
    /// Replaces the shape by a blob. Null changes nothing; a bad magic or version fails with kKXErrBadParam and
    /// leaves the shape alone; a blob that ends early, or whose count is more than it holds, keeps what was read and
    /// fails with kKXErrShapeRead. A shape that was read is closed.
    int loadData(CFDataRef data);

    bool operator==(const KXLineMaskShape& other) const;

protected:
    int loadInfoCurrent(QDataStream& stream);
    int loadInfoV1(QDataStream& stream);
    static bool readStrokeElement(QDataStream& stream, Element& element);
    static bool writeStrokeElement(QDataStream& stream, const Element& element);
    void clearHitTestPath() const;

private:
    void append(Operation operation, const _KXPointF& point);
    bool validIndex(int index) const { return index >= 0 && index < int(mElements.size()); }

    mutable std::deque<Element> mElements;
    bool mClosed = false;
    bool mPreview = false;
};
