/*
 * Exercises the tree of nodes: sorted insertion, moving, the hooks that parent and child receive,
 * and a round trip through JSON. TestNode sets the sorting switches and records its hooks in
 * events, while childrenOf() turns one level of the tree into text to compare. Loading makes
 * children through the factory registered under the name TestNode, so that has to be registered
 * before a load with children can succeed.
 */
#include "Common/Config/KXNode.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

enum class Order { Insertion, Name, Weight };

class TestNode final : public KXNode {
public:
    explicit TestNode(const QString& name = {}, Order order = Order::Insertion)
    {
        setClassID(name);
        mDisplayName = name;
        mChildTypeID = "TestNode";
        mSortByDisplayName = order != Order::Insertion;
        mSortByWeight = order == Order::Weight;
    }

    // The raw pointer stays valid after the local reference goes, because the tree holds one of
    // its own.
    KXNode* add(const QString& name, int weight = 0)
    {
        const auto child = KXMakeShared<TestNode>(name);
        child->setWeight(weight);
        EXPECT_OK(insertNodeAtIndex(child, -1));
        return child;
    }

    bool sortsByWeight() const { return mSortByWeight; }

    void didAddToParent() override { events += "added "; }
    // The parent must still be set when this hook runs; otherwise "too late" shows up in events.
    void willRemoveFromParent() override { events += parent() ? "removing " : "too late "; }
    void childChanged(KXNode* child) override { events += child->enabled() ? "was on " : "was off "; }

    QString events;
};

QString childrenOf(const KXNode& node)
{
    QStringList names;
    for (int index = 0; index < node.childCount(); ++index)
        names.append(node.nodeAtIndex(index)->classID());
    return names.join(' ');
}

} // namespace

// By name, alpha equals Alpha, since case is ignored, and lands before it. By weight, Alpha leads
// with 1, and alpha goes before beta, which has the same 5.
TEST(Node, SortedInsertionPutsANodeBeforeItsEquals)
{
    for (const auto& [order, expected] :
         {std::pair {Order::Name, "alpha Alpha beta"}, {Order::Weight, "Alpha alpha beta"}}) {
        TestNode root("root", order);
        root.add("beta", 5);
        root.add("Alpha", 1);
        root.add("alpha", 5);
        EXPECT_EQ(childrenOf(root), expected);
    }
}

TEST(Node, MovesAChildBeforeAnother)
{
    // Both indexes refer to the order before the move: 0 to 2 puts a before c. A target out of
    // range, 99 or -1, means the end; a source out of range is refused and changes nothing.
    const std::tuple<int, int, QString> cases[] = {
        {0, 2, "b a c d"},  {3, 1, "a d b c"}, {1, 99, "a c d b"},
        {1, -1, "a c d b"}, {2, 2, "a b c d"}, {4, 0, "a b c d"},
    };
    for (const auto& [from, to, expected] : cases) {
        TestNode root;
        for (const char* name : {"a", "b", "c", "d"})
            root.add(name);
        EXPECT_EQ(root.moveChild(from, to), from < 4 ? kKXNoError : kKXErrBadParam);
        EXPECT_EQ(childrenOf(root), expected);
    }
}

TEST(Node, CallsItsHooksAndNeverLeavesADanglingParent)
{
    const auto child = KXMakeShared<TestNode>("child");
    {
        TestNode root;
        ASSERT_OK(root.insertNodeAtIndex(child, 0));
        // The child starts enabled, so this call reports nothing. The next one does, and the
        // parent hears of it before the value changes, hence "was on".
        child->setEnabled(true);
        child->setEnabled(false);
        EXPECT_EQ(root.events, "was on ");
        // A node that isn't a child gives the child count instead of -1, and the removal refuses
        // that index.
        EXPECT_EQ(root.indexOfNode(&root), 1);
        EXPECT_EQ(root.removeNodeAtIndex(1), kKXErrBadData);
        ASSERT_OK(root.removeNode(child));
        ASSERT_OK(root.insertNodeAtIndex(child, 0));
    }
    // Destroying the root calls no removal hook, but it clears the parent and gives up its
    // reference.
    EXPECT_EQ(child->events, "added removing added ");
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(child->RefCount(), 1);
}

TEST(Node, ATreeSurvivesJSONThroughItsDelegates)
{
    struct Writer : IKXNodeCreateDelegate {
        bool shouldCreateInfo(KXNode* child) override { return child->classID() != "unwritten"; }
        void didCreateInfo(KXNode* child, QJsonObject& info) override { info["weight"] = child->weight() + 1; }
    } writer;
    struct Loader : IKXNodeLoadDelegate {
        bool shouldAddNode(KXNode*, KXNode* child) override { return child->classID() != "unloaded"; }
    } loader;

    TestNode root("root");
    root.add("z", 4);
    root.add("unwritten");
    root.add("unloaded");
    root.add("a")->setEnabled(false);
    QJsonObject info;
    ASSERT_OK(root.createInfo(&writer, info));

    TestNode copy;
    KXNode::registerNode("TestNode", {});
    EXPECT_EQ(copy.loadInfo(nullptr, info), kKXErrMemory);
    KXNode::registerNode("TestNode", [] { return new TestNode; });
    ASSERT_OK(copy.loadInfo(&loader, info));
    ASSERT_EQ(childrenOf(copy), "z a");
    // The weight was 4, and the writer's delegate raised it to 5.
    EXPECT_EQ(copy.nodeAtIndex(0)->weight(), 5);
    EXPECT_TRUE(copy.nodeAtIndex(0)->enabled());
    EXPECT_FALSE(copy.lastChild()->enabled());

    // An empty object parses but lacks what a node needs, so its status differs from that of text
    // that doesn't parse.
    const std::pair<QByteArray, int> documents[]
        = {{QJsonDocument(info).toJson(), 0}, {"{", kKXErrBadParam}, {"{}", kKXErrBadData}};
    for (const auto& [json, status] : documents) {
        KXSharedPtrCpp<KXNode> node;
        EXPECT_EQ(KXNode::createNodeWithData("TestNode", CFData::make(json).get(), node.outRef()), status);
    }
    // No data at all reads as a document that doesn't parse.
    KXSharedPtrCpp<KXNode> none;
    EXPECT_EQ(KXNode::createNodeWithData("TestNode", nullptr, none.outRef()), kKXErrBadParam);
    EXPECT_FALSE(none);
}

// The flags load from what the writer writes, booleans, and from numbers: any number but 0 sets one, and any other
// value counts as 0.
TEST(Node, FlagsLoadFromBooleansAndNumbers)
{
    struct Row {
        QJsonValue value;
        bool set;
    };
    const Row rows[] = {{true, true}, {false, false}, {1, true}, {0, false}, {-2.5, true}, {"1", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(QJsonDocument(QJsonArray {row.value}).toJson(QJsonDocument::Compact).toStdString());
        TestNode node("n");
        // Set to the opposite first, so that a load which skips the flag is noticed.
        node.setEnabled(!row.set);
        ASSERT_OK(node.loadInfo(nullptr, {{"class_id", "n"}, {"enabled", row.value}, {"sort_by_weight", row.value}}));
        EXPECT_EQ(node.enabled(), row.set);
        EXPECT_EQ(node.sortsByWeight(), row.set);
    }
}
