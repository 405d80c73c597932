#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupAdjustment.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <gtest/gtest.h>

namespace {

/// A bundle of a given class ID that notes the image it is rendered on and hands it on.
class NotingBundle : public KXCoreStackBundle {
public:
    explicit NotingBundle(const char* classID) { setClassID(QString::fromLatin1(classID)); }
    int createImage(KXCoreStackCreateImageParams&, KXCoreImage* input, KXCoreImage*& out) override
    {
        renderedOn = input;
        out = KXRetain(input).detach();
        return kKXNoError;
    }
    KXCoreImage* renderedOn = nullptr;
};

} // namespace

TEST(StackGroupAdjustment, TheTopBundleDecidesTheWeight)
{
    auto group = KXMakeShared<KXCoreStackGroupAdjustment>();
    // Empty: the old weight stays, any other becomes the new one.
    group->setWeight(80);
    EXPECT_FALSE(group->needsResorting());
    EXPECT_EQ(group->weight(), 80);
    group->setWeight(0);
    EXPECT_TRUE(group->needsResorting());
    EXPECT_EQ(group->weight(), 900);

    struct Row {
        const char* top;
        int weight;
    };
    group->setWeight(80);
    for (const Row& row :
         {Row {"bundle_adjustment_new", 900}, Row {"bundle_adjustment", 80}, Row {"bundle_adjustment_raw", 900}}) {
        SCOPED_TRACE(row.top);
        const int before = group->weight();
        ASSERT_EQ(group->insertNodeAtIndex(KXMakeShared<NotingBundle>(row.top).get(), 0), kKXNoError);
        EXPECT_EQ(group->needsResorting(), before != row.weight);
        EXPECT_EQ(group->weight(), row.weight);
        EXPECT_FALSE(group->needsResorting());
    }
}

// Only the RAW adjustment's own class renders inside the RAW chain; a bundle that merely carries its class ID, or an
// input without that chain, renders as in any group.
TEST(StackGroupAdjustment, WithoutTheRawChainItRendersAsAnyGroup)
{
    auto group = KXMakeShared<KXCoreStackGroupAdjustment>();
    auto bundle = KXMakeShared<NotingBundle>("bundle_adjustment_new");
    ASSERT_EQ(group->insertNodeAtIndex(bundle, 0), kKXNoError);
    const auto input = KXCoreImage::imageFromKXImage(KXImageMake({0, 0, 4, 4}, 8, 4).get());
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(group->createImage(params, input, out.outRef()), kKXNoError);
    EXPECT_EQ(bundle->renderedOn, input.get());
    EXPECT_EQ(out.get(), input.get());
}
