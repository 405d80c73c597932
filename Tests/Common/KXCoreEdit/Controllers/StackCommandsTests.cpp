/*
 * Checks the edits of a stack controller, made by direct calls and as commands on a QUndoStack.
 * The fixture gives each test a new controller with an empty develop group and a journal listening
 * to it, and the tests compare the announced messages, the order in the group, or the archive
 * before and after undoing. Pushing a command runs its redo at once, so the group has already
 * changed when push returns.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCmd.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Common/KXCoreEdit/Controllers/StackCtrlrTestKind.h"

#include <gtest/gtest.h>

#include <QUndoStack>

#include <functional>
#include <string>
#include <vector>

namespace {

const QString kGroup = PCModel::kGroupDevelop;

/// Writes each message it hears as "kind type:bundle@group ..." into a journal.
class MessageJournal final : public KXCoreStackListener {
public:
    // One message gives one line however many records it holds, so the journal tells a batch from
    // separate sends. A record without a bundle shows "-" in its place.
    void stackModelDidChange(KXCoreStackChangeMsg* message) override
    {
        std::string line = "stack";
        for (const auto& change : message->changes())
            line += " " + std::to_string(int(change->type())) + ":"
                  + (change->bundle() ? change->bundle()->classID().toStdString() : "-") + "@"
                  + change->groupID().toStdString();
        lines.push_back(line);
    }
    void didChangeTargetBundle(KXCoreStackBundle* bundle) override
    {
        lines.push_back("target " + (bundle ? bundle->classID().toStdString() : std::string("none")));
    }
    std::vector<std::string> lines;
};

class StackCommands : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The registration outlives this suite, so the check avoids registering the group a second
        // time in the same process.
        if (!KXCoreStackCtrlr::bundleInfoWithClassIDStatic(kGroup, "bundle_vignette")) {
            const auto manager = KXAdopt(PCModel::createDevelopBundleInfoMgr());
            ASSERT_EQ(KXCoreStackCtrlr::registerBundleInfoMgr(kGroup, manager), kKXNoError);
        }
    }

    void SetUp() override
    {
        ctrlr = KXMakeShared<StackCtrlrTestKind>();
        // A node of another type becomes null in the cast, and the assertion below then ends the
        // set-up before the group is used.
        group = KXAdopt(
            dynamic_cast<KXCoreStackGroup*>(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeGroup, kGroup)));
        ASSERT_NE(group, nullptr);
        group->setClassID(kGroup);
        ASSERT_EQ(ctrlr->insertGroupAtIndex(group, -1), kKXNoError);
        // The journal joins after the group is inserted, so that insertion appears in no test's
        // expected lines.
        ASSERT_EQ(ctrlr->addListener(&journal), kKXNoError);
    }

    // Members are destroyed in reverse order, the journal before the controller, so it has to
    // leave the listeners here.
    void TearDown() override { ctrlr->removeListener(&journal); }

    KXSharedPtrCpp<KXCoreStackBundle> makeBundle(const char* classID)
    {
        KXSharedPtrCpp<KXCoreStackBundle> bundle;
        // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns
        // a value; after a failure the test goes on with whatever the bundle holds.
        EXPECT_EQ(KXCoreStackCtrlr::createBundleInstance(KXCoreStackCtrlr::bundleInfoWithClassIDStatic(kGroup, classID),
                                                         bundle.outRef()),
                  kKXNoError);
        return bundle;
    }

    KXSharedPtrC<CFDataRef> archive()
    {
        const __CFData* data = nullptr;
        EXPECT_EQ(ctrlr->createArchive(nullptr, data), kKXNoError);
        return KXSharedPtrC<CFDataRef>::adopt(data);
    }

    KXSharedPtrCpp<StackCtrlrTestKind> ctrlr;
    KXSharedPtrCpp<KXCoreStackGroup> group;
    MessageJournal journal;
};

} // namespace

TEST_F(StackCommands, EditsAnnounceTheirRecordsAndTheTarget)
{
    // The variable vignette holds a bundle of class bundle_curves, which is the ID that the
    // journal lines show.
    const auto vignette = makeBundle("bundle_curves");
    const auto glow = makeBundle("bundle_glow");
    // No live update was started, so there is none to end, and the call adds nothing to the
    // journal.
    EXPECT_FALSE(ctrlr->endLiveUpdate());
    ASSERT_EQ(ctrlr->insertBundleAtIndex(group, -1, vignette, QString("test")), kKXNoError);
    // The cast picks the overload that takes a message instead of a text. Given a null message,
    // the controller sends one of its own, as the second journal line shows.
    ASSERT_EQ(ctrlr->insertBundleAtIndex(group, -1, glow, static_cast<KXCoreStackChangeMsg*>(nullptr)), kKXNoError);
    ctrlr->setTargetBundle(glow);
    // Setting the same target again is silent: the journal holds a single "target bundle_glow".
    ctrlr->setTargetBundle(glow);
    ASSERT_EQ(ctrlr->moveBundleToIndex(glow, 0), kKXNoError);
    // A move to the index the bundle already has succeeds without a message, so just one record of
    // type 4 is expected.
    EXPECT_EQ(ctrlr->moveBundleToIndex(glow, group->indexOfNode(glow)), kKXNoError);
    ASSERT_EQ(ctrlr->resetBundle(vignette), kKXNoError);
    ASSERT_EQ(ctrlr->removeBundle(glow, nullptr), kKXNoError);
    EXPECT_EQ(ctrlr->targetBundle(), nullptr);
    const std::string at = "@" + kGroup.toStdString();
    // Following the calls above, type 2 is an insert, 4 a move, 3 a reset and 1 a delete. Removing
    // the target announces "target none" before the delete record.
    EXPECT_EQ(journal.lines, (std::vector<std::string> {
                                 "stack 2:bundle_curves" + at,
                                 "stack 2:bundle_glow" + at,
                                 "target bundle_glow",
                                 "stack 4:bundle_glow" + at,
                                 "stack 3:bundle_curves" + at,
                                 "target none",
                                 "stack 1:bundle_glow" + at,
                             }));

    // Given a message, removing adds its record there and sends nothing.
    journal.lines.clear();
    const auto batch = KXMakeShared<KXCoreStackChangeMsg>();
    ASSERT_EQ(ctrlr->removeBundle(vignette, batch), kKXNoError);
    EXPECT_TRUE(journal.lines.empty());
    ASSERT_EQ(batch->changes().size(), 1u);
    EXPECT_EQ(batch->lastChange()->type(), kKXCoreStackChangeDelete);

    // A null bundle is a bad parameter, but a null group counts as not found, and so does
    // vignette, which left the group with the batch above.
    EXPECT_EQ(ctrlr->moveBundleToIndex(nullptr, 0), kKXErrBadParam);
    EXPECT_EQ(ctrlr->moveBundleToIndex(vignette, 0), kKXErrNotFound);
    EXPECT_EQ(ctrlr->insertBundleAtIndex(nullptr, 0, vignette, QString()), kKXErrNotFound);
}

TEST_F(StackCommands, UndoingEveryCommandGivesTheOriginalArchive)
{
    const auto vignette = makeBundle("bundle_curves");
    ASSERT_EQ(ctrlr->insertBundleAtIndex(group, -1, vignette, QString()), kKXNoError);
    ctrlr->setTargetBundle(vignette);
    // This kind of archive carries no target, so the comparisons below cover the content of the
    // stack and not which bundle is targeted.
    const auto original = archive();

    QUndoStack undo;
    auto* insertGlow = new KXCoreStackCmdBundleInsert(ctrlr, group, nullptr);
    // The command was given no bundle and makes its own from this info, so the info must be set
    // before push runs redo.
    insertGlow->setBundleInfo(KXCoreStackCtrlr::bundleInfoWithClassIDStatic(kGroup, "bundle_glow"));
    undo.push(insertGlow);
    // The undo stack owns the command after push, and the pointer can be read as long as the
    // command stays there.
    ASSERT_NE(insertGlow->bundle(), nullptr);
    EXPECT_EQ(insertGlow->text(), "Add Glow");
    const auto splitTone = makeBundle("bundle_split_tone");
    undo.push(new KXCoreStackCmdBundleInsert(ctrlr, group, splitTone));
    undo.push(new KXCoreStackCmdBundleMove(ctrlr, splitTone, 0));
    undo.push(new KXCoreStackCmdBundleReset(ctrlr, group, vignette));
    undo.push(new KXCoreStackCmdBundleDelete(ctrlr, group, vignette));
    // One bundle at the start, two inserted and one deleted leave 2.
    EXPECT_EQ(group->childCount(), 2);
    EXPECT_EQ(group->indexOfNode(vignette), -1);

    // Undo runs from the last command to the first, so the delete puts vignette back before its
    // reset is undone.
    while (undo.canUndo())
        undo.undo();
    const auto restored = archive();
    EXPECT_TRUE(CFEqual(original.get(), restored.get()));
    EXPECT_EQ(group->childCount(), 1);

    // Redone to the end and undone again, the stack still comes back.
    while (undo.canRedo())
        undo.redo();
    EXPECT_EQ(group->childCount(), 2);
    while (undo.canUndo())
        undo.undo();
    EXPECT_TRUE(CFEqual(original.get(), archive().get()));
}

TEST_F(StackCommands, MovesUndoToWhereTheBundleWas)
{
    std::vector<KXSharedPtrCpp<KXCoreStackBundle>> bundles;
    for (const char* id : {"bundle_curves", "bundle_split_tone", "bundle_black_and_white", "bundle_glow",
                           "bundle_sharpening", "bundle_details"}) {
        bundles.push_back(makeBundle(id));
        ASSERT_EQ(ctrlr->insertBundleAtIndex(group, -1, bundles.back(), QString()), kKXNoError);
    }
    QUndoStack undo;
    // The two moves go opposite ways. Going from 5 to 2 pushes the bundles at 2, 3 and 4 one place
    // on, while taking a bundle out at 2 lets the later ones drop back by one; undo has to land on
    // the old index in both cases.
    undo.push(new KXCoreStackCmdBundleMove(ctrlr, bundles[5], 2));
    EXPECT_EQ(group->indexOfNode(bundles[5]), 2);
    undo.undo();
    EXPECT_EQ(group->indexOfNode(bundles[5]), 5);
    // The undo above restored the first order, so bundles[2] is at index 2 again. This push also
    // discards the undone move.
    undo.push(new KXCoreStackCmdBundleMove(ctrlr, bundles[2], 5));
    undo.undo();
    EXPECT_EQ(group->indexOfNode(bundles[2]), 2);
}

// Commands given a bundle that lies in no group, or no group or bundle at all: each redo sets its text from what it has
// and leaves the stack as it was.
TEST_F(StackCommands, RefusesWhatItCannotTake)
{
    const auto loose = makeBundle("bundle_glow");
    const struct {
        const char* input;
        // Run from the loop below and not while the table is built, so that a failure carries the
        // name of its row.
        std::function<QString()> redo;
        QString text;
    } rows[] = {
        {"a change without a group",
         [&] {
             // With a value set, the text is the group, a space, the bundle's name, " - ", then
             // the value's name and the value. Missing parts stay empty but their separators
             // remain: no group leaves one leading space, and no group and no name leave two.
             KXCoreStackCmdBundleChange change(ctrlr, nullptr, loose);
             change.setValueText("Amount", "5");
             change.redo();
             return change.text();
         },
         " Glow - Amount 5"},
        {"a change without a bundle",
         [&] {
             KXCoreStackCmdBundleChange change(ctrlr, group, nullptr);
             change.redo();
             return change.text();
         },
         "Change "},
        {"a change of a bundle without a name, without a group",
         [&] {
             // A bundle of its own, since clearing the name of loose would change the texts
             // expected in the later rows.
             const auto unnamed = makeBundle("bundle_glow");
             unnamed->setBundleName(QString());
             KXCoreStackCmdBundleChange change(ctrlr, nullptr, unnamed);
             change.setValueText("Amount", "5");
             change.redo();
             return change.text();
         },
         "  - Amount 5"},
        {"a change without a bundle, with a value",
         [&] {
             KXCoreStackCmdBundleChange change(ctrlr, group, nullptr);
             change.setValueText("Amount", "5");
             change.redo();
             return change.text();
         },
         kGroup + "  - Amount 5"},
        {"a delete of a bundle in no group",
         [&] {
             KXCoreStackCmdBundleDelete remove(ctrlr, group, loose);
             remove.redo();
             // The index replaces the text unless it is -1, so the single comparison in the loop
             // checks both.
             return remove.index() == -1 ? remove.text() : QString("index %1").arg(remove.index());
         },
         "Remove Glow"},
        {"a move of a bundle in no group",
         [&] {
             KXCoreStackCmdBundleMove move(ctrlr, loose, 0);
             move.redo();
             return move.index() == -1 ? move.text() : QString("index %1").arg(move.index());
         },
         "Reorder Filter Glow"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.redo(), row.text) << row.input;
        // The rows share one group that starts empty, so a redo that inserted anything would show
        // up here.
        EXPECT_EQ(group->childCount(), 0) << row.input;
    }
}
