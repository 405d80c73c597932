#include "Common/Utilities/KXQtTestRawContext.h"

KXQtTestRawContext* KXQtTestRawContext::sharedInstance()
{
    static auto* context = new KXQtTestRawContext;
    return context;
}

KXQtTestRawResults* KXQtTestRawContext::createResults(const KXExploreKey&)
{
    const QMutexLocker lock(&mMutex);
    if (!mResults) {
        mResults = KXMakeShared<KXQtTestRawResults>();
    }
    mResults->clear();
    return mResults.get();
}

KXQtTestRawResults* KXQtTestRawContext::getResults() const
{
    const QMutexLocker lock(&mMutex);
    return mResults.get();
}
