/*
 * Keeps a tree of nodes and moves it to and from JSON. Loading creates each child from a table of
 * factories, by its class or else by the parent's child type, fills it in and only then inserts
 * it, because its weight can decide its place. Saving walks down the tree, with an optional
 * delegate choosing and amending what is written. The child list holds the references, while the
 * link to the parent is a plain pointer that is cleared when a child leaves the list.
 */
#include "Common/Config/KXNode.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFData.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

constexpr QLatin1String kKeyClassID("class_id");
constexpr QLatin1String kKeyWeight("weight");
constexpr QLatin1String kKeySortByWeight("sort_by_weight");
constexpr QLatin1String kKeyEnabled("enabled");
constexpr QLatin1String kKeyChildren("children");

/// A flag is written as a boolean, and may be given as a number.
void readFlag(const QJsonObject& info, QLatin1String key, bool& flag)
{
    if (info.contains(key))
        flag = info[key].toBool() || info[key].toDouble() != 0;
}

} // namespace

KXNode::~KXNode()
{
    // A child that someone else still holds outlives this node, and would otherwise keep a pointer
    // to it.
    removeAllChildren();
}

void KXNode::setEnabled(bool enabled)
{
    if (enabled != mEnabled && mParent)
        mParent->childChanged(this);
    mEnabled = enabled;
}

KXNode* KXNode::nodeAtIndex(int index) const
{
    if (hasIndex(index))
        return mChildren[size_t(index)];
    KX_LOGGED(kKXErrBadData);
    return nullptr;
}

int KXNode::indexOfNode(const KXNode* node) const
{
    const auto isNode = [&](const KXNode* child) { return child == node; };
    return int(std::find_if(mChildren.begin(), mChildren.end(), isNode) - mChildren.begin());
}

KXNode* KXNode::nodeWithClassID(const QString& classID) const
{
    for (KXNode* child : mChildren) {
        if (child->mClassID == classID)
            return child;
    }
    return nullptr;
}

KXNode::Children::const_iterator KXNode::placeFor(const KXNode& node, int index) const
{
    if (!mSortByWeight && !mSortByDisplayName)
        return hasIndex(index) ? mChildren.begin() + index : mChildren.end();

    // The binary search relies on the children being in this order already. With weights 1, 2, 2,
    // a new 2 goes to index 1.
    return std::lower_bound(mChildren.begin(), mChildren.end(), node, [&](const KXNode* child, const KXNode& added) {
        if (mSortByWeight)
            return child->mWeight < added.mWeight;
        return child->mDisplayName.compare(added.mDisplayName, Qt::CaseInsensitive) < 0;
    });
}

int KXNode::insertNodeAtIndex(KXNode* node, int index)
{
    KX_REQUIRE(node, kKXErrBadParam);
    node->setParent(this);
    mChildren.insert(placeFor(*node, index), KXRetain(node));
    node->didAddToParent();
    return kKXNoError;
}

int KXNode::removeNodeAtIndex(int index)
{
    KX_REQUIRE(hasIndex(index), kKXErrBadData);
    KXNode* child = mChildren[size_t(index)];
    // The hook still finds the child in the list and linked to its parent. It must not change the
    // list, as the index is used again below.
    child->willRemoveFromParent();
    // Comes before the erase, which drops the parent's reference and may destroy the child.
    child->setParent(nullptr);
    mChildren.erase(mChildren.begin() + index);
    return kKXNoError;
}

int KXNode::removeNode(KXNode* node)
{
    KX_REQUIRE(node, kKXErrBadParam);
    const int index = indexOfNode(node);
    // A node that isn't a child gets the child count as its index, and removing it is no error.
    return hasIndex(index) ? removeNodeAtIndex(index) : kKXNoError;
}

int KXNode::removeAllChildren()
{
    for (KXNode* child : mChildren)
        child->setParent(nullptr);
    mChildren.clear();
    return kKXNoError;
}

int KXNode::moveChild(int from, int to)
{
    KX_REQUIRE(hasIndex(from), kKXErrBadParam);
    const auto child = mChildren.begin() + from;
    const auto target = hasIndex(to) ? mChildren.begin() + to : mChildren.end();
    // With A, B, C, D, moving 0 to 2 gives B, A, C, D, and moving 3 to 1 gives A, D, B, C. Equal
    // indices change nothing.
    if (target > child)
        std::rotate(child, child + 1, target);
    else
        std::rotate(target, child, child + 1);
    return kKXNoError;
}

int KXNode::reverseChildren()
{
    std::reverse(mChildren.begin(), mChildren.end());
    return kKXNoError;
}

int KXNode::createInfo(IKXNodeCreateDelegate* delegate, QJsonObject& info)
{
    info[kKeyClassID] = mClassID;
    info[kKeyWeight] = mWeight;
    info[kKeySortByWeight] = mSortByWeight;
    info[kKeyEnabled] = mEnabled;
    if (!mChildrenInInfo)
        return kKXNoError;

    QJsonArray children;
    for (KXNode* child : mChildren) {
        if (delegate && !delegate->shouldCreateInfo(child))
            continue;
        QJsonObject childInfo;
        KX_TRY(child->createInfo(delegate, childInfo));
        // Has to run before the append, which stores a copy.
        if (delegate)
            delegate->didCreateInfo(child, childInfo);
        children.append(childInfo);
    }
    info[kKeyChildren] = children;
    return kKXNoError;
}

int KXNode::loadInfo(IKXNodeLoadDelegate* delegate, const QJsonObject& info)
{
    // Tested first, so that a document without a class leaves the node and its children as they
    // were.
    KX_REQUIRE(info.contains(kKeyClassID), kKXErrBadData);
    removeAllChildren();
    mClassID = info[kKeyClassID].toString();
    if (info.contains(kKeyWeight))
        mWeight = info[kKeyWeight].toInt();
    // The sort flag has to be known before the children are inserted below.
    readFlag(info, kKeySortByWeight, mSortByWeight);
    readFlag(info, kKeyEnabled, mEnabled);
    if (!mChildrenInInfo)
        return kKXNoError;

    for (const QJsonValue childInfo : info[kKeyChildren].toArray()) {
        KXSharedPtrCpp<KXNode> child;
        // The smart pointer receives the new node even when loading it fails, and then releases
        // it.
        KX_TRY(createNodeWithInfo(mChildTypeID, delegate, childInfo.toObject(), child.outRef()));
        if (!delegate || delegate->shouldAddNode(this, child))
            KX_TRY(insertNodeAtIndex(child, -1));
    }
    return kKXNoError;
}

std::map<QString, KXNode::Factory>& KXNode::sNodeCreateMap()
{
    static std::map<QString, Factory> factories;
    return factories;
}

void KXNode::registerNode(const QString& name, Factory factory)
{
    // A second registration under the same name replaces the first.
    sNodeCreateMap()[name] = std::move(factory);
}

KXNode* KXNode::createInstance(const QString& name)
{
    const auto found = sNodeCreateMap().find(name);
    // An empty factory counts as unregistered, since calling it would throw.
    return found != sNodeCreateMap().end() && found->second ? found->second() : nullptr;
}

KXNode* KXNode::createNodeOfType(const QString& typeID, const QString& classID)
{
    KXNode* node = createInstance(classID);
    return node ? node : createInstance(typeID);
}

int KXNode::createNodeWithInfo(const QString& defaultType, IKXNodeLoadDelegate* delegate, const QJsonObject& info,
                               KXNode*& node)
{
    node = createNodeOfType(defaultType, info[kKeyClassID].toString());
    KX_REQUIRE(node, kKXErrMemory);
    return KX_LOGGED(node->loadInfo(delegate, info));
}

int KXNode::createNodeWithData(const QString& defaultType, CFDataRef data, KXNode*& node)
{
    // Cleared first, so that the caller gets null when the JSON can't be parsed. Null data ends
    // the same way, as empty text.
    node = nullptr;
    QJsonObject info;
    KX_TRY(parseInfo(data ? data->toQByteArray() : QByteArray(), info));
    return KX_LOGGED(createNodeWithInfo(defaultType, nullptr, info, node));
}

int KXNode::parseInfo(const QByteArray& json, QJsonObject& info)
{
    QJsonParseError error;
    // A top-level array gives an empty object and no error here; KXNode::loadInfo then refuses it
    // for want of a class.
    info = QJsonDocument::fromJson(json, &error).object();
    KX_REQUIRE(error.error == QJsonParseError::NoError, kKXErrBadParam);
    return kKXNoError;
}
