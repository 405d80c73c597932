#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/Direct3D/KXDXShaderCompiler.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Core/KXErrors.h"

#include <gtest/gtest.h>

TEST(DirectXBackEnd, TheDeviceManagerBringsUpTheDirect3DDevice)
{
    KXGPUDeviceMgr::setGraphicsEngine(KXGPUDeviceType::DirectX12);
    ASSERT_EQ(KXGPUDeviceMgr::graphicsEngine(), KXGPUDeviceType::DirectX12);
    int failures = 0;
    KXGPUDeviceMgrInitParams params;
    params.failureCallback = [&](int) { ++failures; };
    ASSERT_EQ(KXGPUDeviceMgr::initialize(params), kKXNoError);
    EXPECT_EQ(failures, 0);

    KXGPUDevice* device = KXGPUDeviceMgr::defaultDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->engineType(), KXGPUDeviceType::DirectX12);
    EXPECT_EQ(KXGPUDeviceMgr::defaultDevice(KXGPUDeviceType::DirectX12), device);
    EXPECT_EQ(device->maxTextureSize(), 16384u);
    const KXGPUDeviceGraphicsHardwareVersion version = device->graphicsHardwareVersion();
    EXPECT_GE(version.major, 11u);
    auto* dxDevice = dynamic_cast<KXDXDevice*>(device);
    ASSERT_NE(dxDevice, nullptr);
    EXPECT_EQ(dxDevice->canRunKernels(), KXDXShaderCompiler::compilerAvailable());

    // Starting again keeps the device.
    ASSERT_EQ(KXGPUDeviceMgr::initialize(params), kKXNoError);
    EXPECT_EQ(KXGPUDeviceMgr::defaultDevice(), device);
    KXGPUDeviceMgr::shutdown();
    EXPECT_EQ(KXGPUDeviceMgr::defaultDevice(), nullptr);
}
