#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include "Platform/Core/KXProgress.h"

#include <QScopeGuard>

namespace {

/// A publish whose walk a stop cut short: the folder is already marked published, its photos are not all in the
/// cloud, and publishing it again publishes the rest without counting anything twice.
class CloudPublishResume : public CloudSync {
protected:
    int serverCount(const QString& guid)
    {
        const std::lock_guard lock(mServer.lock());
        const auto& photos = mServer.account("a@example.com")->photos;
        const auto found = photos.find(guid);
        return found == photos.end() ? -1 : found->second["ref_count"].toInt();
    }

    QString guidOf(const QString& name)
    {
        KXExploreKey key;
        EXPECT_OK(mCatalog->keyFromPath(KXQtPath(path(name), name.endsWith('/')), key));
        QString guid;
        EXPECT_OK(mCatalog->guidForKey(key, guid));
        return guid;
    }

    /// Each item whose state, local count or server count isn't the expected one, as "name: state, here, server".
    std::string off(const QStringList& names, int state, int count, bool onServer)
    {
        QStringList wrong;
        for (const QString& name : names) {
            const QString guid = guidOf(name);
            const auto item = catalogItem(guid);
            const int server = onServer ? serverCount(guid) : count;
            if (!item || item->getCloudConnect() != state || item->cloudConnectRefCount() != count || server != count)
                wrong << QString("%1: %2, %3, %4")
                             .arg(name)
                             .arg(item ? item->getCloudConnect() : -1)
                             .arg(item ? item->cloudConnectRefCount() : -1)
                             .arg(serverCount(guid));
        }
        return wrong.join("; ").toStdString();
    }
};

TEST_F(CloudPublishResume, PublishingAFolderAgainAfterAWalkCutShortPublishesTheRestOnce)
{
    ASSERT_OK(mCatalog->pauseCataloger());
    const auto resume = qScopeGuard([&] { mCatalog->resumeCataloger(); });
    QStringList photos {"photos/p0.png", "photos/p1.png", "photos/p2.png"};
    for (int index = 0; index < 3; ++index) {
        photos << QString("photos/inner/q%1.png").arg(index);
        ASSERT_NO_FATAL_FAILURE(writePicture(photos.last(), {8, 6}, Qt::darkGreen));
    }
    ASSERT_NO_FATAL_FAILURE(explore("photos"));
    const QString folder = folderGuid();

    // The stop comes before the walk has gone below the folder: the folder is marked, nothing below it is.
    const auto stopped = KXProgressCreate();
    KXProgressSetCancel(stopped.get());
    ASSERT_OK(mFacade->runPublish(folder, kKXCloudConnectPolicyProxy, 0, stopped.get()));
    ASSERT_TRUE(mFacade->waitUntilIdle(60000));
    ASSERT_EQ(catalogItem(folder)->getCloudConnect(), kKXCloudConnectStateSynced);
    ASSERT_EQ(off(photos, kKXCloudConnectStateNone, 0, false), "");

    // Published again, with another policy asked: the walk goes on under the folder's own.
    ASSERT_OK(mFacade->runPublish(folder, kKXCloudConnectPolicyOriginal));
    ASSERT_TRUE(mFacade->waitUntilIdle(60000));
    EXPECT_EQ(off(photos, kKXCloudConnectStateSynced, 1, true), "");
    EXPECT_EQ(off({"photos/inner/"}, kKXCloudConnectStateSynced, 1, false), "");
    const auto root = catalogItem(folder);
    EXPECT_EQ(root->cloudConnectRefCount(), 1);
    EXPECT_TRUE(root->getCloudConnectRoot());
    EXPECT_EQ(root->getCloudConnectPolicy(), kKXCloudConnectPolicyProxy);
    EXPECT_EQ(catalogItem(guidOf("photos/inner/"))->getCloudConnectPolicy(), kKXCloudConnectPolicyProxy);

    // Once everything is published, publishing again changes nothing.
    ASSERT_OK(mFacade->runPublish(folder, kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(mFacade->waitUntilIdle(60000));
    EXPECT_EQ(off(photos, kKXCloudConnectStateSynced, 1, true), "");
    EXPECT_EQ(off({"photos/inner/"}, kKXCloudConnectStateSynced, 1, false), "");
}

TEST_F(CloudPublishResume, AFolderPublishedOnItsOwnBelowAWalkCutShortHandsItsPhotosOverWithTheirCounts)
{
    ASSERT_OK(mCatalog->pauseCataloger());
    const auto resume = qScopeGuard([&] { mCatalog->resumeCataloger(); });
    const QStringList outer {"photos/p0.png", "photos/p1.png", "photos/p2.png"};
    QStringList inner;
    for (int index = 0; index < 2; ++index) {
        inner << QString("photos/inner/q%1.png").arg(index);
        ASSERT_NO_FATAL_FAILURE(writePicture(inner.last(), {8, 6}, Qt::darkGreen));
    }
    ASSERT_NO_FATAL_FAILURE(explore("photos"));
    const QString innerFolder = guidOf("photos/inner/");
    ASSERT_OK(mFacade->runPublish(innerFolder, kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(mFacade->waitUntilIdle(60000));
    ASSERT_TRUE(catalogItem(innerFolder)->getCloudConnectRoot());

    const auto stopped = KXProgressCreate();
    KXProgressSetCancel(stopped.get());
    ASSERT_OK(mFacade->runPublish(folderGuid(), kKXCloudConnectPolicyProxy, 0, stopped.get()));
    ASSERT_TRUE(mFacade->waitUntilIdle(60000));
    ASSERT_TRUE(catalogItem(innerFolder)->getCloudConnectRoot()) << "the walk reached the inner folder";
    ASSERT_EQ(off(outer, kKXCloudConnectStateNone, 0, false), "");

    ASSERT_OK(mFacade->runPublish(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(mFacade->waitUntilIdle(60000));
    EXPECT_EQ(off(outer, kKXCloudConnectStateSynced, 1, true), "");
    EXPECT_EQ(off(inner, kKXCloudConnectStateSynced, 1, true), "") << "counted once, by the inner folder";
    EXPECT_EQ(off({"photos/inner/"}, kKXCloudConnectStateSynced, 1, false), "");
    EXPECT_FALSE(catalogItem(innerFolder)->getCloudConnectRoot());
    EXPECT_TRUE(catalogItem(folderGuid())->getCloudConnectRoot());
}

} // namespace
