/*
 * Checks the tree of nodes beneath the edit stack: insertion, moving, replacement, change notices,
 * archiving and the registry that makes nodes by class ID. A small node class records the notices
 * sent to it as a parent, and helpers build short trees whose class IDs spell out the order of the
 * children. A parent holds a reference to each child and the child points back to its parent.
 * Archiving writes a node and its children to a dictionary, and loading goes through the registry,
 * so a class must be registered before it can be read back as itself.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterExposure.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXUtils.h"

#include <QTextStream>

#include <gtest/gtest.h>

namespace {

/// A container of items that records what reaches it.
class TestNode : public KXCoreStackNode {
public:
    // Besides its own type, a node is given the key under which its children are archived and the
    // type that they have. Here the children are items stored under kKXCoreStackKeyItems.
    explicit TestNode(const QString& classID = {}, int weight = 0)
        : KXCoreStackNode(kKXCoreStackNodeTypeNode, kKXCoreStackKeyItems, kKXCoreStackNodeTypeItem)
    {
        setClassID(classID);
        setWeight(weight);
    }

    void visit(IKXCoreStackTraversalDelegate*) override {}
    void childChanged(KXCoreStackNode* child, CFStringRef key) override
    {
        ++changes;
        // Read during the call, because the order is what matters: it shows whether the parent
        // hears of the change before or after the child's state switches.
        childEnabledAtChange = child->enabled();
        lastKey = key;
    }

    int changes = 0;
    bool childEnabledAtChange = false;
    CFStringRef lastKey = nullptr;
};

KXSharedPtrCpp<TestNode> makeNode(const QString& classID = {}, int weight = 0)
{
    return KXMakeShared<TestNode>(classID, weight);
}

QStringList classIDs(const KXCoreStackNode& node)
{
    QStringList ids;
    for (const KXCoreStackNode* child : node.children())
        ids << child->classID();
    return ids;
}

/// A parent with children A, B, C, D.
KXSharedPtrCpp<TestNode> makeABCD()
{
    auto parent = makeNode("parent");
    // Each new node's smart pointer ends with its statement. The child lives on through the
    // reference that the parent took.
    for (const char* id : {"A", "B", "C", "D"})
        EXPECT_EQ(parent->insertNodeAtIndex(makeNode(id).get(), -1), kKXNoError);
    return parent;
}

} // namespace

TEST(StackNode, SortedInsertionPutsNewChildrenBeforeEqualWeights)
{
    auto parent = makeNode();
    // Weight now decides the place, and the indices 0, 7 and -1 below have no effect. A (5) goes
    // in, B (1) goes before it, and C (5) goes before the equal A, which gives B, C, A.
    parent->setSortByWeight(true);
    parent->insertNodeAtIndex(makeNode("A", 5).get(), 0);
    parent->insertNodeAtIndex(makeNode("B", 1).get(), 7);
    parent->insertNodeAtIndex(makeNode("C", 5).get(), -1);
    EXPECT_EQ(classIDs(*parent), QStringList({"B", "C", "A"}));
}

TEST(StackNode, InsertionPastTheEndAppendsAndHoldsOneReference)
{
    auto parent = makeNode();
    parent->insertNodeAtIndex(makeNode("A").get(), -1);
    parent->insertNodeAtIndex(makeNode("B").get(), -1);
    auto c = makeNode("C");
    auto d = makeNode("D");
    // With two children, index 7 lies past the end and appends, just as -1 does.
    parent->insertNodeAtIndex(c, 7);
    parent->insertNodeAtIndex(d, -1);
    EXPECT_EQ(classIDs(*parent), QStringList({"A", "B", "C", "D"}));
    // One reference belongs to the local pointer and one to the parent. Removal gives the second
    // back and clears the link to the parent, so the child isn't left pointing at a node that may
    // go first.
    EXPECT_EQ(c->RefCount(), 2);
    EXPECT_EQ(c->parent(), parent.get());
    EXPECT_EQ(parent->removeNode(c), kKXNoError);
    EXPECT_EQ(c->RefCount(), 1);
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_EQ(parent->insertNodeAtIndex(nullptr, 0), kKXErrBadParam);
}

TEST(StackNode, MovesChildren)
{
    struct Case {
        int from, to;
        QStringList expected;
    };
    // The target index counts positions before the child is taken out. Moving 0 to 2 puts A in
    // front of C, giving B, A, C, D and not B, C, A, D. Both 9 and -1 move the child to the end.
    for (const Case& test : {Case {0, 2, {"B", "A", "C", "D"}}, Case {3, 1, {"A", "D", "B", "C"}},
                             Case {1, 9, {"A", "C", "D", "B"}}, Case {1, -1, {"A", "C", "D", "B"}}}) {
        auto parent = makeABCD();
        EXPECT_EQ(parent->moveChild(test.from, test.to), kKXNoError);
        EXPECT_EQ(classIDs(*parent), test.expected) << test.from << " to " << test.to;
    }
    auto parent = makeABCD();
    // A source index outside the children is an error and leaves the order as it was, while a
    // target index outside them means the end.
    EXPECT_EQ(parent->moveChild(-1, 0), kKXErrBadParam);
    EXPECT_EQ(classIDs(*parent), QStringList({"A", "B", "C", "D"}));
}

TEST(StackNode, ReplacementFailuresLeaveTheChildren)
{
    auto parent = makeABCD();
    // A null replacement fails before the child is removed.
    EXPECT_EQ(parent->replaceNodeAtIndex(nullptr, 1), kKXErrBadParam);
    EXPECT_EQ(classIDs(*parent), QStringList({"A", "B", "C", "D"}));
    // X isn't a child, so there is no place for Y. The count of 4 shows that Y wasn't added
    // anyway.
    EXPECT_EQ(parent->replaceNodeWithNode(makeNode("X").get(), makeNode("Y").get()), kKXErrBadData);
    EXPECT_EQ(parent->childCount(), 4);
    EXPECT_EQ(parent->replaceNodeWithNode(parent->nodeAtIndex(2), makeNode("Y").get()), kKXNoError);
    EXPECT_EQ(classIDs(*parent), QStringList({"A", "B", "Y", "D"}));
    // Removing a node that isn't a child counts as success, but removing by an index past the end,
    // 4 for four children, is an error.
    EXPECT_EQ(parent->removeNode(makeNode("Z").get()), kKXNoError);
    EXPECT_EQ(parent->removeNodeAtIndex(4), kKXErrBadData);
    EXPECT_EQ(parent->nodeAtIndex(-1), nullptr);
}

TEST(StackNode, DisablingTellsTheParentFirst)
{
    auto parent = makeNode();
    auto child = makeNode("child");
    parent->insertNodeAtIndex(child, -1);
    // A node starts out enabled, so this changes nothing and the parent isn't told.
    child->setEnabled(true);
    EXPECT_EQ(parent->changes, 0);
    child->setEnabled(false);
    EXPECT_EQ(parent->changes, 1);
    // The parent still saw the child as enabled during the call, although the child is disabled
    // once `setEnabled` returns.
    EXPECT_TRUE(parent->childEnabledAtChange);
    EXPECT_EQ(parent->lastKey, nullptr);
    EXPECT_FALSE(child->enabled());
}

namespace {

// Asks for empty nodes to be archived, which are left out when there is no delegate.
class EmptyNodesDelegate : public IKXCoreStackCreateArchiveDelegate {
public:
    bool saveEmptyNodes() override { return true; }
};

} // namespace

TEST(StackNode, ArchivesLeaveOutTemporaryAndEmptyChildren)
{
    auto parent = makeNode("parent", 3);
    parent->setUniqueID("u1");
    for (const char* id : {"A", "B", "C"})
        parent->insertNodeAtIndex(makeNode(id).get(), -1);
    // B is now temporary and C empty, which leaves A as the one ordinary child.
    parent->nodeAtIndex(1)->setTemporary(true);
    parent->nodeAtIndex(2)->setEmpty(true);

    CFMutableDictionaryPtr info;
    ASSERT_EQ(parent->createInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(KXUtilsCFDictionaryGetValueInt(info, kKXCoreStackKeyWeight), 3);
    EXPECT_TRUE(KXUtilsCFDictionaryGetValueBool(info, kKXCoreStackKeyEnabled));
    EXPECT_EQ(KXQtStringUtils::createQStringFromCFStringRef(
                  KXUtilsCFDictionaryGetValueCFStringRef(info, kKXCoreStackKeyUniqueID)),
              "u1");
    EXPECT_EQ(CFCast<CFArray>(info->value(kKXCoreStackKeyItems))->count(), 1);

    auto delegate = KXMakeShared<EmptyNodesDelegate>();
    ASSERT_EQ(parent->createInfo(delegate, info), kKXNoError);
    // The delegate brings C back beside A, so there are two. B is temporary and stays out in both
    // cases.
    EXPECT_EQ(CFCast<CFArray>(info->value(kKXCoreStackKeyItems))->count(), 2);
}

TEST(StackNode, LoadsWhatItWroteAndNeedsAClassID)
{
    auto node = makeNode();
    node->setWeight(7);
    node->setPermanent(true);
    node->setEnabled(false);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(node->createInfo(nullptr, info), kKXNoError);
    // The key is written even for a node that was given no class ID, because loading fails without
    // it, as the end of this test shows.
    EXPECT_EQ(KXQtStringUtils::createQStringFromCFStringRef(info->get<CFStringRef>(kKXCoreStackKeyClassID)), "");

    // Starts with a different class ID, so the test sees that loading replaces it.
    auto loaded = makeNode("other");
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(loaded->classID(), "");
    EXPECT_EQ(loaded->weight(), 7);
    EXPECT_TRUE(loaded->permanent());
    EXPECT_FALSE(loaded->enabled());
    EXPECT_EQ(loaded->uniqueID(), "");

    info->remove(kKXCoreStackKeyClassID);
    EXPECT_EQ(loaded->loadInfo(nullptr, info), kKXErrBadData);
}

TEST(StackNode, AChildThatFailsToLoadKeepsThoseBeforeIt)
{
    // Children are items: the first has a filter, the second lacks its filter keys.
    auto item = KXMakeShared<KXCoreStackItem>();
    ASSERT_EQ(item->initialize(CFSTR("KXCoreFilterExposure"), nullptr), kKXNoError);
    CFMutableDictionaryPtr first;
    ASSERT_EQ(item->createInfo(nullptr, first), kKXNoError);
    // Works on a copy, so that removing the filter key below leaves `first` whole.
    CFMutableDictionaryPtr second = first->copy();
    second->remove(kKXCoreStackKeyFilterClass);

    auto node = makeNode("parent");
    CFMutableDictionaryPtr info;
    ASSERT_EQ(node->createInfo(nullptr, info), kKXNoError);
    info->set(kKXCoreStackKeyItems, CFArray::make({first.get(), second.get()}).get());

    auto loaded = makeNode();
    // The second child can't be loaded, yet the parent reports success and keeps the first. A
    // caller can't tell from the status that children are missing.
    EXPECT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    ASSERT_EQ(loaded->childCount(), 1);
    EXPECT_EQ(loaded->nodeAtIndex(0)->classID(), "KXCoreFilterExposure");
    // The parent holds the sole reference, so loading has given up the one it got when it created
    // the child.
    EXPECT_EQ(loaded->nodeAtIndex(0)->RefCount(), 1);
}

TEST(StackNode, TheRegistryKeepsTheFirstFactoryAndFallsBackByType)
{
    // The registry is shared by the whole process and these entries stay in it, so the tests use
    // names of their own. The second registration under the same name is ignored.
    KXCoreStackNode::registerNode("test_registry_node", [] { return new TestNode("first"); });
    KXCoreStackNode::registerNode("test_registry_node", [] { return new TestNode("second"); });
    // `createInstance` returns a raw pointer with a reference that belongs to the caller, so it is
    // adopted and not retained.
    auto node = KXAdopt(KXCoreStackNode::createInstance("test_registry_node"));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->classID(), "first");
    EXPECT_EQ(KXCoreStackNode::createInstance("test_unknown_node"), nullptr);

    // An unknown class ID of the item type falls back to a plain item, where `createInstance`,
    // which is given no type, returned null.
    auto item = KXAdopt(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeItem, "test_unknown_node"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->type(), kKXCoreStackNodeTypeItem);
    // A registered class ID goes before the fallback: the factory's node is returned although the
    // type asked for is item.
    auto registered = KXAdopt(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeItem, "test_registry_node"));
    EXPECT_EQ(registered->classID(), "first");
    // Layers and mask bundles have no such fallback, so an unknown class ID gives null and the
    // caller must check for it.
    EXPECT_EQ(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeLayer, "test_unknown_node"), nullptr);
    EXPECT_EQ(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeMaskBundle, "test_unknown_node"), nullptr);
}

TEST(StackNode, ReadsANodeFromAnXMLPropertyList)
{
    // Must come before the read, which uses the class ID in the data to find this factory. The
    // factory sets no class ID, so the one checked below comes from the property list.
    KXCoreStackNode::registerNode("test_xml_node", [] { return new TestNode; });
    auto node = makeNode("test_xml_node", 4);
    auto item = KXMakeShared<KXCoreStackItem>();
    ASSERT_EQ(item->initialize(CFSTR("KXCoreFilterExposure"), nullptr), kKXNoError);
    // 0.5 has an exact binary form, so it can pass through the XML text and still compare equal.
    item->setParamFloat(kKXExposureAmount, 0.5f);
    node->insertNodeAtIndex(item, -1);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(node->createInfo(nullptr, info), kKXNoError);
    const CFDataPtr data = CFDataPtr::adopt(KXUtilsCreateXMLData(info));
    ASSERT_TRUE(data);

    KXSharedPtrCpp<KXCoreStackNode> loaded;
    ASSERT_EQ(KXCoreStackNode::createNodeWithData(kKXCoreStackNodeTypeNode, data, loaded.outRef()), kKXNoError);
    EXPECT_EQ(loaded->classID(), "test_xml_node");
    EXPECT_EQ(loaded->weight(), 4);
    CFMutableDictionaryPtr again;
    ASSERT_EQ(loaded->createInfo(nullptr, again), kKXNoError);
    // The comparison takes in the child item with its filter parameter, not just the values of the
    // node itself.
    EXPECT_TRUE(CFEqual(info, again));
}

TEST(StackNode, DescribesItsTree)
{
    auto node = makeNode("layer");
    node->insertNodeAtIndex(makeNode("a").get(), -1);
    node->insertNodeAtIndex(makeNode().get(), -1);
    QString text;
    QTextStream out(&text);
    node->createDescription(1, out);
    out.flush();
    // Each level indents by two spaces, so depth 1 gives two and the children four. The count is
    // printed for the node with children and left out for those without, and a node without a
    // class ID shows as None.
    EXPECT_EQ(text, "  ClassID: layer\n  Child Count: 2\n    ClassID: a\n    ClassID: None\n");

    std::vector<KXCoreStackNode*> list;
    node->nodeAtIndex(1)->setTemporary(true);
    node->createNodeList(list);
    EXPECT_EQ(list.size(), 2u);
}
