/*
 * Implements the shared behaviour of edit-stack nodes: keeping an ordered list of referenced
 * children, archiving a subtree to nested dictionaries and rebuilding it, and creating nodes from
 * class IDs. Loading reads a node's own fields first, then creates each child through the
 * registry, loads it completely and only then inserts it, so weight sorting sees final values.
 * Most tree-wide operations recurse through virtual calls on the children, and those returning a
 * status stop at the first failure. Lookups that need the controller go the other way, up the
 * parent chain.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"

#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackFallbackNodes.h"
#include "Common/KXCoreImage/Engine/KXCoreResourceInfo.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXUtils.h"

#include <QTextStream>

#include <algorithm>
#include <map>

namespace {

// A function-local static is built on first use, so registering from another file's static
// initialiser works whatever the initialisation order.
std::map<QString, KXCoreStackNode::Factory>& registry()
{
    static std::map<QString, KXCoreStackNode::Factory> sRegistry;
    return sRegistry;
}

QString classIDOf(CFDictionaryRef info)
{
    return KXQtStringUtils::createQStringFromCFStringRef(
        KXUtilsCFDictionaryGetValueCFStringRef(info, kKXCoreStackKeyClassID));
}

} // namespace

// The children key is kept as a bare pointer without a retain, so it must outlive the node, as the
// CFSTR constants do. A null key makes createInfo and loadInfo skip children altogether.
KXCoreStackNode::KXCoreStackNode(KXCoreStackNodeType type, CFStringRef childrenKey, KXCoreStackNodeType childType)
    : mType(type)
    , mChildrenKey(childrenKey)
    , mChildType(childType)
{
}

KXCoreStackNode::~KXCoreStackNode()
{
    for (KXCoreStackNode* child : mChildren)
        child->Release();
    mChildren.clear();
    mParent = nullptr;
}

// Takes a reference of its own, so the caller keeps and must still release the one it holds. The
// parent is set before the node enters the list, and didAddToParent runs last, when the node can
// already see its parent and siblings.
int KXCoreStackNode::insertNodeAtIndex(KXCoreStackNode* node, int index)
{
    KX_REQUIRE(node, kKXErrBadParam);
    node->AddRef();
    node->setParent(this);
    if (mSortByWeight) {
        // The binary search relies on children already ascending by weight; setWeight on a child
        // does not move it. A new node goes before its equals: with weights 10, 20, 20, 30, a node
        // of weight 20 lands at index 1.
        const auto at
            = std::lower_bound(mChildren.begin(), mChildren.end(), node->weight(),
                               [](const KXCoreStackNode* child, int weight) { return child->weight() < weight; });
        mChildren.insert(at, node);
    } else if (index >= 0 && index < childCount()) {
        mChildren.insert(mChildren.begin() + index, node);
    } else {
        mChildren.push_back(node);
    }
    node->didAddToParent();
    return kKXNoError;
}

int KXCoreStackNode::replaceNodeAtIndex(KXCoreStackNode* node, int index)
{
    // Checked first, so that a failing replacement leaves the child in place.
    KX_REQUIRE(node, kKXErrBadParam);
    // Removing first frees the slot, so the insertion puts the new node at the same index. If the
    // old node was the last of three, index 2 equals the remaining count of 2 and the node is
    // appended, which is the same place. A sorted container places it by weight instead.
    KX_TRY(removeNodeAtIndex(index));
    KX_TRY(insertNodeAtIndex(node, index));
    return kKXNoError;
}

int KXCoreStackNode::replaceNodeWithNode(KXCoreStackNode* oldNode, KXCoreStackNode* newNode)
{
    // When oldNode is no child, indexOfNode gives -1 and the removal fails with kKXErrBadData
    // before anything changes.
    KX_TRY(replaceNodeAtIndex(newNode, indexOfNode(oldNode)));
    return kKXNoError;
}

int KXCoreStackNode::removeNodeAtIndex(int index)
{
    KX_REQUIRE(index >= 0 && index < childCount(), kKXErrBadData);
    KXCoreStackNode* child = mChildren[size_t(index)];
    // The hook runs while the node still has its parent and its place in the list. The release
    // comes last because it may destroy the node.
    child->willRemoveFromParent();
    child->setParent(nullptr);
    mChildren.erase(mChildren.begin() + index);
    child->Release();
    return kKXNoError;
}

KXCoreStackNode* KXCoreStackNode::nodeAtIndex(int index) const
{
    if (index < 0 || index >= childCount()) {
        KX_LOGGED(kKXErrBadData);
        return nullptr;
    }
    return mChildren[size_t(index)];
}

int KXCoreStackNode::reset()
{
    for (KXCoreStackNode* child : mChildren)
        KX_TRY(child->reset());
    return kKXNoError;
}

int KXCoreStackNode::removeNode(KXCoreStackNode* node)
{
    KX_REQUIRE(node, kKXErrBadParam);
    const int index = indexOfNode(node);
    if (index < 0)
        return kKXNoError;
    // This only leaves a trace in the log; the removal goes on as for other nodes.
    if (node->classID() == QLatin1String("bundle_details")) {
        KXLogUTF8("PANIC: KXCoreStackNode::removeNode(\"bundle_details\")");
        KXProcessDumpStack("bundle_details", 16);
    }
    node->willRemoveFromParent();
    node->setParent(nullptr);
    mChildren.erase(mChildren.begin() + index);
    node->Release();
    return kKXNoError;
}

// Builds a new dictionary, replacing whatever info held. The empty and temporary flags are not
// written; they only decide whether a parent archives the child. An override can call this first
// and then add its own keys.
int KXCoreStackNode::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    info = CFDictionary::make();
    KX_REQUIRE(info, kKXErrMemory);
    KXQtStringUtils::setValueCFString(info, kKXCoreStackKeyClassID, mClassID);
    KXUtilsCFDictionarySetValueInt(info, kKXCoreStackKeyWeight, mWeight);
    KXUtilsCFDictionarySetValueBool(info, kKXCoreStackKeySortByWeight, mSortByWeight);
    KXUtilsCFDictionarySetValueBool(info, kKXCoreStackKeyEnabled, mEnabled);
    KXUtilsCFDictionarySetValueBool(info, kKXCoreStackKeyDestructive, mDestructive);
    KXUtilsCFDictionarySetValueBool(info, kKXCoreStackKeyPermanent, mPermanent);
    // The cached item writes its values into this same dictionary, and loadInfo hands the whole
    // dictionary to KXCoreStackCachedItem::create to read them back.
    if (mCachedItem)
        if (const int status = mCachedItem->createInfo(info); status != kKXNoError)
            return KX_LOGGED(status);
    if (!mUniqueID.isEmpty())
        KXQtStringUtils::setValueCFString(info, kKXCoreStackKeyUniqueID, mUniqueID);
    if (!mChildrenKey)
        return kKXNoError;

    CFMutableArrayPtr children = CFArray::make();
    KX_REQUIRE(children, kKXErrMemory);
    // The array is attached before it is filled, so a container without archivable children still
    // writes an empty array, and an early failure leaves the children done so far in info.
    info->set(mChildrenKey, children.get());
    for (KXCoreStackNode* child : mChildren) {
        // Without a delegate, empty children are dropped; with one, saveEmptyNodes decides.
        if (child->empty() && !(delegate && delegate->saveEmptyNodes()))
            continue;
        if (delegate && !delegate->shouldCreateInfo(child))
            continue;
        if (child->temporary())
            continue;
        CFMutableDictionaryPtr childInfo;
        if (const int status = child->createInfo(delegate, childInfo); status != kKXNoError)
            return KX_LOGGED(status);
        if (!childInfo)
            continue;
        if (delegate)
            delegate->didCreateInfo(child, childInfo);
        children->append(childInfo.get());
    }
    return kKXNoError;
}

int KXCoreStackNode::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    // Checked before anything is cleared, so a dictionary without a class ID leaves the node as it
    // was. Failures further down leave it partly loaded, with its old children already gone.
    KX_REQUIRE(CFDictionaryContainsKey(info, kKXCoreStackKeyClassID), kKXErrBadData);
    removeAllChildren();
    mClassID = classIDOf(info);
    mWeight = KXUtilsCFDictionaryGetValueInt(info, kKXCoreStackKeyWeight);
    // Must be read before loadChildren runs, because insertNodeAtIndex uses it to choose between
    // weight order and archive order.
    mSortByWeight = KXUtilsCFDictionaryGetValueBool(info, kKXCoreStackKeySortByWeight);
    mEnabled = KXUtilsCFDictionaryGetValueBool(info, kKXCoreStackKeyEnabled);
    mDestructive = KXUtilsCFDictionaryGetValueBool(info, kKXCoreStackKeyDestructive);
    mPermanent = KXUtilsCFDictionaryGetValueBool(info, kKXCoreStackKeyPermanent);

    KXSharedPtrCpp<KXCoreStackCachedItem> item;
    if (const int status = KXCoreStackCachedItem::create(info, item.outRef()); status != kKXNoError)
        return KX_LOGGED(status);
    // Replaced only once creation has succeeded; on failure the earlier cached item stays.
    mCachedItem = std::move(item);

    // An archive without this key leaves the current unique ID in place.
    if (CFDictionaryContainsKey(info, kKXCoreStackKeyUniqueID))
        mUniqueID = KXQtStringUtils::createQStringFromCFStringRef(
            KXUtilsCFDictionaryGetValueCFStringRef(info, kKXCoreStackKeyUniqueID));
    if (mChildrenKey)
        // A child that fails to load is logged where it fails; those before it stay.
        loadChildren(delegate, info);
    return kKXNoError;
}

int KXCoreStackNode::loadChildren(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    const CFArrayRef children = CFCast<CFArray>(CFDictionaryGetValue(info, mChildrenKey));
    if (!children)
        return kKXNoError;
    for (CFIndex i = 0; i < children->count(); ++i) {
        const CFDictionaryRef childInfo = CFCast<CFDictionary>(children->at(i));
        // The adopted pointer owns the reference from creation and insertNodeAtIndex adds the
        // container's own. When the pointer goes out of scope the container's reference remains,
        // while a child the delegate refuses, or one that fails to load, is released.
        KXSharedPtrCpp<KXCoreStackNode> child = KXAdopt(createNodeOfType(mChildType, classIDOf(childInfo)));
        KX_REQUIRE(child, kKXErrMemory);
        if (delegate)
            delegate->willLoadNode(child);
        if (const int status = child->loadInfo(delegate, childInfo); status != kKXNoError)
            return KX_LOGGED(status);
        if (delegate && !delegate->shouldAddChild(this, child))
            continue;
        // The index -1 appends, which keeps archive order; a sorted container uses the weight the
        // child has just loaded.
        KX_TRY(insertNodeAtIndex(child, -1));
    }
    return kKXNoError;
}

void KXCoreStackNode::childChanged(KXCoreStackNode*, CFStringRef) {}

void KXCoreStackNode::setEnabled(bool enabled)
{
    // Compares with the virtual enabled(), so a subclass that computes its state is judged by that
    // answer. Setting the same value again sends no notification.
    if (enabled == this->enabled())
        return;
    if (mParent)
        mParent->childChanged(this, nullptr);
    mEnabled = enabled;
}

IKXCoreStackCtrlr* KXCoreStackNode::stackCtrlr() const
{
    // Climbs one parent per call until an override such as the model's returns a controller. A
    // detached node has no parent and gets null.
    return mParent ? mParent->stackCtrlr() : nullptr;
}

int KXCoreStackNode::finalize(IKXCoreStackCtrlr* ctrlr, bool flag)
{
    for (KXCoreStackNode* child : mChildren)
        KX_TRY(child->finalize(ctrlr, flag));
    return kKXNoError;
}

// Covers only this node's cached item and unique ID; children are not visited here. If the cached
// item fails, the unique ID stays unchanged. A node without a unique ID does not gain one.
int KXCoreStackNode::makeUnique(const QString& fromID, const QString& toID)
{
    if (mCachedItem) {
        const int threads = cacheThreadCount();
        const int status = mCachedItem->makeUnique({.photoID = fromID, .threadCount = threads},
                                                   {.photoID = toID, .threadCount = threads});
        if (status != kKXNoError)
            return KX_LOGGED(status);
    }
    if (!mUniqueID.isEmpty())
        mUniqueID = KXQtStringUtils::createUniqueID();
    return kKXNoError;
}

// Any change of the container resets the cached item, without comparing the two rectangles.
// Children are not visited here.
int KXCoreStackNode::containerRectChanged(_KXRectF&, _KXRectF&)
{
    if (mCachedItem)
        mCachedItem->reset();
    return kKXNoError;
}

bool KXCoreStackNode::cachedItemDirty() const
{
    if (mCachedItem && mCachedItem->dirty())
        return true;
    // The recursion stops at the first dirty descendant.
    return std::any_of(mChildren.begin(), mChildren.end(),
                       [](const KXCoreStackNode* child) { return child->cachedItemDirty(); });
}

void KXCoreStackNode::createDescription(int level, QTextStream& out) const
{
    // Two spaces per level: a node at level 2 is indented by 4, its children by 6.
    const QString indent(level * 2, u' ');
    out << indent << QStringLiteral("ClassID: %1\n").arg(mClassID.isEmpty() ? QStringLiteral("None") : mClassID);
    createExtendedDescription(level, out);
    if (mChildren.empty())
        return;
    out << indent << QStringLiteral("Child Count: %1\n").arg(childCount());
    for (const KXCoreStackNode* child : mChildren)
        child->createDescription(level + 1, out);
}

void KXCoreStackNode::resourceInfo(KXCoreResourceInfo& info) const
{
    if (mStackCache)
        mStackCache->resourceInfo(info);
    for (const KXCoreStackNode* child : mChildren)
        child->resourceInfo(info);
}

void KXCoreStackNode::removeUnusedCPUPixels()
{
    for (KXCoreStackNode* child : mChildren)
        child->removeUnusedCPUPixels();
}

void KXCoreStackNode::requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const
{
    // Goes through the virtual nodeAtIndex rather than the list, so an override can substitute a
    // child or hide it by returning null.
    for (int i = 0; i < childCount(); ++i)
        if (const KXCoreStackNode* child = nodeAtIndex(i))
            child->requiredAssets(assets);
}

int KXCoreStackNode::createNodeList(std::vector<KXCoreStackNode*>& list)
{
    // A temporary node hides its whole subtree, including descendants that are not temporary
    // themselves.
    if (mTemporary)
        return kKXNoError;
    list.push_back(this);
    for (KXCoreStackNode* child : mChildren)
        child->createNodeList(list);
    return kKXNoError;
}

int KXCoreStackNode::copyPixels(KXCoreStackNode*, const KXCoreStackCopyParams&)
{
    return kKXNoError;
}

void KXCoreStackNode::setStackCache(KXCoreStackCache* cache)
{
    mStackCache = KXRetain(cache);
}

void KXCoreStackNode::setCachedItem(KXCoreStackCachedItem* item)
{
    mCachedItem = KXRetain(item);
}

KXCoreStackCachedItem* KXCoreStackNode::makeCachedItem()
{
    if (!mCachedItem)
        mCachedItem = KXMakeShared<KXCoreStackCachedItem>();
    // Ownership stays with mCachedItem, so the returned pointer is valid only until the item is
    // replaced by setCachedItem or loadInfo.
    return mCachedItem;
}

KXCoreImage* KXCoreStackNode::outputImage(const QString& renderID) const
{
    if (!mStackCache)
        return nullptr;
    const KXCoreStackCacheEntry* entry = mStackCache->entryWithKey(renderID);
    return entry ? entry->outputImage() : nullptr;
}

int KXCoreStackNode::indexOfNode(const KXCoreStackNode* node) const
{
    // Compares addresses, not class or unique IDs, and looks at direct children only. Null gives
    // -1, since insertNodeAtIndex refuses null children.
    const auto found = std::find(mChildren.begin(), mChildren.end(), node);
    return found == mChildren.end() ? -1 : int(found - mChildren.begin());
}

KXCoreStackNode* KXCoreStackNode::nodeWithClassID(const QString& classID) const
{
    // Class IDs may repeat among siblings; the first in child order wins, and deeper levels are
    // not searched.
    for (KXCoreStackNode* child : mChildren)
        if (child->classID() == classID)
            return child;
    return nullptr;
}

KXCoreStackNode* KXCoreStackNode::nodeWithUniqueID(const QString& uniqueID) const
{
    // Nodes without a unique ID hold an empty one, so an empty search would otherwise match the
    // first of them.
    if (uniqueID.isEmpty())
        return nullptr;
    for (KXCoreStackNode* child : mChildren)
        if (child->uniqueID() == uniqueID)
            return child;
    return nullptr;
}

int KXCoreStackNode::countNodesWithClassID(const QString& classID) const
{
    return int(std::count_if(mChildren.begin(), mChildren.end(),
                             [&](const KXCoreStackNode* child) { return child->classID() == classID; }));
}

int KXCoreStackNode::moveChild(int from, int to)
{
    KX_REQUIRE(from >= 0, kKXErrBadParam);
    KXCoreStackNode* node = mChildren[size_t(from)];
    const int count = childCount();
    // Moving forward inserts before it erases, so the node ends just before the child that was at
    // `to`: in A B C D, moving 0 to 2 gives A B A C D, then B A C D. The later insertion point
    // leaves `from` valid for the erase.
    if (to >= 0 && to < count && from < to) {
        mChildren.insert(mChildren.begin() + to, node);
        mChildren.erase(mChildren.begin() + from);
    } else if (to >= 0 && to < count) {
        // Moving backward erases first, and the node lands exactly at `to`: in A B C D, moving 3
        // to 1 gives A D B C. Equal indexes leave the order unchanged.
        mChildren.erase(mChildren.begin() + from);
        mChildren.insert(mChildren.begin() + to, node);
    } else {
        mChildren.erase(mChildren.begin() + from);
        mChildren.push_back(node);
    }
    return kKXNoError;
}

int KXCoreStackNode::removeAllChildren()
{
    std::vector<KXCoreStackNode*> children;
    // The list is emptied before any release, so code run by a child's destruction finds no
    // children here instead of a half-released list.
    children.swap(mChildren);
    for (KXCoreStackNode* child : children)
        child->Release();
    return kKXNoError;
}

int KXCoreStackNode::reverseChildren()
{
    // Weights and the sort flag stay as they are, while a sorted insertion expects ascending
    // weights.
    std::reverse(mChildren.begin(), mChildren.end());
    return kKXNoError;
}

int KXCoreStackNode::cacheThreadCount() const
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    return ctrlr ? ctrlr->maxCPUs() : 0;
}

int KXCoreStackNode::saveCachedItem(const QString& photoID, __KXImage* image, float scale)
{
    const KXCoreStackCachedItemWriteParams write {.photoID = photoID, .threadCount = cacheThreadCount()};
    // The item is created before the write, so a node that had none keeps the new one even when
    // saving fails.
    return makeCachedItem()->save(write, image, scale, false);
}

int KXCoreStackNode::saveCachedItem(const QString& photoID, KXCorePixelPair* pair, float scale)
{
    const KXCoreStackCachedItemWriteParams write {.photoID = photoID, .threadCount = cacheThreadCount()};
    return makeCachedItem()->save(write, pair, scale, false);
}

bool KXCoreStackNode::isPhotoSettingsContext(IKXCoreStackCreateArchiveDelegate* delegate)
{
    // No delegate counts as photo settings when archiving, whereas isPresetOrStyleContext answers
    // false for a null delegate when loading.
    if (!delegate)
        return true;
    const KXCoreStackArchiveContext context = delegate->context();
    return context == kKXCoreStackArchiveContextPhotoSettings
        || context == kKXCoreStackArchiveContextPhotoSettingsCompare;
}

bool KXCoreStackNode::isPresetOrStyleContext(IKXCoreStackLoadArchiveDelete* delegate)
{
    if (!delegate)
        return false;
    const KXCoreStackArchiveContext context = delegate->context();
    return context == kKXCoreStackArchiveContextPreset || context == kKXCoreStackArchiveContextStyle;
}

void KXCoreStackNode::registerNode(const QString& classID, const Factory& factory)
{
    // try_emplace keeps the first factory for an ID and leaves a later one unused.
    registry().try_emplace(classID, factory);
}

bool KXCoreStackNode::isRegistered(const QString& classID)
{
    return registry().contains(classID);
}

KXCoreStackNode* KXCoreStackNode::createInstance(const QString& classID)
{
    const auto found = registry().find(classID);
    return found == registry().end() ? nullptr : found->second();
}

KXCoreStackNode* KXCoreStackNode::createNodeOfType(KXCoreStackNodeType type, const QString& classID)
{
    if (registry().contains(classID))
        return createInstance(classID);
    // An unregistered layer ID gives null without a log entry or a fallback; loadChildren then
    // stops with kKXErrMemory. Other types go on to a generic node, so archives with unknown class
    // IDs can still load.
    if (type == kKXCoreStackNodeTypeLayer)
        return nullptr;
    KXCoreStackNode* node = KXCoreStackCreateFallbackNode(type);
    if (!node)
        KX_LOGGED(kKXErrNotFound);
    return node;
}

int KXCoreStackNode::createNodeWithInfo(KXCoreStackNodeType type, IKXCoreStackLoadArchiveDelete* delegate,
                                        CFDictionaryRef info, KXCoreStackNode*& node)
{
    node = createNodeOfType(type, classIDOf(info));
    KX_REQUIRE(node, kKXErrMemory);
    // The delegate sees the node before its fields are filled; at this point it has no parent and
    // no loaded values.
    if (delegate)
        delegate->willLoadNode(node);
    KX_TRY(node->loadInfo(delegate, info));
    return kKXNoError;
}

int KXCoreStackNode::createNodeWithData(KXCoreStackNodeType type, IKXCoreStackLoadArchiveDelete* delegate,
                                        CFDataRef data, KXCoreStackNode*& node)
{
    // Cleared first, so that data which cannot be parsed leaves the caller with null rather than
    // an old pointer.
    node = nullptr;
    const CFDictionaryPtr info = CFDictionaryPtr::adopt(KXUtilsCreateDictionaryFromXMLData(data));
    KX_REQUIRE(info, kKXErrMemory);
    KX_TRY(createNodeWithInfo(type, delegate, info, node));
    return kKXNoError;
}

int KXCoreStackNode::createNodeWithData(KXCoreStackNodeType type, CFDataRef data, KXCoreStackNode*& node)
{
    return createNodeWithData(type, nullptr, data, node);
}
