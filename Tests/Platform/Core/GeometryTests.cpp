/*
 * Checks rectangle, matrix and transform arithmetic against worked values and, for regions and
 * affine transforms, against Qt. Rectangle tests compare exactly, because rounding and clipping
 * must give definite results, whereas mapped points go through expectNear with a tolerance.
 * Forward and inverse mappings are tested in pairs, so an error in the inversion shows as well.
 */
#include "Platform/Core/KXMatrix.h"
#include "Platform/Core/KXOrientation.h"
#include "Tests/Support/TestSupport.h"

#include <QMatrix4x4>
#include <QRegion>

namespace {

void expectNear(_KXPointF actual, QPointF expected, double tolerance = 1e-3)
{
    EXPECT_NEAR(actual.x, expected.x(), tolerance);
    EXPECT_NEAR(actual.y, expected.y(), tolerance);
}

} // namespace

TEST(Geometry, RectanglesSnapOutwardExceptForFloatError)
{
    // Edges are rounded, not sizes: from 0.5 to 2.5 becomes 0 to 3. An edge within float error of
    // a whole number goes to that number, so 9.9999 becomes 10. An empty rectangle stays empty,
    // and NaN gives zeros.
    const std::pair<_KXRectF, _KXRect> cases[] = {
        {{0.5f, -0.5f, 2, 2}, {0, -1, 3, 3}},
        {{9.9999f, 0, 10.0002f, 5}, {10, 0, 10, 5}},
        {KXRectFScale(KXRectFScale({0, 0, 60000, 40000}, 1 / 7.0f), 7), {0, 0, 60000, 40000}},
        {{3.5f, 3.5f, 0, 0}, {3, 3, 0, 0}},
        {kKXRectFInfinite, {-500000, -500000, 1000000, 1000000}},
        {{NAN, NAN, NAN, NAN}, {}},
    };
    for (const auto& [rect, snapped] : cases)
        EXPECT_EQ(KXRectFToKXRectISQ(rect), snapped) << rect.x << " " << rect.width;
    // These edges are far beyond the range of int; the width must be limited and not wrap to a
    // negative one.
    EXPECT_GT(KXRectFToKXRectISQ({-1e30f, -1e30f, 2e30f, 2e30f}).width, 0);
    // 0.1f lies slightly above a tenth, yet the width must be 600 and not 601.
    EXPECT_EQ(KXRectScale({0, 0, 6000, 4000}, 0.1f), KXRectMake(0, 0, 600, 400));
}

TEST(Geometry, IntersectionsAndUnionsKeepUncutRectanglesExact)
{
    // Adding an origin to a size and subtracting it again can change the last bits of such values,
    // so an uncut rectangle has to come back as it was.
    constexpr _KXRectF kOdd {0.1f, 1000.3f, 0.7f, 33.3f};
    EXPECT_EQ(KXRectFIntersect(kKXRectFInfinite, kOdd), kOdd);
    EXPECT_EQ(KXRectFSupersect({}, kOdd), kOdd);
    EXPECT_EQ(KXRectFIntersect({0, 0, 5, 5}, {5, 0, 5, 5}), _KXRectF {});
    EXPECT_EQ(KXRectFSupersect({0, 0, 5, 5}, {8, -2, 1, 1}), KXRectFMake(0, -2, 9, 7));
    // Shared area 1, joint area 2 + 2 - 1 = 3.
    EXPECT_FLOAT_EQ(KXRectFIOU({0, 0, 2, 1}, {1, 0, 2, 1}), 1 / 3.0f);
    EXPECT_TRUE(KXRectFIsAtInfinity(KXRectFOutset(kKXRectFAtInfinity, 50)));
    EXPECT_FALSE(KXRectFIsAtInfinity(kKXRectFInfinite));
}

TEST(Geometry, FittingKeepsTheShape)
{
    // Width decides: 90 / 300 = 0.3 gives 90 by 60, and the 30 rows left are split evenly, hence y
    // = 15.
    EXPECT_EQ(KXRectFitInRectProportional({5, 5, 300, 200}, {0, 0, 90, 90}), KXRectMake(0, 15, 90, 60));
    // The height would be 0.02 and is raised to 1, so the result is not empty.
    EXPECT_EQ(KXRectFitInRectProportional({0, 0, 9000, 2}, {0, 0, 90, 90}).size(), KXSizeMake(90, 1));
    // The smaller ratio, 60 / 20 = 3, would fit, but this version does not enlarge.
    EXPECT_EQ(KXRectFCalcScaleFactor({0, 0, 10, 20}, {0, 0, 60, 60}), 1);
    EXPECT_EQ(KXRectFCalcScaleFactorNoClamp({0, 0, 10, 20}, {0, 0, 60, 60}), 3);
    EXPECT_EQ(KXSizeFToKXSize(KXSizeFRotatedSizeWithMaxArea({400, 300}, 90)), KXSizeMake(300, 400));
    // The largest upright square within one turned by 45 degrees has the side 100 / √2, about
    // 70.7.
    EXPECT_EQ(KXSizeFToKXSize(KXSizeFRotatedSizeWithMaxArea({100, 100}, 45)), KXSizeMake(71, 71));
}

TEST(Geometry, UncoveredRectanglesTileWhatIsLeft)
{
    const auto toQt = [](_KXRect r) { return QRect(r.x, r.y, r.width, r.height); };
    constexpr _KXRect kArea {-5, 0, 50, 40};
    // The first two overlap, the second and third stick out of the area, and the last lies wholly
    // outside it.
    constexpr _KXRect kCovered[] = {{0, 5, 10, 10}, {5, 10, 60, 5}, {-20, 30, 30, 30}, {100, 100, 5, 5}};
    QRegion left(toQt(kArea));
    for (const _KXRect cover : kCovered)
        left -= toQt(cover);
    for (const _KXRect piece : KXRectUncoveredRects(kArea, kCovered)) {
        // A piece must lie within what is still uncovered. Taking it away afterwards exposes
        // overlapping pieces, and an empty rest at the end means no gap.
        EXPECT_EQ(left & toQt(piece), QRegion(toQt(piece)));
        left -= toQt(piece);
    }
    EXPECT_TRUE(left.isEmpty());
}

TEST(Geometry, AffineTransformsAgreeWithQt)
{
    // Qt applies the last call first: the centre (10, 20) moves to the origin, then come scaling,
    // turning, and the way back with the shift (7, -3) added.
    QMatrix4x4 reference;
    reference.translate(7 + 10, -3 + 20);
    reference.rotate(30, 0, 0, 1);
    reference.scale(2, -0.5f);
    reference.translate(-10, -20);
    const KXAffineTransform transform = KXAffineTransformMake(30, 2, -0.5f, 10, 20, 7, -3);
    expectNear(KXAffineTransformTransformPointF(transform, {4, 9}), reference.map(QPointF(4, 9)));
    expectNear(KXAffineTransformTransformPointF(KXAffineTransformInvert(transform), {4, 9}),
               reference.inverted().map(QPointF(4, 9)));

    // The second argument acts first: (3, 7) moves by (1, 2) to (4, 9), the point mapped above.
    const KXAffineTransform shiftedFirst
        = KXAffineTransformConcat(transform, KXAffineTransformMake(0, 1, 1, 0, 0, 1, 2));
    expectNear(KXAffineTransformTransformPointF(shiftedFirst, {3, 7}), reference.map(QPointF(4, 9)));
}

TEST(Geometry, HomographyCarriesCornersOntoCorners)
{
    constexpr _KXPointF kSources[] = {{0, 0}, {6000, 0}, {6000, 4000}, {0, 4000}};
    constexpr _KXPointF kDestinations[] = {{500, 100}, {5200, 400}, {5900, 3900}, {-80, 3500}};
    _KXMatrix4x4F matrix;
    ASSERT_OK(KXMatrix4x4FHomography(kSources, kDestinations, 4, matrix));
    for (int i = 0; i < 4; ++i) {
        expectNear(KXMatrix4x4FMapKXPointF(matrix, kSources[i]), {kDestinations[i].x, kDestinations[i].y}, 0.01);
        expectNear(KXMatrix4x4FMapKXPointF(KXMatrix4x4FInvert(matrix), kDestinations[i]),
                   {kSources[i].x, kSources[i].y}, 0.01);
    }
    // Points on one line do not determine a homography, so the call has to report bad data.
    constexpr _KXPointF kInLine[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    EXPECT_EQ(KXMatrix4x4FHomography(kInLine, kDestinations, 4, matrix), kKXErrBadData);
}
