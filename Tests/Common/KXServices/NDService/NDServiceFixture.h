#pragma once

#include "Common/KXServices/NDService/KXNDModel.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Tests/Common/KXServices/NDService/NDTestCatalog.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

/// Makes every file that this process writes stop growing at `bytes`, for as long as it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &mSaved);
        rlimit limit = mSaved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &mSaved); }

private:
    rlimit mSaved {};
};

/// Leaves this process no more than `bytes` of address space beyond what it holds now, for as long as it lives: an
/// allocation past that fails, as it would on a machine with that much memory free.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_AS, &mSaved);
        QFile status("/proc/self/status");
        rlim_t used = 0;
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("VmSize:"))
                    used = rlim_t(line.mid(7).trimmed().split(' ').front().toULongLong()) * 1024;
            }
        }
        rlimit limit = mSaved;
        limit.rlim_cur = std::min(used + bytes, mSaved.rlim_max);
        ::setrlimit(RLIMIT_AS, &limit);
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &mSaved); }

private:
    rlimit mSaved {};
};

/// The setting type that the tests' photos carry.
inline const std::string kTestType = kKXVeskPluginIDDevelop;

/// A settings record of the tests' type with the given settings bytes.
inline KXSharedPtrCpp<KXNDPresetWrapper> makeSettings(const QByteArray& bytes)
{
    auto record = KXMakeShared<KXNDPresetWrapper>();
    record->setData(CFData::make(bytes).get(), false);
    record->setPluginID({kTestType});
    return record;
}

/// A running settings service over a store, preset folders and photos in a temporary folder, with `catalog` as its
/// resolver and photo tools.
class NDServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mFolder.isValid());
        QDir().mkpath(photosFolder());
        QDir().mkpath(userPresets());
        catalog = KXMakeShared<NDTestCatalog>();
        ASSERT_OK(start());
    }
    void TearDown() override { stop(); }

    int start(bool writeSidecars = true)
    {
        auto params = KXMakeShared<KXNDServiceParams>();
        params->setDatabaseLocation(KXQtPath(mFolder.path() + "/db", true));
        params->setUserPresetFileLocation(KXQtPath(userPresets(), true));
        params->setWriteSidecarFiles(writeSidecars);
        params->setMachineUUID("machine");
        params->setPhotoSettingPresetTypes(kKXVeskPluginIDProcess, {kTestType, "KXPluginOther"});
        params->setSidecarPathResolver(KXRetain<IKXNDSidecarPathResolver>(catalog.get()).detach());
        params->setPhotoMetadataTools(catalog.get());
        customize(params.get());
        service = KXNDService::sharedInstanceAddRef();
        return service->initialize(params.get());
    }
    void stop()
    {
        service = nullptr;
        KXNDService::shutdown();
    }
    virtual void customize(KXNDServiceParams*) {}

    QString photosFolder() const { return mFolder.path() + "/photos"; }
    QString userPresets() const { return mFolder.path() + "/presets"; }
    QString storeFolder() const { return mFolder.path() + "/db/Core"; }
    QString photo(const QString& name) const { return photosFolder() + "/" + name; }
    /// A photo file on disk and in the catalog.
    QString addPhoto(const QString& name)
    {
        writeFile(photo(name), "pixels");
        return catalog->addPhoto(photo(name));
    }
    QJsonObject readJson(const QString& path) const { return QJsonDocument::fromJson(readFile(path)).object(); }

    QTemporaryDir mFolder;
    KXSharedPtrCpp<NDTestCatalog> catalog;
    KXSharedPtrCpp<KXNDService> service;
};
