#include "Common/KXServices/CloudConnect/KXCloudConnectMaintenanceJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

namespace {

/// Damaged chains of parents: a folder that is its own ancestor, versions whose originals come back to them. Each walk
/// up such a chain must end with the answer of the part it walked, once.
class CloudCycles : public CloudSync {
protected:
    KXExploreKey keyOf(const QString& name, bool folder)
    {
        KXExploreKey key;
        EXPECT_OK(mCatalog->keyFromPath(KXQtPath(path(name), folder), key));
        return key;
    }

    KXSharedPtrCpp<KXExploreBaseItem> read(const KXExploreKey& key)
    {
        KXExploreBaseItem* raw = nullptr;
        EXPECT_OK(mCatalog->readCopy(key, 0, raw));
        return KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    }

    void write(KXExploreBaseItem* item) { ASSERT_OK(mCatalog->update(item, 0, "test")); }

    /// A cloud version of another client, as the server sent it: its original is `original`.
    KXSharedPtrCpp<KXExploreVersion> version(const QString& guid, const QString& original)
    {
        auto made = KXMakeShared<KXExploreVersion>();
        made->setGuid(guid);
        made->setName(guid);
        made->setOriginal(original);
        makeCloudObject(made.get());
        return made;
    }

    QString originalOf(const QString& versionGuid)
    {
        KXExploreBaseItem* raw = nullptr;
        EXPECT_OK(mFacade->findOriginalForVersion(versionGuid, raw));
        const auto original = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        return original ? original->guid() : QString();
    }
};

TEST_F(CloudCycles, AFolderThatIsItsOwnAncestorEndsEveryWalkUpItsParents)
{
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    mFacade->controller()->pause();
    ASSERT_NO_FATAL_FAILURE(writePicture("photos/inner/q.png", {20, 20}, Qt::darkRed));
    ASSERT_NO_FATAL_FAILURE(explore("photos/inner"));
    const KXExploreKey outer = keyOf("photos", true);
    const KXExploreKey inner = keyOf("photos/inner", true);
    const auto photo = read(keyOf("photos/inner/q.png", false));
    ASSERT_TRUE(photo);
    // "photos" holds "inner", and now "inner" holds "photos" too.
    auto outerFolder = read(outer);
    ASSERT_TRUE(outerFolder);
    outerFolder->setParent(inner);
    ASSERT_NO_FATAL_FAILURE(write(outerFolder.get()));
    ASSERT_EQ(read(outer)->parent(), inner);
    ASSERT_EQ(read(inner)->parent(), outer);

    // Nothing synced: the change handling's walk goes round once and finds no synced folder.
    bool found = true;
    KXCloudConnectPolicy policy = kKXCloudConnectPolicyProxy;
    EXPECT_OK(mFacade->controller()->isInSyncedFolder(inner, found, policy));
    EXPECT_FALSE(found);
    EXPECT_EQ(policy, kKXCloudConnectPolicyNone);

    // Both synced, neither a root nor naming a policy: the policy walk goes on through synced folders, round once.
    for (const KXExploreKey& key : {outer, inner}) {
        auto folder = read(key);
        folder->setCloudConnect(kKXCloudConnectStateSynced);
        ASSERT_NO_FATAL_FAILURE(write(folder.get()));
    }
    policy = kKXCloudConnectPolicyProxy;
    EXPECT_OK(mFacade->getPolicy(photo->guid(), policy));
    EXPECT_EQ(policy, kKXCloudConnectPolicyNone);

    // The outer folder becomes a synced root: the audit counts it once, however often the chain passes it.
    outerFolder = read(outer);
    outerFolder->setCloudConnectRoot(true);
    outerFolder->setCloudConnectPolicy(kKXCloudConnectPolicyProxyAndOriginal);
    ASSERT_NO_FATAL_FAILURE(write(outerFolder.get()));
    auto synced = read(photo->id());
    synced->setCloudConnect(kKXCloudConnectStateSynced);
    synced->setCloudConnectRefCount(5);
    ASSERT_NO_FATAL_FAILURE(write(synced.get()));
    EXPECT_OK(mFacade->getPolicy(photo->guid(), policy));
    EXPECT_EQ(policy, kKXCloudConnectPolicyProxyAndOriginal);
    auto audit = KXMakeShared<KXCloudConnectAuditJob>(mFacade->controller());
    EXPECT_OK(audit->execute());
    EXPECT_EQ(read(photo->id())->cloudConnectRefCount(), 1);

    // A change of policy walks down the children: "inner" lists "photos" among its own, and each folder changes once.
    const auto innerFolder
        = KXSharedPtrCpp<KXExploreFolder>::adopt(static_cast<KXExploreFolder*>(read(inner).detach()));
    std::vector<KXExploreKey> children;
    ASSERT_OK(innerFolder->getChildren(children));
    children.push_back(outer);
    innerFolder->setChildren(children);
    ASSERT_NO_FATAL_FAILURE(write(innerFolder.get()));
    EXPECT_OK(mFacade->changePolicy(read(outer)->guid(), kKXCloudConnectPolicyProxy));
    EXPECT_EQ(read(outer)->getCloudConnectPolicy(), kKXCloudConnectPolicyProxy);
    EXPECT_EQ(read(inner)->getCloudConnectPolicy(), kKXCloudConnectPolicyProxy);
    mFacade->controller()->unpause();
}

TEST_F(CloudCycles, AVersionChainEndsAtItsRootAndOneThatComesBackToAnEarlierVersionHasNoOriginal)
{
    std::vector<KXExploreServiceChange> changes;
    const auto first = version("v-first", "v-second");
    const auto second = version("v-second", "v-first");
    const auto itself = version("v-itself", "v-itself");
    const auto newer = version("v-newer", "v-older");
    const auto older = version("v-older", photoGuid(0));
    ASSERT_OK(
        mFacade->model()->update({first.get(), second.get(), itself.get(), newer.get(), older.get()}, "test", changes));

    EXPECT_EQ(originalOf("v-first"), QString()) << "a loop of two versions has no root";
    EXPECT_EQ(originalOf("v-second"), QString());
    EXPECT_EQ(originalOf("v-itself"), "v-itself") << "a version that names itself is its own root";
    EXPECT_EQ(originalOf("v-newer"), photoGuid(0)) << "a chain of versions ends at its photo";
    // The publish walk, the folder watcher and the preview store ask the same of a version they hold.
    KXExploreBaseItem* raw = nullptr;
    ASSERT_OK(KXCloudConnectUtils::findOriginal(mCatalog.get(), newer.get(), raw));
    const auto root = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->guid(), photoGuid(0)) << "not the version in between";
    ASSERT_OK(KXCloudConnectUtils::findOriginal(mCatalog.get(), first.get(), raw));
    EXPECT_EQ(raw, nullptr);
}

TEST_F(CloudCycles, AVersionThatNamesNoOriginalAnswersTheCatalogsRefusal)
{
    const auto bare = version("v-bare", "");
    KXExploreBaseItem* raw = nullptr;
    EXPECT_NE(KXCloudConnectUtils::findOriginal(mCatalog.get(), bare.get(), raw), kKXNoError)
        << "an empty original key is read like any other and its refusal passed on";
    EXPECT_EQ(raw, nullptr);

    // Inputs the walk can't take: each ends with no original rather than a crash.
    const auto named = version("v-named", photoGuid(0));
    const struct {
        const char* what;
        KXExploreService* catalog;
        const KXExploreBaseItem* item;
    } cases[] = {
        {"no catalog", nullptr, named.get()},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        raw = nullptr;
        EXPECT_OK(KXCloudConnectUtils::findOriginal(row.catalog, row.item, raw));
        EXPECT_EQ(raw, nullptr);
    }
}

} // namespace
