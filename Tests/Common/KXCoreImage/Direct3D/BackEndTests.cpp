/*
 * Starts the Direct3D 12 device through the device manager, starts it a second time, shuts it down
 * and brings it up again. On the way it stores a program in the device's pipeline cache and checks
 * that the shutdown leaves a file from which the next device finds the program.
 */
#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/Direct3D/KXDXPipelineCache.h"
#include "Common/KXCoreImage/Direct3D/KXDXShaderCompiler.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUUboInfo.h"
#include "Platform/Core/KXErrors.h"

#include <gtest/gtest.h>

#include <QFile>

TEST(DirectXBackEnd, TheDeviceManagerBringsUpTheDirect3DDevice)
{
    // The engine has to be chosen before initialize, which brings up a device of that kind.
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
    // Compared with the compiler's availability rather than a fixed answer, so the test holds with
    // or without a shader compiler.
    EXPECT_EQ(dxDevice->canRunKernels(), KXDXShaderCompiler::compilerAvailable());

    // Starting again keeps the device.
    ASSERT_EQ(KXGPUDeviceMgr::initialize(params), kKXNoError);
    EXPECT_EQ(KXGPUDeviceMgr::defaultDevice(), device);

    // The device's programs outlive it in the cache folder of the engine.
    KXDXPipelineCache* cache = dxDevice->dxPipelineCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(cache->cacheFolder().path().contains("DirectXCache"));
    // The path is copied out now because the cache belongs to the device and can't be asked once
    // that is shut down. Removing the file keeps a leftover from passing the exists check.
    const QString path = cache->cacheFilePath().path();
    QFile::remove(path);
    KXGPUUboInfo layout;
    layout.size = 16;
    layout.addMember("scale", 0, 4);
    // These bytes are no real program. Storing and finding treat them as plain data.
    const QByteArray program("DXBC program");
    cache->storeComputeProgram("compute-program-kept", "hash", program, &layout);
    KXGPUDeviceMgr::shutdown();
    EXPECT_EQ(KXGPUDeviceMgr::defaultDevice(), nullptr);
    EXPECT_TRUE(QFile::exists(path));

    ASSERT_EQ(KXGPUDeviceMgr::initialize(params), kKXNoError);
    auto* restarted = dynamic_cast<KXDXDevice*>(KXGPUDeviceMgr::defaultDevice());
    ASSERT_NE(restarted, nullptr);
    KXDXPipelineCache::ComputeProgram record;
    ASSERT_TRUE(restarted->dxPipelineCache()->findComputeProgram("compute-program-kept", "hash", record));
    EXPECT_EQ(record.computeProgram, program);
    // The file is removed after the shutdown, since a shutdown can write it.
    KXGPUDeviceMgr::shutdown();
    QFile::remove(path);
}
