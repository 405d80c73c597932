#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Tests/Support/TestSupport.h"

namespace {

/// An AI-model asset whose model manifest runs `modelType` and carries the problems given as name and version.
KXComponentMgrAsset modelAsset(const QString& uuid, int version, std::vector<std::pair<QString, int>> problems,
                               const QString& modelType = "onnx")
{
    QByteArray plist = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>models</key><array><dict><key>type</key><string>)"
                     + modelType.toUtf8()
                     + R"(</string><key>file</key><string>m</string></dict></array><key>problems</key><dict>)";
    for (const auto& [name, problemVersion] : problems)
        plist += "<key>" + name.toUtf8() + "</key><dict><key>version</key><integer>"
               + QByteArray::number(problemVersion) + "</integer></dict>";
    plist += "</dict></dict></plist>";
    KXComponentMgrAsset asset;
    asset.uuid = uuid;
    asset.type = kKXComponentAssetTypeAIModel;
    asset.version = version;
    asset.metadata = QString::fromLatin1(plist.toBase64());
    return asset;
}

} // namespace

TEST(ComponentModelAssets, BestIsTheNewestThatRunsHereAndTheEarlierOfEquals)
{
    const KXCoreMLInferenceService& manager = KXCoreMLInferenceService::sharedInstance();
    KXComponentMgrAsset best;
    ASSERT_OK(manager.selectBestComponentManagerAsset({modelAsset("a", 1, {}), modelAsset("b", 2, {}),
                                                       modelAsset("c", 2, {}), modelAsset("apple", 9, {}, "mlmodelc")},
                                                      best));
    EXPECT_EQ(best.uuid, "b");

    KXComponentMgrAsset untouched;
    untouched.uuid = "kept";
    EXPECT_EQ(manager.selectBestComponentManagerAsset({modelAsset("apple", 9, {}, "mlmodelc")}, untouched),
              kKXErrNoSuitableAsset);
    EXPECT_EQ(manager.selectBestComponentManagerAsset({}, untouched), kKXErrNoSuitableAsset);
    EXPECT_EQ(untouched.uuid, "kept");
}
