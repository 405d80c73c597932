/*
 * Runs the archive manager's two ways of choosing among downloadable model assets: filtering a
 * list by install scope, and picking a single best one. The filter goes by the problem versions an
 * asset lists, so one without problems falls out of both scopes tested here.
 */
#include "Common/KXCoreML/Store/KXCoreMLArchiveManager.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/TestSupport.h"

namespace {

QStringList uuids(const std::vector<KXComponentMgrAsset>& assets)
{
    QStringList list;
    for (const KXComponentMgrAsset& asset : assets)
        list << asset.uuid;
    return list;
}

} // namespace

TEST(ComponentModelAssets, ScopesKeepTheNewestOfEachMajorVersion)
{
    KXComponentMgrAsset bare;
    bare.uuid = "bare";
    // 100003 and 100007 share a major version, so the recommended scope keeps "new" and drops
    // "old", while 200001 belongs to another major version and stays.
    const std::vector<KXComponentMgrAsset> assets {
        bare,
        modelAsset("old", 1, {{"denoise", 100003}}),
        modelAsset("new", 1, {{"denoise", 100007}}),
        modelAsset("major", 1, {{"denoise", 200001}}),
        // Older for one problem, but the newest for another.
        modelAsset("mixed", 1, {{"denoise", 100001}, {"upscale", 300000}}),
        modelAsset("none", 1, {}),
    };
    const KXCoreMLArchiveManager manager;
    // Starts with an entry in it, so the comparison also shows that the call replaces the list and
    // doesn't append.
    std::vector<KXComponentMgrAsset> filtered {bare};
    ASSERT_OK(manager.filterComponentManagerAssets(kKXComponentMgrInstallScopeRecommended, assets, filtered));
    EXPECT_EQ(uuids(filtered), QStringList({"new", "major", "mixed"}));
    ASSERT_OK(manager.filterComponentManagerAssets(kKXComponentMgrInstallScopeComplete, assets, filtered));
    EXPECT_EQ(uuids(filtered), QStringList({"old", "new", "major", "mixed"}));
}

TEST(ComponentModelAssets, NoDeviceMeansNoSuitableAsset)
{
    // This program starts no inference devices.
    KXComponentMgrAsset untouched;
    untouched.uuid = "kept";
    EXPECT_EQ(KXCoreMLArchiveManager().selectBestComponentManagerAsset({modelAsset("a", 1, {})}, untouched),
              kKXErrNoSuitableAsset);
    EXPECT_EQ(untouched.uuid, "kept");
}
