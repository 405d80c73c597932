/*
 * Checks a stack item, which keeps its parameters in a filter created from a class name, through
 * setting, comparing, resetting, archiving and random draws. One fixture puts an exposure item
 * under a parent that counts change notices; the remaining cases use bare items or static
 * functions. An item has no filter until initialize or loadInfo has succeeded, and until then it
 * answers with empty values.
 */
#include "Common/Components/KXCoreStackAsset.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterExposure.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFNumber.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Parent for item nodes that does nothing on a change notice but count it, so a test can tell
// silent operations from reported ones.
class CountingParent : public KXCoreStackNode {
public:
    CountingParent()
        : KXCoreStackNode(kKXCoreStackNodeTypeBundle, kKXCoreStackKeyItems, kKXCoreStackNodeTypeItem)
    {
    }
    void visit(IKXCoreStackTraversalDelegate*) override {}
    void childChanged(KXCoreStackNode*, CFStringRef) override { ++changes; }
    int changes = 0;
};

struct ItemFixture : ::testing::Test {
    void SetUp() override
    {
        // The filter is created before the item has a parent, so nothing reported while
        // initialising can enter the count.
        ASSERT_EQ(item->initialize(CFSTR("KXCoreFilterExposure"), nullptr), kKXNoError);
        parent->insertNodeAtIndex(item, -1);
    }
    KXSharedPtrCpp<CountingParent> parent = KXMakeShared<CountingParent>();
    KXSharedPtrCpp<KXCoreStackItem> item = KXMakeShared<KXCoreStackItem>();
};

} // namespace

TEST_F(ItemFixture, OnlyARealChangeReachesTheParent)
{
    EXPECT_EQ(item->classID(), "KXCoreFilterExposure");
    EXPECT_EQ(item->displayName(), "Exposure");
    // The exposure is already 0, so this sets nothing new and must not notify.
    EXPECT_FALSE(item->setParamFloat(kKXExposureAmount, 0));
    EXPECT_EQ(parent->changes, 0);
    EXPECT_TRUE(item->setParamFloat(kKXExposureAmount, 1.5f));
    EXPECT_EQ(parent->changes, 1);
    EXPECT_FALSE(item->isDefault());
    EXPECT_FALSE(item->isKeyDefault(kKXExposureAmount));
    EXPECT_TRUE(item->setParamFloat(kKXExposureAmount, NAN));
    // NaN is unequal even to itself, so setting it again counts as another change: 1 + 2 = 3.
    EXPECT_TRUE(item->setParamFloat(kKXExposureAmount, NAN));
    EXPECT_EQ(parent->changes, 3);

    constexpr CFStringRef kName = CFSTR("TestName");
    // A null for a name that holds no value leaves things as they were. Only the first "x" counts,
    // taking the total from 3 to 4.
    EXPECT_FALSE(item->setParamCFString(kName, CFStringRef(nullptr)));
    EXPECT_TRUE(item->setParamCFString(kName, QStringLiteral("x")));
    EXPECT_FALSE(item->setParamCFString(kName, QStringLiteral("x")));
    EXPECT_EQ(parent->changes, 4);
}

TEST_F(ItemFixture, AppliesAndComparesWithoutNotifying)
{
    auto info = CFDictionary::make({{kKXExposureAmount, 2.0f}});
    // Applying a dictionary changes the value without telling the parent, unlike the single
    // setters.
    EXPECT_EQ(item->applyInfo(info), kKXNoError);
    EXPECT_EQ(parent->changes, 0);
    EXPECT_FLOAT_EQ(item->paramFloat(kKXExposureAmount), 2.0f);
    EXPECT_TRUE(item->compareInfo(info));
    // Only the keys in the given dictionary are compared. With none there is nothing to differ,
    // while a key the item lacks is a mismatch.
    EXPECT_TRUE(item->compareInfo(CFDictionary::make().get()));
    EXPECT_FALSE(item->compareInfo(CFDictionary::make({{CFSTR("Missing"), 1}}).get()));
    EXPECT_EQ(item->applyInfo(nullptr), kKXErrBadParam);
    // An empty key list does not pass as default while the exposure stands at 2.
    EXPECT_FALSE(item->isKeysDefault({}));

    // Resetting a key does notify, in contrast to applyInfo, which is why the count ends at 1.
    EXPECT_EQ(item->resetKey(kKXExposureAmount), kKXNoError);
    EXPECT_TRUE(item->isKeysDefault({kKXExposureAmount}));
    EXPECT_EQ(parent->changes, 1);
}

TEST_F(ItemFixture, ReadsBoundsAndZeroWhereNoneAreDeclared)
{
    // Starting from 9, which is neither of the expected bounds, shows that the call writes both
    // outputs.
    float min = 9, max = 9;
    EXPECT_EQ(item->paramMinMaxFloat(kKXExposureAmount, min, max), kKXNoError);
    EXPECT_FLOAT_EQ(min, -3);
    EXPECT_FLOAT_EQ(max, 3);
    // An undeclared parameter is no error, so the status cannot be used to detect one; both bounds
    // simply become 0.
    EXPECT_EQ(item->paramMinMaxFloat(CFSTR("Missing"), min, max), kKXNoError);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 0);
    int imin = 9, imax = 9;
    EXPECT_EQ(item->paramMinMaxInt(CFSTR("Missing"), imin, imax), kKXNoError);
    EXPECT_EQ(imin, 0);
    EXPECT_EQ(imax, 0);
}

TEST(StackItem, AnItemWithoutAFilterNeitherArchivesNorApplies)
{
    // An item whose archive failed to load has no filter; archiving or applying settings to it must not
    // reach through the missing filter.
    auto item = KXMakeShared<KXCoreStackItem>();
    CFMutableDictionaryPtr info;
    EXPECT_EQ(item->createInfo(nullptr, info), kKXErrNoObject);
    auto settings = CFDictionary::make({{kKXExposureAmount, 2.0f}});
    EXPECT_EQ(item->applyInfo(settings), kKXErrNoObject);

    // Nor does any other operation: the getters answer nothing, the setters change nothing, and the item is at its
    // defaults and equal to another without a filter.
    const CFStringRef key = kKXExposureAmount;
    EXPECT_EQ(item->reset(), kKXNoError);
    EXPECT_FALSE(item->parameter(key));
    EXPECT_FALSE(item->paramBool(key));
    EXPECT_EQ(item->paramInt(key), 0);
    EXPECT_EQ(item->paramFloat(key), 0);
    EXPECT_FALSE(item->paramCFString(key));
    EXPECT_EQ(item->paramKXPointF(key).x, 0);
    EXPECT_EQ(item->paramKXRectF(key).width, 0);
    EXPECT_EQ(item->paramKXVec2F(key).x, 0);
    EXPECT_EQ(item->paramKXVec3F(key).x, 0);
    EXPECT_TRUE(item->paramQMatrix4x4(key).isIdentity());
    EXPECT_EQ(item->paramIndexedFloat(key, 0, key), 0);
    // A missing filter reads back as the identity, so the matrix to set must differ from it. The
    // other setters likewise get values unlike the empty answers above, so none can return false
    // merely because the value is the same.
    QMatrix4x4 scaled;
    scaled.scale(2);
    const bool changed[] {item->setParamBool(key, true),
                          item->setParamInt(key, 3),
                          item->setParamFloat(key, 2),
                          item->setParamCFString(key, CFSTR("x")),
                          item->setParamKXPointF(key, {1, 2}),
                          item->setParamKXRectF(key, {1, 2, 3, 4}),
                          item->setParamKXVec2F(key, {1, 2}),
                          item->setParamKXVec3F(key, {1, 2, 3}),
                          item->setParamQMatrix4x4(key, scaled),
                          item->setParamIndexedFloat(key, 0, key, 1),
                          item->setParameter(key, CFNumber::makeReal(1).get())};
    for (bool each : changed)
        EXPECT_FALSE(each);
    EXPECT_TRUE(item->isDefault());
    EXPECT_TRUE(item->isKeyDefault(key));
    EXPECT_EQ(item->resetKey(key), kKXNoError);
    EXPECT_EQ(item->randomizeKey(key), kKXNoError);
    EXPECT_TRUE(*item == *KXMakeShared<KXCoreStackItem>());
    std::vector<t_KXCoreStackAsset> assets;
    item->requiredAssets(assets);
    EXPECT_TRUE(assets.empty());
    EXPECT_FALSE(item->compareInfo(nullptr));
}

TEST_F(ItemFixture, ArchivesItsFilterAndLoadsIntoANewItem)
{
    // A value away from the default shows that loading restores the setting and does not just
    // create a fresh filter.
    item->setParamFloat(kKXExposureAmount, -1.25f);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(item->createInfo(nullptr, info), kKXNoError);
    ASSERT_TRUE(info->contains(kKXCoreStackKeyFilterClass));
    ASSERT_TRUE(info->contains(kKXCoreStackKeyFilterParams));

    auto loaded = KXMakeShared<KXCoreStackItem>();
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    EXPECT_TRUE(*loaded == *item);
    EXPECT_FLOAT_EQ(loaded->paramFloat(kKXExposureAmount), -1.25f);
    EXPECT_EQ(loaded->classID(), "KXCoreFilterExposure");

    // The class alone is not enough: loading reports the missing parameters and does not fall back
    // to defaults.
    info->remove(kKXCoreStackKeyFilterParams);
    EXPECT_EQ(KXMakeShared<KXCoreStackItem>()->loadInfo(nullptr, info), kKXErrNotFound);
}

TEST_F(ItemFixture, RandomisesNearTheDefaultWithinTheRange)
{
    item->addRandomKey(QStringLiteral("ExposureAmount"));
    item->addRandomKey(kKXExposureAmount);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(item->randomize(), kKXNoError);
        // The range from -3 to 3 is 6 wide and the default is 0, so a draw may stray a quarter of
        // 6, or 1.5, to either side. The small extra allows for float rounding.
        EXPECT_LE(std::abs(item->paramFloat(kKXExposureAmount)), 0.25f * 6 + 1e-5f);
    }
    // One removal must be enough after the two adds above; randomize then leaves the 0.5 set below
    // alone.
    item->removeRandomKey(kKXExposureAmount);
    item->setParamFloat(kKXExposureAmount, 0.5f);
    item->randomize();
    EXPECT_FLOAT_EQ(item->paramFloat(kKXExposureAmount), 0.5f);
}

TEST(StackItem, DrawsWithinAQuarterOfTheRange)
{
    // The arguments are the two bounds and then the default. Equal bounds leave one possible
    // value, 4, even though the default 0 lies outside them.
    EXPECT_EQ(KXCoreStackItem::drawNearDefault(4, 4, 0), 4);
    for (int i = 0; i < 200; ++i) {
        // A quarter of 100 is 25, so draws stay between 50 - 25 and 50 + 25.
        const double value = KXCoreStackItem::drawNearDefault(0, 100, 50);
        EXPECT_GE(value, 25);
        EXPECT_LE(value, 75);
        // The bounds come in reverse order and the default sits on the lower one. A quarter of 10
        // is 2.5, and since no draw may leave the range, only 0 to 2.5 remains.
        const double atEdge = KXCoreStackItem::drawNearDefault(10, 0, 0);
        EXPECT_GE(atEdge, 0);
        EXPECT_LE(atEdge, 2.5 + 1e-9);
    }
}

TEST(StackItem, CountsLiveItemsWhenAsked)
{
    // The switch is static, so it goes on before the baseline is read and off again at the end to
    // leave other tests unaffected. Comparing with the baseline keeps the checks independent of
    // the number the counter starts from.
    KXCoreStackItem::setLogObjectUse(true);
    const int before = KXCoreStackItem::liveObjectCount();
    {
        auto item = KXMakeShared<KXCoreStackItem>();
        EXPECT_EQ(KXCoreStackItem::liveObjectCount(), before + 1);
    }
    // The item was destroyed when its scope closed, so the count has to be back at the baseline.
    EXPECT_EQ(KXCoreStackItem::liveObjectCount(), before);
    KXCoreStackItem::setLogObjectUse(false);
}
