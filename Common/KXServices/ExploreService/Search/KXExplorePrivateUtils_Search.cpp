/*
 * Runs one search over a list of candidates and puts the matches into a result set. Contiguous
 * ranges of the list are matched on a thread pool local to the call, each job writing to a list of
 * its own, so matching needs no lock around the matches. Once the pool is done, the calling thread
 * gathers the lists in job order, which keeps the candidates' order. Without RAW and JPEG grouping
 * they go in as one batch; with it they go in singly, each also handed to the grouping helper.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Search/KXExploreFilter.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Search/KXExploreRawJpgGroupingHelper.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Platform/Core/KXErrors.h"

#include <QRunnable>
#include <QThreadPool>

#include <memory>
#include <utility>
#include <vector>

namespace {

/// Matches one range of the candidates. The search that makes it owns and deletes it.
class SearchJob : public QRunnable {
public:
    SearchJob(int start, int end, KXExploreSearchNode* node, const std::vector<KXExploreBaseItem*>* candidates,
              IKXExploreToolsForFilter* tools)
        : mStart(start)
        , mEnd(end)
        , mNode(node)
        , mCandidates(candidates)
        , mTools(tools)
    {
        // The pool would otherwise delete the job after run(), while the search still has to read
        // its matches and its unique_ptr still owns it.
        setAutoDelete(false);
    }

    void run() override
    {
        for (int i = mStart; i < mEnd; ++i)
            if (KXExploreFilter::matchAdvanced(mNode, (*mCandidates)[size_t(i)], true, true, mTools))
                mMatches.append((*mCandidates)[size_t(i)]);
    }

    // Read this only after the pool has finished, as run() appends to the list without a lock.
    const QList<KXExploreBaseItem*>& matches() const { return mMatches; }

private:
    int mStart;
    int mEnd;
    KXExploreSearchNode* mNode;                         ///< Borrowed.
    const std::vector<KXExploreBaseItem*>* mCandidates; ///< Borrowed.
    QList<KXExploreBaseItem*> mMatches;
    IKXExploreToolsForFilter* mTools; ///< Borrowed.
};

constexpr int kMinimumChunk = 1500;

} // namespace

int KXExplorePrivateUtils::searchMultiThreaded(KXExploreSearchNode* node,
                                               const std::vector<KXExploreBaseItem*>& candidates,
                                               KXExploreRawJpgGroupingHelper* grouping, IKXExploreToolsForFilter* tools,
                                               KXExploreResultSet* results)
{
    const int threads = std::max(1, node->threads());
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    const int count = int(candidates.size());
    // A range holds at least kMinimumChunk candidates, so a short list uses fewer threads. With 8
    // threads, 2000 candidates make two jobs, 0 to 1500 and 1500 to 2000. With 4 threads, 10003
    // candidates give ranges of 2500, and the last job runs to the end and takes the 3 left over
    // by the division.
    const int chunk = std::max(kMinimumChunk, count / threads);
    std::vector<std::unique_ptr<SearchJob>> jobs;
    for (int start = 0; start < count && int(jobs.size()) < threads;) {
        const bool last = int(jobs.size()) == threads - 1;
        const int end = last ? count : std::min(count, start + chunk);
        jobs.push_back(std::make_unique<SearchJob>(start, end, node, &candidates, tools));
        // The pool gets a bare pointer. It stays valid while the vector grows, because only the
        // unique_ptrs move and not the jobs.
        pool.start(jobs.back().get());
        start = end;
    }
    pool.waitForDone();
    // A search for JPEG files leaves out those that have a RAW twin: the RAW photo stands for the pair.
    const bool dropJpegTwins = grouping && grouping->isRawPlusJpgEnabled() && searchesForJpgFileType(node);
    // A helper that doesn't group RAW and JPEG photos collects nothing, so its matches go in at once as well.
    if (!grouping || !grouping->isRawPlusJpgEnabled()) {
        std::vector<std::pair<KXExploreKey, KXExploreBaseItem*>> entries;
        size_t matched = 0;
        for (const auto& job : jobs)
            matched += size_t(job->matches().size());
        // The matches are counted first so that the list is allocated once.
        entries.reserve(matched);
        for (const auto& job : jobs)
            for (KXExploreBaseItem* item : job->matches())
                entries.emplace_back(item->id(), item);
        results->set(std::move(entries));
        return kKXNoError;
    }
    for (const auto& job : jobs)
        for (KXExploreBaseItem* item : job->matches()) {
            if (dropJpegTwins) {
                KXExploreItemLocker locker(item);
                if (item->type() == kExploreItemTypePhoto && item->path().isJPG() && hasRawTwin(item, candidates))
                    continue;
            }
            if (grouping)
                grouping->collectItem(item);
            results->set(item->id(), item);
        }
    return kKXNoError;
}

// Walks the whole candidate list, not just the matches, since a search for JPEG files need not
// match the RAW photo. The cost is one walk for each JPEG match tested.
int KXExplorePrivateUtils::hasRawTwin(KXExploreBaseItem* item, const std::vector<KXExploreBaseItem*>& candidates)
{
    // Twins share their base name, wherever they lie.
    const QString name = item->path().baseName();
    for (KXExploreBaseItem* candidate : candidates) {
        // The item can't be its own twin, and the caller already holds its lock.
        if (!candidate || candidate == item)
            continue;
        KXQtPath other;
        {
            // The lock covers only the copying of the path; the comparison works on the copy.
            KXExploreItemLocker locker(candidate);
            other = candidate->path();
        }
        if (other.isRawPhoto() && other.baseName() == name)
            return 1;
    }
    return 0;
}

// Follows the chain of right nodes and looks at the left parameters of each, so one JPEG file type
// term anywhere along that chain is enough.
int KXExplorePrivateUtils::searchesForJpgFileType(KXExploreSearchNode* node)
{
    for (KXExploreSearchNode* current = node; current; current = current->getRightNode())
        if (current->getLeftParams() && current->getLeftParams()->fileType() == KXExploreSearchParams::kFileTypeJpeg)
            return 1;
    return 0;
}
