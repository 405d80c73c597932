/*
 * Checks the copy flags, the flatten info and the delegate that ends image creation, without
 * building a real stack. Nodes are passed as a small counted object and bundles as bare addresses,
 * which works only while the tested code stores, counts and compares these pointers and never
 * looks inside them. The delegate's checks depend on their order, since one ending answer changes
 * the later ones.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackEndImageCreationDelegate.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackFlattenInfo.h"

#include <gtest/gtest.h>

namespace {

/// A reference-counted stand-in for a stack node, which the delegate only compares and counts.
struct FakeNode : CBaseCore {};

KXCoreStackNode* asNode(FakeNode* node)
{
    // The cast goes to the counted base first, so the delegate gets the address where the
    // reference count lives. Reading any real node member through this pointer would be invalid.
    return reinterpret_cast<KXCoreStackNode*>(static_cast<CBaseCore*>(node));
}

} // namespace

TEST(CopyParams, FactoriesSetTheirFlags)
{
    const KXCoreStackCopyParams plain;
    EXPECT_FALSE(plain.disableNoiseAndSharpen() || plain.createNewPixels() || plain.unique());
    const auto fresh = KXCoreStackCopyParams::makeCreateNewPixels();
    EXPECT_TRUE(fresh.createNewPixels());
    EXPECT_FALSE(fresh.unique() || fresh.disableNoiseAndSharpen());
    auto unique = KXCoreStackCopyParams::makeCreateNewPixelsUnique();
    EXPECT_TRUE(unique.createNewPixels() && unique.unique());
    EXPECT_FALSE(unique.disableNoiseAndSharpen());
    unique.setDisableNoiseAndSharpen(true);
    const KXCoreStackCopyParams copy = unique;
    EXPECT_TRUE(copy.disableNoiseAndSharpen() && copy.unique());
}

TEST(FlattenInfo, KeepsEachNodeOnce)
{
    KXCoreStackFlattenInfo info;
    auto* bundle = reinterpret_cast<KXCoreStackBundle*>(0x10);
    info.addBundle(bundle);
    info.addBundle(bundle);
    info.addGroup(reinterpret_cast<KXCoreStackGroup*>(0x20));
    EXPECT_EQ(info.bundles().size(), 1u);
    EXPECT_EQ(info.groups().size(), 1u);
    EXPECT_TRUE(info.layers().empty());
    const KXCoreStackFlattenInfo copy = info;
    EXPECT_EQ(copy.bundles().count(bundle), 1u);
}

TEST(EndImageCreationDelegate, EndsFromTheEndNodeOn)
{
    auto end = KXMakeShared<FakeNode>();
    auto other = KXMakeShared<FakeNode>();
    {
        // Without an end node, the question about no node is the one that ends the build.
        auto unbounded = KXMakeShared<KXCoreStackEndImageCreationDelegate>();
        EXPECT_FALSE(unbounded->shouldEndImageCreation(asNode(other)));
        EXPECT_TRUE(unbounded->shouldEndImageCreation(nullptr));
        // The same node got false before the null question: an ending answer is remembered,
        // whatever is asked next.
        EXPECT_TRUE(unbounded->shouldEndImageCreation(asNode(other)));

        auto delegate = KXMakeShared<KXCoreStackEndImageCreationDelegate>();
        delegate->setEndBundle(asNode(end));
        // One reference is the test's own and one the delegate's, so the end node stays alive
        // while it is compared against.
        EXPECT_EQ(end->RefCount(), 2);
        EXPECT_FALSE(delegate->shouldEndImageCreation(asNode(other)));
        EXPECT_FALSE(delegate->shouldEndImageCreation(nullptr));
        EXPECT_TRUE(delegate->shouldEndImageCreation(asNode(end)));
        EXPECT_TRUE(delegate->shouldEndImageCreation(asNode(other)));
        EXPECT_TRUE(delegate->shouldEndImageCreation(nullptr));
    }
    // The delegate gave its reference back when the scope closed.
    EXPECT_EQ(end->RefCount(), 1);
}
