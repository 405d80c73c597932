/*
 * Checks how the retouch group replays its bundles' tiles onto a pixel pair, and how it archives
 * itself and its pixel cache. Each test bundle carries one flat grey tile for before and one for
 * after, so a single sampled pixel tells which tile was drawn last. Replays run without a stack
 * controller, which works until a change message asks for the change to be recorded.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Support/RenderTest.h"

#include <gtest/gtest.h>

namespace {

/// A retouch bundle whose tiles are flat squares of one grey, before and after.
class TestRetouch : public KXCoreStackBundle, public IKXCoreStackRetouchBundle {
public:
    // A fill bundle differs in two ways: it gets its own class ID, and canDisable answers false.
    TestRetouch(uint8_t before, uint8_t after, bool fill = false)
        : mBefore(makeTile(before))
        , mAfter(makeTile(after))
        , mFill(fill)
    {
        if (fill)
            setClassID("bundle_retouch_fill");
    }
    // Lends the tile and keeps ownership, so the pointer is good only while the bundle lives.
    __KXImage* retouchTileForReplay(bool after, KXCorePixelPair*, bool) override { return after ? mAfter : mBefore; }
    bool canDisable() const override { return !mFill; }

private:
    static KXImagePtr makeTile(uint8_t grey)
    {
        // The tile covers x and y from 2 to 5. In the 8 by 8 target (3, 3) lies inside it and (0,
        // 0) outside.
        KXImagePtr tile = KXImageMake({2, 2, 4, 4}, 8, 4);
        for (int y = 2; y < 6; ++y)
            for (int x = 2; x < 6; ++x) {
                uint8_t* pixel = tile->pixel<uint8_t>(x, y);
                pixel[0] = pixel[1] = pixel[2] = grey;
                pixel[3] = 255;
            }
        return tile;
    }

    KXImagePtr mBefore;
    KXImagePtr mAfter;
    bool mFill;
};

class StackGroupRetouch : public RenderTest {};

} // namespace

TEST_F(StackGroupRetouch, ReplaysAfterTilesForwardAndBeforeTilesBackward)
{
    auto group = KXMakeShared<KXCoreStackGroupRetouch>();
    group->insertNodeAtIndex(KXMakeShared<TestRetouch>(10, 100).get(), -1);
    group->insertNodeAtIndex(KXMakeShared<TestRetouch>(20, 200).get(), -1);
    EXPECT_FALSE(group->canDraw());
    EXPECT_FALSE(group->hasContentAwareFill());
    // Being last with an after grey of 250, this bundle would decide the sampled pixel if the
    // forward replay drew it.
    group->insertNodeAtIndex(KXMakeShared<TestRetouch>(30, 250, true).get(), -1);
    EXPECT_TRUE(group->hasContentAwareFill());

    auto pixels = KXMakeShared<KXCorePixelPair>(KXImageMake({0, 0, 8, 8}, 8, 4).get(), nullptr);
    ASSERT_EQ(group->applyRetouch(KXCoreStackGroupRetouch::kRetouchAfter, pixels, nullptr), kKXNoError);
    // The after tiles in index order: the second bundle's is drawn last; the fill bundle is skipped.
    EXPECT_EQ(pixels->cpuPixels()->pixel<uint8_t>(3, 3)[0], 200);
    ASSERT_EQ(group->applyRetouch(KXCoreStackGroupRetouch::kRetouchBefore, pixels, nullptr), kKXNoError);
    // Going backward, 20 is drawn first and 10 over it, which brings back the state before the
    // first retouch. Index order would have left 20.
    EXPECT_EQ(pixels->cpuPixels()->pixel<uint8_t>(3, 3)[0], 10);
    EXPECT_EQ(pixels->cpuPixels()->pixel<uint8_t>(0, 0)[0], 0);

    group->removeNodeAtIndex(2);
    EXPECT_FALSE(group->hasContentAwareFill());
}

// A replay that cannot record its changes says so, and leaves the pixels as they were.
TEST_F(StackGroupRetouch, AFailedReplayIsReported)
{
    auto group = KXMakeShared<KXCoreStackGroupRetouch>();
    group->insertNodeAtIndex(KXMakeShared<TestRetouch>(10, 100).get(), -1);
    auto pixels = KXMakeShared<KXCorePixelPair>(KXImageMake({0, 0, 8, 8}, 8, 4).get(), nullptr);
    // Outside a stack controller the change can't be recorded.
    auto message = KXMakeShared<KXCoreStackChangeMsg>();
    // The same replay succeeds in the test above with a null message; passing one is what brings
    // in the recording.
    EXPECT_EQ(group->applyRetouch(KXCoreStackGroupRetouch::kRetouchAfter, pixels, message), kKXErrBadData);
    EXPECT_EQ(pixels->cpuPixels()->pixel<uint8_t>(3, 3)[0], 0);
    // Nor is there a cache to save of pixels that aren't there.
    EXPECT_EQ(group->save("photo", nullptr), kKXErrNoObject);
}

TEST_F(StackGroupRetouch, UpgradesVersionZeroAndStoresNoCacheWhenEmpty)
{
    auto group = KXMakeShared<KXCoreStackGroupRetouch>();
    // Gives the group a cached item first, so that the absent GUID key below comes from the group
    // being empty, not from the lack of an item.
    group->makeCachedItem()->makeUniqueNoCopy();
    CFMutableDictionaryPtr info;
    ASSERT_EQ(group->createInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(KXUtilsCFDictionaryGetValueInt(info, kKXCoreStackKeyRetouchVersion), 1);
    EXPECT_FALSE(info->contains(kKXCoreStackKeyCachePixelsGuid));
    // With no bundles there is nothing to cache, so save succeeds without pixels and drops the
    // cached item made above.
    EXPECT_EQ(group->save("photo", nullptr), kKXNoError);
    EXPECT_EQ(group->cachedItem(), nullptr);
    EXPECT_FALSE(group->apply("", nullptr, 1));

    // An archive without this key loads as version 0. It also says the group is off, so a loader
    // that merely took over the stored value would fail the check.
    info->remove(kKXCoreStackKeyRetouchVersion);
    info->set(kKXCoreStackKeyEnabled, false);
    ASSERT_EQ(group->loadInfo(nullptr, info), kKXNoError);
    EXPECT_TRUE(group->enabled()) << "an empty version-0 group is switched on";
}
