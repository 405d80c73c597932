/*
 * Checks how a configuration run works through its operations and shows them on a progress
 * display. Operations are added in order; apply() runs them one after the other, finalizes them
 * once all have succeeded, and empties the list. DisplayJournal records what the display is told,
 * and Op logs its own calls, so the tests can compare both sequences. Failure and cancellation end
 * the run early with an error code.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Platform/Core/KXErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// Every display event of a progress object, as "begin N", "name TEXT", "value V" and "end".
struct DisplayJournal {
    std::vector<std::string> events;

    // A static function, because the progress object takes a plain function and a context pointer;
    // the context brings the journal back.
    static int record(__KXProgress* progress, KXProgressCmdType command, void* context)
    {
        auto* journal = static_cast<DisplayJournal*>(context);
        switch (command) {
        case kKXProgressCmdBeginStage:
            journal->events.push_back("begin " + std::to_string(KXProgressGetStageCount(progress)));
            break;
        case kKXProgressCmdUpdateStage:
            // Name and value make one entry, such as "Text @2000", so a comparison also shows
            // which text stood at which value.
            journal->events.push_back(KXProgressGetStageName(progress).toStdString() + " @"
                                      + std::to_string(KXProgressGetStageValue(progress)));
            break;
        case kKXProgressCmdEndStage: journal->events.push_back("end"); break;
        default: break;
        }
        return kKXNoError;
    }
};

/// An operation with a title that may report its own steps, fail, or note that it ran and finished.
class Op final : public KXCoreStackConfigOp {
public:
    Op(QString title, std::vector<std::string>& log)
        : mTitle(std::move(title))
        , mLog(log)
    {
    }

    int run() override
    {
        mLog.push_back("run " + mTitle.toStdString());
        if (reportStep >= 0) {
            // A status other than zero from the display, as after a cancellation, becomes the
            // operation's own answer and takes the place of result.
            if (const int status = updateDisplayProgress("item", reportStep, reportCount))
                return status;
        }
        return result;
    }
    int finalize() override
    {
        mLog.push_back("finalize " + mTitle.toStdString());
        return 0;
    }
    QString title() override { return mTitle; }
    bool isRetouchJob() override { return retouch; }

    int result = 0;
    // A negative step means that the operation reports nothing of its own.
    int reportStep = -1;
    int reportCount = 0;
    bool retouch = false;

private:
    QString mTitle;
    std::vector<std::string>& mLog;
};

} // namespace

TEST(ConfigRun, ShowsEachOperationInItsShareOfOneStage)
{
    std::vector<std::string> log;
    DisplayJournal journal;
    auto display = KXProgressCreate();
    KXProgressAddCB(display, &DisplayJournal::record, &journal);

    KXCoreStackConfig empty;
    empty.setDisplayProgress(display);
    // A run without operations succeeds and doesn't even begin a stage, so the display stays
    // untouched.
    EXPECT_EQ(empty.apply(), kKXNoError);
    EXPECT_TRUE(journal.events.empty());

    KXCoreStackConfig run;
    run.setDisplayProgress(display);
    auto first = KXMakeShared<Op>("Preparing Mask...", log);
    // This title ends in the single ellipsis character and the first in three dots. The display
    // drops both endings, while the log keeps the titles as given.
    auto second = KXMakeShared<Op>(QString("Denoise") + QChar(0x2026), log);
    second->reportStep = 2;
    second->reportCount = 4;
    auto third = KXMakeShared<Op>("Text", log);
    for (auto* op : {first.get(), second.get(), third.get()})
        ASSERT_EQ(run.addOp(op), kKXNoError);
    // Null is refused and not counted, so the share of each operation stays a third.
    EXPECT_EQ(run.addOp(nullptr), kKXErrBadParam);
    EXPECT_EQ(run.opCount(), 3);
    ASSERT_EQ(run.apply(), kKXNoError);
    EXPECT_EQ(run.opCount(), 0);
    // Each operation owns 1000 units, which makes 3000 for three. Denoise starts at 1000, and its
    // step 2 of 4 adds 2 * 1000 / 4, giving 1500. Steps count from zero, so the text says 3 of 4.
    // After its own report Denoise shows no closing entry; Text goes on at 2000.
    EXPECT_EQ(journal.events, (std::vector<std::string> {
                                  "begin 3000",
                                  "Configuring - Preparing Mask (1 of 3) @0",
                                  "Configuring - Preparing Mask (1 of 3) @1000",
                                  "Configuring - Denoise (2 of 3) @1000",
                                  "Configuring - item (3 of 4) @1500",
                                  "Configuring - Text (3 of 3) @2000",
                                  "Configuring - Text (3 of 3) @3000",
                                  "end",
                              }));
    // The finalize calls come only after the last run, in the order in which the operations were
    // added.
    EXPECT_EQ(log,
              (std::vector<std::string> {"run Preparing Mask...", "run Denoise\u2026", "run Text",
                                         "finalize Preparing Mask...", "finalize Denoise\u2026", "finalize Text"}));
    EXPECT_EQ(first->RefCount(), 1);
    // The journal is a local object, so the display must not keep a pointer to it. The removal
    // names the same function and context as the registration.
    KXProgressRemoveCB(display, &DisplayJournal::record, &journal);
}

TEST(ConfigRun, AFailureStopsTheRunAndIsKept)
{
    std::vector<std::string> log;
    KXCoreStackConfig run;
    auto first = KXMakeShared<Op>("one", log);
    auto second = KXMakeShared<Op>("two", log);
    second->result = kKXErrFailed;
    second->retouch = true;
    auto third = KXMakeShared<Op>("three", log);
    for (auto* op : {first.get(), second.get(), third.get()})
        run.addOp(op);
    EXPECT_TRUE(run.hasRetouchJob());
    EXPECT_EQ(run.apply(), kKXErrFailed);
    EXPECT_FALSE(run.hasRetouchJob());
    // The first operation succeeded but is not finalized either: one failure leaves out that phase
    // for the whole run.
    EXPECT_EQ(log, (std::vector<std::string> {"run one", "run two"}));
    // The operation that never ran is let go too, because the list is emptied on failure as well.
    EXPECT_EQ(third->RefCount(), 1);

    log.clear();
    run.addOp(first);
    // The earlier error comes back without running the new operation, so after a failure a new
    // configuration object is needed.
    EXPECT_EQ(run.apply(), kKXErrFailed);
    EXPECT_TRUE(log.empty());
}

TEST(ConfigRun, ACancelledDisplayStopsBeforeTheNextOperation)
{
    std::vector<std::string> log;
    auto display = KXProgressCreate();
    KXCoreStackConfig run;
    run.setDisplayProgress(display);
    auto first = KXMakeShared<Op>("one", log);
    auto second = KXMakeShared<Op>("two", log);
    run.addOp(first);
    run.addOp(second);
    first->reportStep = 0;
    first->reportCount = 0;
    // The first operation is cancelled while it reports: its own answer stops it.
    KXProgressSetCancel(display);
    EXPECT_EQ(run.apply(), kKXErrCancelled);
    // Either point of stopping is accepted, before the first operation or at its report. What must
    // not appear is a run of the second or a finalize.
    EXPECT_TRUE(log.empty() || log == std::vector<std::string> {"run one"});
}
