#pragma once

#include "Common/Utilities/KXQtPath.h"
#include "Common/Utilities/KXQtPathFilter.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

struct __KXProgress;
class IKXExploreWatchPathClient;

enum tagKXExploreDSJobType : int {
    kKXExploreDSJobTypeListing = 1,
};

/// The state of a request or job, and the outcome that a listing's clients are told.
enum KXExploreDSJobState : int {
    kKXExploreDSJobNotStarted = 0,
    kKXExploreDSJobRunning = 1,
    kKXExploreDSJobFinished = 2,
    kKXExploreDSJobFinishedWithErrors = 3,
    kKXExploreDSJobCancelled = 4,
};

/// Progress and cancellation of a synchronous request.
class KXExploreDataSourceProgress : public CBaseCore {
public:
    /// Takes a reference on `progress`, which may be null.
    explicit KXExploreDataSourceProgress(__KXProgress* progress);
    ~KXExploreDataSourceProgress() override;

    /// 0 without a handle; `kKXErrCancelled` once the user has cancelled; otherwise the update's status.
    int update(int64_t count);

private:
    __KXProgress* mProgress = nullptr;
};

/// The settings of one data-source request, or of one job of an asynchronous request. Made with one reference.
class KXExploreDataSourceParams : public CBaseCore {
public:
    /// A reconciler flag: entries that didn't change are reported too, as kept.
    static constexpr int kReconcileReportKept = 2;

    /// Asked by a synchronous recursive listing whether to descend into a sub-folder.
    using RecursiveCallback = std::function<bool(const KXQtPath&, int, int, int, int, bool&)>;

    KXExploreDataSourceParams() = default;
    /// A copy for a job made from these parameters; it keeps their token until given its own.
    KXExploreDataSourceParams(const KXExploreDataSourceParams& other) = default;

    /// Null for an empty path. Recursive parameters descend without limit from their root.
    static KXExploreDataSourceParams* createJobParams(const KXQtPath& path, bool async, bool recursive);
    /// The same for a folder watcher's registration, whose name and id the parameters carry; null without a path.
    static KXExploreDataSourceParams* createJobParams(IKXExploreWatchPathClient* client, bool async, bool recursive);
    /// Parameters that name a service in place of a folder.
    static KXExploreDataSourceParams* createJobParams(const KXQtPath& url, bool async);
    /// The next job token of the process: 0, 1, 2, ... in the order asked for.
    static int32_t getNextToken();

    bool isValid() const;
    bool canRecurse(int depth) const;
    /// Empty when no progress is attached; else a function that returns `kKXErrCancelled` once the user cancelled.
    std::function<int()> progressCallback() const;
    void setProgress(KXExploreDataSourceProgress* progress);
    KXExploreDataSourceProgress* getProgress() const { return mProgress.get(); }

    const KXQtPath& getUri() const { return mUri; }
    void setUri(const KXQtPath& uri) { mUri = uri; }
    const KXQtPath& getCurrentUri() const { return mCurrentUri; }
    void setCurrentUri(const KXQtPath& uri) { mCurrentUri = uri; }
    const KXQtPath& getServiceURL() const { return mServiceURL; }
    void setServiceURL(const KXQtPath& url) { mServiceURL = url; }
    int threads() const { return mThreads; }
    void setThreads(int threads) { mThreads = threads; }
    KXQtPathFilter getFilter() const { return mFilter; }
    void setFilter(const KXQtPathFilter& filter) { mFilter = filter; }
    bool isAsynchronous() const { return mIsAsynchronous; }
    void setIsAsynchronous(bool async) { mIsAsynchronous = async; }
    bool isJobRecursive() const { return mIsJobRecursive; }
    void setIsJobRecursive(bool recursive) { mIsJobRecursive = recursive; }
    /// Milliseconds; 0 is no limit.
    int timeLimit() const { return mTimeLimit; }
    void setTimeLimit(int ms) { mTimeLimit = ms; }
    int resultLimit() const { return mResultLimit; }
    void setResultLimit(int limit) { mResultLimit = limit; }
    int resultFileLimit() const { return mResultFileLimit; }
    void setResultFileLimit(int limit) { mResultFileLimit = limit; }
    bool reconcile() const { return mReconcile; }
    void setReconcile(bool reconcile) { mReconcile = reconcile; }
    bool includeMetadataFiles() const { return mIncludeMetadataFiles; }
    void setIncludeMetadataFiles(bool include) { mIncludeMetadataFiles = include; }
    /// The reconciler's flags; of them, `kReconcileReportKept`.
    int reconcilerFlags() const { return mReconcilerFlags; }
    void setReconcilerFlags(int flags) { mReconcilerFlags = flags; }
    bool reconcilerProcessRemovals() const { return mReconcilerProcessRemovals; }
    void setReconcilerProcessRemovals(bool process) { mReconcilerProcessRemovals = process; }
    int32_t getJobToken() const { return mJobToken; }
    int32_t getParentJobToken() const { return mParentJobToken; }
    void setParentJobToken(int32_t token) { mParentJobToken = token; }
    int32_t getReportPeriod() const { return mReportPeriod; }
    void setResultPeriod(int32_t period) { mReportPeriod = period; }
    tagKXExploreDSJobType getJobType() const { return mJobType; }
    void setJobType(tagKXExploreDSJobType type) { mJobType = type; }
    const QString& watcherName() const { return mWatcherName; }
    void setWatcherName(const QString& name) { mWatcherName = name; }
    int watcherID() const { return mWatcherID; }
    void setWatcherID(int id) { mWatcherID = id; }
    int getRecursionDepth() const { return mRecursionDepth; }
    void setRecursionDepth(int depth) { mRecursionDepth = depth; }
    int getCurrentRecursionDepth() const { return mCurrentRecursionDepth; }
    void setCurrentRecursionDepth(int depth) { mCurrentRecursionDepth = depth; }
    KXExploreDSJobState getJobResult() const { return mJobResult; }
    void setJobResult(KXExploreDSJobState result) { mJobResult = result; }
    int getJobPriority() const { return mJobPriority; }
    void setJobPriority(int priority) { mJobPriority = priority; }
    RecursiveCallback getRecursiveCallback() const { return mRecursiveCallback; }
    void setRecursiveCallback(const RecursiveCallback& callback) { mRecursiveCallback = callback; }
    void getStartingPaths(std::vector<KXQtPath>& paths) const { paths = mStartingPaths; }
    void setStartingPaths(const std::vector<KXQtPath>& paths) { mStartingPaths = paths; }

protected:
    void setJobToken(int32_t token) { mJobToken = token; }

private:
    KXQtPath mUri;
    KXQtPath mCurrentUri;
    KXQtPath mServiceURL;
    int mThreads = 1;
    KXQtPathFilter mFilter;
    bool mIsAsynchronous = false;
    bool mIsJobRecursive = false;
    int mTimeLimit = 0;
    int mResultLimit = 0;
    int mResultFileLimit = 0;
    bool mReconcile = true;
    bool mIncludeMetadataFiles = true;
    int mReconcilerFlags = 0;
    bool mReconcilerProcessRemovals = true;
    int32_t mJobToken = -1;
    int32_t mParentJobToken = -1;
    int32_t mReportPeriod = -1;
    tagKXExploreDSJobType mJobType = kKXExploreDSJobTypeListing;
    QString mWatcherName;
    int mWatcherID = 0;
    int mRecursionDepth = -1;
    int mCurrentRecursionDepth = -1;
    KXExploreDSJobState mJobResult = kKXExploreDSJobNotStarted;
    int mJobPriority = -1;
    KXSharedPtrCpp<KXExploreDataSourceProgress> mProgress;
    RecursiveCallback mRecursiveCallback;
    std::vector<KXQtPath> mStartingPaths;
};
