/*
 * The document controller is exercised on layers whose image stacks are empty: they are inserted,
 * targeted, moved, undone, archived and merged, and the outcome is read back through layer names,
 * the target, archive dictionaries and listeners. The listeners write down what the document
 * announces, so a case can check the order of messages as well as silence. Undo commands run
 * through a QUndoStack, whose push calls redo at once, so the state is checked right after each
 * push. The later cases take away what the document works on, such as a layer or its own stack,
 * and expect an error code or an empty answer with the document unchanged.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackUndoCmdLayer.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBrush.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayerGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMapPoint.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackTarget.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Common/KXCoreEdit/Controllers/StackCtrlrTestKind.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QUndoStack>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

/// Notes the document messages and the target notifications in their order.
class DocJournal final : public KXCoreStackListener {
public:
    void docModelDidChange(KXCoreStackChangeMsg* message) override
    {
        std::string line = "doc";
        // All changes of a message end up on one line, in their order: a single change of type 5
        // gives "doc 5", and one carrying types 5 and 6 would give "doc 5 6".
        for (const auto& change : message->changes())
            line += " " + std::to_string(int(change->type()));
        lines.push_back(line);
    }
    void aboutToChangeTargetBundle(KXCoreStackBundle*) override { lines.push_back("about"); }
    void didChangeTargetBundle(KXCoreStackBundle*) override { lines.push_back("didBundle"); }
    void didChangeTargetMaskBundle(KXCoreStackBundle*, KXCoreStackMaskBundle*) override { lines.push_back("didMask"); }
    void didChangeTargetLayer(KXCoreStackLayer* layer) override
    {
        // A null layer means that the document has no target any more, and it gets a line of its
        // own instead of a name.
        lines.push_back(layer ? "didLayer " + layer->name().toStdString() : std::string("didLayer none"));
    }
    std::vector<std::string> lines;
};

class DocCtrlr : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Registered only when the lookup finds nothing, so a manager that another suite of the
        // same process put in stays.
        if (!KXCoreStackCtrlr::bundleInfoWithClassIDStatic(KXCoreStackCtrlrLayer::kGroupLayer,
                                                           KXCoreStackCtrlrLayer::kBundleLayer)) {
            const auto manager = KXAdopt(PCModel::createLayerBundleInfoMgr());
            KXCoreStackCtrlr::registerBundleInfoMgr(KXCoreStackCtrlrLayer::kGroupLayer, manager);
        }
        // Archived layers come back as layers whose image stacks are plain photos.
        KXCoreStackNode::registerNode("layer", [] {
            // The image stack has to be in place before the layer is handed out, since the
            // document refuses a layer that has none.
            auto* layer = new KXCoreStackLayer;
            const auto image = KXMakeShared<StackCtrlrTestKind>();
            layer->setImageStackCtrlr(image);
            return static_cast<KXCoreStackNode*>(layer);
        });
    }

    void SetUp() override
    {
        // Each case starts from its own document with a 64 × 48 canvas and no layers, so target
        // and layer indices can be stated outright.
        doc = KXMakeShared<KXCoreStackDocCtrlr>();
        doc->docStackCtrlr()->setCanvasRect100({0, 0, 64, 48});
    }

    /// A layer of the given name whose image stack is an empty photo of the canvas' size.
    KXSharedPtrCpp<KXCoreStackLayer> makeLayer(const QString& name)
    {
        auto layer = KXMakeShared<KXCoreStackLayer>();
        auto image = KXMakeShared<StackCtrlrTestKind>();
        image->setOrigRectAt100({0, 0, 64, 48});
        // Set before the layer reaches a document: insertLayerAtIndex answers a layer without an
        // image stack with kKXErrBadData.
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

    // Outlives the locals of a case, which is why the cases take their local listeners off again
    // before they end.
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
    // The document's own stack shares the broadcaster, so a listener added to the document hears
    // the stack's messages as well.
    EXPECT_EQ(doc->docStackCtrlr()->broadcaster(), doc->broadcaster());
    // The cast brings both sides to the same interface pointer, the type in which the stack refers
    // to its document.
    EXPECT_EQ(doc->docStackCtrlr()->docCtrlr(), static_cast<IKXCoreStackDocCtrlr*>(doc.get()));
    // -1 stands for no target, since 0 is already the top layer.
    EXPECT_EQ(doc->targetLayerIndex(), -1);
}

TEST_F(DocCtrlr, TargetChangesArriveInTheirOrder)
{
    const auto a = makeLayer("A");
    const auto b = makeLayer("B");
    ASSERT_EQ(doc->insertLayerAtIndex(a, 0), kKXNoError);
    // Inserting at 0 pushes the layer that was there down by one, so B ends up above A.
    ASSERT_EQ(doc->insertLayerAtIndex(b, 0), kKXNoError);
    EXPECT_EQ(names(), (std::vector<std::string> {"B", "A"}));
    EXPECT_EQ(a->imageStackCtrlr()->broadcaster(), doc->broadcaster());
    // Sets the starting target silently. Since the listener is added only afterwards, the journal
    // holds nothing but what the calls below cause.
    doc->setTargetLayerNoMessage(a);

    DocJournal journal;
    doc->addListener(&journal);
    doc->setTargetLayer(a);
    // Targeting the layer that is already the target is no change, so not even the "about" notice
    // goes out.
    EXPECT_TRUE(journal.lines.empty());
    doc->setTargetLayer(b);
    // The warning comes before the change and the rest after it: first the document message, then
    // the bundle, and the layer last. A listener may count on this order, so changing it means
    // changing this line on purpose.
    EXPECT_EQ(journal.lines, (std::vector<std::string> {"about", "doc 5", "didBundle", "didLayer B"}));
    EXPECT_TRUE(doc->isTarget(b.get()));
    journal.lines.clear();
    doc->setTargetLayer(nullptr);
    EXPECT_EQ(journal.lines.back(), "didLayer none");
    // The journal is a local, and the document would be left pointing at it once the case ends.
    doc->removeListener(&journal);
}

TEST_F(DocCtrlr, TargetingAMaskTargetsItsBundleAndOnlyMasksOfThatBundle)
{
    const auto a = makeLayer("A");
    const auto b = makeLayer("B");
    ASSERT_EQ(doc->insertLayerAtIndex(a, 0), kKXNoError);
    // Index 1 puts B below A, which the check of the target and the layer below it depends on
    // later in this case.
    ASSERT_EQ(doc->insertLayerAtIndex(b, 1), kKXNoError);
    doc->setTargetLayerNoMessage(a);
    KXCoreStackBundle* bundle = b->layerBundle();
    ASSERT_NE(bundle, nullptr);
    // A mask group is made only when the bundle has none, and it is then read back from the bundle
    // so that the rest works the same in both cases.
    if (!bundle->mask()) {
        KXCoreStackMaskGroup* made = nullptr;
        ASSERT_EQ(KXCoreStackMaskGroup::createMaskGroup(kKXCoreStackDefaultMaskWhite, made), kKXNoError);
        const auto group = KXAdopt(made);
        bundle->setMask(group);
    }
    KXCoreStackMaskGroup* group = bundle->mask();
    KXCoreStackMaskBundleBrush* first = nullptr;
    KXCoreStackMaskBundleBrush* second = nullptr;
    ASSERT_EQ(group->makeBrushMask(first, true, {}), kKXNoError);
    ASSERT_EQ(group->makeBrushMask(second, true, {}), kKXNoError);
    // This brush mask is never put into the group, so it stands for a mask that belongs to some
    // other bundle.
    auto stranger = KXMakeShared<KXCoreStackMaskBundleBrush>();

    DocJournal journal;
    doc->addListener(&journal);
    // The two refusals differ: here the bundle is real and the mask isn't in its group, in the
    // next call the mask is real and there is no bundle to look in. Both must leave the target on
    // A.
    doc->setTargetMaskBundle(bundle, stranger.get(), false);
    doc->setTargetMaskBundle(nullptr, first, false);
    EXPECT_TRUE(journal.lines.empty()) << "a mask outside the bundle's group changes nothing";
    EXPECT_TRUE(doc->isTarget(a.get()));

    doc->setTargetMaskBundle(bundle, first, false);
    EXPECT_TRUE(doc->isTarget(b.get())) << "the bundle's layer becomes the target";
    // One call moves three things: the document's target layer, its target bundle and the mask
    // group's own target.
    EXPECT_EQ(doc->targetBundle(), bundle);
    EXPECT_EQ(group->targetMaskBundle(), first);
    EXPECT_EQ(journal.lines.back(), "didMask");
    journal.lines.clear();
    doc->setTargetMaskBundle(bundle, first, false);
    EXPECT_TRUE(journal.lines.empty()) << "nothing changed";
    // With true as the last argument the notification goes out although the target is the same.
    // Just "didMask" is sent, as neither layer nor bundle has changed.
    doc->setTargetMaskBundle(bundle, first, true);
    EXPECT_EQ(journal.lines, (std::vector<std::string> {"didMask"}));
    doc->removeListener(&journal);

    const auto list = KXMakeShared<KXCoreStackLayerList>();
    // Back to A, so that the layer below the target is B at index 1.
    doc->setTargetLayerNoMessage(a);
    ASSERT_EQ(doc->targetAndLayerBelow(*list), kKXNoError);
    ASSERT_EQ(list->numLayers(), 2);
    EXPECT_EQ(list->layerAtIndex(1)->layer(), b.get());
    EXPECT_EQ(list->layerAtIndex(1)->index(), 1);
    b->setEnabled(false);
    // Disabling B leaves A as the single visible one of the two.
    EXPECT_EQ(doc->targetAndLayerBelowVisbleCount(), 1);
}

TEST_F(DocCtrlr, TheTargetIsReadWholeAndATargetChangeIsReported)
{
    // An empty document is no error here: the call succeeds and leaves the target without a layer.
    KXCoreStackTarget empty;
    EXPECT_EQ(doc->target(empty), kKXNoError);
    EXPECT_EQ(empty.layer(), nullptr);
    EXPECT_FALSE(doc->isTargetLayerStack());
    EXPECT_EQ(doc->targetStackCtrlr(), nullptr);

    const auto a = makeLayer("A");
    const auto b = makeLayer("B");
    ASSERT_EQ(doc->insertLayerAtIndex(a, 0), kKXNoError);
    ASSERT_EQ(doc->insertLayerAtIndex(b, 1), kKXNoError);
    doc->setTargetLayerNoMessage(a);
    // B's own target bundle is cleared first, so the next call has to set it on B as well as
    // making B the document's target.
    b->setTargetBundle(nullptr);
    EXPECT_TRUE(doc->setTargetBundle(b->layerBundle(), false)) << "another layer's bundle changes the target";
    EXPECT_TRUE(doc->isTarget(b.get()));
    EXPECT_TRUE(doc->isTargetLayerStack());
    EXPECT_EQ(doc->targetStackCtrlr(), static_cast<KXCoreStackCtrlr*>(b->layerStackCtrlr()));
    // The return value says whether the target changed. The true passed here doesn't alter that
    // answer.
    EXPECT_FALSE(doc->setTargetBundle(b->layerBundle(), true)) << "the same target again is no change";

    KXCoreStackTarget target;
    EXPECT_EQ(doc->target(target), kKXNoError);
    EXPECT_EQ(target.layer(), b.get());
    EXPECT_EQ(target.stackCtrlr(), doc->targetStackCtrlr());
    // Layer, stack and bundle have to describe the same target, so a caller can work from this one
    // object without asking the document three times.
    EXPECT_EQ(target.bundle(), b->layerBundle());
}

TEST_F(DocCtrlr, TheDocumentAnswersForItsLayersAndItsOwnStack)
{
    doc->docStackCtrlr()->setCanvasRect100({0, 0, 100, 50});
    // 100 × 50 pixels at 8 bytes each make 40000.
    EXPECT_EQ(doc->calcUncompressedSize(), 40000u) << "the canvas at 8 bytes a pixel";
    EXPECT_FALSE(doc->cachedItemDirty());
    EXPECT_EQ(doc->originalOrientation(), kKXMetaDataOrientationUnknown);

    const auto a = makeLayer("A");
    // The layer goes in before the setters are called, because the checks are about values being
    // passed on to layers already in the document.
    ASSERT_EQ(doc->insertLayerAtIndex(a, 0), kKXNoError);
    doc->setOriginalOrientation(kKXMetaDataOrientationRotate90CW);
    doc->setSettingsOrientation(kKXMetaDataOrientationRotate90CW);
    EXPECT_EQ(doc->originalOrientation(), kKXMetaDataOrientationRotate90CW);
    // The settings orientation reaches both the layer's image stack and the document's own stack,
    // and the same goes for the archive flag below. A setter that served just one of them would
    // leave the two out of step.
    EXPECT_EQ(a->imageStackCtrlr()->settingsOrientation(), kKXMetaDataOrientationRotate90CW);
    EXPECT_EQ(doc->docStackCtrlr()->settingsOrientation(), kKXMetaDataOrientationRotate90CW);
    doc->setHasArchive(true);
    EXPECT_TRUE(a->imageStackCtrlr()->hasArchive());
    EXPECT_TRUE(doc->docStackCtrlr()->hasArchive());

    doc->setExploreGuid("guid-1");
    EXPECT_EQ(doc->exploreGuid(), "guid-1");
    // The two paths differ only in their extension, so that is what turns the answer from true to
    // false.
    doc->setDocPath(KXQtPath(QStringLiteral("/photos/a.kxphoto")));
    EXPECT_TRUE(doc->isKXPhoto());
    doc->setDocPath(KXQtPath(QStringLiteral("/photos/a.jpg")));
    EXPECT_FALSE(doc->isKXPhoto());
    EXPECT_EQ(doc->exploreGlobalID(), QString()) << "no catalog service";

    const QString dump = doc->createDescription();
    EXPECT_TRUE(dump.startsWith("\n===========Begin DocCtrlr Dump")) << dump.toStdString();
    EXPECT_TRUE(dump.contains("Original Orientation: ")) << dump.toStdString();
    EXPECT_TRUE(dump.endsWith("============End DocCtrlr Dump=========================\n")) << dump.toStdString();
}

TEST_F(DocCtrlr, ShowingDustIsAnnouncedOnlyWhenItChanges)
{
    class DustJournal final : public KXCoreStackListener {
    public:
        void didChangeVisualizeDust(bool state) override { states.push_back(state); }
        std::vector<bool> states;
    } journal;
    doc->addListener(&journal);
    // False is the state the document starts in, so setting it again must stay silent.
    doc->setVisualizeDust(false);
    EXPECT_TRUE(journal.states.empty());
    doc->setVisualizeDust(true);
    EXPECT_TRUE(doc->visualizeDust());
    doc->setVisualizeDust(true);
    // Three calls leave one entry: false changed nothing, the first true did, and the second true
    // again changed nothing.
    EXPECT_EQ(journal.states, std::vector<bool> {true});
    doc->removeListener(&journal);
}

TEST_F(DocCtrlr, LayerEditsUndoneToTheStartGiveTheOriginalArchive)
{
    const auto a = makeLayer("A");
    const auto b = makeLayer("B");
    ASSERT_EQ(doc->insertLayerAtIndex(a, 0), kKXNoError);
    ASSERT_EQ(doc->insertLayerAtIndex(b, 1), kKXNoError);
    doc->setTargetLayer(a);
    // The snapshot that the undone document is measured against. It is taken before the first
    // command, with A as the target.
    CFMutableDictionaryPtr original;
    ASSERT_EQ(doc->docModel()->createInfo(nullptr, original), kKXNoError);

    DocJournal journal;
    doc->addListener(&journal);
    QUndoStack undo;
    // The undo stack takes ownership of a command on push, so the plain pointer stays usable for
    // as long as the command is on the stack.
    auto* insert = new KXCoreStackUndoCmdLayerInsert(doc);
    const auto c = makeLayer("C");
    ASSERT_EQ(insert->addLayer(c, 1), kKXNoError);
    // A null layer is refused without spoiling the command: it still inserts C when it is pushed
    // next.
    EXPECT_EQ(insert->addLayer(nullptr, 0), kKXErrNoObject);
    undo.push(insert);
    EXPECT_EQ(insert->text(), "Add Layer C");
    EXPECT_EQ(names(), (std::vector<std::string> {"A", "C", "B"}));
    EXPECT_EQ(doc->targetLayer(), c.get());
    // B is taken from index 2 and put at 0, so A, C, B becomes B, A, C.
    undo.push(new KXCoreStackUndoCmdLayerMove(doc, b, 0));
    EXPECT_EQ(names(), (std::vector<std::string> {"B", "A", "C"}));
    undo.push(new KXCoreStackUndoCmdLayerDelete(doc, a));
    EXPECT_EQ(names(), (std::vector<std::string> {"B", "C"}));
    auto* turn = new KXCoreStackUndoCmdLayerOrientation(doc, b);
    const KXOrientation unturned = b->transform();
    // The command is given both orientations, the old one to return to on undo and the new one to
    // set on redo.
    turn->setOrigOrientation(unturned);
    KXOrientation turned = b->transform();
    turned.angle = 90;
    turned.scale = {-1, 1};
    turn->setNewOrientation(turned);
    journal.lines.clear();
    undo.push(turn);
    EXPECT_EQ(turn->text(), "Transform Layer B");
    EXPECT_EQ(b->transform(), turned);
    // The turn is announced by one message of type 6, and the fill colour below by one of type 7,
    // so listeners can tell the two apart.
    EXPECT_EQ(journal.lines, (std::vector<std::string> {"doc 6"}));
    const QColor before = c->fillColor();
    journal.lines.clear();
    auto* fill = new KXCoreStackUndoCmdLayerColorFill(doc, c, QColor(200, 10, 10));
    undo.push(fill);
    EXPECT_EQ(fill->text(), "Change Layer Fill Color C");
    EXPECT_EQ(c->fillColor(), QColor(200, 10, 10));
    EXPECT_EQ(journal.lines, (std::vector<std::string> {"doc 7"}));
    undo.push(new KXCoreStackUndoCmdResetLayerProperties(doc, c));

    // Takes back all six commands in reverse order: reset, fill, turn, delete, move, insert. Each
    // undo works only on the state its own redo left behind, so the order matters.
    while (undo.canUndo())
        undo.undo();
    EXPECT_EQ(names(), (std::vector<std::string> {"A", "B"}));
    // C has left the document with the undone insert, yet the local reference keeps it alive, so
    // its colour can still be read.
    EXPECT_EQ(c->fillColor(), before);
    EXPECT_EQ(b->transform(), unturned) << "the turn was undone";
    CFMutableDictionaryPtr restored;
    ASSERT_EQ(doc->docModel()->createInfo(nullptr, restored), kKXNoError);
    // The target went from A to B in between and the dictionaries still have to be equal, so the
    // model's info doesn't include the target.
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
    undo.push(new KXCoreStackUndoCmdLayerDelete(doc, a));
    // A was at index 0, and after the delete B is the layer at that index, so B takes over the
    // target.
    EXPECT_EQ(doc->targetLayer(), b.get());
    undo.undo();
    // The deleted layer was the target, so undo gives it back its place and the target too.
    EXPECT_EQ(doc->targetLayer(), a.get());
    EXPECT_EQ(doc->indexOfLayer(a), 0);

    auto only = KXMakeShared<KXCoreStackDocCtrlr>();
    const auto single = makeLayer("S");
    only->insertLayerAtIndex(single, 0);
    only->setTargetLayer(single);
    QUndoStack second;
    second.push(new KXCoreStackUndoCmdLayerDelete(only, single));
    // With its single layer gone there is nothing to move the target to, and it becomes null.
    EXPECT_EQ(only->targetLayer(), nullptr);
    EXPECT_EQ(only->numLayers(), 0);
}

TEST_F(DocCtrlr, AnArchiveReadBackGivesTheSameDocument)
{
    const auto a = makeLayer("A");
    const auto b = makeLayer("B");
    const auto c = makeLayer("C");
    doc->insertLayerAtIndex(a, 0);
    doc->insertLayerAtIndex(b, 1);
    doc->insertLayerAtIndex(c, 2);
    // Index 1 is neither the top layer nor the value for no target, so finding it again shows that
    // it was read from the archive.
    doc->setTargetLayer(doc->layerAtIndex(1));
    doc->docStackCtrlr()->setCanvasChanged(true);
    const __CFData* data = nullptr;
    ASSERT_EQ(doc->createArchive(nullptr, data), kKXNoError);
    const auto archive = KXSharedPtrC<CFDataRef>::adopt(data);
    EXPECT_TRUE(KXCoreStackDocCtrlr::isDocArchive(archive.get()));

    auto read = KXMakeShared<KXCoreStackDocCtrlr>();
    ASSERT_EQ(read->loadArchive(archive.get()), kKXNoError);
    EXPECT_EQ(read->numLayers(), 3);
    EXPECT_EQ(read->canvasRectAt100(), (_KXRectF {0, 0, 64, 48}));
    EXPECT_EQ(read->targetLayerIndex(), 1);
    EXPECT_TRUE(read->docStackCtrlr()->canvasChanged());
    EXPECT_EQ(read->layerAtIndex(2)->name(), "C");

    // A target index past the end targets the top layer; an archive without a model or of another version is refused.
    __CFDictionary* info = nullptr;
    ASSERT_EQ(doc->createInfo(nullptr, info), kKXNoError);
    // The dictionary is owned by this case and edited in place below. Each edit is read by a new
    // controller, so no load can lean on what an earlier one left behind.
    const auto held = KXAdoptC(info);
    // 7 is past the end of a document of three layers, whose indices run from 0 to 2. Loading
    // still succeeds and falls back to index 0.
    KXUtilsCFDictionarySetValueInt(info, CFSTR("doc_target_layer_index"), 7);
    auto other = KXMakeShared<KXCoreStackDocCtrlr>();
    ASSERT_EQ(other->loadInfo(info), kKXNoError);
    EXPECT_EQ(other->targetLayerIndex(), 0);
    KXUtilsCFDictionarySetValueInt(info, CFSTR("doc_version"), 1);
    EXPECT_EQ(KXMakeShared<KXCoreStackDocCtrlr>()->loadInfo(info), kKXErrBadData);
    CFDictionaryRemoveValue(info, CFSTR("doc_model"));
    // The version goes back from 1 to 0, so this refusal isn't the one just seen for version 1 but
    // comes with the model missing.
    KXUtilsCFDictionarySetValueInt(info, CFSTR("doc_version"), 0);
    EXPECT_EQ(KXMakeShared<KXCoreStackDocCtrlr>()->loadInfo(info), kKXErrBadData);
}

TEST_F(DocCtrlr, BrushesAreReadOnlyFromPlainNames)
{
    // Brushes are cached beyond a single case, so the cache is emptied before and after: neither a
    // brush loaded earlier nor this one can answer for another file.
    KXCoreStackDocCtrlr::flushBrushCache();
    // A colour brush of 300 by 200 in the user's brushes, and the same file where a crafted category would reach.
    CFURLRef folder = nullptr;
    ASSERT_EQ(KXProductGetSupportFileUrlCopy(KXProductGetProduct(kKXProductPriskLayers), true,
                                             kKXProductSupportCustomBrushes, CFSTR("Soft"), nullptr, true, &folder),
              kKXNoError);
    const auto heldFolder = KXSharedPtrC<CFURLRef>::adopt(folder);
    const QString brushFolder = CFURLToPath(folder);
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 0));
    ASSERT_TRUE(picture.save(brushFolder + "/round.png"));
    // The file has to exist where the path leads. Otherwise a null result would show merely that
    // nothing was found, not that the name was turned down.
    ASSERT_TRUE(picture.save(brushFolder + "/../../outside.png"));

    KXCoreImage* brush = KXCoreStackDocCtrlr::getBrushImage(doc.get(), true, CFSTR("Soft"), CFSTR("round.png"));
    ASSERT_NE(brush, nullptr);
    // The picture is brought to a square of its longer side: 300 × 200 becomes 300 × 300, with 100
    // rows of padding.
    EXPECT_EQ(brush->extent(), (_KXRectF {0, 0, 300, 300}));
    ASSERT_NE(brush->rootImage(), nullptr);
    // The file was saved in colour, but the brush keeps a single plane.
    EXPECT_EQ(KXImageGetNumPlanes(brush->rootImage()), 1);
    // Row 20 lies in the padding and row 150 in the picture. Inversion turns white padding into 0,
    // where the brush leaves nothing, and black paint into 1.
    EXPECT_EQ(KXImageGetPixel(brush->rootImage(), 150, 20).x, 0.0f) << "the padding is white before inversion";
    EXPECT_EQ(KXImageGetPixel(brush->rootImage(), 150, 150).x, 1.0f) << "the black brush is white once inverted";

    // The category and the file name are checked separately: here the step upwards is in the
    // category, in the next call it is in the name. Both give null although the brush file beside
    // them loads.
    EXPECT_EQ(KXCoreStackDocCtrlr::getBrushImage(doc.get(), true, CFSTR(".."), CFSTR("outside.png")), nullptr);
    EXPECT_EQ(KXCoreStackDocCtrlr::getBrushImage(doc.get(), true, CFSTR("Soft"), CFSTR("../../outside.png")), nullptr);
    EXPECT_EQ(KXCoreStackDocCtrlr::getBrushImage(doc.get(), true, CFSTR("Soft"), CFSTR("")), nullptr);
    // Comes after the last use of the brush, which this case holds as a plain pointer without a
    // reference of its own.
    KXCoreStackDocCtrlr::flushBrushCache();
}

TEST_F(DocCtrlr, NewLayerNamesNumberTheirCopies)
{
    std::vector<KXSharedPtrCpp<KXCoreStackLayer>> layers;
    for (const char* name : {"Sky", "Sky copy 3", "Sky copy 3 edit", "Trees"}) {
        layers.push_back(makeLayer(name));
        // -1 adds the layer at the end, so the document keeps the order of this list and index 2
        // below is "Sky copy 3 edit".
        doc->insertLayerAtIndex(layers.back(), -1);
    }
    // A name that isn't taken comes back unchanged.
    EXPECT_EQ(doc->createUniqueLayerName("Water"), "Water");
    // The new number is one more than the highest copy in use, here 3 + 1, and the unused numbers
    // 1 and 2 aren't filled in.
    EXPECT_EQ(doc->createUniqueLayerName("Sky"), "Sky copy 4");
    // The ending " copy 3" is taken off before counting, so a copy of a copy is numbered with the
    // copies of Sky instead of becoming "Sky copy 3 copy 1".
    EXPECT_EQ(doc->createUniqueLayerName("Sky copy 3"), "Sky copy 4");
    // Here the number isn't at the end, so the whole name counts as the base and its copies start
    // at 1.
    EXPECT_EQ(doc->createUniqueLayerName("Sky copy 3 edit"), "Sky copy 3 edit copy 1");
    EXPECT_EQ(doc->createUniqueLayerName("Trees"), "Trees copy 1");

    ASSERT_EQ(doc->removeAllOtherLayers(2), kKXNoError);
    EXPECT_EQ(names(), (std::vector<std::string> {"Sky copy 3 edit"}));
    // The layer that is kept moves from index 2 to 0 and becomes the target.
    EXPECT_EQ(doc->targetLayerIndex(), 0);
    EXPECT_TRUE(doc->validLayerIndex(0));
    EXPECT_FALSE(doc->validLayerIndex(1));
    EXPECT_FALSE(doc->validConfiguration()) << "its image stack has no pixels";
}

namespace {

/// Notes the new size of each document message and each stack message.
class RotateJournal final : public KXCoreStackListener {
public:
    void docModelDidChange(KXCoreStackChangeMsg* message) override
    {
        // The size is taken from the message itself, so the check covers what listeners are told
        // and not just what the document holds afterwards.
        lines.push_back("doc " + std::to_string(message->newDimensions().width) + "x"
                        + std::to_string(message->newDimensions().height));
    }
    void stackModelDidChange(KXCoreStackChangeMsg*) override { lines.push_back("stack"); }
    std::vector<std::string> lines;
};

} // namespace

TEST_F(DocCtrlr, AQuarterTurnSwapsTheCanvasAndIsAnnounced)
{
    doc->docStackCtrlr()->setCanvasRect100({0, 0, 4000, 3000});
    RotateJournal journal;
    doc->addListener(&journal);
    // The normal orientation turns nothing: the call succeeds and no message goes out.
    EXPECT_EQ(doc->rotate(kKXMetaDataOrientationNormal, false, false), kKXNoError);
    EXPECT_TRUE(journal.lines.empty());
    ASSERT_EQ(doc->rotate(kKXMetaDataOrientationRotate90CW, false, false), kKXNoError);
    // One document message with the new size comes first, then one stack message. 4000 × 3000
    // becomes 3000 × 4000, and listeners get that size before they hear about the stack.
    EXPECT_EQ(journal.lines, (std::vector<std::string> {"doc 3000x4000", "stack"}));
    EXPECT_EQ(doc->canvasRectAt100(), (_KXRectF {0, 0, 3000, 4000}));
    doc->removeListener(&journal);
    const __CFData* preset = nullptr;
    EXPECT_EQ(doc->createCompletePresetArchive(preset), kKXErrNotImplemented);
}

TEST_F(DocCtrlr, VisibleLayersAreTheEnabledEditableOnesFromALayerDown)
{
    // Each layer goes in at index 0, so this reversed list gives a, b, c, d from the top.
    for (const char* name : {"d", "c", "b", "a"}) {
        const auto layer = makeLayer(name);
        ASSERT_EQ(doc->insertLayerAtIndex(layer, 0), kKXNoError);
    }
    // b is disabled and d can't be edited, and either is enough to leave a layer out.
    doc->layerAtIndex(1)->setEnabled(false);
    doc->layerAtIndex(3)->setAllowEdit(false);
    EXPECT_EQ(doc->visibleLayerCount(nullptr), 2) << "a and c";
    // Counting starts at the given layer and goes down: from c there are c and d, and d doesn't
    // count.
    EXPECT_EQ(doc->visibleLayerCount(doc->layerAtIndex(2)), 1) << "c";
    const auto stranger = makeLayer("x");
    // A layer that isn't in the document has nothing below it to count, so the answer is 0 rather
    // than the count of the whole document.
    EXPECT_EQ(doc->visibleLayerCount(stranger), 0);
    KXCoreStackLayerList visible;
    EXPECT_EQ(doc->visibleLayers(nullptr, visible), kKXNoError);
    ASSERT_EQ(visible.numLayers(), 2);
    // An entry keeps the layer's index in the document, so the second visible layer says 2 and not
    // 1.
    EXPECT_EQ(visible.layerAtIndex(1)->index(), 2);
    EXPECT_EQ(visible.layerAtIndex(1)->layer()->name(), "c");

    // A list of indices picks the layers that are there now.
    KXCoreStackLayerList indices;
    // These entries carry an index and no layer. The document looks up what is at that index now,
    // so 3 gives d.
    indices.addLayer(nullptr, 3, false);
    indices.addLayer(nullptr, 9, false);
    KXCoreStackLayerList* made = nullptr;
    ASSERT_EQ(doc->createLayerListFromLayerList(indices, made), kKXNoError);
    const KXSharedPtrCpp<KXCoreStackLayerList> now = KXAdopt(made);
    // The index past the end keeps its entry with a null layer, so the new list has as many
    // entries as the one it was made from. Callers have to expect such entries.
    ASSERT_EQ(now->numLayers(), 2);
    EXPECT_EQ(now->layerAtIndex(0)->layer()->name(), "d");
    EXPECT_EQ(now->layerAtIndex(1)->layer(), nullptr) << "past the end";
}

TEST_F(DocCtrlr, LayersAreReplacedByOneLayerAndANullLayerChangesNothing)
{
    for (const char* name : {"c", "b", "a"}) {
        const auto layer = makeLayer(name);
        ASSERT_EQ(doc->insertLayerAtIndex(layer, 0), kKXNoError);
    }
    KXCoreStackLayerList old;
    old.addLayer(doc->layerAtIndex(0), 0, false);
    old.addLayer(doc->layerAtIndex(1), 1, false);
    // The missing replacement must be noticed before anything is removed, otherwise a and b would
    // be gone with nothing in their place.
    EXPECT_EQ(doc->replaceLayersWithSingleLayer(&old, nullptr, 0), kKXErrNoObject);
    EXPECT_EQ(names(), (std::vector<std::string> {"a", "b", "c"}));
    const auto merged = makeLayer("merged");
    ASSERT_EQ(doc->replaceLayersWithSingleLayer(&old, merged, 0), kKXNoError);
    // a and b leave together and the new layer goes in at index 0, above the untouched c.
    EXPECT_EQ(names(), (std::vector<std::string> {"merged", "c"}));
}

// What the document can't work on without reading through null: a layer list entry without its layer, and the
// layer operations given no layer. Each is refused with the code that the document gives for a missing layer, and
// leaves the document as it was.
TEST_F(DocCtrlr, RefusesWhatItCannotTake)
{
    const auto a = makeLayer("a");
    ASSERT_EQ(doc->insertLayerAtIndex(a, 0), kKXNoError);
    KXCoreStackLayerList withoutLayer;
    withoutLayer.addLayer(nullptr, 0, false);
    // The properties are a real dictionary, so the missing layer is the one thing those calls can
    // object to.
    const auto properties = CFDictionary::make();
    CFMutableDictionaryPtr held;
    // A document whose stack controller was taken away answers without it: the invalidations do nothing, the
    // rectangles are empty, and a transform fails rather than reach for it.
    const auto withoutDocStack = [&](const std::function<int()>& call) {
        // Holds the stack while the document is without it, so that it can be put back before the
        // next row runs.
        const KXSharedPtrCpp<KXCoreStackCtrlrDoc> kept = KXRetain(doc->docStackCtrlr());
        doc->setStackCtrlr(nullptr);
        const int status = call();
        doc->setStackCtrlr(kept);
        return status;
    };
    const struct {
        const char* operation;
        std::function<int()> call;
        // Rows that give no code of their own expect this one, the answer for a missing layer or
        // document stack.
        int expected = kKXErrNoObject;
    } rows[] = {
        {"insertLayers", [&] { return doc->insertLayers(&withoutLayer); }},
        // A layer that has no image stack yet has no map point to wire into the document.
        {"insertLayerAtIndex without an image stack",
         [&] {
             const auto bare = KXMakeShared<KXCoreStackLayer>();
             return doc->insertLayerAtIndex(bare.get(), 0);
         },
         kKXErrBadData},
        {"removeLayers", [&] { return doc->removeLayers(&withoutLayer); }},
        {"resetLayerProperties", [&] { return doc->resetLayerProperties(nullptr); }},
        {"setLayerFillColor", [&] { return doc->setLayerFillColor(nullptr, QColor(Qt::red)); }},
        {"setLayerOrientation", [&] { return doc->setLayerOrientation(nullptr, KXOrientation()); }},
        {"reloadLayerProperties", [&] { return doc->reloadLayerProperties(nullptr, properties.get()); }},
        {"createInfoLayerProperties",
         [&] {
             // The pointer starts as null and is adopted whatever the status is. That held is
             // still empty after the loop shows that the refused call handed out nothing.
             __CFDictionary* info = nullptr;
             const int status = doc->createInfoLayerProperties(nullptr, info);
             held = KXAdoptC(info);
             return status;
         }},
        {"setLayerName", [&] { return doc->setLayerName(nullptr, "b"), int(kKXErrNoObject); }},
        {"invalidations without a document stack",
         [&] {
             return withoutDocStack([&] {
                 doc->childChanged(QString());
                 doc->childChanged("r");
                 doc->resetMapPoint();
                 doc->invalidateAll();
                 doc->invalidateRenderID("r");
                 doc->setCanvasRect100(_KXRectF {0, 0, 8, 8});
                 doc->setCanvasChanged(true);
                 doc->setVisualizeDust(true);
                 // The setters above had no stack to write to, so both flags must still read as
                 // false. -1 marks a wrong answer here and in the rows below.
                 return doc->canvasChanged() || doc->visualizeDust() ? -1 : int(kKXNoError);
             });
         },
         kKXNoError},
        {"rectangles without a document stack",
         [&] {
             return withoutDocStack([&] {
                 // Every rectangle has to be empty and the crop bundle null, since all of these
                 // are answers about the stack that was taken away.
                 const bool empty = KXRectFEmpty(doc->origImageRectAt100()) && KXRectFEmpty(doc->canvasRectAt100())
                                 && KXRectFEmpty(doc->filteredImageRectAt100()) && !doc->cropBundle();
                 return empty ? int(kKXNoError) : -1;
             });
         },
         kKXNoError},
        {"createImageWithTransform without a document stack",
         [&] {
             return withoutDocStack([&] {
                 KXCoreStackCreateImageParams params("transform");
                 KXCoreImage* image = nullptr;
                 const int status = doc->createImageWithTransform(params, nullptr, image);
                 // Handing out an image along with a failure would count as wrong too, so that is
                 // checked before the status.
                 return image ? -1 : status;
             });
         }},
        {"makeUnique without a document stack", [&] { return withoutDocStack([&] { return doc->makeUnique(); }); }},
        // An entry without its layer adds nothing to the composite: the fill alone is the picture.
        {"createImageForLayers with an entry without its layer",
         [&] {
             KXCoreStackCreateImageParams params("layers");
             KXSharedPtrCpp<KXCoreImage> image;
             const int status = doc->createImageForLayers(params, withoutLayer, image.outRef());
             // Success without an image isn't enough, because the fill must still produce a
             // picture.
             return image ? status : -1;
         },
         kKXNoError},
        // Without a layer to ask, the document's own original orientation answers.
        {"originalOrientation without layers",
         [&] {
             // A document of its own, because the fixture's already has a layer that would be
             // asked first.
             const auto empty = KXMakeShared<KXCoreStackDocCtrlr>();
             empty->setOriginalOrientation(kKXMetaDataOrientationRotate90CW);
             return empty->originalOrientation() == kKXMetaDataOrientationRotate90CW ? int(kKXNoError) : -1;
         },
         kKXNoError},
        {"removeCacheRefs without a cache", [&] { return doc->removeCacheRefs(nullptr); }, kKXNoError},
        {"resolveCacheRefs without a cache", [&] { return doc->resolveCacheRefs(nullptr); }, kKXNoError},
    };
    // The rows share one document, and the names are compared after each, so a call that leaves a
    // trace is reported under its own name.
    for (const auto& row : rows) {
        EXPECT_EQ(row.call(), row.expected) << row.operation;
        EXPECT_EQ(names(), (std::vector<std::string> {"a"})) << row.operation;
    }
    EXPECT_FALSE(held);
}

// A layer command made without its document has nothing to undo on: each kind's undo, like its redo, leaves every
// document as it was instead of reaching for the missing one.
TEST_F(DocCtrlr, LayerCommandsWithoutADocumentUndoNothing)
{
    const auto a = makeLayer("a");
    ASSERT_EQ(doc->insertLayerAtIndex(a, 0), kKXNoError);
    const auto properties = CFDictionary::make();
    const struct {
        const char* kind;
        // The rows hold functions rather than commands, so a command exists only during its own
        // turn and is deleted before the next is made.
        std::function<QUndoCommand*()> make;
    } rows[] = {
        {"delete", [&] { return new KXCoreStackUndoCmdLayerDelete(nullptr, a.get()); }},
        {"insert",
         [&] {
             auto* command = new KXCoreStackUndoCmdLayerInsert(nullptr);
             command->addLayer(a.get(), 0);
             return command;
         }},
        {"move", [&] { return new KXCoreStackUndoCmdLayerMove(nullptr, a.get(), 0); }},
        {"fill colour", [&] { return new KXCoreStackUndoCmdLayerColorFill(nullptr, a.get(), QColor(Qt::red)); }},
        {"orientation", [&] { return new KXCoreStackUndoCmdLayerOrientation(nullptr, a.get()); }},
        {"reset properties",
         [&] {
             auto* command = new KXCoreStackUndoCmdResetLayerProperties(nullptr, a.get());
             // The earlier properties are set as well, so that the missing document isn't the
             // second thing this undo lacks.
             command->setBeforeInfo(properties.get());
             return command;
         }},
    };
    for (const auto& row : rows) {
        // No undo stack is used: the commands are owned here, and redo and undo are called
        // directly, in the order in which a stack would call them.
        const std::unique_ptr<QUndoCommand> command(row.make());
        command->redo();
        command->undo();
        EXPECT_EQ(names(), (std::vector<std::string> {"a"})) << row.kind;
        EXPECT_EQ(doc->numLayers(), 1) << row.kind;
    }
}

// A layer whose image stack was taken away after it came in is still removed, and gives up its link to the document's
// stack, which would otherwise map it through a document it no longer belongs to.
TEST_F(DocCtrlr, ALayerWithoutItsImageStackIsRemovedWithItsLinks)
{
    const auto a = makeLayer("a");
    ASSERT_EQ(doc->insertLayerAtIndex(a, 0), kKXNoError);
    // A reference to the map point's own list and not a copy, so the search at the end sees the
    // list as the removal left it. The local reference to the layer keeps the map point's owner
    // alive until then.
    const std::vector<IKXCoreStackCtrlr*>& creators = a->layerStackCtrlr()->mapPoint()->transformImageCreators();
    IKXCoreStackCtrlr* const docStack = doc->docStackCtrlr();
    // The link has to be there first, or finding it gone at the end would show nothing.
    ASSERT_NE(std::find(creators.begin(), creators.end(), docStack), creators.end());
    const KXSharedPtrCpp<KXCoreStackCtrlr> image = KXRetain(a->imageStackCtrlr());
    // This has to follow the insertion, since a layer that arrives without an image stack isn't
    // taken in at all.
    a->setImageStackCtrlr(nullptr);
    EXPECT_EQ(doc->removeLayer(a), kKXNoError);
    EXPECT_EQ(doc->numLayers(), 0);
    // Removal has to take this link off through the layer's own stack, because the image stack
    // that is normally there too can't be reached any more.
    EXPECT_EQ(std::find(creators.begin(), creators.end(), docStack), creators.end());
}
