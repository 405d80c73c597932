#include "Common/KXServices/CloudConnect/KXCloudConnectReusableThread.h"

KXCloudConnectReusableThread* KXCloudConnectReusableThread::create(Function function)
{
    auto* thread = new KXCloudConnectReusableThread();
    thread->mFunction = std::move(function);
    return thread;
}

KXCloudConnectReusableThread::KXCloudConnectReusableThread()
    : mProgress(KXProgressCreate())
{
}

KXCloudConnectReusableThread::~KXCloudConnectReusableThread()
{
    stop();
}

void KXCloudConnectReusableThread::stop()
{
    KXProgressSetCancel(mProgress.get());
    if (QThread::currentThread() != this)
        wait();
}

void KXCloudConnectReusableThread::run()
{
    if (mFunction)
        mFunction(mProgress.get());
}
