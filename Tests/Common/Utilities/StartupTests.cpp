/*
 * Checks the order in which KXStartupManager starts and stops its steps, and when KXDelayedTimer
 * calls back. The Startup fixture turns the manager's signals and the steps' own actions into one
 * list of texts, so a test compares a whole run with a single expected sequence. In these texts
 * phase 0 is the start and phase 1 the stop. The timer tests measure real time and leave room for
 * coarse timers.
 */
#include "Common/Utilities/KXDelayedTimer.h"
#include "Common/Utilities/KXStartupManager.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace {

/// Records the manager's signals and what the steps do, in order.
class Startup : public testing::Test {
protected:
    Startup()
    {
        // A step that is about to run must carry no result yet, neither when it starts nor when it
        // stops.
        QObject::connect(&mManager, &KXStartupManager::stepStarting, [this](auto phase, const auto& step) {
            EXPECT_EQ(step.elapsedMs, 0);
            EXPECT_EQ(step.code, 0);
            add(QString("starting %1 %2").arg(phase).arg(step.name));
        });
        QObject::connect(&mManager, &KXStartupManager::stepFinished, [this](auto phase, const auto& step) {
            add(QString("finished %1 %2 %3").arg(phase).arg(step.name).arg(step.code));
        });
        QObject::connect(&mManager, &KXStartupManager::shutdownCompleted, [this] { add("completed"); });
    }

    // The lock is needed because pool steps append from their own thread while the test's thread
    // reads the list. events() returns a copy for the same reason.
    void add(const QString& event)
    {
        std::lock_guard lock(mMutex);
        mEvents.append(event);
    }
    QStringList events()
    {
        std::lock_guard lock(mMutex);
        return mEvents;
    }

    /// A step that records its start and stop, and on which thread they ran.
    void addStep(const QString& name, int startCode = 0, int stopCode = 0, bool pool = false, bool stop = true)
    {
        auto record = [this, name, pool](const char* what, int code) {
            const bool onMain = QThread::currentThread() == qApp->thread();
            // The two flags are equal exactly when the thread is wrong: a pool step on the main
            // thread, or a plain step off it. The suffix then makes the comparison with the
            // expected events fail.
            add(QString("%1 %2%3").arg(what, name, onMain == pool ? " WRONG THREAD" : ""));
            return code;
        };
        // The lambdas copy the recorder and the codes, since they run after this method has
        // returned. Without a stop function the manager still reports the stop, with code 0 and no
        // "stop" event between.
        mManager.addStep(
            name, pool ? kKXStartupStepFlagThreadPool : kKXStartupStepFlagNone,
            [=] { return record("start", startCode); },
            stop ? std::function<int()>([=] { return record("stop", stopCode); }) : nullptr);
    }

    /// Runs the start-up until the last step has finished.
    void runStartup(const QString& lastEvent)
    {
        mManager.startup();
        ASSERT_TRUE(waitUntil([&] { return events().contains(lastEvent); }));
    }

    KXStartupManager mManager;
    std::mutex mMutex;
    QStringList mEvents;
};

TEST_F(Startup, WithoutStepsNothingButTheCompletionIsReported)
{
    mManager.startup();
    // Gives queued signals a chance to arrive, so that a late report would show up in the list.
    QCoreApplication::processEvents();
    EXPECT_TRUE(events().isEmpty());
    mManager.shutdown();
    EXPECT_EQ(events(), QStringList({"completed"}));
    EXPECT_EQ(mManager.startupError(), 0);
}

TEST_F(Startup, TheFirstFailureEndsTheRunAndOnlyStartedStepsStop)
{
    addStep("A");
    addStep("B", 1003);
    addStep("C");
    // As a host does: the application's quit, with the failing step's code, stops the steps that started.
    QTimer guard;
    // Ends the loop with -1 after 20 seconds, so a failure that never quits the application fails
    // the test instead of hanging it.
    guard.callOnTimeout([] { QCoreApplication::exit(-1); });
    guard.start(20000);
    mManager.startup();
    EXPECT_EQ(QCoreApplication::exec(), 1003);
    EXPECT_EQ(mManager.startupError(), 1003);
    // Neither call may repeat work: the list holds one start of A and one "completed". B failed to
    // start and so isn't stopped, and C never begins.
    mManager.startup();
    mManager.shutdown();
    EXPECT_EQ(events(), QStringList({"starting 0 A", "start A", "finished 0 A 0", "starting 0 B", "start B",
                                     "finished 0 B 1003", "starting 1 A", "stop A", "finished 1 A 0", "completed"}));
}

TEST_F(Startup, DuplicateNamesAreLoggedOnceAndBothRun)
{
    LogCapture log;
    addStep("A");
    addStep("A");
    addStep("A");
    const QString text = QString::fromStdString(log.text());
    // The first A is no duplicate; the second and third give one line apiece, hence 2.
    EXPECT_EQ(text.count("duplicate startup step name: A"), 2);
    mManager.startup();
    ASSERT_TRUE(waitUntil([&] { return events().count("finished 0 A 0") == 3; }));
}

TEST_F(Startup, PoolStepsRunOffTheManagersThreadAndFailingStopsDontEndTheWalk)
{
    addStep("A", 0, 0, true);
    addStep("B", 0, 1001);
    addStep("C", 0, 0, true, false);
    addStep("D", 0, 0, true);
    runStartup("finished 0 D 0");
    mManager.shutdown();
    // Stops run in reverse order of the starts. B's stop returns 1001, which is reported, and A is
    // stopped all the same.
    EXPECT_EQ(events(),
              QStringList({"starting 0 A",   "start A",        "finished 0 A 0", "starting 0 B",   "start B",
                           "finished 0 B 0", "starting 0 C",   "start C",        "finished 0 C 0", "starting 0 D",
                           "start D",        "finished 0 D 0", "starting 1 D",   "stop D",         "finished 1 D 0",
                           "starting 1 C",   "finished 1 C 0", "starting 1 B",   "stop B",         "finished 1 B 1001",
                           "starting 1 A",   "stop A",         "finished 1 A 0", "completed"}));
}

TEST_F(Startup, ShutdownDuringAStepWaitsForItStopsItAndStartsNoMore)
{
    QSemaphore release;
    addStep("A");
    mManager.addStep(
        "B", kKXStartupStepFlagThreadPool,
        [&] {
            add("start B");
            // Keeps B in its start until the test releases it, so the shutdown is sure to begin
            // while the step is running.
            release.acquire();
            return 0;
        },
        [&] {
            add("stop B");
            return 0;
        });
    addStep("C");
    mManager.startup();
    ASSERT_TRUE(waitUntil([&] { return events().contains("start B"); }));
    // The release waits in this thread's event queue, so it comes only if shutdown() handles
    // events while it waits for B. A shutdown that merely blocked would never return.
    QTimer::singleShot(0, [&] { release.release(); });
    mManager.shutdown();
    EXPECT_EQ(events(), QStringList({"starting 0 A", "start A", "finished 0 A 0", "starting 0 B", "start B",
                                     "finished 0 B 0", "starting 1 B", "stop B", "finished 1 B 0", "starting 1 A",
                                     "stop A", "finished 1 A 0", "completed"}));
}

} // namespace

namespace {

using Clock = std::chrono::steady_clock;

TEST(DelayedTimer, CallsOnlyAfterAFullQuietIntervalAndRetriesUntilDone)
{
    auto timer = KXMakeShared<KXDelayedTimer>();
    QList<Clock::duration> calls;
    const auto started = Clock::now();
    timer->setDelayCallback([&] {
        calls.append(Clock::now() - started);
        // False asks for another call after a further interval, true ends the timer. The second
        // call is thus the last.
        return calls.size() == 2;
    });
    timer->start(100);
    // A second start with another value is only a tickle.
    QTimer::singleShot(60, [&] { timer->start(1000); });
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }));
    // The tickle at 60 ms makes the 100 ms tick too early: the first call comes at the tick at 200 ms, and the
    // retry one full interval after that. Coarse timers may fire 5% early.
    EXPECT_GE(calls[0], std::chrono::milliseconds(155));
    // An upper bound below 1000 ms shows that the second start() didn't replace the interval of
    // 100 ms.
    EXPECT_LT(calls[0], std::chrono::milliseconds(900));
    EXPECT_GE(calls[1] - calls[0], std::chrono::milliseconds(90));
    // Done: the timer has stopped.
    QEventLoop loop;
    // Three intervals long, enough for a timer that was still running to call again.
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(calls.size(), 2);
}

TEST(DelayedTimer, WithoutACallbackItKeepsTickingAndCallsNothing)
{
    auto timer = KXMakeShared<KXDelayedTimer>();
    timer->start(10);
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    bool called = false;
    // Set without another start(): the call can come only if the timer went on ticking through the
    // 50 ms without a callback. The assignment also returns true, which reports the work as done.
    timer->setDelayCallback([&] { return called = true; });
    ASSERT_TRUE(waitUntil([&] { return called; }));
    timer->stop();
}

} // namespace
