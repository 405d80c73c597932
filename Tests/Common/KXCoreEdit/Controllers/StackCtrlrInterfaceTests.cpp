/*
 * Checks what IKXCoreStackCtrlr answers for a class that overrides nothing: mapping returns its
 * input, scaling is 1, and a request for pixels reports that it isn't implemented.
 */
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"

#include <gtest/gtest.h>

namespace {

/// A stack with no controller behind it.
class NoCtrlr final : public IKXCoreStackCtrlr {};

} // namespace

TEST(StackCtrlrInterface, AStackWithoutControllerMapsNothingAndDoesNoWork)
{
    NoCtrlr stack;
    const _KXPointF point {3, 4};
    EXPECT_EQ(stack.mapPointForward(point, kKXCoreStackMapPointLevelAll), point);
    EXPECT_EQ(stack.mapPointBackward(point), point);
    EXPECT_EQ(stack.mapAngleForward(12.5f, kKXCoreStackMapPointLevelLocal), 12.5f);
    EXPECT_EQ(stack.scalingFactorForward(kKXCoreStackMapPointLevelAll), 1.0f);
    _KXPointF points[2] {{1, 2}, {3, 4}};
    EXPECT_EQ(stack.mapPointsForward(2, points), 0);
    // The points are mapped in place, so the last one is read back to show that the array kept its
    // values.
    EXPECT_EQ(points[1], (_KXPointF {3, 4}));
    EXPECT_EQ(stack.settingsVersion(), 0);
    EXPECT_TRUE(stack.aiQuickMaskKey().isEmpty());
    __KXImage* pixels = nullptr;
    EXPECT_EQ(stack.imagePixelsAt100Copy(pixels), kKXErrNotImplemented);
    EXPECT_EQ(pixels, nullptr);
}
