/*
 * Turns a small noise layer on a 40 by 30 canvas by each quarter turn and checks that mapped
 * points agree with the pixels of the rotated image, that parameters made from an orientation map
 * alike, and that inverting undoes the mapping.
 */
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Tests/Common/KXCoreImage/GPU/GPUTestImages.h"

namespace {

TEST(RotateParams, PointsFollowTheirPixelsAndTheInverseBringsThemBack)
{
    const _KXRectF canvas {0, 0, 40, 30};
    const KXImagePtr layer = makeNoise({5, 8, 7, 4}, 16, 1);
    const std::pair<KXCoreRotateDirection, KXMetaDataOrientation> kTurns[] = {
        {kKXCoreRotateNone, kKXMetaDataOrientationNormal},
        {kKXCoreRotate90CW, kKXMetaDataOrientationRotate90CW},
        {kKXCoreRotate90CCW, kKXMetaDataOrientationRotate90CCW},
        {kKXCoreRotate180, kKXMetaDataOrientationRotate180},
    };
    for (const auto& [direction, orientation] : kTurns) {
        SCOPED_TRACE(direction);
        KXCoreRotateParams params;
        params.initialize(direction, KXRectFOffset(canvas, 3, 3));
        EXPECT_EQ(params.mapRect(canvas), (_KXRectF {0, 0, params.rotatedWidth, params.rotatedHeight}));
        EXPECT_EQ(params.createScaled(0.5f).rotatedWidth, params.rotatedWidth / 2);

        KXImagePtr rotated;
        ASSERT_OK(params.createRotatedImage(layer, false, rotated.outRef()));
        // The centre of layer pixel (6, 10). Half a turn takes it to (33.5, 19.5), which truncates
        // to pixel (33, 19); the corner (6, 10) would give (34, 20), one pixel off.
        const _KXPointF pixelCenter {6.5f, 10.5f};
        const _KXPointF mapped = params.mapPoint(pixelCenter);
        EXPECT_EQ(*rotated->pixel<uint16_t>(int(mapped.x), int(mapped.y)), *layer->pixel<uint16_t>(6, 10));

        KXCoreRotateParams fromOrientation;
        fromOrientation.initializeAboutRawOrigin(orientation, canvas);
        EXPECT_EQ(fromOrientation.mapPoint(pixelCenter), mapped);

        // Inverts in place, so `mapped` had to be computed before.
        params.invert();
        EXPECT_EQ(params.mapPoint(mapped), pixelCenter);
        EXPECT_EQ(params.rotatedWidth, canvas.width);
    }
}

} // namespace
