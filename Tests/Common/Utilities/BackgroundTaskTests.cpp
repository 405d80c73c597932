/*
 * Drives the background task manager with jobs that stay running until a test lets them go, and
 * reads the outcome from a journal of events. The fixture queues a job together with a callback;
 * the job notes its start, holds its thread until released or cancelled, and the callback then
 * notes the end. Jobs run on the manager's threads, so tests wait for an event before they rely on
 * it, and the journal is locked. Holding a job at a known point is what makes queue order, client
 * limits and cancelling repeatable. The last test gives up that control for random calls and
 * counts callbacks instead.
 */
#include "Common/Config/KXConfig.h"
#include "Common/Utilities/KXBackgroundTaskMgr.h"
#include "Platform/Core/KXLog.h"
#include "Tests/Support/TestSupport.h"

#include <QSemaphore>

#include <atomic>
#include <mutex>
#include <random>

namespace {

/// Order of events, shared by the jobs of one test.
struct Journal {
    void add(const QString& event)
    {
        std::lock_guard lock(mutex);
        events.append(event);
    }
    // Hands out a copy made under the lock, so a test can compare it while jobs go on writing.
    QStringList snapshot() const
    {
        std::lock_guard lock(mutex);
        return events;
    }
    bool has(const QString& event) const { return snapshot().contains(event); }

    mutable std::mutex mutex;
    QStringList events;
};

/// Runs until released or cancelled, and tells the journal when it starts and when `cancel` comes.
class HeldJob : public IKXBackgroundTaskMgrImplementation {
public:
    // Keeps a reference, so the journal has to outlive the job.
    HeldJob(Journal& journal, QString name)
        : mJournal(journal)
        , mName(std::move(name))
    {
    }

    void run() override
    {
        mJournal.add("run " + mName);
        mTitle = KXProgressGetTitle(mProgress.get());
        // Waits up to 5 ms for a permit, then looks for a cancel. The semaphore keeps a permit
        // given early, so a job released before it starts ends as soon as it runs. Both progress
        // objects must report the cancel: if it reached just one, the job would go on holding its
        // thread and the test would notice.
        while (!mRelease.tryAcquire(1, 5)) {
            if (KXProgressGetCancel(mProgress.get()) && KXProgressGetCancel(mSecondaryProgress.get()))
                break;
        }
        // Looked at only after the hold has ended, which lets a test set the flag on a job it has
        // already added.
        if (mFail)
            mErrors.append({"failed " + mName, 7});
    }
    // Only notes the call. It doesn't end the hold, so a running job that stops has done so
    // through its progress objects.
    void cancel() override { mJournal.add("cancel " + mName); }

    void release() { mRelease.release(); }

    Journal& mJournal;
    QString mName;
    QString mTitle;
    bool mFail = false;
    QSemaphore mRelease;
};

// Turns the manager's calls into journal lines. A removal may come with a null progress, which is
// written as "none" instead of being asked for a title.
class Widget : public IKXBackgroundTaskProgressWidget {
public:
    explicit Widget(Journal& journal)
        : mJournal(journal)
    {
    }
    void addProgress(KXSharedPtrC<__KXProgress> progress, bool cancellable) override
    {
        mJournal.add("add " + KXProgressGetTitle(progress.get()) + (cancellable ? " cancellable" : ""));
    }
    void removeProgress(KXSharedPtrC<__KXProgress> progress) override
    {
        mJournal.add("remove " + (progress ? KXProgressGetTitle(progress.get()) : QString("none")));
    }
    Journal& mJournal;
};

class BackgroundTasks : public testing::Test {
protected:
    BackgroundTasks() { EXPECT_OK(mManager->initialize()); }
    // The shutdown belongs here, while the members are still alive: the callbacks capture the
    // fixture and write to its journal.
    ~BackgroundTasks() override { mManager->shutdown(); }

    /// Adds a held job whose callback writes "done NAME" and the errors it was given.
    KXSharedPtrCpp<HeldJob> add(const QString& name, int priority = 0, int client = 0, bool async = true)
    {
        auto job = KXMakeShared<HeldJob>(mJournal, name);
        auto params = KXMakeShared<KXBackgroundTaskMgrJobParams>();
        params->setName(name);
        params->setPriority(priority);
        params->setClientID(client);
        params->setAsync(async);
        // Without errors the event is just "done A"; with one it becomes "done A failed A". Events
        // are matched whole, so waiting for the first doesn't accept the second.
        params->setCallback([this, name](IKXBackgroundTaskMgrImplementation*, int, const auto& errors) {
            mJournal.add("done " + name + (errors.isEmpty() ? "" : " " + errors.first().text));
        });
        int id = 0;
        EXPECT_OK(mManager->addJob(job.get(), params.get(), id));
        mIDs[name] = id;
        return job;
    }

    bool waitFor(const QString& event) const
    {
        return waitUntil([&] { return mJournal.has(event); });
    }

    // Declared before the manager and therefore destroyed after it.
    Journal mJournal;
    KXSharedPtrCpp<KXBackgroundTaskMgr> mManager = KXMakeShared<KXBackgroundTaskMgr>();
    QHash<QString, int> mIDs;
};

TEST_F(BackgroundTasks, RefusesWhatItCannotTake)
{
    // Unknown IDs and names count as success, not as errors. The first row's call has no result to
    // test, so the comma supplies one and the row only shows that a null configuration is
    // survived.
    const struct {
        const char* input;
        std::function<int()> call;
        int expected;
    } rows[] = {
        {"no configuration", [this] { return mManager->loadConfig(nullptr), kKXNoError; }, kKXNoError},
        {"a job that isn't there", [this] { return mManager->cancelJob(12345); }, kKXNoError},
        {"a job that isn't there, to wait for", [this] { return mManager->cancelAndBlock(12345); }, kKXNoError},
        {"a name that no job has", [this] { return mManager->cancelJob(QString("nobody")); }, kKXNoError},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.call(), row.expected) << row.input;
    }
    EXPECT_EQ(mManager->runningJobs(), 0);
}

TEST_F(BackgroundTasks, OneClientRunsByPriorityThenInArrivalOrder)
{
    // There are threads for two jobs, yet those of a single client run one at a time, as the exact
    // journal at the end requires.
    mManager->setThreads(2);
    auto a = add("A");
    ASSERT_TRUE(waitFor("run A"));
    auto b = add("B");
    auto c = add("C", 5);
    auto d = add("D");
    // The count takes in waiting jobs: only A has started, but all four are included.
    EXPECT_EQ(mManager->runningJobs(), 4);
    a->release();
    // C came after B but has priority 5 against 0, so it goes first once A makes room. B and D are
    // equal and keep their order of arrival.
    ASSERT_TRUE(waitFor("run C"));
    EXPECT_FALSE(mJournal.has("run B"));
    c->release();
    ASSERT_TRUE(waitFor("run B"));
    b->release();
    ASSERT_TRUE(waitFor("run D"));
    d->release();
    ASSERT_TRUE(waitFor("done D"));
    EXPECT_EQ(mJournal.snapshot(),
              QStringList({"run A", "done A", "run C", "done C", "run B", "done B", "run D", "done D"}));
    EXPECT_EQ(mManager->runningJobs(), 0);
}

TEST_F(BackgroundTasks, ClientsRunSideBySideWithinTheirLimits)
{
    mManager->setThreads(3);
    int first = 0, second = 0;
    mManager->makeClientID(first);
    mManager->makeClientID(second);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 3);
    // Lets the second client run two jobs at once. The three threads then go to A, C and D, while
    // B waits for A in spite of its priority of 9.
    mManager->setClientConfig(second, {2});
    // The first client is at its limit, which holds back none of the second's lower-priority jobs.
    auto a = add("A", 9, first);
    auto b = add("B", 9, first);
    auto c = add("C", 0, second);
    auto d = add("D", 0, second);
    ASSERT_TRUE(waitFor("run A") && waitFor("run C") && waitFor("run D"));
    EXPECT_FALSE(mJournal.has("run B"));
    // B may not have started yet; its permit is kept, and it ends as soon as it gets its turn.
    for (auto* job : {a.get(), b.get(), c.get(), d.get()})
        job->release();
    ASSERT_TRUE(waitFor("done B"));
}

TEST_F(BackgroundTasks, SynchronousJobsAreQueuedToo)
{
    // If adding waited for the job, the test would hang here, since the release comes later.
    auto a = add("A", 0, 0, false);
    // The call came back before the job was let go, so it didn't wait for it.
    EXPECT_FALSE(mJournal.has("done A"));
    ASSERT_TRUE(waitFor("run A"));
    a->release();
    ASSERT_TRUE(waitFor("done A"));
}

TEST_F(BackgroundTasks, CancellingAWaitingJobFinishesItAtOnce)
{
    auto a = add("A");
    ASSERT_TRUE(waitFor("run A"));
    auto b = add("B");
    auto c = add("C");
    EXPECT_OK(mManager->cancelJob(mIDs["B"]));
    // No waiting is needed: for a job still in the queue, both the cancel and the callback happen
    // before cancelJob returns.
    EXPECT_EQ(mJournal.snapshot(), QStringList({"run A", "cancel B", "done B"}));
    EXPECT_OK(mManager->cancelJob("C"));
    EXPECT_TRUE(mJournal.has("done C"));
    EXPECT_OK(mManager->cancelJob(999));
    EXPECT_OK(mManager->cancelJob("c"));
    EXPECT_EQ(mManager->runningJobs(), 1);
    a->release();
    ASSERT_TRUE(waitFor("done A"));
    ASSERT_TRUE(waitUntil([&] { return mManager->runningJobs() == 0; }));
    EXPECT_FALSE(mJournal.has("run B"));
    EXPECT_FALSE(mJournal.has("run C"));
}

TEST_F(BackgroundTasks, CancellingARunningJobStopsItAndReportsItsErrors)
{
    auto a = add("A");
    a->mFail = true;
    ASSERT_TRUE(waitFor("run A"));
    // The job isn't released in this test, so the cancel alone has to end it, and its error must
    // still reach the callback.
    EXPECT_OK(mManager->cancelJob(mIDs["A"]));
    ASSERT_TRUE(waitFor("done A failed A"));
    EXPECT_EQ(mJournal.snapshot(), QStringList({"run A", "cancel A", "done A failed A"}));
}

TEST_F(BackgroundTasks, CancelAndBlockNeverLetsAWaitingJobRun)
{
    auto a = add("A");
    ASSERT_TRUE(waitFor("run A"));
    auto b = add("B");
    EXPECT_OK(mManager->cancelAndBlock(mIDs["B"]));
    EXPECT_TRUE(mJournal.has("done B"));
    // A is running and has not been released, so this returns only because the cancel gets through
    // to it.
    EXPECT_OK(mManager->cancelAndBlock(mIDs["A"]));
    // The running job has left the running list, so it has stopped.
    EXPECT_TRUE(waitFor("done A"));
    EXPECT_EQ(mManager->runningJobs(), 0);
    mManager->setThreads(2);
    // This job has B's client and priority and arrived later. Were B still queued, it would run
    // first and show up in the journal.
    add("late")->release();
    ASSERT_TRUE(waitFor("done late"));
    EXPECT_FALSE(mJournal.has("run B"));
}

// The job is started in the moment between its cancel and the test of whether it runs (held there through the log
// line that comes between them): the cancel must reach the progress objects that its start makes.
TEST_F(BackgroundTasks, ACancelJustBeforeTheJobStartsStopsIt)
{
    mManager->setThreads(2);
    int client = 0;
    mManager->makeClientID(client);
    KXConfig* config = KXConfig::sharedInstance();
    ASSERT_OK(config->setValueInt("background_task_mgr", "background_task_mgr_loglevel", 1));
    mManager->loadConfig(config);
    // The manager has already taken level 1 from the shared configuration, so the setting is put
    // back at once for whoever reads it next.
    ASSERT_OK(config->setValueInt("background_task_mgr", "background_task_mgr_loglevel", 0));
    // A fills the client's single place, so B stays queued although a second thread is free.
    auto a = add("A", 0, client);
    ASSERT_TRUE(waitFor("run A"));
    auto b = add("B", 0, client);

    bool started = false;
    // The handler is called from inside cancelJob, on this thread, and so stretches the moment
    // between the two steps. It captures locals by reference and has to be replaced before they go
    // out of scope.
    const KXLogHandler previous = KXLogSetHandler([&](std::string_view line) {
        if (!line.starts_with("TaskMgr: cancel job"))
            return;
        // The other threads log nothing from here on, since this handler holds the log.
        mManager->loadConfig(nullptr);
        // Releasing A frees the client's place. The handler returns only when B has started or the
        // wait has run out, so cancelJob goes on with B already running.
        a->release();
        started = waitFor("run B");
    });
    EXPECT_OK(mManager->cancelJob(mIDs["B"]));
    KXLogSetHandler(previous);
    ASSERT_TRUE(started);
    // The answer is taken before B is released, since afterwards B would end with or without the
    // cancel. The release then follows in either case, so a failure doesn't leave B holding its
    // thread.
    const bool stopped = waitUntil([&] { return mJournal.has("done B"); }, std::chrono::seconds(3));
    b->release();
    EXPECT_TRUE(stopped);
    ASSERT_TRUE(waitFor("done B"));
}

TEST_F(BackgroundTasks, WidgetsShowRunningJobsUnderTheirTitles)
{
    Journal widgets;
    // Both widgets write to one journal. Three entries for three events mean that each event
    // reached one widget and not both, though not which one.
    auto progress = KXMakeShared<Widget>(widgets);
    auto overlay = KXMakeShared<Widget>(widgets);
    mManager->setProggressWidget(progress.get());
    mManager->setOverlayWidget(overlay.get());
    auto a = add("A");
    ASSERT_TRUE(waitFor("run A"));
    EXPECT_EQ(a->mTitle, "A");
    auto b = add("B");
    mManager->cancelJob(mIDs["B"]);
    a->release();
    ASSERT_TRUE(waitFor("done A"));
    // The callback's event says nothing about the widgets, so their third entry is waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return widgets.snapshot().size() == 3; }));
    // A job that never ran has no progress object to take away.
    EXPECT_EQ(widgets.snapshot(), QStringList({"add A cancellable", "remove none", "remove A"}));
}

TEST_F(BackgroundTasks, LogsAtTheConfiguredLevel)
{
    KXConfig* config = KXConfig::sharedInstance();
    ASSERT_OK(config->setValueInt("background_task_mgr", "background_task_mgr_loglevel", 1));
    mManager->loadConfig(config);
    startDefaultConfig();
    LogCapture log;
    add("A")->release();
    ASSERT_TRUE(waitFor("done A"));
    // Shutting down first puts its own message into the log before the text is read. The fixture
    // shuts the manager down again later, so a second call has to be harmless.
    mManager->shutdown();
    const QString text = QString::fromStdString(log.text());
    for (const char* line : {"TaskMgr: Job queued: 1", "TaskMgr: Job started: 1 name: A",
                             "TaskMgr: Job done: 1 time: ", "TaskMgr: Waiting for all threads to finish."})
        EXPECT_TRUE(text.contains(line)) << line;
}

TEST_F(BackgroundTasks, RandomAddCancelAndShutdownCallEachCallbackOnce)
{
    for (int round = 0; round < 20; ++round) {
        auto manager = KXMakeShared<KXBackgroundTaskMgr>();
        manager->setThreads(3);
        // Seeded with the round, so a failing round makes the same choices again, though thread
        // timing can still differ.
        std::mt19937 random(round);
        std::vector<std::atomic<int>> calls(200);
        QList<KXSharedPtrCpp<HeldJob>> jobs;
        Journal journal;
        for (int i = 0; i < 200; ++i) {
            auto job = KXMakeShared<HeldJob>(journal, QString::number(i));
            // About half the jobs can end by themselves. The rest hold their threads until a
            // cancel or the shutdown stops them.
            if (random() % 2)
                job->release();
            auto params = KXMakeShared<KXBackgroundTaskMgrJobParams>();
            params->setPriority(int(random() % 3));
            params->setClientID(int(random() % 3));
            params->setCallback([&calls, i](IKXBackgroundTaskMgrImplementation*, int, const auto&) { ++calls[i]; });
            int id = 0;
            manager->addJob(job.get(), params.get(), id);
            jobs.append(job);
            // Draws from 0 up to the newest ID, so the target may be waiting, running or long
            // finished. Cancelling a finished job must not call its callback a second time.
            if (random() % 4 == 0)
                manager->cancelJob(int(random() % (id + 1)));
            if (random() % 8 == 0)
                manager->cancelAndBlock(int(random() % (id + 1)));
        }
        manager->shutdown();
        // Counted straight after the shutdown with no waiting, so by the time it returns each job
        // must have been reported, whether it ran, was cancelled or was still queued.
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(calls[i].load(), 1) << "round " << round << " job " << i;
        EXPECT_EQ(manager->runningJobs(), 0);
        // After the shutdown a job is queued but never starts, and clearing the queue lets it go unheard.
        int id = 0;
        std::atomic<int> lateCalls = 0;
        auto params = KXMakeShared<KXBackgroundTaskMgrJobParams>();
        params->setCallback([&lateCalls](IKXBackgroundTaskMgrImplementation*, int, const auto&) { ++lateCalls; });
        auto job = KXMakeShared<HeldJob>(journal, "after");
        job->release();
        manager->addJob(job.get(), params.get(), id);
        EXPECT_EQ(manager->runningJobs(), 1);
        EXPECT_FALSE(journal.has("run after"));
        // Unlike cancelJob, which reports a waiting job as done, this drops it without calling
        // back.
        manager->clearQueue();
        EXPECT_EQ(manager->runningJobs(), 0);
        EXPECT_EQ(lateCalls.load(), 0);
    }
}

} // namespace
