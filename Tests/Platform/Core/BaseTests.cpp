/*
 * Runs the base layer in small scenes and compares status codes, captured log text, reference
 * counts and call counts. A LogCapture has to exist before the lines it is to see are logged, and
 * a KXLogHold diverts lines from it while its scope lasts. The parallel and progress tests meet in
 * kKXErrCancelled, which a loop returns once its progress object is cancelled. Tasks that may run
 * at once count in atomics or in separate vector elements, so the totals are exact when the call
 * returns.
 */
#include "Platform/Core/KXKernel.h"
#include "Platform/Core/KXLogHold.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Support/TestSupport.h"

#include <thread>

using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

TEST(Errors, FailuresAreLoggedOnTheWayUpAndCancelsAreNot)
{
    // KX_TRY leaves the function around it on a failing status, so it needs one of its own here
    // and not the test body.
    const auto passOn = [](int status) -> int {
        KX_TRY(status);
        return kKXNoError;
    };
    const LogCapture log;
    EXPECT_OK(passOn(kKXNoError));
    EXPECT_EQ(passOn(kKXErrCancelled), kKXErrCancelled);
    // This has to come before the failing call below: the capture keeps gathering text, and
    // emptiness proves that neither success nor cancel logged a line.
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(passOn(kKXErrBadData), kKXErrBadData);
    EXPECT_THAT(log.text(), testing::AllOf(HasSubstr("1006"), HasSubstr("BaseTests.cpp")));
}

TEST(Log, AHoldKeepsItsThreadsLinesInOrderAndLeavesOtherThreadsAlone)
{
    const LogCapture log;
    std::vector<std::string> outer;
    std::vector<std::string> inner;
    {
        const KXLogHold holdOuter(outer);
        KXLog("first");
        {
            const KXLogHold holdInner(inner);
            // The innermost hold takes the line, and its closing newline is dropped.
            KXLog("nested\n");
        }
        // The new thread has no hold, so its line goes to the log. Joining at once fixes its place
        // before "after".
        std::thread([] { KXLog("elsewhere"); }).join();
        KXLog("second");
    }
    KXLog("after");
    EXPECT_THAT(outer, ElementsAre("first", "second"));
    EXPECT_THAT(inner, ElementsAre("nested"));
    EXPECT_EQ(log.text(), "elsewhere\nafter\n");
}

TEST(SharedPtr, CountsThroughCopiesCastsAndOutParameters)
{
    struct Derived : CBaseCore {};
    const auto object = KXMakeShared<Derived>();
    {
        KXSharedPtrCpp<CBaseCore> base = object;
        const auto derived = KXDynamicCast<Derived>(base);
        EXPECT_EQ(derived, object);
        // One reference each for object, base and derived.
        EXPECT_EQ(object->RefCount(), 3);
        *base.out() = new CBaseCore;
        // Writing through out() made base let go of the shared object, which leaves object and
        // derived.
        EXPECT_EQ(object->RefCount(), 2);
        EXPECT_FALSE(KXDynamicCast<Derived>(base));
    }
    EXPECT_EQ(object->RefCount(), 1);
}

TEST(Kernel, IsEmbeddedAsSpirv)
{
    constexpr uint32_t kSpirvMagic = 0x07230203;
    EXPECT_EQ(KX_KERNEL(Echo_comp)->words.front(), kSpirvMagic);
}

TEST(Parallel, NestedCallsVisitEveryRowOnce)
{
    std::vector<int> visits(20 * 1001);
    EXPECT_OK(KXParallelFor(20, nullptr, [&](int image) {
        return KXParallelRows(-500, 501, nullptr, [&](int top, int bottom) {
            // Rows start at -500, hence the added 500: in image 2, row -500 lands on element 2002
            // and row 500 on 3002. Plain ints are enough as long as no row is handed out twice.
            for (int row = top; row < bottom; ++row)
                ++visits[image * 1001 + row + 500];
        });
    }));
    EXPECT_THAT(visits, Each(1));
}

// Work lent a number of threads stays within it, nested calls on the pool's threads included; a limit of one keeps all
// of it on the calling thread.
TEST(Parallel, ALimitScopeBoundsTheThreadsOfNestedWork)
{
    std::atomic<int> busy = 0;
    std::atomic<int> most = 0;
    const auto task = [&] {
        const int now = ++busy;
        // Raises most to now without a lock. A failed exchange reloads seen, and the loop ends
        // once some thread has stored a value at least as high.
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {}
        // Volatile keeps the sum from being optimised away, so tasks last long enough to overlap.
        volatile double sum = 0;
        for (int i = 0; i < 20'000; ++i)
            sum = sum + i;
        --busy;
    };
    {
        const KXParallelLimitScope limit(2);
        EXPECT_OK(KXParallelFor(16, nullptr, [&](int) {
            return KXParallelRows(
                0, 64, nullptr, [&](int, int) { task(); }, 1);
        }));
    }
    EXPECT_GE(most, 1);
    EXPECT_LE(most, 2);

    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> elsewhere = 0;
    {
        const KXParallelLimitScope limit(1);
        const KXParallelLimitScope wider(8);
        EXPECT_OK(KXParallelRows(
            0, 1000, nullptr, [&](int, int) { elsewhere += std::this_thread::get_id() != caller; }, 1));
    }
    EXPECT_EQ(elsewhere, 0) << "a scope within another keeps the tighter limit";
}

TEST(Parallel, FailuresExceptionsAndCancelsEndTheCall)
{
    EXPECT_EQ(KXParallelFor(100, nullptr, [](int i) { return i == 7 ? kKXErrBadData : kKXNoError; }), kKXErrBadData);
    // An exception thrown in a task comes back as a status and does not cross the call.
    EXPECT_EQ(KXParallelRows(0, 1000, nullptr, [](int, int) { throw std::bad_alloc(); }), kKXErrMemory);

    const auto progress = KXProgressCreate();
    std::atomic<int> tasks = 0;
    const auto cancel = [&](int) {
        KXProgressSetCancel(progress);
        ++tasks;
        return kKXNoError;
    };
    EXPECT_EQ(KXParallelFor(10'000, progress, cancel), kKXErrCancelled);
    // Each task cancels before it returns, so a thread that has finished one finds the cancel
    // before taking another: at most one task per thread.
    EXPECT_LE(tasks, KXParallelGetThreadCount());
}

TEST(Progress, StagesAreReportedInOrderUntilCancelled)
{
    QStringList seen;
    // Captures nothing, so it converts to a plain function pointer; the list arrives through the
    // context argument.
    const auto record = [](__KXProgress* progress, KXProgressCmdType, void* list) -> int {
        *static_cast<QStringList*>(list) << QString("%1 %2 %3")
                                                .arg(KXProgressGetStage(progress))
                                                .arg(KXProgressGetStageName(progress))
                                                .arg(KXProgressGetStageValue(progress));
        return kKXNoError;
    };
    const auto progress = KXProgressCreate();
    KXProgressAddCB(progress, record, &seen);
    KXProgressSetStageNames(progress, {"Read", "Write"});
    EXPECT_OK(KXProgressDoProgressBeginNextStage(progress, "Decode", 10));
    EXPECT_OK(KXProgressDoProgressUpdateStage(progress, 4));
    // An empty name falls back on the list given earlier, so stage 1 is "Write", while "Decode"
    // took the place of "Read".
    EXPECT_OK(KXProgressDoProgressBeginNextStage(progress, {}, 0));
    // Removed before the cancel, so seen holds just the three reports made so far.
    KXProgressRemoveCB(progress, record, &seen);

    int cancels = 0;
    const KXProgressCancelWatch early(progress, [&] { ++cancels; });
    KXProgressSetCancel(progress);
    KXProgressSetCancel(progress);
    const KXProgressCancelWatch late(progress, [&] { ++cancels; });
    // One call from the early watch, in spite of the repeated cancel, and one from the late watch,
    // set when the cancel had already happened.
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(KXProgressDoProgressEndStage(progress), kKXErrCancelled);
    EXPECT_THAT(seen, ElementsAre("0 Decode 0", "0 Decode 4", "1 Write 0"));
}

} // namespace
