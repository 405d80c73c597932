/*
 * Turns pointers into zero-padded hexadecimal text and keeps a job's identifier once a non-empty
 * one is made.
 */
#include "Common/DeferredJobs/PCDeferredJob.h"

QString PCDeferredJob::pointerDigits(const void* pointer)
{
    return QStringLiteral("%1").arg(quintptr(pointer), 16, 16, QChar(u'0'));
}

const QString& PCDeferredJob::cachedID(const std::function<QString()>& make) const
{
    if (mIdentifier.isEmpty())
        mIdentifier = make();
    return mIdentifier;
}
