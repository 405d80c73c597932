/*
 * Checks a parameter container that stores values under string names and hands them back through
 * typed getters, which return a bool and fill an output argument. The first three tests each build
 * a container of their own, so nothing carries over between them. The last one goes through the
 * shared instance instead, because the sidecar lookups take their extension list from there.
 */
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFile.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Tests/Common/KXServices/ExploreService/CatalogLog.h"
#include "Tests/Support/TestSupport.h"

namespace {

TEST(CatalogParams, TypedValuesReadBackAndMisfitsClearTheResult)
{
    KXExploreParams params;
    params.addParam(KXExploreParams::kDatastore, 2);
    params.addParam(KXExploreParams::kKeylume_Enabled, true);
    params.addParam("Null", QVariant());
    params.addParam(KXExploreParams::kDatastoreLocation, QVariant::fromValue(KXQtPath("/data/catalog", true)));
    params.addParamList(KXExploreParams::kMetadataFileExtensions, QStringList {"xmp", "kxs", "THM"});
    // Deliberately out of alphabetical order: the index checks below then show that the list comes
    // back as inserted, not sorted.
    params.addParamList(KXExploreParams::kBadFilePaths, QList<KXQtPath> {KXQtPath("/b/2.jpg"), KXQtPath("/a/1.jpg")});

    int number = 7;
    EXPECT_TRUE(params.getIntParam(KXExploreParams::kDatastore, number));
    EXPECT_EQ(number, 2);
    bool flag = false;
    EXPECT_TRUE(params.getBoolParam(KXExploreParams::kKeylume_Enabled, flag));
    EXPECT_TRUE(flag);
    KXQtPath path;
    EXPECT_TRUE(params.getKXQtPathParam(KXExploreParams::kDatastoreLocation, path));
    EXPECT_EQ(path.path(), "/data/catalog");
    QStringList texts;
    EXPECT_TRUE(params.getStringListParam(KXExploreParams::kMetadataFileExtensions, texts));
    EXPECT_EQ(texts, (QStringList {"xmp", "kxs", "THM"}));
    QList<KXQtPath> paths;
    EXPECT_TRUE(params.getKXQtPathsParam(KXExploreParams::kBadFilePaths, paths));
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(paths[0].path(), "/b/2.jpg");
    EXPECT_EQ(paths[1].path(), "/a/1.jpg");

    const CatalogLog log(1);
    // Outputs are set to non-default values before reads that must fail, so 0, false and an empty
    // path can only come from the getter clearing them.
    number = 7;
    EXPECT_FALSE(params.getIntParam("Missing", number));
    EXPECT_EQ(number, 0);
    flag = true;
    // The name exists but holds an invalid QVariant, so this fails at conversion, not at lookup;
    // the log check below expects that message.
    EXPECT_FALSE(params.getBoolParam("Null", flag));
    EXPECT_FALSE(flag);
    number = 7;
    EXPECT_FALSE(params.getIntParam(KXExploreParams::kMetadataFileExtensions, number));
    EXPECT_EQ(number, 0);
    path = KXQtPath("/x");
    EXPECT_FALSE(params.getKXQtPathParam(KXExploreParams::kDatastore, path));
    EXPECT_TRUE(path.isEmpty());
    EXPECT_FALSE(params.getIntParam("", number));
    EXPECT_THAT(log.text(), ::testing::HasSubstr("KXExploreParams::getIntParam() Param does not exist: Missing"));
    EXPECT_THAT(log.text(), ::testing::HasSubstr("KXExploreParams::getBoolParam() value could not be converted"));
    EXPECT_THAT(log.text(), ::testing::HasSubstr("KXExploreParams::getKXQtPathParam() value could not be converted"));
}

TEST(CatalogParams, ChangesWarnOnlyWhenTheOtherOperationWasMeant)
{
    KXExploreParams params;
    {
        // The scope ends this log before the next one starts. Here removing an unknown name writes
        // nothing, whereas the second removal of "Rate" further down must warn.
        const CatalogLog quiet(0);
        params.removeParam("Nothing");
        EXPECT_EQ(quiet.text(), "");
    }
    const CatalogLog log(1);
    params.addParam("", 1);
    int number = 0;
    EXPECT_FALSE(params.getIntParam("", number));
    // Updating a missing name warns but still stores the value, so 5 can be read back.
    params.updateParam("Rate", 5);
    EXPECT_TRUE(params.getIntParam("Rate", number));
    EXPECT_EQ(number, 5);
    // Warns because the name exists. The value is not read until the update to 8, so this test
    // doesn't pin down whether 6 replaces 5.
    params.addParam("Rate", 6);
    params.updateParam("Rate", 8);
    EXPECT_TRUE(params.getIntParam("Rate", number));
    EXPECT_EQ(number, 8);
    params.removeParam("Rate");
    params.removeParam("Rate");
    EXPECT_FALSE(params.getIntParam("Rate", number));

    const std::string text = log.text();
    EXPECT_THAT(text, ::testing::HasSubstr("WARNING: KXExploreParams::updateParam() Param does not exist: Rate"));
    EXPECT_THAT(text, ::testing::HasSubstr("WARNING: KXExploreParams::addParam() Param already exists: Rate"));
    EXPECT_THAT(text, ::testing::HasSubstr("WARNING: KXExploreParams::remove() Param does not exist: Rate"));
    // The inner find gives the position of the addParam() warning and the outer one searches on
    // from there: the later update to 8 found its name and must not warn.
    EXPECT_EQ(text.find("updateParam() Param does not exist", text.find("addParam()")), std::string::npos);
}

TEST(CatalogParams, CopiesAreIndependentAndKeepTheCallbacks)
{
    KXExploreParams params;
    params.addParam("Level", 1);
    params.restorePrompt = [] { return true; };
    // The comma expression sets the flag and then returns 3, so one call checks both the output
    // argument and the result.
    params.settingsSidecarReader = [](const KXQtPath&, bool& changed) { return changed = true, 3; };
    params.setSidecarUpdateDialog([](const KXQtPath&, bool&, bool&) { return true; });

    KXExploreParams copy(params);
    copy.updateParam("Level", 2);
    int level = 0;
    EXPECT_TRUE(params.getIntParam("Level", level));
    EXPECT_EQ(level, 1);
    ASSERT_TRUE(copy.restorePrompt && copy.settingsSidecarReader && copy.sidecarUpdateDialog());
    bool changed = false;
    EXPECT_EQ(copy.settingsSidecarReader(KXQtPath(), changed), 3);
    EXPECT_TRUE(changed);
}

TEST(CatalogParams, SidecarKindsComeFromTheSharedParameters)
{
    KXExploreParams* shared = KXExploreParams::globalInstance();
    shared->addParamList(KXExploreParams::kMetadataFileExtensions, QStringList {"xmp", "kxs"});
    // The type number is the position in the list: "xmp" is 0, "kxs" is 1, and 2 lies past the
    // end, which gives an empty string.
    EXPECT_EQ(KXExploreMetadataFile::extensionForMetafileType(1), "kxs");
    EXPECT_EQ(KXExploreMetadataFile::metafileTypeForExtension("xmp"), 0);
    EXPECT_EQ(KXExploreMetadataFile::extensionForMetafileType(2), "");
    // Clears the shared state for whatever runs later, and sets up the last check: without a list,
    // even "xmp" gives -1.
    shared->removeParam(KXExploreParams::kMetadataFileExtensions);
    EXPECT_EQ(KXExploreMetadataFile::metafileTypeForExtension("xmp"), -1);
}

} // namespace
