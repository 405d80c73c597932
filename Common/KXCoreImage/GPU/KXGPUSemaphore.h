#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTypes.h"

#include <atomic>
#include <memory>
#include <mutex>

class KXGPUDevice;

/// A counter that the GPU raises as it finishes work (timeline), or a signal for one waiter (binary).
/// Every operation may be called from any thread.
class KXGPUSemaphore : public std::enable_shared_from_this<KXGPUSemaphore> {
public:
    enum class Kind : uint32_t {
        Binary = 0,
        Timeline = 1,
    };

    static constexpr uint32_t kNoTimeout = 0xFFFFFFFF;

    virtual ~KXGPUSemaphore() = default;

    /// Creates the native timeline semaphore with the value 0.
    virtual int initializeTimeline(KXGPUDevice* device) = 0;
    virtual void* nativeHandle() const = 0;

    /// Returns 0 once the value is reached, kKXErrTimeout when the time runs out, and kKXErrBadData for a binary
    /// semaphore or a native failure.
    virtual int waitForValue(uint64_t value, uint32_t timeoutMS) = 0;

    /// The value that the GPU has reached; 0 when it can't be read.
    virtual uint64_t currentValue() = 0;

    virtual bool isTimeline() const { return mKind == Kind::Timeline; }
    virtual bool isBinary() const { return mKind == Kind::Binary; }

    /// Hands out the next value to signal, starting with 1.
    uint64_t nextValue() { return ++mCounter; }

    /// Waits for the value without a time limit.
    int wait(uint64_t value);

    /// A timeline must be signalled in rising order, so threads that share one hold this from `nextValue` until their
    /// work is submitted. Take it before a queue's or the device's submit mutex.
    [[nodiscard]] std::unique_lock<std::mutex> lockSignalOrder() { return std::unique_lock(mSignalOrderMutex); }

protected:
    Kind mKind = Kind::Timeline;
    KXGPUDevice* mDevice = nullptr;
    /// The last value handed out; a back end's set-up starts it again at 0.
    std::atomic<uint64_t> mCounter = 0;

private:
    std::mutex mSignalOrderMutex;
};

/// The point at which some GPU work is done: a semaphore reaching a value. It keeps the semaphore alive, since an image
/// can outlive the context that last drew into it.
class KXGPUCompletion {
public:
    KXGPUCompletion() = default;
    KXGPUCompletion(KXGPUSemaphore* semaphore, uint64_t value);

    KXGPUSemaphore* semaphore() const { return mSemaphore.get(); }
    uint64_t value() const { return mValue; }

private:
    std::shared_ptr<KXGPUSemaphore> mSemaphore;
    uint64_t mValue = 0;
};

/// Adds a wait to `waits`, keeping the larger value where the semaphore is there already.
void KXGPUMergeWait(KXGPUSemaphoreValues& waits, KXGPUSemaphore* semaphore, uint64_t value);
