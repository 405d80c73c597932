#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/Direct3D/KXDXNativeCmdBufferMgr.h"
#include "Common/KXCoreImage/Direct3D/KXDXSemaphore.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

/// A Direct3D 12 device on the default adapter, with a pool of command lists and a way to run one to completion.
class DirectXTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Records into a command list of the role, runs it and waits until it is done.
    int runCommands(KXGPUQueueRole role, const std::function<int(ID3D12GraphicsCommandList*)>& record);

    static void transition(ID3D12GraphicsCommandList* list, ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                           D3D12_RESOURCE_STATES after);

    KXSharedPtrCpp<KXDXDevice> mDevice;
    std::unique_ptr<KXDXNativeCmdBufferMgr> mCmdBuffers;
    std::shared_ptr<KXGPUSemaphore> mSemaphore;
};
