/*
 * Holds what the pixel jobs share: running the work, reporting its end and pausing during long
 * renders. `run` turns the outcome into a status, stores it and then makes the callback, which
 * other threads may replace or cancel meanwhile under its own mutex.
 */
#include "Common/KXCoreImage/Engine/KXCorePixelJobBase.h"

#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXThread.h"

namespace {

constexpr qint64 kMillisecondsBetweenPauses = 20;
constexpr uint32_t kPauseMicroseconds = 1000;

} // namespace

void KXCorePixelJobCallback::set(Function function)
{
    const std::lock_guard lock(mMutex);
    mFunction.swap(function);
}

KXCorePixelJobCallback::Function KXCorePixelJobCallback::get() const
{
    const std::lock_guard lock(mMutex);
    return mFunction;
}

void KXCorePixelJobCallback::call(KXCorePixelJobBase* job)
{
    std::unique_lock lock(mMutex);
    Function function = mFunction;
    if (!function)
        return;

    ++mRunningCalls;
    lock.unlock();
    KXCatchErrors([&] {
        // The copy is destroyed with this statement, before the count drops, so `cancel` can't
        // return while this call still holds what the function captured.
        std::exchange(function, {})(job);
        return kKXNoError;
    });
    lock.lock();
    --mRunningCalls;
    mCallEnded.notify_all();
}

void KXCorePixelJobCallback::cancel()
{
    set({});
    std::unique_lock lock(mMutex);
    mCallEnded.wait(lock, [this] { return mRunningCalls == 0; });
}

KXCorePixelJobBase::KXCorePixelJobBase()
    : mGraphicsEngine(KXGPUDeviceMgr::graphicsEngine())
{
}

KXCorePixelJobBase::~KXCorePixelJobBase() = default;

int KXCorePixelJobBase::run()
{
    int status = kKXNoError;
    try {
        status = runImpl();
    } catch (...) {
        // An exception becomes a status, so the callback is still called.
        status = kKXErrGeneric;
    }
    KX_LOGGED(status);
    // Stored first, so that the callback can read `error`.
    mError = status;
    mCallback.call(this);
    return status;
}

KXSharedPtrCpp<KXGPUTexture> KXCorePixelJobBase::textureShared() const
{
    return mTexture;
}

void KXCorePixelJobBase::setTexture(KXGPUTexture* texture)
{
    mTexture = KXRetain(texture);
}

int KXCorePixelJobBase::progressCB(__KXProgress* progress, KXProgressCmdType command)
{
    auto* job = static_cast<KXCorePixelJobBase*>(KXProgressGetContext(progress));
    return job ? job->progress(command) : kKXNoError;
}

int KXCorePixelJobBase::progress(KXProgressCmdType)
{
    // The timer is invalid until `stampProgress`, so a job that never stamps never pauses. Calls 5
    // and 12 ms after a stamp pass straight through; one at 21 ms sleeps for 1 ms and restarts the
    // count.
    if (mLastProgress.isValid() && mLastProgress.hasExpired(kMillisecondsBetweenPauses)) {
        KXThreadSleep(kPauseMicroseconds);
        stampProgress();
    }
    return kKXNoError;
}
