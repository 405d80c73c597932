#pragma once

#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Tests/Support/TestSupport.h"

#include <memory>

/// Starts the GPU unless it is running, and returns the status. With `validate`, the
/// validation layer checks every call, synchronisation included, and each of its errors fails the running test.
/// Benchmarks go without.
int startGPU(bool validate = true);

/// Returns once the jobs that the device's queues had been given are finished and released (which lets go of their
/// command buffers, passes and images): a job is queued on each role behind them and waited for until its queue lets it
/// go, as it does in order. False when that doesn't happen within the time out.
[[nodiscard]] bool waitForJobsReleased(KXGPUDevice* device);

/// The base of tests that use the GPU. The device is started once, and serves all the tests of a program.
class GPUTest : public testing::Test {
protected:
    void SetUp() override;

    /// Waits for the GPU, so that a late validation error fails the test that caused it.
    void TearDown() override;

    static KXGPUDevice* device();

    /// A context of this test's own, made on first use.
    KXGPUContext* context();

private:
    std::shared_ptr<KXGPUContext> mContext;
};
