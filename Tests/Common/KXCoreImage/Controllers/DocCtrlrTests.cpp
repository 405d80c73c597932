/*
 * Checks the document controller's layer list, its target layer and the undo commands that edit
 * both. Layers are built detached by the fixture and join the document through insertLayerAtIndex
 * or an insert command. A listener writes each notification down as a line of text, so the order
 * of messages can be compared directly. Archives made before the edits and after undoing them are
 * compared to show that nothing is left behind.
 */
#include "Common/KXCoreImage/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreImage/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreImage/Bundles/PCModel.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackDocModel.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackUndoCmdLayer.h"
#include "Common/KXCoreImage/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Stack/KXCoreStackLayerGroup.h"
#include "Platform/Core/KXDictionary.h"
#include "Tests/Common/KXCoreImage/Controllers/StackCtrlrTestKind.h"

#include <gtest/gtest.h>

#include <QUndoStack>

#include <string>
#include <vector>

namespace {

/// Notes the document messages and the target notifications in their order.
class DocJournal final : public KXCoreStackListener {
public:
    void docModelDidChange(KXCoreStackChangeMsg* message) override
    {
        // Each change adds its type as a number, so a message with a single change of type 5
        // becomes "doc 5", and one with no changes is plain "doc".
        std::string line = "doc";
        for (const auto& change : message->changes())
            line += " " + std::to_string(int(change->type()));
        lines.push_back(line);
    }
    void aboutToChangeTargetBundle(KXCoreStackBundle*) override { lines.push_back("about"); }
    void didChangeTargetBundle(KXCoreStackBundle*) override { lines.push_back("didBundle"); }
    void didChangeTargetLayer(KXCoreStackLayer* layer) override
    {
        // The layer is null when the target is cleared, so its name is read only after a check.
        lines.push_back(layer ? "didLayer " + layer->name().toStdString() : std::string("didLayer none"));
    }
    std::vector<std::string> lines;
};

class DocCtrlr : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Bundle registrations are static and outlive the suite, so the layer group is registered
        // only if nothing has done so yet.
        if (!KXCoreStackCtrlr::bundleInfoWithClassIDStatic(KXCoreStackCtrlrLayer::kGroupLayer,
                                                           KXCoreStackCtrlrLayer::kBundleLayer)) {
            const auto manager = KXAdopt(PCModel::createLayerBundleInfoMgr());
            KXCoreStackCtrlr::registerBundleInfoMgr(KXCoreStackCtrlrLayer::kGroupLayer, manager);
        }
    }

    void SetUp() override
    {
        doc = KXMakeShared<KXCoreStackDocCtrlr>();
        doc->docStackCtrlr()->setCanvasRect100({0, 0, 64, 48});
    }

    /// A layer of the given name whose image stack is an empty photo of the canvas' size.
    KXSharedPtrCpp<KXCoreStackLayer> makeLayer(const QString& name)
    {
        // The layer gets its own image stack here but belongs to no document until a test inserts
        // it.
        auto layer = KXMakeShared<KXCoreStackLayer>();
        auto image = KXMakeShared<StackCtrlrTestKind>();
        image->setOrigRectAt100({0, 0, 64, 48});
        layer->setImageStackCtrlr(image);
        layer->setName(name);
        return layer;
    }

    /// The document's layers, by name, top first.
    std::vector<std::string> names()
    {
        std::vector<std::string> result;
        for (int index = 0; index < doc->numLayers(); ++index)
            result.push_back(doc->layerAtIndex(index)->name().toStdString());
        return result;
    }

    KXSharedPtrCpp<KXCoreStackDocCtrlr> doc;
};

} // namespace

TEST_F(DocCtrlr, ANewDocumentHasItsDefaults)
{
    EXPECT_EQ(doc->maxCPUs(), 1);
    EXPECT_FALSE(doc->useGPU());
    EXPECT_EQ(doc->docResolutionX(), 300.0f);
    EXPECT_EQ(doc->docDensityUnits(), 1);
    EXPECT_EQ(doc->docBitDepth(), 16);
    EXPECT_EQ(doc->numLayers(), 0);
    EXPECT_EQ(doc->orientation(), kKXMetaDataOrientationNormal);
    EXPECT_FALSE(doc->imageLoaded());
    EXPECT_EQ(doc->inferencePriorityBias(), 0);
    EXPECT_EQ(doc->docStackCtrlr()->broadcaster(), doc->broadcaster());
    EXPECT_EQ(doc->docStackCtrlr()->docCtrlr(), static_cast<IKXCoreStackDocCtrlr*>(doc.get()));
    EXPECT_EQ(doc->targetLayerIndex(), -1);
}

TEST_F(DocCtrlr, TargetChangesArriveInTheirOrder)
{
    const auto a = makeLayer("A");
    const auto b = makeLayer("B");
    ASSERT_EQ(doc->insertLayerAtIndex(a, 0), kKXNoError);
    // Inserting at 0 pushes the earlier layer down: A moves to index 1, and the names read B, A.
    ASSERT_EQ(doc->insertLayerAtIndex(b, 0), kKXNoError);
    EXPECT_EQ(names(), (std::vector<std::string> {"B", "A"}));
    // Insertion also puts the layer's image stack on the document's broadcaster, so its messages
    // reach the same listeners.
    EXPECT_EQ(a->imageStackCtrlr()->broadcaster(), doc->broadcaster());
    // Makes A the target before the listener is added. Setting A again is then no change at all
    // and has to stay silent.
    doc->setTargetLayerNoMessage(a);

    DocJournal journal;
    doc->addListener(&journal);
    doc->setTargetLayer(a);
    EXPECT_TRUE(journal.lines.empty());
    doc->setTargetLayer(b);
    // Listeners hear of the change before it happens, then get the document message, and only
    // afterwards the new bundle and layer.
    EXPECT_EQ(journal.lines, (std::vector<std::string> {"about", "doc 5", "didBundle", "didLayer B"}));
    EXPECT_TRUE(doc->isTarget(b.get()));
    journal.lines.clear();
    doc->setTargetLayer(nullptr);
    EXPECT_EQ(journal.lines.back(), "didLayer none");
    // The journal lives on this function's stack while the document outlives it, so it has to be
    // removed before the function returns.
    doc->removeListener(&journal);
}

TEST_F(DocCtrlr, LayerEditsUndoneToTheStartGiveTheOriginalArchive)
{
    const auto a = makeLayer("A");
    const auto b = makeLayer("B");
    ASSERT_EQ(doc->insertLayerAtIndex(a, 0), kKXNoError);
    ASSERT_EQ(doc->insertLayerAtIndex(b, 1), kKXNoError);
    doc->setTargetLayer(a);
    // Taken after both insertions and the choice of target, so this is the state that undoing
    // every command has to bring back.
    CFMutableDictionaryPtr original;
    ASSERT_EQ(doc->docModel()->createInfo(nullptr, original), kKXNoError);

    DocJournal journal;
    doc->addListener(&journal);
    QUndoStack undo;
    auto* insert = new KXCoreStackUndoCmdLayerInsert(doc);
    const auto c = makeLayer("C");
    // The layer has to be added before the push, because QUndoStack::push runs the command's redo
    // at once and takes ownership of it.
    ASSERT_EQ(insert->addLayer(c, 1), kKXNoError);
    // A null layer is refused without spoiling the command, which still inserts C alone.
    EXPECT_EQ(insert->addLayer(nullptr, 0), kKXErrNoObject);
    undo.push(insert);
    EXPECT_EQ(insert->text(), "Add Layer C");
    EXPECT_EQ(names(), (std::vector<std::string> {"A", "C", "B"}));
    EXPECT_EQ(doc->targetLayer(), c.get());
    // From A, C, B the move takes B from index 2 to 0, giving B, A, C.
    undo.push(new KXCoreStackUndoCmdLayerMove(doc, b, 0));
    EXPECT_EQ(names(), (std::vector<std::string> {"B", "A", "C"}));
    undo.push(new KXCoreStackUndoCmdLayerDelete(doc, a));
    EXPECT_EQ(names(), (std::vector<std::string> {"B", "C"}));
    undo.push(new KXCoreStackUndoCmdResetLayerProperties(doc, c));

    // Undo runs backwards: A returns between B and C, B goes back to the end, and C is removed,
    // which leaves A, B.
    while (undo.canUndo())
        undo.undo();
    EXPECT_EQ(names(), (std::vector<std::string> {"A", "B"}));
    CFMutableDictionaryPtr restored;
    ASSERT_EQ(doc->docModel()->createInfo(nullptr, restored), kKXNoError);
    // Compares the two archives by content, since they are separate dictionaries.
    EXPECT_TRUE(KXUtilsCFDictionaryEqual(original.get(), restored.get()));
    // The move made B the target, and undoing a move or a delete of another layer leaves the target alone.
    EXPECT_EQ(doc->targetLayer(), b.get());
    EXPECT_FALSE(journal.lines.empty());
    doc->removeListener(&journal);
}

TEST_F(DocCtrlr, DeletingTheTargetMovesItToTheLayerThatTakesItsPlace)
{
    const auto a = makeLayer("A");
    const auto b = makeLayer("B");
    doc->insertLayerAtIndex(a, 0);
    doc->insertLayerAtIndex(b, 1);
    doc->setTargetLayer(a);
    QUndoStack undo;
    // Deleting A at index 0 lets B slide from 1 to 0, and B becomes the target. Undo has to
    // restore both A's position and its role as target.
    undo.push(new KXCoreStackUndoCmdLayerDelete(doc, a));
    EXPECT_EQ(doc->targetLayer(), b.get());
    undo.undo();
    EXPECT_EQ(doc->targetLayer(), a.get());
    EXPECT_EQ(doc->indexOfLayer(a), 0);

    // With a single layer there is no neighbour to take over, so the target becomes null instead
    // of pointing at the deleted layer.
    auto only = KXMakeShared<KXCoreStackDocCtrlr>();
    const auto single = makeLayer("S");
    only->insertLayerAtIndex(single, 0);
    only->setTargetLayer(single);
    QUndoStack second;
    second.push(new KXCoreStackUndoCmdLayerDelete(only, single));
    EXPECT_EQ(only->targetLayer(), nullptr);
    EXPECT_EQ(only->numLayers(), 0);
}
