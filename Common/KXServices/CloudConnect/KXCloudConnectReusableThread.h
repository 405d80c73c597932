#pragma once

#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QThread>

#include <functional>

/// A thread that runs one function with a progress object of its own, and may be started again once it has finished.
/// `stop` cancels the progress object and waits for the function to return; the function must watch that cancel.
class KXCloudConnectReusableThread final : public QThread {
public:
    using Function = std::function<void(__KXProgress*)>;

    /// An idle thread with an empty function, which runs nothing when started.
    KXCloudConnectReusableThread();
    /// A new idle thread holding the function; the caller owns it and starts it.
    static KXCloudConnectReusableThread* create(Function function);
    /// Stops the thread first.
    ~KXCloudConnectReusableThread() override;

    /// Cancels the progress object and waits, without a time limit, for the thread to finish.
    void stop();

protected:
    void run() override;

private:
    Function mFunction;
    KXSharedPtrC<__KXProgress> mProgress;
};
