/*
 * Makes and checks the settings of data-source requests, and ties them to a reference-counted
 * progress handle that reports cancellation. The factories answer an empty path with null before
 * they draw a token, so a refused request uses up no number. Validity is a separate check: the
 * factories don't run it, and setters can change the settings afterwards.
 */
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceParams.h"

#include "Common/KXServices/ExploreService/Sources/IKXExploreWatcher.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <atomic>

namespace {

// Atomic, so that two threads asking at once can't get the same token.
std::atomic<int32_t> gNextJobToken {0};

} // namespace

KXExploreDataSourceProgress::KXExploreDataSourceProgress(__KXProgress* progress)
    : mProgress(progress)
{
    if (mProgress)
        KXProgressRetain(mProgress);
}

KXExploreDataSourceProgress::~KXExploreDataSourceProgress()
{
    if (mProgress)
        KXProgressRelease(mProgress);
}

int KXExploreDataSourceProgress::update(int64_t count)
{
    if (!mProgress)
        return 0;
    const int64_t status = KXProgressDoProgressUpdateStage(mProgress, count);
    // Asked after the update, so a cancel wins over whatever status the update gave.
    if (KXProgressGetCancel(mProgress))
        return kKXErrCancelled;
    // Only the low 32 bits carry over, read as signed: 4294967295 comes back as -1.
    return static_cast<int>(static_cast<uint32_t>(status));
}

int32_t KXExploreDataSourceParams::getNextToken()
{
    return gNextJobToken.fetch_add(1);
}

KXExploreDataSourceParams* KXExploreDataSourceParams::createJobParams(const KXQtPath& path, bool async, bool recursive)
{
    if (path.path().isEmpty())
        return nullptr;
    auto* params = new KXExploreDataSourceParams;
    params->mUri = path;
    params->mCurrentUri = path;
    params->mIsAsynchronous = async;
    params->mIsJobRecursive = recursive;
    if (recursive) {
        params->mRecursionDepth = 0;
        params->mCurrentRecursionDepth = 0;
    }
    params->mJobToken = getNextToken();
    return params;
}

KXExploreDataSourceParams* KXExploreDataSourceParams::createJobParams(IKXExploreWatchPathClient* client, bool async,
                                                                      bool recursive)
{
    KXExploreDataSourceParams* params = createJobParams(client->path(), async, recursive);
    if (params) {
        params->mWatcherName = client->name();
        params->mWatcherID = client->id();
    }
    return params;
}

KXExploreDataSourceParams* KXExploreDataSourceParams::createJobParams(const KXQtPath& url, bool async)
{
    if (url.path().isEmpty())
        return nullptr;
    auto* params = new KXExploreDataSourceParams;
    params->mServiceURL = url;
    params->mIsAsynchronous = async;
    params->mJobToken = getNextToken();
    return params;
}

bool KXExploreDataSourceParams::isValid() const
{
    if (mUri.path().isEmpty() && mServiceURL.path().isEmpty())
        return false;
    if (mResultLimit < 0)
        return false;
    if (mIsAsynchronous && mReportPeriod < -1)
        return false;
    // Turning recursion on by its setter alone leaves the depth at its default of -1 and fails
    // here; 0 passes.
    if (mIsJobRecursive && mRecursionDepth < 0)
        return false;
    return true;
}

bool KXExploreDataSourceParams::canRecurse(int depth) const
{
    if (!mIsJobRecursive)
        return false;
    if (mRecursionDepth == 0)
        return true;
    if (mRecursionDepth == -1)
        return false;
    // With a limit of 2, depths 1 and 2 descend and 3 does not.
    return depth <= mRecursionDepth;
}

std::function<int()> KXExploreDataSourceParams::progressCallback() const
{
    if (!mProgress)
        return {};
    // The function holds its own reference, so it stays usable after these parameters are gone or
    // are given another progress.
    KXSharedPtrCpp<KXExploreDataSourceProgress> progress = mProgress;
    return [progress] { return progress->update(0); };
}

void KXExploreDataSourceParams::setProgress(KXExploreDataSourceProgress* progress)
{
    mProgress = KXSharedPtrCpp<KXExploreDataSourceProgress>::retain(progress);
}
