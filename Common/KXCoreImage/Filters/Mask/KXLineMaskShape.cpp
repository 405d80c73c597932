/*
 * Keeps a mask outline as a list of elements, each with an end point and, for a curve, a point the
 * curve passes through. createPainterPath turns the list into a Qt path, which the bounds, the
 * inside test and the mask pixels are all taken from. A closed shape repeats its start as its last
 * element, and moving either one moves the other. Each curve element caches an outline for hit
 * testing, so an edit to existing elements must drop the caches. The list is stored as a
 * big-endian blob with a magic number and a version, and an older version can still be loaded.
 */
#include "Common/KXCoreImage/Filters/Mask/KXLineMaskShape.h"

#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFData.h"

#include <QBuffer>
#include <QDataStream>
#include <QImage>
#include <QMatrix4x4>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

/// The side of the square around a point, a curve point or a midpoint that grabs it.
constexpr float kGrabberSize = 30;
/// How near a segment a point must lie to hit it.
constexpr float kPartHitDistance = 20;
/// The stream layout of the stored blob: Qt 5.13's.
constexpr int kStreamVersion = QDataStream::Qt_5_13;

// One coordinate that isn't finite is enough, so this also catches a NaN, which a comparison with
// kUnset would not.
bool isUnset(const _KXPointF& point)
{
    return !std::isfinite(point.x) || !std::isfinite(point.y);
}

_KXPointF midPoint(const _KXPointF& a, const _KXPointF& b)
{
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// The point is the centre, so the square reaches 15 to each side: (100, 50) gives left 85, top 35,
// right 115, bottom 65.
_KXRectF squareAround(const _KXPointF& point)
{
    return {point.x - kGrabberSize / 2, point.y - kGrabberSize / 2, kGrabberSize, kGrabberSize};
}

} // namespace

// The point is copied before the list grows, so a reference into mElements may be passed. No
// cached outline is dropped, as a new last element changes no earlier segment.
void KXLineMaskShape::append(Operation operation, const _KXPointF& point)
{
    Element element;
    element.operation = operation;
    element.point = point;
    mElements.push_back(std::move(element));
}

// A cached outline depends on the element's own points and on the end point before it, so an edit
// can spoil its neighbour's too. All are dropped, and partIndexAtPoint builds them again when
// needed.
void KXLineMaskShape::clearHitTestPath() const
{
    for (Element& element : mElements)
        element.hitTestPath = QPainterPath();
}

// The index must lie between 0 and the element count. Inserting at i splits segment i: the new
// line runs from element i - 1 to the point, and the old element, now i + 1, continues from there.
void KXLineMaskShape::insertLineTo(int index, const _KXPointF& point)
{
    Element element;
    element.operation = kOperationLineTo;
    element.point = point;
    mElements.insert(mElements.begin() + index, std::move(element));
    clearHitTestPath();
}

// Needs at least one element, since the first point is read without a check. The added line gives
// the shape its repeated start.
void KXLineMaskShape::close()
{
    lineTo(mElements.front().point);
    mClosed = true;
    clearHitTestPath();
}

void KXLineMaskShape::clear()
{
    mElements.clear();
    mClosed = false;
}

// The index must be valid. The segment after the removed one now begins at the point before it.
void KXLineMaskShape::deletePoint(int index)
{
    mElements.erase(mElements.begin() + index);
    clearHitTestPath();
}

// The curve point must be unset along with the operation, because the gripper drawing looks only
// at the curve point and would still show its handle.
void KXLineMaskShape::deleteCurvePoint(int index)
{
    mElements[index].operation = kOperationLineTo;
    mElements[index].curvePoint = {kUnset, kUnset};
    clearHitTestPath();
}

void KXLineMaskShape::setPointAtIndex(int index, const _KXPointF& point)
{
    if (!validIndex(index))
        return;
    mElements[index].point = point;
    const int last = int(mElements.size()) - 1;
    // The start and the repeated start must stay equal or the outline would come apart. With five
    // elements, moving 0 also moves 4, and moving 4 also moves 0.
    if (mClosed && index == 0)
        mElements[last].point = point;
    else if (mClosed && index == last)
        mElements[0].point = point;
    clearHitTestPath();
}

void KXLineMaskShape::setCurvePointAtIndex(int index, const _KXPointF& point)
{
    if (!validIndex(index))
        return;
    mElements[index].curvePoint = point;
    clearHitTestPath();
}

// Puts the curve point halfway along the straight segment, so a curve through it still looks like
// the line until it is dragged. Index 0 has no segment before it and is refused. The operation
// isn't changed here.
void KXLineMaskShape::setFakeCurvePointAtIndex(int index)
{
    if (index < 1 || index >= int(mElements.size()))
        return;
    mElements[index].curvePoint = midPoint(mElements[index - 1].point, mElements[index].point);
    clearHitTestPath();
}

void KXLineMaskShape::setOperationAtIndex(int index, Operation operation)
{
    if (!validIndex(index))
        return;
    mElements[index].operation = operation;
    clearHitTestPath();
}

KXLineMaskShape::Operation KXLineMaskShape::operationAtIndex(int index) const
{
    return validIndex(index) ? mElements[index].operation : kOperationNone;
}

bool KXLineMaskShape::hasCurves() const
{
    return std::any_of(mElements.begin(), mElements.end(),
                       [](const Element& element) { return element.operation == kOperationCurveTo; });
}

// A closed shape gives its start twice, first and last.
std::vector<_KXPointF> KXLineMaskShape::points() const
{
    std::vector<_KXPointF> points;
    points.reserve(mElements.size());
    for (const Element& element : mElements)
        points.push_back(element.point);
    return points;
}

// A quadratic curve is at a/4 + c/2 + b/4 halfway along, and solving that for m gives the control
// point c. For a = (0, 0), b = (10, 0) and m = (5, 4) it is (5, 8).
QPointF KXLineMaskShape::calcControlPoint(const QPointF& a, const QPointF& m, const QPointF& b)
{
    return 2 * m - (a + b) / 2;
}

QPainterPath KXLineMaskShape::createPainterPath(float scale) const
{
    QPainterPath path;
    QPointF previous;
    for (size_t i = 0; i < mElements.size(); ++i) {
        const Element& element = mElements[i];
        const QPointF point(double(element.point.x) * scale, double(element.point.y) * scale);
        // The first element always starts the path, whatever its operation, so the path still has
        // a start after element 0 is deleted.
        if (i == 0) {
            path.moveTo(point);
        } else if (element.operation == kOperationLineTo) {
            path.lineTo(point);
        } else if (element.operation == kOperationCurveTo) {
            // An unset curve point gives a control point that isn't finite, which the path ignores.
            const QPointF curve(double(element.curvePoint.x) * scale, double(element.curvePoint.y) * scale);
            path.quadTo(2 * curve - previous / 2 - point / 2, point);
        }
        // Moves on even for an element that draws nothing, so a following curve takes its control
        // point from that element's point.
        previous = point;
    }
    return path;
}

_KXRectF KXLineMaskShape::extent() const
{
    if (mElements.empty())
        return {};
    // The bounds are those of the curve itself, not of its control points: a curve from (0, 0) to
    // (10, 0) through (5, 4) reaches 4, though its control point is at 8.
    const QRectF bounds = createPainterPath(1).boundingRect();
    return {float(bounds.x()), float(bounds.y()), float(bounds.width()), float(bounds.height())};
}

// The first hit in list order wins, and within an element the end point comes before the curve
// point or the midpoint. On a miss the index is -1 and the grabber is kGrabberNone.
bool KXLineMaskShape::grabberIndexAtPoint(const _KXPointF& point, int& index, Grabber& grabber) const
{
    index = -1;
    grabber = kGrabberNone;
    // Element 0 of a closed shape lies under the last one, so it is skipped and a hit on the start
    // reports the last index.
    for (size_t i = mClosed ? 1 : 0; i < mElements.size(); ++i) {
        const Element& element = mElements[i];
        Grabber hit = kGrabberNone;
        if (KXPointFInRectF(point, squareAround(element.point)))
            hit = kGrabberPoint;
        else if (element.operation == kOperationCurveTo && !isUnset(element.curvePoint)
                 && KXPointFInRectF(point, squareAround(element.curvePoint)))
            hit = kGrabberCurvePoint;
        else if (element.operation == kOperationLineTo && i > 0
                 && KXPointFInRectF(point, squareAround(midPoint(mElements[i - 1].point, element.point))))
            hit = kGrabberMidPoint;
        if (hit != kGrabberNone) {
            index = int(i);
            grabber = hit;
            return true;
        }
    }
    return false;
}

// The index names the segment that ends at that element, which is also where insertLineTo would
// split it.
int KXLineMaskShape::partIndexAtPoint(const _KXPointF& point) const
{
    for (size_t i = 1; i < mElements.size(); ++i) {
        Element& element = mElements[i];
        const _KXPointF& previous = mElements[i - 1].point;
        if (element.operation == kOperationLineTo) {
            if (KXPointFDistanceFromPointToLine(point, previous, element.point) < kPartHitDistance)
                return int(i);
        } else if (element.operation == kOperationCurveTo) {
            // Without a curve point there is no finite control point, so there is no outline to
            // test.
            if (isUnset(element.curvePoint))
                continue;
            if (element.hitTestPath.isEmpty()) {
                const QPointF a(previous.x, previous.y);
                const QPointF b(element.point.x, element.point.y);
                QPainterPath segment(a);
                segment.quadTo(calcControlPoint(a, QPointF(element.curvePoint.x, element.curvePoint.y), b), b);
                QPainterPathStroker stroker;
                // The curve is stroked because testing the bare path would also accept the area
                // between the curve and its chord. The width is the full one, so the outline
                // reaches 10 to each side.
                stroker.setWidth(kPartHitDistance);
                element.hitTestPath = stroker.createStroke(segment);
            }
            // The coordinates are cut to whole numbers first, so (10.7, 4.2) is tested as (10, 4).
            if (element.hitTestPath.contains(QPointF(int(point.x), int(point.y))))
                return int(i);
        }
    }
    return -1;
}

bool KXLineMaskShape::pointInShape(const _KXPointF& point) const
{
    if (!mClosed)
        return false;
    int index = -1;
    Grabber grabber = kGrabberNone;
    // A point on a grabber counts as inside even where its square sticks out past the outline. The
    // path keeps Qt's default odd-even rule, so an area the outline encloses twice is outside.
    return createPainterPath(1).contains(QPointF(point.x, point.y)) || grabberIndexAtPoint(point, index, grabber);
}

// The scale moves the handles but doesn't resize them. End points get squares and curve points
// circles; the start gets a circle only while the shape is open, as the last element's square
// covers it once closed.
QPainterPath KXLineMaskShape::createGripperPath(float scale, float handleSize) const
{
    QPainterPath path;
    for (const Element& element : mElements) {
        const QPointF corner(element.point.x * scale - handleSize / 2, element.point.y * scale - handleSize / 2);
        if (element.operation != kOperationMoveTo) {
            path.addRect(QRectF(corner, QSizeF(handleSize, handleSize)));
            if (element.curvePoint.x != kUnset)
                path.addEllipse(QRectF(QPointF(element.curvePoint.x * scale - handleSize / 2,
                                               element.curvePoint.y * scale - handleSize / 2),
                                       QSizeF(handleSize, handleSize)));
        } else if (!mClosed) {
            path.addEllipse(QRectF(corner, QSizeF(handleSize, handleSize)));
        }
    }
    return path;
}

void KXLineMaskShape::paintGrippers(QPainter* painter, float handleSize) const
{
    if (!painter)
        return;
    // Handles are placed at scale 1 and cut to whole pixels. The squares are always cyan, while
    // the circles use whatever pen and brush the painter has.
    const int side = int(handleSize);
    for (const Element& element : mElements) {
        const int x = int(element.point.x - handleSize / 2);
        const int y = int(element.point.y - handleSize / 2);
        if (element.operation != kOperationMoveTo) {
            painter->fillRect(x, y, side, side, Qt::cyan);
            if (element.curvePoint.x != kUnset)
                painter->drawEllipse(int(element.curvePoint.x - handleSize / 2),
                                     int(element.curvePoint.y - handleSize / 2), side, side);
        } else if (!mClosed) {
            painter->drawEllipse(x, y, side, side);
        }
    }
}

// Six floats an element: end point, curve point, then the operation twice. An unset curve point
// goes in as it is, so the reader must look at the operation before using it.
CFDataPtr KXLineMaskShape::createDataForOverlay() const
{
    std::vector<float> values;
    values.reserve(mElements.size() * 6);
    for (const Element& element : mElements) {
        values.insert(values.end(), {element.point.x, element.point.y, element.curvePoint.x, element.curvePoint.y,
                                     float(element.operation), float(element.operation)});
    }
    return __CFData::make(values.data(), CFIndex(values.size() * sizeof(float)));
}

int KXLineMaskShape::createMaskPixels(float scale, bool invert, int depth, KXImagePtr& out) const
{
    out.reset();
    // The painter writes 16-bit samples, which would run past the end of an 8-bit mask and mean nothing in a float one.
    KX_REQUIRE(depth == 16, kKXErrBadParam);
    const QPainterPath path = createPainterPath(scale);
    const QRectF bounds = path.boundingRect();
    // The mask covers only the path's bounds, so its origin is generally not (0, 0).
    const _KXRect rect
        = KXRectFToKXRectISQ({float(bounds.x()), float(bounds.y()), float(bounds.width()), float(bounds.height())});
    KXImagePtr image;
    KX_TRY(KXImageCreateWithParams2(rect, depth, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceDefault, image.out()));
    KX_TRY(KXImageFillColor(image, {invert ? 1.f : 0.f, 0, 0, 0}, 0, 0));
    uchar* const pixels = static_cast<uchar*>(KXImageLockBuffer(image));
    const size_t rowBytes = KXImageGetRowBytes(image);
    // Wraps the mask's own buffer without copying, so the painter writes straight into it. The row
    // length is passed because rows may be longer than their pixels.
    QImage wrapper(pixels, rect.width, rect.height, qsizetype(rowBytes), QImage::Format_Grayscale16);
    {
        // The inner block ends the painter before the image is handed on.
        QPainter painter(&wrapper);
        // Shifts path coordinates to the buffer: with a rect at (100, 50), the path's (100, 50)
        // lands on pixel (0, 0). The window has the buffer's size, so nothing is scaled.
        painter.setWindow(rect.x, rect.y, rect.width, rect.height);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, invert ? Qt::black : Qt::white);
    }
    // Set only once everything has succeeded; after a failure the caller's pointer is empty.
    out = std::move(image);
    return kKXNoError;
}

int KXLineMaskShape::applyTransform(const QMatrix4x4& matrix)
{
    for (Element& element : mElements) {
        if (element.operation == kOperationNone)
            continue;
        element.point = KXCoreImageUtils::KXPointFMap(matrix, element.point);
        // An unset curve point is left alone, since mapping it could give a NaN, which no longer
        // equals kUnset and would be drawn as a handle.
        if (element.operation == kOperationCurveTo && !isUnset(element.curvePoint))
            element.curvePoint = KXCoreImageUtils::KXPointFMap(matrix, element.curvePoint);
    }
    clearHitTestPath();
    return kKXNoError;
}

int KXLineMaskShape::containerRectChanged(const _KXRectF& oldRect, const _KXRectF& newRect)
{
    for (Element& element : mElements) {
        if (element.operation == kOperationNone)
            continue;
        element.point = KXPointFCreateMappedPoint(element.point, oldRect, newRect);
        // Unset curve points are skipped for the same reason as in applyTransform.
        if (element.operation == kOperationCurveTo && !isUnset(element.curvePoint))
            element.curvePoint = KXPointFCreateMappedPoint(element.curvePoint, oldRect, newRect);
    }
    clearHitTestPath();
    return kKXNoError;
}

// Takes 36 bytes: four doubles and a 32-bit operation. readStrokeElement must read the same order.
bool KXLineMaskShape::writeStrokeElement(QDataStream& stream, const Element& element)
{
    stream << double(element.point.x) << double(element.point.y) << double(element.curvePoint.x)
           << double(element.curvePoint.y) << qint32(element.operation);
    return stream.status() == QDataStream::Ok;
}

bool KXLineMaskShape::readStrokeElement(QDataStream& stream, Element& element)
{
    double x = 0, y = 0, curveX = 0, curveY = 0;
    qint32 operation = 0;
    stream >> x >> y >> curveX >> curveY >> operation;
    // Checked before the element is touched, so a short read leaves it as it was.
    if (stream.status() != QDataStream::Ok)
        return false;
    element.point = {float(x), float(y)};
    element.curvePoint = {float(curveX), float(curveY)};
    element.operation = Operation(operation);
    return true;
}

int KXLineMaskShape::createData(CFDataPtr& out) const
{
    out.reset();
    // An empty shape succeeds with no data, so the caller must check the pointer as well as the
    // result.
    if (mElements.empty())
        return kKXNoError;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    // The magic number and version come before the stream version is set, in the order loadData
    // reads them. Five elements make 196 bytes: 8 for these, 8 for the count and 5 × 36.
    stream << qint32(kDataMagic) << qint32(kDataVersion);
    stream.setVersion(kStreamVersion);
    stream << qint64(mElements.size());
    for (const Element& element : mElements) {
        if (!writeStrokeElement(stream, element))
            return KX_LOGGED(kKXErrShapeWrite);
    }
    CFDataPtr data = __CFData::make(bytes);
    KX_REQUIRE(data, kKXErrMemory);
    out = std::move(data);
    return kKXNoError;
}

// Appends to the list, so loadData empties it first.
int KXLineMaskShape::loadInfoCurrent(QDataStream& stream)
{
    qint64 count = 0;
    stream >> count;
    // The count comes from the blob: reading stops at its end, whatever the count says.
    for (qint64 i = 0; i < count; ++i) {
        Element element;
        if (!readStrokeElement(stream, element))
            return KX_LOGGED(kKXErrShapeRead);
        mElements.push_back(std::move(element));
    }
    // Catches a blob that ends within the count itself, where the loop never runs.
    return stream.status() == QDataStream::Ok ? kKXNoError : KX_LOGGED(kKXErrShapeRead);
}

// This version holds only end points, 16 bytes each, so the operations are made up here: a move
// for the first and lines for the rest.
int KXLineMaskShape::loadInfoV1(QDataStream& stream)
{
    qint64 count = 0;
    stream >> count;
    for (qint64 i = 0; i < count; ++i) {
        double x = 0, y = 0;
        stream >> x >> y;
        if (stream.status() != QDataStream::Ok)
            return KX_LOGGED(kKXErrShapeRead);
        append(i == 0 ? kOperationMoveTo : kOperationLineTo, {float(x), float(y)});
    }
    return stream.status() == QDataStream::Ok ? kKXNoError : KX_LOGGED(kKXErrShapeRead);
}

int KXLineMaskShape::loadData(CFDataRef data)
{
    // No data is no error, and the shape stays as it is.
    if (!data)
        return kKXNoError;
    QByteArray bytes = data->toQByteArray();
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    qint32 magic = 0, version = 0;
    stream >> magic;
    if (stream.status() != QDataStream::Ok || magic != kDataMagic)
        return KX_LOGGED(kKXErrBadParam);
    stream >> version;
    stream.setVersion(kStreamVersion);
    if (stream.status() != QDataStream::Ok || (version != kDataVersion && version != 1))
        return KX_LOGGED(kKXErrBadParam);

    // Cleared only after the header is accepted, so a blob with the wrong magic number or version
    // leaves the current shape intact.
    mElements.clear();
    mClosed = false;
    // A damaged element list is in the log; the elements read before the damage stay, as a closed shape.
    (void)(version == kDataVersion ? loadInfoCurrent(stream) : loadInfoV1(stream));
    // The blob doesn't record whether the shape was closed, so each loaded shape counts as closed.
    // Nothing is appended here: the repeated start has to be among the stored elements.
    mClosed = true;
    return kKXNoError;
}

// Compares the closed flag, the element count, and each element's operation and end point in
// order. The cached outlines take no part, so hit testing a shape doesn't change what it equals.
bool KXLineMaskShape::operator==(const KXLineMaskShape& other) const
{
    if (mClosed != other.mClosed || mElements.size() != other.mElements.size())
        return false;
    for (size_t i = 0; i < mElements.size(); ++i) {
        if (mElements[i].operation != other.mElements[i].operation
            || !KXPointFEqual(mElements[i].point, other.mElements[i].point))
            return false;
    }
    return true;
}
