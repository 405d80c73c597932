#include "Common/KXServices/ExploreService/Items/KXExploreFile.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Tests/Support/TestSupport.h"

namespace {

TEST(ParallelSearch, FindsWhatASequentialSearchFinds)
{
    std::vector<KXSharedPtrCpp<KXExploreFile>> held;
    std::vector<KXExploreBaseItem*> candidates;
    for (int i = 0; i < 5003; ++i) {
        auto item = KXAdopt(new KXExploreFile);
        item->setID(KXExploreKey(std::to_string(i), KXExploreKey::kOriginExploreService));
        item->setName(QStringLiteral("IMG_%1.jpg").arg(i));
        candidates.push_back(item.get());
        held.push_back(std::move(item));
    }
    KXExploreSearchNode node;
    node.getLeftParams()->addName(QStringLiteral("7"), kSearchOpContains);
    auto results = KXMakeShared<KXExploreResultSet>();
    node.setThreads(4);
    ASSERT_EQ(KXExplorePrivateUtils::searchMultiThreaded(&node, candidates, nullptr, nullptr, results.get()),
              kKXNoError);
    int expected = 0;
    for (auto* item : candidates) {
        const bool hit = node.matchAdvanced(item, false, false, nullptr);
        expected += hit;
        EXPECT_EQ(results->contains(item->id()), hit);
    }
    EXPECT_EQ(results->count(), expected);
    EXPECT_GT(expected, 400);
}

// A JPEG pairs only with the RAW of its own folder.
TEST(ParallelSearch, RawTwinsShareTheirFolder)
{
    const auto photoAt = [](const char* path) {
        auto photo = KXAdopt(new KXExplorePhoto);
        photo->setPath(KXQtPath(QString::fromLatin1(path)));
        return photo;
    };
    const auto jpeg = photoAt("/photos/a/IMG_1.jpg");
    const auto elsewhere = photoAt("/photos/b/IMG_1.NEF");
    const auto beside = photoAt("/photos/a/IMG_1.NEF");
    EXPECT_EQ(KXExplorePrivateUtils::hasRawTwin(jpeg.get(), {jpeg.get(), elsewhere.get()}), 0);
    EXPECT_EQ(KXExplorePrivateUtils::hasRawTwin(jpeg.get(), {elsewhere.get(), beside.get()}), 1);

    KXExploreSearchNode node;
    EXPECT_EQ(KXExplorePrivateUtils::searchesForJpgFileType(&node), 0);
    auto right = KXMakeShared<KXExploreSearchNode>();
    right->getLeftParams()->setFileType(KXExploreSearchParams::kFileTypeJpeg, kSearchOpIs);
    node.setOperation(KXExploreSearchNode::kSearchOperationAnd);
    node.setRightNode(right.get());
    EXPECT_EQ(KXExplorePrivateUtils::searchesForJpgFileType(&node), 1);
}

} // namespace
