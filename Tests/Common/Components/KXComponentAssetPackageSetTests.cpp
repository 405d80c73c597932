/*
 * Checks how assets to download are gathered into packages, one for each file to fetch, and in
 * which order the packages stand. Inserting an asset first brings in its dependencies, looked up
 * by uuid in a manifest or in the database, and then puts the asset into the package with its key
 * or into a new one at the end. A set also remembers the uuids it has taken, and refuses them a
 * second time.
 */
#include "Common/Components/KXComponentAssetPackageSet.h"
#include "Common/Components/KXComponentMgrDB.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

namespace {

KXComponentMgrAsset asset(const QString& uuid, const QString& url, const QString& checksum,
                          const QString& compress = {}, QStringList dependencies = {})
{
    KXComponentMgrAsset made;
    made.uuid = uuid;
    made.type = kKXComponentAssetTypeTexture;
    made.url = url;
    made.compress = compress;
    // The prefix keeps the two checksums apart, so a test can tell which of them became a
    // package's key.
    made.urlChecksum = "archive-" + checksum;
    made.checksum = checksum;
    made.dependencies = std::move(dependencies);
    return made;
}

/// The uuids of each package, in order.
std::vector<QStringList> layout(const KXComponentAssetPackageSet& set)
{
    std::vector<QStringList> packages;
    for (const KXComponentAssetPackage& package : set) {
        QStringList uuids;
        for (const KXComponentMgrAsset& member : package.assets)
            uuids << member.uuid;
        packages.push_back(uuids);
    }
    return packages;
}

} // namespace

TEST(ComponentPackageSet, AssetsOfOneFileShareAPackage)
{
    // An empty manifest, since these assets have no dependencies to look up.
    const KXComponentMgrManifest none;
    KXComponentAssetPackageSet set;
    EXPECT_TRUE(set.insert(none, asset("a", "u/zip", "1", "zip")));
    // The archive's checksum is the key, whatever the asset's own.
    KXComponentMgrAsset second = asset("b", "u/zip", "1", "zip");
    second.checksum = "2";
    EXPECT_TRUE(set.insert(none, second));
    // Plain files are keyed by their own checksum; "ZIP" is no archive.
    EXPECT_TRUE(set.insert(none, asset("c", "u/plain", "3")));
    EXPECT_TRUE(set.insert(none, asset("d", "u/plain", "4")));
    EXPECT_TRUE(set.insert(none, asset("e", "u/zip", "1", "ZIP")));
    // The uuid alone decides: "a" is refused although its URL and checksum are new.
    EXPECT_FALSE(set.insert(none, asset("a", "u/other", "9")));
    EXPECT_EQ(layout(set), (std::vector<QStringList> {{"a", "b"}, {"c"}, {"d"}, {"e"}}));
    EXPECT_EQ(set.front().checksum, "archive-1");
    EXPECT_EQ(std::next(set.begin(), 3)->checksum, "1");

    set.pop_front();
    EXPECT_EQ(set.size(), 3u);
    // Popping the package of "a" and "b" doesn't forget their uuids; only `clear` does.
    EXPECT_FALSE(set.insert(none, second));
    set.clear();
    EXPECT_TRUE(set.insert(none, second));
}

TEST(ComponentPackageSet, DependenciesComeFirstAndCyclesEnd)
{
    KXComponentMgrManifest manifest;
    manifest.groups = {{asset("x", "u/x", "x")},
                       {asset("b", "u/b", "b", {}, {"a"}), asset("b", "u/b2", "b2")},
                       {asset("a", "u/zip", "1", "zip", {"b", "missing"})}};
    KXComponentAssetPackageSet set;
    // "a" asks for "b", which asks for "a" again; the cycle ends there and "b" goes in first. The
    // dependency "missing" is passed over without failing the insert.
    EXPECT_TRUE(set.insert(manifest, asset("a", "u/zip", "1", "zip", {"b", "missing"})));
    EXPECT_EQ(layout(set), (std::vector<QStringList> {{"b"}, {"a"}}));
    EXPECT_FALSE(set.insert(manifest, manifest.groups[1][0]));

    // An asset joining an older package leaves it in front of its dependency's.
    KXComponentAssetPackageSet older;
    EXPECT_TRUE(older.insert(manifest, asset("z", "u/zip", "1", "zip")));
    EXPECT_TRUE(older.insert(manifest, asset("y", "u/zip", "1", "zip", {"x"})));
    EXPECT_EQ(layout(older), (std::vector<QStringList> {{"z", "y"}, {"x"}}));

    // Another set's packages are appended as they are, even when both hold one.
    set.insert(older);
    set.insert(older);
    // Two packages of its own and twice the two of `older`: "archive-1" now stands three times, as
    // appending merges nothing. The uuids come along, so "x" is refused below.
    EXPECT_EQ(set.size(), 6u);
    EXPECT_FALSE(set.insert(manifest, asset("x", "u/x", "x")));
}

TEST(ComponentPackageSet, DatabaseDependenciesMustNameOneComponent)
{
    QTemporaryDir folder;
    KXComponentMgrDB database;
    ASSERT_OK(database.open("Layers", "main", "1", KXQtPath(folder.path() + "/db", true)));
    // One uuid under two paths and types makes two components, so a dependency on "b" has no
    // single answer.
    KXComponentMgrAsset twice = asset("b", "u/b", "b");
    KXComponentMgrAsset elsewhere = twice;
    elsewhere.path = "other";
    elsewhere.type = kKXComponentAssetTypeBorder;
    ASSERT_OK(database.writeManifest({{{asset("c", "u/c", "c")}, {twice}, {elsewhere}}}, false));

    KXComponentAssetPackageSet set;
    LogCapture log;
    // Only "c" resolves. "b" and "missing" are left out and logged, and "a" is still taken.
    EXPECT_TRUE(set.insert(database, asset("a", "u/a", "a", {}, {"b", "c", "missing"})));
    EXPECT_EQ(layout(set), (std::vector<QStringList> {{"c"}, {"a"}}));
    EXPECT_THAT(log.text(), testing::HasSubstr("1001"));
    EXPECT_THAT(log.text(), testing::HasSubstr("1016"));
}
