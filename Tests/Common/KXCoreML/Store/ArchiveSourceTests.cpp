/*
 * Exercises KXCoreMLArchiveSource: its identity under copy and move, what initialize stores, and
 * how sources compare. Each test builds a manifest by parsing generated plist text, then hands it
 * to a source together with either a file URL or a component asset. The two forms of initialize
 * lead to different source types, and the URL of a component source depends on whether the
 * installed file exists. Comparison uses version, kind and model info, leaving out the URL, ID and
 * UUID.
 */
#include "Common/Components/KXComponentMgrAsset.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveSource.h"
#include "Tests/Support/TestSupport.h"

namespace {

/// A manifest of models of the given types and files, in order.
KXCoreMLManifest manifest(const std::vector<std::pair<const char*, const char*>>& models)
{
    // The names are pasted into the XML without escaping, so a type or file holding & or < would
    // make the plist unparsable. With no models the array stays empty, which is still a valid
    // manifest.
    QByteArray text = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>models</key><array>)";
    for (const auto& [type, file] : models)
        text += QByteArray("<dict><key>type</key><string>") + type + "</string><key>file</key><string>" + file
              + "</string></dict>";
    text += "</array></dict></plist>";
    KXCoreMLManifest result;
    EXPECT_OK(KXCoreMLManifest::createManifest(CFData::make(text).get(), result));
    return result;
}

KXComponentMgrAsset asset(const QString& uuid, int32_t version)
{
    // The installed path stays unset here; tests that look at the URL fill it in themselves.
    KXComponentMgrAsset result;
    result.uuid = uuid;
    result.version = version;
    result.type = kKXComponentAssetTypeAIModel;
    return result;
}

TEST(ArchiveSource, IdentityTravelsWithCopiesAndMovesEmptyTheSource)
{
    const KXCoreMLArchiveSource a;
    const KXCoreMLArchiveSource b;
    EXPECT_NE(a.uniqueArchiveID(), b.uniqueArchiveID());
    // IDs are handed out one after another, so no other source may be constructed between a and b,
    // or the difference would exceed 1.
    EXPECT_EQ(b.uniqueArchiveID(), a.uniqueArchiveID() + 1);

    KXCoreMLArchiveSource disk;
    ASSERT_TRUE(disk.initialize(CFURL::fromPath("/models/Sky.kxmlc").get(), manifest({{"onnx", "a.onnx"}})));
    const KXCoreMLArchiveSource copy = disk;
    EXPECT_EQ(copy.uniqueArchiveID(), disk.uniqueArchiveID());
    EXPECT_EQ(copy.url(), disk.url());

    KXCoreMLArchiveSource moved(std::move(disk));
    EXPECT_EQ(moved.sourceType(), kKXCoreMLArchiveSourceTypeDisk);
    EXPECT_EQ(moved.url()->path(), "/models/Sky.kxmlc");
    EXPECT_EQ(disk.sourceType(), kKXCoreMLArchiveSourceTypeNone);
    EXPECT_EQ(disk.url(), nullptr);
    EXPECT_EQ(disk.modelInfo(), KXCoreMLModelInfo());

    KXCoreMLArchiveSource other;
    // The ID has to be read before the assignment, because afterwards it belongs to moved.
    const int otherID = other.uniqueArchiveID();
    other = std::move(moved);
    EXPECT_EQ(other.sourceType(), kKXCoreMLArchiveSourceTypeDisk);
    EXPECT_EQ(moved.uniqueArchiveID(), otherID) << "move assignment exchanges";
}

TEST(ArchiveSource, InitializeTakesTheFirstModelInfo)
{
    KXCoreMLArchiveSource empty;
    EXPECT_FALSE(empty.initialize(nullptr, manifest({{"onnx", "a.onnx"}})));
    EXPECT_EQ(empty.sourceType(), kKXCoreMLArchiveSourceTypeNone);

    // An empty manifest also makes initialize return false, but unlike the null URL above it
    // leaves the type and URL set. A false result therefore doesn't mean that the source is
    // unchanged.
    KXCoreMLArchiveSource none;
    EXPECT_FALSE(none.initialize(CFURL::fromPath("/models/None.kxmlc").get(), manifest({})));
    EXPECT_EQ(none.sourceType(), kKXCoreMLArchiveSourceTypeDisk);
    EXPECT_TRUE(none.url());

    // Only the first model counts, even when a later one could run here.
    KXCoreMLArchiveSource foreign;
    ASSERT_TRUE(foreign.initialize(CFURL::fromPath("/models/F.kxmlc").get(),
                                   manifest({{"mlmodel", "a.mlmodel"}, {"onnx", "a.onnx"}})));
    EXPECT_EQ(foreign.modelInfo().type(), kKXCoreMLModelTypeMLModel);
    EXPECT_FALSE(foreign.supportedBySystem());

    QTemporaryDir folder;
    KXComponentMgrAsset installed = asset("u-1", 4);
    // The file must really exist, since url() is null for an installed path with nothing there, as
    // the u-2 asset below shows. Its content is never parsed, as the manifest is passed in
    // separately.
    writeFile(folder.filePath("m.kxmlc"), "archive");
    installed.installedPath = KXQtPath(folder.filePath("m.kxmlc"));
    KXCoreMLArchiveSource component;
    ASSERT_TRUE(component.initialize(installed, manifest({{"onnx", "a.onnx"}})));
    EXPECT_EQ(component.sourceType(), kKXCoreMLArchiveSourceTypeComponentMgr);
    EXPECT_EQ(component.version(), 4);
    EXPECT_EQ(component.componentUUID(), "u-1");
    ASSERT_TRUE(component.url());
    EXPECT_EQ(component.url()->path(), folder.filePath("m.kxmlc"));

    KXComponentMgrAsset missing = asset("u-2", 4);
    missing.installedPath = KXQtPath(folder.filePath("gone.kxmlc"));
    KXCoreMLArchiveSource notInstalled;
    ASSERT_TRUE(notInstalled.initialize(missing, manifest({{"onnx", "a.onnx"}})));
    EXPECT_EQ(notInstalled.url(), nullptr);
}

TEST(ArchiveSource, OrderByVersionThenKindThenModelInfo)
{
    // The file name serves both as the path and as the model file, so two disk sources with
    // different names differ in both. The elsewhere source below varies the path alone.
    const auto disk = [](const char* file, const char* type = "onnx") {
        KXCoreMLArchiveSource source;
        EXPECT_TRUE(source.initialize(CFURL::fromPath(QString("/m/") + file).get(), manifest({{type, file}})));
        return source;
    };
    const auto component = [](int32_t version, const char* file, const QString& uuid = "u") {
        KXCoreMLArchiveSource source;
        EXPECT_TRUE(source.initialize(asset(uuid, version), manifest({{"onnx", file}})));
        return source;
    };
    // At equal version a component asset is greater than a disk archive, whatever the model info.
    EXPECT_LT(disk("z.onnx"), component(0, "a.onnx"));
    // Version outranks model info: z.onnx would sort after a.onnx, yet version 0 comes before
    // version 1.
    EXPECT_LT(component(0, "z.onnx"), component(1, "a.onnx"));
    EXPECT_LT(disk("a.onnx"), disk("b.onnx"));
    // URL, ID and UUID play no part.
    EXPECT_EQ(component(2, "a.onnx", "x"), component(2, "a.onnx", "y"));
    KXCoreMLArchiveSource elsewhere;
    ASSERT_TRUE(elsewhere.initialize(CFURL::fromPath("/other/a.onnx").get(), manifest({{"onnx", "a.onnx"}})));
    EXPECT_EQ(disk("a.onnx"), elsewhere);
    EXPECT_GE(disk("a.onnx"), elsewhere);
}

} // namespace
