/*
 * Checks which jobs the shared submitter keeps, replaces and lists. HeldJob blocks in run() until
 * it is released or cancelled, so a test decides which jobs are still unfinished when the next one
 * is submitted. Its completion then writes the job's name into a vector that the test reads.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig2.h"
#include "Common/Utilities/KXBackgroundTaskMgr.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <string>
#include <vector>

namespace {

/// A job of one document that holds its pool thread until released, and notes where its completion ran.
class HeldJob final : public KXCoreStackConfigJob {
public:
    HeldJob(std::string name, const void* document, std::vector<std::string>& done)
        : mDocument(document)
        , mDone(done)
        , mNameText(std::move(name))
    {
        setName(QString::fromStdString(mNameText));
    }

    void run() override
    {
        started = true;
        // The wait is cut into pieces of 5 ms so that a cancelled job notices and leaves without
        // being released.
        while (!mRelease.tryAcquire(1, 5)) {
            if (isCanceled())
                break;
        }
    }
    void processMainThread() override
    {
        // The thread is noted here and checked by the test. The list below has no lock, which
        // holds only as long as completions and the test share the main thread.
        completedOnMainThread = QThread::currentThread() == qApp->thread();
        mDone.push_back(mNameText + (isCanceled() ? " cancelled" : ""));
    }
    bool allowOneJob() override { return true; }
    // The address of the document serves as the key: a new job can replace a waiting one only if
    // both return the same pointer.
    const void* coalescingKey() const override { return mDocument; }

    void release() { mRelease.release(); }

    std::atomic<bool> started = false;
    bool completedOnMainThread = false;

private:
    const void* mDocument;
    std::vector<std::string>& mDone;
    std::string mNameText;
    QSemaphore mRelease;
};

KXBackgroundTaskMgr* taskMgr()
{
    // Built on the first call and kept until the program ends, so both tests use one manager
    // whichever of them runs first.
    static const KXSharedPtrCpp<KXBackgroundTaskMgr> manager = [] {
        auto made = KXMakeShared<KXBackgroundTaskMgr>();
        made->initialize();
        KXCoreStackConfig2::sharedInstance()->initialize(made);
        return made;
    }();
    return manager.get();
}

} // namespace

TEST(ConfigJobs, ANewJobReplacesOnlyTheWaitingJobOfItsOwnDocument)
{
    taskMgr();
    KXCoreStackConfig2* submitter = KXCoreStackConfig2::sharedInstance();
    std::vector<std::string> done;
    // Only the addresses count. The two values are equal, but separate objects have separate
    // addresses and so stand for two documents.
    const int documentA = 0;
    const int documentB = 0;
    auto first = KXMakeShared<HeldJob>("first", &documentA, done);
    auto second = KXMakeShared<HeldJob>("second", &documentA, done);
    auto other = KXMakeShared<HeldJob>("other document", &documentB, done);
    auto third = KXMakeShared<HeldJob>("third", &documentA, done);

    ASSERT_EQ(submitter->submitHealMapsJob(first, false), kKXNoError);
    // The first job must really be running before the second arrives, because only a waiting job
    // may be replaced.
    ASSERT_TRUE(waitUntil([&] { return first->started.load(); }));
    ASSERT_EQ(submitter->submitHealMapsJob(second, false), kKXNoError);
    ASSERT_EQ(submitter->submitHealMapsJob(other, false), kKXNoError);
    // Running and waiting jobs both count: one holds its thread, and the others are listed behind
    // it or beside it.
    EXPECT_EQ(submitter->runningJobsCount(), 3);
    ASSERT_EQ(submitter->submitHealMapsJob(third, true), kKXNoError);
    EXPECT_TRUE(second->isCanceled());
    EXPECT_FALSE(other->isCanceled());
    EXPECT_NE(third->jobID(), -1);

    first->release();
    other->release();
    third->release();
    // Four entries for three releases: the cancelled second job also gets its completion, so its
    // submitter can clean up.
    ASSERT_TRUE(waitUntil([&] { return done.size() == 4; }));
    // The entries are counted one by one, since the order of the completions is not fixed.
    EXPECT_EQ(std::count(done.begin(), done.end(), "second cancelled"), 1);
    EXPECT_EQ(std::count(done.begin(), done.end(), "first"), 1);
    EXPECT_EQ(std::count(done.begin(), done.end(), "third"), 1);
    EXPECT_EQ(std::count(done.begin(), done.end(), "other document"), 1);
    EXPECT_TRUE(third->completedOnMainThread);
    EXPECT_EQ(submitter->runningJobsCount(), 0);
    // Only the test's own reference is left, so neither the submitter nor the manager keeps a
    // finished job alive.
    EXPECT_EQ(third->RefCount(), 1);
}

TEST(ConfigJobs, AJobThatIsNotAsynchronousIsNotListed)
{
    taskMgr();
    KXCoreStackConfig2* submitter = KXCoreStackConfig2::sharedInstance();
    std::vector<std::string> done;
    const int document = 0;
    auto job = KXMakeShared<HeldJob>("plain", &document, done);
    job->setAsync(false);
    // The permit is given before the submission. If run() is called within the submit call,
    // nothing could release the job afterwards, and the semaphore keeps the permit until then.
    job->release();
    ASSERT_EQ(submitter->submitTextJob(job, true), kKXNoError);
    EXPECT_EQ(submitter->runningJobsCount(), 0);
    // A job that never enters the list has no number, and -1 stands for that.
    EXPECT_EQ(job->jobID(), -1);
    ASSERT_TRUE(waitUntil([&] { return done.size() == 1; }));
}
