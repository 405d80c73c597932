/*
 * Builds search trees by hand and at random and checks how they match items, survive a trip
 * through JSON, clear themselves and cope with null or cyclic input. Small helpers make items and
 * nodes, and `matches` runs `matchAdvanced` without tools; the test of the online criterion passes
 * a stub that counts its calls. The last test is a differential one: a plain `Tree` is drawn at
 * random, `build` turns it into real nodes, and `treeHolds` computes the expected answer for plain
 * `Sample` values that mirror the real items. A change to the matching rules therefore has to be
 * made in the evaluator here as well.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreFile.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Common/Utilities/KXQtPath.h"
#include "Tests/Support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>
#include <optional>
#include <random>

namespace {

using Node = KXExploreSearchNode;
using Params = KXExploreSearchParams;
using NodePtr = KXSharedPtrCpp<Node>;
using ItemPtr = KXSharedPtrCpp<KXExploreFile>;

ItemPtr makeItem(const QString& name, qint64 size, bool exists)
{
    auto item = KXAdopt(new KXExploreFile);
    item->setName(name);
    item->setSize(size);
    item->setExists(exists);
    return item;
}

// `fill` writes into the parameters the new node already has, so a node without parameters can
// only be made by dropping them afterwards. Callers often pass `leaf(...).get()` straight to
// another node; the temporary pointer dies at the end of that statement, so the tests rely on the
// receiving node keeping its own reference.
NodePtr leaf(const std::function<void(Params&)>& fill, Node::SearchOperation op = Node::kSearchOperationNone)
{
    auto node = KXMakeShared<Node>();
    fill(*node->getLeftParams());
    node->setOperation(op);
    return node;
}

// A prefix criterion: "a.jpg" passes it and "b.jpg" does not.
void namedA(Params& p)
{
    p.setName(QStringLiteral("a"), kSearchOpStartsWith);
}
// 1 asks for items that exist; the random trees also use 0, which asks for items that do not.
void existing(Params& p)
{
    p.setExists(1);
}

// The null tools restrict this helper to trees that can be decided from the item's own fields.
bool matches(const Node& node, const ItemPtr& item)
{
    return node.matchAdvanced(item.get(), false, false, nullptr);
}

TEST(SearchNode, OperationsCombineChildrenAndOwnCriteria)
{
    const auto a = makeItem(QStringLiteral("a.jpg"), 10, true);
    const auto b = makeItem(QStringLiteral("b.jpg"), 10, false);

    EXPECT_TRUE(matches(Node(), a)) << "a default node matches everything";
    // The criterion alone would reject "b.jpg", so a match shows that a disabled node leaves its
    // own criteria out.
    auto disabled = leaf(namedA);
    disabled->setEnabled(false);
    EXPECT_TRUE(matches(*disabled, b));

    // An OR starts from false and nothing here can raise it, so `matchAdvanced` says no, while
    // `ndeSatisfied` is expected to say yes for the same node and item.
    Node emptyOr;
    emptyOr.setOperation(Node::kSearchOperationOr);
    EXPECT_FALSE(matches(emptyOr, a));
    EXPECT_TRUE(emptyOr.ndeSatisfied(a.get(), false, nullptr));

    // Left nodes under NOT are exclusions, and one match is enough to reject: "a.jpg" meets both,
    // whereas "b.jpg" neither starts with "a" nor exists. Only after that do the node's own
    // criteria count, and they are negated too, as the two later changes of the name show.
    Node notNode;
    notNode.setOperation(Node::kSearchOperationNot);
    notNode.addLeftNode(leaf(namedA).get());
    notNode.addLeftNode(leaf(existing).get());
    EXPECT_FALSE(matches(notNode, a));
    EXPECT_TRUE(matches(notNode, b)) << "no left node matches b";
    namedA(*notNode.getLeftParams());
    EXPECT_TRUE(matches(notNode, b)) << "own criteria that fail are negated";
    notNode.getLeftParams()->setName(QStringLiteral("b"), kSearchOpStartsWith);
    EXPECT_FALSE(matches(notNode, b)) << "own criteria that match are negated";

    // The own criterion and the right node are joined: "a.jpg" exists and starts with "a", so both
    // sides hold.
    auto andNode = leaf(existing, Node::kSearchOperationAnd);
    andNode->setRightNode(leaf(namedA).get());
    EXPECT_TRUE(matches(*andNode, a));
    EXPECT_FALSE(matches(*andNode, b));
}

TEST(SearchNode, JsonKeepsTheTreeAndRejectsMissingKeys)
{
    // Own criteria, a left node and a right node are all filled, so that losing any one of them in
    // the JSON would show.
    auto root = leaf(existing, Node::kSearchOperationOr);
    root->setReference(QStringLiteral("root"));
    root->addLeftNode(leaf(namedA).get());
    root->setRightNode(leaf([](Params& p) { p.setFilePath(QStringLiteral("/photos"), kSearchOpContains); }).get());
    const QJsonObject json = root->createJson();
    EXPECT_FALSE(json.contains(QStringLiteral("style_guid")));

    Node read;
    ASSERT_EQ(read.loadJson(json), kKXNoError);
    // `QJsonObject` keeps its keys sorted, so equal trees give equal text and the two documents
    // can be compared as strings.
    EXPECT_EQ(QJsonDocument(read.createJson()).toJson(), QJsonDocument(json).toJson());
    // The search by reference includes the node it starts from.
    EXPECT_EQ(read.findByReference(QStringLiteral("root")), &read);

    // One node takes both failed loads. The JSON does contain a left node, so the final check
    // would notice a load that added children before finding the missing key.
    Node untouched;
    QJsonObject noOp = json;
    noOp.remove(QStringLiteral("op"));
    EXPECT_EQ(untouched.loadJson(noOp), kKXErrSearchNodeJson);
    QJsonObject noLeft = json;
    noLeft.remove(QStringLiteral("left"));
    EXPECT_EQ(untouched.loadJson(noLeft), kKXErrSearchNodeJson);
    EXPECT_TRUE(untouched.getLeftNodes().isEmpty());
}

TEST(SearchNode, OlderNestedTreesBecomeLeftNodes)
{
    // "op" and "left" are written for each object because a load fails without them. "left" holds
    // the node's own criteria; its child nodes are under "leftNodes".
    const auto named = [](const char* reference, QJsonArray left = {}) {
        QJsonObject node {{QStringLiteral("op"), 0},
                          {QStringLiteral("left"), QJsonObject()},
                          {QStringLiteral("ref"), QString::fromLatin1(reference)}};
        if (!left.isEmpty())
            node.insert(QStringLiteral("leftNodes"), left);
        return node;
    };
    QJsonObject nested = named("L", {named("A", {named("A1"), named("A2")}), named("B")});
    nested.insert(QStringLiteral("op"), 2);
    QJsonObject old {{QStringLiteral("op"), 0},
                     {QStringLiteral("left"), QJsonObject()},
                     {QStringLiteral("version"), 2},
                     {QStringLiteral("leftNode"), nested}};
    // With version 2 the nested node and its descendants are flattened into one list: L, then A
    // with its first child A1, then B. A2, the second child of A, is not expected in the list. The
    // operation is Or although the outer object stores 0 and the nested one 2.
    Node node;
    ASSERT_EQ(node.loadJson(old), kKXNoError);
    QStringList references;
    for (const Node* left : node.getLeftNodes())
        references.append(left->reference());
    EXPECT_EQ(references, QStringList({"L", "A", "A1", "B"}));
    EXPECT_EQ(node.nodeType(), 4);
    EXPECT_EQ(node.getOperation(), Node::kSearchOperationOr);

    // The same tree marked as version 3 keeps its nesting: L is the single left node and still has
    // A and B below it.
    old.insert(QStringLiteral("version"), 3);
    Node current;
    ASSERT_EQ(current.loadJson(old), kKXNoError);
    ASSERT_EQ(current.getLeftNodes().size(), 1);
    EXPECT_EQ(current.getLeftNodes().first()->getLeftNodes().size(), 2);
}

/// Tools for which every volume is offline and every original is here, counting the originals they are asked about.
class OfflineTools : public IKXExploreToolsForFilter {
public:
    bool isVolumeOnline(const KXQtPath&) override { return false; }
    // Reports success but registers nothing and leaves the caller's item pointer as it was.
    int registerItem(KXExploreBaseItem*&, bool& registered) override
    {
        registered = false;
        return kKXNoError;
    }
    // Whatever the key, the path is on the card, whose volume `isVolumeOnline` reports as offline.
    void makePath(const KXExploreKey&, KXQtPath& path) override
    {
        path = KXQtPath(QStringLiteral("/media/card/a.jpg"));
    }
    // The counter tells the two routes apart: it rises only when a version is looked up through
    // its original.
    bool isLocal(const QString&) override
    {
        ++originalsAsked;
        return true;
    }
    int keyForGuid(const QString&, KXExploreKey&) override { return kKXErrNotFound; }
    int getNDESettings(const QString&, int&) override { return kKXErrNotImplemented; }
    KXExploreObjectCache* getCache() override { return nullptr; }

    int originalsAsked = 0;
};

// A version finds its file through its original only when it has a key that names something; one without such a key
// is tested by the path it holds, as any other item: none passes the online test, one on the card does not.
TEST(SearchNode, AVersionIsOnlineThroughItsOriginalOnlyWithAValidKey)
{
    Node wantsOnline;
    wantsOnline.getLeftParams()->setSourceOnline(true);
    struct Case {
        const char* name;
        KXSharedPtrCpp<KXExploreBaseItem> item;
        bool matches;
        int originalsAsked;
    };
    // `std::nullopt` never sets an ID, while an empty string sets one whose key is empty; the two
    // must behave alike. The original's guid is set in all cases, so a difference in the outcome
    // cannot come from a missing original.
    const auto version = [](std::optional<std::string> key, QString path = {}) {
        auto item = KXAdopt(new KXExploreVersion);
        item->setOriginal(QStringLiteral("original-guid"));
        if (key)
            item->setID(KXExploreKey(*key, KXExploreKey::kOriginExploreService));
        if (!path.isEmpty())
            item->setPath(KXQtPath(path));
        return KXSharedPtrCpp<KXExploreBaseItem>(item);
    };
    auto onCard = KXAdopt<KXExploreBaseItem>(new KXExploreFile);
    onCard->setPath(KXQtPath(QStringLiteral("/media/card/b.jpg")));
    // The first version is asked about once and fails, since its path leads to the offline card.
    // Versions without a usable key ask nothing: with no path they match, and with a path on the
    // card they do not.
    const Case cases[] = {
        {"a version with a key", version("VERS1"), false, 1},
        {"a version whose key was assigned empty", version(std::string()), true, 0},
        {"a version without a key", version(std::nullopt), true, 0},
        {"a version without a key that holds a path on the card", version(std::nullopt, "/media/card/c.jpg"), false, 0},
        {"a version whose key was assigned empty, on the card", version(std::string(), "/media/card/c.jpg"), false, 0},
        {"a file on an offline volume", onCard, false, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh stub for each case keeps the counts from adding up.
        OfflineTools tools;
        EXPECT_EQ(wantsOnline.matchAdvanced(test.item.get(), false, false, &tools), test.matches);
        EXPECT_EQ(tools.originalsAsked, test.originalsAsked);
    }
}

TEST(SearchNode, ClearEmptiesTheNodeAndTheRightChainButOnlyLetsGoOfLeftNodes)
{
    // This item fails both criteria used in the tree, so if it matches after `clear()`, the
    // criteria are really gone.
    const auto gone = makeItem(QStringLiteral("b.jpg"), 10, false);
    // The test holds its own pointers to these nodes, so they outlive their release by the root
    // and can still be inspected. They carry non-default operations and children, and some are
    // disabled, so that a reset is visible.
    const auto lower = leaf(existing, Node::kSearchOperationNot);
    lower->addLeftNode(leaf(namedA).get());
    const auto right = leaf(existing, Node::kSearchOperationAnd);
    right->setEnabled(false);
    right->addLeftNode(leaf(namedA).get());
    right->setRightNode(lower.get());
    const auto left = leaf(existing, Node::kSearchOperationOr);
    left->setEnabled(false);
    left->addLeftNode(leaf(namedA).get());
    left->setRightNode(leaf(namedA).get());
    const auto root = leaf(existing, Node::kSearchOperationOr);
    root->setEnabled(false);
    root->setReference(QStringLiteral("root"));
    root->addLeftNode(left.get());
    root->setRightNode(right.get());

    root->clear();

    // The whole right chain is reset, and its links are cut as well: each node ends with no right
    // node.
    for (const auto& [name, node] : {std::pair {"the node", root.get()},
                                     {"its right node", right.get()},
                                     {"the right node's right node", lower.get()}}) {
        EXPECT_EQ(node->getOperation(), Node::kSearchOperationNone) << name;
        EXPECT_TRUE(node->enabled()) << name;
        EXPECT_TRUE(node->getLeftNodes().isEmpty()) << name;
        EXPECT_EQ(node->getRightNode(), nullptr) << name;
        EXPECT_TRUE(node->isEmpty()) << name;
        EXPECT_TRUE(matches(*node, gone)) << name;
    }
    // The reference is the one thing set on the root that `clear()` keeps.
    EXPECT_EQ(root->reference(), QStringLiteral("root"));
    EXPECT_EQ(left->getOperation(), Node::kSearchOperationOr) << "a left node is only let go";
    EXPECT_FALSE(left->enabled());
    EXPECT_EQ(left->getLeftNodes().size(), 1);
    EXPECT_NE(left->getRightNode(), nullptr);
    EXPECT_FALSE(left->getLeftParams()->isEmpty());
}

// Copying from no node, and assigning a node to itself, which would walk the left nodes while appending to them;
// setting one of a node's own left nodes as its only one, which would let it go before taking it; clearing a node
// whose right chain leads back to it, which would clear the chain round and round.
TEST(SearchNode, RefusesWhatItCannotTake)
{
    // Returns a new tree on each call, because the cases modify theirs; two samples compare equal
    // through their printed form.
    const auto sample = [] {
        auto node = leaf(existing, Node::kSearchOperationAnd);
        node->setReference(QStringLiteral("root"));
        node->addLeftNode(leaf(namedA).get());
        node->addLeftNode(leaf(existing).get());
        node->setRightNode(leaf(namedA).get());
        return node;
    };
    // The typed null makes construction and assignment go through a `const Node*`, which a bare
    // `nullptr` would not settle by itself.
    const Node* none = nullptr;
    const auto bare = [] {
        auto node = leaf(existing, Node::kSearchOperationAnd);
        node->setReference(QStringLiteral("bare"));
        node->addLeftNode(leaf(namedA).get());
        node->setLeftParams(static_cast<Params*>(nullptr));
        return node;
    }();
    // A function and not a shared node, since the case that uses it changes the tree and compares
    // it with an untouched one.
    const auto bareRight = [&] {
        auto node = sample();
        node->getRightNode()->setLeftParams(static_cast<Params*>(nullptr));
        return node;
    };
    // `clear()` keeps the reference, so the expected text comes from a sample cleared in the
    // ordinary way and not from a default node.
    const QString cleared = [&] {
        auto node = sample();
        node->clear();
        return node->toString(0);
    }();
    // `expected` is computed while the table is built, `result` only in the loop at the end, so
    // each operation under test runs on a tree of its own.
    struct Case {
        const char* name;
        std::function<QString()> result;
        QString expected;
    };
    const Case cases[] = {
        {"a copy of no node", [none] { return Node(none).toString(0); }, Node().toString(0)},
        {"no node assigned",
         [&] {
             auto node = sample();
             *node = none;
             return node->toString(0);
         },
         sample()->toString(0)},
        {"a node assigned to itself",
         [&] {
             auto node = sample();
             const Node& self = *node;
             *node = self;
             return node->toString(0);
         },
         sample()->toString(0)},
        {"a node assigned to itself through a pointer",
         [&] {
             auto node = sample();
             *node = node.get();
             return node->toString(0);
         },
         sample()->toString(0)},
        {"one of the node's own left nodes set as its only left node",
         [&] {
             auto node = sample();
             // The sample's left nodes are [starts with "a", exists]. Setting the last one must
             // leave just [exists], the same as setting a new node with that criterion.
             node->setLeftNode(node->getLeftNodes().last());
             return node->toString(0);
         },
         [&] {
             auto node = sample();
             node->setLeftNode(leaf(existing).get());
             return node->toString(0);
         }()},
        {"a node that is its own right node cleared",
         [&] {
             auto node = sample();
             // The node now refers to itself, a cycle that `clear()` must both survive and undo.
             node->setRightNode(node.get());
             node->clear();
             return node->toString(0);
         },
         cleared},
        {"a right chain back to the node cleared",
         [&] {
             auto node = sample();
             node->getRightNode()->setOperation(Node::kSearchOperationAnd);
             // Closes a loop of two nodes: the root leads to its right node, which leads back to
             // the root.
             node->getRightNode()->setRightNode(node.get());
             node->clear();
             return node->toString(0);
         },
         cleared},
        {"a copy of a node without parameters", [&] { return Node(*bare).toString(0); }, bare->toString(0)},
        {"a node without parameters assigned",
         [&] {
             // The target starts with parameters, so the assignment has to remove them and not
             // just skip the copy.
             Node node;
             node = *bare;
             return node.toString(0);
         },
         bare->toString(0)},
        {"a node without parameters deep-copied", [&] { return KXAdopt(bare->deepCopy())->toString(0); },
         bare->toString(0)},
        {"the online state set through a right node without parameters",
         [&] {
             auto node = bareRight();
             // The call has to get past the right node's null parameters; the printed tree is
             // expected to stay as it was.
             node->setSourceOnline(true);
             return node->toString(0);
         },
         bareRight()->toString(0)},
    };
    EXPECT_FALSE(bare->createJson().contains(QStringLiteral("left"))) << "a node without parameters writes none";
    for (const Case& test : cases)
        EXPECT_EQ(test.result(), test.expected) << test.name;
}

// Random trees against an evaluator written from the rules of the criteria and the operations, on the tree as built
// and as read back from its JSON form.
struct Leaf {
    int kind; // 0 name, 1 cloud state, 2 exists, 3 free text, 4 file type, 5 none
    // A `KXExploreSearchOperator` stored as an int; kinds 2 and 5 do not use it.
    int op;
    QString text;
    // The cloud state to compare with for kind 1, and for kind 2 whether the item should exist
    // (non-zero) or not (0).
    int number;
};

// A plain value that mirrors a node. `right` is a vector because a vector member may hold the
// still incomplete `Tree`, which `std::optional` may not.
struct Tree {
    Node::SearchOperation op;
    bool enabled;
    Leaf own;
    std::vector<Tree> left;
    std::vector<Tree> right; // zero or one
};

struct Sample {
    QString name;
    int cloudState;
    bool exists;
    QString text;
};

// Root and user are two groups of criteria that combine differently in `ownHolds`. File type, kind
// 4, is in both, and kind 5 is in neither.
bool isRoot(const Leaf& l)
{
    return l.kind == 1 || l.kind == 2 || l.kind == 4;
}
bool isUser(const Leaf& l)
{
    return l.kind == 0 || l.kind == 3 || l.kind == 4;
}

// `c` is the criterion and `t` the item's text. Both are lowercased, so "sea" is found in "Sea";
// an operator not listed here never holds.
bool textOp(int op, const QString& c, const QString& t)
{
    switch (op) {
    case kSearchOpIs: return t.toLower() == c.toLower();
    case kSearchOpContains: return t.toLower().contains(c.toLower());
    case kSearchOpStartsWith: return t.toLower().startsWith(c.toLower());
    case kSearchOpEndsWith: return t.toLower().endsWith(c.toLower());
    case kSearchOpDoesNotContain: return !t.toLower().contains(c.toLower());
    default: return false;
    }
}

bool leafHolds(const Leaf& l, const Sample& s)
{
    switch (l.kind) {
    case 0: return textOp(l.op, l.text, s.name);
    case 1: return l.op == kSearchOpIs ? s.cloudState == l.number : s.cloudState != l.number;
    case 2: return s.exists == (l.number != 0);
    // Free text is tested against name and text joined without a separator. "a.jpg" with the text
    // "Sea" becomes "a.jpgSea", which ends with "sea", but a "starts with" test sees the name
    // first.
    case 3: return textOp(l.op, l.text, s.name + s.text);
    case 4: {
        // The type is judged by suffix regardless of case, so "img_sea.JPG" counts as a JPEG.
        const bool jpeg = s.name.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive);
        return l.op == kSearchOpIs ? jpeg : !jpeg;
    }
    default: return true;
    }
}

bool ownHolds(const Tree& t, const Sample& s)
{
    const bool root = isRoot(t.own), user = isUser(t.own);
    // A node without criteria is neutral: false for OR, true for the others. The early return also
    // keeps NOT from negating that true.
    if (!root && !user)
        return t.op != Node::kSearchOperationOr;
    const bool holds = leafHolds(t.own, s);
    // The root group binds whatever the operation; only the user group joins the operation.
    bool r;
    if (root && !holds)
        r = false;
    else if (user)
        r = t.op == Node::kSearchOperationOr ? (root || holds) : holds;
    else
        r = true;
    // NOT negates the group result as well: a failed "exists" criterion gives false above and true
    // here.
    return t.op == Node::kSearchOperationNot ? !r : r;
}

// The order is right node, left nodes, own criteria. Without an operation both kinds of children
// are ignored. Under NOT the right node is not negated: if it fails, the whole tree fails.
bool treeHolds(const Tree& t, const Sample& s)
{
    const bool hasOp = t.op != Node::kSearchOperationNone;
    // The starting value is the neutral one for the operation, so an OR with no children and no
    // criteria ends as false.
    bool r = t.op != Node::kSearchOperationOr;
    if (hasOp && !t.right.empty())
        r = treeHolds(t.right.front(), s);
    // AND and NOT look at the left nodes only while the right node has held; OR looks at them in
    // any case.
    if ((r && hasOp) || t.op == Node::kSearchOperationOr) {
        for (const auto& l : t.left) {
            // A disabled left node is skipped with its whole subtree, while a disabled right node
            // is still evaluated and only loses its own criteria.
            if (!l.enabled)
                continue;
            const bool m = treeHolds(l, s);
            if (t.op == Node::kSearchOperationAnd)
                r = r && m;
            else if (t.op == Node::kSearchOperationOr)
                r = r || m;
            else if (t.op == Node::kSearchOperationNot && m)
                return false;
        }
        if (!t.left.empty() && t.op == Node::kSearchOperationNot)
            r = true;
    }
    // A disabled node answers with what its children gave. For the operations other than OR, a
    // false from the children is final, so the own criteria cannot rescue it.
    if (!t.enabled || !(r || t.op == Node::kSearchOperationOr))
        return r;
    const bool own = ownHolds(t, s);
    return t.op == Node::kSearchOperationAnd ? own && r : t.op == Node::kSearchOperationOr ? own || r : own;
}

Tree randomTree(std::mt19937& rng, int depth)
{
    // Taking the remainder of the raw `mt19937` output gives the same trees with any standard
    // library, which the standard distributions do not promise.
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    static const QString words[]
        = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("img"), QStringLiteral("sea")};
    static const int textOps[]
        = {kSearchOpIs, kSearchOpContains, kSearchOpStartsWith, kSearchOpEndsWith, kSearchOpDoesNotContain};
    // Braced initialisers are evaluated from left to right, so the order of these draws is fixed.
    // Five nodes in six are enabled on average, and one in six has no criteria.
    Tree t {Node::SearchOperation(pick(4)), pick(6) != 0, {pick(6), 0, {}, 0}, {}, {}};
    switch (t.own.kind) {
    case 0:
    case 3: t.own.op = textOps[pick(5)], t.own.text = words[pick(4)]; break;
    // The values 4 and 0 are the same two that the samples use, so equality and inequality both
    // occur.
    case 1: t.own.op = pick(2) ? kSearchOpIs : kSearchOpIsNot, t.own.number = pick(2) ? 4 : 0; break;
    case 2: t.own.number = pick(2); break;
    case 4: t.own.op = pick(2) ? kSearchOpIs : kSearchOpIsNot; break;
    default: break;
    }
    // Each level has at most two left nodes and one right node, so a tree of depth 3 has at most 1
    // + 3 + 9 + 27 = 40 nodes. Children are drawn for any operation, which also covers nodes that
    // must ignore theirs.
    if (depth > 0) {
        for (int i = pick(3); i > 0; --i)
            t.left.push_back(randomTree(rng, depth - 1));
        if (pick(2))
            t.right.push_back(randomTree(rng, depth - 1));
    }
    return t;
}

// Has to stay in step with `leafHolds`: each kind must set the very criterion that is evaluated
// there. Kind 5 leaves the parameters as created.
NodePtr build(const Tree& t)
{
    auto node = KXMakeShared<Node>();
    Params& p = *node->getLeftParams();
    const auto op = KXExploreSearchOperator(t.own.op);
    switch (t.own.kind) {
    case 0: p.addName(t.own.text, op); break;
    case 1: p.setCloudConnectState(t.own.number, op); break;
    case 2: p.setExists(t.own.number); break;
    case 3: p.setEverything(t.own.text, op); break;
    case 4: p.setFileType(Params::kFileTypeJpeg, op); break;
    default: break;
    }
    for (const auto& l : t.left)
        node->addLeftNode(build(l).get());
    if (!t.right.empty())
        node->setRightNode(build(t.right.front()).get());
    node->setOperation(t.op);
    node->setEnabled(t.enabled);
    return node;
}

TEST(SearchNode, RandomTreesAgreeWithBruteForceBeforeAndAfterJson)
{
    // The fixed seed repeats the same trees and samples on each run, so the round and item in a
    // failure message are enough to find the case again.
    std::mt19937 rng(20261228);
    std::vector<Sample> samples;
    std::vector<ItemPtr> items;
    const QString names[] = {QStringLiteral("a.jpg"), QStringLiteral("B.png"), QStringLiteral("img_sea.JPG"),
                             QStringLiteral("seab"), QStringLiteral("ab.nef")};
    // Name and text cycle with periods 5 and 3, so the 40 items cover all 15 pairs of name and
    // text presence; every third item, starting with the first, has no text. Cloud state and
    // existence are random.
    for (int i = 0; i < 40; ++i) {
        const Sample s {names[i % 5], (rng() & 1) ? 4 : 0, (rng() & 1) != 0,
                        (i % 3) ? QStringLiteral("Sea") : QString()};
        samples.push_back(s);
        // The item gets the same values as the sample at the same index, which is what lets the
        // loop below compare them by `i`.
        auto item = makeItem(s.name, 1000, s.exists);
        item->setCloudConnect(KXCloudConnectState(s.cloudState));
        item->setSearchText(s.text);
        items.push_back(item);
    }
    // A full run makes 300 × 40 = 12000 comparisons, so the hits have to lie above 1200 and below
    // 10800.
    int hits = 0, total = 0;
    for (int round = 0; round < 300; ++round) {
        const Tree tree = randomTree(rng, 3);
        const NodePtr built = build(tree);
        Node reread;
        ASSERT_EQ(reread.loadJson(built->createJson()), kKXNoError);
        for (size_t i = 0; i < items.size(); ++i) {
            const bool expected = treeHolds(tree, samples[i]);
            ASSERT_EQ(matches(*built, items[i]), expected)
                << "round " << round << " item " << i << " " << built->toString().toStdString();
            // The tree read back is held to the evaluator's answer too, so a criterion lost or
            // changed in the JSON shows up as a wrong match.
            ASSERT_EQ(matches(reread, items[i]), expected) << "read back, round " << round << " item " << i;
            hits += expected;
            ++total;
        }
    }
    // Both answers must occur often, or the comparison proves little.
    EXPECT_GT(hits, total / 10);
    EXPECT_LT(hits, total * 9 / 10);
}

} // namespace
