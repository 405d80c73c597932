#include "Tests/Support/ModelFixtures.h"

#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/TestSupport.h"

KXComponentMgrAsset modelAsset(const QString& uuid, int version, std::vector<std::pair<QString, int>> problems,
                               const QString& modelType)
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

const QByteArray kOneOnnxModelManifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>models</key><array>
  <dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict>
</array>
</dict></plist>)";

void registerConvolutionArchive(const QString& folder, const QString& name)
{
    KXCoreMLArchiveWriterFlat writer;
    const CFURLPtr url = CFURL::fromPath(folder + "/" + name + ".kxmlc");
    ASSERT_OK(writer.create(url, 2, true));
    ASSERT_OK(writer.writeFile(CFSTR("manifest"), CFData::make(kOneOnnxModelManifest).get()));
    const QByteArray model = OnnxWriter::convolution({0, 0.25f, 0, 0.25f, 0, 0.25f, 0, 0.25f, 0}, 3, 0);
    ASSERT_OK(writer.writeFile(CFSTR("model.onnx"), CFData::make(model).get()));
    ASSERT_OK(writer.close());
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().archiveManager().registerArchive(url));
}
