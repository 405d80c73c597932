/*
 * Follows the Direct3D instance and the device manager through one whole life, and checks what a
 * device reports about its adapter. The instance test depends on its order: start, repeated start,
 * choice of default adapter, storing a program in the cache, shutdown, then failed restarts. It
 * ends with a device created outside the instance that reads the stored program from the same
 * cache folder. The device tests need no instance, as they use a native device directly or a
 * static function.
 */
#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/Direct3D/KXDXInstance.h"
#include "Common/KXCoreImage/Direct3D/KXDXPipelineCache.h"
#include "Common/KXCoreImage/Direct3D/KXDXShaderCompiler.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUUboInfo.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>

#include <cstring>

// The instance starts once in a process: this one test takes it, and the device manager on it, from the start to
// the end.
TEST(DirectXInstance, MakesItsDevicesOnceAndNoneAfterItsShutdown)
{
    // The device manager brings up the Direct3D device.
    KXGPUDeviceMgr::setGraphicsEngine(KXGPUDeviceType::DirectX12);
    ASSERT_EQ(KXGPUDeviceMgr::graphicsEngine(), KXGPUDeviceType::DirectX12);
    // The callback captures this counter by reference and params is reused for the later starts,
    // so the count runs on: 0 until the start after the shutdown fails and makes it 1.
    int failures = 0;
    KXGPUDeviceMgrInitParams params;
    params.product = kKXProductPriskLayers;
    params.failureCallback = [&](int) { ++failures; };
    ASSERT_EQ(KXGPUDeviceMgr::initialize(params), kKXNoError);
    EXPECT_EQ(failures, 0);

    KXDXInstance* instance = KXDXInstance::sharedInstance();
    // Has to hold before front() is called, which is undefined on an empty vector.
    ASSERT_EQ(instance->devices().size(), 1u);
    KXDXDevice* device = instance->devices().front();
    ASSERT_EQ(KXGPUDeviceMgr::defaultDevice(), device);
    EXPECT_EQ(device->engineType(), KXGPUDeviceType::DirectX12);
    EXPECT_EQ(KXGPUDeviceMgr::defaultDevice(KXGPUDeviceType::DirectX12), device);
    // 16384 is the largest side Direct3D 12 allows for a two-dimensional texture.
    EXPECT_EQ(device->maxTextureSize(), 16384u);
    const KXGPUDeviceGraphicsHardwareVersion version = device->graphicsHardwareVersion();
    EXPECT_GE(version.major, 11u);
    // Kernels depend on the shader compiler being installed, so the expected answer follows the
    // machine the test runs on.
    EXPECT_EQ(device->canRunKernels(), KXDXShaderCompiler::compilerAvailable());

    // A later call makes no devices but keeps its debug flag.
    ASSERT_OK(instance->initialize(true));
    EXPECT_EQ(instance->devices(), std::vector<KXDXDevice*> {device});
    EXPECT_TRUE(instance->debugEnabled());
    ASSERT_OK(instance->initialize(false));
    EXPECT_EQ(instance->devices(), std::vector<KXDXDevice*> {device});
    EXPECT_FALSE(instance->debugEnabled());

    // This platform knows the default adapter only, whose LUID is 0; another one is not there, and is no default.
    ASSERT_OK(instance->setupDefaultDeviceFromAdapterLuid(0, 0));
    EXPECT_EQ(instance->defaultDevice(), device);
    // The pairs differ from LUID 0 in the low part, in the high part, and in a negative high part,
    // which is signed. A lookup that compared only one half would accept one of them.
    for (const auto& [low, high] : {std::pair {7u, 0}, std::pair {0u, 1}, std::pair {0u, -1}}) {
        const LogCapture log;
        EXPECT_EQ(instance->setupDefaultDeviceFromAdapterLuid(low, high), kKXErrNotFound);
        EXPECT_EQ(instance->defaultDevice(), nullptr);
        EXPECT_THAT(log.text(),
                    testing::HasSubstr(QString("D3D: No DirectX device matched Qt default adapter LUID (%1,%2). "
                                               "Available adapters: [ (LUID 0,0)]")
                                           .arg(low)
                                           .arg(high)
                                           .toStdString()));
    }
    // The failed lookups left no default device, so it is put back before the manager is used
    // again.
    ASSERT_OK(instance->setupDefaultDeviceFromAdapterLuid(0, 0));

    // Starting again keeps the device.
    ASSERT_EQ(KXGPUDeviceMgr::initialize(params), kKXNoError);
    EXPECT_EQ(KXGPUDeviceMgr::defaultDevice(), device);

    // The device's programs outlive it in the cache folder of the engine.
    KXDXPipelineCache* cache = device->dxPipelineCache();
    ASSERT_NE(cache, nullptr);
    // Folder and file path are kept as local values because the cache belongs to the device, which
    // is gone after the shutdown, while both are still needed then.
    const KXQtPath cacheFolder = cache->cacheFolder();
    EXPECT_TRUE(cacheFolder.path().contains("DirectXCache"));
    const QString path = cache->cacheFilePath().path();
    // A file from an earlier run would make the later exists check pass without anything having
    // been written.
    QFile::remove(path);
    KXGPUUboInfo layout;
    layout.size = 16;
    layout.addMember("scale", 0, 4);
    const QByteArray program("DXBC program");
    cache->storeComputeProgram("compute-program-kept", "hash", program, &layout);
    // The file is looked for only after this call, so the check covers what remains on disk once
    // the device is gone.
    KXGPUDeviceMgr::shutdown();
    EXPECT_EQ(KXGPUDeviceMgr::defaultDevice(), nullptr);
    EXPECT_TRUE(instance->devices().empty());
    EXPECT_TRUE(QFile::exists(path));

    // After its shutdown the instance makes no device again, and the manager's start fails once, as any start does.
    ASSERT_OK(instance->initialize(false));
    EXPECT_TRUE(instance->devices().empty());
    EXPECT_EQ(instance->setupDefaultDeviceFromAdapterLuid(0, 0), kKXErrNotFound);
    EXPECT_EQ(KXGPUDeviceMgr::initialize(params), kKXErrNotFound);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(KXGPUDeviceMgr::defaultDevice(), nullptr);

    // The instance gives out no more devices in this process, so this one is built by hand and
    // pointed at the old folder.
    KXDXPtr<ID3D12Device> native;
    ASSERT_TRUE(SUCCEEDED(KXDXCreateNativeDevice(native)));
    const auto again = KXMakeShared<KXDXDevice>(KXDXAdapterDesc {}, native, false);
    ASSERT_OK(again->initialize(cacheFolder));
    KXDXPipelineCache::ComputeProgram record;
    // Key and hash are the ones the program was stored under.
    ASSERT_TRUE(again->dxPipelineCache()->findComputeProgram("compute-program-kept", "hash", record));
    EXPECT_EQ(record.computeProgram, program);
    EXPECT_OK(again->shutdown());
    QFile::remove(path);
}

TEST(DirectXDevice, TellsItsAdaptersNameFlagsAndHandle)
{
    KXDXPtr<ID3D12Device> native;
    ASSERT_TRUE(SUCCEEDED(KXDXCreateNativeDevice(native)));
    KXDXAdapterDesc desc;
    desc.description = L"Adapter 5";
    desc.flags = 2;
    desc.luid = uint64_t(3) << 32 | 9;
    // The device is never initialized: handle, flags and name are expected to work from the
    // constructor's arguments alone.
    const KXDXDevice device(desc, native, false);
    EXPECT_EQ(device.handle(), native.get());
    EXPECT_EQ(device.flags(), 2u);
    char name[256];
    device.name(name, sizeof(name));
    EXPECT_STREQ(name, "Adapter 5");
    char shortName[4];
    // The filler shows that name() writes the terminator itself: four bytes leave room for "Ada"
    // and the zero.
    std::memset(shortName, 'x', sizeof(shortName));
    device.name(shortName, sizeof(shortName));
    EXPECT_STREQ(shortName, "Ada");
    // Nothing to compare here; the call only has to return when there is no buffer.
    device.name(nullptr, 10);
}

TEST(DirectXDevice, DriverVersionsAreWrittenInTheVendorsNumbering)
{
    struct Case {
        uint32_t vendor;
        uint64_t version;
        const char* driver;
        const char* vendorDriver;
    };
    // Packs four parts of 16 bits each, the first in the highest bits, so each part must stay
    // below 65536.
    const auto number = [](uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return a << 48 | b << 32 | c << 16 | d; };
    // For vendor 0x10DE the expected number takes the last digit of the third part and the four
    // digits of the fourth: 15 and 3742 give 53742, written 537.42, and 14 and 5671 give 456.71.
    // The other vendors keep the plain four-part form.
    for (const Case& test : {Case {0x10DE, number(31, 0, 15, 3742), "31.0.15.3742", "537.42"},
                             Case {0x10DE, number(31, 0, 15, 3705), "31.0.15.3705", "537.5"},
                             Case {0x10DE, number(27, 21, 14, 5671), "27.21.14.5671", "456.71"},
                             Case {0x1002, number(31, 0, 15, 3742), "31.0.15.3742", "31.0.15.3742"},
                             Case {0x8086, number(0, 0, 0, 0), "0.0.0.0", "0.0.0.0"}}) {
        std::string driver;
        std::string vendorDriver;
        KXDXDevice::driverVersionStrings(test.vendor, test.version, driver, vendorDriver);
        EXPECT_EQ(driver, test.driver);
        EXPECT_EQ(vendorDriver, test.vendorDriver) << test.driver;
    }
}
