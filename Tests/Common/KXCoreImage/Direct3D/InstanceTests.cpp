#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/Direct3D/KXDXInstance.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Core/KXErrors.h"
#include "Tests/Support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

TEST(DirectXInstance, AnUnknownAdapterIsNotFoundAndAShutDownInstanceStartsAgain)
{
    KXDXInstance* instance = KXDXInstance::sharedInstance();
    instance->shutdown();
    ASSERT_OK(instance->initialize(true));
    ASSERT_EQ(instance->devices().size(), 1u);
    EXPECT_TRUE(instance->debugEnabled());
    // A second call makes no devices but keeps its debug flag.
    KXDXDevice* device = instance->devices().front();
    ASSERT_OK(instance->initialize(false));
    EXPECT_EQ(instance->devices(), std::vector<KXDXDevice*> {device});
    EXPECT_FALSE(instance->debugEnabled());

    // This platform knows the default adapter only, whose LUID is 0; another one is not there, and is no default.
    ASSERT_OK(instance->setupDefaultDeviceFromAdapterLuid(0, 0));
    EXPECT_EQ(instance->defaultDevice(), device);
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

    instance->shutdown();
    EXPECT_TRUE(instance->devices().empty());
    EXPECT_EQ(instance->setupDefaultDeviceFromAdapterLuid(0, 0), kKXErrNotFound);
    ASSERT_OK(instance->initialize(false));
    EXPECT_EQ(instance->devices().size(), 1u);
    ASSERT_OK(instance->setupDefaultDeviceFromAdapterLuid(0, 0));
    EXPECT_NE(instance->defaultDevice(), nullptr);
    instance->shutdown();
}

TEST(DirectXDevice, TellsItsAdaptersNameFlagsAndHandle)
{
    KXDXPtr<ID3D12Device> native;
    ASSERT_TRUE(SUCCEEDED(KXDXCreateNativeDevice(native)));
    KXDXAdapterDesc desc;
    desc.description = L"Adapter 5";
    desc.flags = 2;
    desc.luid = uint64_t(3) << 32 | 9;
    const KXDXDevice device(desc, native, false);
    EXPECT_EQ(device.handle(), native.get());
    EXPECT_EQ(device.flags(), 2u);
    char name[256];
    device.name(name, sizeof(name));
    EXPECT_STREQ(name, "Adapter 5");
    char shortName[4];
    std::memset(shortName, 'x', sizeof(shortName));
    device.name(shortName, sizeof(shortName));
    EXPECT_STREQ(shortName, "Ada");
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
    const auto number = [](uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return a << 48 | b << 32 | c << 16 | d; };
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
