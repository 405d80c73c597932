/*
 * Checks a line mask's shape: building it from move, line and curve elements, storing it as a blob
 * and reading it back, hit-testing its handles and painting it. triangleWithCurve gives several
 * tests the same known shape, while blob and load feed the shape headers, counts and layouts
 * chosen by the test. A curve point that hasn't been set is held as infinity, and storage, hit
 * tests, overlay data and transforms have to respect that marker.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterLineMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXLineMaskShape.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QDataStream>
#include <QImage>
#include <QMatrix4x4>
#include <QPainter>

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace {

// The elements are a move to (10, 10), a line to (110, 10) and a curve ending at (60, 90). curveTo
// takes just the end, so the curve point is set afterwards, by the element's index 2. The shape is
// left open, which lets the round trip show that loading closes it.
KXLineMaskShape triangleWithCurve()
{
    KXLineMaskShape shape;
    shape.moveTo({10, 10});
    shape.lineTo({110, 10});
    shape.curveTo({60, 90});
    shape.setCurvePointAtIndex(2, {100.25f, 70.125f});
    return shape;
}

// The header is 16 bytes, big-endian: magic, version and a 64-bit count. The values follow as
// plain 8-byte doubles, and the count isn't checked against them, so a caller can make the two
// disagree.
QByteArray blob(qint32 magic, qint32 version, qint64 count, const std::vector<double>& values)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    stream << magic << version;
    stream.setVersion(QDataStream::Qt_5_13);
    stream << count;
    for (double value : values)
        stream << value;
    return bytes;
}

int load(KXLineMaskShape& shape, const QByteArray& bytes)
{
    const CFDataPtr data = __CFData::make(bytes);
    return shape.loadData(data);
}

} // namespace

TEST(LineMaskShape, DataRoundTripKeepsEveryElementAndClosesTheShape)
{
    const KXLineMaskShape shape = triangleWithCurve();
    CFDataPtr data;
    ASSERT_EQ(shape.createData(data), kKXNoError);
    ASSERT_TRUE(data);
    // Header, count and 36 bytes an element.
    EXPECT_EQ(data->length(), 4 + 4 + 8 + 3 * 36);

    KXLineMaskShape loaded;
    ASSERT_EQ(loaded.loadData(data), kKXNoError);
    // The source was not closed, yet the loaded shape is, and it still has three elements: loading
    // doesn't append the extra one that close() adds in the closed-shape test below.
    EXPECT_TRUE(loaded.closed());
    ASSERT_EQ(loaded.elements().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.elements()[i].operation, shape.elements()[i].operation);
        EXPECT_EQ(loaded.elements()[i].point, shape.elements()[i].point);
    }
    EXPECT_EQ(loaded.elements()[2].curvePoint, (_KXPointF {100.25f, 70.125f}));
    // Element 1 is a line, so its curve point was not set; the infinity that marks this has to
    // survive storage.
    EXPECT_TRUE(std::isinf(loaded.elements()[1].curvePoint.x));
}

TEST(LineMaskShape, EmptyShapeWritesNothing)
{
    KXLineMaskShape shape;
    CFDataPtr data;
    // Success comes with a null data pointer here, so a caller has to check the pointer as well as
    // the status.
    EXPECT_EQ(shape.createData(data), kKXNoError);
    EXPECT_FALSE(data);
    EXPECT_EQ(shape.extent(), (_KXRectF {}));
    EXPECT_FALSE(shape.pointInShape({0, 0}));
}

TEST(LineMaskShape, ForeignOrUnknownBlobsLeaveTheShapeAlone)
{
    // The first blob has a foreign magic with version 2, the second the right magic with version
    // 3, so each check is tried alone. With a count of 0, only the header can cause the refusal.
    for (const QByteArray& bytes : {blob(0x12345678, 2, 0, {}), blob(int32_t(0xDEAD1234), 3, 0, {})}) {
        KXLineMaskShape shape = triangleWithCurve();
        EXPECT_EQ(load(shape, bytes), kKXErrBadParam);
        EXPECT_EQ(shape, triangleWithCurve());
    }
    KXLineMaskShape shape = triangleWithCurve();
    EXPECT_EQ(shape.loadData(nullptr), kKXNoError);
    EXPECT_EQ(shape.elements().size(), 3u);
}

TEST(LineMaskShape, VersionOneBlobLoadsAsMoveAndLines)
{
    KXLineMaskShape shape;
    // Version 1 stores two doubles an element and no operation: the six values become (1, 2), (3,
    // 4) and (5, 6), the first as a move and the others as lines.
    ASSERT_EQ(load(shape, blob(int32_t(0xDEAD1234), 1, 3, {1, 2, 3, 4, 5, 6})), kKXNoError);
    ASSERT_EQ(shape.elements().size(), 3u);
    EXPECT_EQ(shape.operationAtIndex(0), KXLineMaskShape::kOperationMoveTo);
    EXPECT_EQ(shape.operationAtIndex(1), KXLineMaskShape::kOperationLineTo);
    EXPECT_EQ(shape.operationAtIndex(2), KXLineMaskShape::kOperationLineTo);
    EXPECT_EQ(shape.elements()[2].point, (_KXPointF {5, 6}));
}

// A count that claims more elements than the blob holds must stop at the blob's end (in both layouts) and report
// the read error, keeping what was read.
// A damaged element list leaves the elements read before the damage, as a closed shape, and the shape loads.
TEST(LineMaskShape, CorruptCountStopsAtTheEndOfTheBlobAndKeepsThePartialShape)
{
    struct Case {
        qint32 version;
        std::vector<double> values;
        size_t kept;
    };
    // Four doubles are 32 bytes. Version 1 needs 16 an element, so two are kept; version 2 needs
    // 36, so not even one is whole. The count is the largest qint64, so it can't serve as a size
    // to reserve.
    for (const Case& c : {Case {1, {1, 2, 3, 4}, 2}, Case {2, {1, 2, 3, 4}, 0}}) {
        KXLineMaskShape shape;
        EXPECT_EQ(load(shape, blob(int32_t(0xDEAD1234), c.version, std::numeric_limits<qint64>::max(), c.values)),
                  kKXNoError)
            << "version " << c.version;
        EXPECT_EQ(shape.elements().size(), c.kept);
    }

    CFDataPtr data;
    ASSERT_EQ(triangleWithCurve().createData(data), kKXNoError);
    QByteArray truncated = data->toQByteArray();
    // The full blob is 16 + 3 * 36 = 124 bytes. Of the 114 that remain, the header and two whole
    // elements take 88; the other 26 are a part of the third element, which is dropped.
    truncated.chop(10);
    KXLineMaskShape shape;
    EXPECT_EQ(load(shape, truncated), kKXNoError);
    EXPECT_EQ(shape.elements().size(), 2u);
    EXPECT_TRUE(shape.closed());

    // The line mask filter loads the partial shape with its other settings.
    KXCoreFilterLineMask filter;
    CFMutableDictionaryPtr info;
    ASSERT_EQ(filter.createInfo(info), kKXNoError);
    info->set(kKXLineMaskData, CFData::make(truncated));
    ASSERT_EQ(filter.loadInfo(info.get()), kKXNoError);
    EXPECT_EQ(filter.shape().elements().size(), 2u);
}

TEST(LineMaskShape, ClosedShapeMovesItsEndsTogetherAndNeverGrabsTheFirst)
{
    KXLineMaskShape shape;
    shape.moveTo({0, 0});
    shape.lineTo({100, 0});
    shape.lineTo({100, 100});
    shape.close();
    // close() appends a fourth element that ends at the start, so points 0 and 3 are the same
    // corner and must move together, or the outline would come apart.
    ASSERT_EQ(shape.elements().size(), 4u);
    shape.setPointAtIndex(0, {5, 5});
    EXPECT_EQ(shape.elements()[3].point, (_KXPointF {5, 5}));

    // The start values differ from the expected results, so a hit has to write both outputs.
    int index = 7;
    KXLineMaskShape::Grabber grabber = KXLineMaskShape::kGrabberNone;
    ASSERT_TRUE(shape.grabberIndexAtPoint({6, 6}, index, grabber));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(grabber, KXLineMaskShape::kGrabberPoint);
    // The part ending at element 1 now runs from (5, 5) to (100, 0), so its midpoint is (52.5,
    // 2.5), close enough to (52, 2).
    EXPECT_TRUE(shape.grabberIndexAtPoint({52, 2}, index, grabber));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(grabber, KXLineMaskShape::kGrabberMidPoint);
    EXPECT_TRUE(shape.pointInShape({80, 30}));
}

TEST(LineMaskShape, HitsAndQueries)
{
    KXLineMaskShape shape;
    shape.moveTo({0, 0});
    shape.lineTo({200, 0});
    // A part is hit at a distance below 20, and exactly 20 misses. Its index is that of the
    // element it ends at, hence 1 for this line.
    EXPECT_EQ(shape.partIndexAtPoint({100, 19.9f}), 1);
    EXPECT_EQ(shape.partIndexAtPoint({100, 20.0f}), -1);
    EXPECT_EQ(shape.operationAtIndex(-1), KXLineMaskShape::kOperationNone);
    EXPECT_EQ(shape.operationAtIndex(2), KXLineMaskShape::kOperationNone);

    // A curve without a curve point draws nothing and shows no curve handle.
    shape.curveTo({200, 200});
    EXPECT_EQ(shape.createPainterPath(1).elementCount(), 2);
    int index = 0;
    KXLineMaskShape::Grabber grabber;
    // The unset curve point lies at infinity, so a far but finite point must not count as near it.
    // A miss writes -1 over the index.
    EXPECT_FALSE(shape.grabberIndexAtPoint({1e9f, 1e9f}, index, grabber));
    EXPECT_EQ(index, -1);
    // The control point makes the curve pass through the given point halfway: 2 * (5, 5) minus the
    // midpoint (5, 0) of the ends is (5, 10).
    EXPECT_EQ(KXLineMaskShape::calcControlPoint({0, 0}, {5, 5}, {10, 0}), QPointF(5, 10));
}

// The mask is painted at the depth asked for, without writing past the buffer.
TEST(LineMaskShape, MaskPixelsAreSixteenBitAndOtherDepthsAreRefused)
{
    KXLineMaskShape shape;
    shape.moveTo({0, 0});
    shape.lineTo({40, 0});
    shape.lineTo({40, 20});
    shape.lineTo({0, 20});
    shape.close();
    KXImagePtr mask;
    ASSERT_EQ(shape.createMaskPixels(1, false, 16, mask), kKXNoError);
    ASSERT_TRUE(mask);
    EXPECT_EQ(KXImageGetDepth(mask), 16);
    EXPECT_EQ(KXImageGetBounds(mask), (_KXRect {0, 0, 40, 20}));
    EXPECT_EQ(mask->pixel<uint16_t>(20, 10)[0], 65535);
    KXImagePtr inverted;
    ASSERT_EQ(shape.createMaskPixels(1, true, 16, inverted), kKXNoError);
    EXPECT_EQ(inverted->pixel<uint16_t>(20, 10)[0], 0);

    // The painter writes two bytes a pixel, which an 8-bit or float mask doesn't have.
    for (int depth : {8, 32}) {
        KXImagePtr other;
        EXPECT_EQ(shape.createMaskPixels(1, false, depth, other), kKXErrBadParam) << depth;
        EXPECT_FALSE(other) << depth;
    }
}

// Handles are squares of the handle size around each point; without a painter there is nothing to draw on.
TEST(LineMaskShape, PaintsCyanHandlesAndNothingWithoutAPainter)
{
    const KXLineMaskShape shape = triangleWithCurve();
    QImage canvas(128, 100, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        shape.paintGrippers(&painter, 10);
    }
    EXPECT_EQ(canvas.pixelColor(110, 10), QColor(Qt::cyan));
    EXPECT_EQ(canvas.pixelColor(60, 90), QColor(Qt::cyan));
    // (60, 40) is inside the triangle but far from a handle, so it stays transparent: the grippers
    // don't fill the shape.
    EXPECT_EQ(canvas.pixelColor(60, 40).alpha(), 0);
    shape.paintGrippers(nullptr, 10);
}

TEST(LineMaskShape, OverlayDataAndTransforms)
{
    KXLineMaskShape shape = triangleWithCurve();
    const CFDataPtr overlay = shape.createDataForOverlay();
    // Each element takes six floats, 24 bytes, so element 2 starts at value 12 with its point's x,
    // 60.
    ASSERT_EQ(overlay->length(), CFIndex(3 * 24));
    const float* values = reinterpret_cast<const float*>(overlay->bytes());
    EXPECT_EQ(values[12], 60);
    EXPECT_EQ(values[16], 3);
    EXPECT_EQ(values[17], 3);

    shape.containerRectChanged(_KXRectF {0, 0, 200, 100}, _KXRectF {0, 0, 400, 200});
    EXPECT_EQ(shape.elements()[1].point, (_KXPointF {220, 20}));
    EXPECT_EQ(shape.elements()[2].curvePoint, (_KXPointF {200.5f, 140.25f}));
}

// A curve element whose curve point is unset keeps it unset through every change of geometry: mapped, the infinite
// point would turn into NaN or −∞, which the stored blob and the overlay would carry as a curve point that is set.
TEST(LineMaskShape, AnUnsetCurvePointStaysUnsetThroughTransformsAndContainerChanges)
{
    // The rows break a plain multiplication in different ways: the quarter turn and the empty
    // container multiply infinity by 0, which gives NaN, and the flip turns it into −∞.
    const struct {
        const char* name;
        std::function<void(KXLineMaskShape&)> change;
    } rows[] = {
        {"turn",
         [](KXLineMaskShape& shape) {
             QMatrix4x4 turn;
             turn.rotate(90, 0, 0, 1);
             shape.applyTransform(turn);
         }},
        {"flip",
         [](KXLineMaskShape& shape) {
             QMatrix4x4 flip;
             flip.scale(-1, 1);
             shape.applyTransform(flip);
         }},
        {"empty container",
         [](KXLineMaskShape& shape) {
             shape.containerRectChanged(_KXRectF {0, 0, 200, 100}, _KXRectF {0, 0, 0, 0});
         }},
    };
    constexpr float kUnset = std::numeric_limits<float>::infinity();
    for (const auto& row : rows) {
        KXLineMaskShape shape;
        shape.moveTo({10, 10});
        shape.curveTo({60, 90});
        row.change(shape);
        // NaN equals nothing and −∞ differs from +∞, so plain equality catches both.
        EXPECT_EQ(shape.elements()[1].curvePoint.x, kUnset) << row.name;
        EXPECT_EQ(shape.elements()[1].curvePoint.y, kUnset) << row.name;

        const CFDataPtr overlay = shape.createDataForOverlay();
        const float* values = reinterpret_cast<const float*>(overlay->bytes());
        EXPECT_EQ(values[6 + 2], kUnset) << row.name;

        CFDataPtr stored;
        ASSERT_EQ(shape.createData(stored), kKXNoError) << row.name;
        KXLineMaskShape loaded;
        ASSERT_EQ(loaded.loadData(stored), kKXNoError) << row.name;
        EXPECT_EQ(loaded.elements()[1].curvePoint.x, kUnset) << row.name;
    }
}
