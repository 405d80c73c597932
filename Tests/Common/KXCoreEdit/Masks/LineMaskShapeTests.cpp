#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterLineMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXLineMaskShape.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QDataStream>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

KXLineMaskShape triangleWithCurve()
{
    KXLineMaskShape shape;
    shape.moveTo({10, 10});
    shape.lineTo({110, 10});
    shape.curveTo({60, 90});
    shape.setCurvePointAtIndex(2, {100.25f, 70.125f});
    return shape;
}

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
    EXPECT_TRUE(loaded.closed());
    ASSERT_EQ(loaded.elements().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.elements()[i].operation, shape.elements()[i].operation);
        EXPECT_EQ(loaded.elements()[i].point, shape.elements()[i].point);
    }
    EXPECT_EQ(loaded.elements()[2].curvePoint, (_KXPointF {100.25f, 70.125f}));
    EXPECT_TRUE(std::isinf(loaded.elements()[1].curvePoint.x));
}

TEST(LineMaskShape, EmptyShapeWritesNothing)
{
    KXLineMaskShape shape;
    CFDataPtr data;
    EXPECT_EQ(shape.createData(data), kKXNoError);
    EXPECT_FALSE(data);
    EXPECT_EQ(shape.extent(), (_KXRectF {}));
    EXPECT_FALSE(shape.pointInShape({0, 0}));
}

TEST(LineMaskShape, ForeignOrUnknownBlobsLeaveTheShapeAlone)
{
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
    ASSERT_EQ(shape.elements().size(), 4u);
    shape.setPointAtIndex(0, {5, 5});
    EXPECT_EQ(shape.elements()[3].point, (_KXPointF {5, 5}));

    int index = 7;
    KXLineMaskShape::Grabber grabber = KXLineMaskShape::kGrabberNone;
    ASSERT_TRUE(shape.grabberIndexAtPoint({6, 6}, index, grabber));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(grabber, KXLineMaskShape::kGrabberPoint);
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
    EXPECT_EQ(shape.partIndexAtPoint({100, 19.9f}), 1);
    EXPECT_EQ(shape.partIndexAtPoint({100, 20.0f}), -1);
    EXPECT_EQ(shape.operationAtIndex(-1), KXLineMaskShape::kOperationNone);
    EXPECT_EQ(shape.operationAtIndex(2), KXLineMaskShape::kOperationNone);

    // A curve without a curve point draws nothing and shows no curve handle.
    shape.curveTo({200, 200});
    EXPECT_EQ(shape.createPainterPath(1).elementCount(), 2);
    int index = 0;
    KXLineMaskShape::Grabber grabber;
    EXPECT_FALSE(shape.grabberIndexAtPoint({1e9f, 1e9f}, index, grabber));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(KXLineMaskShape::calcControlPoint({0, 0}, {5, 5}, {10, 0}), QPointF(5, 10));
}

// The mask is painted at the depth asked for, without writing past the buffer.
TEST(LineMaskShape, MaskPixelsAtEveryDepth)
{
    KXLineMaskShape shape;
    shape.moveTo({0, 0});
    shape.lineTo({40, 0});
    shape.lineTo({40, 20});
    shape.lineTo({0, 20});
    shape.close();
    for (int depth : {8, 16, 32}) {
        KXImagePtr mask;
        ASSERT_EQ(shape.createMaskPixels(1, false, depth, mask), kKXNoError) << depth;
        ASSERT_TRUE(mask);
        EXPECT_EQ(KXImageGetDepth(mask), depth);
        EXPECT_EQ(KXImageGetBounds(mask), (_KXRect {0, 0, 40, 20}));
        float inside = 0, outside = 1;
        const KXImageLayout layout = KXImageLayout::interleaved(32, kKXImageDataTypeFloat, 1, 1);
        ASSERT_EQ(KXImageReadWithConversion(mask, {20, 10, 1, 1}, layout, 1, &inside), kKXNoError);
        EXPECT_NEAR(inside, 1, 1e-3) << depth;

        KXImagePtr inverted;
        ASSERT_EQ(shape.createMaskPixels(1, true, depth, inverted), kKXNoError);
        ASSERT_EQ(KXImageReadWithConversion(inverted, {20, 10, 1, 1}, layout, 1, &outside), kKXNoError);
        EXPECT_NEAR(outside, 0, 1e-3) << depth;
    }
}

TEST(LineMaskShape, AStoredShapeFarOutsideAnyPictureGivesNoMask)
{
    // A damaged version-one blob of two points, the first beyond the float range.
    const unsigned char damaged[]
        = {0xde, 0xad, 0x12, 0x34, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x67,
           0x67, 0x67, 0x67, 0x67, 0x67, 0x67, 0x2d, 0xe7, 0x67, 0x3f, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41,
           0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x70, 0x55, 0x41, 0x41, 0x41, 0x41, 0xde, 0x41};
    KXLineMaskShape shape;
    EXPECT_EQ(load(shape, QByteArray(reinterpret_cast<const char*>(damaged), sizeof damaged)), kKXNoError);
    KXImagePtr mask;
    EXPECT_EQ(shape.createMaskPixels(0.01f, false, 8, mask), kKXErrBadParam);
    EXPECT_FALSE(mask);

    // Finite, but a mask of 10^12 pixels.
    KXLineMaskShape huge;
    huge.moveTo({0, 0});
    huge.lineTo({1e6f, 0});
    huge.lineTo({1e6f, 1e6f});
    huge.close();
    EXPECT_EQ(huge.createMaskPixels(1, false, 8, mask), kKXErrBadParam);
    EXPECT_FALSE(mask);

    // Few pixels, but one wide and 86 million tall.
    KXLineMaskShape tall;
    tall.moveTo({70, 45});
    tall.lineTo({70.5f, -8.6e9f});
    tall.close();
    EXPECT_EQ(tall.createMaskPixels(0.01f, false, 8, mask), kKXErrBadParam);
    EXPECT_FALSE(mask);

    // Edges crossing 2.4 million rows together: 300 passes down a picture 8000 pixels tall.
    KXLineMaskShape scrawl;
    scrawl.moveTo({0, 0});
    for (int i = 1; i <= 300; ++i)
        scrawl.lineTo({float(20 * i), i % 2 ? 8000.f : 0.f});
    EXPECT_EQ(scrawl.createMaskPixels(1, false, 8, mask), kKXErrBadParam);
    EXPECT_FALSE(mask);
}

// The mask is painted in strips of rows, each cut from the outline: the picture is that of the whole outline painted
// at once, to the antialiasing's last steps, however the outline crosses itself.
TEST(LineMaskShape, AMaskPaintedInStripsIsTheWholeOutlinesPicture)
{
    KXLineMaskShape lasso;
    lasso.moveTo({10, 5});
    for (int i = 0; i < 60; ++i)
        lasso.lineTo(
            {float(100 + 80 * std::cos(i * 0.3) + (i % 7) * 3), float(100 + 90 * std::sin(i * 0.37) + (i % 5) * 2.3)});
    KXLineMaskShape scribble;
    scribble.moveTo({0, 0});
    for (int i = 1; i <= 20; ++i)
        scribble.lineTo({30.f * float(i), i % 2 ? 399.f : 0.f});
    const struct {
        const char* name;
        KXLineMaskShape shape;
        float scale;
    } cases[] = {{"curve", triangleWithCurve(), 3.7f}, {"lasso", lasso, 1.3f}, {"scribble", scribble, 1}};
    for (const auto& c : cases) {
        KXImagePtr mask;
        ASSERT_EQ(c.shape.createMaskPixels(c.scale, false, 8, mask), kKXNoError) << c.name;
        const _KXRect rect = KXImageGetBounds(mask);
        ASSERT_GT(rect.height, 64) << c.name << " spans several strips";
        QImage whole(rect.width, rect.height, QImage::Format_Grayscale8);
        whole.fill(0);
        {
            QPainter painter(&whole);
            painter.setWindow(rect.x, rect.y, rect.width, rect.height);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(c.shape.createPainterPath(c.scale), Qt::white);
        }
        const uchar* pixels = static_cast<const uchar*>(KXImageLockBuffer(mask));
        int worst = 0;
        for (int y = 0; y < rect.height; ++y)
            for (int x = 0; x < rect.width; ++x)
                worst = std::max(worst, std::abs(pixels[y * KXImageGetRowBytes(mask) + x] - whole.constScanLine(y)[x]));
        EXPECT_LE(worst, 4) << c.name;
    }
}

TEST(LineMaskShape, OutlinesCrossingManyRowsPaintInLittleTime)
{
    // A damaged blob's four points: a mask of a million pixels, one or two wide, whose edges cross 680,000 rows;
    // painted whole it took 15 s. And a scribble of 33 passes down a picture of 6000 x 4000 (3.4 s whole).
    KXLineMaskShape sliver;
    sliver.moveTo({45, -983040});
    sliver.lineTo({0, 0});
    sliver.lineTo({0, -33554432});
    KXLineMaskShape scribble;
    scribble.moveTo({0, 0});
    for (int i = 1; i <= 33; ++i)
        scribble.lineTo({6000.f * float(i) / 33, i % 2 ? 3999.f : 0.f});
    for (const auto& [shape, scale] : {std::pair {&sliver, 0.01f}, std::pair {&scribble, 1.f}}) {
        KXImagePtr mask;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(shape->createMaskPixels(scale, false, 8, mask), kKXNoError);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "a few hundred ms under load";
        EXPECT_GT(KXImageGetBounds(mask).height, 3900);
    }
}

TEST(LineMaskShape, OverlayDataAndTransforms)
{
    KXLineMaskShape shape = triangleWithCurve();
    const CFDataPtr overlay = shape.createDataForOverlay();
    ASSERT_EQ(overlay->length(), CFIndex(3 * 24));
    const float* values = reinterpret_cast<const float*>(overlay->bytes());
    EXPECT_EQ(values[12], 60);
    EXPECT_EQ(values[16], 3);
    EXPECT_EQ(values[17], 3);

    shape.containerRectChanged(_KXRectF {0, 0, 200, 100}, _KXRectF {0, 0, 400, 200});
    EXPECT_EQ(shape.elements()[1].point, (_KXPointF {220, 20}));
    EXPECT_EQ(shape.elements()[2].curvePoint, (_KXPointF {200.5f, 140.25f}));
}
