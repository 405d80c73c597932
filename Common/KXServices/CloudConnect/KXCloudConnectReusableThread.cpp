#include "Common/KXServices/CloudConnect/KXCloudConnectReusableThread.h"

KXCloudConnectReusableThread* KXCloudConnectReusableThread::create(Function function)
{
    return new KXCloudConnectReusableThread(std::move(function));
}

KXCloudConnectReusableThread::KXCloudConnectReusableThread(Function function)
    : mFunction(std::move(function))
    , mProgress(KXProgressCreate())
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
