#include "Common/Utilities/KXQtTestRawResults.h"

void KXQtTestRawResults::clear()
{
    const QMutexLocker lock(&mMutex);
    mValues = {.bitDepth = -1, .metadataSize = {0, 0}, .actualSize = {0, 0}};
}

void KXQtTestRawResults::setAvgLuminanceDifference(float difference)
{
    set(&Values::avgLuminanceDifference, difference);
    set(&Values::haveImageCompareResults, true);
}

void KXQtTestRawResults::setAvgColorDifference(float difference)
{
    set(&Values::avgColorDifference, difference);
    set(&Values::haveImageCompareResults, true);
}

void KXQtTestRawResults::startLoadTimer()
{
    const QMutexLocker lock(&mMutex);
    mValues.timeToLoad = 0;
    mLoadTimer.start();
}

void KXQtTestRawResults::stopLoadTimer()
{
    const QMutexLocker lock(&mMutex);
    mValues.timeToLoad = mLoadTimer.isValid() ? mLoadTimer.elapsed() : 0;
}
