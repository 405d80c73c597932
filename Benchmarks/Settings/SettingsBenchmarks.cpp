#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Tests/Common/KXServices/NDService/NDTestCatalog.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

const std::string kType = kKXVeskPluginIDDevelop;

/// A settings service over a store and preset folder in `folder`, its photos known to `catalog`.
int startService(const QTemporaryDir& folder, NDTestCatalog* catalog)
{
    auto params = KXMakeShared<KXNDServiceParams>();
    params->setDatabaseLocation(KXQtPath(folder.filePath("db"), true));
    params->setUserPresetFileLocation(KXQtPath(folder.filePath("presets"), true));
    params->setWriteSidecarFiles(true);
    params->setPhotoSettingPresetTypes(kKXVeskPluginIDProcess, {kType});
    params->setSidecarPathResolver(KXRetain<IKXNDSidecarPathResolver>(catalog).detach());
    params->setPhotoMetadataTools(catalog);
    return KXNDService::sharedInstanceAddRef()->initialize(params.get());
}

/// Reading the settings of a photo whose sidecar hasn't changed, with the sidecar check on, as an editor opening the
/// photo does: the store's record, and a look at the sidecar at most every two seconds.
void Settings_ReadUnchangedPhotoSettings(benchmark::State& state)
{
    QTemporaryDir folder;
    QDir().mkpath(folder.filePath("photos"));
    const auto catalog = KXMakeShared<NDTestCatalog>();
    const QString photo = folder.filePath("photos/a.jpg");
    QFile(photo).open(QIODevice::WriteOnly);
    const QString guid = catalog->addPhoto(photo);
    if (startService(folder, catalog.get()) != 0) {
        state.SkipWithError("the service did not start");
        return;
    }
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    auto record = KXMakeShared<KXNDPresetWrapper>();
    record->setData(CFData::make(QByteArray(20000, 's')).get(), false);
    if (service->setSettingForPhoto(guid, kType, record.get(), false, true, {}) != 0) {
        state.SkipWithError("the settings were not stored");
        return;
    }
    for (auto _ : state) {
        QString photoGuid = guid;
        KXSharedPtrCpp<KXNDPresetWrapper> read;
        if (service->getSettingForPhotoCopy2(photoGuid, read, kType, false, true) != 0 || !read) {
            state.SkipWithError("a read failed");
            break;
        }
        benchmark::DoNotOptimize(read.get());
    }
    KXNDService::shutdown();
}
BENCHMARK(Settings_ReadUnchangedPhotoSettings)->Unit(benchmark::kMillisecond);

/// The ingest of 1,000 preset files at start-up when none has changed since the last run: the service starts on its
/// store and looks at every file, reading none.
void Settings_IngestUnchangedPresets(benchmark::State& state)
{
    QTemporaryDir folder;
    QDir().mkpath(folder.filePath("presets"));
    const auto catalog = KXMakeShared<NDTestCatalog>();
    KXNDServiceSidecarTools tools;
    for (int i = 0; i < 1000; ++i) {
        auto preset = KXMakeShared<KXNDPresetWrapper>();
        preset->setUsage(kKXNDUsagePreset);
        preset->setName(QString("Preset %1").arg(i));
        preset->setPluginID({kType});
        preset->setData(CFData::make(QByteArray(2000, char('a' + i % 26))).get(), false);
        auto file = KXMakeShared<KXNDSettingsFile>();
        file->setType(KXNDSettingsFile::kTypePresetFile);
        file->setSetting(preset->uuid(), preset.get());
        int64_t written = 0;
        tools.writeSidecar(
            KXQtPath(folder.filePath(QString("presets/%1.kxp").arg(QString::fromStdString(preset->uuid())))),
            file.get(), written);
    }
    if (startService(folder, catalog.get()) != 0 || KXNDService::sharedInstanceAddRef()->ingestPresets(false) != 0) {
        state.SkipWithError("the first ingest failed");
        return;
    }
    KXNDService::shutdown();
    for (auto _ : state) {
        state.PauseTiming();
        // A start-up comes long after the last look at the files.
        QThread::msleep(2100);
        state.ResumeTiming();
        if (startService(folder, catalog.get()) != 0
            || KXNDService::sharedInstanceAddRef()->ingestPresets(false) != 0) {
            state.SkipWithError("an ingest failed");
            break;
        }
        state.PauseTiming();
        KXNDService::shutdown();
        state.ResumeTiming();
    }
}
BENCHMARK(Settings_IngestUnchangedPresets)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
