#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTypes.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QElapsedTimer>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class KXCorePixelJobBase;
class KXGPUContext;
class KXGPUTexture;
struct __KXImage;

/// A job's callback, which any thread may set or take back while another runs the job.
class KXCorePixelJobCallback {
public:
    using Function = std::function<void(KXCorePixelJobBase*)>;

    void set(Function function);
    Function get() const;
    /// Calls the function, if there is one, with no lock held.
    void call(KXCorePixelJobBase* job);
    /// Drops the function, and waits until a call of it has returned. Not to be called from inside it.
    void cancel();

private:
    mutable std::mutex mMutex;
    std::condition_variable mCallEnded;
    Function mFunction;    // Guarded by `mMutex`.
    int mRunningCalls = 0; // Guarded by `mMutex`.
};

/// A unit of work for the pixel creator. One thread sets it up and then hands it over; from then on, only the callback
/// may be changed until the job has run.
class KXCorePixelJobBase : public CBaseCore {
public:
    enum OutputMode : int {
        kOutputModePixels = 0,
        kOutputModeTexture = 1,
        kOutputModeTexturePreviewer = 2, ///< Into the destination of a context that the caller supplies.
    };

    ~KXCorePixelJobBase() override;

    /// Does the work, stores its result as the job's error, calls the callback and returns the result.
    int run();
    /// Settles between CPU and GPU, before the job is queued.
    virtual void validateRenderMode() {}
    virtual OutputMode outputMode() const = 0;
    /// Called instead of `run` when a newer job of the same type takes this one's place in the queue.
    virtual void willDiscard() {}

    /// The callback runs on the thread that ran the job.
    void setCB(KXCorePixelJobCallback::Function callback) { mCallback.set(std::move(callback)); }
    bool hasCallback() const { return bool(mCallback.get()); }
    /// When this returns, the callback isn't running and won't be called. Not to be called from inside it.
    void cancelCB() { mCallback.cancel(); }

    QString name() const { return mName; }
    void setName(const QString& name) { mName = name; }
    /// Of the queued jobs that have the same type, unless it is empty, only the newest runs.
    QString type() const { return mType; }
    void setType(const QString& type) { mType = type; }
    int error() const { return mError; }
    void setError(int error) { mError = error; }
    KXGPUDeviceType graphicsEngine() const { return mGraphicsEngine; }
    void setGraphicsEngine(KXGPUDeviceType engine) { mGraphicsEngine = engine; }
    /// Whether a synchronous call from the main thread runs the job there.
    bool runMainThread() const { return mRunMainThread; }
    void setRunMainThread(bool run) { mRunMainThread = run; }
    const std::shared_ptr<KXGPUContext>& gpuContext() const { return mGPUContext; }
    void setGPUContext(std::shared_ptr<KXGPUContext> context) { mGPUContext = std::move(context); }
    /// 0 for one on each processor.
    int threads() const { return mThreads; }
    void setThreads(int threads) { mThreads = threads; }
    bool generateMipmaps() const { return mGenerateMipmaps; }
    void setGenerateMipmaps(bool generate) { mGenerateMipmaps = generate; }
    __KXProgress* progress() const { return mProgress; }
    void setProgress(__KXProgress* progress) { mProgress = KXRetainC(progress); }

    __KXImage* pixels() const { return mPixels; }
    KXSharedPtrC<__KXImage> pixelsShared() const { return mPixels; }
    void setPixels(__KXImage* pixels) { mPixels = KXRetainC(pixels); }
    KXGPUTexture* texture() const { return mTexture; }
    KXSharedPtrCpp<KXGPUTexture> textureShared() const;
    void setTexture(KXGPUTexture* texture);

    /// A `KXProgressCB` whose context is a job.
    static int progressCB(__KXProgress* progress, KXProgressCmdType command);
    /// Pauses briefly now and then, so that a long render leaves room for other threads.
    virtual int progress(KXProgressCmdType command);

protected:
    KXCorePixelJobBase();

    virtual int runImpl() = 0;
    void stampProgress() { mLastProgress.start(); }

private:
    QString mName;
    QString mType;
    int mError = 0;
    KXGPUDeviceType mGraphicsEngine;
    bool mRunMainThread = false;
    bool mGenerateMipmaps = false;
    int mThreads = 0;
    std::shared_ptr<KXGPUContext> mGPUContext;
    QElapsedTimer mLastProgress;
    KXSharedPtrC<__KXProgress> mProgress;
    KXSharedPtrCpp<KXGPUTexture> mTexture;
    KXSharedPtrC<__KXImage> mPixels;
    KXCorePixelJobCallback mCallback;
};
