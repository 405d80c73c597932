/*
 * Holds a search as a tree and tests catalog items against it. A node has its own criteria in
 * mLeftParams, a list of left nodes and at most one right node, and mOperation says how these are
 * joined. A match goes down the right node first, then the left nodes, then the node's own
 * criteria, each step able to settle the answer for the later ones. The getters answer from the
 * node's own criteria, from the right chain or from the whole tree, depending on the question. The
 * tree is stored as nested JSON, which loadJson also reads in an older shape that it flattens.
 */
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Foundation/CFData.h"

#include <QJsonArray>
#include <QJsonDocument>

using Node = KXExploreSearchNode;

namespace {

KXSharedPtrCpp<KXExploreSearchParams> newParams()
{
    return KXMakeShared<KXExploreSearchParams>();
}

// Hands the status back so that it can wrap a return. A cancelled load is not logged as an error.
// Because loads are nested, a failure deep in the tree is logged again at each level it passes.
int logged(int status)
{
    if (status != kKXNoError && status != kKXErrCancelled)
        KX_LOGGED(status);
    return status;
}

} // namespace

Node::KXExploreSearchNode()
    : mLeftParams(newParams())
{
}

Node::KXExploreSearchNode(const KXExploreSearchParams& params)
    : mLeftParams(KXMakeShared<KXExploreSearchParams>(params))
{
}

// The base is started afresh rather than copied from the other node.
Node::KXExploreSearchNode(const KXExploreSearchNode& other)
    : CBaseCore()
    , mLeftParams(newParams())
{
    assign(other);
}

// A null pointer gives an empty node with default criteria.
Node::KXExploreSearchNode(const KXExploreSearchNode* other)
    : mLeftParams(newParams())
{
    if (other)
        assign(*other);
}

Node& Node::operator=(const KXExploreSearchNode& other)
{
    // Assigning a node to itself would append to the very list of left nodes that assign() walks.
    if (this != &other)
        assign(other);
    return *this;
}

Node& Node::operator=(const KXExploreSearchNode* other)
{
    // A null pointer leaves this node as it is.
    if (other && other != this)
        assign(*other);
    return *this;
}

Node::~KXExploreSearchNode() = default;

void Node::assign(const KXExploreSearchNode& other)
{
    mSearchType = other.mSearchType;
    mOperation = other.mOperation;
    mNavigationLocked = other.mNavigationLocked;
    mVersion = other.mVersion;
    mThreads = other.mThreads;
    mEnabled = other.mEnabled;
    mNodeType = other.mNodeType;
    mReference = other.mReference;
    // The context is shared with the other node here, while deepCopy() gives its copy a context of
    // its own.
    mContext = KXRetain(other.mContext.get());
    // The criteria are copied, so a later change to either node's criteria does not show in the
    // other. Missing criteria stay missing.
    mLeftParams = other.mLeftParams ? KXMakeShared<KXExploreSearchParams>(*other.mLeftParams) : nullptr;
    for (const auto& left : other.mLeftNodes)
        mLeftNodes.append(KXAdopt(left->deepCopy()));
    if (other.mRightNode)
        mRightNode = KXAdopt(other.mRightNode->deepCopy());
}

// Copies the criteria, the context and the subtrees recursively, so the copy shares none of these
// with this node. The caller gets the one reference the new node starts with and has to adopt it,
// as the recursive calls here do.
Node* Node::deepCopy() const
{
    auto* copy = new KXExploreSearchNode;
    copy->mSearchType = mSearchType;
    copy->mOperation = mOperation;
    copy->mEnabled = mEnabled;
    copy->mNavigationLocked = mNavigationLocked;
    copy->mVersion = mVersion;
    copy->mThreads = mThreads;
    copy->mIntent = mIntent;
    copy->mNodeType = mNodeType;
    copy->mReference = mReference;
    copy->mContext = mContext ? KXAdopt(mContext->deepCopy()) : nullptr;
    copy->mLeftParams = mLeftParams ? KXMakeShared<KXExploreSearchParams>(*mLeftParams) : nullptr;
    if (mRightNode)
        copy->mRightNode = KXAdopt(mRightNode->deepCopy());
    for (const auto& left : mLeftNodes)
        copy->mLeftNodes.append(KXAdopt(left->deepCopy()));
    return copy;
}

// Empties the criteria and lets the subtrees go. The reference, version, node type, intent and
// context are kept.
void Node::clear()
{
    mOperation = kSearchOperationNone;
    mEnabled = true;
    mLeftNodes.clear();
    // The criteria object is emptied in place, so a caller who shares it through the pointer form
    // of setLeftParams() sees it emptied too.
    if (mLeftParams)
        mLeftParams->clear();
    // Whoever else holds the right node sees it cleared. It is taken off this node first, so that a right chain
    // leading back here ends.
    if (const auto right = std::move(mRightNode))
        right->clear();
}

// The node is shared, not copied: later changes through the caller's pointer change this tree.
// Null is ignored.
void Node::addLeftNode(KXExploreSearchNode* node)
{
    if (node)
        mLeftNodes.append(KXRetain(node));
}

// Replaces the whole list with this one node; null just empties the list.
void Node::setLeftNode(KXExploreSearchNode* node)
{
    // The reference is taken first: the node given may be one of the left nodes let go here.
    auto kept = KXRetain(node);
    mLeftNodes.clear();
    if (kept)
        mLeftNodes.append(std::move(kept));
}

// The pointers are borrowed and stay good only as long as something, such as this node's list,
// still holds the nodes.
QList<Node*> Node::getLeftNodes() const
{
    QList<Node*> nodes;
    for (const auto& node : mLeftNodes)
        nodes.append(node.get());
    return nodes;
}

// The operation is not touched. While it is kSearchOperationNone, matching does not visit the
// right node, so callers have to set an operation as well. Null lets the current right node go.
void Node::setRightNode(KXExploreSearchNode* node)
{
    mRightNode = KXRetain(node);
}

void Node::setOperation(SearchOperation op)
{
    mOperation = op;
    // Without an operation there is nothing to join the right node with, so it is let go. Set the
    // operation before the right node when both change, or the node is lost on the way through
    // kSearchOperationNone.
    if (op == kSearchOperationNone)
        mRightNode = nullptr;
}

void Node::setLeftParams(const KXExploreSearchParams& params)
{
    // The criteria are copied into a new object, so anyone who still holds the old one is
    // unaffected.
    mLeftParams = KXMakeShared<KXExploreSearchParams>(params);
}

void Node::setLeftParams(KXExploreSearchParams* params)
{
    // The caller's object is shared, so later changes to it change this search. Null is allowed
    // and leaves the node without criteria, which is why the rest of the class tests mLeftParams
    // before using it.
    mLeftParams = KXRetain(params);
}

void Node::setContext(KXExploreSearchContext* context)
{
    if (context != mContext.get())
        mContext = KXRetain(context);
}

// Forwarders.

KXExploreKey Node::album() const
{
    // Without criteria the getters that forward give an empty or neutral value, such as an invalid
    // operator or -1, and the setters that forward do nothing and report nothing.
    return mLeftParams ? mLeftParams->album() : KXExploreKey();
}
void Node::setAlbum(const KXExploreKey& key)
{
    if (mLeftParams)
        mLeftParams->setAlbum(key);
}
QSet<KXExploreKey> Node::parents() const
{
    return mLeftParams ? mLeftParams->parents() : QSet<KXExploreKey>();
}
void Node::addParent(const KXExploreKey& key)
{
    if (mLeftParams)
        mLeftParams->addParent(key);
}
void Node::setParent(const KXExploreKey& key)
{
    if (mLeftParams)
        mLeftParams->setParent(key);
}
void Node::setParents(const std::vector<KXExploreKey>& keys)
{
    if (mLeftParams)
        mLeftParams->setParents(keys);
}
void Node::clearParents()
{
    if (!mLeftParams)
        return;
    mLeftParams->clearParents();
    // The album goes along with the parents, so a caller that wants to keep it has to set it again
    // afterwards.
    mLeftParams->setAlbum(KXExploreKey());
}
KXExploreKey Node::catalogToSearch() const
{
    return mLeftParams ? mLeftParams->catalogToSearch() : KXExploreKey();
}
void Node::setCatalogToSearch(const KXExploreKey& key)
{
    if (mLeftParams)
        mLeftParams->setCatalogToSearch(key);
}
void Node::setCatalog(bool catalog)
{
    if (mLeftParams)
        mLeftParams->setCatalog(catalog);
}
void Node::clearCatalog()
{
    if (mLeftParams)
        mLeftParams->clearCatalog();
}
bool Node::catalogRoot() const
{
    return mLeftParams && mLeftParams->catalogRoot();
}
bool Node::recursive() const
{
    return mLeftParams && mLeftParams->recursive();
}
void Node::setRecursive(bool recursive)
{
    if (mLeftParams)
        mLeftParams->setRecursive(recursive);
}
bool Node::searchRootWatchedContent() const
{
    return mLeftParams && mLeftParams->searchRootWatchedContent();
}
void Node::setExists(int exists)
{
    if (mLeftParams)
        mLeftParams->setExists(exists);
}
bool Node::sourceOnline() const
{
    return mLeftParams && mLeftParams->sourceOnline();
}
bool Node::sourceOnlineEmpty() const
{
    return !mLeftParams || mLeftParams->sourceOnlineEmpty();
}
void Node::setSourceOnline(bool online)
{
    if (!mRightNode)
        mRightNode = KXMakeShared<KXExploreSearchNode>();
    if (auto* params = mRightNode->getLeftParams())
        params->setSourceOnline(online);
}
QSet<int> Node::types() const
{
    // Gathers the types of this node and of the chain of right nodes. The left nodes are left out,
    // and neither the operation nor mEnabled is looked at. With types {1} here and {2} on the
    // right node, the result is {1, 2}.
    QSet<int> types = mLeftParams ? mLeftParams->types() : QSet<int>();
    if (mRightNode)
        types.unite(mRightNode->types());
    return types;
}
void Node::setTypes(const QSet<int>& types, KXExploreSearchOperator op)
{
    if (mLeftParams)
        mLeftParams->setTypes(types, op);
}
void Node::clearTypes()
{
    if (mLeftParams)
        mLeftParams->clearTypes();
}
int Node::cloudConnectState() const
{
    return mLeftParams ? mLeftParams->cloudConnectState() : -1;
}
void Node::setCloudConnectState(int state, KXExploreSearchOperator op)
{
    if (mLeftParams)
        mLeftParams->setCloudConnectState(state, op);
}
bool Node::isCloudConnectStateEmpty() const
{
    return !mLeftParams || mLeftParams->isCloudConnectEmpty();
}
bool Node::groupRawPlusJpg() const
{
    return mLeftParams && mLeftParams->groupRawPlusJpg();
}
void Node::setGroupRawPlusJpg(bool group)
{
    if (mLeftParams)
        mLeftParams->setGroupRawPlusJpg(group);
}
KXExploreSearchOperator Node::labelsOperator() const
{
    return mLeftParams ? mLeftParams->labelsOperator() : kSearchOpNone;
}
KXExploreSearchOperator Node::ratingOperator() const
{
    return mLeftParams ? mLeftParams->ratingOperator() : kSearchOpNone;
}
KXExploreSearchOperator Node::userFlagsOperator() const
{
    return mLeftParams ? mLeftParams->userFlagsOperator() : kSearchOpNone;
}
bool Node::ratingSatisifed(int rating) const
{
    return mLeftParams && mLeftParams->ratingSatisifed(rating);
}
QString Node::debugName() const
{
    return mLeftParams ? mLeftParams->debugName() : QString();
}
void Node::setDebugName(const QString& name)
{
    if (mLeftParams)
        mLeftParams->setDebugName(name);
}
bool Node::valid() const
{
    return mLeftParams && mLeftParams->valid();
}

// Tree-wide queries: this node, then the right subtree, then the left subtrees in order.

template <class Test>
bool Node::anyInTree(Test test) const
{
    // Stops at the first node that passes. The walk ignores the operation and mEnabled, so a test
    // that should pass over disabled nodes has to check enabled() itself.
    if (test(*this))
        return true;
    if (mRightNode && mRightNode->anyInTree(test))
        return true;
    for (const auto& left : mLeftNodes)
        if (left->anyInTree(test))
            return true;
    return false;
}

bool Node::catalog() const
{
    // This query and the three after it count disabled nodes as well: one node with the setting
    // anywhere in the tree is enough.
    return anyInTree([](const Node& n) { return n.mLeftParams && n.mLeftParams->catalog(); });
}
bool Node::ignoreOfflineStatus() const
{
    return anyInTree([](const Node& n) { return n.mLeftParams && n.mLeftParams->ignoreOfflineStatus(); });
}
bool Node::isCloudConnectStateSynced() const
{
    return anyInTree([](const Node& n) { return n.mLeftParams && n.mLeftParams->isCloudConnectStateSynced(); });
}
bool Node::requiresMetadata() const
{
    return anyInTree([](const Node& n) { return n.mLeftParams && n.mLeftParams->requiresMetadata(); });
}

bool Node::hadANDOperation() const
{
    // Looks down the right chain for as long as nodes have an operation. An Or node whose right
    // node is an And gives true here, and hadOROperation() gives true for it too. Left nodes are
    // not looked at.
    if (mOperation == kSearchOperationAnd)
        return true;
    return mOperation != kSearchOperationNone && mRightNode && mRightNode->hadANDOperation();
}

bool Node::hadOROperation() const
{
    if (mOperation == kSearchOperationOr)
        return true;
    return mOperation != kSearchOperationNone && mRightNode && mRightNode->hadOROperation();
}

bool Node::getAllSearchParams(QList<KXExploreSearchParams>& params) const
{
    // Appends copies of the criteria of this node and its right chain, in order, to what the list
    // already holds. A node without an operation ends the chain: with A (And), then B (None), then
    // C, the list gets A and B but not C. Left nodes are not included, and the result is always
    // true.
    if (mLeftParams)
        params.append(*mLeftParams);
    for (const Node* node = this; node->mOperation != kSearchOperationNone && node->mRightNode;) {
        node = node->mRightNode.get();
        if (node->mLeftParams)
            params.append(*node->mLeftParams);
    }
    return true;
}

Node* Node::findByReference(const QString& reference) const
{
    // An empty reference matches the first node that has none, which may be this one, so callers
    // should pass a reference that has been set. The result is borrowed and may be changed even
    // though the search itself is const.
    if (mReference == reference)
        return const_cast<Node*>(this);
    if (mRightNode)
        if (Node* found = mRightNode->findByReference(reference))
            return found;
    for (const auto& left : mLeftNodes)
        if (Node* found = left->findByReference(reference))
            return found;
    return nullptr;
}

namespace {

bool ownLabels(const Node& n, bool needEnabled)
{
    // Only the labels test heeds needEnabled; the three below require an enabled node whatever is
    // passed. All four check that the criteria exist, which lets labels(), rating() and the like
    // use mLeftParams of the node found without a test.
    return (!needEnabled || n.enabled()) && n.getLeftParams() && !n.getLeftParams()->labelsEmpty();
}
bool ownRating(const Node& n, bool)
{
    return n.enabled() && n.getLeftParams() && !n.getLeftParams()->ratingEmpty();
}
bool ownUserFlags(const Node& n, bool)
{
    return n.enabled() && n.getLeftParams() && !n.getLeftParams()->userFlagsEmpty();
}
bool ownEverything(const Node& n, bool)
{
    return n.enabled() && n.getLeftParams() && !n.getLeftParams()->everythingEmpty();
}

} // namespace

bool Node::labelsEmpty() const
{
    return !anyInTree([](const Node& n) { return ownLabels(n, true); });
}
bool Node::ratingEmpty() const
{
    return !anyInTree([](const Node& n) { return ownRating(n, true); });
}
bool Node::userFlagsEmpty() const
{
    return !anyInTree([](const Node& n) { return ownUserFlags(n, true); });
}
bool Node::everythingEmpty() const
{
    return !anyInTree([](const Node& n) { return ownEverything(n, true); });
}

template <class Own>
const Node* Node::firstSet(Own own, bool ownNeedsEnabled) const
{
    // Finds the node whose value speaks for the tree: this node if it has one, else one from the
    // right subtree, else from the left subtrees in order. ownNeedsEnabled false lets a disabled
    // node that the search arrives at be the answer.
    if (own(*this, ownNeedsEnabled))
        return this;
    // A subtree is entered only if an enabled node in it has the value, so the recursive call is
    // sure to find one and its result can be returned as it is.
    const auto setBelow = [&](const Node& n) { return n.anyInTree([&](const Node& m) { return own(m, true); }); };
    if (mRightNode && setBelow(*mRightNode))
        return mRightNode->firstSet(own, ownNeedsEnabled);
    for (const auto& left : mLeftNodes)
        if (setBelow(*left))
            return left->firstSet(own, ownNeedsEnabled);
    return nullptr;
}

QStringList Node::labels() const
{
    // The node asked gives its own labels even when it is disabled, while labelsEmpty() counts
    // enabled nodes only. The two can therefore differ for a disabled node, and a caller who cares
    // asks labelsEmpty() first.
    const Node* found = firstSet(ownLabels, false);
    return found ? found->mLeftParams->labels() : QStringList();
}
KXExploreSearchParams::_Value Node::rating() const
{
    const Node* found = firstSet(ownRating, true);
    return found ? found->mLeftParams->rating() : KXExploreSearchParams::_Value();
}
QList<int> Node::userFlags() const
{
    const Node* found = firstSet(ownUserFlags, true);
    return found ? found->mLeftParams->userFlags() : QList<int>();
}
bool Node::everything(QString& text, KXExploreSearchOperator& op) const
{
    const Node* found = firstSet(ownEverything, true);
    return found && found->mLeftParams->everything(text, op);
}

bool Node::isRootCriteriaEmpty() const
{
    // Without an operation the subtrees take no part in a match, so only the node's own criteria
    // count. A disabled node, or one without criteria, counts as empty itself but still reports
    // what its subtrees hold.
    if (mOperation != kSearchOperationNone) {
        if (mRightNode && !mRightNode->isRootCriteriaEmpty())
            return false;
        for (const auto& left : mLeftNodes)
            if (!left->isRootCriteriaEmpty())
                return false;
    }
    return mLeftParams && mEnabled ? mLeftParams->rootCriteriaEmpty() : true;
}

bool Node::isUserCriteriaEmpty() const
{
    // Unlike isRootCriteriaEmpty(), this looks at the left nodes even when there is no operation;
    // only the right node depends on one.
    if (mOperation != kSearchOperationNone && mRightNode && !mRightNode->isUserCriteriaEmpty())
        return false;
    for (const auto& left : mLeftNodes)
        if (!left->isUserCriteriaEmpty())
            return false;
    return mLeftParams && mEnabled ? mLeftParams->isUserCriteriaEmpty() : true;
}

bool Node::isFileCriteriaEmpty() const
{
    // Follows the right chain only. File criteria that sit in left nodes do not show here, nor in
    // isEmpty(), which relies on the same two places.
    if (mOperation != kSearchOperationNone && mRightNode && !mRightNode->isFileCriteriaEmpty())
        return false;
    return mLeftParams && mEnabled ? mLeftParams->isFileCriteriaEmpty() : true;
}

bool Node::isEmpty() const
{
    return isRootCriteriaEmpty() && isUserCriteriaEmpty()
        && (mOperation == kSearchOperationNone || !mRightNode || mRightNode->isFileCriteriaEmpty())
        && (!mLeftParams || !mEnabled || mLeftParams->isFileCriteriaEmpty());
}

// Matching.

bool Node::matchAdvanced(const KXExploreBaseItem* item, bool lockItem, bool useObjectCache,
                         IKXExploreToolsForFilter* tools) const
{
    // Without an operation only the node's own criteria decide. And needs the right node, the
    // enabled left nodes and the own criteria to match; Or needs one of them; Not needs the right
    // node to match and neither a left node nor the own criteria to do so. The negation of the own
    // criteria happens in matchAdvancedImpl().
    const SearchOperation op = mOperation;
    // The start value is the one that doesn't sway the result: false for Or, true for the rest. It
    // stands when there is no right node.
    bool r = op != kSearchOperationOr;
    if (op != kSearchOperationNone && mRightNode)
        r = mRightNode->matchAdvanced(item, lockItem, useObjectCache, tools);
    // Under And and Not a right node that failed has settled the answer, so the left nodes are
    // skipped. Under Or they are asked in every case.
    if ((r && op != kSearchOperationNone) || op == kSearchOperationOr) {
        for (const auto& left : mLeftNodes) {
            // A disabled left node is skipped with its whole subtree. A disabled right node is
            // still visited, and only its own criteria drop out.
            if (!left->mEnabled)
                continue;
            const bool m = left->matchAdvanced(item, lockItem, useObjectCache, tools);
            if (op == kSearchOperationAnd) {
                r = r && m;
            } else if (op == kSearchOperationOr) {
                r = r || m;
            } else if (op == kSearchOperationNot) {
                if (m)
                    return false;
                r = m;
            }
        }
        // Getting here under Not means that no left node matched. The last one left r at false,
        // which would read as a failure below, so it is set back to true.
        if (!mLeftNodes.isEmpty() && op == kSearchOperationNot)
            r = true;
    }
    // Own criteria are skipped once And or Not has failed. When they are skipped, or the node is
    // disabled or has none, the answer is what the subtrees gave: true for an And node with
    // nothing below it, false for such an Or node.
    if (mEnabled && mLeftParams && (r || op == kSearchOperationOr)) {
        const bool own = matchAdvancedImpl(item, lockItem, useObjectCache, tools);
        if (op == kSearchOperationAnd)
            return own && r;
        if (op == kSearchOperationOr)
            return own || r;
        return own;
    }
    return r;
}

bool Node::matchAdvancedImpl(const KXExploreBaseItem* item, bool lockItem, bool useObjectCache,
                             IKXExploreToolsForFilter* tools) const
{
    // Judges the item by this node's own criteria only. The caller has to make sure that
    // mLeftParams is set, since it is dereferenced right away.
    const SearchOperation op = mOperation;
    const KXExploreSearchParams& params = *mLeftParams;
    int groups = 0;
    bool r = op != kSearchOperationOr;
    // groups counts the kinds of criteria that were set. With none set the start value is returned
    // without negation, so an empty Not node lets an item through instead of refusing it. With
    // criteria set, a Not node whose criteria fail gives !false, which is true.
    const auto finish = [&] { return groups == 0 ? r : (op == kSearchOperationNot && mEnabled ? !r : r); };

    if (mEnabled && !params.rootCriteriaEmpty()) {
        groups = 1;
        r = params.rootCriteriaSatisifed(item, lockItem, useObjectCache, tools);
        // Failed root criteria end the test even under Or; user criteria cannot make up for them.
        if (!r)
            return finish();
    }
    // Cloud items, and calls without tools, pass over the online test and do not count it as a
    // group.
    if (tools && !params.sourceOnlineEmpty() && !item->isCloudConnectObject()) {
        ++groups;
        KXQtPath path;
        if (item->type() == kExploreItemTypeVersion && item->id().isValid()) {
            const QString original = static_cast<const KXExploreVersion*>(item)->original();
            // For a version whose original is not local the path stays empty, and the volume test
            // below is then left out rather than failed.
            if (tools->isLocal(original))
                tools->makePath(item->id(), path);
        } else {
            // The item is handed to the locker only if the caller asked for locking. The path is
            // copied out within this block, so the volume is queried after the locker has gone.
            KXExploreItemLocker locker(lockItem ? item : nullptr);
            path = item->path();
        }
        // Both values are compared, so the setting works either way: with sourceOnline() true an
        // item on an offline volume fails (false != true), and with it false an item on an online
        // volume fails.
        if (!path.isEmpty() && tools->isVolumeOnline(path.fullVolumeCached()) != params.sourceOnline()) {
            r = false;
            return finish();
        }
    }
    if (mEnabled && !params.isUserCriteriaEmpty()) {
        ++groups;
        // Under Or, r is still false here if no root criteria were set, so the user criteria
        // decide; root criteria that passed have already made it true. In the last branch r can be
        // overwritten because an earlier failure would have returned.
        const bool u = userCriteriaSatified(false, item, lockItem, params, tools);
        if (op == kSearchOperationAnd)
            r = r && u;
        else if (op == kSearchOperationOr)
            r = r || u;
        else
            r = u;
    }
    return finish();
}

bool Node::userCriteriaSatified(bool, const KXExploreBaseItem* item, bool lockItem, const KXExploreSearchParams& params,
                                IKXExploreToolsForFilter* tools) const
{
    // File criteria, metadata criteria and the nde criteria must all hold here whatever the node's
    // operation is; the caller applies the operation to the result.
    if (!params.isFileCriteriaEmpty() && !params.fileCriteriaSatisifed(item))
        return false;
    if (params.requiresMetadata()) {
        // Declared outside the branch so that the reference taken under locking keeps the metadata
        // alive until the criteria have been tested.
        KXSharedPtrCpp<KXExploreMetadataProperties> copy;
        const KXExploreMetadataProperties* metadata = nullptr;
        if (lockItem) {
            copy = KXAdopt(item->metadataPeek());
            metadata = copy.get();
        } else if (item->type() == kExploreItemTypePhoto || item->type() == kExploreItemTypeVersion) {
            // Without locking the item's own metadata is borrowed, so the caller has to keep the
            // item from changing during the test. Versions are read through the photo class too;
            // other types have no metadata on this path.
            metadata = static_cast<const KXExplorePhoto*>(item)->metadata();
        }
        if (metadata) {
            // An item without metadata cannot meet metadata criteria and fails. The exception is
            // kExploreItemTypeSmartAlbum2, which goes on to the last test.
            if (!params.metadataCriteriaSatisifed(item, metadata, lockItem))
                return false;
        } else if (item->type() != kExploreItemTypeSmartAlbum2) {
            return false;
        }
    }
    return params.ndeSatisfied(item, lockItem, tools);
}

bool Node::ndeSatisfied(const KXExploreBaseItem* item, bool lockItem, IKXExploreToolsForFilter* tools) const
{
    const SearchOperation op = mOperation;
    bool r = true;
    if (op != kSearchOperationNone && mRightNode)
        r = mRightNode->ndeSatisfied(item, lockItem, tools);
    if ((op != kSearchOperationNone && r) || op == kSearchOperationOr) {
        for (const auto& left : mLeftNodes) {
            const bool m = left->ndeSatisfied(item, lockItem, tools);
            r = op == kSearchOperationOr ? r || m : op == kSearchOperationAnd ? r && m : m;
        }
    }
    if (mEnabled && mLeftParams && (r || op == kSearchOperationOr)) {
        const bool p = mLeftParams->ndeSatisfied(item, lockItem, tools);
        return op == kSearchOperationAnd ? p && r : op == kSearchOperationOr ? p || r : p;
    }
    return r;
}

// The stored form.

QJsonObject Node::createJson() const
{
    // Optional parts are written only when they are set, and loadJson() fills in defaults for what
    // is absent. The left and right nodes are nested by the same routine.
    QJsonObject json;
    if (mLeftParams)
        json.insert(QStringLiteral("left"), mLeftParams->createJson());
    if (mContext)
        json.insert(QStringLiteral("context"), mContext->createJson());
    json.insert(QStringLiteral("op"), mOperation);
    json.insert(QStringLiteral("enabled"), mEnabled);
    json.insert(QStringLiteral("version"), mVersion);
    json.insert(QStringLiteral("navigation_locked"), mNavigationLocked);
    json.insert(QStringLiteral("intent"), mIntent);
    json.insert(QStringLiteral("node_type"), mNodeType);
    if (!mStyleGuid.isEmpty())
        json.insert(QStringLiteral("style_guid"), mStyleGuid);
    if (!mReference.isEmpty())
        json.insert(QStringLiteral("ref"), mReference);
    if (!mLeftNodes.isEmpty()) {
        QJsonArray left;
        for (const auto& node : mLeftNodes)
            left.append(node->createJson());
        json.insert(QStringLiteral("leftNodes"), left);
    }
    if (mRightNode)
        json.insert(QStringLiteral("right"), mRightNode->createJson());
    return json;
}

int Node::loadJson(const QJsonObject& json)
{
    // The operation and the criteria are required; this check comes first, so a refused object
    // leaves the node unchanged. Later failures return with the node partly filled.
    if (!json.contains(QStringLiteral("op")) || !json.contains(QStringLiteral("left")))
        return KX_LOGGED(kKXErrSearchNodeJson);
    // A tree stored without a version counts as version 1 and so goes through the conversion of
    // older trees below. Load into a new node: the left nodes read are appended to those already
    // there.
    mVersion = json.value(QStringLiteral("version")).toInt(1);
    mNodeType = json.value(QStringLiteral("node_type")).toInt(0);
    mOperation = SearchOperation(json.value(QStringLiteral("op")).toInt(0));
    mEnabled = json.value(QStringLiteral("enabled")).toBool(true);
    mNavigationLocked = json.value(QStringLiteral("navigation_locked")).toBool(false);
    mIntent = Intent(json.value(QStringLiteral("intent")).toInt(0));
    mReference = json.value(QStringLiteral("ref")).toString();
    mStyleGuid = json.value(QStringLiteral("style_guid")).toString();
    if (json.contains(QStringLiteral("context"))) {
        mContext = KXMakeShared<KXExploreSearchContext>();
        mContext->loadJson(json.value(QStringLiteral("context")).toObject());
    }
    // A new object is filled rather than the current one, which may be shared with a caller.
    mLeftParams = newParams();
    if (const int status = mLeftParams->loadJson(json.value(QStringLiteral("left")).toObject()))
        return logged(status);

    if (json.contains(QStringLiteral("leftNode"))) {
        auto node = KXMakeShared<KXExploreSearchNode>();
        if (const int status = node->loadJson(json.value(QStringLiteral("leftNode")).toObject()))
            return logged(status);
        mLeftNodes.append(node);
        // The inner node has already been loaded by this same routine, so its own nesting is
        // flattened first. For version 1 nodes nested as this > X > A > B, A gets B, X gets A and
        // B, and this node ends up with X, A and B.
        if (mVersion < 3 && !node->mLeftNodes.isEmpty()) {
            // Older trees nested their terms in chains of first left nodes; they become this node's left nodes.
            mNodeType = 4;
            // The operation that joined the nested terms moves up to this node, which now joins
            // them. Without one, this node keeps its own.
            if (node->mOperation != kSearchOperationNone)
                mOperation = node->mOperation;
            node->mOperation = kSearchOperationNone;
            node->mRightNode = nullptr;
            // The list is taken off the inner node before it is walked, so that the inner node
            // becomes a plain term and the terms are not held in two places.
            const auto chains = std::exchange(node->mLeftNodes, {});
            for (const auto& start : chains) {
                for (KXSharedPtrCpp<KXExploreSearchNode> link = start; link;) {
                    // Each link is reduced to its own criteria, because its place in the tree is
                    // now directly below this node.
                    link->mOperation = kSearchOperationNone;
                    link->mRightNode = nullptr;
                    mLeftNodes.append(link);
                    // The next link is held before the list is cleared, since the list may have
                    // the only reference to it. Only the first left node of a link is followed.
                    auto next = link->mLeftNodes.isEmpty() ? nullptr : link->mLeftNodes.first();
                    link->mLeftNodes.clear();
                    link = std::move(next);
                }
            }
        }
    }
    if (json.contains(QStringLiteral("leftNodes"))) {
        for (const QJsonValue value : json.value(QStringLiteral("leftNodes")).toArray()) {
            auto node = KXMakeShared<KXExploreSearchNode>();
            if (const int status = node->loadJson(value.toObject()))
                return logged(status);
            mLeftNodes.append(node);
        }
    }
    if (json.contains(QStringLiteral("right"))) {
        mRightNode = KXMakeShared<KXExploreSearchNode>();
        return logged(mRightNode->loadJson(json.value(QStringLiteral("right")).toObject()));
    }
    return kKXNoError;
}

int Node::createData(CFDataRef* data) const
{
    // The caller owns the data and has to release it. CFDataCreate copies the bytes, so the text
    // may go when this returns.
    const QByteArray text = QJsonDocument(createJson()).toJson(QJsonDocument::Indented);
    *data = CFDataCreate(nullptr, text.constData(), text.size());
    return kKXNoError;
}

int Node::loadJson(CFDataRef data)
{
    // The bytes are wrapped without a copy, which works because parsing is over before this
    // returns; the data must not be null. Text that isn't valid JSON gives an empty object, which
    // loadJson() refuses with kKXErrSearchNodeJson for want of its required keys.
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), CFDataGetLength(data)));
    return loadJson(document.object());
}

int Node::createPreset(KXNDPresetWrapper** preset) const
{
    KXSharedPtrC<CFDataRef> data;
    // On a failure the caller's preset pointer is left untouched. On success the caller receives
    // the wrapper's reference and has to let it go.
    if (const int status = createData(data.out()))
        return logged(status);
    auto wrapper = KXMakeShared<KXNDPresetWrapper>();
    wrapper->setUsage(kKXNDUsageSearch);
    wrapper->setData(data.get(), false);
    *preset = wrapper.detach();
    return kKXNoError;
}

QString Node::toString(int) const
{
    // Gives the same indented text that createData() stores.
    return QString::fromUtf8(QJsonDocument(createJson()).toJson(QJsonDocument::Indented));
}
