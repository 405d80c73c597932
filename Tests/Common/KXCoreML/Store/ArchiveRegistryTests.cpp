#include "Common/KXCoreML/Inference/KXCoreMLDevice.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveManager.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/TestSupport.h"

#include <QFile>

namespace {

const QByteArray kManifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>models</key><array>
  <dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict>
</array>
</dict></plist>)";

CFURLPtr modelFolder(bool user)
{
    CFURLPtr folder;
    EXPECT_OK(KXProductGetSupportURLCopy(KXProductGetProduct(kKXProductPriskLayers), user, kKXProductSupportAIModels,
                                         nullptr, true, folder.out()));
    return folder;
}

QString writeArchive(CFURLRef folder, const QString& name)
{
    const QString path = folder->path() + u'/' + name;
    const CFURLPtr url = CFURL::fromPath(path);
    KXCoreMLArchiveWriterFlat writer;
    EXPECT_OK(writer.create(url, 0, false));
    EXPECT_OK(writer.writeFile(CFSTR("manifest"), CFData::make(kManifest).get()));
    EXPECT_OK(writer.writeFile(CFSTR("model.onnx"), CFData::make(OnnxWriter::identity({{1}, {4}})).get()));
    EXPECT_OK(writer.close());
    return path;
}

TEST(ArchiveRegistry, DiskArchivesOfBothFoldersAreListedTheUsersFirstAndVanishWithTheirFiles)
{
    const CFURLPtr user = modelFolder(true);
    const CFURLPtr shared = modelFolder(false);
    ASSERT_TRUE(user && shared);
    const QString userPath = writeArchive(user, "RegistryTwin.kxmlc");
    const QString sharedPath = writeArchive(shared, "RegistryTwin.kxmlc");
    writeFile(user->path() + "/RegistryNotes.txt", "not an archive");

    KXCoreMLArchiveManager registry;
    int replaced = 0;
    int notified = 0;
    const int key = 0;
    registry.addManifestCallback([&](const KXCoreMLArchiveManager::Manifests&, const void*) { ++replaced; }, &key);
    registry.addManifestCallback(
        [&](const KXCoreMLArchiveManager::Manifests& manifests, const void* context) {
            EXPECT_EQ(context, &key);
            notified += manifests.contains(KXString("RegistryTwin"));
        },
        &key);
    ASSERT_OK(registry.registerArchives(KXProductGetProduct(kKXProductPriskLayers)));
    EXPECT_EQ(replaced, 0);
    EXPECT_GE(notified, 1);
    EXPECT_FALSE(registry.manifests().contains(KXString("RegistryNotes")));

    auto cpu = std::make_shared<KXCoreMLDevice>();
    cpu->name = "CPU";
    cpu->executionProvider = "CPUExecutionProvider";
    cpu->type = kKXCoreMLDeviceTypeCPU;
    // Stands in for the runtime's device: only its presence is looked at.
    const int runtimeDevice = 0;
    cpu->epDevice = reinterpret_cast<const OrtEpDevice*>(&runtimeDevice);
    const std::vector<std::shared_ptr<KXCoreMLDevice>> devices {cpu};
    std::vector<KXCoreMLArchiveDeviceSource> sources;
    ASSERT_TRUE(registry.archiveDeviceSources(CFSTR("RegistryTwin"), {}, devices, sources));
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].source.url()->path(), userPath);
    EXPECT_EQ(sources[1].source.url()->path(), sharedPath);
    EXPECT_FALSE(registry.archiveDeviceSources(CFSTR("RegistryTwin"), {}, {}, sources));
    EXPECT_TRUE(sources.empty());
    EXPECT_FALSE(registry.hasSupportedArchive(CFSTR("RegistryNone"), {}, devices));

    ASSERT_TRUE(QFile::remove(userPath) && QFile::remove(sharedPath));
    QFile::remove(user->path() + "/RegistryNotes.txt");
    notified = 0;
    ASSERT_OK(registry.registerArchives(KXProductGetProduct(kKXProductPriskLayers)));
    EXPECT_FALSE(registry.manifests().contains(KXString("RegistryTwin")));
    EXPECT_FALSE(registry.hasSupportedArchive(CFSTR("RegistryTwin"), {}, devices));
    EXPECT_EQ(replaced, 0);
}

TEST(ArchiveRegistry, ASourceWithoutAFileGivesNoURL)
{
    KXCoreMLArchiveManager registry;
    KXCoreMLConfigureParams params;
    const CFURLPtr before = CFURL::fromPath("/nonexistent/Before.kxmlc");
    params.setSourceURL(before);
    KXCoreMLConfigureParams resolved;
    EXPECT_EQ(registry.archiveURLCopy(CFSTR("Nothing"), params, KXCoreMLArchiveSource(), nullptr, nullptr, resolved),
              kKXErrNotFound);
    EXPECT_TRUE(resolved == params);
    EXPECT_FALSE(registry.downloaded(KXCoreMLArchiveSource()));
    EXPECT_OK(registry.scheduleDownload(CFSTR("Nothing"), KXCoreMLArchiveSource()));
    EXPECT_OK(registry.scheduleDownloadSync(CFSTR("Nothing"), nullptr, KXCoreMLArchiveSource()));
}

} // namespace
