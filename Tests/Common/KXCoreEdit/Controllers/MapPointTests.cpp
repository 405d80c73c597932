/*
 * Tests how a map point orders its image creators, builds a chain of images from them and maps
 * points and rects through it. The creators are fakes that return their input scaled by a fixed
 * factor and write their names to a log owned by the test. That log shows the order of a build and
 * also whether a mapping built the chain again.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackMapPoint.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// A controller whose geometry scales by a factor, and which notes when it adds its map-point image.
class ScalingCreator final : public IKXCoreStackCtrlr {
public:
    ScalingCreator(std::string name, int weight, float scale, std::vector<std::string>& calls)
        : mName(std::move(name))
        , mWeight(weight)
        , mScale(scale)
        , mCalls(calls)
    {
    }

    int renderWeight() override { return mWeight; }
    int createMapPointImage(KXCoreStackCreateImageParams&, KXCoreImage* input, KXCoreImage*& image) override
    {
        // Logged before the failure switch is read, so a failed attempt leaves an entry too.
        mCalls.push_back(mName);
        if (fail)
            return kKXErrFailed;
        KXSharedPtrCpp<KXCoreImage> scaled;
        KX_TRY(KXCoreImageUtils::createScaledImage(input, mScale, scaled));
        // Hands the reference over to the caller; scaled would otherwise release the image on
        // return.
        image = scaled.detach();
        return kKXNoError;
    }

    bool fail = false;

private:
    std::string mName;
    int mWeight;
    float mScale;
    // Refers to the test's own vector, which therefore has to be declared before the creators and
    // outlive them.
    std::vector<std::string>& mCalls;
};

} // namespace

TEST(MapPoint, KeepsCreatorsByWeightAndBuildsFromTheHeaviest)
{
    std::vector<std::string> calls;
    ScalingCreator first("first 3", 3, 1, calls), light("1", 1, 1, calls), second("second 3", 3, 1, calls);
    auto mapPoint = KXMakeShared<KXCoreStackMapPoint>();
    EXPECT_EQ(mapPoint->addTransformImageCreator(&first), kKXNoError);
    EXPECT_EQ(mapPoint->addTransformImageCreator(&light), kKXNoError);
    EXPECT_EQ(mapPoint->addTransformImageCreator(&second), kKXNoError);
    EXPECT_EQ(mapPoint->addTransformImageCreator(&light), kKXErrBadData);
    EXPECT_EQ(mapPoint->addTransformImageCreator(nullptr), kKXErrBadParam);
    // Ascending by weight, with a newcomer placed before its equals: {first}, {light, first},
    // {light, second, first}. The build walks the list from the back, so equal weights run in the
    // order they were added.
    EXPECT_EQ(mapPoint->transformImageCreators(), (std::vector<IKXCoreStackCtrlr*> {&light, &second, &first}));
    ASSERT_EQ(mapPoint->setupMapPointImages(), kKXNoError);
    EXPECT_EQ(calls, (std::vector<std::string> {"first 3", "second 3", "1"}));
}

TEST(MapPoint, MapsThroughTheChainUntilReset)
{
    std::vector<std::string> calls;
    ScalingCreator half("half", 1000, 0.5f, calls);
    auto mapPoint = KXMakeShared<KXCoreStackMapPoint>();
    EXPECT_EQ(mapPoint->mapPointForward({10, 20}), (_KXPointF {10, 20}));
    EXPECT_EQ(mapPoint->scalingFactorForward(), 1.0f);

    mapPoint->addTransformImageCreator(&half);
    mapPoint->reset();
    // The first mapping after the reset builds the chain with half in it: 10 x 0.5 = 5 and 20 x
    // 0.5 = 10.
    EXPECT_EQ(mapPoint->mapPointForward({10, 20}), (_KXPointF {5, 10}));
    EXPECT_EQ(mapPoint->mapPointBackward({5, 10}), (_KXPointF {10, 20}));
    _KXPointF points[2] {{2, 4}, {6, 8}};
    EXPECT_EQ(mapPoint->mapPointsForward(2, points), kKXNoError);
    EXPECT_EQ(points[1], (_KXPointF {3, 4}));
    EXPECT_EQ(calls.size(), 1u) << "the chain is kept between mappings";

    // A chain that cannot be built maps every value to itself, and the next mapping tries again.
    half.fail = true;
    mapPoint->reset();
    EXPECT_EQ(mapPoint->mapPointForward({10, 20}), (_KXPointF {10, 20}));
    EXPECT_EQ(mapPoint->mapRectForward({0, 0, 8, 8}), (_KXRectF {0, 0, 8, 8}));
    _KXPointF point {1, 1};
    // The array form reports the build's error, which the point and rect forms can't since they
    // return the mapped value.
    EXPECT_EQ(mapPoint->mapPointsBackward(1, &point), kKXErrFailed);
    half.fail = false;
    // No reset comes before this, so the failed attempt can't have been kept as a finished chain.
    EXPECT_EQ(mapPoint->mapRectForward({0, 0, 8, 8}), (_KXRectF {0, 0, 4, 4}));
}
